/*
 * Runs Qt Test cases that load built HTML into the program's home, registration or certification
 * window, or into a bare view whose navigation check accepts everything, and checks which address
 * schemes frames, navigations, link clicks and downloads can reach. Each test builds a page from
 * PageHead plus frames or links and serves it through m_standIn's fixed replies in openWindow. It
 * then reads back what the main frame gathered in window.said through evaluate. clickEach sends
 * real clicks at element centres, so links see a user gesture. init gives each test row a fresh
 * program folder and server, and cleanup removes the window before either of them.
 */
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WebPages.h"
#include "WindowManager.h"
#include "uCallbackBrowser.h"
#include "uMainPage.h"
#include "uPlatformPage.h"
#include "uProgram.h"
#include "uPublicFunction.h"
#include "uVynCertification.h"
#include "uVynRegister.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <optional>

using StandIn::HttpResponse;
using StandIn::WebPages;

namespace
{

// The value of a script in the page's main frame; invalid when the page does not answer within 5 s.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    // shared: a late answer must find it still there
    auto answer = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
    // qWaitFor spins the event loop, and that is what lets the callback run; on timeout the
    // invalid QVariant compares unequal to any string, so callers fail rather than hang.
    return QTest::qWaitFor([&] { return answer->has_value(); }, 5000) ? **answer : QVariant();
}

QStringList said(QWebEnginePage *page)
{
    // The `|| []` keeps the answer a list when the page has no said array; a timed-out answer also
    // becomes an empty list.
    return evaluate(page, QStringLiteral("window.said || []")).toStringList();
}

// A JavaScript string literal that may stand inside a script element.
QString jsString(const QString &text)
{
    // Serialising a one-element JSON array gives e.g. ["a\"b"], and mid drops the brackets,
    // leaving the quoted and escaped literal "a\"b".
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // Writing "</" as "<\/" keeps a "</script>" inside the text from closing the enclosing script
    // element, and the JavaScript value is unchanged because \/ is just /.
    return literal.mid(1, literal.size() - 2).replace(QLatin1String("</"), QLatin1String("<\\/"));
}

QString dataUrl(const QString &document)
{
    // toPercentEncoding escapes every byte except unreserved characters, so the UTF-8 of non-ASCII
    // text and characters such as # or % cannot cut the URL short.
    return QStringLiteral("data:text/html;charset=utf-8,") + QString::fromLatin1(QUrl::toPercentEncoding(document));
}

// The main frame records what its frames post to it, and what its own links report, in `said`.
const QString PageHead = QStringLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>schemes</title>"
    "<style>body{margin:0} iframe,a.block{display:block;width:320px;height:40px;border:0;margin:4px}</style>"
    "</head><body><script>window.said = [];"
    " addEventListener('message', function (e) { said.push(String(e.data)); });</script>");

// A frame that tells its parent the scheme it was loaded from and the text it shows.
QString talkingFrame(const QString &text)
{
    // The text goes in as raw HTML. The message has the form "data: 数据 frame" because
    // location.protocol keeps its trailing colon; a srcdoc frame reports "about:".
    return QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\"><body><p id=\"t\">%1</p><script>"
                          "parent.postMessage(location.protocol + ' ' + document.getElementById('t').textContent,"
                          " '*');</script></body>")
        .arg(text);
}

// A frame filled by one link. It tells its parent that it has loaded, and reports a click on the
// link before the link is followed.
QString linkFrame(const QString &place, const QString &href)
{
    // arg(place, href) fills every %1 with place and %2 with href. The onclick runs before the
    // link's default action, so the report reaches the parent even when the navigation is then
    // refused. this.protocol gives the href's scheme with its colon, e.g. "mailto:".
    return QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\"><body style=\"margin:0\">"
                          "<a href=\"%2\" style=\"display:block;height:100vh\""
                          " onclick=\"parent.postMessage('clicked %1 ' + this.protocol, '*')\">%1</a>"
                          "<script>parent.postMessage('loaded %1', '*');</script></body>")
        .arg(place, href);
}

QStringList startingWith(const QStringList &texts, const QString &prefix)
{
    // The escaped, anchored prefix matches only at the start of an entry, and an empty prefix
    // matches every entry.
    QStringList found = texts.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
    // Sorting makes comparisons independent of the order in which frames happen to post.
    found.sort();
    return found;
}

// A real click (a user gesture) at the middle of every element of the main frame that `selector`
// picks; the number clicked, -1 when one could not be clicked.
int clickEach(QWebEnginePage *browser, const QString &selector)
{
    // With no view for the page, the first target makes the result -1; with no targets at all the
    // result is 0 whatever the view.
    QWebEngineView *view = QWebEngineView::forPage(browser);
    // Centres are in the main frame's viewport. For an iframe the centre lands inside the frame,
    // on the full-height link that linkFrame puts there.
    const QVariantList targets =
        evaluate(browser, QStringLiteral("Array.from(document.querySelectorAll(%1)).map(function (e) {"
                                         " var r = e.getBoundingClientRect();"
                                         " return [r.left + r.width / 2, r.top + r.height / 2]; })")
                              .arg(jsString(selector)))
            .toList();
    for (const QVariant &target : targets) {
        const QVariantList centre = target.toList();
        const QPoint at(qRound(centre.value(0).toDouble()), qRound(centre.value(1).toDouble()));
        // A centre outside the view or a failed click ends the loop with -1, so the caller's count
        // check fails instead of a target being skipped silently.
        if (!view || !view->rect().contains(at) || !Wm::ClickIn(view, at))
            return -1;
        QTest::qWait(100);
    }
    return int(targets.size());
}

// mailto and vynevil are the two schemes the click tests watch with their recorders, and neither
// is http or https.
const QString MailLink = QStringLiteral("mailto:dealer@example.com?subject=parts");
const QString CustomLink = QStringLiteral("vynevil://launched-by-page?arg=--payload");

// A platform page that takes every navigation: what is left is the unknown-scheme policy.
class NavigationCheckOff : public TPlatformPage
{
public:
    using TPlatformPage::TPlatformPage;

protected:
    // Accepting every request leaves Qt's unknown-scheme policy as the page's only guard, which is
    // what the "scheme policy alone" row exercises.
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool) override { return true; }
};

} // namespace

// Each slot with a _data companion runs once per row of its table, and init and cleanup run around
// every row.
class TestPageSchemes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void framesShowWhatThePageBuilds_data();
    void framesShowWhatThePageBuilds();
    void pageGoesToWebAddressesOnly_data();
    void pageGoesToWebAddressesOnly();
    void clickedLinksReachNoProgram_data();
    void clickedLinksReachNoProgram();
    void offeredDownloadsGoNowhere();

private:
    // Opens the window with `html` as its platform page; null when it does not load.
    QWebEnginePage *openWindow(const QString &window, const QString &html);

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    // Only one of m_window and m_bareView is set during a test: m_window for the program's forms,
    // m_bareView for any other window name.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<QWebEngineView> m_bareView;
    // Created once for the whole run; frame.html and page.html are rewritten in it by each row
    // that needs them.
    QTemporaryDir m_files;
};

void TestPageSchemes::initTestCase()
{
    CreateGlobalCEFApp();
    // A failure here stops the whole run before any test function.
    QVERIFY(m_files.isValid());
}

void TestPageSchemes::cleanupTestCase()
{
    DestroyGlobalCEFApp();
}

void TestPageSchemes::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
    ClearSignInValues();
}

void TestPageSchemes::cleanup()
{
    if (m_bareView) {
        // The view does not own a page given through setPage, so that page is deleted here before
        // the view.
        delete m_bareView->page();
        m_bareView.reset();
    }
    m_window.reset();
    // Objects the window queued with deleteLater are destroyed now, before m_standIn and m_folder
    // are reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_standIn.reset();
    m_folder.reset();
}

QWebEnginePage *TestPageSchemes::openWindow(const QString &window, const QString &html)
{
    // The same HTML is served at whichever path the chosen window loads.
    const HttpResponse page = HttpResponse::html(html.toUtf8());
    QWebEnginePage *browser = nullptr;
    if (window == QLatin1String("home")) {
        m_standIn->http().setFixedReply("/web/home/login", page);
        auto *home = new TFrmMainPage;
        m_window.reset(home);
        home->resize(1024, 700);
        home->show();
        browser = home->browser();
    } else if (window == QLatin1String("registration") || window == QLatin1String("certification")) {
        const bool registration = window == QLatin1String("registration");
        m_standIn->http().setFixedReply(registration ? WebPages::RegisterPath : WebPages::CertificationPath, page);
        std::unique_ptr<TCallbackBrowserForm> form;
        if (registration)
            form = std::make_unique<TFrmVynRegister>();
        else
            form = std::make_unique<TFrmVynCertification>();
        form->show();
        browser = form->ChromiumPage();
        m_window = std::move(form);
    } else {
        // Any other window name, e.g. "bare", gets a plain view that loads /test/page with
        // NavigationCheckOff as its page.
        m_standIn->http().setFixedReply("/test/page", page);
        m_bareView = std::make_unique<QWebEngineView>();
        m_bareView->setPage(new NavigationCheckOff(GlobalWebProfile()));
        m_bareView->resize(1024, 700);
        m_bareView->show();
        m_bareView->load(QUrl(m_standIn->baseUrl() + QStringLiteral("/test/page")));
        browser = m_bareView->page();
    }
    if (!browser)
        return nullptr;
    // The window loads its page as soon as it shows.
    QSignalSpy loaded(browser, &QWebEnginePage::loadFinished);
    // Fails on a 20 s timeout, a failed load, or a title other than "schemes". That title comes
    // from PageHead, so it shows the served page itself has loaded.
    if (!loaded.wait(20000) || !loaded.first().first().toBool() || browser->title() != QLatin1String("schemes"))
        return nullptr;
    // At this point exactly one of the two members is set, matching the branch that ran.
    m_window ? m_window->activateWindow() : m_bareView->activateWindow();
    return browser;
}

void TestPageSchemes::framesShowWhatThePageBuilds_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("home page") << "home";
    QTest::newRow("registration") << "registration";
    QTest::newRow("certification") << "certification";
}

// The page builds frames from data:, blob: and about: addresses: they show as in any browser. A
// frame of a file on the dealer's computer stays blank.
void TestPageSchemes::framesShowWhatThePageBuilds()
{
    QFETCH(QString, window);
    QFile file(m_files.filePath(QStringLiteral("frame.html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(talkingFrame(QStringLiteral("local file")).toUtf8());
    file.close();

    // Four frames: a file: URL to frame.html, a data: URL, a srcdoc attribute (HTML-escaped for
    // the attribute), and a blob: URL set by script; jsString stops the frame's own </script> from
    // closing that script.
    const QString html =
        PageHead +
        QStringLiteral("<iframe src=\"%1\"></iframe>")
            .arg(QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded)) +
        QStringLiteral("<iframe src=\"%1\"></iframe>").arg(dataUrl(talkingFrame(QStringLiteral("数据 frame")))) +
        QStringLiteral("<iframe srcdoc=\"%1\"></iframe>")
            .arg(talkingFrame(QStringLiteral("srcdoc frame")).toHtmlEscaped()) +
        QStringLiteral("<iframe id=\"blob\"></iframe><script>document.getElementById('blob').src ="
                       " URL.createObjectURL(new Blob([%1], {type: 'text/html'}));</script>")
            .arg(jsString(talkingFrame(QStringLiteral("blob frame")))) +
        QStringLiteral("</body></html>");
    QWebEnginePage *browser = openWindow(window, html);
    QVERIFY(browser);

    // Sorted order: "about:" < "blob:" < "data:". No "file:" entry is expected, because the
    // local-file frame must post nothing.
    const QStringList built{QStringLiteral("about: srcdoc frame"), QStringLiteral("blob: blob frame"),
                            QStringLiteral("data: 数据 frame")};
    QTRY_COMPARE_WITH_TIMEOUT(startingWith(said(browser), QString()), built, 10000);
    // The extra 1.5 s and the second comparison show that no late message, such as one from the
    // file frame, turns up after the first three.
    QTest::qWait(1500);
    QCOMPARE(startingWith(said(browser), QString()), built);
}

void TestPageSchemes::pageGoesToWebAddressesOnly_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("byScript");
    // Two ways times four targets gives eight rows, named like "script of the page: blob".
    for (const bool byScript : {true, false}) {
        const char *how = byScript ? "script of the page" : "load by the program";
        for (const char *target : {"data", "blob", "file", "custom"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(how), QLatin1String(target))))
                << QString::fromLatin1(target) << byScript;
    }
}

// The page itself goes to no address but http and https, whoever sends it there.
void TestPageSchemes::pageGoesToWebAddressesOnly()
{
    QFETCH(QString, target);
    QFETCH(bool, byScript);
    DesktopUrlRecorder desktop(QStringLiteral("vynevil"));
    QFile file(m_files.filePath(QStringLiteral("page.html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><title>gone</title>");
    file.close();

    QWebEnginePage *browser = openWindow(QStringLiteral("home"), PageHead + QStringLiteral("</body></html>"));
    QVERIFY(browser);
    const QUrl before = browser->url();
    QString address;
    if (target == QLatin1String("data"))
        address = dataUrl(QStringLiteral("<!DOCTYPE html><title>gone</title>"));
    else if (target == QLatin1String("blob"))
        address =
            evaluate(browser, QStringLiteral("URL.createObjectURL(new Blob(['<!DOCTYPE html><title>gone</title>'],"
                                             " {type: 'text/html'}))"))
                .toString();
    else if (target == QLatin1String("file"))
        address = QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
    else
        address = CustomLink;
    // An empty address means the blob evaluation timed out.
    QVERIFY(!address.isEmpty());

    // evaluate waits for the script's answer, so the assignment has run before the wait below
    // starts.
    if (byScript)
        evaluate(browser, QStringLiteral("location.href = %1; 'x'").arg(jsString(address)));
    else
        browser->load(QUrl(address));
    // whatever comes shows within this time; the comparisons below tell what came
    (void)QTest::qWaitFor(
        [&] { return browser->url() != before || evaluate(browser, QStringLiteral("document.title")) != "schemes"; },
        2500);
    // Both the URL and the document's title must be unchanged, so neither a completed navigation
    // nor a replaced document passes.
    QCOMPARE(browser->url(), before);
    QCOMPARE(evaluate(browser, QStringLiteral("document.title")).toString(), QStringLiteral("schemes"));
    QCOMPARE(desktop.opened(), QList<QUrl>());
}

void TestPageSchemes::clickedLinksReachNoProgram_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("policyAsBuilt");
    QTest::newRow("home page") << "home" << true;
    QTest::newRow("registration") << "registration" << true;
    QTest::newRow("certification") << "certification" << true;
    // Each guard alone: Qt's unknown-scheme policy opened up, or the page's navigation check.
    QTest::newRow("navigation check alone") << "home" << false;
    // The bare view's page accepts every navigation, so only the scheme policy as built is left.
    QTest::newRow("scheme policy alone") << "bare" << true;
}

// The dealer clicks links of a foreign scheme in the page and in frames of every kind the page
// may build: none of them reaches the desktop's handler of that scheme.
void TestPageSchemes::clickedLinksReachNoProgram()
{
    QFETCH(QString, window);
    QFETCH(bool, policyAsBuilt);
    DesktopUrlRecorder mail(QStringLiteral("mailto"));
    DesktopUrlRecorder custom(QStringLiteral("vynevil"));

    QString html = PageHead;
    QStringList clicks;
    // For each of the two links: one main-frame link and four frames (http, data, about, blob).
    // That makes 10 clickable elements, 8 of them frames.
    for (const QString &href : {MailLink, CustomLink}) {
        const QString protocol = QUrl(href).scheme() + QLatin1Char(':');
        const QString id = QStringLiteral("main-") + QUrl(href).scheme();
        html += QStringLiteral("<a class=\"block\" id=\"%1\" href=\"%2\" onclick=\"said.push('clicked main ' +"
                               " this.protocol)\">%1</a>")
                    .arg(id, href);
        // The main-frame link pushes to said directly, because it is already in the main frame.
        clicks << QStringLiteral("clicked main ") + protocol;

        // For example "/test/frame-mailto"; the relative src resolves against the page's server,
        // giving an http frame.
        const QByteArray framePath = "/test/frame-" + QUrl(href).scheme().toLatin1();
        m_standIn->http().setFixedReply(framePath,
                                        HttpResponse::html(linkFrame(QStringLiteral("http"), href).toUtf8()));
        html += QStringLiteral("<iframe src=\"%1\"></iframe>").arg(QString::fromLatin1(framePath));
        html += QStringLiteral("<iframe src=\"%1\"></iframe>").arg(dataUrl(linkFrame(QStringLiteral("data"), href)));
        html += QStringLiteral("<iframe srcdoc=\"%1\"></iframe>")
                    .arg(linkFrame(QStringLiteral("about"), href).toHtmlEscaped());
        // Blob frames carry their document in data-doc, and the script appended after the loop
        // turns each one into a blob URL once the frames are parsed.
        html += QStringLiteral("<iframe class=\"blob\" data-doc=\"%1\"></iframe>")
                    .arg(linkFrame(QStringLiteral("blob"), href).toHtmlEscaped());
        for (const char *place : {"http", "data", "about", "blob"})
            clicks << QStringLiteral("clicked %1 %2").arg(QLatin1String(place), protocol);
    }
    html += QStringLiteral("<script>document.querySelectorAll('iframe.blob').forEach(function (f) {"
                           " f.src = URL.createObjectURL(new Blob([f.dataset.doc], {type: 'text/html'})); });"
                           "</script></body></html>");
    QWebEnginePage *browser = openWindow(window, html);
    QVERIFY(browser);
    if (!policyAsBuilt)
        browser->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);

    // All 8 frames must have posted "loaded" before clicking, or clicks could hit empty frames.
    QTRY_COMPARE_WITH_TIMEOUT(startingWith(said(browser), QStringLiteral("loaded ")).size(), 8, 10000);
    // 10 = 2 main-frame links + 8 frames.
    QCOMPARE(clickEach(browser, QStringLiteral("a, iframe")), 10);
    clicks.sort();
    // All ten click reports must arrive, proving each click reached its link before the tests on
    // the recorders.
    QTRY_COMPARE_WITH_TIMEOUT(startingWith(said(browser), QStringLiteral("clicked ")), clicks, 10000);
    // a hand-over shows within this time; the comparisons below tell which
    (void)QTest::qWaitFor([&] { return !mail.opened().isEmpty() || !custom.opened().isEmpty(); }, 2500);
    // Both recorders must stay empty, so neither scheme was handed to the desktop from any frame.
    QCOMPARE(mail.opened(), QList<QUrl>());
    QCOMPARE(custom.opened(), QList<QUrl>());
}

// The program takes no download: a file that a page (or a frame it built) offers is neither
// written nor opened.
void TestPageSchemes::offeredDownloadsGoNowhere()
{
    DesktopUrlRecorder files(QStringLiteral("file"));
    QTemporaryDir downloads;
    QVERIFY(downloads.isValid());
    QWebEngineProfile *profile = GlobalWebProfile();
    // The profile is shared by every test, so its download path is saved here and restored by the
    // scope guard.
    const QString downloadPath = profile->downloadPath();
    profile->setDownloadPath(downloads.path());
    // A QPointer turns null if its request is deleted, which is why a null request counts as not
    // completed below.
    QList<QPointer<QWebEngineDownloadRequest>> offered;
    const QMetaObject::Connection watch = connect(profile, &QWebEngineProfile::downloadRequested, this,
                                                  [&](QWebEngineDownloadRequest *request) { offered << request; });
    // The guard disconnects the lambda before offered, which it captures by reference, goes out of
    // scope, even when a QVERIFY returns early.
    const auto restore = qScopeGuard([&] {
        disconnect(watch);
        profile->setDownloadPath(downloadPath);
    });

    // The frame sets its own link to a CSV blob, covering a download offered by a frame the page
    // built.
    const QString builtLink = QStringLiteral("<!DOCTYPE html><body style=\"margin:0\"><a download=\"parts.csv\""
                                             " style=\"display:block;height:100vh\">download</a><script>"
                                             "document.querySelector('a').href = URL.createObjectURL(new Blob("
                                             "['OE,Qty'], {type: 'text/csv'}));</script></body>");
    const QString html = PageHead + QStringLiteral("<a class=\"block\" download=\"parts.csv\">download</a>") +
                         QStringLiteral("<iframe src=\"%1\"></iframe>").arg(dataUrl(builtLink)) +
                         QStringLiteral("<script>document.querySelector('a').href = URL.createObjectURL(new Blob("
                                        "['OE,Qty'], {type: 'text/csv'}));</script></body></html>");
    QWebEnginePage *browser = openWindow(QStringLiteral("home"), html);
    QVERIFY(browser);
    // 2 = the main-frame download link + the iframe filled by its link.
    QCOMPARE(clickEach(browser, QStringLiteral("a, iframe")), 2);
    // Each click must raise a download request, so the checks below are about refusal rather than
    // nothing being offered.
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 2, 10000);
    // Gives any accepted download time to finish before the states and the folder are checked.
    QTest::qWait(1000);
    for (const QPointer<QWebEngineDownloadRequest> &request : offered)
        QVERIFY(!request || request->state() != QWebEngineDownloadRequest::DownloadCompleted);
    // Nothing may be written to the temporary download path the profile was pointed at.
    QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(files.opened(), QList<QUrl>());
}

QTEST_MAIN(TestPageSchemes)
#include "tst_web_page_schemes.moc"
