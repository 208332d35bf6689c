#include "uSynchronousWait.h"

#include <QCoreApplication>
#include <QThread>

namespace
{
std::function<void(bool)> &indicator()
{
    static std::function<void(bool)> f;
    return f;
}
} // namespace

TSynchronousWait::TSynchronousWait()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (indicator() && app && QThread::currentThread() == app->thread()) {
        m_shown = true;
        indicator()(true);
    }
}

TSynchronousWait::~TSynchronousWait()
{
    if (m_shown && indicator())
        indicator()(false);
}

void SetSynchronousWaitIndicator(std::function<void(bool waiting)> f)
{
    indicator() = std::move(f);
}
