#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>

// ---- the notification channel's fixed values and pure rules -----------------------------
constexpr quint16 DefaultNotificationPort = 9413;
inline const QString NotificationResourceName = QStringLiteral("webSocket");
inline const QString NewOrderSoundFile = QStringLiteral("NewOrderTip.wav");

// The platform's host name (that of PlatformBaseUrl()).
QString NotificationHost();
// 9413 unless VYN_NOTIFY_PORT or SetNotificationPort (tests) says otherwise.
quint16 NotificationPort();
void SetNotificationPort(quint16 port); // 0 = back to the default

// Milliseconds between the wall-clock reading `localNow` and 1970-01-01 08:00:00, taken
// as an absolute difference.
qint64 SubscriptionUserId(const QDateTime &localNow);
// {"listcode":"M0001","userid":"...","custno":"..."}: no blanks, only double quotes escaped.
QString BuildSubscriptionFrame(const QString &custNo, const QDateTime &localNow);
// True when the text, trimmed, is a JSON object whose "listcode" has a non-empty plain text.
bool NotificationSounds(const QString &text);

// The clock of the subscription frame (tests fix it); empty = the current local time.
void SetSubscriptionClock(std::function<QDateTime()> clock);

// ---- the websocket client --------------------------------------------------------------
// One client for the whole program. It connects with its own time-out, pings the server
// every 10 seconds and, once a connection has been made, restores a dropped connection by
// itself without telling the program (so nothing is subscribed again on it).
class TWebSocketClient : public QObject
{
    Q_OBJECT
public:
    explicit TWebSocketClient(QObject *parent = nullptr);
    ~TWebSocketClient() override;

    void setHost(const QString &host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    void setResourceName(const QString &name) { m_resource = name; }
    QUrl url() const;

    // Connects and upgrades to a websocket, waiting at most ConnectTimeoutMs; a connection
    // that is a websocket already is kept. Throws ActionError with the error's text.
    void Connect();
    bool IsConnected() const;
    // Sends one text frame; throws ActionError when there is no connection.
    void SendText(const QString &text);
    void SetTextHandler(std::function<void(const QString &)> handler) { m_handler = std::move(handler); }

    static inline int ConnectTimeoutMs = 2000;
    static inline int PingIntervalMs = 10000;
    static inline int ReconnectDelayMs = 5000;

signals:
    void reconnected();
    void pongReceived();

private:
    void onDisconnected();
    void scheduleReconnect();
    void reconnect();

    QWebSocket m_socket;
    QTimer m_ping;
    QTimer m_reconnect;
    QElapsedTimer m_lastActivity;
    QString m_host;
    quint16 m_port = DefaultNotificationPort;
    QString m_resource;
    QUrl m_openedUrl;
    bool m_keepAlive = false; // a connection was made: restore it when it drops
    bool m_connecting = false;
    std::function<void(const QString &)> m_handler;
};

// Receives the texts of the client and hands them to the UI thread's handling.
class TWebSocketTextDataReceiced : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void ClientTextDataReceived(const QString &aMsg);
};

// The program's client and receiver, made on first use and freed at the end of the
// program (or by FreeGlobalWebSocket).
TWebSocketClient *GlobalWebSocketClient();
TWebSocketTextDataReceiced *GlobalWebSocketTextReceiver();
void FreeGlobalWebSocket();

// Runs the handling of one received text: the new-order sound and the beep, at most once
// within NotificationSoundGapMs.
void OperateReceivedTextDataInMainThread(const QString &aMsg);
inline int NotificationSoundGapMs = 1000;

// Connects the program's client to the platform's notification server and subscribes the
// signed-in customer. Errors are thrown (ActionError) to the caller.
void ConnectMessageWebSocket();
