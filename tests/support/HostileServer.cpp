/*
 * A local HTTP server that answers every request according to whichever setup call ran last.
 * answer, trickle, flood, hangUp and raw only store settings; the reply itself is carried out
 * along onNewConnection, then onReadyRead once a whole request has arrived, then reply, which
 * finishes at once, hands over to a timer (trickle) or to pump (flood). m_sent and m_leftEarly are
 * reset by every reply, so they always describe the most recent one. A setup call made between
 * requests applies to the next request that completes.
 */
#include "HostileServer.h"

#include "uPublicFunction.h"

#include <QTcpSocket>
#include <QTimer>

HostileServer::HostileServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HostileServer::onNewConnection);
}

HostileServer::~HostileServer() = default;

bool HostileServer::listen()
{
    // Port 0 lets the system choose a free port; baseUrl reads the chosen port back, so it only
    // makes sense after a successful listen.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HostileServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void HostileServer::answer(const QByteArray &body)
{
    m_mode = Mode::Answer;
    m_body = body;
    m_declareLength = true;
}

void HostileServer::trickle(const QByteArray &body, int intervalMs, bool declareLength)
{
    m_mode = Mode::Trickle;
    m_body = body;
    m_interval = intervalMs;
    m_declareLength = declareLength;
}

void HostileServer::flood(const QByteArray &head, qint64 totalBytes, char fill, const QByteArray &tail,
                          bool declareLength)
{
    m_mode = Mode::Flood;
    m_head = head;
    m_tail = tail;
    m_fill = fill;
    // The total is never smaller than head plus tail, so the two never overlap: with a 10-byte
    // head, a 5-byte tail and totalBytes 3, m_total becomes 15.
    m_total = qMax(totalBytes, qint64(head.size() + tail.size()));
    m_declareLength = declareLength;
}

void HostileServer::hangUp()
{
    m_mode = Mode::HangUp;
}

void HostileServer::raw(const QByteArray &bytes)
{
    m_mode = Mode::Raw;
    m_body = bytes;
}

void HostileServer::behave(const QString &kind, const QByteArray &body)
{
    // A flood here uses the body as its head, pads with spaces up to 50 MiB, has no tail and sends
    // no Content-Length, so only the closing of the connection ends the body.
    if (kind == QLatin1String("flood"))
        flood(body, 50 * 1024 * 1024, ' ', QByteArray(), false);
    else if (kind == QLatin1String("trickle"))
        trickle(body, 200);
    else if (kind == QLatin1String("hang up"))
        hangUp();
    else
        answer(body);
}

ShortHttpDeadline::ShortHttpDeadline(int ms)
{
    SetHttpDeadlineMs(ms);
}

ShortHttpDeadline::~ShortHttpDeadline()
{
    SetHttpDeadlineMs(DefaultHttpDeadlineMs);
}

qint64 HostileServer::bodySize() const
{
    // In flood mode the size is the virtual total that bodyByte serves, not the size of any stored
    // array.
    return m_mode == Mode::Flood ? m_total : m_body.size();
}

char HostileServer::bodyByte(qint64 index) const
{
    if (m_mode != Mode::Flood)
        return m_body.at(index);
    if (index < m_head.size())
        return m_head.at(index);
    // Worked example: m_total 100 and a 4-byte tail give tailAt 96, so index 97 returns the tail's
    // byte 1 and index 50 returns the fill byte.
    const qint64 tailAt = m_total - m_tail.size();
    return index >= tailAt ? m_tail.at(index - tailAt) : m_fill;
}

void HostileServer::onNewConnection()
{
    // Drains every pending connection. The request buffer is cleared for each new connection, so
    // the partial bytes of one connection are not carried into another's parse.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_request.clear();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HostileServer::onReadyRead(QTcpSocket *socket)
{
    // Once a socket has been answered, anything more it sends is read and dropped, so one
    // connection never gets a second reply.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    m_request += socket->readAll();
    const qsizetype end = m_request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    qint64 length = 0;
    // Header names are matched after lowercasing, and mid(15) skips the 15 characters of
    // "content-length:". If the header appears more than once, the last one wins; if it is absent,
    // the length stays 0.
    for (const QByteArray &line : m_request.left(end).split('\n')) {
        const QByteArray l = line.trimmed().toLower();
        if (l.startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    }
    // Waits for the whole body as well: a header block ending at offset 100 with Content-Length 20
    // needs 124 buffered bytes.
    if (m_request.size() < end + 4 + length)
        return;
    socket->setProperty("answered", true);
    ++m_requests;
    reply(socket);
}

void HostileServer::reply(QTcpSocket *socket)
{
    m_sent = 0;
    m_leftEarly = false;
    if (m_mode == Mode::HangUp) {
        // abort drops the connection without sending a single byte, so the client sees a reset
        // rather than a reply.
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (m_mode == Mode::Raw) {
        socket->write(m_body);
        m_sent = m_body.size();
        socket->disconnectFromHost();
        return;
    }
    // Every reply except raw carries the same status line and headers, with Connection: close.
    // When no length is declared, the client can only find the end of the body when the connection
    // closes.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n";
    if (m_declareLength)
        head += "Content-Length: " + QByteArray::number(bodySize()) + "\r\n";
    socket->write(head + "\r\n");

    // m_sent counts bytes handed to the socket, not bytes the client actually read. In answer mode
    // it reaches the full size before any disconnect can happen, so the early-leave flag stays
    // false there.
    const auto leftEarly = [this] {
        if (m_sent < bodySize())
            m_leftEarly = true;
    };
    connect(socket, &QTcpSocket::disconnected, this, leftEarly);

    switch (m_mode) {
    case Mode::Answer:
        socket->write(m_body);
        m_sent = m_body.size();
        socket->disconnectFromHost();
        return;
    case Mode::Trickle: {
        // The timer is a child of the socket, so it is deleted together with the socket.
        auto *timer = new QTimer(socket);
        timer->setInterval(m_interval);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // After the last byte the server closes the connection, which is what ends an
            // undeclared-length body.
            if (m_sent >= bodySize()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(QByteArray(1, bodyByte(m_sent)));
            ++m_sent;
        });
        timer->start();
        return;
    }
    case Mode::Flood:
        // Each bytesWritten calls pump again, so the body is fed as fast as the client drains it.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        pump(socket);
        return;
    case Mode::HangUp:
    case Mode::Raw:
        return;
    }
}

void HostileServer::pump(QTcpSocket *socket)
{
    // pump tops the socket up only while less than two 256 KiB pieces are queued, so the server's
    // memory stays bounded even for a 50 MiB body.
    constexpr qint64 Piece = 256 * 1024;
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    while (socket->bytesToWrite() < 2 * Piece && m_sent < bodySize()) {
        const qint64 n = qMin(Piece, bodySize() - m_sent);
        // The chunk starts out filled with the fill byte. Only positions that fall inside the head
        // or the tail are overwritten through bodyByte, so the long middle of the body costs no
        // per-byte calls.
        QByteArray chunk(n, m_fill);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 at = m_sent + i;
            if (at < m_head.size() || at >= m_total - m_tail.size())
                chunk[i] = bodyByte(at);
        }
        socket->write(chunk);
        m_sent += n;
    }
    // The close happens only once nothing is left queued; when bytes remain, a later bytesWritten
    // reaches this check again.
    if (m_sent >= bodySize() && socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
}
