#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Asks the platform for a newer version of the program (hourglass cursor meanwhile, normal
// again on every path). True when the dealer must update; every failure is shown once and
// gives false.
bool CheckToolUpdate();

// What the update reply means. `message` is shown when not empty (caption "提示").
struct TUpdateDecision
{
    bool mustUpdate = false;
    QString message;
};
TUpdateDecision DecideToolUpdate(bool requestOk, const QByteArray &reply, const QString &localVersion);

// Plain text comparison by character code; a text that begins the other is the smaller.
bool IsNewerVersionText(const QString &serverVersion, const QString &localVersion);

// One POST of an empty form (application/x-www-form-urlencoded) with a fresh client. True
// when the request completed; false with the error's text otherwise.
bool PostEmptyForm(const QString &url, QByteArray &response, QString &errorText);

// "a.b.c.d" of the file, empty when it is missing or has no version.
QString GetFileVersionString(const QString &fileName);

// "VynShareTool" and "VynShareToolUpdate" in the program folder, with the executable suffix.
QString LocalVersionFilePath();
QString UpdaterFilePath();

// Starts the updater detached with the argument "update"; whether it started is not looked at.
void StartUpdater();

// Test seam: what starts a detached program. Null restores QProcess::startDetached.
using ProcessStarter = std::function<void(const QString &program, const QStringList &arguments)>;
void SetProcessStarter(ProcessStarter starter);

inline const char UpdateCheckPath[] = "/baselist/checkVynShareUpdateVersion?updatetype=toolVersion";
