/*
 * Drives DeferredFlusher with a fake disk whose first flush blocks until the test lets it go. This
 * holds the flusher in the middle of a flush while more paths are scheduled, so the recorded list
 * shows the order of the flushes and which requests were merged.
 */
#include "Audio/DeferredFlusher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Records the flushes; holds the first one until released.
struct HeldDisk {
    std::mutex mutex;
    std::condition_variable changed;
    QStringList flushed;
    bool held = true;
    bool firstStarted = false;

    // The returned function captures this, so the disk must outlive the flusher; both tests
    // declare it first.
    DeferredFlusher::Flush flush()
    {
        return [this](const QString &path) {
            std::unique_lock lock(mutex);
            if (!firstStarted) {
                firstStarted = true;
                changed.notify_all();
                // Waiting gives up the mutex, which lets release() take it. firstStarted stays
                // true, so later flushes pass straight through.
                changed.wait(lock, [this] { return !held; });
            }
            flushed << path;
        };
    }
    void waitForFirst()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return firstStarted; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
};

TEST(DeferredFlusher, SchedulingNeverWaitsForTheDiskAndRepeatsCollapseIntoOneFlush)
{
    HeldDisk disk;
    DeferredFlusher flusher(disk.flush());
    flusher.schedule(QStringLiteral("a/journal.json"));
    disk.waitForFirst();
    // While "a" is being flushed: saved three more times, and "b" once.
    for (int i = 0; i < 3; ++i)
        flusher.schedule(QStringLiteral("a/journal.json"));
    flusher.schedule(QStringLiteral("b/journal.json"));
    disk.release();
    // Has to come before flushed is read, because the test reads it without the mutex.
    flusher.waitUntilFlushed();
    // "a" again, since it changed after its flush began.
    EXPECT_EQ(disk.flushed, QStringList({"a/journal.json", "a/journal.json", "b/journal.json"}));
}

TEST(DeferredFlusher, WhatStillWaitsIsFlushedWhenItEnds)
{
    HeldDisk disk;
    auto flusher = std::make_unique<DeferredFlusher>(disk.flush());
    flusher->schedule(QStringLiteral("a/journal.json"));
    disk.waitForFirst();
    flusher->schedule(QStringLiteral("b/journal.json"));
    disk.release();
    // There is no waitUntilFlushed() here: the destructor itself must have "b" flushed by the time
    // it returns.
    flusher.reset();
    EXPECT_EQ(disk.flushed, QStringList({"a/journal.json", "b/journal.json"}));
}

} // namespace
