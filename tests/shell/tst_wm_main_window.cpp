#include "HomePage.h"
#include "HostedService.h"
#include "NotificationServer.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "uMainPage.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uBaseSearchExcelData.h"
#include "uSearchTargetDataForNetQuarn.h"
#include "uSelectSoft.h"
#include "uSound.h"
#include "uVynShareTool.h"
#include "uWebSocketChannel.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMovie>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <QDeadlineTimer>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

namespace
{

// What the window manager and the X server do is waited for as a hang only: a busy machine
// takes seconds where a quiet one takes a moment.
constexpr int WmWaitMs = 60000;

const QString MaximisedVert = QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT");
const QString MaximisedHorz = QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ");
const QString Hidden = QStringLiteral("_NET_WM_STATE_HIDDEN");

// The native window of the tray's icon: the desktop's tray embeds a window of Qt's own.
QWindow *trayWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->windowHandle())
            return w->windowHandle();
    return nullptr;
}

// Follows whether Qt holds a window's input back behind a modal window; made while the window
// takes input. It watches ahead of the program's own filters, which may lift the block while
// Qt still tells of it, so that the last it hears is how things stand.
class BlockWatch : public QObject
{
public:
    explicit BlockWatch(QWindow *window) : m_window(window) { qApp->installEventFilter(this); }
    bool watching() const { return m_window; }
    bool blocked() const { return m_blocked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_window || watched != m_window)
            return false;
        if (event->type() == QEvent::WindowBlocked)
            m_blocked = true;
        else if (event->type() == QEvent::WindowUnblocked)
            m_blocked = false;
        return false;
    }

private:
    QPointer<QWindow> m_window;
    bool m_blocked = false;
};

// Stops the window manager (Wm::Stop) as a double click reaches a window, ahead of the program,
// which shows its window for it.
class StopAtDoubleClick : public QObject
{
public:
    explicit StopAtDoubleClick(QWindow *window) : m_window(window) { qApp->installEventFilter(this); }
    bool stopped() const { return m_stopped; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_window && watched == m_window && event->type() == QEvent::MouseButtonDblClick && !m_stopped)
            m_stopped = Wm::Stop();
        return false;
    }

private:
    QPointer<QWindow> m_window;
    bool m_stopped = false;
};

// Waits until `holds` is true at two looks in a row: a window manager passes through states of
// its own on the way (Fluxbox rewrites _NET_WM_STATE in steps), and a single look may fall in
// between.
bool settles(const std::function<bool()> &holds)
{
    return QTest::qWaitFor([&] { return holds() && holds(); }, WmWaitMs);
}

// The program's connection to the X server.
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Sends what the program has asked of the X server now, not when its event loop next would.
bool flushToTheXServer()
{
    xcb_connection_t *c = x11Connection();
    return c && xcb_flush(c) > 0;
}

// Waits until `done` without handling a single event of the program's.
bool waitHoldingTheProgram(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(WmWaitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Holds the program's event processing back (nothing here runs its event loop) while the window
// manager maps the window just shown and another X client minimises it through the window
// manager: the program then takes the minimise in before the mapping, as a busy machine makes it.
bool minimisedBeforeTheProgramLooks(QWidget *window)
{
    return flushToTheXServer() && waitHoldingTheProgram([window] { return Wm::Viewable(window); }) &&
           Wm::Minimize(window) &&
           waitHoldingTheProgram([window] { return !Wm::Viewable(window) && Wm::NetWmState(window).contains(Hidden); });
}

xcb_atom_t netWmStateAtom(xcb_connection_t *c)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_STATE"), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The window's _NET_WM_STATE atoms, and a change of them made by another X client than the
// window manager, as the window manager's own writes reach the program.
QList<xcb_atom_t> netWmStateAtoms(QWidget *window)
{
    xcb_connection_t *c = x11Connection();
    QList<xcb_atom_t> atoms;
    if (!c)
        return atoms;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), netWmStateAtom(c), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        atoms = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return atoms;
}

bool setNetWmState(QWidget *window, const QList<xcb_atom_t> &atoms)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return false;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), netWmStateAtom(c), XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.constData());
    // the round trip: the change is made before this returns
    return netWmStateAtoms(window) == atoms;
}

// Holds back, while `holding`, the news of each change of a window's _NET_WM_STATE from the
// program and from Qt, as when the window manager writes it again before they have looked;
// counts what it saw. Made after the program's window: it sees the news first.
class NetWmStateNews : public QAbstractNativeEventFilter
{
public:
    explicit NetWmStateNews(QWidget *window)
        : m_window(window), m_atom(x11Connection() ? netWmStateAtom(x11Connection()) : xcb_atom_t(XCB_ATOM_NONE))
    {
        qApp->installNativeEventFilter(this);
    }
    ~NetWmStateNews() override { qApp->removeNativeEventFilter(this); }
    bool holding = true;
    int held = 0;
    int passed = 0;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !m_window || !m_atom)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (change->window != xcb_window_t(m_window->winId()) || (change->atom != m_atom && !holding))
            return false;
        ++(holding ? held : passed);
        return holding;
    }

private:
    QPointer<QWidget> m_window;
    xcb_atom_t m_atom;
};

// Delivers what the program has queued for itself, its own looks included.
void runWhatIsQueued()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

// The main window under a real window manager with a tray.
class TestWmMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstShowingIsMaximisedOnScreen();
    void restoredDownFitsTheScreen_data();
    void restoredDownFitsTheScreen();
    void backFromTheTray_data();
    void backFromTheTray();
    void backFromTheTrayWhileTheWindowManagerLags_data();
    void backFromTheTrayWhileTheWindowManagerLags();
    void minimisedBeforeTheMappingIsTakenIn_data();
    void minimisedBeforeTheMappingIsTakenIn();
    void homePageCannotBeClosed();
    void trayMenuOverModalWindows_data();
    void trayMenuOverModalWindows();
    void bannerIndicatorAndNoStrip();
    void customerNameShownAsItIs_data();
    void customerNameShownAsItIs();
    void userNameClearOfTheMenuArrow_data();
    void userNameClearOfTheMenuArrow();

private:
    void showAndWait();
    void verifyMaximisedOnScreen();
    void verifyStaysShown();
    QString described() const;
    void sendToTheTray(QString away);

    std::unique_ptr<StandIn::PlatformStandIn> m_platform;
    std::unique_ptr<StandIn::HomePage> m_home;
    std::unique_ptr<StandIn::NotificationServer> m_notify;
    std::unique_ptr<TestProgramFolder> m_folder;
    QPointer<TFrmVynShareTool> m_window;
};

void TestWmMainWindow::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
    QVERIFY(Wm::WaitForTray(WmWaitMs));
    Sound::SetSilent(true);
}

void TestWmMainWindow::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_platform = StartStandIn();
    QVERIFY(m_platform);
    m_home = std::make_unique<StandIn::HomePage>(m_platform->http());
    m_notify = std::make_unique<StandIn::NotificationServer>();
    QVERIFY(m_notify->listen());
    SetNotificationPort(m_notify->port());
    GlobalCustNo = QStringLiteral("C12");
    GlobalCustName = QStringLiteral("演示汽配商行");
    GlobalUserName = QStringLiteral("demo");
    GlobalPassWord = QStringLiteral("demo123");
    m_window = new TFrmVynShareTool;
}

void TestWmMainWindow::cleanup()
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

void TestWmMainWindow::showAndWait()
{
    m_window->show();
    QTRY_COMPARE_WITH_TIMEOUT(m_notify->receivedFrames().size(), 1, WmWaitMs);
}

void TestWmMainWindow::verifyMaximisedOnScreen()
{
    // The window manager gets there in steps of its own (Fluxbox sets one maximised direction
    // a moment before the other), so every state is waited for, all holding at once.
    // A maximised frame may put its thin border beyond the screen, never its title bar.
    const auto maximisedOnScreen = [&] {
        const QRect screen = m_window->screen()->availableGeometry();
        const QStringList state = Wm::NetWmState(m_window);
        return Wm::Viewable(m_window) && state.contains(MaximisedVert) && state.contains(MaximisedHorz) &&
               !state.contains(Hidden) && screen.contains(m_window->geometry()) &&
               screen.adjusted(-8, -8, 8, 8).contains(Wm::FrameOnScreen(m_window)) &&
               m_window->width() >= screen.width() * 9 / 10 && m_window->height() >= screen.height() * 8 / 10;
    };
    QVERIFY2(settles(maximisedOnScreen), qPrintable(described()));
}

// The window as the window manager shows it, for a failure's message.
QString TestWmMainWindow::described() const
{
    const QRect g = m_window->geometry();
    const QRect f = Wm::FrameOnScreen(m_window);
    const QRect screen = m_window->screen()->availableGeometry();
    return QStringLiteral("viewable %1, state %2, geometry %3,%4 %5x%6, frame %7,%8 %9x%10, screen %11,%12 %13x%14")
        .arg(Wm::Viewable(m_window))
        .arg(Wm::NetWmState(m_window).join(QLatin1Char(' ')))
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(f.x())
        .arg(f.y())
        .arg(f.width())
        .arg(f.height())
        .arg(screen.x())
        .arg(screen.y())
        .arg(screen.width())
        .arg(screen.height());
}

// It stays: nothing hides it again a moment later. Nothing that could be waited for comes instead.
void TestWmMainWindow::verifyStaysShown()
{
    QTest::qWait(1000);
    QVERIFY(m_window->isVisible());
    QVERIFY(Wm::Viewable(m_window));
}

void TestWmMainWindow::firstShowingIsMaximisedOnScreen()
{
    showAndWait();
    verifyMaximisedOnScreen();
    QVERIFY(m_window->isMaximized());
}

void TestWmMainWindow::restoredDownFitsTheScreen_data()
{
    QTest::addColumn<bool>("placedBeyondTheTop");
    QTest::addColumn<bool>("maximiseToldLate");
    QTest::addColumn<bool>("inSteps");
    QTest::newRow("from the first showing") << false << false << false;
    // a window manager that keeps the place it was last given as the normal one restores it there
    QTest::newRow("after a normal place taller than the screen, beyond its top") << true << false << false;
    // A busy window manager may write the window's state twice as it maps it, the maximise last,
    // after the program has looked at the first: Qt, reading the second by then, tells of none.
    QTest::newRow("the maximise told after the program looked at the mapping") << false << true << false;
    // the program takes in the window held maximised one way only before the rest of the restore
    QTest::newRow("the height restored first") << false << false << true;
}

// Restored down from maximised, the window lies within the screen's free area, its title bar
// and the banner in reach, centred, whatever size the window manager restores it to.
void TestWmMainWindow::restoredDownFitsTheScreen()
{
    QFETCH(bool, placedBeyondTheTop);
    QFETCH(bool, maximiseToldLate);
    QFETCH(bool, inSteps);
    if (maximiseToldLate) {
        m_window->show();
        QVERIFY(flushToTheXServer());
        QVERIFY(waitHoldingTheProgram([this] { return Wm::Viewable(m_window); }));
        auto stalled = qScopeGuard([] { QVERIFY(Wm::Resume()); });
        QVERIFY(Wm::Stop());
        const QList<xcb_atom_t> maximised = netWmStateAtoms(m_window);
        QVERIFY(Wm::NetWmState(m_window).contains(MaximisedVert));
        NetWmStateNews news(m_window);
        // the window manager's first word, the one the program reads as it takes the mapping in
        QVERIFY(setNetWmState(m_window, {}));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->windowHandle()->isExposed() && news.held > 0, WmWaitMs);
        runWhatIsQueued();
        news.holding = false;
        QVERIFY(setNetWmState(m_window, maximised));
        QTRY_VERIFY_WITH_TIMEOUT(news.passed > 0, WmWaitMs);
        runWhatIsQueued();
        stalled.dismiss();
        QVERIFY(Wm::Resume());
        QTRY_COMPARE_WITH_TIMEOUT(m_notify->receivedFrames().size(), 1, WmWaitMs);
    } else {
        showAndWait();
    }
    verifyMaximisedOnScreen();
    const QRect screen = m_window->screen()->availableGeometry();
    const auto restoredFitting = [&] {
        const QStringList state = Wm::NetWmState(m_window);
        const QRect frame = Wm::FrameOnScreen(m_window);
        const int horizontal = (frame.left() - screen.left()) - (screen.right() - frame.right());
        const int vertical = (frame.top() - screen.top()) - (screen.bottom() - frame.bottom());
        return !m_window->isMaximized() && !state.contains(MaximisedVert) && !state.contains(MaximisedHorz) &&
               Wm::Viewable(m_window) && screen.contains(frame) && frame.top() < m_window->geometry().top() &&
               qAbs(horizontal) <= 2 && qAbs(vertical) <= 2;
    };
    if (placedBeyondTheTop) {
        QVERIFY(Wm::RestoreDown(m_window));
        QVERIFY2(settles(restoredFitting), qPrintable(described()));
        const QRect beyond(screen.left() + 40, screen.top() - 60, 1300, screen.height() + 100);
        QVERIFY(Wm::MoveResize(m_window, beyond));
        // once restored, the window is the dealer's to move: the program leaves this place be
        QTRY_VERIFY2_WITH_TIMEOUT(Wm::FrameOnScreen(m_window).top() < screen.top(), qPrintable(described()), WmWaitMs);
        QVERIFY(Wm::Maximise(m_window));
        verifyMaximisedOnScreen();
    }
    if (inSteps) {
        QVERIFY(Wm::RestoreDownVertically(m_window));
        QVERIFY2(settles([&] {
                     const QStringList state = Wm::NetWmState(m_window);
                     return !state.contains(MaximisedVert) && state.contains(MaximisedHorz) && !m_window->isMaximized();
                 }),
                 qPrintable(described()));
        runWhatIsQueued();
    }
    QVERIFY(Wm::RestoreDown(m_window));
    QVERIFY2(settles(restoredFitting), qPrintable(described()));
    // and it stays there
    QTest::qWait(1000);
    QVERIFY2(settles(restoredFitting), qPrintable(described()));
}

void TestWmMainWindow::backFromTheTray_data()
{
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("back");
    QTest::newRow("close box, 显示窗口") << "close"
                                         << "action";
    QTest::newRow("close box, double click") << "close"
                                             << "double-click";
    QTest::newRow("minimise, 显示窗口") << "minimise"
                                        << "action";
    QTest::newRow("隐藏窗口, double click") << "hide"
                                            << "double-click";
    QTest::newRow("restore down, minimise, double click") << "restore, minimise"
                                                          << "double-click";
    QTest::newRow("restore down, close box, double click") << "restore, close"
                                                           << "double-click";
    QTest::newRow("restore down, 隐藏窗口, 显示窗口") << "restore, hide"
                                                     << "action";
}

// The maximised window shown goes into the tray as `away` says: "close" (its close box),
// "minimise" (the window manager's) or "hide" (隐藏窗口), each after "restore, " to its normal
// size first when asked.
void TestWmMainWindow::sendToTheTray(QString away)
{
    QVERIFY(Wm::Managed(m_window));
    if (away.startsWith(QLatin1String("restore, "))) {
        QVERIFY(Wm::RestoreDown(m_window));
        // restored in both directions, each in a step of its own, and still on screen
        const auto restored = [&] {
            const QStringList state = Wm::NetWmState(m_window);
            return !m_window->isMaximized() && !state.contains(MaximisedVert) && !state.contains(MaximisedHorz) &&
                   Wm::Viewable(m_window);
        };
        QTRY_VERIFY_WITH_TIMEOUT(restored(), WmWaitMs);
        away = away.mid(9);
    }
    if (away == QLatin1String("close"))
        QVERIFY(Wm::Close(m_window));
    else if (away == QLatin1String("minimise"))
        QVERIFY(Wm::Minimize(m_window));
    else
        m_window->findChild<QAction *>("actHideWindow")->trigger();
    // the window manager has let the withdrawn window go before the dealer brings it back
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible() && !Wm::Viewable(m_window) && !Wm::Managed(m_window), WmWaitMs);
    QVERIFY(Msg::ShownMessages().isEmpty());
}

void TestWmMainWindow::backFromTheTray()
{
    QFETCH(QString, away);
    QFETCH(QString, back);
    showAndWait();
    verifyMaximisedOnScreen();
    sendToTheTray(away);
    if (QTest::currentTestFailed())
        return;

    if (back == QLatin1String("action")) {
        m_window->findChild<QAction *>("actShowWindow")->trigger();
    } else if (back.startsWith(QLatin1String("menu"))) {
        auto *tray = m_window->findChild<QSystemTrayIcon *>("TrayIcon1");
        auto *menu = m_window->findChild<QMenu *>("PopupMenu1");
        QVERIFY(tray && menu);
        QVERIFY(Wm::ClickAt(tray->geometry().center(), 3));
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), WmWaitMs);
        QAction *show = m_window->findChild<QAction *>("actShowWindow");
        QCOMPARE(menu->actions().first(), show);
        if (back == QLatin1String("menu keys"))
            QVERIFY(Wm::Keys({QStringLiteral("Down"), QStringLiteral("Return")}));
        else
            QVERIFY(Wm::ClickAt(menu->mapToGlobal(menu->actionGeometry(show).center())));
    } else {
        auto *tray = m_window->findChild<QSystemTrayIcon *>("TrayIcon1");
        QVERIFY(tray && tray->isVisible());
        QVERIFY(Wm::DoubleClickTrayIcon(tray));
    }
    verifyMaximisedOnScreen();
    verifyStaysShown();
    QVERIFY(!Wm::NetWmState(m_window).contains(Hidden));
    QTRY_COMPARE_WITH_TIMEOUT(m_notify->receivedFrames().size(), 2, WmWaitMs);
}

void TestWmMainWindow::backFromTheTrayWhileTheWindowManagerLags_data()
{
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("back");
    // a window iconified from its normal size: the window system tells of that when it is
    // shown again, until the window manager has mapped it
    QTest::newRow("restore down, minimise, double click") << "restore, minimise"
                                                          << "double-click";
    QTest::newRow("restore down, minimise, 显示窗口") << "restore, minimise"
                                                      << "action";
}

// On a busy machine the window manager may take seconds to map the window the dealer brings back
// from the tray after a minimise. Meanwhile the window system still tells of that minimise; the
// window is not sent back into the tray for it.
void TestWmMainWindow::backFromTheTrayWhileTheWindowManagerLags()
{
    QFETCH(QString, away);
    QFETCH(QString, back);
    showAndWait();
    verifyMaximisedOnScreen();
    sendToTheTray(away);
    if (QTest::currentTestFailed())
        return;

    // The window manager stops before the window is shown: at once for 显示窗口, which needs
    // nothing of it, and as the double click arrives, whose clicks a window manager may pass on.
    auto stalled = qScopeGuard([] { QVERIFY(Wm::Resume()); });
    if (back == QLatin1String("action")) {
        QVERIFY(Wm::Stop());
        m_window->findChild<QAction *>("actShowWindow")->trigger();
    } else {
        auto *tray = m_window->findChild<QSystemTrayIcon *>("TrayIcon1");
        QVERIFY(tray && tray->isVisible());
        StopAtDoubleClick stopAt(trayWindow());
        QVERIFY(Wm::DoubleClickTrayIcon(tray));
        QTRY_VERIFY_WITH_TIMEOUT(stopAt.stopped() && m_window->isVisible(), WmWaitMs);
    }
    // The window system tells of the minimise before, as it does until the window is mapped,
    // unless the window manager cleared its state of the window before it stopped, as it may on
    // a busy machine. A hide for that minimise would come within the second the program gives a
    // window manager to say a window is iconified; five give it its chance on a busy machine too.
    // Nothing that could be waited for comes instead.
    bool toldOfTheMinimise = m_window->isMinimized();
    QVERIFY(!QTest::qWaitFor(
        [&] {
            toldOfTheMinimise = toldOfTheMinimise || m_window->isMinimized();
            return !m_window->isVisible();
        },
        5000));
    stalled.dismiss();
    QVERIFY(Wm::Resume());

    verifyMaximisedOnScreen();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isMinimized(), WmWaitMs);
    verifyStaysShown();
    if (!toldOfTheMinimise)
        QSKIP("the window system did not tell of the minimise before this time: nothing stale was passed over");
}

void TestWmMainWindow::minimisedBeforeTheMappingIsTakenIn_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("first showing") << "";
    QTest::newRow("back by 显示窗口 after a minimise") << "minimise";
    QTest::newRow("back by 显示窗口 after restore down and a minimise") << "restore, minimise";
    QTest::newRow("back by 显示窗口 after 隐藏窗口") << "hide";
}

// A minimise the dealer makes as the window appears reaches a busy program before it has taken in
// that the window manager mapped the window: it is no stale one, and the window goes into the tray.
void TestWmMainWindow::minimisedBeforeTheMappingIsTakenIn()
{
    QFETCH(QString, before);
    if (before.isEmpty()) {
        m_window->show();
    } else {
        showAndWait();
        verifyMaximisedOnScreen();
        sendToTheTray(before);
        if (QTest::currentTestFailed())
            return;
        m_window->findChild<QAction *>("actShowWindow")->trigger();
    }
    QVERIFY(minimisedBeforeTheProgramLooks(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible() && !Wm::Managed(m_window), WmWaitMs);
    QVERIFY(Msg::ShownMessages().isEmpty());

    // and it comes back from there as ever
    m_window->findChild<QAction *>("actShowWindow")->trigger();
    verifyMaximisedOnScreen();
    verifyStaysShown();
}

void TestWmMainWindow::trayMenuOverModalWindows_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("source");
    QTest::newRow("退出, answered No") << "actExit" << "Excel";
    QTest::newRow("隐藏窗口") << "actHideWindow" << "Excel";
    QTest::newRow("显示窗口") << "actShowWindow" << "Excel";
    // its showing asks the hosted service, waiting in loops of its own
    QTest::newRow("退出 over the hosted window, answered No") << "actExit" << "hosted";
}

// The tray's menu answers while the dealer searches: the chooser and a search window, each
// modal, are open above the main window.
void TestWmMainWindow::trayMenuOverModalWindows()
{
    QFETCH(QString, item);
    QFETCH(QString, source);
    showAndWait();
    verifyMaximisedOnScreen();
    const QString previousCwd = QDir::currentPath();
    const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(previousCwd); });
    if (source == QLatin1String("hosted")) {
        auto *hosted = StandIn::HostedService::of(m_platform.get());
        QVERIFY(hosted);
        qputenv("VYN_HOSTED_URL", hosted->fixedUrl().toUtf8());
        GlobalLoginUrl = hosted->accountBaseUrl(QStringLiteral("Q1001"));
        GlobalQuarnNo = QStringLiteral("Q1001");
        QDir::setCurrent(m_folder->path());
    }
    // shown as the program shows them, minus the nested loops that would hold this test
    auto openModal = [](QDialog *dialog) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(dialog), WmWaitMs);
    };
    // the tray's window takes clicks before the modal windows open; it must go on taking them
    BlockWatch trayBlocked(trayWindow());
    QVERIFY(trayBlocked.watching());
    const QPointer<QDialog> chooser = new TFrmSelectSoft(m_window);
    openModal(chooser);
    const QPointer<QDialog> search = source == QLatin1String("hosted")
                                         ? static_cast<QDialog *>(new TFrmSearchTargetDataForNetQuarn(chooser))
                                         : new TFrmBaseSearchExcelData(chooser);
    search->setWindowState(Qt::WindowMaximized);
    openModal(search);
    QTRY_COMPARE(QApplication::activeModalWidget(), search.data());

    auto *tray = m_window->findChild<QSystemTrayIcon *>("TrayIcon1");
    auto *menu = m_window->findChild<QMenu *>("PopupMenu1");
    QVERIFY(tray && menu);
    QTRY_VERIFY_WITH_TIMEOUT(!trayBlocked.blocked(), WmWaitMs);
    QVERIFY(Wm::ClickAt(tray->geometry().center(), 3));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), WmWaitMs);
    QAction *action = m_window->findChild<QAction *>(item);
    QVERIFY(action && menu->actions().contains(action));
    Msg::ClearShown();
    Msg::SetNextAnswer(false);
    QVERIFY(Wm::ClickAt(menu->mapToGlobal(menu->actionGeometry(action).center())));
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), WmWaitMs);

    if (item == QLatin1String("actExit")) {
        QTRY_COMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("您确定要退出系统吗？")});
        QVERIFY(m_window->isVisible());
    } else if (item == QLatin1String("actHideWindow")) {
        QTRY_VERIFY_WITH_TIMEOUT(!Wm::Viewable(m_window) && !m_window->isVisible(), WmWaitMs);
    } else {
        verifyMaximisedOnScreen();
    }
    // the search the dealer was in goes on
    QVERIFY(search && chooser);
    QCOMPARE(QApplication::activeModalWidget(), search.data());

    // back in the chooser, the menu still opens
    delete search.data();
    QTRY_COMPARE(QApplication::activeModalWidget(), chooser.data());
    QTRY_VERIFY_WITH_TIMEOUT(!trayBlocked.blocked(), WmWaitMs);
    QVERIFY(Wm::ClickAt(tray->geometry().center(), 3));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), WmWaitMs);
    QVERIFY(Wm::Keys({QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), WmWaitMs);
    delete chooser.data();
}

void TestWmMainWindow::homePageCannotBeClosed()
{
    showAndWait();
    verifyMaximisedOnScreen();
    const QPointer<TFrmMainPage> page = m_window->homePage();
    QVERIFY(page);
    QCOMPARE(m_window->mdiArea()->subWindowList().size(), 1);
    const QPointer<QMdiSubWindow> frame = m_window->mdiArea()->subWindowList().first();
    const Qt::WindowFlags buttons =
        Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    QCOMPARE(frame->windowFlags() & buttons, Qt::WindowFlags());
    QVERIFY(!frame->systemMenu());

    // the keyboard's close of a document window, and a close asked of the frame itself
    m_window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), WmWaitMs);
    frame->setFocus();
    Wm::InputArrivals arrivals;
    QVERIFY(Wm::Keys({QStringLiteral("ctrl+F4")}));
    // the shortcut has run once the key's release has come, and what it closed is deleted
    QVERIFY(arrivals.waitForKeyRelease(Qt::Key_F4, WmWaitMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(frame);
    QVERIFY(!frame->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page && frame);
    QVERIFY(page->isVisible());
    QCOMPARE(m_window->mdiArea()->subWindowList().size(), 1);
    QVERIFY(GlobalPageList->first().Page_Form == page);

    // the program's shut-down still closes it, browser first
    m_window->CloseBrowsersAndWait();
    QVERIFY(!page);
}

namespace {

// The pixels in which two renderings of the same size differ.
QRect differingPixels(const QImage &a, const QImage &b)
{
    QRect box;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y)
        for (int x = 0; x < qMin(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

namespace {

// WCAG's relative luminance of a colour and the contrast ratio of two.
double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

// The timed-publication indicator sits on the banner as its own texts do: no box of its own
// behind it, its caption as legible on the banner as the customer name. The home page starts
// right under the banner.
void TestWmMainWindow::bannerIndicatorAndNoStrip()
{
    showAndWait();
    verifyMaximisedOnScreen();
    auto *banner = m_window->findChild<QWidget *>("rzPanelTitle");
    auto *indicator = m_window->findChild<QWidget *>("rzPanelMainAutoPublish");
    auto *caption = m_window->findChild<QLabel *>("RzLabelMainAutoPublish");
    auto *stop = m_window->findChild<QToolButton *>("rzToolBtnMainCanelPublish");
    auto *customer = m_window->findChild<QLabel *>("RzLabelCustName");
    QVERIFY(banner && indicator && caption && stop && customer);

    const QPointer<QWidget> page = m_window->homePage();
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    const QRect bannerArea(banner->mapTo(m_window, QPoint(0, 0)), banner->size());
    const QRect pageArea(page->mapTo(m_window, QPoint(0, 0)), page->size());
    QCOMPARE(pageArea.top(), bannerArea.bottom() + 1);
    QCOMPARE(pageArea.left(), 0);
    QCOMPARE(pageArea.width(), m_window->width());
    QCOMPARE(pageArea.bottom(), m_window->height() - 1);

    QVERIFY(!indicator->isVisible());
    const QImage without = banner->grab().toImage();
    m_window->WM_AUTOPUBLISHSTATE(1);
    QTRY_VERIFY(indicator->isVisible() && caption->width() > 0);
    // drawn as the dealer sees it: the banner's row laid out again with the indicator in it,
    // its animation at a frame
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *animation = m_window->findChild<QLabel *>("imgMainAutoPublish");
    QVERIFY(animation && animation->movie());
    QTRY_VERIFY(!animation->movie()->currentPixmap().isNull());
    QCOMPARE(indicator->parentWidget(), banner);
    QVERIFY(QRect(QPoint(0, 0), banner->size()).contains(indicator->geometry()));
    const QImage with = banner->grab().toImage();
    QCOMPARE(with.size(), without.size());

    // the indicator's own background, between and around its controls, is the banner's
    QRegion background(indicator->geometry());
    for (QWidget *child : indicator->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            background -= QRect(indicator->mapTo(banner, child->pos()), child->size());
    int pixels = 0, changed = 0;
    for (const QRect &r : background)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x, ++pixels)
                if (with.pixel(x, y) != without.pixel(x, y))
                    ++changed;
    QVERIFY(pixels > 0);
    QVERIFY2(changed * 20 <= pixels, qPrintable(QStringLiteral("%1 of %2 background pixels changed").arg(changed).arg(pixels)));

    // the animation turns on the banner, not on a tile of its own
    QVERIFY(animation->isVisible());
    const QRect drawn = QStyle::alignedRect(animation->layoutDirection(), animation->alignment(),
                                            animation->movie()->currentPixmap().size(), animation->contentsRect());
    QVERIFY(!drawn.isEmpty());
    const QRect tile(animation->mapTo(banner, drawn.topLeft()), drawn.size());
    int bannerPixels = 0;
    for (int y = tile.top(); y <= tile.bottom(); ++y)
        for (int x = tile.left(); x <= tile.right(); ++x)
            if (with.pixel(x, y) == without.pixel(x, y))
                ++bannerPixels;
    QVERIFY2(bannerPixels * 4 >= tile.width() * tile.height(),
             qPrintable(QStringLiteral("%1 of %2x%3").arg(bannerPixels).arg(tile.width()).arg(tile.height())));

    // The strongest contrast of a text's pixels with what is behind them: the colour that
    // covers most of the control.
    auto textContrast = [&](QWidget *w) {
        const QRect r(w->mapTo(banner, QPoint(0, 0)), w->size());
        QHash<QRgb, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ++counts[with.pixel(x, y)];
        QRgb behind = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(behind))
                behind = it.key();
        double best = 1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                best = qMax(best, contrast(with.pixel(x, y), behind));
        return best;
    };
    QCOMPARE(customer->text(), GlobalCustName);
    QVERIFY(stop->isVisible());
    for (QWidget *text : {static_cast<QWidget *>(customer), static_cast<QWidget *>(caption), static_cast<QWidget *>(stop)}) {
        const double c = textContrast(text);
        QVERIFY2(c >= 3, qPrintable(QStringLiteral("%1: contrast %2").arg(text->objectName()).arg(c)));
    }

    m_window->WM_AUTOPUBLISHSTATE(0);
    QTRY_VERIFY(!indicator->isVisible());
}

void TestWmMainWindow::customerNameShownAsItIs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("fake red notice") << "<font size=7 color=#ff0000>账户已冻结，点此解冻</font>";
    QTest::newRow("link to a local file") << "<a href='file:///tmp/payload.sh'>演示汽配商行</a>";
    QTest::newRow("picture") << "<img src='file:///etc/passwd'>演示";
    QTest::newRow("entities") << "&lt;演示&gt; &amp; <b>汽配</b>";
    QTest::newRow("plain") << "演示汽配商行";
}

// The customer name of the sign-in reply is the platform's text: the banner shows its
// characters, markup included, and renders none of it.
void TestWmMainWindow::customerNameShownAsItIs()
{
    QFETCH(QString, name);
    GlobalCustName = name;
    showAndWait();
    verifyMaximisedOnScreen();
    auto *label = m_window->findChild<QLabel *>("RzLabelCustName");
    QVERIFY(label);
    QCOMPARE(label->text(), name);
    QCOMPARE(ReadableText(label), name);
    QTRY_VERIFY(label->isVisible() && label->width() > 0);
    QVERIFY(label->sizeHint().height() <= label->fontMetrics().height() * 3 / 2);
    const QImage shown = label->grab().toImage();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            QVERIFY2(!(c.red() > 200 && c.green() < 80 && c.blue() < 80), "red text on the banner");
        }
}

void TestWmMainWindow::userNameClearOfTheMenuArrow_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("demo") << "demo";
    QTest::newRow("one letter") << "w";
    QTest::newRow("long") << "dealer_account_2024";
    QTest::newRow("Chinese") << "汽配商行管理员";
}

// The drop-down arrow of the user button stands beside the user name, not on it.
void TestWmMainWindow::userNameClearOfTheMenuArrow()
{
    QFETCH(QString, user);
    GlobalUserName = user;
    showAndWait();
    verifyMaximisedOnScreen();
    auto *button = m_window->findChild<QToolButton *>("rzToolBtnUserName");
    QVERIFY(button);
    QTRY_COMPARE(button->text(), user);
    QTRY_VERIFY(button->isVisible() && button->width() > 0);

    // Each rendering at the button's present size: with the arrow, without it, and without text.
    const QImage withArrow = button->grab().toImage();
    QMenu *menu = button->menu();
    button->setMenu(nullptr);
    const QImage withoutArrow = button->grab().toImage();
    button->setText(QString());
    const QImage blank = button->grab().toImage();
    button->setText(user);
    button->setMenu(menu);

    const QRect arrow = differingPixels(withArrow, withoutArrow);
    const QRect text = differingPixels(withoutArrow, blank);
    QVERIFY(!arrow.isEmpty());
    QVERIFY(!text.isEmpty());
    QVERIFY2(!arrow.intersects(text), qPrintable(QStringLiteral("arrow %1,%2 %3x%4 on text %5,%6 %7x%8")
                                                     .arg(arrow.x())
                                                     .arg(arrow.y())
                                                     .arg(arrow.width())
                                                     .arg(arrow.height())
                                                     .arg(text.x())
                                                     .arg(text.y())
                                                     .arg(text.width())
                                                     .arg(text.height())));
}

QTEST_MAIN(TestWmMainWindow)
#include "tst_wm_main_window.moc"
