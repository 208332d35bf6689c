#include "PlatformStandIn.h"

#include "AutoSyncEndpoint.h"
#include "HostedService.h"
#include "MultipartParser.h"
#include "UploadEndpoints.h"
#include "WebPages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace StandIn {

static QByteArray jsonReply(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

PlatformStandIn::PlatformStandIn(QObject *parent) : QObject(parent)
{
    m_http.route("/uploadtool/cust/loginSubmit", [this](const HttpRequest &r) { return loginSubmit(r); });
    m_http.route("/baselist/checkVynShareUpdateVersion", [this](const HttpRequest &r) { return checkUpdate(r); });
    // A user registered through the pages gets the name as both custNo and custName, the given
    // password, no shop and no apply state.
    m_webPages = new WebPages(m_http, [this](const QString &u, const QString &p) { addAccount({u, p, u, u, {}, {}}); }, this);
    for (const Account &a : demoAccounts())
        addAccount(a);
    new UploadEndpoints(m_http, this);
    new HostedService(m_http, this);
    new AutoSyncEndpoint(m_http, this);
}

bool PlatformStandIn::listen(quint16 port)
{
    return m_http.listen(port);
}

void PlatformStandIn::addAccount(const Account &account)
{
    // Keyed by user name, so adding an existing name replaces that account.
    m_accounts.insert(account.userName, account);
}

QList<Account> PlatformStandIn::demoAccounts()
{
    const QString pw = QStringLiteral("demo123");
    return {
        {QStringLiteral("demo"), pw, QStringLiteral("C0001"), QStringLiteral("演示汽配商行"), QStringLiteral("S0001"), QString()},
        {QStringLiteral("pending"), pw, QStringLiteral("C0002"), QStringLiteral("待审汽配"), QString(), QStringLiteral("1")},
        {QStringLiteral("rejected"), pw, QStringLiteral("C0003"), QStringLiteral("驳回汽配"), QString(), QStringLiteral("3")},
        {QStringLiteral("nocert"), pw, QStringLiteral("C0004"), QStringLiteral("未认证汽配"), QString(), QStringLiteral("0")},
    };
}

void PlatformStandIn::setUpdateReply(const QString &result, const QString &version)
{
    m_updateResult = result;
    m_updateVersion = version;
}

HttpResponse PlatformStandIn::loginSubmit(const HttpRequest &request) const
{
    QList<FormField> fields;
    const QString error = CheckForm(request.method, request.header("Content-Type"), request.body,
                                    {{QStringLiteral("username"), FieldRule::PlainText},
                                     {QStringLiteral("password"), FieldRule::PlainText}},
                                    fields);
    if (!error.isEmpty())
        return HttpResponse::json(jsonReply({{"success", false}, {"msg", QStringLiteral("参数错误：") + error}}));
    // the user name arrives URL-encoded, the password as its bytes
    QByteArray encodedUser = FieldValue(fields, QStringLiteral("username"));
    // '+' becomes a blank before percent-decoding, as in form encoding: "a+b%41" gives "a bA".
    encodedUser.replace('+', ' ');
    const QString user = QUrl::fromPercentEncoding(encodedUser);
    // Latin-1 maps each byte to one character, so the password is compared byte for byte.
    const QString password = QString::fromLatin1(FieldValue(fields, QStringLiteral("password")));

    const auto it = m_accounts.find(user);
    // An unknown user and a wrong password get the same reply.
    if (it == m_accounts.end() || it->passWord != password)
        return HttpResponse::json(jsonReply({{"success", false}, {"msg", QStringLiteral("用户名或密码错误")}}));
    const QJsonObject data{{"shopno", it->shopNo}, {"custno", it->custNo}, {"custname", it->custName},
                           {"applyshopstate", it->applyShopState}};
    return HttpResponse::json(jsonReply({{"success", true}, {"msg", ""}, {"data", data}}));
}

HttpResponse PlatformStandIn::checkUpdate(const HttpRequest &request) const
{
    QString error;
    if (request.method != "POST")
        error = QStringLiteral("method must be POST");
    else if (request.header("Content-Type") != "application/x-www-form-urlencoded")
        error = QStringLiteral("Content-Type must be 'application/x-www-form-urlencoded'");
    else if (!request.body.isEmpty())
        error = QStringLiteral("the form must be empty");
    else if (request.queryItem("updatetype") != "toolVersion")
        error = QStringLiteral("updatetype must be toolVersion");
    if (!error.isEmpty())
        return HttpResponse::json(jsonReply({{"success", false}, {"msg", QStringLiteral("参数错误：") + error}}));
    return HttpResponse::json(
        jsonReply({{"success", true}, {"data", QJsonObject{{"result", m_updateResult}, {"version", m_updateVersion}}}}));
}

} // namespace StandIn
