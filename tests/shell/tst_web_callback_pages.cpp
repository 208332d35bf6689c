/*
 * Tests the callback browser forms (TFrmVynRegister, TFrmVynCertification) and the login form
 * against a local platform server whose pages can raise chosen alerts, embed frames or redirect.
 * Each test's init makes a temporary program folder, starts the server, points XDG_CONFIG_HOME
 * into the folder and arms a 40 s watchdog that closes any open register or certification form.
 * Cleanup undoes these in reverse after flushing deferred deletes. Tests open a form with openPage
 * or through the login form's own clicks, watch alertHandled, finished and browserClosed with
 * signal spies, and then check whether the form was accepted and which user name and password it
 * took. The CEF app is created once for the whole run and destroyed at its end.
 */
#include "HomePage.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WebPages.h"
#include "WindowManager.h"
#include "uCallbackBrowser.h"
#include "uLogin.h"
#include "uMainPage.h"
#include "uMessageBox.h"
#include "uProgram.h"
#include "uPublicFunction.h"
#include "uVynCertification.h"
#include "uVynRegister.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <memory>
#include <optional>

using StandIn::WebPages;

namespace {

// The value of a script in the page; invalid when the page does not answer within 5 s.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    // shared: a late answer must find it still there
    auto answer = std::make_shared<std::optional<QVariant>>();
    // runJavaScript answers asynchronously; the lambda keeps its own shared_ptr copy, so an answer
    // that arrives after this function has returned still writes into live storage.
    page->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
    // qWaitFor spins the event loop so the callback can run. On timeout an invalid QVariant comes
    // back, whose toList() is empty, so a QTRY around the caller simply tries again.
    return QTest::qWaitFor([&] { return answer->has_value(); }, 5000) ? **answer : QVariant();
}

} // namespace

// Fixture: each slot is run as a Qt test, with init/cleanup around every one of them and
// initTestCase/cleanupTestCase once around the run.
class TestCallbackPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void callbackAlertTexts_data();
    void callbackAlertTexts();
    void callbackOnlyFromThePlatformsPage_data();
    void callbackOnlyFromThePlatformsPage();
    void callbackFromBuiltFrames_data();
    void callbackFromBuiltFrames();
    void pagesGoOnlyToWebAddresses_data();
    void pagesGoOnlyToWebAddresses();
    void secondAlertBeforeFirstIsSuppressed();
    void confirmationShownByBrowser();
    void popupsRefused();
    void closeButtonClosesBrowserFirst();
    void registrationFillsLoginBoxes();
    void registrationFormCreatesAccount();
    void registrationCancelledKeepsBoxes();
    void certificationSubmittedRefusesSignIn();
    void certificationLeftEndsProgram();

private:
    // Builds the register form when registration is true, otherwise the certification form, shows
    // it and gives ownership to the caller; spies are attached only after this returns.
    std::unique_ptr<TCallbackBrowserForm> openPage(bool registration);
    // Fills both login boxes, always with the password "demo123", and calls the login button's
    // handler directly.
    void signInAs(TFrmLogin &login, const QString &user);

    // Per-test temporary folder; XDG_CONFIG_HOME points into it so the program's settings do not
    // outlive the test.
    std::unique_ptr<TestProgramFolder> m_folder;
    // Platform server, recreated for every test so alerts, frames and redirects set by one test
    // never reach the next.
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    // Single-shot timer that ends a modal form which would otherwise never close.
    std::unique_ptr<QTimer> m_watchdog;
};

void TestCallbackPages::initTestCase()
{
    // Created once per run; every form's browser depends on it.
    CreateGlobalCEFApp();
}

void TestCallbackPages::cleanupTestCase()
{
    DestroyGlobalCEFApp();
}

void TestCallbackPages::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    // StartStandIn may give back null; the QVERIFY then fails init, which fails the test before it
    // runs.
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
    // Keeps whatever the program writes to its configuration inside the temporary folder.
    qputenv("XDG_CONFIG_HOME", m_folder->filePath("xdg").toUtf8());
    // Global sign-in values are cleared both here and in cleanup, so no test sees values left by
    // the one before.
    ClearSignInValues();
    // A page that never closes must not hang the whole run.
    m_watchdog = std::make_unique<QTimer>();
    m_watchdog->setSingleShot(true);
    // Works through the global form pointers, because forms opened by the login form are not held
    // by the test; closing them ends their modal loops.
    connect(m_watchdog.get(), &QTimer::timeout, this, [] {
        if (FrmVynRegister)
            FrmVynRegister->close();
        if (FrmVynCertification)
            FrmVynCertification->close();
    });
    // 40 s is longer than the 20 s waits used by the tests, so it fires only when a page truly
    // hangs.
    m_watchdog->start(40000);
}

void TestCallbackPages::cleanup()
{
    // The watchdog goes first so it cannot fire on forms that are being torn down.
    m_watchdog.reset();
    // Runs pending deleteLater calls while the server still exists, before the server and folder
    // are destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClearSignInValues();
    m_standIn.reset();
    m_folder.reset();
}

std::unique_ptr<TCallbackBrowserForm> TestCallbackPages::openPage(bool registration)
{
    std::unique_ptr<TCallbackBrowserForm> form;
    if (registration)
        form = std::make_unique<TFrmVynRegister>();
    else
        form = std::make_unique<TFrmVynCertification>();
    form->show();
    return form;
}

void TestCallbackPages::callbackAlertTexts_data()
{
    // registration picks the form; completes says whether the alert must end the dialog; user and
    // password are what the register form must hold afterwards (empty when nothing is taken).
    QTest::addColumn<bool>("registration");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<bool>("completes");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    // Certification accepts any alert that starts with the prefix, in any case and with any text
    // after it; 13 letters are one short, and a leading blank also fails.
    QTest::newRow("cert: prefix only, small letters") << false << "callbackdelphi" << true << "" << "";
    QTest::newRow("cert: capitals and more") << false << "CALLBACKDELPHI done" << true << "" << "";
    QTest::newRow("cert: 13 letters") << false << "CallBackDelph" << false << "" << "";
    QTest::newRow("cert: leading blank") << false << " CallBackDelphi" << false << "" << "";
    QTest::newRow("cert: ordinary alert") << false << "保存成功" << false << "" << "";
    // Registration needs the prefix, exactly one separator character of any kind, then a JSON
    // object with UserName and PassWord; a numeric PassWord such as 123 is taken as the text
    // "123".
    QTest::newRow("reg: account") << true << R"(CallBackDelphi:{"UserName":"newdealer","PassWord":"pw 1"})" << true
                                  << "newdealer" << "pw 1";
    QTest::newRow("reg: any separator, any case") << true << R"(callBACKdelphi#{"UserName":"张三","PassWord":123})"
                                                  << true << "张三" << "123";
    // ASCII blanks and control characters around the object are allowed; the full-width blank
    // U+3000 in the next row is not.
    QTest::newRow("reg: blanks around the object") << true
                                                   << "CallBackDelphi: {\"UserName\":\"u\",\"PassWord\":\"p\"}  "
                                                   << true << "u" << "p";
    QTest::newRow("reg: control characters around the object")
        << true << "CallBackDelphi:\x01\t{\"UserName\":\"u\",\"PassWord\":\"p\"}\x1F" << true << "u"
        << "p";
    QTest::newRow("reg: full-width blank before the object")
        << true << QStringLiteral("CallBackDelphi:\u3000{\"UserName\":\"u\",\"PassWord\":\"p\"}") << false << ""
        << "";
    // With "::" the second colon stays in front of the object, so the text is no longer a JSON
    // object and nothing is taken.
    QTest::newRow("reg: two separators") << true << R"(CallBackDelphi::{"UserName":"u","PassWord":"p"})" << false
                                         << "" << "";
    // Prefix alone, a missing PassWord, truncated JSON and an array all leave the form open with
    // empty values.
    QTest::newRow("reg: prefix only") << true << "CallBackDelphi" << false << "" << "";
    QTest::newRow("reg: no password") << true << R"(CallBackDelphi:{"UserName":"u"})" << false << "" << "";
    QTest::newRow("reg: broken json") << true << R"(CallBackDelphi:{"UserName":"u","PassWord":)" << false << ""
                                      << "";
    QTest::newRow("reg: array") << true << R"(CallBackDelphi:["UserName","PassWord"])" << false << "" << "";
    QTest::newRow("reg: ordinary alert") << true << "hello" << false << "" << "";
}

void TestCallbackPages::callbackAlertTexts()
{
    QFETCH(bool, registration);
    QFETCH(QString, alert);
    QFETCH(bool, completes);
    QFETCH(QString, user);
    QFETCH(QString, password);

    // The server raises this single alert on the path of the form under test.
    m_standIn->webPages().setAlerts(registration ? WebPages::RegisterPath : WebPages::CertificationPath, {alert});
    auto form = openPage(registration);
    QSignalSpy handled(form.get(), &TCallbackBrowserForm::alertHandled);
    QSignalSpy finished(form.get(), &QDialog::finished);
    QSignalSpy browserClosed(form.get(), &TCallbackBrowserForm::browserClosed);
    // Up to 20 s for the browser to start and load the page.
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 20000);
    QCOMPARE(handled.first().first().toString(), alert);
    // No alert of these pages is ever shown.
    QCOMPARE(QApplication::activeModalWidget() ? QApplication::activeModalWidget()->inherits("QMessageBox") : false,
             false);
    // On completion the browser is closed and the dialog is accepted and hidden;
    // ChromiumWindow1View is null once the browser has gone.
    if (completes) {
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(browserClosed.size(), 1);
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QVERIFY(!form->isVisible());
        QVERIFY(!form->ChromiumWindow1View());
    } else {
        // 300 ms gives a form that wrongly closes the time to do so before the checks.
        QTest::qWait(300);
        QCOMPARE(finished.size(), 0);
        QVERIFY(form->isVisible());
        QVERIFY(!form->closing());
    }
    // Only the register form stores values; for certification rows the user and password columns
    // are not checked.
    if (auto *reg = qobject_cast<TFrmVynRegister *>(form.get())) {
        QCOMPARE(reg->RegisterUserName, user);
        QCOMPARE(reg->RegisterPassWord, password);
    }
}

void TestCallbackPages::callbackOnlyFromThePlatformsPage_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<bool>("inFrame");
    QTest::newRow("reg: frame of another site") << true << true;
    QTest::newRow("reg: page gone to another site") << true << false;
    QTest::newRow("cert: frame of another site") << false << true;
    QTest::newRow("cert: page gone to another site") << false << false;
}

// Another site's page raises the callback: inside the platform's page as a frame, or in its
// place after a redirect. The window stays open and takes nothing from it.
void TestCallbackPages::callbackOnlyFromThePlatformsPage()
{
    QFETCH(bool, registration);
    QFETCH(bool, inFrame);
    // A second server on another port; because the origin includes the port, its pages are
    // cross-origin to the platform.
    StandIn::PlatformStandIn other; // another port: another origin
    QVERIFY(other.listen());
    const QByteArray path = registration ? WebPages::RegisterPath : WebPages::CertificationPath;
    const QString alert = R"(CallBackDelphi:{"UserName":"attacker-acct","PassWord":"attacker-pw"})";
    // The other server serves the same path and raises the alert passed, percent-encoded, in the
    // alert query item.
    const QString evil = other.baseUrl() + QString::fromLatin1(path) + "?alert="
                         + QString::fromLatin1(QUrl::toPercentEncoding(alert));
    // inFrame embeds that page as an iframe of the platform's page; otherwise the platform answers
    // with a redirect, so the top-level page itself ends up at the other origin.
    if (inFrame)
        m_standIn->webPages().setFrames(path, {evil});
    else
        m_standIn->http().setRedirect(path, evil.toUtf8());

    auto form = openPage(registration);
    QSignalSpy handled(form.get(), &TCallbackBrowserForm::alertHandled);
    QSignalSpy finished(form.get(), &QDialog::finished);
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 20000);
    QCOMPARE(handled.first().first().toString(), alert);
    // Confirms the other site's page really loaded once, so the missing callback is not explained
    // by a page that never ran.
    QCOMPARE(other.http().received(path).size(), 1);
    QTest::qWait(300);
    // The alert is seen, but the form neither closes nor takes the account.
    QCOMPARE(finished.size(), 0);
    QVERIFY(form->isVisible());
    QVERIFY(!form->closing());
    if (auto *reg = qobject_cast<TFrmVynRegister *>(form.get())) {
        QCOMPARE(reg->RegisterUserName, QString());
        QCOMPARE(reg->RegisterPassWord, QString());
    }
}

void TestCallbackPages::callbackFromBuiltFrames_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("byOtherSite");
    QTest::addColumn<bool>("completes");
    QTest::newRow("blob: frame built at the platform's origin") << "blob" << false << true;
    QTest::newRow("data: frame built at the platform's origin") << "data" << false << false;
    QTest::newRow("blob: frame built by another site") << "blob" << true << false;
    QTest::newRow("data: frame built by another site") << "data" << true << false;
}

// A frame of the registration page builds a frame of its own from a data: or a blob: address,
// which raises the callback. A blob: frame has the origin of the page that built it; a data:
// frame has none. The callback counts only from the platform's origin.
void TestCallbackPages::callbackFromBuiltFrames()
{
    QFETCH(QString, frame);
    QFETCH(bool, byOtherSite);
    QFETCH(bool, completes);
    StandIn::PlatformStandIn other; // another port: another origin
    QVERIFY(other.listen());
    // Turns text into a JavaScript string literal: JSON-encode a one-element array and strip the
    // brackets, e.g. a"b gives ["a\"b"] and then "a\"b". Replacing "</" with "<\/" keeps the text
    // from ending the enclosing script element.
    auto literal = [](const QString &text) {
        const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
        return array.mid(1, array.size() - 2).replace(QLatin1String("</"), QLatin1String("<\\/"));
    };
    const QString alert = R"(CallBackDelphi:{"UserName":"framed-acct","PassWord":"framed-pw"})";
    // Inner page whose only content is a script that alerts the callback.
    const QString built = QStringLiteral("<script>alert(%1)</script>").arg(literal(alert));
    // The blob variant's script wraps the inner page in a Blob and points the iframe at its object
    // URL, so the frame gets the builder's origin; the data variant puts the percent-encoded page
    // into a data: URL, which has an opaque origin.
    const QString builder =
        frame == QLatin1String("blob")
            ? QStringLiteral("<iframe id=\"built\"></iframe><script>document.getElementById('built').src ="
                             " URL.createObjectURL(new Blob([%1], {type: 'text/html'}));</script>")
                  .arg(literal(built))
            : QStringLiteral("<iframe src=\"data:text/html,%1\"></iframe>")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(built)));
    // The builder page is served either by the platform itself or by the other site.
    StandIn::PlatformStandIn &host = byOtherSite ? other : *m_standIn;
    host.http().setFixedReply("/builder", StandIn::HttpResponse::html(builder.toUtf8()));
    // The registration page frames /builder, which in turn builds the inner frame.
    m_standIn->webPages().setFrames(WebPages::RegisterPath, {host.baseUrl() + QStringLiteral("/builder")});

    auto form = openPage(true);
    auto *reg = qobject_cast<TFrmVynRegister *>(form.get());
    QSignalSpy handled(form.get(), &TCallbackBrowserForm::alertHandled);
    QSignalSpy finished(form.get(), &QDialog::finished);
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 10000);
    QCOMPARE(handled.first().first().toString(), alert);
    // Only the blob frame built at the platform's origin completes and fills in the framed
    // account.
    if (completes) {
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QCOMPARE(reg->RegisterUserName, QStringLiteral("framed-acct"));
        QCOMPARE(reg->RegisterPassWord, QStringLiteral("framed-pw"));
    } else {
        QTest::qWait(300);
        QCOMPARE(finished.size(), 0);
        QVERIFY(form->isVisible());
        QCOMPARE(reg->RegisterUserName, QString());
        QCOMPARE(reg->RegisterPassWord, QString());
    }
}

void TestCallbackPages::pagesGoOnlyToWebAddresses_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("home page") << "home";
    QTest::newRow("registration") << "registration";
    QTest::newRow("certification") << "certification";
}

// The dealer clicks a page's link to an address of another scheme: the page stays where it is
// and nothing is handed to the desktop.
void TestCallbackPages::pagesGoOnlyToWebAddresses()
{
    QFETCH(QString, page);
    // desktop.opened() lists what reached the desktop; it must stay empty.
    DesktopUrlRecorder desktop(QStringLiteral("vynevil"));
    // Serves the home page on the platform server so the main page has something to load.
    StandIn::HomePage home(m_standIn->http());
    std::unique_ptr<QWidget> window;
    QWebEnginePage *browser = nullptr;
    // The main page is sized so the link lies inside the view, and the test waits until its
    // browser exists.
    if (page == QLatin1String("home")) {
        auto *mainPage = new TFrmMainPage;
        window.reset(mainPage);
        mainPage->resize(1024, 700);
        mainPage->show();
        QTRY_VERIFY_WITH_TIMEOUT(mainPage->browser(), 10000);
        browser = mainPage->browser();
    } else {
        // The form is moved into window, which keeps it alive until the end of the test.
        auto form = openPage(page == QLatin1String("registration"));
        browser = form->ChromiumPage();
        window = std::move(form);
    }
    QWebEngineView *view = QWebEngineView::forPage(browser);
    QVERIFY(view);
    window->activateWindow();

    // Returns the centre of the 'external' link in view coordinates, or an empty array while the
    // link does not exist yet, which makes the QTRY below retry.
    const QString findLink = "(function () { var a = document.getElementById('external'); if (!a) return [];"
                             " var r = a.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()";
    QVariantList centre;
    // The assignment inside QTRY keeps the last answer in centre for the click.
    QTRY_COMPARE_WITH_TIMEOUT((centre = evaluate(browser, findLink).toList()).size(), 2, 20000);
    const QUrl before = browser->url();
    const QPoint at(qRound(centre.at(0).toDouble()), qRound(centre.at(1).toDouble()));
    // The click has to land inside the view to reach the page.
    QVERIFY(view->rect().contains(at));
    QVERIFY(Wm::ClickIn(view, at));
    // Waits the full 3 s and expects that nothing was opened.
    QVERIFY(!QTest::qWaitFor([&] { return !desktop.opened().isEmpty(); }, 3000));
    QCOMPARE(browser->url(), before);
}

void TestCallbackPages::secondAlertBeforeFirstIsSuppressed()
{
    auto form = openPage(false);
    // Waits for the load so that the alerts below go to a finished page.
    QSignalSpy loaded(form->ChromiumPage(), &QWebEnginePage::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QSignalSpy handled(form.get(), &TCallbackBrowserForm::alertHandled);
    QSignalSpy finished(form.get(), &QDialog::finished);
    const QUrl origin(m_standIn->baseUrl());
    // Called directly with the platform's origin: the callback, raised before the first alert has
    // returned, is dropped even though it would complete the form.
    form->ChromiumPage()->javaScriptAlert(origin, "first");
    form->ChromiumPage()->javaScriptAlert(origin, "CallBackDelphi");
    QTRY_COMPARE(handled.size(), 1);
    QTest::qWait(300);
    QCOMPARE(handled.size(), 1);
    QCOMPARE(handled.first().first().toString(), QStringLiteral("first"));
    QCOMPARE(finished.size(), 0);

    // The same callback, raised once the first alert has been handled, closes the form as
    // accepted.
    form->ChromiumPage()->javaScriptAlert(origin, "CallBackDelphi");
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(form->result(), int(QDialog::Accepted));
}

void TestCallbackPages::confirmationShownByBrowser()
{
    auto form = openPage(false);
    QSignalSpy loaded(form->ChromiumPage(), &QWebEnginePage::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QString shownText;
    // Every 50 ms, records the text of any visible message box and presses Ok, or accepts it when
    // there is no Ok button, so the page's confirm gets an answer.
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                shownText = box->text();
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
            }
        }
    });
    answer.start();
    QVariant result;
    bool done = false;
    // Unlike alerts, confirm is shown as a real dialog, and true comes back when it is accepted.
    form->ChromiumPage()->runJavaScript("confirm('确定吗?')", [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(shownText, QStringLiteral("确定吗?"));
    QCOMPARE(result.toBool(), true);
    QVERIFY(form->isVisible());
}

void TestCallbackPages::popupsRefused()
{
    auto form = openPage(true);
    QSignalSpy loaded(form->ChromiumPage(), &QWebEnginePage::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    const QUrl before = form->ChromiumPage()->url();
    // Clicks two elements of the page, each of which asks for a new tab or window.
    form->ChromiumPage()->runJavaScript("document.getElementById('newTab').click();"
                                        "document.getElementById('openWindow').click();");
    // refusedPopups counts both refusals.
    QTRY_COMPARE(form->ChromiumPage()->refusedPopups(), 2);
    QTest::qWait(500);
    // After 500 ms the popup's address has still not been requested from the server.
    QCOMPARE(m_standIn->http().received("/web/home/popup").size(), 0);
    QCOMPARE(form->ChromiumPage()->url(), before);
    QVERIFY(form->isVisible());
}

void TestCallbackPages::closeButtonClosesBrowserFirst()
{
    auto form = openPage(false);
    QSignalSpy loaded(form->ChromiumPage(), &QWebEnginePage::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QSignalSpy finished(form.get(), &QDialog::finished);
    bool finishedBeforeBrowser = false;
    // Connected before the spy so that it sees finished as it stood when browserClosed fired.
    connect(form.get(), &TCallbackBrowserForm::browserClosed, this,
            [&] { finishedBeforeBrowser = !finished.isEmpty(); });
    QSignalSpy browserClosed(form.get(), &TCallbackBrowserForm::browserClosed);

    // close() returns false: the form hides and starts closing the browser, and it finishes only
    // after the browser has gone.
    QVERIFY(!form->close()); // the first request only starts the browser's close
    QVERIFY(!form->isVisible());
    QVERIFY(form->closing());
    QCOMPARE(finished.size(), 0);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(browserClosed.size(), 1);
    // browserClosed came before finished.
    QVERIFY(!finishedBeforeBrowser);
    QVERIFY(!form->ChromiumWindow1View());
    // Rejected, because the dialog was closed rather than completed by the callback.
    QCOMPARE(form->result(), int(QDialog::Rejected));
}

void TestCallbackPages::signInAs(TFrmLogin &login, const QString &user)
{
    login.rzEditUserName->setText(user);
    login.rzEditPassWord->setText("demo123");
    login.rzBmpButtonLoginClick();
}

void TestCallbackPages::registrationFillsLoginBoxes()
{
    // "hello" is handled without effect, then the callback with a '|' separator completes the
    // registration.
    m_standIn->webPages().setAlerts(WebPages::RegisterPath,
                                    {"hello", R"(CallBackDelphi|{"UserName":"newdealer","PassWord":"secret"})"});
    TFrmLogin login;
    // "old" in the user box shows whether the registration overwrites it.
    login.rzEditUserName->setText("old");
    bool wasMaximised = false;
    QTimer watch;
    watch.setInterval(10);
    // Polls every 10 ms while the form is visible, because the form is modal and gone by the time
    // the click returns.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (FrmVynRegister && FrmVynRegister->isVisible())
            wasMaximised = FrmVynRegister->windowState().testFlag(Qt::WindowMaximized);
    });
    watch.start();
    // The click runs the register form modally; it returns only after the form has closed and
    // FrmVynRegister is cleared.
    QTest::mouseClick(login.RzLabelVynRegister, Qt::LeftButton); // modal until the page has closed
    QVERIFY(!FrmVynRegister);
    QCOMPARE(login.rzEditUserName->text(), QStringLiteral("newdealer"));
    QCOMPARE(login.rzEditPassWord->text(), QStringLiteral("secret"));
    QVERIFY(wasMaximised);
    // Registration only fills the boxes; no sign-in request is sent.
    QCOMPARE(m_standIn->http().received("/uploadtool/cust/loginSubmit").size(), 0);
    QCOMPARE(Msg::ShownTexts(), QStringList());
}

void TestCallbackPages::registrationFormCreatesAccount()
{
    TFrmLogin login;
    QTimer fill;
    fill.setInterval(200);
    // Every 200 ms, once the page has a UserName field, fills both fields and clicks register;
    // window.filled stops later polls from submitting again.
    connect(&fill, &QTimer::timeout, this, [&] {
        if (!FrmVynRegister || !FrmVynRegister->ChromiumPage())
            return;
        FrmVynRegister->ChromiumPage()->runJavaScript(
            "if (document.getElementById('UserName') && !window.filled) { window.filled = true;"
            " document.getElementById('UserName').value = 'fresh';"
            " document.getElementById('PassWord').value = 'fresh123';"
            " document.getElementById('registerButton').click(); }");
    });
    fill.start();
    // Blocks until the registration page has closed.
    login.RzLabelVynRegisterClick();
    fill.stop();
    QCOMPARE(login.rzEditUserName->text(), QStringLiteral("fresh"));
    QCOMPARE(login.rzEditPassWord->text(), QStringLiteral("fresh123"));

    // The new account has no shop yet: the dealer is offered the certification.
    Msg::SetNextAnswer(false);
    login.rzBmpButtonLoginClick();
    QCOMPARE(Msg::ShownTexts(), QStringList{"您尚未认证，您需要现在去认证吗?"});
    // Declining the certification ends the program.
    QVERIFY(login.ProgramEndRequested());
}

void TestCallbackPages::registrationCancelledKeepsBoxes()
{
    TFrmLogin login;
    login.rzEditUserName->setText("old");
    login.rzEditPassWord->setText("oldpw");
    QTimer closer;
    closer.setInterval(200);
    connect(&closer, &QTimer::timeout, this, [&] {
        // Closes only once the page has a URL, so the close hits a form whose browser has started
        // loading.
        if (FrmVynRegister && FrmVynRegister->ChromiumPage() && !FrmVynRegister->ChromiumPage()->url().isEmpty())
            FrmVynRegister->close();
    });
    closer.start();
    login.RzLabelVynRegisterClick();
    closer.stop();
    // A cancelled registration leaves both boxes as they were.
    QVERIFY(!FrmVynRegister);
    QCOMPARE(login.rzEditUserName->text(), QStringLiteral("old"));
    QCOMPARE(login.rzEditPassWord->text(), QStringLiteral("oldpw"));
}

void TestCallbackPages::certificationSubmittedRefusesSignIn()
{
    // The certification page at once raises the bare callback, which completes the certification.
    m_standIn->webPages().setAlerts(WebPages::CertificationPath, {"CallBackDelphi"});
    TFrmLogin login;
    login.show();
    // Yes opens the certification form modally; the callback closes it, and sign-in is then
    // refused pending review.
    Msg::SetNextAnswer(true);
    signInAs(login, "nocert");
    QVERIFY(!FrmVynCertification);
    QCOMPARE(Msg::ShownTexts(), QStringList({"您尚未认证，您需要现在去认证吗?",
                                             "您的认证已经提交审核，待审核通过之后方可登录，请稍后重试！"}));
    QVERIFY(login.isVisible());
    QVERIFY(!login.ProgramEndRequested());
    QCOMPARE(GlobalShopNo, QString());
}

void TestCallbackPages::certificationLeftEndsProgram()
{
    // An ordinary alert: handled, but it does not complete the certification.
    m_standIn->webPages().setAlerts(WebPages::CertificationPath, {"请完善资料"});
    TFrmLogin login;
    login.show();
    QTimer closer;
    closer.setInterval(10);
    bool sawAlert = false;
    QPointer<TFrmVynCertification> hooked;
    // Polls for the form, which is created during sign-in, and hooks alertHandled once per
    // instance; hooked prevents a second connect on the same form.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (!FrmVynCertification || hooked == FrmVynCertification)
            return;
        hooked = FrmVynCertification;
        connect(FrmVynCertification, &TCallbackBrowserForm::alertHandled, this, [&] {
            sawAlert = true;
            // Closing without the callback counts as leaving the certification.
            FrmVynCertification->close();
        });
    });
    closer.start();
    Msg::SetNextAnswer(true);
    signInAs(login, "nocert");
    closer.stop();
    QVERIFY(sawAlert);
    QCOMPARE(Msg::ShownTexts(),
             QStringList({"您尚未认证，您需要现在去认证吗?", "您尚未认证或认证失败，本次不能登录！"}));
    // Leaving the certification ends the program and hides the login form.
    QVERIFY(login.ProgramEndRequested());
    QVERIFY(!login.isVisible());
}

QTEST_MAIN(TestCallbackPages)
#include "tst_web_callback_pages.moc"
