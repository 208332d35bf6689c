#pragma once

#include <QApplication>

// The hourglass for the whole program while a synchronous wait runs (a request, a connect),
// normal again when released or destroyed, on every path. The wait itself must keep the
// event loop turning (without user input) so that the windows go on painting.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { release(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

    void release()
    {
        if (m_on) {
            m_on = false;
            QApplication::restoreOverrideCursor();
        }
    }

private:
    bool m_on = true;
};
