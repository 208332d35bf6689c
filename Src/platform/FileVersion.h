#pragma once

#include <QString>

namespace Platform {

// The file's version as four decimal numbers joined by "." (major first); empty when the
// file is missing or carries no version. Windows reads the version resource; elsewhere the
// version marker compiled into the executable is looked for in the file.
QString FileVersion(const QString &filePath);

// The suffix of executable files on this system (".exe" on Windows, empty elsewhere).
QString ExecutableSuffix();

// The marker text that precedes the version inside an executable built by this project.
inline constexpr char VersionMarker[] = "VYNVERSION:";

} // namespace Platform
