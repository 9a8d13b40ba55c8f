#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Writes 16 kHz mono 16-bit samples into a pipe source at real-time pace, in
// 10 ms steps on the monotonic clock, with digital silence when nothing is
// queued so the source never starves. The FIFO is kept small and written
// without blocking: what a server that reads late missed goes out as soon as
// it reads again, while silence that does not fit (nobody records) is
// dropped instead of going stale.
class PipeSourceFeeder {
public:
    explicit PipeSourceFeeder(const QString &fifo);
    ~PipeSourceFeeder();
    PipeSourceFeeder(const PipeSourceFeeder &) = delete;
    PipeSourceFeeder &operator=(const PipeSourceFeeder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Queues samples behind what is still queued.
    void play(const QByteArray &samples);
    // Waits until everything queued went out (written, or dropped after the
    // server read nothing for a few seconds).
    bool waitUntilPlayed(int timeoutMs);
    // The queued samples the FIFO took, in order (the silence between is
    // not included).
    QByteArray playedBytes() const;
    int droppedSteps() const;

private:
    void run();

    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_queue;
    QByteArray m_played;
    int m_dropped = 0;
    bool m_quit = false;
    std::thread m_thread;
};
