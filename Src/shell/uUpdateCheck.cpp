/*
 * Checks for a newer program version. CheckToolUpdate posts an empty form to the platform and
 * passes the reply and the local executable's version to DecideToolUpdate. It shows any message
 * once the wait cursor is released. Each failure becomes a message with mustUpdate false.
 * StartUpdater runs the updater executable through a replaceable starter.
 */
#include "uUpdateCheck.h"

#include "FileVersion.h"
#include "uJson.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uWaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QProcess>

namespace {

const QString UpdateFailed = QStringLiteral("检测更新失败！");

ProcessStarter &processStarter()
{
    static ProcessStarter starter;
    return starter;
}

} // namespace

bool IsNewerVersionText(const QString &serverVersion, const QString &localVersion)
{
    return QString::compare(serverVersion, localVersion, Qt::CaseSensitive) > 0;
}

TUpdateDecision DecideToolUpdate(bool requestOk, const QByteArray &reply, const QString &localVersion)
{
    // Only a failed request gets "\n\r" after the text.
    if (!requestOk)
        return {false, UpdateFailed + QStringLiteral("\n\r")};
    bool parsed = false;
    const JsonValue json = ParseJson(TrimText(reply), &parsed);
    if (!parsed || !json.isObject() || !json.hasValue(QStringLiteral("success")))
        return {false, UpdateFailed};
    // Compared as text; the server's msg is shown when it is not empty.
    if (json.text(QStringLiteral("success")) != QLatin1String("true")) {
        const QString msg = json.text(QStringLiteral("msg"));
        return {false, msg.isEmpty() ? UpdateFailed : msg};
    }
    const JsonValue *data = json.member(QStringLiteral("data"));
    if (!data || !data->hasValue(QStringLiteral("result")))
        return {false, UpdateFailed};
    // Any result but "1" means no update: nothing is shown and the result is false.
    if (data->text(QStringLiteral("result")) != QLatin1String("1"))
        return {};
    const QString serverVersion = data->text(QStringLiteral("version"));
    if (serverVersion.isEmpty())
        return {false, QStringLiteral("无法获取服务器版本状态，本次不能更新！")};
    if (localVersion.isEmpty())
        return {false, QStringLiteral("无法获取本地程序版本号，本次不能更新！")};
    return {IsNewerVersionText(serverVersion, localVersion), QString()};
}

bool CheckToolUpdate()
{
    TWaitCursor cursor;
    QByteArray reply;
    QString errorText;
    const bool ok = PostEmptyForm(PlatformBaseUrl() + QLatin1String(UpdateCheckPath), reply, errorText);
    const TUpdateDecision decision = DecideToolUpdate(ok, reply, GetFileVersionString(LocalVersionFilePath()));
    // Released before the box, so the hourglass does not stay over the modal box.
    cursor.release();
    if (!decision.message.isEmpty())
        Msg::Hint(decision.message);
    return decision.mustUpdate;
}

bool PostEmptyForm(const QString &url, QByteArray &response, QString &errorText)
{
    return PostRequestBody(url, QByteArrayLiteral("application/x-www-form-urlencoded"), QByteArray(), response,
                           errorText);
}

QString GetFileVersionString(const QString &fileName)
{
    return Platform::FileVersion(fileName);
}

QString LocalVersionFilePath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("VynShareTool") + Platform::ExecutableSuffix());
}

QString UpdaterFilePath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("VynShareToolUpdate") + Platform::ExecutableSuffix());
}

void StartUpdater()
{
    const QString program = UpdaterFilePath();
    const QStringList arguments{QStringLiteral("update")};
    // A set starter replaces startDetached entirely.
    if (processStarter())
        processStarter()(program, arguments);
    else
        QProcess::startDetached(program, arguments);
}

void SetProcessStarter(ProcessStarter starter)
{
    processStarter() = std::move(starter);
}
