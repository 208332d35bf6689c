/*
 * Reads a file's version from its Windows version resource: the resource's size is asked first,
 * the whole resource is copied into a buffer of that size, and the root block's fixed file info
 * yields four 16-bit parts.
 */
#include "FileVersion.h"

#include <QDir>
#include <QVector>

#include <windows.h>

#ifdef _MSC_VER
#pragma comment(lib, "version.lib")
#endif

namespace Platform {

QString FileVersion(const QString &filePath)
{
    const std::wstring path = QDir::toNativeSeparators(filePath).toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return {};
    QVector<char> buffer(int(size));
    if (!GetFileVersionInfoW(path.c_str(), 0, size, buffer.data()))
        return {};
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    // A missing or short root block gives an empty result, so no field is read past what the
    // resource supplied.
    if (!VerQueryValueW(buffer.data(), L"\\", reinterpret_cast<void **>(&info), &length) || !info
        || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    // The high word comes first: dwFileVersionMS 0x00020003 gives "2.3" as the first two parts.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(HIWORD(info->dwFileVersionMS))
        .arg(LOWORD(info->dwFileVersionMS))
        .arg(HIWORD(info->dwFileVersionLS))
        .arg(LOWORD(info->dwFileVersionLS));
}

QString ExecutableSuffix()
{
    return QStringLiteral(".exe");
}

} // namespace Platform
