#include "uUpdateCheck.h"

#include "FileVersion.h"
#include "uJson.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

namespace {

const QString UpdateFailed = QStringLiteral("检测更新失败！");

// The hourglass for the whole program until released or destroyed.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { release(); }
    void release()
    {
        if (m_on) {
            m_on = false;
            QApplication::restoreOverrideCursor();
        }
    }

private:
    bool m_on = true;
};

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
    if (!requestOk)
        return {false, UpdateFailed + QStringLiteral("\n\r")};
    bool parsed = false;
    const JsonValue json = ParseJson(reply.trimmed(), &parsed);
    if (!parsed || !json.isObject() || !json.has(QStringLiteral("success")))
        return {false, UpdateFailed};
    if (json.text(QStringLiteral("success")) != QLatin1String("true")) {
        const QString msg = json.text(QStringLiteral("msg"));
        return {false, msg.isEmpty() ? UpdateFailed : msg};
    }
    const JsonValue *data = json.member(QStringLiteral("data"));
    if (!data || !data->has(QStringLiteral("result")))
        return {false, UpdateFailed};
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
    WaitCursor cursor;
    QByteArray reply;
    QString errorText;
    const bool ok = PostEmptyForm(PlatformBaseUrl() + QLatin1String(UpdateCheckPath), reply, errorText);
    const TUpdateDecision decision = DecideToolUpdate(ok, reply, GetFileVersionString(LocalVersionFilePath()));
    cursor.release();
    if (!decision.message.isEmpty())
        Msg::Hint(decision.message);
    return decision.mustUpdate;
}

bool PostEmptyForm(const QString &url, QByteArray &response, QString &errorText)
{
    errorText.clear();
    response.clear();
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager.post(request, QByteArray());

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(HttpIdleTimeoutMs());
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, qOverload<>(&QTimer::start));
    QObject::connect(&idle, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    idle.start();
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();

    response = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = true;
    if (timedOut) {
        errorText = QStringLiteral("Read timed out.");
        ok = false;
    } else if (reply->error() != QNetworkReply::NoError) {
        errorText = reply->errorString();
        ok = false;
    } else if (status >= 300) {
        errorText = QStringLiteral("HTTP/1.1 %1 %2")
                        .arg(status)
                        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        ok = false;
    }
    delete reply;
    return ok;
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
    if (processStarter())
        processStarter()(program, arguments);
    else
        QProcess::startDetached(program, arguments);
}

void SetProcessStarter(ProcessStarter starter)
{
    processStarter() = std::move(starter);
}
