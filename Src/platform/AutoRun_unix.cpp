#include "AutoRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString EntryName = QStringLiteral("VynShareTool.desktop");

QString autostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString entryPath()
{
    return autostartFolder() + QLatin1Char('/') + EntryName;
}

// The program path as the one argument of an Exec value, by the desktop entry rules: quoted in
// double quotes, in which double quote, backtick, dollar and backslash take a backslash; a
// percent sign doubled, since a single one starts a field code; then the escapes of every
// string value of the file, which double each backslash and spell out tab, line feed and
// carriage return. Empty when the path holds another control character, which no entry can.
QString quoteExecArgument(const QString &path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += c;
    }
    QString value;
    for (const QChar c : std::as_const(quoted)) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return {};
            value += c;
        }
    }
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

void SetAutoRun(bool enable)
{
    Platform::SetAutoRunEntry(enable, QCoreApplication::applicationFilePath());
}

namespace Platform {

void SetAutoRunEntry(bool enable, const QString &programPath)
{
    if (!enable) {
        QFile::remove(entryPath());
        return;
    }
    const QString exec = quoteExecArgument(programPath);
    if (exec.isEmpty() || !QDir().mkpath(autostartFolder()))
        return;
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=VynShareTool\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec);
    file.write(text.toUtf8());
    file.commit();
}

QString AutoRunEntry()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression exec(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = exec.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace Platform
