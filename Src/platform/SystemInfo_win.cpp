/*
 * Asks Win32 for the computer and user names, empty on failure.
 */
#include "SystemInfo.h"

#include <windows.h>

namespace Platform {

QString ComputerName()
{
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(buffer, &size) ? QString::fromWCharArray(buffer, int(size)) : QString();
}

QString UserName()
{
    wchar_t buffer[257];
    DWORD size = 257;
    // Here size includes the ending null, unlike GetComputerNameW's, so one is dropped.
    return GetUserNameW(buffer, &size) ? QString::fromWCharArray(buffer, int(size) - 1) : QString();
}

} // namespace Platform
