/*
 * Drives the X window manager from tests through the wmctrl, xdotool, xprop and xwininfo tools,
 * each run as a child process with a 10 s limit. A window is named by its top-level native id
 * written in hex. Query functions parse xprop's text output, while Stop and Resume signal the
 * window manager process whose pid is held in VYN_WM_PID. InputArrivals records key and button
 * releases that reach native windows, so a test can wait until synthetic input has really been
 * delivered.
 */
#include "WindowManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <algorithm>

#include <signal.h>

namespace Wm
{
namespace
{

QString run(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    // ok is true only when the tool finished within 10 s, exited normally and returned 0. Its
    // stdout is returned either way.
    const bool finished = p.waitForFinished(10000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString hexId(QWidget *window)
{
    // window() maps a child widget to its top-level window, so any widget can be passed; id 255 is
    // written as "0xff".
    return QStringLiteral("0x%1").arg(quintptr(window->window()->winId()), 0, 16);
}

QString property(QWidget *window, const QString &name)
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), hexId(window), name});
}

// A real click is one of its own: within the double-click time of the one before and near its
// place, the program would take it for the second of a double click.
void clickOnItsOwn(const QPoint &globalPos)
{
    // These statics are shared by every click in the process, so spacing holds across all click
    // functions.
    static QElapsedTimer last;
    static QPoint lastPos;
    const int gap = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
    const int near = qMax(2 * QGuiApplication::styleHints()->mouseDoubleClickDistance(), 10);
    // With a 400 ms double-click interval the gap is 500 ms. A click 200 ms after a nearby one
    // first waits 300 ms, and "nearby" means within the larger of twice the double-click distance
    // and 10 px (Manhattan).
    if (last.isValid() && last.elapsed() < gap && (globalPos - lastPos).manhattanLength() <= near)
        QTest::qWait(int(gap - last.elapsed()));
    last.start();
    lastPos = globalPos;
}

} // namespace

QString Name()
{
    bool ok = false;
    const QString out = run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, &ok);
    if (!ok)
        return QString();
    // wmctrl -m prints "Name: ..." among its lines; mid(6) drops that prefix. An empty string is
    // returned on failure or when no such line exists.
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Name: ")))
            return line.mid(6).trimmed();
    return QString();
}

bool WaitForTray(int timeoutMs)
{
    // qWaitFor keeps processing events while it polls, so the tray can announce itself in the
    // meantime.
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, timeoutMs);
}

bool Close(QWidget *window)
{
    bool ok = false;
    // -i makes wmctrl read the argument as a numeric id rather than a title; -c asks the window
    // manager to close the window politely.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), hexId(window)}, &ok);
    return ok;
}

bool Minimize(QWidget *window)
{
    bool ok = false;
    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), hexId(window)}, &ok);
    return ok;
}

namespace
{

// Asks the window manager to change the window's _NET_WM_STATE, as its own buttons do.
bool changeState(QWidget *window, const QString &change)
{
    bool ok = false;
    // The change has the form "add" or "remove" followed by up to two state names, as wmctrl's -b
    // expects.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), hexId(window), QStringLiteral("-b"), change},
        &ok);
    return ok;
}

} // namespace

bool RestoreDown(QWidget *window)
{
    return changeState(window, QStringLiteral("remove,maximized_vert,maximized_horz"));
}

bool RestoreDownVertically(QWidget *window)
{
    return changeState(window, QStringLiteral("remove,maximized_vert"));
}

bool Maximise(QWidget *window)
{
    return changeState(window, QStringLiteral("add,maximized_vert,maximized_horz"));
}

bool MoveResize(QWidget *window, const QRect &frame)
{
    bool ok = false;
    run(QStringLiteral("wmctrl"),
        {QStringLiteral("-i"), QStringLiteral("-r"), hexId(window), QStringLiteral("-e"),
         QStringLiteral("0,%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())},
        &ok);
    return ok;
}

bool DoubleClickTrayIcon(QSystemTrayIcon *icon)
{
    const QRect place = icon->geometry();
    // An invalid geometry means the icon has no known place, so nothing is clicked.
    if (!place.isValid())
        return false;
    clickOnItsOwn(place.center());
    bool ok = false;
    // Two clicks of button 1, 80 ms apart, land at the icon's centre so they form a double click.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(place.center().x()), QString::number(place.center().y()),
         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
         QStringLiteral("80"), QStringLiteral("1")},
        &ok);
    return ok;
}

bool ClickAt(const QPoint &globalPos, int button)
{
    clickOnItsOwn(globalPos);
    bool ok = false;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(globalPos.x()), QString::number(globalPos.y()),
         QStringLiteral("click"), QString::number(button)},
        &ok);
    return ok;
}

bool ClickIn(QWidget *widget, const QPoint &pos, int button)
{
    // --window takes coordinates relative to the top-level window, so pos is mapped into that
    // window. The global position is used only for the click-spacing check.
    const QPoint inWindow = widget->mapTo(widget->window(), pos);
    clickOnItsOwn(widget->mapToGlobal(pos));
    bool ok = false;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), hexId(widget), QString::number(inWindow.x()),
         QString::number(inWindow.y()), QStringLiteral("click"), QString::number(button)},
        &ok);
    return ok;
}

bool Keys(const QStringList &keys)
{
    bool ok = false;
    run(QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys, &ok);
    return ok;
}

QRect FrameOnScreen(QWidget *window)
{
    return window->window()->frameGeometry();
}

QStringList NetWmState(QWidget *window)
{
    const QString out = property(window, QStringLiteral("_NET_WM_STATE"));
    // xprop prints "NAME(ATOM) = a, b"; the atoms are read after '='. When the property is not set
    // there is no '=', and the list comes back empty.
    const int eq = out.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {};
    QStringList atoms;
    for (const QString &a : out.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        atoms << a.trimmed();
    return atoms;
}

quint64 Id(QWidget *window)
{
    return quint64(window->window()->winId());
}

namespace
{
QList<quint64> windowIds(const QString &xpropOutput)
{
    QList<quint64> ids;
    // Window ids follow the '#' in xprop's output and are comma-separated hex; with no '#', the
    // list is empty.
    const int hash = xpropOutput.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return ids;
    for (const QString &part : xpropOutput.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << part.trimmed().toULongLong(nullptr, 16);
    return ids;
}
} // namespace

quint64 TransientFor(QWidget *window)
{
    const QList<quint64> ids = windowIds(property(window, QStringLiteral("WM_TRANSIENT_FOR")));
    // 0 means the window is transient for no other window.
    return ids.isEmpty() ? 0 : ids.first();
}

QList<quint64> StackingOrder()
{
    return windowIds(
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
}

bool Managed(QWidget *window)
{
    // _NET_CLIENT_LIST on the root window lists the windows the window manager manages.
    return windowIds(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")}))
        .contains(Id(window));
}

QString Title(QWidget *window)
{
    const QString out = property(window, QStringLiteral("_NET_WM_NAME"));
    const int first = out.indexOf(QLatin1Char('"'));
    const int last = out.lastIndexOf(QLatin1Char('"'));
    // Takes the text between the first and last double quote; it is empty when there is no quoted
    // value.
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : QString();
}

bool HasIcon(QWidget *window)
{
    // An '=' appears only when the property holds a value, that is, when an icon has been set.
    return property(window, QStringLiteral("_NET_WM_ICON")).contains(QLatin1Char('='));
}

bool Viewable(QWidget *window)
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hexId(window)});
    return out.contains(QLatin1String("IsViewable"));
}

namespace
{
bool signalWindowManager(int signal)
{
    const qint64 pid = qEnvironmentVariableIntValue("VYN_WM_PID");
    // An unset or non-numeric variable reads as 0, so no signal is sent and false is returned.
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}
} // namespace

bool Stop()
{
    return signalWindowManager(SIGSTOP);
}

bool Resume()
{
    return signalWindowManager(SIGCONT);
}

InputArrivals::InputArrivals()
{
    // An application-wide filter sees the events of every object, native windows included.
    qApp->installEventFilter(this);
}

bool InputArrivals::waitForKeyRelease(int key, int timeoutMs)
{
    // Releases are recorded from construction onward, so a release that arrived before the wait
    // also satisfies it.
    return QTest::qWaitFor([&] { return m_keys.contains(key); }, timeoutMs);
}

bool InputArrivals::waitForButtonRelease(int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_buttons > 0; }, timeoutMs);
}

bool InputArrivals::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyRelease && event->type() != QEvent::MouseButtonRelease)
        return false;
    // Each event of the window system comes to a native window first, then to its widgets. Only
    // pointers are compared: the browser's own objects pass here too, and they carry no type
    // information to ask.
    const QWindowList windows = QGuiApplication::allWindows();
    if (std::none_of(windows.cbegin(), windows.cend(), [watched](const QWindow *w) { return w == watched; }))
        return false;
    // Releases from auto-repeat are skipped, so only the real release of a key counts.
    if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
        m_keys << static_cast<QKeyEvent *>(event)->key();
    else if (event->type() == QEvent::MouseButtonRelease)
        ++m_buttons;
    // The filter only observes: every event carries on to its target.
    return false;
}

} // namespace Wm
