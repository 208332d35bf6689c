#include "HomePage.h"
#include "NotificationServer.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uBaseSearchExcelData.h"
#include "uDataModule.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uProgram.h"
#include "uPublicFunction.h"
#include "uSelectSoft.h"
#include "uUpdateCheck.h"
#include "uVynShareTool.h"
#include "uWebSocketChannel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// A function-local static, so the handler and the tests that clear and compare it share one list
// that outlives each call.
QStringList &capturedWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Installed only around ShutDown and the message loop. It keeps every message except debug and
// info ones, so any warning or critical message makes the comparison with an empty list fail.
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        capturedWarnings() << message;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signInCreatesMainWindowAndDataModule();
    void shutDownFreesPagesBeforeRuntime();
    void closingLoginEndsWithoutMainWindow();
    void programEndingAnswersEndWithoutMainWindow_data();
    void programEndingAnswersEndWithoutMainWindow();
    void exitFromTrayWhileSearching();

private:
    // Acts on the login window once its showing has run.
    void whenLoginReady(std::function<void(TFrmLogin *)> action);

    // A fresh program folder for each test; its "xdg" path also becomes the config home in init.
    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    std::unique_ptr<StandIn::NotificationServer> m_notify;
    // Created by whenLoginReady and reset first in cleanup, so a pending timeout cannot run its
    // action during teardown.
    std::unique_ptr<QTimer> m_poll;
};

void TestProgram::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_standIn = StartStandIn();
    QVERIFY(m_standIn);
    // showing the main window subscribes to the notification channel: our own server, never
    // whatever listens on the fixed port
    m_notify = std::make_unique<StandIn::NotificationServer>();
    QVERIFY(m_notify->listen());
    SetNotificationPort(m_notify->port());
    // Settings go below the test's own folder, so no test reads another's saved user or password.
    qputenv("XDG_CONFIG_HOME", m_folder->filePath("xdg").toUtf8());
    // Cleared so that the title checks after a sign-in, or after a refused one, see only what this
    // test's StartUp set.
    Msg::SetApplicationTitle(QString());
    ClearSignInValues();
    CreateGlobalCEFApp();
}

void TestProgram::cleanup()
{
    m_poll.reset();
    ShutDown();
    FreeGlobalWebSocket();
    SetNotificationPort(0);
    SetProcessStarter(nullptr);
    ClearSignInValues();
    m_notify.reset();
    m_standIn.reset();
    m_folder.reset();
}

// Replaces any earlier poll. The timer checks every 20 ms and runs the action at most once,
// because it stops itself before calling it.
void TestProgram::whenLoginReady(std::function<void(TFrmLogin *)> action)
{
    m_poll = std::make_unique<QTimer>();
    m_poll->setInterval(20);
    connect(m_poll.get(), &QTimer::timeout, this, [this, action] {
        // the update check has been answered, not only asked: its wait runs timers like this one
        if (!FrmLogin || !FrmLogin->isVisible()
            || m_standIn->http().received("/baselist/checkVynShareUpdateVersion").isEmpty()
            || QApplication::overrideCursor())
            return;
        // Stopped first because the action signs in, which runs local loops that would fire this
        // timer again.
        m_poll->stop();
        action(FrmLogin);
    });
    m_poll->start();
}

void TestProgram::signInCreatesMainWindowAndDataModule()
{
    bool loginModal = false;
    whenLoginReady([&](TFrmLogin *login) {
        // Taken inside the action because by the time StartUp returns, the login window has
        // already been freed.
        loginModal = QApplication::activeModalWidget() == login;
        login->rzEditUserName->setText("demo");
        login->rzEditPassWord->setText("demo123");
        login->rzBmpButtonLoginClick();
    });
    // StartUp returns true only when the sign-in succeeded and the main window exists.
    QVERIFY(StartUp());
    QVERIFY(loginModal);
    QVERIFY(!FrmLogin);
    QVERIFY(qobject_cast<TFrmVynShareTool *>(ProgramMainWindow()));
    QVERIFY(!ProgramMainWindow()->isVisible()); // shown by the message loop
    QVERIFY(DataModule1);
    QCOMPARE(DataModule1->parent(), qApp);
    QCOMPARE(Msg::ApplicationTitle(), QStringLiteral("Vyn云工具"));
    QCOMPARE(GlobalShopNo, QStringLiteral("S0001"));

    // Showing the window connects the notification channel, which waits in a local loop; an
    // exit that lands there ends only that loop, so ask again until the message loop returns.
    bool shownByLoop = false;
    // Ticks every 200 ms and asks for exit code 7 each time, until the message loop itself returns
    // it.
    QTimer ender;
    ender.setInterval(200);
    connect(&ender, &QTimer::timeout, qApp, [&] {
        shownByLoop = ProgramMainWindow()->isVisible();
        QCoreApplication::exit(7);
    });
    ender.start();
    QElapsedTimer loop;
    loop.start();
    const int result = RunMessageLoop();
    ender.stop();
    QCOMPARE(result, 7);
    // An exit that arrives only at the first 200 ms tick leaves at least 150 ms elapsed, so a loop
    // that returned on its own would fail here.
    QVERIFY(loop.elapsed() >= 150); // the loop ran until told to end
    QVERIFY(shownByLoop);

    // After ShutDown, the main window, DataModule1 and GlobalCEFApp must all be freed.
    ShutDown();
    QVERIFY(!ProgramMainWindow());
    QVERIFY(!DataModule1);
    QVERIFY(!GlobalCEFApp);
}

void TestProgram::shutDownFreesPagesBeforeRuntime()
{
    whenLoginReady([](TFrmLogin *login) {
        login->rzEditUserName->setText("demo");
        login->rzEditPassWord->setText("demo123");
        login->rzBmpButtonLoginClick();
    });
    QVERIFY(StartUp());
    // A page in the main window, as the home page will be.
    auto *view = new QWebEngineView(ProgramMainWindow());
    auto *page = new QWebEnginePage(GlobalWebProfile(), view);
    QCOMPARE(page->profile(), GlobalCEFApp->profile());
    QVERIFY(page->profile()->isOffTheRecord());
    view->setPage(page);
    ProgramMainWindow()->setCentralWidget(view);
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    view->load(QUrl(m_standIn->baseUrl() + "/web/home/authPage?CallBackDelphi=1"));
    ProgramMainWindow()->show();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);

    // The QPointer turns null when the page is deleted, so the check after ShutDown proves
    // ShutDown freed the page.
    QPointer<QWebEnginePage> pageAlive(page);
    capturedWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    ShutDown();
    qInstallMessageHandler(previous);
    QVERIFY(!pageAlive);
    QVERIFY(!GlobalCEFApp);
    // Qt WebEngine warns when a profile is released while a page still uses it, so an empty list
    // also shows the order of freeing.
    QCOMPARE(capturedWarnings(), QStringList());
}

void TestProgram::closingLoginEndsWithoutMainWindow()
{
    whenLoginReady([](TFrmLogin *login) { login->close(); });
    // Closing the login window makes StartUp return false, with no main window or data module left
    // behind.
    QVERIFY(!StartUp());
    QVERIFY(!FrmLogin);
    QVERIFY(!ProgramMainWindow());
    QVERIFY(!DataModule1);
    QVERIFY(Msg::ApplicationTitle() != QStringLiteral("Vyn云工具"));
    // If the message loop waited, this guard would end it after 2 s with 7, so the test fails
    // rather than hangs.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(2000);
    QElapsedTimer loop;
    loop.start();
    QCOMPARE(RunMessageLoop(), 0);
    // Returning 0 in under a second shows the loop ended by itself, without the guard.
    QVERIFY(loop.elapsed() < 1000);
}

void TestProgram::programEndingAnswersEndWithoutMainWindow_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("updateOffered");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("update, yes") << "demo" << true << true << QStringList{"当前程序需要更新，您是否现在更新？"};
    QTest::newRow("update, no") << "demo" << true << false << QStringList{"当前程序需要更新，您是否现在更新？"};
    QTest::newRow("certification rejected") << "rejected" << false << false
                                            << QStringList{"您的认证未通过审核，您本次不能登录！"};
    QTest::newRow("certification declined") << "nocert" << false << false
                                            << QStringList{"您尚未认证，您需要现在去认证吗?"};
}

void TestProgram::programEndingAnswersEndWithoutMainWindow()
{
    QFETCH(QString, user);
    QFETCH(bool, updateOffered);
    QFETCH(bool, answer);
    QFETCH(QStringList, messages);
    QStringList started;
    // Records each program StartUp would launch instead of launching it. Only an offered update
    // answered yes starts exactly one.
    SetProcessStarter([&](const QString &program, const QStringList &) { started << program; });
    if (updateOffered) {
        QFile version(LocalVersionFilePath());
        QVERIFY(version.open(QIODevice::WriteOnly));
        // The explicit length of 19 writes the 18 visible characters plus the trailing NUL byte,
        // which a plain string literal would drop.
        version.write(QByteArray("VYNVERSION:1.0.0.1\0", 19));
        version.close();
        m_standIn->setUpdateReply("1", "1.0.0.2");
    }
    // Scripts the answer to the next question box: yes or no for the update, and no for
    // certification.
    Msg::SetNextAnswer(answer);
    whenLoginReady([user](TFrmLogin *login) {
        login->rzEditUserName->setText(user);
        login->rzEditPassWord->setText("demo123");
        login->rzBmpButtonLoginClick();
    });
    QVERIFY(!StartUp());
    QVERIFY(!FrmLogin);
    QVERIFY(!ProgramMainWindow());
    QVERIFY(!DataModule1);
    QCOMPARE(Msg::ShownTexts(), messages);
    QCOMPARE(started.size(), updateOffered && answer ? 1 : 0);
    // When an update is offered, the sign-in is never posted, whatever the answer; otherwise it is
    // posted exactly once.
    QCOMPARE(m_standIn->http().received("/uploadtool/cust/loginSubmit").size(), updateOffered ? 0 : 1);
}

// "退出" in the tray's menu, answered Yes while the chooser and a search window wait in their
// modal loops, ends the program as from the main window.
void TestProgram::exitFromTrayWhileSearching()
{
    // Without a tray, the later click on the tray icon could never open its menu.
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable() || Wm::WaitForTray());
    StandIn::HomePage home(m_standIn->http());
    whenLoginReady([](TFrmLogin *login) {
        login->rzEditUserName->setText("demo");
        login->rzEditPassWord->setText("demo123");
        login->rzBmpButtonLoginClick();
    });
    QVERIFY(StartUp());
    auto *window = ProgramMainWindow();
    // Both are looked up by object name, so renaming them in the main window breaks this test.
    auto *tray = window->findChild<QSystemTrayIcon *>("TrayIcon1");
    auto *menu = window->findChild<QMenu *>("PopupMenu1");
    QVERIFY(tray && menu);

    // Each step opens a modal loop, which the next step runs inside; a timer does not fire again
    // while its own call waits in such a loop, so the steps that open one are posted.
    QString reached;
    QPointer<QWidget> search;
    QTimer dealer;
    dealer.setInterval(50);
    // Each branch requires the stage that the previous branch set, so each step happens only once
    // and only in order.
    connect(&dealer, &QTimer::timeout, qApp, [&] {
        if (reached.isEmpty() && window->isVisible() && m_notify->receivedFrames().size() == 1
            && home.signIns().size() == 1) {
            reached = "main window";
            QTimer::singleShot(0, window, [window] { window->findChild<QAction *>("actPublishPart")->trigger(); });
        } else if (reached == "main window" && FrmSelectSoft && FrmSelectSoft->isVisible()) {
            reached = "chooser";
            QTimer::singleShot(0, FrmSelectSoft, [] { FrmSelectSoft->actExcel->trigger(); });
        } else if (reached == "chooser" && qobject_cast<TFrmBaseSearchExcelData *>(QApplication::activeModalWidget())
                   && Wm::Viewable(QApplication::activeModalWidget())) {
            reached = "search window";
            search = QApplication::activeModalWidget();
            // The tray icon's centre; the menu is looked for at a later tick.
            Wm::ClickAt(tray->geometry().center(), 3);
        } else if (reached == "search window" && menu->isVisible()) {
            reached = "tray menu";
            // Scripted before the click, because choosing exit asks its question from within the
            // click.
            Msg::SetNextAnswer(true);
            QAction *exit = window->findChild<QAction *>("actExit");
            // The centre of actExit inside the open menu, in screen coordinates, for a real click.
            const QPoint at = menu->mapToGlobal(menu->actionGeometry(exit).center());
            QTimer::singleShot(0, qApp, [at] { Wm::ClickAt(at); });
        }
    });
    dealer.start();
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    // After 60 s the guard ends the loop with 7, so a stuck chain fails at the comparison of
    // result with 0.
    guard.start(60000);
    capturedWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    const int result = RunMessageLoop();
    dealer.stop();
    guard.stop();
    // Every stage was reached, up to the tray menu.
    QCOMPARE(reached, QStringLiteral("tray menu"));
    QCOMPARE(result, 0);
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("您确定要退出系统吗？")});
    // Both modal windows were freed by the exit, not merely hidden.
    QVERIFY(!search);
    QVERIFY(!FrmSelectSoft);
    ShutDown();
    qInstallMessageHandler(previous);
    QVERIFY(!ProgramMainWindow());
    QVERIFY(!DataModule1);
    QVERIFY(!GlobalCEFApp);
    QCOMPARE(capturedWarnings(), QStringList());
}

QTEST_MAIN(TestProgram)
#include "tst_web_program.moc"
