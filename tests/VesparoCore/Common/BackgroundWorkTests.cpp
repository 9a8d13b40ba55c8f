#include "Common/BackgroundWork.h"
#include "Common/FutureWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

// Qt's painting splits a large fill across Qt's own thread pool and waits for
// every part. Work of the app's own that holds every thread for a while (the
// dictionaries read at the start) must leave that pool free, or a paint of
// the main window waits for it.
TEST(BackgroundWork, LongJobsLeaveQtsPaintingItsThreads)
{
    QThreadPool &background = BackgroundWork::pool();
    const int jobs = std::max(background.maxThreadCount(), QThreadPool::globalInstance()->maxThreadCount()) + 1;
    QSemaphore started;
    QSemaphore done;
    for (int i = 0; i < jobs; ++i) {
        background.start([&] {
            started.release();
            done.tryAcquire(1, 10000);
        });
    }
    ASSERT_TRUE(started.tryAcquire(std::min(jobs, background.maxThreadCount()), 5000));

    QImage image(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QElapsedTimer clock;
    clock.start();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0, 0, 255, 128));
        painter.drawEllipse(image.rect());
    }
    const qint64 painted = clock.elapsed();
    done.release(jobs);
    background.waitForDone();

    // Waiting for the jobs would have taken their whole 10 s.
    EXPECT_LT(painted, 5000) << "the paint waited for the background work";
    EXPECT_EQ(image.pixelColor(1000, 1000).blue(), 255);
}

// A quit soon after the start must not wait for every job that was queued:
// those not begun are dropped, and their callers hear so at once (a future
// that ends cancelled, never one that stays open); those under way see the
// quit at their next check. A job that must finish, started on the pool
// directly, still runs, and the quit's end waits for it.
TEST(BackgroundWork, AQuitDropsTheJobsNotBegunAndTellsTheOnesUnderWay)
{
    QThreadPool &pool = BackgroundWork::pool();
    ASSERT_TRUE(pool.waitForDone(10000));
    const int threads = pool.maxThreadCount();
    QSemaphore started;
    std::vector<QFuture<bool>> running;
    for (int i = 0; i < threads; ++i) {
        running.push_back(BackgroundWork::run([&started] {
            started.release();
            QElapsedTimer waited;
            waited.start();
            while (!BackgroundWork::quitting() && waited.elapsed() < 10000)
                QThread::msleep(1);
            return BackgroundWork::quitting();
        }));
    }
    ASSERT_TRUE(started.tryAcquire(threads, 10000)) << "the pool did not take its jobs";
    std::atomic<int> droppedRan = 0;
    std::vector<QFuture<int>> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(BackgroundWork::run([&droppedRan] { return ++droppedRan; }));
    std::atomic<bool> mustFinishRan = false;
    pool.start([&mustFinishRan] { mustFinishRan = true; });
    QObject context;
    int handled = 0;
    whenEnded(queued.front(), &context, [&handled](const FutureOutcome<int> &outcome) {
        handled += outcome.failure != nullptr;
    });

    {
        BackgroundWork::Quit quit;
        for (const QFuture<int> &future : queued) {
            EXPECT_TRUE(future.isFinished() && future.isCanceled()) << "a dropped job's future stays open";
            EXPECT_EQ(future.resultCount(), 0);
        }
        EXPECT_THROW(std::rethrow_exception(outcomeOf(queued.front()).failure), CancellationError);
        const QFuture<int> late = BackgroundWork::run([] { return 1; });
        EXPECT_TRUE(late.isFinished() && late.isCanceled()) << "a job started during the quit";
    }

    EXPECT_FALSE(BackgroundWork::quitting()) << "the quit is over once the pool is idle";
    for (const QFuture<bool> &future : running) {
        ASSERT_TRUE(future.isFinished()) << "the quit's end did not wait for the jobs under way";
        EXPECT_TRUE(future.result()) << "a job under way did not see the quit";
    }
    EXPECT_TRUE(mustFinishRan);
    EXPECT_EQ(droppedRan, 0);
    QElapsedTimer served;
    served.start();
    while (handled == 0 && served.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(handled, 1) << "the caller's handler never heard of the dropped job";
    EXPECT_EQ(BackgroundWork::run([] { return 7; }).result(), 7) << "work after the quit";
}

// What callers read from a job's future: its value, or what it threw.
TEST(BackgroundWork, AJobsFutureEndsWithItsValueOrWhatItThrew)
{
    EXPECT_EQ(outcomeOf(BackgroundWork::run([] { return QStringLiteral("done"); })).value, QStringLiteral("done"));
    const FutureOutcome<int> failed = outcomeOf(BackgroundWork::run([]() -> int { throw std::runtime_error("no"); }));
    EXPECT_FALSE(failed.value);
    EXPECT_THROW(std::rethrow_exception(failed.failure), std::runtime_error);
}
