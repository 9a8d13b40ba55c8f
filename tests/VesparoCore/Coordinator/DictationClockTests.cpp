#include "Coordinator/DictationClock.h"
#include "Coordinator/MainThreadTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>

#include <gtest/gtest.h>

namespace {

TEST(SystemDictationClock, SleepsAndTicksOnTheEventLoop)
{
    SystemDictationClock clock;
    const double start = clock.monotonicSeconds();
    int ticks = 0;
    auto repeating = clock.repeat(10, [&] { ++ticks; });
    QFuture<void> slept = clock.sleep(60);
    EXPECT_FALSE(slept.isFinished());

    QElapsedTimer waited;
    waited.start();
    while (!slept.isFinished() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(slept.isFinished());
    EXPECT_GE(clock.monotonicSeconds() - start, 0.059);
    EXPECT_GE(ticks, 2);

    repeating.reset();
    const int stopped = ticks;
    QFuture<void> more = clock.sleep(30);
    while (!more.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ticks, stopped);
}

// The runner's contract: a spawned task starts from the event loop, resumes
// after each future on the context's thread, and dies with the runner.
TEST(TaskRunner, RunsTasksFromTheEventLoopAndDropsThemWithItself)
{
    QObject context;
    auto runner = std::make_unique<TaskRunner>(&context);
    QPromise<int> promise;
    promise.start();
    QStringList steps;
    struct Body {
        static Task<void> run(TaskRunner &runner, QFuture<int> future, QStringList &steps)
        {
            steps << QStringLiteral("started");
            const int value = co_await runner.wait(future);
            steps << QStringLiteral("got %1").arg(value);
            steps << QStringLiteral("destroyed later");
        }
    };
    const TaskRunner::TaskHandle handle = runner->spawn(Body::run(*runner, promise.future(), steps));
    EXPECT_TRUE(steps.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(steps, QStringList{"started"});

    promise.addResult(7);
    promise.finish();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(steps, (QStringList{"started", "got 7", "destroyed later"}));
    EXPECT_TRUE(handle.isFinished());

    // A task still waiting when the runner goes is never resumed.
    QPromise<int> never;
    never.start();
    steps.clear();
    const TaskRunner::TaskHandle waiting = runner->spawn(Body::run(*runner, never.future(), steps));
    QCoreApplication::processEvents();
    runner.reset();
    never.addResult(1);
    never.finish();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(steps, QStringList{"started"});
    EXPECT_FALSE(waiting.isFinished());
}

} // namespace
