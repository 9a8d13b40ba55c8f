#pragma once

#include "Audio/SerialWorkQueue.h"

#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

// Waits for the disk on a thread of its own: files the main thread replaced
// without a flush are flushed here, so a take never stalls on a sync. A file
// scheduled again before its turn came is flushed once; one scheduled while
// it is being flushed is flushed again afterwards.
class DeferredFlusher {
public:
    using Flush = std::function<void(const QString &path)>;

    // The program's flusher; flushes with PrivateFiles::flushToDisk. It is
    // left running when the program ends.
    static DeferredFlusher &shared();

    explicit DeferredFlusher(Flush flush);
    // Flushes what is still waiting.
    ~DeferredFlusher() = default;
    DeferredFlusher(const DeferredFlusher &) = delete;
    DeferredFlusher &operator=(const DeferredFlusher &) = delete;

    // Any thread; returns at once.
    void schedule(const QString &path);
    // Returns once everything scheduled before has been flushed.
    void waitUntilFlushed();

private:
    Flush m_flush;
    std::mutex m_mutex;
    QSet<QString> m_waiting;
    // Last, so it ends (running what waits) while the rest is still there.
    SerialWorkQueue m_queue{"quilvo-flush"};
};
