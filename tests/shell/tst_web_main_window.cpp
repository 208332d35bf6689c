/*
 * Tests the main window TFrmVynShareTool: signing in on first show, hiding into the tray, exit
 * questions and the order of shutdown, the notification subscription, the auto-publish indicator,
 * popups, the publish hook and the MDI page list. Each test's init makes a temporary folder,
 * starts the platform server with a home page and a notification server whose port is set
 * globally, fixes the subscription clock and the global customer and user values, and then creates
 * the window. Cleanup deletes the window and resets every one of these. Sounds are silenced but
 * recorded, so beeps and played files can be counted. Tests drive the window through its actions
 * and buttons and read results from named child widgets, recorded messages, the home page's
 * sign-ins and the notification server's frames.
 */
#include "HomePage.h"
#include "NotificationServer.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uMainPage.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSelectSoft.h"
#include "uSound.h"
#include "uVynShareTool.h"
#include "uWebSocketChannel.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMovie>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QApplication>
#include <QToolButton>
#include <QWebEngineView>
#include <QWindow>

#include <QGuiApplication>

#if defined(Q_OS_LINUX) && __has_include(<xcb/xcb.h>)
// Set only on Linux builds that have the xcb headers; sendWindowManagerClose depends on it.
#define VYN_TEST_XCB 1
#include <dlfcn.h>
#include <xcb/xcb.h>
#endif

#include <memory>

namespace {

// What a window manager sends when the window's close button is pressed.
bool sendWindowManagerClose(QWidget *window)
{
#ifndef VYN_TEST_XCB
    // Without xcb nothing is sent, and false tells the caller to skip the test.
    Q_UNUSED(window);
    return false;
#else
    // The xcb connection Qt uses comes from the X11 native interface.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // libxcb is opened at run time and its functions are taken by dlsym rather than linked; a
    // missing library or a non-X11 platform returns false.
    void *lib = dlopen("libxcb.so.1", RTLD_NOW);
    if (!x11 || !lib)
        return false;
    using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t *, uint8_t, uint16_t, const char *);
    using InternReply = xcb_intern_atom_reply_t *(*)(xcb_connection_t *, xcb_intern_atom_cookie_t,
                                                    xcb_generic_error_t **);
    using SendEvent = xcb_void_cookie_t (*)(xcb_connection_t *, uint8_t, xcb_window_t, uint32_t, const char *);
    using Flush = int (*)(xcb_connection_t *);
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(lib, "xcb_intern_atom"));
    auto internReply = reinterpret_cast<InternReply>(dlsym(lib, "xcb_intern_atom_reply"));
    auto sendEvent = reinterpret_cast<SendEvent>(dlsym(lib, "xcb_send_event"));
    auto flush = reinterpret_cast<Flush>(dlsym(lib, "xcb_flush"));
    xcb_connection_t *c = x11->connection();
    // Interns an atom by name; the reply is allocated by xcb and freed here, and 0 is returned
    // when no reply comes.
    auto atom = [&](const char *name) {
        xcb_intern_atom_reply_t *reply = internReply(c, internAtom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        free(reply);
        return a;
    };
    // A 32-bit ClientMessage of type WM_PROTOCOLS with WM_DELETE_WINDOW in its first word is the
    // close request a window manager sends, delivered straight to the window with no event mask.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    sendEvent(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // Sends the event now rather than whenever the buffer next flushes.
    flush(c);
    return true;
#endif
}

// Gives GlobalTimerThread a running thread that ends only when interruption is requested, checking
// every 10 ms.
class SpinningThread : public QThread
{
protected:
    void run() override
    {
        while (!isInterruptionRequested())
            msleep(10);
    }
};

} // namespace

// Second MDI page; its window title becomes the caption in the page list.
class TFrmOtherPage : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmOtherPage(QWidget *parent = nullptr) : QWidget(parent) { setWindowTitle(QStringLiteral("其他")); }
};

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstShowingSignsInAndSubscribes();
    void signInValuesAreEscaped_data();
    void signInValuesAreEscaped();
    void trayHideAndShow();
    void closeButtonHidesIntoTray();
    void exitAnsweredNo();
    void exitAnsweredYesClosesBrowserFirst();
    void exitIsNotHeldByAPageDialog_data();
    void exitIsNotHeldByAPageDialog();
    void signInScriptsOnlyAtThePlatformsPage();
    void indicatorFollowsLParam_data();
    void indicatorFollowsLParam();
    void stopCommand_data();
    void stopCommand();
    void unreachableNotificationServer();
    void popUpsRefusedSamePageNavigates();
    void publishHook();
    void pageListOpensFocusesAndCloses();

private:
    // Shows the window and waits up to 20 s until the home page has recorded signIns sign-ins.
    void showAndWaitSignedIn(int signIns = 1);
    // Runs a script in the home page's browser and returns its result as text, or "<no answer>"
    // after 10 s, which never equals an expected value, so a QTRY caller retries.
    QString runScript(const QString &script);

    // Platform server, recreated per test.
    std::unique_ptr<StandIn::PlatformStandIn> m_platform;
    // Home page on the platform server; records page loads and sign-ins.
    std::unique_ptr<StandIn::HomePage> m_home;
    // Server the window subscribes to for notifications.
    std::unique_ptr<StandIn::NotificationServer> m_notify;
    std::unique_ptr<TestProgramFolder> m_folder;
    // QPointer, so it becomes null when a test or shutdown deletes the window.
    QPointer<TFrmVynShareTool> m_window;
};

void TestMainWindow::initTestCase()
{
    Sound::SetSilent(true);
    Sound::SetRecording(true);
}

void TestMainWindow::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_platform = StartStandIn();
    QVERIFY(m_platform);
    m_home = std::make_unique<StandIn::HomePage>(m_platform->http());
    m_notify = std::make_unique<StandIn::NotificationServer>();
    QVERIFY(m_notify->listen());
    SetNotificationPort(m_notify->port());
    // Fixed clock, so the subscription frame always has the same content.
    SetSubscriptionClock([] { return QDateTime(QDate(1970, 1, 1), QTime(8, 0, 1, 500)); });
    GlobalCustNo = QStringLiteral("C12");
    GlobalCustName = QStringLiteral("演示汽配商行");
    GlobalUserName = QStringLiteral("demo");
    GlobalPassWord = QStringLiteral("demo123");
    // Set on purpose: the first test checks that constructing the window clears it.
    GlobalLoginUrl = QStringLiteral("http://hosted/");
    Sound::ClearRecorded();
    m_window = new TFrmVynShareTool;
}

void TestMainWindow::cleanup()
{
    // Also works when the test has already deleted the window and the pointer is null.
    delete m_window.data();
    FreeGlobalWebSocket();
    SetNotificationPort(0);
    SetSubscriptionClock({});
    TFrmVynShareTool::PublishPartsHook = {};
    ClearSignInValues();
    m_notify.reset();
    m_home.reset();
    m_platform.reset();
    m_folder.reset();
}

void TestMainWindow::showAndWaitSignedIn(int signIns)
{
    m_window->show();
    QTRY_COMPARE_WITH_TIMEOUT(m_home->signIns().size(), signIns, 20000);
}

QString TestMainWindow::runScript(const QString &script)
{
    QString result;
    bool done = false;
    m_window->homePage()->browser()->runJavaScript(script, [&](const QVariant &v) {
        result = v.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

void TestMainWindow::firstShowingSignsInAndSubscribes()
{
    // Constructing the window registers it as MainFormHandle and clears GlobalLoginUrl.
    QVERIFY(MainFormHandle == m_window);
    QVERIFY(GlobalLoginUrl.isEmpty());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vyn云工具"));
    // The auto-publish panel starts hidden.
    QVERIFY(m_window->findChild<QFrame *>("rzPanelMainAutoPublish")->isHidden());

    showAndWaitSignedIn();
    QCOMPARE(m_home->signIns().first().userName, QStringLiteral("demo"));
    QCOMPARE(m_home->signIns().first().passWord, QStringLiteral("demo123"));
    QCOMPARE(m_window->findChild<QLabel *>("RzLabelCustName")->text(), QStringLiteral("演示汽配商行"));
    QCOMPARE(m_window->findChild<QToolButton *>("rzToolBtnUserName")->text(), QStringLiteral("demo"));
    QVERIFY(m_window->isMaximized());

    // The page list holds exactly the home page, with its number, names, caption, form and a tab
    // whose ImageIndex is 1.
    QVERIFY(GlobalPageList);
    QCOMPARE(GlobalPageList->size(), 1);
    const TFrmPageList entry = GlobalPageList->first();
    QCOMPARE(entry.Page_No, 1);
    QCOMPARE(entry.Page_Name, QStringLiteral("rzTabSheet_TFrmMainPage"));
    QCOMPARE(entry.Page_Caption, QStringLiteral("首页"));
    QCOMPARE(entry.Page_FormName, QStringLiteral("TFrmMainPage"));
    QVERIFY(entry.Page_Form == m_window->homePage());
    QCOMPARE(entry.Page_Tab->property("ImageIndex").toInt(), 1);
    QCOMPARE(m_window->mdiArea()->subWindowList().size(), 1);
    QVERIFY(m_window->mdiArea()->subWindowList().first()->isMaximized());

    // Showing the window subscribes once, with this exact frame.
    QTRY_COMPARE(m_notify->receivedFrames(),
                 QStringList{R"({"listcode":"M0001","userid":"1500","custno":"C12"})"});
    QVERIFY(Msg::ShownMessages().isEmpty());

    // a notification pushed now sounds
    m_notify->push(QStringLiteral("{\"listcode\":\"M0001\",\"orderno\":\"X1\"}"));
    QTRY_COMPARE(Sound::Beeps(), 1);
    QCOMPARE(Sound::PlayedFiles(), QStringList{m_folder->filePath(QStringLiteral("NewOrderTip.wav"))});
}

void TestMainWindow::signInValuesAreEscaped_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("passWord");
    QTest::newRow("quote and backslash") << "demo" << "a\"b\\c";
    // Quotes, backslashes, a script end tag, tabs and non-ASCII must all arrive unchanged, and the
    // page title must stay as it was.
    QTest::newRow("breakout attempt") << "x\";document.title=\"hacked" << "p\\\";alert(1);//";
    QTest::newRow("single quotes, script end, tab") << "O'Neil</script>" << "line1\tline2'";
    QTest::newRow("non-ASCII") << "用户名" << "密码€";
}

void TestMainWindow::signInValuesAreEscaped()
{
    QFETCH(QString, userName);
    QFETCH(QString, passWord);
    GlobalUserName = userName;
    GlobalPassWord = passWord;
    showAndWaitSignedIn();
    QCOMPARE(m_home->signIns().first().userName, userName);
    QCOMPARE(m_home->signIns().first().passWord, passWord);
    QTRY_COMPARE(runScript(QStringLiteral("document.title")), QStringLiteral("Vyn home"));
}

void TestMainWindow::trayHideAndShow()
{
    showAndWaitSignedIn();
    QTRY_COMPARE(m_notify->receivedFrames().size(), 1);
    const QPointer<TFrmMainPage> page = m_window->homePage();

    // While hidden, the globals change and the label is cleared, so the checks after showing prove
    // that the labels are refreshed.
    m_window->findChild<QAction *>("actHideWindow")->trigger();
    QVERIFY(!m_window->isVisible());
    GlobalCustName = QStringLiteral("新名称");
    GlobalUserName = QStringLiteral("other");
    m_window->findChild<QLabel *>("RzLabelCustName")->setText(QString());

    m_window->findChild<QAction *>("actShowWindow")->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->isMaximized());
    QCOMPARE(m_window->findChild<QLabel *>("RzLabelCustName")->text(), QStringLiteral("新名称"));
    QCOMPARE(m_window->findChild<QToolButton *>("rzToolBtnUserName")->text(), QStringLiteral("other"));
    QVERIFY(page && page == m_window->homePage());
    QCOMPARE(GlobalPageList->size(), 1);
    QCOMPARE(m_window->mdiArea()->subWindowList().size(), 1);
    // Showing again subscribes again on the same connection: two frames, one accepted connection.
    QTRY_COMPARE(m_notify->receivedFrames().size(), 2);
    QCOMPARE(m_notify->connectionsAccepted(), 1);

    // neither a reload nor a second sign-in
    QTest::qWait(500);
    QCOMPARE(m_home->loginPageLoads(), 1);
    QCOMPARE(m_home->signIns().size(), 1);

    // minimising also goes into the tray; a third showing subscribes a third time
    m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
    QTRY_VERIFY(!m_window->isVisible());
    m_window->findChild<QAction *>("actShowWindow")->trigger();
    QTRY_COMPARE(m_notify->receivedFrames().size(), 3);
}

void TestMainWindow::closeButtonHidesIntoTray()
{
    showAndWaitSignedIn();
    // Skipped where no window-manager close can be sent.
    if (!sendWindowManagerClose(m_window))
        QSKIP("needs the xcb platform");
    QTRY_VERIFY(!m_window->isVisible());
    // The close button only hides: the window, the home page and the notification connection
    // remain, with no question asked.
    QVERIFY(m_window);
    QVERIFY(m_window->homePage());
    QVERIFY(Msg::ShownMessages().isEmpty());
    QCOMPARE(m_notify->clientCount(), 1);
}

void TestMainWindow::exitAnsweredNo()
{
    showAndWaitSignedIn();
    // Both exit actions ask the same question, and No keeps the window, the page and the browser.
    for (const char *name : {"actExit", "mniExit"}) {
        Msg::ClearShown();
        Msg::SetNextAnswer(false);
        m_window->findChild<QAction *>(name)->trigger();
        const auto shown = Msg::ShownMessages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, Msg::Kind::Question);
        QCOMPARE(shown.first().caption, QStringLiteral("提示"));
        QCOMPARE(shown.first().text, QStringLiteral("您确定要退出系统吗？"));
        QCOMPARE(shown.first().icon, Msg::Icon::Question);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->homePage());
        QVERIFY(m_window->homePage()->browser());
    }
    // The menu text is the caption padded with 44 spaces.
    QCOMPARE(m_window->findChild<QAction *>("mniExit")->text(), QStringLiteral("退出") + QString(44, ' '));

    // a close request that is not the close button asks the same question
    Msg::ClearShown();
    Msg::SetNextAnswer(false);
    // Any other close request asks the same question, and after No close() returns false.
    QVERIFY(!m_window->close());
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("您确定要退出系统吗？")});
    QVERIFY(m_window->isVisible());
}

void TestMainWindow::exitAnsweredYesClosesBrowserFirst()
{
    showAndWaitSignedIn();
    TFrmMainPage *page = m_window->homePage();
    QPointer<QWebEngineView> view = page->findChild<QWebEngineView *>("CEFWindowParent1");
    QPointer<QWebEnginePage> browser = page->browser();
    QPointer<TFrmMainPage> pagePointer = page;
    QVERIFY(view && browser);
    QStringList order;
    // Records the order in which view, browser and page are destroyed.
    connect(view, &QObject::destroyed, this, [&] { order << "view"; });
    connect(browser, &QObject::destroyed, this, [&] { order << "browser"; });
    connect(page, &QObject::destroyed, this, [&] { order << "window"; });

    // inside the running message loop, as the dealer would: the loop ends after the browser
    Msg::SetNextAnswer(true);
    // The exit is triggered inside the running loop; the 30 s quit is only a fallback, so an
    // elapsed time under 30 s shows that the exit itself ended the loop.
    QTimer::singleShot(0, m_window, [this] { m_window->findChild<QAction *>("actExit")->trigger(); });
    QTimer::singleShot(30000, qApp, &QCoreApplication::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    QApplication::exec();
    QVERIFY(elapsed.elapsed() < 30000);
    QVERIFY(!pagePointer);
    // The view goes first, then the browser, then the page.
    QCOMPARE(order, (QStringList{"view", "browser", "window"}));
    QVERIFY(m_window->mdiArea()->subWindowList().isEmpty());
    // the program's shut-down may ask again: nothing is left to close
    m_window->CloseBrowsersAndWait();
}

void TestMainWindow::exitIsNotHeldByAPageDialog_data()
{
    QTest::addColumn<bool>("typedInGuardedPage");
    QTest::newRow("page that asks before it is left, typed in") << true;
    QTest::newRow("page's own confirmation open") << false;
}

// "退出" -> Yes while the home page would ask the dealer something: no dialog of the page holds
// the exit, and the page goes only once no dialog of it runs.
void TestMainWindow::exitIsNotHeldByAPageDialog()
{
    QFETCH(bool, typedInGuardedPage);
    // With the guard set, the home page asks before it is left, but only after real input in it.
    m_home->setLeaveGuard(typedInGuardedPage);
    showAndWaitSignedIn();
    QTRY_COMPARE(runScript(QStringLiteral("document.title")), QStringLiteral("Vyn home"));
    TFrmMainPage *page = m_window->homePage();
    QPointer<TFrmMainPage> pagePointer = page;
    auto *view = page->findChild<QWebEngineView *>("CEFWindowParent1");
    if (typedInGuardedPage) {
        // the browser asks only after real input in the page
        QStringList centre;
        // The script's "x,y" splits into two parts once the element exists; "<no answer>" splits
        // into one, so QTRY retries.
        QTRY_COMPARE((centre = runScript("(function () { var r = document.getElementById('note')"
                                         ".getBoundingClientRect(); return (r.left + r.width / 2) + ',' +"
                                         " (r.top + r.height / 2); })()")
                                   .split(',')).size(),
                     2);
        QVERIFY(Wm::ClickIn(view, QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()))));
        QTRY_COMPARE(runScript(QStringLiteral("document.activeElement.id")), QStringLiteral("note"));
        // Real key presses, so the page counts them as user input.
        QVERIFY(Wm::Keys({"a", "b", "c"}));
        QTRY_COMPARE(runScript(QStringLiteral("document.getElementById('note').value")), QStringLiteral("abc"));
    }

    QStringList heldBy;
    bool exitAsked = false;
    QElapsedTimer sinceExit;
    QTimer poll;
    poll.setInterval(50);
    // Before the exit, the first row goes at once and the second waits until the page's own
    // confirm box is showing; the exit is then triggered once with Yes.
    connect(&poll, &QTimer::timeout, this, [&] {
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                box = b;
        if (!exitAsked) {
            if (!typedInGuardedPage && !box)
                return;
            exitAsked = true;
            sinceExit.start();
            Msg::SetNextAnswer(true);
            QTimer::singleShot(0, m_window, [this] { m_window->findChild<QAction *>("actExit")->trigger(); });
            return;
        }
        // a dialog still open a while after the exit holds it: answered here, so that the run
        // can go on and tell
        if (box && sinceExit.elapsed() > 1500) {
            heldBy << box->windowTitle() + QLatin1Char(' ') + box->text();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        }
    });
    poll.start();
    // The second row opens the page's confirm, which stays open until it is answered or the page
    // goes.
    if (!typedInGuardedPage)
        page->browser()->runJavaScript(QStringLiteral("confirm('继续吗?')"));
    QTimer::singleShot(30000, qApp, &QCoreApplication::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    QApplication::exec();
    QVERIFY(elapsed.elapsed() < 30000);
    QVERIFY(exitAsked);
    // The page is destroyed within 15 s even though one of its dialogs was open.
    QTRY_VERIFY_WITH_TIMEOUT(!pagePointer, 15000);
    poll.stop();
    QCOMPARE(heldBy, QStringList());
    m_window->CloseBrowsersAndWait();
    QVERIFY(m_window->mdiArea()->subWindowList().isEmpty());
}

// The home page answers with a redirect to another site: the dealer's user name and password go
// nowhere.
void TestMainWindow::signInScriptsOnlyAtThePlatformsPage()
{
    StandIn::HttpServer otherSite;
    QVERIFY(otherSite.listen());
    StandIn::HomePage otherHome(otherSite);
    // The home page's login path redirects to another server that serves the same page; the
    // sign-in script must not send anything there.
    m_platform->http().setRedirect("/web/home/login",
                                   (otherSite.baseUrl() + TFrmMainPage::HomePagePath()).toUtf8());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->homePage() && m_window->homePage()->signInRun(), 20000);
    QCOMPARE(otherHome.loginPageLoads(), 1);
    // The other site loaded the page, but no sign-in reaches it within 3 s.
    QVERIFY(!QTest::qWaitFor([&] { return !otherHome.signIns().isEmpty(); }, 3000));
}

void TestMainWindow::indicatorFollowsLParam_data()
{
    QTest::addColumn<QList<qint64>>("lParams");
    QTest::addColumn<bool>("shown");
    // 1 shows the panel; 0 or 2 hide it; a second 1 is not counted, so one 0 still hides; -1 never
    // shows it.
    QTest::newRow("1 shows") << QList<qint64>{1} << true;
    QTest::newRow("1 then 0 hides") << QList<qint64>{1, 0} << false;
    QTest::newRow("1 then 2 hides") << QList<qint64>{1, 2} << false;
    QTest::newRow("two starts, one stop hides") << QList<qint64>{1, 1, 0} << false;
    QTest::newRow("0 then 1 shows") << QList<qint64>{0, 1} << true;
    QTest::newRow("-1 stays hidden") << QList<qint64>{-1} << false;
}

void TestMainWindow::indicatorFollowsLParam()
{
    QFETCH(QList<qint64>, lParams);
    QFETCH(bool, shown);
    for (qint64 lParam : lParams)
        SendAutoPublishState(lParam);
    auto *panel = m_window->findChild<QFrame *>("rzPanelMainAutoPublish");
    QCOMPARE(!panel->isHidden(), shown);
    // The label text stays the same whichever state was sent.
    QCOMPARE(m_window->findChild<QLabel *>("RzLabelMainAutoPublish")->text(), QStringLiteral("已开启自动发布"));
}

void TestMainWindow::stopCommand_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("withThread");
    QTest::newRow("no keeps everything") << false << true;
    QTest::newRow("yes stops the thread") << true << true;
    QTest::newRow("yes without a thread") << true << false;
}

void TestMainWindow::stopCommand()
{
    QFETCH(bool, answer);
    QFETCH(bool, withThread);
    QPointer<QThread> thread;
    if (withThread) {
        // The QPointer turns null when the thread object is deleted, which is how the checks below
        // see that it is gone.
        thread = new SpinningThread;
        thread->start();
        GlobalTimerThread = thread;
    }
    // State 1 shows the panel directly, as in indicatorFollowsLParam.
    m_window->WM_AUTOPUBLISHSTATE(1);
    auto *panel = m_window->findChild<QFrame *>("rzPanelMainAutoPublish");
    QVERIFY(!panel->isHidden());

    Msg::SetNextAnswer(answer);
    m_window->findChild<QToolButton *>("rzToolBtnMainCanelPublish")->click();
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("您确定要停止自动发布吗?")});
    QCOMPARE(Msg::ShownMessages().first().icon, Msg::Icon::Question);
    // Yes hides the panel and No keeps it.
    QCOMPARE(panel->isHidden(), answer);
    if (withThread) {
        if (answer) {
            // Yes clears the global at once; the thread object is deleted afterwards.
            QVERIFY(!GlobalTimerThread);
            QTRY_VERIFY(!thread);
        } else {
            QVERIFY(thread && thread->isRunning());
            QVERIFY(GlobalTimerThread == thread);
            // the end of the program stops it as well
            delete m_window.data();
            QVERIFY(!thread);
            QVERIFY(!GlobalTimerThread);
        }
    }
}

void TestMainWindow::unreachableNotificationServer()
{
    // A local port where nothing listens.
    SetNotificationPort(ClosedLocalPort());

    QSignalSpy shown(m_window.data(), &TFrmVynShareTool::formShown);
    m_window->show();
    // formShown is still emitted once; the failed connect shows one StandardError message with
    // some text.
    QCOMPARE(shown.size(), 1);
    const auto messages = Msg::ShownMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, Msg::Kind::StandardError);
    QVERIFY(!messages.first().text.isEmpty());
    // the steps before the connect have taken effect and the program goes on
    QCOMPARE(m_window->findChild<QLabel *>("RzLabelCustName")->text(), QStringLiteral("演示汽配商行"));
    QVERIFY(m_window->homePage());
    QTRY_COMPARE_WITH_TIMEOUT(m_home->signIns().size(), 1, 20000);
    QVERIFY(m_window->isVisible());
}

void TestMainWindow::popUpsRefusedSamePageNavigates()
{
    showAndWaitSignedIn();
    QTRY_COMPARE(runScript(QStringLiteral("document.title")), QStringLiteral("Vyn home"));
    // The trailing 'x' gives the script a result, so runScript gets an answer instead of waiting
    // 10 s.
    runScript(QStringLiteral("document.getElementById('newwindow').click(); 'x'"));
    runScript(QStringLiteral("document.getElementById('popup').click(); 'x'"));
    QTest::qWait(700);
    // Neither the new-window link nor the popup link loads anything, and the page stays where it
    // was.
    QCOMPARE(m_home->otherPageLoads(), 0);
    QCOMPARE(runScript(QStringLiteral("document.title")), QStringLiteral("Vyn home"));

    runScript(QStringLiteral("document.getElementById('samepage').click(); 'x'"));
    // A link in the same page navigates normally, and the page loaded there does not sign in
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(m_home->otherPageLoads(), 1, 10000);
    QTRY_COMPARE(runScript(QStringLiteral("document.title")), QStringLiteral("Vyn other"));
    QTest::qWait(300);
    QCOMPARE(m_home->signIns().size(), 1);
}

void TestMainWindow::publishHook()
{
    // without a hook the command opens the source chooser over the main window, modal
    QWidget *chooserParent = nullptr;
    bool chooserShown = false;
    // Catches the modal chooser, records its parent and rejects it, so trigger() returns.
    whenModal<TFrmSelectSoft>([](TFrmSelectSoft *) { return true; }, [&](TFrmSelectSoft *chooser) {
        chooserShown = true;
        chooserParent = chooser->parentWidget();
        chooser->reject();
    });
    m_window->findChild<QAction *>("actPublishPart")->trigger();
    QVERIFY(chooserShown);
    QCOMPARE(chooserParent, m_window.data());
    QVERIFY(Msg::ShownMessages().isEmpty());
    QWidget *owner = nullptr;
    // With a hook set, the button calls it with the main window instead of opening the chooser.
    TFrmVynShareTool::PublishPartsHook = [&](QWidget *w) { owner = w; };
    m_window->findChild<QToolButton *>("rzToolBtnPublishPart")->click();
    QCOMPARE(owner, m_window.data());
    QCOMPARE(m_window->findChild<QToolButton *>("rzToolBtnPublishPart")->text(), QStringLiteral("发布配件"));
}

void TestMainWindow::pageListOpensFocusesAndCloses()
{
    showAndWaitSignedIn();
    QPointer<TFrmOtherPage> other;
    // Creates the page into the QPointer, appends a list entry, activates its subwindow and resets
    // the home tab's ImageIndex to -1.
    m_window->BaseOpenMDIForm(other, m_window);
    QVERIFY(other);
    QCOMPARE(GlobalPageList->size(), 2);
    QCOMPARE(GlobalPageList->at(1).Page_Name, QStringLiteral("rzTabSheet_TFrmOtherPage"));
    QCOMPARE(GlobalPageList->at(1).Page_Caption, QStringLiteral("其他"));
    QCOMPARE(m_window->mdiArea()->activeSubWindow()->widget(), other.data());
    QCOMPARE(GlobalPageList->at(0).Page_Tab->property("ImageIndex").toInt(), -1);

    // opening again only brings it to the front
    const QPointer<TFrmOtherPage> first = other;
    // Searching by form name activates that page and returns its entry; an unknown name gives an
    // entry with an empty name.
    TFrmPageList found = m_window->SearchMDIForm(QStringLiteral("TFrmMainPage"));
    QCOMPARE(found.Page_Name, QStringLiteral("rzTabSheet_TFrmMainPage"));
    QCOMPARE(m_window->mdiArea()->activeSubWindow()->widget(), m_window->homePage());
    // Opening again reuses the existing page and only activates it.
    m_window->BaseOpenMDIForm(other, m_window);
    QVERIFY(other == first);
    QCOMPARE(GlobalPageList->size(), 2);
    QCOMPARE(m_window->mdiArea()->activeSubWindow()->widget(), other.data());
    QVERIFY(m_window->SearchMDIForm(QStringLiteral("TFrmNothing")).Page_Name.isEmpty());

    // the home page stays; another page closes with its tab
    m_window->CloseTabSheet(GlobalPageList->at(0).Page_Tab);
    QCOMPARE(GlobalPageList->size(), 2);
    QPointer<QWidget> tab = GlobalPageList->at(1).Page_Tab;
    // Closing the other tab deletes its page and the tab and brings the home page back to the
    // front.
    m_window->CloseTabSheet(tab);
    QVERIFY(!other);
    QVERIFY(!tab);
    QCOMPARE(GlobalPageList->size(), 1);
    QCOMPARE(m_window->mdiArea()->subWindowList().size(), 1);
    QCOMPARE(m_window->mdiArea()->activeSubWindow()->widget(), m_window->homePage());

    // the indicator's picture is animated
    auto *image = m_window->findChild<QLabel *>("imgMainAutoPublish");
    // The indicator image is a valid movie that is running and has more than one frame.
    QVERIFY(image->movie() && image->movie()->isValid());
    QCOMPARE(image->movie()->state(), QMovie::Running);
    QVERIFY(image->movie()->frameCount() > 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_web_main_window.moc"
