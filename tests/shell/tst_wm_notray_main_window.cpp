#include "HomePage.h"
#include "NotificationServer.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSound.h"
#include "uVynShareTool.h"
#include "uWebSocketChannel.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The main window on a desktop whose window manager has no tray: it must never hide itself
// for good.
class TestWmNoTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void awayGoesToTheTaskBar_data();
    void awayGoesToTheTaskBar();
    // QTest runs the slots in declaration order, so this test stays last: it leaves a tray on the
    // desktop, which the check in initTestCase forbids.
    void trayThatAppearsLaterIsUsed();

private:
    std::unique_ptr<StandIn::PlatformStandIn> m_platform;
    std::unique_ptr<StandIn::HomePage> m_home;
    std::unique_ptr<StandIn::NotificationServer> m_notify;
    std::unique_ptr<TestProgramFolder> m_folder;
    // A QPointer turns null if the window is deleted elsewhere, and deleting its null data in
    // cleanup does nothing.
    QPointer<TFrmVynShareTool> m_window;
};

void TestWmNoTray::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
    QTest::qWait(500);
    // This is checked only once for the whole run.
    QVERIFY2(!QSystemTrayIcon::isSystemTrayAvailable(), "this desktop must have no tray");
    Sound::SetSilent(true);
}

void TestWmNoTray::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_platform = StartStandIn();
    QVERIFY(m_platform);
    m_home = std::make_unique<StandIn::HomePage>(m_platform->http());
    m_notify = std::make_unique<StandIn::NotificationServer>();
    QVERIFY(m_notify->listen());
    SetNotificationPort(m_notify->port());
    GlobalCustNo = QStringLiteral("C12");
    GlobalUserName = QStringLiteral("demo");
    GlobalPassWord = QStringLiteral("demo123");
    m_window = new TFrmVynShareTool;
}

void TestWmNoTray::cleanup()
{
    delete m_window.data();
    FreeGlobalWebSocket();
    SetNotificationPort(0);
    ClearSignInValues();
    m_notify.reset();
    m_home.reset();
    m_platform.reset();
    m_folder.reset();
}

void TestWmNoTray::awayGoesToTheTaskBar_data()
{
    QTest::addColumn<QString>("away");
    QTest::newRow("close box") << "close";
    QTest::newRow("minimise") << "minimise";
    // The row name is only a label; any value of away other than close or minimise takes the
    // branch that triggers actHideWindow.
    QTest::newRow("隐藏窗口") << "hide";
}

void TestWmNoTray::awayGoesToTheTaskBar()
{
    QFETCH(QString, away);
    m_window->show();
    // Exactly one frame at the notification server before the window is sent away.
    QTRY_COMPARE_WITH_TIMEOUT(m_notify->receivedFrames().size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(m_window), 5000);

    if (away == QLatin1String("close"))
        QVERIFY(Wm::Close(m_window));
    else if (away == QLatin1String("minimise"))
        QVERIFY(Wm::Minimize(m_window));
    else
        m_window->findChild<QAction *>("actHideWindow")->trigger();

    // iconified by the window manager, still a window of the task bar
    QTRY_VERIFY_WITH_TIMEOUT(Wm::NetWmState(m_window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")), 5000);
    // Both the window manager's hidden state and Qt's own minimised state must agree.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isMinimized(), 5000);
    // and it stays there: nothing of the program hides it a moment later
    QTest::qWait(500);
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->isMinimized());
    // No message box was raised on the way.
    QVERIFY(Msg::ShownMessages().isEmpty());

    m_window->findChild<QAction *>("actShowWindow")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(m_window), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!Wm::NetWmState(m_window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")), 5000);
    // Restored means maximised again, not only un-minimised.
    QTRY_VERIFY(m_window->isMaximized());
    QVERIFY(!m_window->isMinimized());
}

// The desktop's tray comes up after the program (a session still starting): from then on the
// window goes into it and comes back from it. Runs last: it gives this desktop a tray.
void TestWmNoTray::trayThatAppearsLaterIsUsed()
{
    m_window->show();
    QTRY_COMPARE_WITH_TIMEOUT(m_notify->receivedFrames().size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(m_window), 5000);
    // The icon object exists even while the desktop has no tray, so it is looked up before the
    // tray appears.
    auto *tray = m_window->findChild<QSystemTrayIcon *>("TrayIcon1");
    QVERIFY(tray);

    // a window manager with a tray takes over the desktop
    QTemporaryDir config;
    QFile preferences(config.filePath(QStringLiteral("preferences")));
    QVERIFY(preferences.open(QIODevice::WriteOnly));
    // A private icewm configuration, passed through ICEWM_PRIVCFG, that turns on its task bar and
    // tray.
    preferences.write("ShowTaskBar=1\nTaskBarShowTray=1\n");
    preferences.close();
    QProcess withTray;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ICEWM_PRIVCFG"), config.path());
    withTray.setProcessEnvironment(env);
    withTray.start(QStringLiteral("icewm"), {QStringLiteral("--replace")});
    QVERIFY(withTray.waitForStarted());
    // Stops icewm on every way out of the test, a failed check included, waiting at most three
    // seconds.
    const auto stop = qScopeGuard([&withTray] {
        withTray.terminate();
        withTray.waitForFinished(3000);
    });
    QVERIFY(Wm::WaitForTray());
    // The icon's geometry turns valid only once the new tray has taken it in.
    QTRY_VERIFY_WITH_TIMEOUT(tray->geometry().isValid(), 10000);

    QVERIFY(Wm::Close(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 5000);
    QVERIFY(Wm::DoubleClickTrayIcon(tray));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible() && Wm::Viewable(m_window), 5000);
    QTRY_VERIFY(m_window->isMaximized());
}

QTEST_MAIN(TestWmNoTray)
#include "tst_wm_notray_main_window.moc"
