#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

// The overall request deadline shortened for one test, so that a trickle meets it soon.
struct ShortHttpDeadline {
    explicit ShortHttpDeadline(int ms = 1000);
    ~ShortHttpDeadline();
};

// A platform that misbehaves on purpose, on 127.0.0.1: every request, whatever its path, gets
// the same answer. It can answer with a fixed body (deep nesting, nulls), trickle a body one
// byte at a time, or stream a body far larger than anything a reader should hold.
class HostileServer : public QObject
{
    Q_OBJECT
public:
    explicit HostileServer(QObject *parent = nullptr);
    ~HostileServer() override;

    bool listen();
    QString baseUrl() const; // http://127.0.0.1:port

    // 200 with this body and its Content-Length.
    void answer(const QByteArray &body);
    // 200 with this body, one byte every `intervalMs`; with `declareLength` false the length
    // is left out and the connection's end closes the body.
    void trickle(const QByteArray &body, int intervalMs, bool declareLength = true);
    // 200 with a body of `totalBytes`: `head`, then `fill` bytes, then `tail`, streamed in
    // pieces as the client takes them; with `declareLength` false no Content-Length is sent.
    void flood(const QByteArray &head, qint64 totalBytes, char fill, const QByteArray &tail, bool declareLength);
    // Closes each connection once its request has arrived, answering nothing.
    void hangUp();
    // Writes these bytes, status line and headers included, and closes the connection.
    void raw(const QByteArray &bytes);
    // One of the behaviours above by name: "answer" with `body`, "flood" 50 MB that start with
    // it, "trickle" it a byte every 200 ms, or "hang up".
    void behave(const QString &kind, const QByteArray &body);

    int requestCount() const { return m_requests; }
    // Body bytes handed to the connection for the last reply.
    qint64 bodyBytesSent() const { return m_sent; }
    // The client closed the connection before the whole body was sent.
    bool clientLeftEarly() const { return m_leftEarly; }
    qint64 bodySize() const;

private:
    enum class Mode { Answer, Trickle, Flood, HangUp, Raw };
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void reply(QTcpSocket *socket);
    void pump(QTcpSocket *socket);
    char bodyByte(qint64 index) const;

    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    QByteArray m_body;
    QByteArray m_head;
    QByteArray m_tail;
    char m_fill = ' ';
    qint64 m_total = 0;
    int m_interval = 100;
    bool m_declareLength = true;

    QByteArray m_request;
    int m_requests = 0;
    qint64 m_sent = 0;
    bool m_leftEarly = false;
    QTimer *m_trickleTimer = nullptr;
};
