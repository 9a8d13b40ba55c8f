#include "PipeSourceFeeder.h"

#include <QFile>

#include <chrono>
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
    constexpr qsizetype stepBytes = 320; // 10 ms
    // On a busy machine the server can fall behind for a moment: queued
    // samples wait for room, and are only dropped once nobody has read for
    // this long (then nobody records).
    constexpr int patienceSteps = 300;
    int stalledSteps = 0;
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        m_changed.wait_until(lock, next, [this] { return m_quit; });
        if (m_quit)
            break;
        next += std::chrono::milliseconds(10);
        const bool queued = !m_queue.isEmpty();
        const QByteArray step = queued ? m_queue.left(stepBytes) : QByteArray(stepBytes, '\0');
        // A step is smaller than the pipe's atomic size: it goes in whole or not at all.
        const bool written = ::write(m_fd, step.constData(), size_t(step.size())) == step.size();
        if (queued) {
            if (written || ++stalledSteps > patienceSteps) {
                m_queue.remove(0, step.size());
                if (written)
                    m_played += step;
                else
                    ++m_dropped;
            }
            if (written)
                stalledSteps = 0;
        }
        m_changed.notify_all();
    }
}
