#include "PipeSourceFeeder.h"

#include <QFile>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

PipeSourceFeeder::PipeSourceFeeder(const QString &fifo)
{
    // The daemon holds the FIFO open for reading, so a non-blocking open
    // for writing succeeds.
    m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return;
    ::fcntl(m_fd, F_SETPIPE_SZ, 4096);
    m_thread = std::thread([this] { run(); });
}

PipeSourceFeeder::~PipeSourceFeeder()
{
    if (m_fd < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
    ::close(m_fd);
}

void PipeSourceFeeder::play(const QByteArray &samples)
{
    std::lock_guard lock(m_mutex);
    m_queue += samples;
}

bool PipeSourceFeeder::waitUntilPlayed(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_queue.isEmpty(); });
}

QByteArray PipeSourceFeeder::playedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

int PipeSourceFeeder::droppedSteps() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void PipeSourceFeeder::run()
{
    using Clock = std::chrono::steady_clock;
    constexpr qsizetype stepBytes = 320;
    constexpr auto step = std::chrono::milliseconds(10);
    // Queued samples that did not fit go out as soon as the server reads
    // again, so a server that reads late still gets them in real time. One
    // that took nothing for this long reads nothing at all (it reads only
    // while someone records): from then on the queue waits without making
    // up, or the next recording would begin with a burst of it.
    constexpr auto makeUpLimit = std::chrono::seconds(2);
    // Queued samples wait this long for a server that reads nothing, then
    // are dropped at the pace they would have played.
    constexpr auto patience = std::chrono::seconds(3);
    const QByteArray silence(stepBytes, '\0');
    Clock::time_point start = Clock::now();
    Clock::time_point lastTaken = start;
    std::int64_t sent = 0; // steps written since `start`
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        const Clock::time_point now = Clock::now();
        const std::int64_t due = (now - start) / step;
        bool full = false;
        bool queued = false;
        while (sent < due) {
            queued = !m_queue.isEmpty();
            const QByteArray chunk = queued ? m_queue.left(stepBytes) : silence;
            // A step is smaller than the pipe's atomic size: it goes in whole or not at all.
            if (::write(m_fd, chunk.constData(), size_t(chunk.size())) != chunk.size()) {
                full = true;
                break;
            }
            ++sent;
            lastTaken = now;
            if (queued) {
                m_queue.remove(0, chunk.size());
                m_played += chunk;
            }
        }
        if (full && queued && now - lastTaken >= patience) {
            m_queue.remove(0, stepBytes);
            ++m_dropped;
        }
        // Silence that did not fit is not owed.
        if (full && (!queued || now - lastTaken >= makeUpLimit))
            start = now - sent * step;
        m_changed.notify_all();
        // The next step's time, or a step from now while the FIFO is full.
        const Clock::time_point next = full ? now + step : start + (sent + 1) * step;
        m_changed.wait_until(lock, next, [this] { return m_quit; });
    }
}
