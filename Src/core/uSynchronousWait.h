#pragma once

#include <functional>

// Marks a synchronous wait of the UI thread (a request, a connect) for as long as it lives,
// while a local event loop keeps the windows painting. Widget-free code only marks the wait;
// the program shows it (the hourglass) through the indicator it installs. Waits of other
// threads are not shown.
class TSynchronousWait
{
public:
    TSynchronousWait();
    ~TSynchronousWait();
    TSynchronousWait(const TSynchronousWait &) = delete;
    TSynchronousWait &operator=(const TSynchronousWait &) = delete;

private:
    bool m_shown = false;
};

// Called with true when a wait starts and with false when it ends; empty: nothing is shown.
void SetSynchronousWaitIndicator(std::function<void(bool waiting)> indicator);
