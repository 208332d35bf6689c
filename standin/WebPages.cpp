#include "WebPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace StandIn {

namespace {

// The alert is raised in the fetch's then-handler, so the account has reached registerAccount()
// before the page reports it.
const QByteArray RegisterBody = R"html(
<h1>注册账号</h1>
<form id="registerForm">
  <p><input id="UserName" name="UserName" placeholder="用户名"></p>
  <p><input id="PassWord" name="PassWord" type="password" placeholder="密码"></p>
  <p><button id="registerButton" type="submit">注册</button></p>
</form>
<script>
document.getElementById('registerForm').addEventListener('submit', function (e) {
  e.preventDefault();
  var account = {UserName: document.getElementById('UserName').value,
                 PassWord: document.getElementById('PassWord').value};
  fetch('/web/home/register', {method: 'POST', headers: {'Content-Type': 'application/json'},
                               body: JSON.stringify(account)})
    .then(function () { alert('CallBackDelphi:' + JSON.stringify(account)); });
});
</script>
)html";

// This button raises the callback alert with no payload after it.
const QByteArray CertificationBody = R"html(
<h1>我的Vyn--认证</h1>
<p>店铺认证资料</p>
<p><button id="submitButton" onclick="alert('CallBackDelphi')">提交认证</button></p>
)html";

// Links and buttons that try to open new windows, for the pop-up checks.
const QByteArray PopupLinks = R"html(
<p><a id="newTab" href="/web/home/popup?via=link" target="_blank">新窗口</a>
<button id="openWindow" onclick="window.open('/web/home/popup?via=open')">弹出</button>
<a id="external" href="vynevil://launched-by-page?arg=--payload">外部</a></p>
)html";

} // namespace

WebPages::WebPages(HttpServer &http, Registrar registrar, QObject *parent)
    : QObject(parent), m_registrar(std::move(registrar))
{
    http.route(RegisterPath, [this](const HttpRequest &r) { return page(r, "注册账号", RegisterBody); });
    http.route(CertificationPath, [this](const HttpRequest &r) { return page(r, "我的Vyn--认证", CertificationBody); });
    http.route("/web/home/register", [this](const HttpRequest &r) { return registerAccount(r); });
    // Both pop-up attempts in PopupLinks land here; any request gets the same fragment.
    http.route("/web/home/popup", [](const HttpRequest &) { return HttpResponse::html("<p>popup</p>"); });
}

void WebPages::setAlerts(const QByteArray &path, const QStringList &alerts)
{
    // insert replaces any earlier list for the path, and page() looks it up by request.path
    // exactly, so the key must match a routed path such as RegisterPath.
    m_alerts.insert(path, alerts);
}

void WebPages::setFrames(const QByteArray &path, const QStringList &addresses)
{
    // Same keying as setAlerts(): one list per exact path, replaced on each call.
    m_frames.insert(path, addresses);
}

HttpResponse WebPages::page(const HttpRequest &request, const QByteArray &title, const QByteArray &bodyHtml) const
{
    // Stored alerts come first, then the query's items in order; e.g. setAlerts(path, {"a"}) with
    // "?alert=b&alert=c" raises a, b, c.
    QStringList alerts = m_alerts.value(request.path);
    alerts += QUrlQuery(QString::fromUtf8(request.query)).allQueryItemValues(QStringLiteral("alert"), QUrl::FullyDecoded);
    QByteArray alertList = QJsonDocument(QJsonArray::fromStringList(alerts)).toJson(QJsonDocument::Compact);
    // Without this an alert text such as "</script>" would close the inline script early; "<\/"
    // still reads as "</" inside the JSON string.
    alertList.replace("</", "<\\/");
    QByteArray frames;
    for (const QString &address : m_frames.value(request.path))
        frames += "<iframe src=\"" + address.toHtmlEscaped().toUtf8() + "\"></iframe>";
    const QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
                            + "</title></head><body>" + bodyHtml + PopupLinks + frames
                            + "<script>window.addEventListener('load', function () { var a = " + alertList
                            + "; for (var i = 0; i < a.length; i++) alert(a[i]); });</script></body></html>";
    return HttpResponse::html(html);
}

HttpResponse WebPages::registerAccount(const HttpRequest &request) const
{
    // A body that is not a JSON object yields an empty object, so both fields read as empty and
    // nothing is registered.
    const QJsonObject account = QJsonDocument::fromJson(request.body).object();
    const QString user = account.value(QStringLiteral("UserName")).toString().trimmed();
    const QString pass = account.value(QStringLiteral("PassWord")).toString().trimmed();
    // The check on m_registrar keeps an empty std::function from being called, which would throw
    // std::bad_function_call.
    if (!user.isEmpty() && !pass.isEmpty() && m_registrar)
        m_registrar(user, pass);
    // Success is answered whether or not anything was registered, so the page's alert follows even
    // for blank fields.
    return HttpResponse::json("{\"success\":true}");
}

} // namespace StandIn
