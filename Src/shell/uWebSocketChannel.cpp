/*
 * Keeps the program's single notification channel, a websocket client that connects synchronously
 * under a time-out, pings while connected and, once a first connection has succeeded, reopens a
 * dropped socket by itself after a delay counted from the last activity. ConnectMessageWebSocket
 * ties the parts together: it sets the shared client's host, port and resource, connects, installs
 * a handler that passes each text to the receiver, and sends the subscription frame built from the
 * customer number and a clock that tests can replace. Each received text goes to
 * OperateReceivedTextDataInMainThread, which plays the new-order sound and beeps for a JSON object
 * with a listcode, at most once per gap. The client and receiver are made on first use and freed
 * by a post routine when the application object ends.
 */
#include "uWebSocketChannel.h"

#include "uErrors.h"
#include "uJson.h"
#include "uPublicFunction.h"
#include "uSound.h"
#include "uSynchronousWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkProxy>

namespace {

// Each shared value lives in a function-local static, made on the first call, so every caller in
// the file reads and writes the same instance through the returned reference.
quint16 &portOverride()
{
    static quint16 port = 0;
    return port;
}

std::function<QDateTime()> &subscriptionClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

TWebSocketClient *&clientRef()
{
    static TWebSocketClient *client = nullptr;
    return client;
}

TWebSocketTextDataReceiced *&receiverRef()
{
    static TWebSocketTextDataReceiced *receiver = nullptr;
    return receiver;
}

// Only the double quote is escaped; every other character of the customer number passes into the
// frame unchanged.
QString escapeQuotesOnly(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return out;
}

} // namespace

QString NotificationHost()
{
    return QUrl(PlatformBaseUrl()).host();
}

quint16 NotificationPort()
{
    // Order of precedence: a non-zero override, then VYN_NOTIFY_PORT when it parses as 1 to 65535,
    // then the default; an environment value of "70000" or "abc" therefore gives 9413.
    if (portOverride() != 0)
        return portOverride();
    bool ok = false;
    const uint fromEnv = qEnvironmentVariable("VYN_NOTIFY_PORT").trimmed().toUInt(&ok);
    if (ok && fromEnv > 0 && fromEnv < 65536)
        return quint16(fromEnv);
    return DefaultNotificationPort;
}

void SetNotificationPort(quint16 port)
{
    portOverride() = port;
}

qint64 SubscriptionUserId(const QDateTime &localNow)
{
    // Both readings as wall-clock values, so that neither the time zone nor daylight saving
    // moves the difference.
    const QDateTime now(localNow.date(), localNow.time(), Qt::UTC);
    // Example: a reading of 1970-01-02 08:00:00 gives 86400000; a reading of 1970-01-01 07:59:59
    // gives 1000, because the difference is taken as an absolute value.
    const QDateTime base(QDate(1970, 1, 1), QTime(8, 0), Qt::UTC);
    return qAbs(base.msecsTo(now));
}

QString BuildSubscriptionFrame(const QString &custNo, const QDateTime &localNow)
{
    return QStringLiteral("{\"listcode\":\"M0001\",\"userid\":\"%1\",\"custno\":\"%2\"}")
        .arg(SubscriptionUserId(localNow))
        .arg(escapeQuotesOnly(custNo));
}

bool NotificationSounds(const QString &text)
{
    // Empty text is refused before any parsing; any result other than an object, or an object
    // whose listcode is missing or empty, gives false.
    if (text.isEmpty())
        return false;
    bool ok = false;
    const JsonValue value = ParseJson(TrimText(text).toUtf8(), &ok);
    if (!ok || !value.isObject())
        return false;
    const JsonValue *listCode = value.member(QStringLiteral("listcode"));
    return listCode && !listCode->plainText().isEmpty();
}

void SetSubscriptionClock(std::function<QDateTime()> clock)
{
    subscriptionClock() = std::move(clock);
}

// ---- client ------------------------------------------------------------------------------

TWebSocketClient::TWebSocketClient(QObject *parent) : QObject(parent)
{
    // With no proxy, the socket goes straight to the platform host whatever proxy the system sets.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    // a notification is a few bytes; a server that sends more is not read
    m_socket.setMaxAllowedIncomingMessageSize(quint64(HttpMaxReplyBytes));
    m_socket.setMaxAllowedIncomingFrameSize(quint64(HttpMaxReplyBytes));
    m_ping.setInterval(PingIntervalMs);
    // The ping timer fires every PingIntervalMs but sends a ping only while connected; the
    // reconnect timer is single-shot, so each drop schedules one attempt.
    m_reconnect.setSingleShot(true);
    connect(&m_ping, &QTimer::timeout, this, [this] {
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.ping();
    });
    connect(&m_reconnect, &QTimer::timeout, this, &TWebSocketClient::reconnect);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        // Every text and pong restarts m_lastActivity, which scheduleReconnect measures the delay
        // from.
        m_lastActivity.restart();
        if (!text.isEmpty() && m_handler)
            m_handler(text);
    });
    connect(&m_socket, &QWebSocket::pong, this, [this] {
        m_lastActivity.restart();
        emit pongReceived();
    });
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        m_lastActivity.restart();
        m_ping.start(PingIntervalMs);
        // Connected also fires for the reopenings started by reconnect(); only those emit
        // reconnected, not the one that Connect is waiting for.
        if (!m_connecting)
            emit reconnected();
    });
    connect(&m_socket, &QWebSocket::disconnected, this, &TWebSocketClient::onDisconnected);
    // An error that leaves the socket unconnected takes the same path as a drop, so a failed
    // reopening schedules the next attempt.
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    m_lastActivity.start();
}

TWebSocketClient::~TWebSocketClient()
{
    // Keep-alive is turned off and the socket's signals are detached before the abort, so the
    // abort cannot schedule a reconnect on an object that is being destroyed.
    m_keepAlive = false;
    m_ping.stop();
    m_reconnect.stop();
    m_socket.disconnect(this);
    m_socket.abort();
}

QUrl TWebSocketClient::url() const
{
    QUrl u;
    u.setScheme(QStringLiteral("ws"));
    u.setHost(m_host);
    u.setPort(m_port);
    u.setPath(QLatin1Char('/') + m_resource);
    return u;
}

bool TWebSocketClient::IsConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void TWebSocketClient::Connect()
{
    const QUrl target = url();
    // An open connection to the same URL is kept; in any other state, including an open connection
    // to a different URL, the socket is aborted and opened again.
    if (IsConnected() && target == m_openedUrl)
        return;

    m_reconnect.stop();
    // While m_connecting is set, onDisconnected ignores the drops of this attempt and the
    // connected handler emits nothing.
    m_connecting = true;
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QString errorText;
    // The loop ends at the first of connected, disconnected, an error or the time-out; the first
    // error's text is kept.
    const auto c1 = connect(&m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    const auto c2 = connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    const auto c3 = connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop,
                            [&] {
                                if (errorText.isEmpty())
                                    errorText = m_socket.errorString();
                                loop.quit();
                            });
    connect(&timeout, &QTimer::timeout, &loop, [&] {
        errorText = QStringLiteral("Connect timed out.");
        loop.quit();
    });
    m_openedUrl = target;
    m_socket.open(target);
    timeout.start(ConnectTimeoutMs);
    // The wait runs only when open() has not already connected; afterwards the three local
    // connections are cut so that later socket signals no longer reach this function's loop.
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        TSynchronousWait wait;
        wait.Exec(loop);
    }
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
    const bool ok = IsConnected();
    // A failed attempt is aborted so that the socket ends unconnected; m_keepAlive is set only
    // after a success, so a channel that has never connected never retries by itself.
    if (!ok && m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
    m_connecting = false;
    if (!ok) {
        if (errorText.isEmpty())
            errorText = m_socket.errorString();
        throw ActionError(errorText);
    }
    m_keepAlive = true;
}

void TWebSocketClient::SendText(const QString &text)
{
    if (!IsConnected())
        throw ActionError(QStringLiteral("Not Connected"));
    m_socket.sendTextMessage(text);
    // Flushing pushes the frame out now instead of leaving it queued until the event loop runs.
    m_socket.flush();
    m_lastActivity.restart();
}

void TWebSocketClient::onDisconnected()
{
    m_ping.stop();
    if (m_connecting || !m_keepAlive)
        return;
    scheduleReconnect();
}

void TWebSocketClient::scheduleReconnect()
{
    const qint64 waited = m_lastActivity.elapsed();
    // Example: with ReconnectDelayMs 5000 and the last activity 3200 ms ago, the retry comes in
    // 1800 ms; after 7000 ms it comes at once.
    m_reconnect.start(int(qMax<qint64>(0, ReconnectDelayMs - waited)));
}

void TWebSocketClient::reconnect()
{
    if (!m_keepAlive || m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    // Restarting the activity clock here makes a failure of this attempt wait the full delay
    // before the next one.
    m_lastActivity.restart();
    m_socket.open(m_openedUrl);
}

// ---- receiver and globals ----------------------------------------------------------------

void TWebSocketTextDataReceiced::ClientTextDataReceived(const QString &aMsg)
{
    OperateReceivedTextDataInMainThread(aMsg);
}

void OperateReceivedTextDataInMainThread(const QString &aMsg)
{
    // A server that floods the channel would otherwise keep the machine beeping without pause;
    // within the gap the texts are not even read.
    static QElapsedTimer lastSound;
    // The gap is checked before parsing. With the 1000 ms gap, a sounding text at t=0 silences
    // every text until t=1000; a text that does not sound does not restart the gap.
    if (lastSound.isValid() && lastSound.elapsed() < NotificationSoundGapMs)
        return;
    if (!NotificationSounds(aMsg))
        return;
    lastSound.start();
    Sound::PlayFileAsync(QDir(ProgramFolder()).filePath(NewOrderSoundFile));
    Sound::Beep();
}

TWebSocketClient *GlobalWebSocketClient()
{
    if (!clientRef()) {
        clientRef() = new TWebSocketClient;
        receiverRef() = new TWebSocketTextDataReceiced;
        // The post routine is registered once per program, even when FreeGlobalWebSocket runs and
        // a later call makes a new pair.
        static bool freedAtEnd = false;
        if (!freedAtEnd) {
            qAddPostRoutine(FreeGlobalWebSocket);
            freedAtEnd = true;
        }
    }
    return clientRef();
}

TWebSocketTextDataReceiced *GlobalWebSocketTextReceiver()
{
    // Called first so that the receiver always exists together with the client.
    GlobalWebSocketClient();
    return receiverRef();
}

void FreeGlobalWebSocket()
{
    delete clientRef();
    clientRef() = nullptr;
    delete receiverRef();
    receiverRef() = nullptr;
}

void ConnectMessageWebSocket()
{
    TWebSocketClient *client = GlobalWebSocketClient();
    client->setPort(NotificationPort());
    client->setHost(NotificationHost());
    client->setResourceName(NotificationResourceName);
    // Connect throws before the handler and the subscription are set; SendText throws if the
    // connection has dropped in between. The handler holds the receiver pointer, which
    // FreeGlobalWebSocket deletes together with the client.
    client->Connect();
    TWebSocketTextDataReceiced *receiver = GlobalWebSocketTextReceiver();
    client->SetTextHandler([receiver](const QString &text) { receiver->ClientTextDataReceived(text); });
    // A clock set through SetSubscriptionClock fixes the userid of the frame; without one, the
    // local time is read.
    const QDateTime now = subscriptionClock() ? subscriptionClock()() : QDateTime::currentDateTime();
    client->SendText(BuildSubscriptionFrame(GlobalCustNo, now));
}
