/*
 * Serves HTTP on the loopback address for tests. Each accepted socket's bytes are buffered per
 * socket until the headers and the Content-Length body are complete. They are then parsed into an
 * HttpRequest, recorded in m_received, announced with requestReceived and passed to answer. answer
 * looks up the exact path, without its query, first among redirects, then fixed replies, then
 * routes, and otherwise sends 404. It may delay the reply by the path's delay, or never send one
 * for a hanging response. Every sent answer closes the connection.
 */
#include "HttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace StandIn {

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // Headers keep their arrival order and the first name matching without regard to case wins. An
    // absent header gives an empty array, which toLongLong later reads as a Content-Length of
    // zero.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray HttpRequest::queryItem(const QByteArray &name) const
{
    // The raw query is parsed on each call and FullyDecoded undoes percent-encoding, so "a=x%20y"
    // gives "x y" for "a". An absent key gives an empty array.
    const QUrlQuery q(QString::fromUtf8(query));
    return q.queryItemValue(QString::fromUtf8(name), QUrl::FullyDecoded).toUtf8();
}

HttpServer::HttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    // open connections (a hanging reply's, say) must not call back into a half-destroyed server
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        // Sockets are children of m_server, so this finds every open one, including those waiting
        // on a delay timer; disconnect(this) removes this object's lambdas before abort emits
        // disconnected.
        socket->disconnect(this);
        socket->abort();
    }
}

bool HttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QString HttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpServer::route(const QByteArray &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void HttpServer::setFixedReply(const QByteArray &path, const HttpResponse &response)
{
    m_fixed.insert(path, response);
}

void HttpServer::clearFixedReply(const QByteArray &path)
{
    m_fixed.remove(path);
    m_redirects.remove(path);
}

void HttpServer::setRedirect(const QByteArray &path, const QByteArray &target)
{
    m_redirects.insert(path, target);
}

void HttpServer::setAnswerDelay(const QByteArray &path, int ms)
{
    if (ms > 0)
        m_delays.insert(path, ms);
    else
        m_delays.remove(path);
}

QList<HttpRequest> HttpServer::received(const QByteArray &path) const
{
    QList<HttpRequest> out;
    for (const auto &r : m_received)
        if (r.path == path)
            out << r;
    return out;
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Drops any half-read bytes. deleteLater defers deletion to the event loop, so the
            // socket outlives this slot.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpServer::onReadyRead(QTcpSocket *socket)
{
    // operator[] creates an empty buffer on a socket's first read. Partial requests accumulate
    // here across reads until the blank line and the whole body have arrived.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // "GET /a?b=1 HTTP/1.1" gives method "GET" and target "/a?b=1". Splitting on LF alone leaves a
    // CR that trimmed() removes. value() gives empty words for a short line.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    const int q = request.target.indexOf('?');
    // For "/a?b=1", q is 2, so path is "/a" and query "b=1". Without '?' the query stays empty.
    request.path = q < 0 ? request.target : request.target.left(q);
    request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    // Waits for more data until the body is complete: with headerEnd 40 and Content-Length 10, at
    // least 40 + 4 + 10 = 54 bytes are needed.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    request.raw = buffer.left(headerEnd + 4 + length);
    // Bytes past this request are discarded with the buffer, since each connection answers one
    // request.
    buffer.clear();

    m_received.append(request);
    emit requestReceived(request.path);
    answer(socket, request);
}

void HttpServer::answer(QTcpSocket *socket, const HttpRequest &request)
{
    // A redirect wins over a fixed reply and a route for the same path.
    if (m_redirects.contains(request.path)) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_redirects.value(request.path)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    HttpResponse response;
    if (m_fixed.contains(request.path))
        response = m_fixed.value(request.path);
    else if (m_routes.contains(request.path))
        response = m_routes.value(request.path)(request);
    else
        response = HttpResponse::notFound();
    if (response.hang)
        return; // the socket stays open until the client gives up

    // Only 200 and 404 get their usual reason phrases; every other status is sent with the word
    // "Status".
    QByteArray reason = response.status == 200 ? "OK" : response.status == 404 ? "Not Found" : "Status";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    const int delay = m_delays.value(request.path);
    if (delay > 0) {
        // The socket is the timer's context, so the send is skipped if the socket is destroyed
        // first. out is captured by value because this frame is gone when the timer fires.
        QTimer::singleShot(delay, socket, [socket, out] {
            socket->write(out);
            socket->disconnectFromHost();
        });
        return;
    }
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace StandIn
