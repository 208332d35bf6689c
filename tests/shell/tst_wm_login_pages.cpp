#include "HttpServer.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uCallbackBrowser.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uProgram.h"
#include "uPublicFunction.h"
#include "uVynCertification.h"
#include "uVynRegister.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace
{

// What the login window and the page it opened looked like while the page was open.
struct PageFacts {
    bool seen = false;
    bool maximised = false;
    bool modalState = false;
    bool transientForLogin = false;
    bool aboveLogin = false;
    bool aboveLoginAfterClick = false;
    int pagesOpen = 0;
    int signInsWhileOpen = -1;
    bool countdownRunning = true;
    bool countdownShown = true;
};

TCallbackBrowserForm *openPage()
{
    if (FrmVynRegister)
        return FrmVynRegister;
    return FrmVynCertification;
}

} // namespace

// The registration and certification pages over the login window, under a real window
// manager.
class TestWmLoginPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void pagesAreModalAboveLoginAndMaximised_data();
    void pagesAreModalAboveLoginAndMaximised();
    void registrationStopsTheCountdown();
    void escapeLeavesThePageOpen_data();
    void escapeLeavesThePageOpen();
    void hungUpdateCheckShowsLife();

private:
    // Once the page has shown and loaded, `probe` runs; the page is closed afterwards.
    void whenPageOpen(std::function<void(TCallbackBrowserForm *)> probe);
    // The login window of an account without a shop, shown and past its update check.
    void showLoginWithoutShop(TFrmLogin &login);
    // Opens the page from the login window as the dealer does: a real click on the registration
    // label, or the sign-in with "yes" to the certification question (which then refuses the
    // sign-in). Returns once the page has gone again.
    void openFromLogin(TFrmLogin &login, bool registration, const bool &pageSeen);
    int signIns() const { return int(m_standIn->http().received("/uploadtool/cust/loginSubmit").size()); }

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    std::unique_ptr<QTimer> m_poll;
};

void TestWmLoginPages::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
    CreateGlobalCEFApp();
}

void TestWmLoginPages::cleanupTestCase()
{
    DestroyGlobalCEFApp();
}

void TestWmLoginPages::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
    qputenv("XDG_CONFIG_HOME", m_folder->filePath("xdg").toUtf8());
    ClearSignInValues();
}

void TestWmLoginPages::cleanup()
{
    m_poll.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClearSignInValues();
    m_standIn.reset();
    m_folder.reset();
}

void TestWmLoginPages::whenPageOpen(std::function<void(TCallbackBrowserForm *)> probe)
{
    m_poll = std::make_unique<QTimer>();
    m_poll->setInterval(20);
    connect(m_poll.get(), &QTimer::timeout, this, [this, probe] {
        TCallbackBrowserForm *page = openPage();
        if (!page || !page->isVisible() || !page->ChromiumPage() || page->ChromiumPage()->url().isEmpty())
            return;
        m_poll->stop();
        QPointer<TCallbackBrowserForm> guard(page);
        probe(page);
        if (guard)
            guard->close();
    });
    m_poll->start();
    // a page that is never found must not hang the run
    QTimer::singleShot(40000, this, [] {
        if (TCallbackBrowserForm *page = openPage())
            page->close();
    });
}

void TestWmLoginPages::showLoginWithoutShop(TFrmLogin &login)
{
    login.rzEditUserName->setText(QStringLiteral("nocert"));
    login.rzEditPassWord->setText(QStringLiteral("demo123"));
    login.show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(&login), 5000);
    QTRY_VERIFY(!m_standIn->http().received("/baselist/checkVynShareUpdateVersion").isEmpty());
}

void TestWmLoginPages::openFromLogin(TFrmLogin &login, bool registration, const bool &pageSeen)
{
    if (registration) {
        QVERIFY(Wm::ClickAt(login.RzLabelVynRegister->mapToGlobal(login.RzLabelVynRegister->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(pageSeen, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!FrmVynRegister, 20000);
    } else {
        Msg::SetNextAnswer(true);      // go to the certification now
        login.rzBmpButtonLoginClick(); // modal until the page has closed
        QVERIFY(pageSeen);
        QCOMPARE(Msg::ShownTexts(), QStringList({QStringLiteral("您尚未认证，您需要现在去认证吗?"),
                                                 QStringLiteral("您尚未认证或认证失败，本次不能登录！")}));
    }
}

void TestWmLoginPages::pagesAreModalAboveLoginAndMaximised_data()
{
    QTest::addColumn<bool>("registration");
    QTest::newRow("registration") << true;
    QTest::newRow("certification") << false;
}

void TestWmLoginPages::pagesAreModalAboveLoginAndMaximised()
{
    QFETCH(bool, registration);
    TFrmLogin login;
    showLoginWithoutShop(login);
    if (QTest::currentTestFailed())
        return;

    PageFacts facts;
    whenPageOpen([&](TCallbackBrowserForm *page) {
        facts.seen = true;
        auto hasState = [page](const char *atom) { return Wm::NetWmState(page).contains(QString::fromLatin1(atom)); };
        facts.maximised = QTest::qWaitFor(
            [&] { return hasState("_NET_WM_STATE_MAXIMIZED_VERT") && hasState("_NET_WM_STATE_MAXIMIZED_HORZ"); }, 5000);
        facts.modalState = hasState("_NET_WM_STATE_MODAL");
        facts.transientForLogin = Wm::TransientFor(page) == Wm::Id(&login);
        auto above = [&] {
            const QList<quint64> order = Wm::StackingOrder();
            return order.indexOf(Wm::Id(page)) > order.indexOf(Wm::Id(&login)) && order.contains(Wm::Id(&login));
        };
        facts.aboveLogin = above();
        // the dealer clicks "登录" of the login window behind the page
        const int before = signIns();
        Wm::ClickAt(login.rzBmpButtonLogin->mapToGlobal(login.rzBmpButtonLogin->rect().center()));
        QTest::qWait(700);
        facts.aboveLoginAfterClick = above();
        facts.signInsWhileOpen = signIns() - before;
        facts.pagesOpen = int(login.findChildren<TCallbackBrowserForm *>().size());
    });

    openFromLogin(login, registration, facts.seen);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(facts.maximised);
    QVERIFY(facts.modalState);
    QVERIFY(facts.transientForLogin);
    QVERIFY(facts.aboveLogin);
    QVERIFY(facts.aboveLoginAfterClick);
    QCOMPARE(facts.signInsWhileOpen, 0);
    QCOMPARE(facts.pagesOpen, 1);
}

void TestWmLoginPages::registrationStopsTheCountdown()
{
    WriteConfigString(Config::SectionUser, Config::KeyUserName, QStringLiteral("demo"));
    WriteConfigString(Config::SectionUser, Config::KeyPassWord, QStringLiteral("demo123"));
    WriteConfigBool(Config::SectionUser, Config::KeyAutoLogin, true);
    TFrmLogin login;
    login.show();
    QTRY_VERIFY_WITH_TIMEOUT(login.timerAutoLoginCountDown->isActive(), 10000);
    QVERIFY(login.RzLabelAutoLoginCountDown->isVisible());
    // the next tick would sign in
    login.CountDown = 1;

    PageFacts facts;
    whenPageOpen([&](TCallbackBrowserForm *) {
        facts.seen = true;
        const int before = signIns();
        QTest::qWait(1500);
        facts.signInsWhileOpen = signIns() - before;
        facts.countdownRunning = login.timerAutoLoginCountDown->isActive();
        facts.countdownShown =
            login.RzLabelAutoLoginCountDown->isVisible() || login.RzLabelCancelAutoLogin->isVisible();
    });
    QTest::mouseClick(login.RzLabelVynRegister, Qt::LeftButton); // modal until the page has closed
    QVERIFY(facts.seen);
    QCOMPARE(facts.signInsWhileOpen, 0);
    QVERIFY(!facts.countdownRunning);
    QVERIFY(!facts.countdownShown);
    // it does not start again once the page has closed
    QTest::qWait(1500);
    QCOMPARE(signIns(), 0);
    QVERIFY(!login.timerAutoLoginCountDown->isActive());
    QVERIFY(login.isVisible());
}

void TestWmLoginPages::escapeLeavesThePageOpen_data()
{
    QTest::addColumn<bool>("registration");
    QTest::newRow("registration") << true;
    QTest::newRow("certification") << false;
}

// The pages have no cancel: a real Esc that reaches the window itself (the focus outside the
// page) leaves it open; only the close box closes it.
void TestWmLoginPages::escapeLeavesThePageOpen()
{
    QFETCH(bool, registration);
    TFrmLogin login;
    showLoginWithoutShop(login);
    if (QTest::currentTestFailed())
        return;

    bool seen = false;
    bool focused = false;
    bool escapeArrived = false;
    bool openAfterEscape = false;
    whenPageOpen([&](TCallbackBrowserForm *page) {
        seen = true;
        page->activateWindow();
        page->setFocus();
        focused = QTest::qWaitFor([&] { return page->isActiveWindow() && QApplication::focusWidget() == page; }, 5000);
        Wm::InputArrivals arrivals;
        Wm::Keys({QStringLiteral("Escape")});
        // a window that Esc closes has begun to close once the key's release has come
        escapeArrived = arrivals.waitForKeyRelease(Qt::Key_Escape);
        openAfterEscape = page->isVisible() && !page->closing();
        Wm::Close(page); // the close box
    });
    openFromLogin(login, registration, seen);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(focused);
    QVERIFY(escapeArrived);
    QVERIFY(openAfterEscape);
}

namespace
{
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

// The update check waits for the platform before the login window can be used: the window
// keeps painting and the hourglass shows meanwhile.
void TestWmLoginPages::hungUpdateCheckShowsLife()
{
    m_standIn->http().setFixedReply("/baselist/checkVynShareUpdateVersion", StandIn::HttpResponse::hanging());
    SetHttpIdleTimeoutMs(1500);
    const auto restore = qScopeGuard([] { SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs); });
    TFrmLogin login;
    PaintCounter counter;
    login.installEventFilter(&counter);
    bool hourglass = false;
    int paintsWhileWaiting = -1;
    QTimer life;
    life.setInterval(50);
    connect(&life, &QTimer::timeout, this, [&] {
        login.update();
        if (m_standIn->http().received("/baselist/checkVynShareUpdateVersion").isEmpty())
            return;
        if (paintsWhileWaiting < 0)
            paintsWhileWaiting = counter.paints;
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
            hourglass = true;
    });
    life.start();
    login.show();
    QTRY_VERIFY_WITH_TIMEOUT(!Msg::ShownTexts().isEmpty(), 10000);
    life.stop();
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("检测更新失败！\n\r")});
    QVERIFY(hourglass);
    QVERIFY2(counter.paints - paintsWhileWaiting >= 3,
             qPrintable(QStringLiteral("%1 paints while waiting").arg(counter.paints - paintsWhileWaiting)));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(TestWmLoginPages)
#include "tst_wm_login_pages.moc"
