// The settings file on any content and any value written into it: reading never crashes,
// writing one value never changes what another key reads (no value can inject a line), and
// the value reads back as written.
#include "uIniFile.h"
#include "uPublicFunction.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // the first half is the file as found, the second the value a dealer typed
    const qsizetype half = bytes.size() / 2;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes.left(half));
    }
    const QString value = QString::fromUtf8(bytes.mid(half));
    const QString user = QStringLiteral("UserConfig");
    const QString autoLogin = QStringLiteral("AutoLogin");
    const QString before = IniFile::readValue(path, user, autoLogin, QStringLiteral("<none>"));
    IniFile::parseInteger(before, 0);
    IniFile::parseInteger(value, 0);

    if (!IniFile::writeValue(path, QStringLiteral("MSSQL_Pool_Local_Quarn"), QStringLiteral("Password"), value))
        return 0;
    if (IniFile::readValue(path, user, autoLogin, QStringLiteral("<none>")) != before)
        __builtin_trap();
    const QString stored = IniFile::readValue(path, QStringLiteral("MSSQL_Pool_Local_Quarn"),
                                              QStringLiteral("Password"), QStringLiteral("<none>"));
    if (stored.contains(QLatin1Char('\n')) || stored.contains(QLatin1Char('\r')) || stored.contains(QChar(0)))
        __builtin_trap();

    // a value reads back as written: line breaks as blanks, and trimmed unless it was quoted
    QString flat = value;
    for (QChar &c : flat) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    const QString t = TrimText(flat);
    const bool quoted =
        t.size() >= 2 && (t.front() == QLatin1Char('"') || t.front() == QLatin1Char('\'')) && t.back() == t.front();
    if (stored != (quoted ? flat : t).left(IniFile::MaxValueLength))
        __builtin_trap();
    return 0;
}
