#include "Audio/DeferredFlusher.h"

#include "Platform/PrivateFiles.h"

DeferredFlusher &DeferredFlusher::shared()
{
    // A file removed meanwhile has nothing left to flush. Never destroyed:
    // the program's end must not wait for a slow disk, and what was written
    // outlives the program anyway.
    static DeferredFlusher *flusher =
        new DeferredFlusher([](const QString &path) { PrivateFiles::flushToDisk(path); });
    return *flusher;
}

DeferredFlusher::DeferredFlusher(Flush flush) : m_flush(std::move(flush)) {}

void DeferredFlusher::schedule(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.contains(path))
            return;
        m_waiting.insert(path);
    }
    m_queue.async([this, path] {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.remove(path);
        }
        m_flush(path);
    });
}

void DeferredFlusher::waitUntilFlushed()
{
    m_queue.sync([] {});
}
