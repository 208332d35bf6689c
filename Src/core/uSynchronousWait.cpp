/*
 * Implements the UI-thread wait machinery: counters and callbacks kept in function-local statics
 * track running waits, unleavable scopes and write-back scopes. A TSynchronousWait shows the
 * indicator for its lifetime in the UI thread. Exec either hands the wait to the installed watcher
 * or runs the loop with user input excluded. Once OutcomeKnown marks an answer inside a
 * TOutcomeWriteBack, EndAfterOutcomeWriteBack holds the program end until the outermost scope's
 * destructor queues it.
 */
#include "uSynchronousWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <utility>

namespace
{
std::function<void(bool)> &indicator()
{
    static std::function<void(bool)> f;
    return f;
}

TSynchronousWaitWatcher *&watcher()
{
    static TSynchronousWaitWatcher *w = nullptr;
    return w;
}

// Waits of the UI thread that hold user input back: a wait inside one of them must not let
// input through, or the outer one would see windows change under it.
int &heldWaits()
{
    static int n = 0;
    return n;
}

// TUnleavableWaits alive in the UI thread.
int &unleavableScopes()
{
    static int n = 0;
    return n;
}

// TOutcomeWriteBack alive in the UI thread, whether one of them knows its answer, and the end
// held for them.
struct OutcomeWriteBacks {
    int open = 0;
    bool known = false;
    std::function<void()> heldEnd;
};

OutcomeWriteBacks &outcomeWriteBacks()
{
    static OutcomeWriteBacks o;
    return o;
}

bool inUiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

TSynchronousWait::TSynchronousWait(std::function<void()> abandon)
    : m_abandon(std::move(abandon)), m_leavable(m_abandon && !(inUiThread() && unleavableScopes() > 0))
{
    if (indicator() && inUiThread()) {
        m_shown = true;
        indicator()(true);
    }
}

TSynchronousWait::~TSynchronousWait()
{
    if (m_shown && indicator())
        indicator()(false);
}

void TSynchronousWait::Exec(QEventLoop &loop)
{
    const bool uiThread = inUiThread();
    // Only a leavable wait that is not nested in an input-holding wait reaches the watcher; a
    // nested wait keeps input held, so the outer wait never sees windows change.
    TSynchronousWaitWatcher *const w = uiThread && m_abandon && heldWaits() == 0 ? watcher() : nullptr;
    if (w && w->WaitStarted(*this)) {
        loop.exec(QEventLoop::AllEvents);
        w->WaitEnded(*this);
        return;
    }
    // The count spans the loop, so any wait started inside it skips the watcher.
    if (uiThread)
        ++heldWaits();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (uiThread)
        --heldWaits();
}

void TSynchronousWait::Abandon()
{
    // A second call does nothing, so `abandon` runs at most once.
    if (m_abandoned || !m_leavable)
        return;
    m_abandoned = true;
    m_abandon();
}

TUnleavableWaits::TUnleavableWaits() : m_counted(inUiThread())
{
    if (m_counted)
        ++unleavableScopes();
}

TUnleavableWaits::~TUnleavableWaits()
{
    if (m_counted)
        --unleavableScopes();
}

TOutcomeWriteBack::TOutcomeWriteBack() : m_counted(inUiThread())
{
    if (m_counted)
        ++outcomeWriteBacks().open;
}

TOutcomeWriteBack::~TOutcomeWriteBack()
{
    OutcomeWriteBacks &o = outcomeWriteBacks();
    // Only the outermost scope's end clears the known flag and releases a held end.
    if (!m_counted || --o.open > 0)
        return;
    o.known = false;
    if (!o.heldEnd)
        return;
    // Zero-delay queuing lets the action return first; emptying heldEnd makes ProgramEndHeld false
    // again.
    QTimer::singleShot(0, QCoreApplication::instance(), std::exchange(o.heldEnd, {}));
}

void OutcomeKnown()
{
    if (inUiThread() && outcomeWriteBacks().open > 0)
        outcomeWriteBacks().known = true;
}

bool EndAfterOutcomeWriteBack(std::function<void()> end)
{
    OutcomeWriteBacks &o = outcomeWriteBacks();
    if (!inUiThread() || !o.known) {
        end();
        return true;
    }
    // While one end is held, a later one is dropped.
    if (!o.heldEnd)
        o.heldEnd = std::move(end);
    return false;
}

bool ProgramEndHeld()
{
    return bool(outcomeWriteBacks().heldEnd);
}

void SetSynchronousWaitIndicator(std::function<void(bool waiting)> f)
{
    indicator() = std::move(f);
}

void SetSynchronousWaitWatcher(TSynchronousWaitWatcher *w)
{
    watcher() = w;
}
