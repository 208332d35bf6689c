#pragma once

#include "HttpServer.h"
#include "UploadEndpoints.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace StandIn
{

// One timed upload as it arrived: its operator, its items and when it came (ms since the
// endpoint was made).
struct AutoSyncUpload {
    QString operatorName;
    QList<ReceivedItem> items;
    qint64 receivedMs = 0;
};

// The platform's timed upload "/uploadtool/parts/autoSyncPartStockByTool". Every valid
// request is recorded; a test can make it answer with an error status or never answer.
class AutoSyncEndpoint : public QObject
{
    Q_OBJECT
public:
    AutoSyncEndpoint(HttpServer &http, QObject *parent);

    static AutoSyncEndpoint *of(QObject *standIn);

    // 0: answer normally; else answer every request with this status.
    void failWithStatus(int status) { m_failStatus = status; }
    // Accept requests and never answer them.
    void hang(bool on) { m_hang = on; }

    QList<AutoSyncUpload> uploads() const { return m_uploads; }
    QStringList validationErrors() const { return m_validationErrors; }
    int requestCount() const { return m_requests; }
    void clear();

    // Empty when the request is what the endpoint takes, else the reason; fills `upload`.
    static QString Validate(const HttpRequest &request, AutoSyncUpload &upload);
    static const QStringList &ItemKeys();

signals:
    void uploadReceived();

private:
    HttpResponse receive(const HttpRequest &request);

    QElapsedTimer m_clock;
    int m_failStatus = 0;
    bool m_hang = false;
    int m_requests = 0;
    QList<AutoSyncUpload> m_uploads;
    QStringList m_validationErrors;
};

} // namespace StandIn
