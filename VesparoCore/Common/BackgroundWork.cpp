#include "BackgroundWork.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// Taken before the pool's own lock, never after it.
std::mutex g_queueLock;
// The jobs of run() in the pool's queue, not taken by a thread yet.
std::unordered_set<QRunnable *> g_queuedJobs;
std::atomic<bool> g_quitting = false;

} // namespace

QThreadPool &BackgroundWork::pool()
{
    static QThreadPool *const threads = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("BackgroundWork"));
        // Never freed: it is waited for as the application object goes, and
        // then holds nothing worth giving back at the process's end.
        qAddPostRoutine([] { BackgroundWork::pool().waitForDone(); });
        return made;
    }();
    return *threads;
}

bool BackgroundWork::quitting()
{
    return g_quitting;
}

void BackgroundWork::start(DroppableJob *job)
{
    {
        std::lock_guard lock(g_queueLock);
        if (!g_quitting) {
            g_queuedJobs.insert(job);
            pool().start(job);
            return;
        }
    }
    delete job;
}

bool BackgroundWork::begin(DroppableJob *job)
{
    std::lock_guard lock(g_queueLock);
    g_queuedJobs.erase(job);
    return !g_quitting;
}

void BackgroundWork::DroppableJob::run()
{
    if (BackgroundWork::begin(this))
        work();
}

BackgroundWork::Quit::Quit()
{
    std::vector<QRunnable *> dropped;
    {
        std::lock_guard lock(g_queueLock);
        g_quitting = true;
        // One a thread took already is no longer in the queue; it sees the
        // quit as it begins.
        for (QRunnable *job : g_queuedJobs) {
            if (pool().tryTake(job))
                dropped.push_back(job);
        }
        g_queuedJobs.clear();
    }
    // Outside the lock: the futures' continuations may start jobs.
    for (QRunnable *job : dropped)
        delete job;
}

BackgroundWork::Quit::~Quit()
{
    pool().waitForDone();
    g_quitting = false;
}
