/*
 * Holds the program-wide sign-in values and provides text trimming, Config.ini access, service
 * addresses taken from the environment, and blocking HTTP POSTs. Every config read and write goes
 * through ConfigFilePath(), which follows ProgramFolder(), so SetProgramFolder must run before any
 * read that should see another folder. PostMultipartForm checks the address and hands the encoded
 * form to PostRequestBody. That function waits in a local event loop through TSynchronousWait
 * until the reply finishes or one of its timers, the stop poll or the size limit aborts it. It
 * then turns the abort reason and the HTTP status into its result, errorText and answered.
 */
#include "uPublicFunction.h"
#include "uSynchronousWait.h"

#include "SystemInfo.h"
#include "uErrors.h"
#include "uIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

QString GlobalCustNo;
QString GlobalCustName;
QString GlobalShopNo;
QString GlobalUserName;
QString GlobalPassWord;
QString GlobalLoginUrl;
QString GlobalQuarnNo;
QPointer<QObject> MainFormHandle;
QPointer<QThread> GlobalTimerThread;

void ClearSignInValues()
{
    // Only these seven strings are cleared. MainFormHandle and GlobalTimerThread keep their
    // values.
    for (QString *s : {&GlobalLoginUrl, &GlobalQuarnNo, &GlobalCustNo, &GlobalCustName, &GlobalShopNo,
                       &GlobalUserName, &GlobalPassWord})
        s->clear();
}

namespace
{

template <typename Text, typename Unit> Text trimmedText(const Text &text, Unit unit)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Each code unit is compared with 0x20, so U+3000 or U+00A0 at either end stays. For text made
    // only of blanks, from meets to and the result is empty.
    while (from < to && unit(text[from]) <= 0x20)
        ++from;
    while (to > from && unit(text[to - 1]) <= 0x20)
        --to;
    return from == 0 && to == text.size() ? text : text.mid(from, to - from);
}

} // namespace

QString TrimText(const QString &text)
{
    return trimmedText(text, [](QChar c) { return uint(c.unicode()); });
}

QByteArray TrimText(const QByteArray &bytes)
{
    return trimmedText(bytes, [](char c) { return uint(uchar(c)); });
}

namespace Config {

QString connectionSection(const QString &softType)
{
    // Any other code, including empty text, gives an empty section name.
    if (softType == QLatin1String("0"))
        return SectionLocalQuarn;
    if (softType == QLatin1String("1"))
        return SectionLocalBossed;
    if (softType == QLatin1String("2"))
        return SectionLocalSiHui;
    return {};
}

const QStringList &fieldConfigKeys()
{
    // The order must match the pointer table in TFieldConfig::mapped, so key i and mapped(i) name
    // the same field. There are 19 keys.
    static const QStringList keys = {
        KeyFieldConfigPartNo,     KeyFieldConfigPartName,     KeyFieldConfigOENo,
        KeyFieldConfigPartNum,    KeyFieldConfigPartUniversalNum, KeyFieldConfigBrand,
        KeyFieldConfigPartModel,  KeyFieldConfigPartUniversalMode, KeyFieldConfigArea,
        KeyFieldConfigPartSpec,   KeyFieldConfigStandard,     KeyFieldConfigMake,
        KeyFieldConfigUnit,       KeyFieldConfigStockAmount,  KeyFieldConfigSalePrice1,
        KeyFieldConfigSalePrice2, KeyFieldConfigSalePrice3,   KeyFieldConfigSalePrice4,
        KeyFieldConfigSalePrice5};
    return keys;
}

} // namespace Config

// ---- settings ---------------------------------------------------------------------------

static QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

QString ProgramFolder()
{
    // An empty override counts as none, so SetProgramFolder("") brings back the executable's
    // folder.
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString &folder)
{
    programFolderOverride() = folder;
}

QString ConfigFilePath()
{
    return QDir(ProgramFolder()).filePath(Config::FileName);
}

QString ReadConfigString(const QString &section, const QString &key, const QString &defaultValue)
{
    return IniFile::readValue(ConfigFilePath(), section, key, defaultValue);
}

int ReadConfigInteger(const QString &section, const QString &key, int defaultValue)
{
    bool found = false;
    const QString text = IniFile::readValue(ConfigFilePath(), section, key, QString(), &found);
    // A missing key returns defaultValue without parsing. A present key is handed to
    // IniFile::parseInteger with the same default.
    return found ? IniFile::parseInteger(text, defaultValue) : defaultValue;
}

bool ReadConfigBool(const QString &section, const QString &key, bool defaultValue)
{
    // Any non-zero integer reads as true, for example "2". The default is mapped to 1 or 0 so that
    // a missing key returns it.
    return ReadConfigInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool WriteConfigString(const QString &section, const QString &key, const QString &value)
{
    // the passwords are kept in plain text: the file they are in is the dealer's alone
    const bool password = key.compare(Config::KeyPassWord, Qt::CaseInsensitive) == 0 ||
                          key.compare(Config::KeyQuarnPassword, Qt::CaseInsensitive) == 0;
    // Any exception thrown by the writer becomes false, so callers only test the result.
    try {
        return IniFile::writeValue(ConfigFilePath(), section, key, value, password);
    } catch (...) {
        return false;
    }
}

bool WriteConfigInteger(const QString &section, const QString &key, int value)
{
    return WriteConfigString(section, key, QString::number(value));
}

bool WriteConfigBool(const QString &section, const QString &key, bool value)
{
    // The value is stored as "1" or "0", which ReadConfigBool reads back through its non-zero
    // test.
    return WriteConfigString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---- system -----------------------------------------------------------------------------

QString GetLocalComputerName()
{
    return Platform::ComputerName();
}

QString GetLocalUserName()
{
    return Platform::UserName();
}

// ---- addresses --------------------------------------------------------------------------

QString PlatformBaseUrl()
{
    QString url = qEnvironmentVariable("VYN_PLATFORM_URL").trimmed();
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:%1").arg(DefaultStandInPort);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

bool IsWebAddress(const QUrl &address)
{
    const QString scheme = address.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool IsPlatformOrigin(const QUrl &address)
{
    const QUrl platform(PlatformBaseUrl());
    auto defaultPort = [](const QUrl &url) { return url.scheme() == QLatin1String("https") ? 443 : 80; };
    return IsWebAddress(address) && !address.host().isEmpty() && address.scheme() == platform.scheme()
           && address.host() == platform.host() && address.port(defaultPort(address)) == platform.port(defaultPort(platform));
}

QString HostedServiceUrl()
{
    QString url = qEnvironmentVariable("VYN_HOSTED_URL").trimmed();
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:%1/hosted/").arg(DefaultStandInPort);
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

// ---- HTTP -------------------------------------------------------------------------------

static int &idleTimeout()
{
    // Each request reads this when it starts, so a new value affects only requests started
    // afterwards.
    static int ms = DefaultHttpIdleTimeoutMs;
    return ms;
}

int HttpIdleTimeoutMs()
{
    return idleTimeout();
}

void SetHttpIdleTimeoutMs(int ms)
{
    idleTimeout() = ms;
}

static int &deadline()
{
    static int ms = DefaultHttpDeadlineMs;
    return ms;
}

int HttpDeadlineMs()
{
    return deadline();
}

void SetHttpDeadlineMs(int ms)
{
    deadline() = ms;
}

bool PostMultipartForm(const QString &url, TMultipartForm form, QByteArray &response, QString &errorText,
                       bool *answered)
{
    errorText.clear();
    response.clear();
    if (answered)
        *answered = false;
    // The check happens before any request is made, and errorText is set before the throw.
    if (url.isEmpty()) {
        errorText = QStringLiteral("请求地址不能为空！");
        throw SilentAbort();
    }
    return PostRequestBody(url, form.contentType(), form.body(), response, errorText, {}, answered);
}

QString RequestFailureText(const QString &lead, const QString &errorText)
{
    const QString error = errorText.trimmed();
    // For example lead "Upload failed" with error " timeout " gives "Upload failed\ntimeout". An
    // error made only of blanks gives the lead alone.
    return error.isEmpty() ? lead : lead + QLatin1Char('\n') + error;
}

bool PostRequestBody(const QString &url, const QByteArray &contentType, const QByteArray &body, QByteArray &response,
                     QString &errorText, const std::function<bool()> &stopRequested, bool *answered)
{
    errorText.clear();
    response.clear();
    QNetworkAccessManager manager;
    // The request goes without a proxy, and redirects are not followed, so a 3xx reply falls into
    // the status ≥ 300 error branch.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager.post(request, body);

    // Only the first reason is kept, because abort() and the timers can fire stop() again once the
    // first cut has happened.
    enum class Cut { None, Idle, Deadline, TooLarge, Stopped, Abandoned };
    Cut cut = Cut::None;
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(HttpIdleTimeoutMs());
    QTimer overall;
    overall.setSingleShot(true);
    overall.setInterval(HttpDeadlineMs());
    const auto stop = [&](Cut why) {
        if (cut == Cut::None)
            cut = why;
        reply->abort();
    };
    // The body is taken as it arrives, so a reply that outgrows the limit is never held whole.
    const auto take = [&] {
        // Once the reply is cut, nothing more is appended.
        if (cut != Cut::None)
            return;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > HttpMaxReplyBytes || response.size() + reply->bytesAvailable() > HttpMaxReplyBytes) {
            response.clear();
            stop(Cut::TooLarge);
            return;
        }
        response += reply->readAll();
    };
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, take);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    // Any upload or download progress restarts the idle timer, so Cut::Idle needs silence for the
    // whole interval. The overall timer is never restarted.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, qOverload<>(&QTimer::start));
    QObject::connect(&idle, &QTimer::timeout, reply, [&] { stop(Cut::Idle); });
    QObject::connect(&overall, &QTimer::timeout, reply, [&] { stop(Cut::Deadline); });
    QTimer stopPoll;
    if (stopRequested) {
        QObject::connect(&stopPoll, &QTimer::timeout, reply, [&] {
            if (stopRequested())
                stop(Cut::Stopped);
        });
        // stopRequested is asked every StopPollMs (50 ms) for as long as the loop runs.
        stopPoll.start(StopPollMs);
    }
    idle.start();
    overall.start();
    // The loop runs only while the reply is unfinished, and its finished signal quits the loop. If
    // the waiting window is abandoned, the request is stopped with Cut::Abandoned.
    if (!reply->isFinished()) {
        TSynchronousWait wait([&] { stop(Cut::Abandoned); });
        wait.Exec(loop);
    }
    idle.stop();
    overall.stop();
    stopPoll.stop();
    // This collects bytes that arrived after the last readyRead. It is skipped once an abort has
    // closed the reply.
    if (reply->isOpen())
        take();

    // Status is 0 when no HTTP reply arrived. The cut reasons are tested before reply->error()
    // because abort() itself sets a cancel error.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    if (cut == Cut::Stopped || cut == Cut::Abandoned) {
        errorText = QStringLiteral("Operation aborted.");
    } else if (cut == Cut::Idle) {
        errorText = QStringLiteral("Read timed out.");
    } else if (cut == Cut::Deadline) {
        errorText = QStringLiteral("Request timed out.");
    } else if (cut == Cut::TooLarge && status < 300) {
        errorText = QStringLiteral("The reply is larger than %1 bytes.").arg(HttpMaxReplyBytes);
        ok = true;
    } else if (reply->error() != QNetworkReply::NoError && cut == Cut::None) {
        errorText = reply->errorString();
    } else if (!reply->isFinished()) {
        // the wait returned before the reply did: the application is ending
        errorText = QStringLiteral("Operation aborted.");
    } else if (status >= 300) {
        errorText = QStringLiteral("HTTP/1.1 %1 %2")
                        .arg(status)
                        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else {
        ok = true;
    }
    // an error status is an answer, whatever became of its body; a success status whose body
    // broke off is not
    if (answered)
        *answered = ok || (status >= 300 && (cut == Cut::None || cut == Cut::TooLarge));
    // Any cut empties the response, so a partial body never reaches the caller.
    if (cut != Cut::None)
        response.clear();
    delete reply;
    // the window whose action waited is closing: nothing of that action may follow
    if (cut == Cut::Abandoned)
        throw SilentAbort();
    return ok;
}
