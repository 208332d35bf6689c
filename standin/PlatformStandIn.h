#pragma once

#include "HttpServer.h"

#include <QMap>
#include <QObject>
#include <QString>

namespace StandIn {

class WebPages;

struct Account
{
    QString userName;
    QString passWord;
    QString custNo;
    QString custName;
    QString shopNo; // empty: no shop yet
    QString applyShopState; // "1" submitted, "3" rejected, anything else: none
};

// Plays the Vyn platform (and later the hosted service) on 127.0.0.1 for the program, its
// tests and a newcomer's first walk through the program.
class PlatformStandIn : public QObject
{
    Q_OBJECT
public:
    explicit PlatformStandIn(QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    HttpServer &http() { return m_http; }
    QString baseUrl() const { return m_http.baseUrl(); }

    void addAccount(const Account &account);
    static QList<Account> demoAccounts();

    // What the update check answers: "result" ("1" = newer version) and "version".
    void setUpdateReply(const QString &result, const QString &version);

    // The registration and certification pages.
    WebPages &webPages() { return *m_webPages; }

private:
    HttpResponse loginSubmit(const HttpRequest &request) const;
    HttpResponse checkUpdate(const HttpRequest &request) const;

    HttpServer m_http;
    QMap<QString, Account> m_accounts;
    QString m_updateResult = QStringLiteral("0");
    QString m_updateVersion;
    WebPages *m_webPages = nullptr;
};

} // namespace StandIn
