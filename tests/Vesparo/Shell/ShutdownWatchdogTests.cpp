/*
 * Runs the watchdog with short real times and records when its last work and its ending callback
 * are called, in place of a real exit. Arming starts the countdown; finishing the shutdown stops
 * it, and otherwise the last work runs and then the process is ended, even if that work hangs. The
 * second test raises a real signal to show that arming needs no help from the main thread.
 */
#include "Shell/ShutdownWatchdog.h"
#include "Shell/UnixSignalWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <csignal>
#include <mutex>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// What the watchdog did, and when (ms after the start of the case).
struct Record {
    // The callbacks can arrive on another thread than the test's, so the fields are written and
    // read under this lock.
    std::mutex lock;
    QElapsedTimer clock;
    qint64 lastWorkAt = -1;
    qint64 endedAt = -1;
    int status = -1;

    Record() { clock.start(); }
    void lastWork()
    {
        std::lock_guard guard(lock);
        lastWorkAt = clock.elapsed();
    }
    void ended(int endStatus)
    {
        std::lock_guard guard(lock);
        endedAt = clock.elapsed();
        status = endStatus;
    }
};

} // namespace

TEST(ShutdownWatchdog, EndsTheProcessOnlyWhenTheShutdownDoesNotFinishInTime)
{
    // The first time is the limit for the shutdown, the second the extra allowed to the last work:
    // a hang in both ends at 300 + 200 = 500 ms.
    const ShutdownWatchdog::Timing timing{300ms, 200ms};
    const struct {
        const char *name;
        std::function<void(ShutdownWatchdog &)> run;
        bool lastWorkHangs;
        qint64 endedAfter; // -1: never
        int status;
    } cases[] = {
        {"finished in time", [](ShutdownWatchdog &w) {
             w.arm(SIGTERM);
             QThread::msleep(100);
             w.shutdownFinished();
         }, false, -1, -1},
        {"never armed", [](ShutdownWatchdog &) { QThread::msleep(500); }, false, -1, -1},
        {"stuck after SIGTERM", [](ShutdownWatchdog &w) {
             w.arm(SIGTERM);
             QThread::msleep(500);
         }, false, 300, 128 + SIGTERM},
        {"stuck after a quit, armed again by SIGINT", [](ShutdownWatchdog &w) {
             w.arm(0);
             QThread::msleep(150);
             // The second arming changes nothing: the end still comes at 300 ms, not 450, and the
             // status is 1 from the arming with 0, not 128 + SIGINT.
             w.arm(SIGINT);
             QThread::msleep(350);
         }, false, 300, 1},
        {"stuck, and the last work hangs too", [](ShutdownWatchdog &w) {
             w.arm(SIGTERM);
             QThread::msleep(700);
         }, true, 500, 128 + SIGTERM},
        {"a step gives up", [](ShutdownWatchdog &w) {
             w.arm(SIGTERM);
             QThread::msleep(50);
             w.endNow();
         }, false, 50, 128 + SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<Record>();
        // Shared with the callback, so a last work that is still looping keeps a valid flag to
        // read until it is released.
        auto release = std::make_shared<std::atomic<bool>>(false);
        {
            ShutdownWatchdog watchdog(timing, [record](int status) { record->ended(status); });
            watchdog.setLastWork([record, release, hangs = c.lastWorkHangs] {
                record->lastWork();
                while (hangs && !*release)
                    QThread::msleep(10);
            });
            c.run(watchdog);
        }
        *release = true;
        std::lock_guard guard(record->lock);
        if (c.endedAfter < 0) {
            EXPECT_EQ(record->lastWorkAt, -1);
            EXPECT_EQ(record->endedAt, -1);
            continue;
        }
        EXPECT_EQ(record->status, c.status);
        // When the last work hangs, it must have started about 200 ms before the end: 500 - 200 -
        // 10 gives 290 ms at the earliest. The 10 ms allow for timer rounding.
        EXPECT_GE(record->lastWorkAt, c.endedAfter - (c.lastWorkHangs ? 200 : 0) - 10);
        EXPECT_GE(record->endedAt, record->lastWorkAt);
        EXPECT_GE(record->endedAt, c.endedAfter - 10);
        EXPECT_LT(record->endedAt, c.endedAfter + 250) << "late";
    }
}

// SIGTERM reaches the watchdog while the main thread is busy and never looks
// at its event loop: only the signal watcher's own thread can see it.
TEST(ShutdownWatchdog, ASignalArmsItWhileTheMainThreadIsBusy)
{
    auto record = std::make_shared<Record>();
    ShutdownWatchdog watchdog({200ms, 100ms}, [record](int status) { record->ended(status); });
    UnixSignalWatcher watcher({SIGTERM});
    // The handler refers to the watchdog, which is declared first and so outlives the watcher.
    watcher.setImmediateHandler([&watchdog](int number) { watchdog.arm(number); });
    int queued = 0;
    QObject::connect(&watcher, &UnixSignalWatcher::signalReceived, [&queued] { ++queued; });

    ASSERT_EQ(::raise(SIGTERM), 0);
    QThread::msleep(600); // the main thread does not answer
    {
        std::lock_guard guard(record->lock);
        EXPECT_EQ(record->status, 128 + SIGTERM);
        EXPECT_GE(record->endedAt, 200);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(queued, 1) << "the main thread still hears of it once it looks";
}
