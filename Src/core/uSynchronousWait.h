#pragma once

#include <functional>

class QEventLoop;

// A synchronous wait of the UI thread (a request, a connect): a local event loop keeps the
// windows painting while user input waits. Widget-free code only runs the wait; the program
// shows it (the hourglass) through the indicator it installs, and through its watcher lets the
// dealer leave a wait by closing the window whose action waits. Waits of other threads are
// neither shown nor left; one that starts while a TUnleavableWaits lives is shown, not left.
class TSynchronousWait
{
public:
    // `abandon` ends what is waited for, so that the loop quits; without it the wait cannot be
    // left and user input waits until it ends.
    explicit TSynchronousWait(std::function<void()> abandon = {});
    ~TSynchronousWait();
    TSynchronousWait(const TSynchronousWait &) = delete;
    TSynchronousWait &operator=(const TSynchronousWait &) = delete;

    // Runs `loop` until it quits.
    void Exec(QEventLoop &loop);

    // The window whose action waits is closing: what is waited for ends as a failure does.
    // Does nothing to a wait that cannot be left.
    void Abandon();

    // False without `abandon`, and for a wait that started while a TUnleavableWaits lived.
    bool CanBeLeft() const { return m_leavable; }

private:
    std::function<void()> m_abandon;
    bool m_leavable = false;
    bool m_abandoned = false;
    bool m_shown = false;
};

// While one lives in the UI thread, the waits that start there cannot be left: what they wait
// for runs to its end, and the window whose action waits stays open. For a part of an action
// that must not stop halfway, such as an upload that has been sent and its write-back.
class TUnleavableWaits
{
public:
    TUnleavableWaits();
    ~TUnleavableWaits();
    TUnleavableWaits(const TUnleavableWaits &) = delete;
    TUnleavableWaits &operator=(const TUnleavableWaits &) = delete;

private:
    bool m_counted = false;
};

// An action that has sent a request which changes another system (an upload) and will write
// what that system answered into its own sources. Once the answer is known (OutcomeKnown), the
// program's own end waits: an end that the dealer asks for meanwhile (EndAfterOutcomeWriteBack)
// is carried out once the outermost of these scopes has ended, i.e. after the write-back. Until
// then, and outside any, the program ends at once: an answer that may never come holds nothing.
class TOutcomeWriteBack
{
public:
    TOutcomeWriteBack();
    ~TOutcomeWriteBack();
    TOutcomeWriteBack(const TOutcomeWriteBack &) = delete;
    TOutcomeWriteBack &operator=(const TOutcomeWriteBack &) = delete;

private:
    bool m_counted = false;
};

// The answer of the action under way is known. Does nothing outside a TOutcomeWriteBack and
// outside the UI thread.
void OutcomeKnown();

// Runs `end` (the program's end) now, or, while a known answer waits for its write-back, holds
// it and runs it queued once the outermost TOutcomeWriteBack has ended, so that the action has
// returned first. False when held. While one end is held, another is dropped.
bool EndAfterOutcomeWriteBack(std::function<void()> end);
// An end is held until a write-back has ended.
bool ProgramEndHeld();

// Called with true when a wait starts and with false when it ends; empty: nothing is shown.
void SetSynchronousWaitIndicator(std::function<void(bool waiting)> indicator);

// The program's side of the waits that can be left.
class TSynchronousWaitWatcher
{
public:
    virtual ~TSynchronousWaitWatcher() = default;
    // True when the watcher keeps user input from the windows itself while the wait runs and
    // abandons the wait when its window closes (a wait that cannot be left: keeps the window
    // from closing); false leaves user input waiting in the queue.
    virtual bool WaitStarted(TSynchronousWait &wait) = 0;
    // Only for a wait whose start was taken.
    virtual void WaitEnded(TSynchronousWait &wait) = 0;
};
// Not owned; null: every wait holds user input back until it ends.
void SetSynchronousWaitWatcher(TSynchronousWaitWatcher *watcher);
