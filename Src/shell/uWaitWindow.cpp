#include "uWaitWindow.h"

#include "uSynchronousWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace
{

bool isEscape(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
    default:
        return false;
    }
}

// What a dealer's hand sends; Esc passes, for the windows that close on it.
bool isHeldInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return static_cast<const QKeyEvent *>(event)->key() != Qt::Key_Escape;
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

class TWaitWindowWatcher final : public QObject, public TSynchronousWaitWatcher
{
public:
    explicit TWaitWindowWatcher(QObject *parent) : QObject(parent) { SetSynchronousWaitWatcher(this); }
    ~TWaitWindowWatcher() override { SetSynchronousWaitWatcher(nullptr); }

    bool WaitStarted(TSynchronousWait &wait) override
    {
        // every window that runs a request for the dealer is modal; a wait without one (the
        // notification channel's) has no window to leave
        QWidget *window = QApplication::activeModalWidget();
        if (!window || !window->isVisible())
            return false;
        if (m_waits.isEmpty())
            qApp->installEventFilter(this);
        m_waits.append({&wait, window});
        return true;
    }

    void WaitEnded(TSynchronousWait &wait) override
    {
        m_waits.removeIf([&wait](const Entry &e) { return e.wait == &wait; });
        if (m_waits.isEmpty())
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // a window hides when it closes, whichever way (close box, Esc, its own close)
        if (event->type() == QEvent::Hide && !event->spontaneous()) {
            const QList<Entry> waits = m_waits;
            for (const Entry &e : waits)
                if (e.window == watched)
                    e.wait->Abandon();
            return false;
        }
        // A wait that cannot be left keeps its window open: the window manager's close and Esc
        // are dropped as clicks are, not kept for later, when they would close the window after
        // all or the box that shows the outcome.
        if (event->type() == QEvent::Close && event->spontaneous() && holdsOpen(watched)) {
            event->ignore();
            return true;
        }
        if (isEscape(event) && holdsOpen(nullptr))
            return true;
        return isHeldInput(event);
    }

private:
    // True when a wait that cannot be left runs for `window` (null: for any window).
    bool holdsOpen(const QObject *window) const
    {
        return std::any_of(m_waits.cbegin(), m_waits.cend(), [window](const Entry &e) {
            return !e.wait->CanBeLeft() && (!window || e.window == window);
        });
    }

    struct Entry {
        TSynchronousWait *wait;
        QPointer<QWidget> window;
    };
    QList<Entry> m_waits;
};

} // namespace

void InstallWaitWindowWatcher()
{
    static QPointer<TWaitWindowWatcher> watcher;
    if (!watcher && qApp)
        watcher = new TWaitWindowWatcher(qApp);
}
