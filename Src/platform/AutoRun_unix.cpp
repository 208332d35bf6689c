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

// Exec values quote arguments with double quotes; inside them these four take a backslash.
QString quoteExecArgument(QString path)
{
    path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    path.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    path.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    path.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // The desktop entry format itself escapes backslashes once more.
    path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + path + QLatin1Char('"');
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
    if (!QDir().mkpath(autostartFolder()))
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
                             .arg(quoteExecArgument(programPath));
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
