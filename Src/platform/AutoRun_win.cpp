/*
 * Keeps the start-with-session entry on Windows as one string value under the current user's Run
 * key, read and written through QSettings in the native registry format.
 */
#include "AutoRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace {
const QString RunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString ValueName = QStringLiteral("VynShareTool");
} // namespace

void SetAutoRun(bool enable)
{
    Platform::SetAutoRunEntry(enable, QCoreApplication::applicationFilePath());
}

namespace Platform {

void SetAutoRunEntry(bool enable, const QString &programPath)
{
    QSettings run(RunKey, QSettings::NativeFormat);
    if (enable)
        run.setValue(ValueName, QDir::toNativeSeparators(programPath));
    else
        run.remove(ValueName);
    // Writes the change out at once rather than when run goes out of scope.
    run.sync();
}

QString AutoRunEntry()
{
    QSettings run(RunKey, QSettings::NativeFormat);
    return run.value(ValueName).toString();
}

} // namespace Platform
