/*
 * Writes each of the three user locale formats only where its current text differs from the
 * target, then broadcasts one settings change to all top-level windows if any write succeeded.
 */
#include "RegionalFormats.h"

#include <windows.h>

namespace Platform {

static bool fixOne(LCTYPE type, const QString &target)
{
    wchar_t current[256] = {};
    // A failed read falls through to writing the target.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, current, 256) > 0
        && QString::fromWCharArray(current) == target)
        return false;
    return SetLocaleInfoW(LOCALE_USER_DEFAULT, type, reinterpret_cast<LPCWSTR>(target.utf16())) != 0;
}

bool FixRegionalFormats()
{
    bool changed = false;
    changed |= fixOne(LOCALE_SSHORTDATE, TargetShortDateFormat);
    changed |= fixOne(LOCALE_SLONGDATE, TargetLongDateFormat);
    changed |= fixOne(LOCALE_STIMEFORMAT, TargetTimeFormat);
    if (changed)
        SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_ABORTIFHUNG, 10, nullptr);
    return changed;
}

} // namespace Platform
