#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace StandIn {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw; // the whole request as it arrived

    QByteArray header(const QByteArray &name) const;
    QByteArray queryItem(const QByteArray &name) const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    bool hang = false; // accept and never answer

    static HttpResponse json(const QByteArray &body) { return {200, "application/json; charset=utf-8", body, false}; }
    static HttpResponse html(const QByteArray &body) { return {200, "text/html; charset=utf-8", body, false}; }
    static HttpResponse text(const QByteArray &body) { return {200, "text/plain; charset=utf-8", body, false}; }
    static HttpResponse notFound() { return {404, "text/plain; charset=utf-8", "not found", false}; }
    static HttpResponse hanging() { return {200, {}, {}, true}; }
};

using Handler = std::function<HttpResponse(const HttpRequest &)>;

// A small HTTP/1.1 server that keeps every request's raw bytes, so tests can check what
// went over the wire. One request per connection; the connection closes after the answer.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port = 0); // 127.0.0.1; 0 picks a free port
    quint16 port() const;
    QString baseUrl() const; // http://127.0.0.1:port

    void route(const QByteArray &path, Handler handler);
    // Replaces the answer of `path` with a fixed one until cleared.
    void setFixedReply(const QByteArray &path, const HttpResponse &response);
    void clearFixedReply(const QByteArray &path);
    // Answers `path` with a redirect (302) to `target` until cleared with clearFixedReply.
    void setRedirect(const QByteArray &path, const QByteArray &target);
    // Takes each request of `path` at once but sends its answer only `ms` later, as a busy
    // server does; 0 answers at once again.
    void setAnswerDelay(const QByteArray &path, int ms);

    QList<HttpRequest> received() const { return m_received; }
    QList<HttpRequest> received(const QByteArray &path) const;
    void clearReceived() { m_received.clear(); }

signals:
    void requestReceived(const QByteArray &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpRequest &request);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes;
    QHash<QByteArray, HttpResponse> m_fixed;
    QHash<QByteArray, QByteArray> m_redirects;
    QHash<QByteArray, int> m_delays;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<HttpRequest> m_received;
};

} // namespace StandIn
