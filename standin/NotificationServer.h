#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWebSocketServer>

class QWebSocket;

namespace StandIn {

class HttpServer;

// The platform's notification websocket on 127.0.0.1 (resource "webSocket"): keeps the
// text frames that clients send and pushes any text to every connected client.
class NotificationServer : public QObject
{
    Q_OBJECT
public:
    explicit NotificationServer(QObject *parent = nullptr);
    ~NotificationServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    void close();

    void push(const QString &text);
    // Cuts every connection as a network failure would.
    void dropClients();
    int clientCount() const;
    int connectionsAccepted() const { return m_accepted; }

    QStringList receivedFrames() const { return m_frames; }
    void clearReceived() { m_frames.clear(); }

    // POST /standin/pushNotification with the text as body pushes it to every client.
    void addPushRoute(HttpServer &http);

signals:
    void frameReceived(const QString &text);
    void clientConnected();

private:
    void onNewConnection();

    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_clients;
    QStringList m_frames;
    int m_accepted = 0;
};

} // namespace StandIn
