#include "uVynShareTool.h"

#include "uBaseForm.h"
#include "uErrors.h"
#include "uMainPage.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSelectSoft.h"
#include "uSynchronousWait.h"
#include "uTimerThread.h"
#include "uWebSocketChannel.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMovie>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

#ifdef VYN_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#if QT_CONFIG(xcb)
#define VYN_X11_WINDOWS
#endif
#endif

QList<TFrmPageList> *GlobalPageList = nullptr;
QPointer<TFrmVynShareTool> FrmVynShareTool;

namespace {

const QString TabPrefix = QStringLiteral("rzTabSheet_");
const char *const ImageIndexProperty = "ImageIndex";
const QString ExitQuestion = QStringLiteral("您确定要退出系统吗？");
const QString StopPublishQuestion = QStringLiteral("您确定要停止自动发布吗?");
// Checks, 50 ms apart, for the window manager to hold a minimised window iconified.
constexpr int IconifiedTries = 20;
// The program's own choice of the window's restored size, where the screen has room for it.
constexpr QSize NormalSize(1200, 800);
// A window manager's frame before it has framed the window: title bar and borders, on the large
// side of those of common window managers.
constexpr QMargins GuessedFrame(8, 32, 8, 8);
// Corrections of one restore: a window manager that answers each with a place of its own is not
// chased.
constexpr int RestoreFitTries = 3;

// The window's geometry, at most `wanted` large, such that its frame lies centred within `area`.
QRect fittedNormalGeometry(const QRect &area, const QMargins &frame, const QSize &wanted)
{
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    const QSize size = wanted.boundedTo(room).expandedTo(QSize(1, 1));
    const int x = area.left() + (area.width() - (size.width() + frame.left() + frame.right())) / 2 + frame.left();
    const int y = area.top() + (area.height() - (size.height() + frame.top() + frame.bottom())) / 2 + frame.top();
    return QRect(QPoint(x, y), size);
}

// Holds back painting of the window while pages are switched.
class UpdateLock
{
public:
    explicit UpdateLock(QWidget *w) : m_widget(w), m_was(w->updatesEnabled()) { w->setUpdatesEnabled(false); }
    ~UpdateLock()
    {
        if (m_widget)
            m_widget->setUpdatesEnabled(m_was);
    }

private:
    QPointer<QWidget> m_widget;
    bool m_was;
};

QWidget *frameOf(QWidget *form)
{
    if (form)
        if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
            return sub;
    return form;
}

#ifdef VYN_X11_WINDOWS
// The X connection when the program runs on X11, else null.
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t x11Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

constexpr quint32 IconicState = 3;

// Calls `changed` after each change the window manager makes to the window's _NET_WM_STATE. Qt
// reads the property when it handles a change and tells only of a state unlike the one it last
// told of: a window manager that writes the property twice in a row, the maximise last, reaches
// the program as no change at all, whatever the program read in between.
class WindowStateWatch : public QAbstractNativeEventFilter
{
public:
    WindowStateWatch(QWidget *window, std::function<void()> changed)
        : m_window(window), m_changed(std::move(changed)),
          m_netWmState(x11Connection() ? x11Atom(x11Connection(), "_NET_WM_STATE") : xcb_atom_t(XCB_ATOM_NONE))
    {
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !m_netWmState || !m_window)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // after Qt has taken the change in; the look reads the window manager's word as it is then
        if (change->atom == m_netWmState && m_window->internalWinId()
            && change->window == xcb_window_t(m_window->internalWinId()))
            QMetaObject::invokeMethod(m_window, m_changed, Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_changed;
    xcb_atom_t m_netWmState;
};
#endif

// Asks the window manager to iconify the window, as its own minimise button does. Qt's
// minimise also sends the window's other states again, which a window manager may take as a
// request to restore it.
void iconify(QWidget *window)
{
#ifdef VYN_X11_WINDOWS
    if (xcb_connection_t *c = x11Connection()) {
        if (const xcb_atom_t changeState = x11Atom(c, "WM_CHANGE_STATE")) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = xcb_window_t(window->winId());
            event.type = changeState;
            event.data.data32[0] = IconicState;
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&event));
            xcb_flush(c);
            return;
        }
    }
#endif
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
}

// How the window manager holds the window maximised, as its _NET_WM_STATE says: Qt's own state
// is the one the program set until the window manager's word arrives. Some window managers
// maximise and restore one direction a moment before the other.
enum class Maximised { None, OneWay, Both };

Maximised maximisedNow(QWidget *window)
{
#ifdef VYN_X11_WINDOWS
    if (xcb_connection_t *c = x11Connection()) {
        const xcb_atom_t netWmState = x11Atom(c, "_NET_WM_STATE");
        const xcb_atom_t vertical = x11Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
        const xcb_atom_t horizontal = x11Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
        if (netWmState && vertical && horizontal) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, xcb_window_t(window->winId()), netWmState, XCB_ATOM_ATOM, 0, 64), nullptr);
            bool hasVertical = false, hasHorizontal = false;
            if (reply && reply->format == 32) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
                for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
                    hasVertical = hasVertical || atoms[i] == vertical;
                    hasHorizontal = hasHorizontal || atoms[i] == horizontal;
                }
            }
            free(reply);
            return hasVertical && hasHorizontal ? Maximised::Both
                   : hasVertical || hasHorizontal ? Maximised::OneWay
                                                  : Maximised::None;
        }
    }
#endif
    return window->isMaximized() ? Maximised::Both : Maximised::None;
}

// Whether the window manager holds the window iconified now: its WM_STATE says so and the window
// is not viewable. Qt's own minimised state can be stale: a window iconified from its normal
// size, then withdrawn into the tray, is reported minimised for a moment when it is mapped again,
// before the window manager's state arrives. A window manager may also leave WM_STATE iconic on a
// withdrawn window until it maps it again.
bool iconifiedNow(QWidget *window)
{
#ifdef VYN_X11_WINDOWS
    if (xcb_connection_t *c = x11Connection()) {
        const xcb_atom_t wmState = x11Atom(c, "WM_STATE");
        if (!wmState)
            return window->isMinimized();
        const auto id = xcb_window_t(window->winId());
        const xcb_get_property_cookie_t stateCookie = xcb_get_property(c, 0, id, wmState, wmState, 0, 2);
        const xcb_get_window_attributes_cookie_t mapCookie = xcb_get_window_attributes(c, id);
        xcb_get_property_reply_t *state = xcb_get_property_reply(c, stateCookie, nullptr);
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c, mapCookie, nullptr);
        const bool iconic = state && state->format == 32 && xcb_get_property_value_length(state) >= 4
                            && *static_cast<const quint32 *>(xcb_get_property_value(state)) == IconicState
                            && attributes && attributes->map_state != XCB_MAP_STATE_VIEWABLE;
        free(state);
        free(attributes);
        return iconic;
    }
#endif
    return window->isMinimized();
}

// Qt blocks input to every window but the topmost modal one and what is transient for it;
// the tray's own window too, so that its menu would not open while the dealer searches. The
// tray's window is kept transient for the topmost modal window, which lets its clicks through.
class TrayAboveModalWindows : public QObject
{
public:
    explicit TrayAboveModalWindows(QObject *parent) : QObject(parent)
    {
        m_follow.setSingleShot(true);
        m_follow.setInterval(0);
        connect(&m_follow, &QTimer::timeout, this, &TrayAboveModalWindows::follow);
        qApp->installEventFilter(this);
    }

    // Nothing is asked of `watched`: every object's events pass here, those of the browser's
    // own objects too, which carry no type information.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::WindowBlocked:
            // at once when Qt blocks the tray, so that no click in between is lost
            for (QWindow *tray : trayWindows())
                if (watched == tray)
                    follow();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            // a widget's show comes before its native window is modal, the window's after
            m_follow.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The desktop's tray embeds a window of Qt's own, not one of the program's.
    static QList<QWindow *> trayWindows()
    {
        QList<QWindow *> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QSystemTrayIconSys") && w->windowHandle())
                windows << w->windowHandle();
        return windows;
    }

    void follow()
    {
        QWindow *above = QGuiApplication::modalWindow();
        for (QWindow *tray : trayWindows())
            if (tray->transientParent() != above)
                tray->setTransientParent(above);
    }

    QTimer m_follow;
};

QString entryClassName(const TFrmPageList &entry)
{
    return entry.Page_Name.mid(TabPrefix.size());
}

} // namespace

void SendAutoPublishState(qint64 lParam)
{
    if (auto *w = qobject_cast<TFrmVynShareTool *>(MainFormHandle.data()))
        w->WM_AUTOPUBLISHSTATE(lParam);
}

void StopGlobalTimerThread()
{
    StopTimerThread(GlobalTimerThread.data());
}

static void initResources()
{
    // The resources live in a static library, whose initialiser the linker would drop.
    Q_INIT_RESOURCE(resources);
}

TFrmVynShareTool::TFrmVynShareTool(QWidget *parent) : QMainWindow(parent)
{
    initResources();
    setObjectName(QStringLiteral("FrmVynShareTool"));
    setWindowTitle(QStringLiteral("Vyn云工具"));
    setWindowIcon(QIcon(QStringLiteral(":/images/VynShareTool.png")));
    // first: what is set on the window after this survives until it is shown
    PrepareForBrowser(this);
    // the place it takes when restored, or where nothing manages windows
    if (QScreen *place = screen()) {
        m_guessedGeometry = fittedNormalGeometry(place->availableGeometry(), GuessedFrame, NormalSize);
        setGeometry(m_guessedGeometry);
    } else {
        resize(NormalSize);
    }
    setWindowState(Qt::WindowMaximized);
#ifdef VYN_X11_WINDOWS
    if (x11Connection()) {
        m_stateWatch = std::make_unique<WindowStateWatch>(this, [this] {
            if (isVisible())
                lookAtMaximised();
        });
        QCoreApplication::instance()->installNativeEventFilter(m_stateWatch.get());
    }
#endif
    // The window lives on in the tray; only the exit command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    buildControls();
    FormCreate();
}

TFrmVynShareTool::~TFrmVynShareTool()
{
    FormDestroy();
}

void TFrmVynShareTool::buildControls()
{
    auto makeAction = [this](const char *name, const QString &text, void (TFrmVynShareTool::*handler)()) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    actShowWindow = makeAction("actShowWindow", QStringLiteral("显示窗口"), &TFrmVynShareTool::actShowWindowExecute);
    actHideWindow = makeAction("actHideWindow", QStringLiteral("隐藏窗口"), &TFrmVynShareTool::actHideWindowExecute);
    actExit = makeAction("actExit", QStringLiteral("退出"), &TFrmVynShareTool::actExitExecute);
    actPublishPart = makeAction("actPublishPart", QStringLiteral("发布配件"), &TFrmVynShareTool::actPublishPartExecute);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    rzPanelTitle = new QFrame(central);
    rzPanelTitle->setObjectName(QStringLiteral("rzPanelTitle"));
    rzPanelTitle->setFixedHeight(50);
    rzPanelTitle->setStyleSheet(
        QStringLiteral("#rzPanelTitle { border-image: url(:/images/banner.png) 0 0 0 0 stretch stretch; }"));
    auto *banner = new QHBoxLayout(rzPanelTitle);
    banner->setContentsMargins(8, 4, 8, 4);

    const QString bannerButton = QStringLiteral("QToolButton { color: white; font-weight: bold; border: none; }");
    rzToolBtnPublishPart = new QToolButton(rzPanelTitle);
    rzToolBtnPublishPart->setObjectName(QStringLiteral("rzToolBtnPublishPart"));
    rzToolBtnPublishPart->setDefaultAction(actPublishPart);
    rzToolBtnPublishPart->setStyleSheet(bannerButton);
    rzToolBtnMyMsg = new QToolButton(rzPanelTitle);
    rzToolBtnMyMsg->setObjectName(QStringLiteral("rzToolBtnMyMsg"));
    rzToolBtnMyMsg->setText(QStringLiteral("我的消息"));
    rzToolBtnMyMsg->setStyleSheet(bannerButton);
    connect(rzToolBtnMyMsg, &QToolButton::clicked, this, &TFrmVynShareTool::rzToolBtnMyMsgClick);

    rzPanelMainAutoPublish = new QFrame(rzPanelTitle);
    rzPanelMainAutoPublish->setObjectName(QStringLiteral("rzPanelMainAutoPublish"));
    auto *indicator = new QHBoxLayout(rzPanelMainAutoPublish);
    indicator->setContentsMargins(4, 2, 4, 2);
    imgMainAutoPublish = new QLabel(rzPanelMainAutoPublish);
    imgMainAutoPublish->setObjectName(QStringLiteral("imgMainAutoPublish"));
    m_autoPublishMovie = new QMovie(QStringLiteral(":/images/autopublish_banner.gif"), QByteArray(), this);
    imgMainAutoPublish->setMovie(m_autoPublishMovie);
    RzLabelMainAutoPublish = new QLabel(QStringLiteral("已开启自动发布"), rzPanelMainAutoPublish);
    RzLabelMainAutoPublish->setObjectName(QStringLiteral("RzLabelMainAutoPublish"));
    // On the banner as its other texts are: a blue caption would vanish into the blue.
    RzLabelMainAutoPublish->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    rzToolBtnMainCanelPublish = new QToolButton(rzPanelMainAutoPublish);
    rzToolBtnMainCanelPublish->setObjectName(QStringLiteral("rzToolBtnMainCanelPublish"));
    rzToolBtnMainCanelPublish->setText(QStringLiteral("是否取消发布？"));
    rzToolBtnMainCanelPublish->setStyleSheet(
        QStringLiteral("QToolButton { color: white; background: #c62828; border: none; border-radius: 3px;"
                       " padding: 2px 6px; }"
                       " QToolButton:hover { background: #e53935; }"));
    connect(rzToolBtnMainCanelPublish, &QToolButton::clicked, this,
            &TFrmVynShareTool::rzToolBtnMainCanelPublishClick);
    indicator->addWidget(imgMainAutoPublish);
    indicator->addWidget(RzLabelMainAutoPublish);
    indicator->addWidget(rzToolBtnMainCanelPublish);
    rzPanelMainAutoPublish->hide();

    RzLabelCustName = new QLabel(rzPanelTitle);
    RzLabelCustName->setObjectName(QStringLiteral("RzLabelCustName"));
    // the platform's text, never markup of its choosing
    RzLabelCustName->setTextFormat(Qt::PlainText);
    RzLabelCustName->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));

    pmExit = new QMenu(this);
    pmExit->setObjectName(QStringLiteral("pmExit"));
    QAction *exitItem = pmExit->addAction(QStringLiteral("退出") + QString(44, QLatin1Char(' ')));
    exitItem->setObjectName(QStringLiteral("mniExit"));
    connect(exitItem, &QAction::triggered, this, &TFrmVynShareTool::actExitExecute);
    rzToolBtnUserName = new QToolButton(rzPanelTitle);
    rzToolBtnUserName->setObjectName(QStringLiteral("rzToolBtnUserName"));
    rzToolBtnUserName->setMenu(pmExit);
    rzToolBtnUserName->setPopupMode(QToolButton::InstantPopup);
    // the drop-down arrow gets room of its own beside the name instead of covering its end
    rzToolBtnUserName->setStyleSheet(bannerButton +
                                     QStringLiteral(" QToolButton { padding-right: 14px; }"
                                                    " QToolButton::menu-indicator { subcontrol-origin: padding;"
                                                    " subcontrol-position: right center; }"));

    banner->addWidget(rzToolBtnPublishPart);
    banner->addWidget(rzToolBtnMyMsg);
    banner->addStretch(1);
    banner->addWidget(rzPanelMainAutoPublish);
    banner->addWidget(RzLabelCustName);
    banner->addWidget(rzToolBtnUserName);

    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    m_mdiArea->setBackground(Qt::white);

    RzPageControlVyn = new QTabWidget(central);
    RzPageControlVyn->setObjectName(QStringLiteral("RzPageControlVyn"));
    RzPageControlVyn->setTabsClosable(true);
    RzPageControlVyn->hide();
    connect(RzPageControlVyn, &QTabWidget::currentChanged, this, &TFrmVynShareTool::RzPageControlVynChange);
    connect(RzPageControlVyn, &QTabWidget::tabCloseRequested, this, [this](int index) {
        RunHandler([&] {
            QWidget *tab = RzPageControlVyn->widget(index);
            const QString caption = RzPageControlVyn->tabText(index);
            if (tab && caption != QStringLiteral("首页") && caption != QStringLiteral("发布配件"))
                CloseTabSheet(tab);
        });
    });
    connect(RzPageControlVyn, &QTabWidget::tabBarDoubleClicked, this, [this] {
        RunHandler([&] {
            if (QWidget *tab = RzPageControlVyn->currentWidget())
                CloseTabSheet(tab);
        });
    });

    column->addWidget(rzPanelTitle);
    column->addWidget(m_mdiArea, 1);
    column->addWidget(RzPageControlVyn);
    setCentralWidget(central);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(actShowWindow);
    PopupMenu1->addAction(actHideWindow);
    PopupMenu1->addAction(actExit);
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Vyn云工具"));
    TrayIcon1->setContextMenu(PopupMenu1);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            actShowWindowExecute();
    });
    // shown also without a tray now: it docks when the desktop's tray appears
    TrayIcon1->show();
    new TrayAboveModalWindows(TrayIcon1);
}

void TFrmVynShareTool::FormCreate()
{
    GlobalLoginUrl.clear();
    GlobalQuarnNo.clear();
    delete GlobalPageList;
    GlobalPageList = new QList<TFrmPageList>;
    CanChange = true;
    MainFormHandle = this;
    if (m_autoPublishMovie->isValid())
        m_autoPublishMovie->start();
}

void TFrmVynShareTool::FormDestroy()
{
    if (GlobalPageList) {
        for (TFrmPageList &entry : *GlobalPageList) {
            entry.Page_Form = nullptr;
            entry.Page_Tab = nullptr;
        }
        delete GlobalPageList;
        GlobalPageList = nullptr;
    }
    StopGlobalTimerThread();
    // the program's end: a thread's connect or statement under way gets its time to return
    WaitForStoppedTimerThreads(TimerThreadExitWaitMs());
}

void TFrmVynShareTool::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        ++m_showings;
        m_mappedSinceShowing = false;
        m_heldMaximised = false;
        FormShow();
    }
}

bool TFrmVynShareTool::event(QEvent *event)
{
    // the native window, made anew at times, tells when the window manager has mapped it
    if (event->type() == QEvent::WinIdChange && windowHandle())
        windowHandle()->installEventFilter(this);
    return QMainWindow::event(event);
}

bool TFrmVynShareTool::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != windowHandle() || !windowHandle())
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowManagerMapped(m_showings);
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) {
        // The native window's geometry is the window manager's word; the widget's takes what the
        // program asks for at once.
        lookAtMaximised();
        if (m_restoreFitTries > 0)
            fitRestoredWindow();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Once the window manager has mapped the window the program showed, a minimise the window system
// reports is the window manager's own, and one that came before is looked at again: on a busy
// machine it can reach the program ahead of the mapping that preceded it.
void TFrmVynShareTool::windowManagerMapped(quint64 showing)
{
    if (showing != m_showings || m_mappedSinceShowing)
        return;
    m_mappedSinceShowing = true;
    const bool activate = m_activateOnMapping == showing;
    m_activateOnMapping = 0;
    // The window manager's own word decides: Qt tells of no minimise at all when each of its looks
    // since it last told of one found the window iconified.
    QTimer::singleShot(0, this, [this, showing, activate] {
        if (showing != m_showings || !isVisible())
            return;
        if (iconifiedNow(this)) {
            ApplicationEvents1Minimize();
            return;
        }
        lookAtMaximised();
        if (activate)
            activateWindow();
        if (isMinimized())
            hideOnceIconified(1);
    });
}

void TFrmVynShareTool::FormShow()
{
    if (m_inFormShow)
        return;
    m_inFormShow = true;
    RunHandler([this] {
        RzLabelCustName->setText(GlobalCustName);
        rzToolBtnUserName->setText(GlobalUserName);
        BaseOpenMDIForm(FrmMainPage, this);
        SearchMDIForm(QStringLiteral("TFrmMainPage"));
        ConnectMessageWebSocket();
    });
    m_inFormShow = false;
    emit formShown();
}

bool TFrmVynShareTool::FormClose()
{
    return Msg::Question(ExitQuestion);
}

void TFrmVynShareTool::closeEvent(QCloseEvent *event)
{
    if (m_exiting) {
        event->accept();
        return;
    }
    // The window's own close button only sends the window into the tray.
    if (event->spontaneous()) {
        event->ignore();
        ApplicationEvents1Minimize();
        return;
    }
    // already answered Yes: the end follows the write-back under way
    if (ProgramEndHeld()) {
        event->ignore();
        return;
    }
    bool yes = false;
    RunHandler([&] { yes = FormClose(); });
    if (!yes || !endConfirmed()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TFrmVynShareTool::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() && isVisible())
        lookAtMaximised();
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !isVisible())
        return;
    // The program's own minimise goes into the tray at once, whatever state the window system
    // reports meanwhile. One that the window system reports goes once the window manager holds
    // the window iconified (see iconifiedNow): Qt may take it back the next moment. One reported
    // before the window manager has mapped the window shown from the tray tells of the minimise
    // before: Qt keeps a withdrawn window's iconic state, and a window manager may keep its
    // WM_STATE iconic, until the window manager maps it again, which on a busy machine may take
    // seconds. Which of the two it is shows once the window manager has mapped the window.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                ApplicationEvents1Minimize();
        });
    else if (m_mappedSinceShowing)
        hideOnceIconified(0);
}

// Follows the window manager's maximised state of the window shown, as the X server tells it:
// Qt tells of no change when a maximise and a restore come between two of its looks. Only a
// window the window manager has held maximised is restored down: one may map it in another state
// first and maximise it a moment later, or keep the state it had when it was iconified.
void TFrmVynShareTool::lookAtMaximised()
{
    const Maximised maximised = maximisedNow(this);
    if (maximised == Maximised::Both) {
        m_heldMaximised = true;
        m_restoreFitTries = 0;
        if (windowHandle())
            m_maximisedGeometry = windowHandle()->geometry();
    } else if (maximised == Maximised::None && m_heldMaximised && !iconifiedNow(this)) {
        m_heldMaximised = false;
        m_restoreFitTries = RestoreFitTries;
        m_restoreLanded = false;
        m_lastFitLook = QRect();
        QTimer::singleShot(0, this, &TFrmVynShareTool::fitRestoredWindow);
    }
}

// Restored down, the window lies within the free area of its screen, its title bar in reach,
// whatever the window manager made of the size asked for: one may restore it to the size it had
// maximised, another to a size taller than the screen, placed with its title bar above the top.
// Once a restore has landed within the area, the window is the dealer's to move: only the places
// the program chose are fitted then, as a window manager may restore in steps and reach one of
// them last.
void TFrmVynShareTool::fitRestoredWindow()
{
    QScreen *place = screen();
    QWindow *native = windowHandle();
    if (m_restoreFitTries <= 0 || !place || !native || !isVisible() || maximisedNow(this) != Maximised::None
        || iconifiedNow(this)) {
        m_restoreFitTries = 0;
        return;
    }
    const QRect area = place->availableGeometry();
    const QRect window = native->geometry();
    const QRect frame = native->frameGeometry();
    // nothing new from the window manager since the last look
    if (window == m_lastFitLook)
        return;
    m_lastFitLook = window;
    // A window manager may tell of the restore before it gives the window its new size. The
    // place the program chose before the window was framed is centred now with the real frame.
    const bool programsChoice = window == m_maximisedGeometry || window == m_guessedGeometry;
    if (!programsChoice && (m_restoreLanded || area.contains(frame))) {
        m_restoreLanded = true;
        return;
    }
    --m_restoreFitTries;
    const QMargins margins(window.left() - frame.left(), window.top() - frame.top(), frame.right() - window.right(),
                           frame.bottom() - window.bottom());
    const QRect fitted = fittedNormalGeometry(area, margins, programsChoice ? NormalSize : window.size());
    if (fitted == window)
        m_restoreFitTries = 0;
    else
        setGeometry(fitted);
}

// A window manager that never says the window is iconified gets a second. A window shown
// again since is not hidden for this minimise.
void TFrmVynShareTool::hideOnceIconified(int tries)
{
    QTimer::singleShot(tries == 0 ? 0 : 50, this, [this, tries, showing = m_showings] {
        if (showing != m_showings || !isVisible() || !isMinimized())
            return;
        if (tries >= IconifiedTries || iconifiedNow(this))
            ApplicationEvents1Minimize();
        else
            hideOnceIconified(tries + 1);
    });
}

void TFrmVynShareTool::ApplicationEvents1Minimize()
{
    // Without a tray (none on this desktop, or not there yet) a hidden window could never come
    // back: it goes to the task bar instead. A hidden window keeps no minimised state, which
    // would map it iconified when it is shown again.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!isMinimized())
            iconify(this);
        return;
    }
    hide();
}

void TFrmVynShareTool::actShowWindowExecute()
{
    RunHandler([this] {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        show();
        raise();
        // Qt would ask for the activation of a window not yet mapped once the window manager
        // maps it, which also undoes a minimise the dealer made meanwhile.
        if (m_mappedSinceShowing)
            activateWindow();
        else
            m_activateOnMapping = m_showings;
    });
}

void TFrmVynShareTool::actHideWindowExecute()
{
    RunHandler([this] { ApplicationEvents1Minimize(); });
}

void TFrmVynShareTool::actExitExecute()
{
    RunHandler([this] {
        if (ProgramEndHeld() || !Msg::Question(ExitQuestion))
            return;
        endConfirmed();
    });
}

bool TFrmVynShareTool::endConfirmed()
{
    // An upload whose answer is known writes it back first; its action then returns, and the
    // program ends.
    return EndAfterOutcomeWriteBack([window = QPointer<TFrmVynShareTool>(this)] {
        if (window)
            window->endApplication();
    });
}

void TFrmVynShareTool::endApplication()
{
    m_exiting = true;
    CloseBrowsersAndWait();
    // quit() would first offer every window a close, which hides this one into the tray
    QCoreApplication::exit(0);
}

void TFrmVynShareTool::actPublishPartExecute()
{
    RunHandler([this] {
        if (PublishPartsHook)
            PublishPartsHook(this);
        else
            ShowSourceChooser(this);
    });
}

void TFrmVynShareTool::rzToolBtnMainCanelPublishClick()
{
    RunHandler([this] {
        if (!Msg::Question(StopPublishQuestion))
            return;
        rzPanelMainAutoPublish->hide();
        StopGlobalTimerThread();
    });
}

void TFrmVynShareTool::rzToolBtnMyMsgClick() {}

void TFrmVynShareTool::WM_AUTOPUBLISHSTATE(qint64 lParam)
{
    ShowAutoPublishImage(lParam);
}

void TFrmVynShareTool::ShowAutoPublishImage(qint64 lParam)
{
    rzPanelMainAutoPublish->setVisible(lParam == 1);
}

TFrmMainPage *TFrmVynShareTool::homePage() const
{
    return FrmMainPage.data();
}

void TFrmVynShareTool::openMDIForm(const QString &className, const std::function<QWidget *()> &create)
{
    UpdateLock lock(this);
    aPTFrmPageList = SearchMDIForm(className);
    if (!aPTFrmPageList.Page_Name.isEmpty())
        return;

    QWidget *form = create();
    // A hosted page has no minimise, restore or close of its own: it lives as long as the main
    // window (or until CloseTabSheet), so its frame offers none and has no system menu. Always
    // maximised, it has no frame either: a title bar would only be an empty strip.
    QMdiSubWindow *sub =
        m_mdiArea->addSubWindow(form, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    sub->setSystemMenu(nullptr);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(form->windowTitle());
    sub->showMaximized();

    auto *tab = new QWidget;
    tab->setObjectName(TabPrefix + className);
    tab->setProperty(ImageIndexProperty, 1);
    RzPageControlVyn->addTab(tab, form->windowTitle());
    RzPageControlVyn->setCurrentWidget(tab);

    if (!GlobalPageList)
        GlobalPageList = new QList<TFrmPageList>;
    TFrmPageList entry;
    entry.Page_No = 1;
    entry.Page_Name = TabPrefix + className;
    entry.Page_Caption = form->windowTitle();
    entry.Page_Tab = tab;
    entry.Page_Form = form;
    entry.Page_FormName = className;
    GlobalPageList->append(entry);
    aPTFrmPageList = entry;
}

TFrmPageList TFrmVynShareTool::SearchMDIForm(const QString &formClassName)
{
    TFrmPageList result;
    if (!GlobalPageList)
        return result;
    const QList<TFrmPageList> entries = *GlobalPageList;
    for (const TFrmPageList &entry : entries) {
        if (entry.Page_Tab)
            entry.Page_Tab->setProperty(ImageIndexProperty, -1);
        if (entryClassName(entry) == formClassName) {
            result = entry;
            SetFocusForm(entry);
        }
    }
    return result;
}

void TFrmVynShareTool::SetFocusForm(const TFrmPageList &entry)
{
    QWidget *form = entry.Page_Form.data();
    if (!form)
        return;
    UpdateLock lock(this);
    QWidget *frame = frameOf(form);
    if (frame->isMinimized())
        frame->showNormal();
    else
        frame->show();
    frame->setVisible(true);
    frame->raise();
    frame->showMaximized();
    form->setFocus();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame))
        m_mdiArea->setActiveSubWindow(sub);
    if (entry.Page_Tab) {
        entry.Page_Tab->setProperty(ImageIndexProperty, 1);
        RzPageControlVyn->setCurrentWidget(entry.Page_Tab);
    }
}

void TFrmVynShareTool::RzPageControlVynChange()
{
    if (!CanChange || !GlobalPageList)
        return;
    CanChange = false;
    RunHandler([this] {
        QWidget *active = RzPageControlVyn->currentWidget();
        const QList<TFrmPageList> entries = *GlobalPageList;
        for (const TFrmPageList &entry : entries)
            if (entry.Page_Tab)
                entry.Page_Tab->setProperty(ImageIndexProperty, -1);
        for (const TFrmPageList &entry : entries)
            if (active && entry.Page_Name == active->objectName())
                SetFocusForm(entry);
    });
    CanChange = true;
}

void TFrmVynShareTool::CloseTabSheet(QWidget *tab)
{
    if (!GlobalPageList || !tab)
        return;
    const QString className = tab->objectName().mid(TabPrefix.size());
    if (className.compare(QLatin1String("TFrmMainPage"), Qt::CaseInsensitive) == 0
        || className.compare(QLatin1String("TFrmSelectSoft"), Qt::CaseInsensitive) == 0)
        return;
    for (qsizetype i = 0; i < GlobalPageList->size(); ++i) {
        if (GlobalPageList->at(i).Page_Name != tab->objectName())
            continue;
        const TFrmPageList entry = GlobalPageList->takeAt(i);
        delete entry.Page_Tab.data();
        delete frameOf(entry.Page_Form.data());
        break;
    }
    if (RzPageControlVyn->count() > 0) {
        QWidget *last = RzPageControlVyn->widget(RzPageControlVyn->count() - 1);
        RzPageControlVyn->setCurrentWidget(last);
        SearchMDIForm(last->objectName().mid(TabPrefix.size()));
    }
}

void TFrmVynShareTool::CloseBrowsersAndWait(int timeoutMs)
{
    QList<QPointer<TFrmMainPage>> pages;
    for (TFrmMainPage *page : findChildren<TFrmMainPage *>())
        pages.append(page);
    // A page held by its own dialog goes once that dialog's loop, below this one, has returned.
    auto anyLeft = [&pages] {
        for (const auto &p : pages)
            if (p && !p->heldByDialog())
                return true;
        return false;
    };
    if (!anyLeft())
        return;
    for (const auto &p : pages)
        if (p)
            p->CloseBrowser();

    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!anyLeft())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(20);
    deadline.start(timeoutMs);
    loop.exec();
    for (const auto &p : pages)
        if (p && !p->heldByDialog())
            delete frameOf(p.data());
}
