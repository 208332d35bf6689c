/*
 * Runs a loopback websocket server that accepts only the /webSocket path. It keeps each accepted
 * client in m_clients as a guarded pointer and records every text frame clients send. push writes
 * to the clients still connected, dropClients aborts and forgets them all, and addPushRoute lets
 * an HTTP request trigger push. The destructor calls close, which stops listening and drops the
 * clients.
 */
#include "NotificationServer.h"

#include "HttpServer.h"

#include <QWebSocket>

namespace StandIn {

NotificationServer::NotificationServer(QObject *parent)
    : QObject(parent), m_server(QStringLiteral("VynNotify"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &NotificationServer::onNewConnection);
}

NotificationServer::~NotificationServer()
{
    close();
}

bool NotificationServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void NotificationServer::close()
{
    m_server.close();
    dropClients();
}

void NotificationServer::onNewConnection()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        // Parenting to this object deletes the socket with it even if it never disconnects.
        socket->setParent(this);
        // Any other path is closed with a policy-violation code and is not counted in m_accepted.
        if (socket->requestUrl().path() != QLatin1String("/webSocket")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        ++m_accepted;
        m_clients.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            m_frames.append(text);
            emit frameReceived(text);
        });
        // A deleted socket turns its QPointer entry null, which push and clientCount skip; the
        // entry stays in m_clients until dropClients clears the list.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        emit clientConnected();
    }
}

void NotificationServer::push(const QString &text)
{
    for (const auto &client : std::as_const(m_clients))
        if (client && client->state() == QAbstractSocket::ConnectedState) {
            client->sendTextMessage(text);
            client->flush();
        }
}

void NotificationServer::dropClients()
{
    for (const auto &client : std::as_const(m_clients))
        if (client)
            client->abort();
    m_clients.clear();
}

int NotificationServer::clientCount() const
{
    int n = 0;
    for (const auto &client : m_clients)
        if (client && client->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void NotificationServer::addPushRoute(HttpServer &http)
{
    // The request body is pushed as UTF-8 text, and the reply confirms the push whether or not any
    // client is connected.
    http.route("/standin/pushNotification", [this](const HttpRequest &request) {
        push(QString::fromUtf8(request.body));
        return HttpResponse::text("pushed");
    });
}

} // namespace StandIn
