#include "uIniFile.h"

#include "uPublicFunction.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace IniFile {
namespace {

QStringList readLines(const QString &path, bool *ok)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) // a file written by another tool in a legacy code page
        text = QString::fromLocal8Bit(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSectionLine(const QString &line, QString *name)
{
    const QString t = TrimText(line);
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    *name = TrimText(t.mid(1, close - 1));
    return true;
}

bool isKeyLine(const QString &line, QString *key, QString *value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = TrimText(line.left(eq));
    if (value)
        *value = TrimText(line.mid(eq + 1));
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString unquote(QString value)
{
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

QString readValue(const QString &path, const QString &section, const QString &key,
                  const QString &defaultValue, bool *found)
{
    if (found)
        *found = false;
    bool ok = false;
    const QStringList lines = readLines(path, &ok);
    bool inSection = false;
    for (const QString &line : lines) {
        QString name;
        if (isSectionLine(line, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        QString k, v;
        if (inSection && isKeyLine(line, &k, &v) && sameName(k, key)) {
            if (found)
                *found = true;
            return unquote(v).left(MaxValueLength);
        }
    }
    return defaultValue.left(MaxValueLength);
}

bool writeValue(const QString &path, const QString &section, const QString &key, const QString &value, bool ownerOnly)
{
    const QFileInfo info(path);
    // Like the read-only attribute on Windows, a file without write permission is never
    // replaced, even for a user whom the system would let write it.
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        return false;

    bool ok = false;
    QStringList lines = readLines(path, &ok);
    if (!ok && info.exists())
        return false;

    // A line break in a value would start a line of its own (a section or key of the
    // writer's choosing) and a NUL would end the file for other readers: both become blanks.
    QString flat = value;
    for (QChar &c : flat)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    // The reader drops one pair of quotes around a value, as the system's own does: a value
    // that is quoted itself goes inside one more pair, so that it reads back as it was.
    if (unquote(TrimText(flat)) != TrimText(flat))
        flat = QLatin1Char('"') + flat + QLatin1Char('"');
    const QString newLine = key + QLatin1Char('=') + flat;
    int sectionAt = -1;
    int lastKeyAt = -1;
    bool replaced = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSectionLine(lines[i], &name)) {
            if (sectionAt >= 0)
                break;
            if (sameName(name, section)) {
                sectionAt = i;
                lastKeyAt = i;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        QString k;
        if (isKeyLine(lines[i], &k, nullptr)) {
            if (sameName(k, key)) {
                lines[i] = newLine;
                replaced = true;
                break;
            }
            lastKeyAt = i;
        } else if (!TrimText(lines[i]).isEmpty()) {
            lastKeyAt = i;
        }
    }
    if (!replaced) {
        if (sectionAt >= 0) {
            lines.insert(lastKeyAt + 1, newLine);
        } else {
            lines << QLatin1Char('[') + section + QLatin1Char(']') << newLine;
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // before any content reaches the new file, so that no other account ever reads it
    if ((!info.exists() || ownerOnly) && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int parseInteger(const QString &text, int defaultValue)
{
    const QString t = TrimText(text);
    bool ok = false;
    qlonglong v = 0;
    bool hex = false;
    if (t.size() > 2 && t[0] == QLatin1Char('0') && (t[1] == QLatin1Char('x') || t[1] == QLatin1Char('X'))) {
        hex = true;
        v = t.mid(2).toLongLong(&ok, 16);
    } else if (t.size() > 1 && t[0] == QLatin1Char('$')) {
        hex = true;
        v = t.mid(1).toLongLong(&ok, 16);
    } else {
        v = t.toLongLong(&ok, 10);
    }
    if (!ok || v < std::numeric_limits<int>::min())
        return defaultValue;
    if (v > std::numeric_limits<int>::max()) {
        // hexadecimal text may spell a negative 32-bit value; decimal text may not overflow
        if (!hex || v > 0xFFFFFFFFLL)
            return defaultValue;
        return static_cast<int>(static_cast<quint32>(v));
    }
    return static_cast<int>(v);
}

} // namespace IniFile
