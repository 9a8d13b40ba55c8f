/*
 * Drives whenEnded() and mappedOn() through the endings a future can have, a value, an exception,
 * a dropped promise or a context that is gone, and checks what arrives. Handlers come through the
 * event loop of the context's thread, here the test's own, so a test attaches them first, then
 * runs the loop with serveUntil() or serveFor(), and reads its results last. The counters are
 * plain variables, which works because the handlers run on that one thread.
 */
#include "Common/FutureWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Gives up silently at the timeout, so callers check their results afterwards rather than rely on
// the return.
void serveUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Spends the whole time whatever arrives, which lets a call that should not come show itself.
void serveFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// then() crashed here now and then: pool threads end the futures while the
// handlers are being attached.
TEST(FutureWatch, FuturesEndedByOtherThreadsReachTheirHandlerOnceOnTheContextThread)
{
    QObject context;
    constexpr int count = 50000;
    int handled = 0;
    int offThread = 0;
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        whenEnded(QtConcurrent::run([i] { return i; }), &context, [&, i](const FutureOutcome<int> &outcome) {
            ++handled;
            if (QThread::currentThread() != context.thread())
                ++offThread;
            // An outcome without a value differs from every i, so a lost value counts as wrong
            // too.
            if (outcome.value != i)
                ++wrong;
        });
        // Running the loop now and then lets handlers arrive while others are still being
        // attached.
        if (i % 200 == 0)
            QCoreApplication::processEvents();
    }
    serveUntil([&] { return handled >= count; });
    // A handler called twice would lift handled above count in this extra time.
    serveFor(50);
    EXPECT_EQ(handled, count);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(wrong, 0);
}

TEST(FutureWatch, EveryEndingReachesTheHandlerButNeverWithinTheCall)
{
    QObject context;
    QList<FutureOutcome<QString>> outcomes;
    const auto record = [&](const FutureOutcome<QString> &outcome) { outcomes << outcome; };

    whenEnded(QtFuture::makeReadyFuture(QStringLiteral("ready")), &context, record);
    EXPECT_TRUE(outcomes.isEmpty());

    whenEnded(QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(std::runtime_error("broke"))),
              &context, record);
    {
        // A promise dropped unfinished ends its future cancelled.
        auto dropped = std::make_unique<QPromise<QString>>();
        dropped->start();
        whenEnded(dropped->future(), &context, record);
        dropped.reset();
    }
    // The checks below go by index, so they also expect the outcomes in the order the futures were
    // attached.
    serveUntil([&] { return outcomes.size() == 3; });
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes[0].value, QStringLiteral("ready"));
    EXPECT_FALSE(outcomes[0].failure);

    EXPECT_FALSE(outcomes[1].value);
    EXPECT_THROW(std::rethrow_exception(outcomes[1].failure), std::runtime_error);

    EXPECT_FALSE(outcomes[2].value);
    EXPECT_THROW(std::rethrow_exception(outcomes[2].failure), CancellationError);
}

TEST(FutureWatch, NothingReachesAContextThatIsGone)
{
    QPromise<int> promise;
    promise.start();
    int handled = 0;
    auto context = std::make_unique<QObject>();
    whenEnded(promise.future(), context.get(), [&](const FutureOutcome<int> &) { ++handled; });
    const QFuture<int> mapped = mappedOn(promise.future(), context.get(), [](int value) { return value * 2; });
    // The context goes while the promise is still open; the 4 that follows must neither be counted
    // nor become 8, yet mapped has to end, or whoever waits on it would wait for good.
    context.reset();
    promise.addResult(4);
    promise.finish();
    serveFor(50);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(mapped.isFinished());
    EXPECT_TRUE(mapped.isCanceled());
}

TEST(FutureWatch, MappedOnMapsValuesAndPassesFailuresOn)
{
    QObject context;
    const QFuture<QString> mapped = mappedOn(QtConcurrent::run([] { return 21; }), &context,
                                             [](int value) { return QString::number(value * 2); });
    const QFuture<QString> failed =
        mappedOn(QtFuture::makeExceptionalFuture<int>(std::make_exception_ptr(std::runtime_error("broke"))), &context,
                 [](int value) { return QString::number(value); });
    const QFuture<QString> thrown = mappedOn(QtFuture::makeReadyFuture(1), &context, [](int) -> QString {
        throw std::logic_error("unreadable");
    });
    serveUntil([&] { return mapped.isFinished() && failed.isFinished() && thrown.isFinished(); });

    EXPECT_EQ(outcomeOf(mapped).value, QStringLiteral("42"));
    EXPECT_THROW(std::rethrow_exception(outcomeOf(failed).failure), std::runtime_error);
    EXPECT_THROW(std::rethrow_exception(outcomeOf(thrown).failure), std::logic_error);
}

} // namespace
