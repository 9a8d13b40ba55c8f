#include "ShutdownWatchdog.h"

#include "ThreadStackReport.h"

#include <cstdio>
#include <memory>

#include <unistd.h>

ShutdownWatchdog::Timing ShutdownWatchdog::defaultTiming()
{
    ShutdownWatchdog::Timing timing;
#if defined(__SANITIZE_ADDRESS__)
    // An instrumented build does all its work several times slower: on a
    // busy machine its main thread, still laying out text in fallback fonts
    // when the quit came, took longer than the normal grace to get to it.
    timing.grace = std::chrono::milliseconds(15000);
#endif
    return timing;
}

ShutdownWatchdog::ShutdownWatchdog(Timing timing)
    : ShutdownWatchdog(timing, [](int status) { ::_exit(status); })
{
    ThreadStackReport::prepare();
    std::lock_guard guard(m_lock);
    m_reportStack = true;
}

ShutdownWatchdog::ShutdownWatchdog(Timing timing, End end)
    : m_timing(timing), m_end(std::move(end)), m_watched(::pthread_self())
{
    m_thread = std::thread([this] { watch(); });
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    shutdownFinished();
    m_thread.join();
}

void ShutdownWatchdog::setLastWork(std::function<void()> work)
{
    std::lock_guard guard(m_lock);
    m_lastWork = std::move(work);
}

void ShutdownWatchdog::arm(int signalNumber)
{
    std::lock_guard guard(m_lock);
    if (m_armed)
        return;
    m_armed = true;
    m_signal = signalNumber;
    m_deadline = std::chrono::steady_clock::now() + m_timing.grace;
    m_changed.notify_all();
}

void ShutdownWatchdog::endNow()
{
    std::unique_lock guard(m_lock);
    m_endNow = true;
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_ended || m_finished; });
}

void ShutdownWatchdog::shutdownFinished()
{
    std::lock_guard guard(m_lock);
    m_finished = true;
    m_changed.notify_all();
}

int ShutdownWatchdog::exitStatusFor(int signalNumber)
{
    return signalNumber > 0 ? 128 + signalNumber : 1;
}

void ShutdownWatchdog::watch()
{
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_armed || m_endNow || m_finished; });
    if (!m_endNow && !m_finished)
        m_changed.wait_until(guard, m_deadline, [this] { return m_endNow || m_finished; });
    if (m_finished && !m_endNow)
        return;
    std::function<void()> work = m_lastWork;
    const int status = exitStatusFor(m_signal);
    const bool report = m_reportStack && !m_endNow;
    guard.unlock();

    if (report) {
        // What kept the shutdown from finishing, for whoever reads the log.
        std::fprintf(stderr, "Quilvo: the shutdown did not finish within %lld ms; ending now.\n",
                     static_cast<long long>(m_timing.grace.count()));
        ThreadStackReport::print(m_watched, m_timing.stackReport);
    }

    if (work)
        runLastWork(std::move(work));
    m_end(status);

    guard.lock();
    m_ended = true;
    m_changed.notify_all();
}

void ShutdownWatchdog::runLastWork(std::function<void()> work)
{
    // Shared with the worker, which may outlive this wait (and is then cut
    // off by the end of the process).
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([work = std::move(work), done] {
        work();
        std::lock_guard guard(done->lock);
        done->done = true;
        done->changed.notify_all();
    }).detach();
    std::unique_lock guard(done->lock);
    done->changed.wait_for(guard, m_timing.lastWork, [&done] { return done->done; });
}
