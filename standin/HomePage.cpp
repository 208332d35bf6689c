/*
 * Serves a small sign-in site on the local HTTP server. The login page's form posts to the submit
 * path, which answers with a signed-in page. That page has links that open a new window, the same
 * page, a pop-up and an external scheme, plus a plain other page they lead to. Each submit records
 * the two form values and emits signedIn, and loads of the login and other pages are counted.
 */
#include "HomePage.h"

#include <QUrlQuery>

namespace StandIn {

// Form bodies write spaces as '+', which QUrlQuery keeps as a literal plus, so they become "%20"
// first; e.g. "username=a+b" gives "a b". A real plus arrives as "%2B" and is left alone.
static QString formValue(const QByteArray &body, const QString &name)
{
    QByteArray plusFree = body;
    plusFree.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(plusFree)).queryItemValue(name, QUrl::FullyDecoded);
}

static const char loginPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Vyn</title></head>
<body>
<h1>Vyn</h1>
<form id="loginform" method="post" action="/web/home/loginSubmit" accept-charset="utf-8">
<input id="username" name="username" type="text">
<input id="password" name="password" type="password">
<button id="loginsubmit" type="submit">登录</button>
</form>
</body></html>
)html";

static const char signedInPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Vyn home</title></head>
<body>
<h1 id="welcome">已登录</h1>
<a id="newwindow" href="/web/home/other" target="_blank">new window</a>
<a id="samepage" href="/web/home/other">same page</a>
<button id="popup" onclick="window.open('/web/home/other')">pop-up</button>
<a id="external" href="vynevil://launched-by-page?arg=--payload">external</a>
</body></html>
)html";

// Spliced in just before the signed-in page's closing body tag, and only while the leave guard is
// on; the beforeunload handler asks to stay only when the note field holds text.
static const char leaveGuard[] = R"html(
<p><input id="note" type="text"></p>
<script>
window.addEventListener('beforeunload', function (e) {
  if (document.getElementById('note').value !== '') { e.preventDefault(); e.returnValue = ''; }
});
</script>
)html";

static const char otherPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Vyn other</title></head>
<body><h1 id="other">other</h1></body></html>
)html";

HomePage::HomePage(HttpServer &http, QObject *parent) : QObject(parent)
{
    http.route("/web/home/login", [this](const HttpRequest &) {
        ++m_loginPageLoads;
        return HttpResponse::html(loginPage);
    });
    http.route("/web/home/loginSubmit", [this](const HttpRequest &request) {
        // Recorded even when a field is absent, in which case its value is empty; the signal is
        // emitted before the page is returned.
        m_signIns.append({formValue(request.body, QStringLiteral("username")),
                          formValue(request.body, QStringLiteral("password"))});
        emit signedIn();
        QByteArray page = signedInPage;
        if (m_leaveGuard)
            page.replace("</body>", QByteArray(leaveGuard) + "</body>");
        return HttpResponse::html(page);
    });
    http.route("/web/home/other", [this](const HttpRequest &) {
        ++m_otherPageLoads;
        return HttpResponse::html(otherPage);
    });
}

// The leave-guard setting is kept.
void HomePage::clear()
{
    m_signIns.clear();
    m_loginPageLoads = 0;
    m_otherPageLoads = 0;
}

} // namespace StandIn
