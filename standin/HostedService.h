#pragma once

#include "HttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <optional>

namespace StandIn
{

struct HostedAccount {
    QString quarnNo;
    QString userName;
    QString passWord;
    bool loginUrlWithSlash = true; // the address reply's "loginUrl" ends with "/"
    QString disabledReason;        // when set, the address reply refuses the account with it
};

struct HostedCompany {
    QString compNo;
    QString compName;
    QList<QPair<QString, QString>> stocks; // stockno, stockname
};

struct HostedPart {
    QString partNo, partName, partNum, partUniversalNum, oeNo, partSpec, modeName, partUniversalMode, brand, area, make,
        standard, unit;
    QHash<QString, double> stock; // by warehouse code
    double prices[5] = {0, 0, 0, 0, 0};
    int state = 0;
};

// The hosted parts service: "User/getLoginUrl.do" below the fixed address "/hosted/", and
// each account's own endpoints below "/hosted/a/<account, percent-encoded>/". One set of
// parts, companies and warehouses is shared by every account. The address reply comes in GBK,
// as the dealers' systems write it; every other reply in UTF-8. A test chooses how the next
// answers go and reads what arrived.
class HostedService : public QObject
{
    Q_OBJECT
public:
    HostedService(HttpServer &http, QObject *parent);

    static HostedService *of(QObject *standIn);
    static HostedAccount demoAccount();

    inline static const QByteArray FixedPath = "/hosted/";
    QString fixedUrl() const;                             // http://127.0.0.1:port/hosted/
    QString accountBaseUrl(const QString &quarnNo) const; // ends with "/"
    QByteArray accountPath(const QString &quarnNo, const QByteArray &endpoint) const;

    void addAccount(const HostedAccount &account);

    // `count` generated parts (deterministic) in place of the current ones.
    void generateParts(int count);
    QList<HostedPart> &parts() { return m_parts; }
    QList<HostedCompany> &companies() { return m_companies; }
    int stateOf(const QString &partNo) const; // -1 when no such part

    // The next answers of `endpoint` ("User/getLoginUrl.do", "PartsInfo/findPageVynPartsInfo.do",
    // ...), in order; an empty optional answers normally. After the queue, every answer is
    // normal again.
    void queueReplies(const QByteArray &endpoint, const QList<std::optional<HttpResponse>> &replies);
    void failNext(const QByteArray &endpoint, const HttpResponse &response, int times = 1);
    // Answers every request of `endpoint` this way until cleared.
    void setReply(const QByteArray &endpoint, const HttpResponse &response);
    void clearReplies();
    // A write-back that the service takes is answered with this in place of its usual
    // {"success":true,"msg":""}; what it receives is checked as strictly as ever.
    void answerTakenStatesWith(const HttpResponse &response) { m_takenStateReply = response; }

    static HttpResponse errorStatus() { return {500, "text/plain", "internal error", false}; }
    static HttpResponse garbage() { return HttpResponse::json("<html>not json"); }

    // Requests of `endpoint` that arrived (for any account), in order.
    QList<HttpRequest> received(const QByteArray &endpoint) const;
    QStringList validationErrors() const { return m_validationErrors; }
    void clearReceived();

private:
    HttpResponse dispatch(const QByteArray &endpoint, const QString &quarnNo, const HttpRequest &request);
    HttpResponse getLoginUrl(const HttpRequest &request);
    HttpResponse loginSubmit(const QString &quarnNo, const HttpRequest &request);
    HttpResponse companies(const QString &quarnNo, const HttpRequest &request);
    HttpResponse stocks(const QString &quarnNo, const HttpRequest &request);
    HttpResponse findPage(const QString &quarnNo, const HttpRequest &request);
    HttpResponse updateState(const QString &quarnNo, const HttpRequest &request);
    HttpResponse refuse(const QString &reason);

    HttpServer &m_http;
    QHash<QString, HostedAccount> m_accounts;
    QList<HostedCompany> m_companies;
    QList<HostedPart> m_parts;
    QHash<QByteArray, QQueue<std::optional<HttpResponse>>> m_queued;
    QHash<QByteArray, HttpResponse> m_sticky;
    std::optional<HttpResponse> m_takenStateReply;
    QList<QPair<QByteArray, HttpRequest>> m_received;
    QStringList m_validationErrors;
};

} // namespace StandIn
