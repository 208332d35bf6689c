#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QSystemTrayIcon;
class QWidget;

// Helpers for the tests that run under a real window manager (scripts/with-wm): they ask the
// window manager or the X server to act, as a dealer's mouse and keyboard would.
namespace Wm
{

// The running window manager's name (from _NET_SUPPORTING_WM_CHECK), empty when none runs.
QString Name();
// Waits until the desktop offers a tray; false after `timeoutMs`.
bool WaitForTray(int timeoutMs = 10000);

// The window manager's close command on the window (its close box).
bool Close(QWidget *window);
// The window manager's minimise command.
bool Minimize(QWidget *window);
// The window manager's restore of a maximised window to its normal size ("restore down").
bool RestoreDown(QWidget *window);
// The window manager's restore of the height alone, as some window managers' own restore gives
// back one direction a moment before the other.
bool RestoreDownVertically(QWidget *window);
// The window manager's maximise, and its move and resize of the window's frame to `frame`
// (which the window manager may keep as the window's normal place).
bool Maximise(QWidget *window);
bool MoveResize(QWidget *window, const QRect &frame);
// Each click below near the place of the one before waits, if need be, until that one's
// double-click time has passed, so that the program takes it for a click of its own.
// A real double click with the left button at the tray icon's place.
bool DoubleClickTrayIcon(QSystemTrayIcon *icon);
// A real click at a point of the screen: button 1 left, 3 right.
bool ClickAt(const QPoint &globalPos, int button = 1);
// A real click at a point of a widget, placed from where its window really is on the screen
// (Qt's idea of a newly framed window's place can lag behind the window manager's).
bool ClickIn(QWidget *widget, const QPoint &pos, int button = 1);
// Real key presses (xdotool names: "Escape", "Tab", "ctrl+w") to the focused window.
bool Keys(const QStringList &keys);

// The window's frame as the window manager placed it, in screen coordinates.
QRect FrameOnScreen(QWidget *window);
// The window manager's _NET_WM_STATE atoms of the window, e.g. "_NET_WM_STATE_MAXIMIZED_VERT".
QStringList NetWmState(QWidget *window);
// The X window id of the window and the one its WM_TRANSIENT_FOR names (0 when none).
quint64 Id(QWidget *window);
quint64 TransientFor(QWidget *window);
// The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING).
QList<quint64> StackingOrder();
// True while the window manager manages the window (_NET_CLIENT_LIST): from its mapping until
// the window manager has let it go after the program withdrew it.
bool Managed(QWidget *window);
// The caption the window manager shows (_NET_WM_NAME) and whether it has an icon to show.
QString Title(QWidget *window);
bool HasIcon(QWidget *window);
// True when the window is mapped and not iconified (what the dealer can see).
bool Viewable(QWidget *window);

// Stops the window manager's process, as a busy machine may hold it for seconds: what is asked
// of it waits meanwhile; Resume lets it go on. False when its process is not known
// (VYN_WM_PID, set by scripts/with-wm) or the signal fails.
bool Stop();
bool Resume();

// Notes the real input that reaches the program's windows, from its making on. A key or button
// press has been handled in full once its release has come, so a test can wait for that instead
// of for a fixed time. It sees the input ahead of every event filter installed before it: made
// while a wait holds input back, it still sees what the wait drops.
class InputArrivals : public QObject
{
public:
    InputArrivals();
    // Waits until the release of `key` (a Qt::Key) has come; false after `timeoutMs`.
    bool waitForKeyRelease(int key, int timeoutMs = 5000);
    // Waits until a mouse button's release has come; false after `timeoutMs`.
    bool waitForButtonRelease(int timeoutMs = 5000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<int> m_keys;
    int m_buttons = 0;
};

} // namespace Wm
