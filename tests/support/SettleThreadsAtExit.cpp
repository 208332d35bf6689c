// Built into every test under the sanitizers only. Qt frees a QThread's data from inside the
// thread as it exits, after QThread::wait() has already returned (QtTest's own watchdog thread
// ends that way as qExec returns, and so does a pooled thread at the application's end). If the
// leak check at exit runs in that gap, it reports the data as lost. This waits, briefly, for
// such threads to be gone before the check runs; it changes nothing else.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

int threadCount()
{
    std::error_code ec;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec))
        ++count;
    return count;
}

void settleThreads()
{
    // Threads that never end (Qt WebEngine's, say) only cost the bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threadCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Registered after the sanitizer's own exit handler, so it runs before the leak check.
const int registered = std::atexit(settleThreads);

} // namespace
