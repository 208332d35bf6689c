#pragma once

#include <QString>

// A settings file read and written one value at a time with the rules of the Windows
// private-profile functions: sections and keys match without regard to letter case,
// names and values are trimmed as TrimText trims (other blanks, such as a full-width one,
// stay), a read returns at most 2047 characters. Every call opens and closes the file, so
// nothing is cached between calls.
namespace IniFile {

constexpr int MaxValueLength = 2047;

// The stored value, or nullopt-like behaviour through `found`.
QString readValue(const QString &path, const QString &section, const QString &key,
                  const QString &defaultValue, bool *found = nullptr);

// False when the file could not be written; the file is then left as it was. CR, LF and NUL
// in the value are written as blanks; a value that the reader would unquote is quoted once
// more, so that every value reads back as written (up to the trimming and the length cut).
// A new file is readable and writable by its owner only; with `ownerOnly` an existing file
// becomes so as well.
bool writeValue(const QString &path, const QString &section, const QString &key, const QString &value,
                bool ownerOnly = false);

// Integer text as the settings file holds it: optional sign and decimal digits, or "0x"/"$"
// followed by hexadecimal digits. Anything else gives `defaultValue`.
int parseInteger(const QString &text, int defaultValue);

} // namespace IniFile
