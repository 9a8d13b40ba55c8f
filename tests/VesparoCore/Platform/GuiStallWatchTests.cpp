#include "Platform/GuiStallWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

void runEventsFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// A blocked main thread shows as a stall of about its length, counted once
// the block ends. (The threshold is high: a busy machine delays an idle
// thread by tens of milliseconds too.)
TEST(GuiStallWatch, ABlockedMainThreadIsAStallOfItsLength)
{
    GuiStallWatch watch(2ms, 100ms);
    runEventsFor(100);
    watch.reset();

    QThread::msleep(300);
    EXPECT_TRUE(watch.stalls().isEmpty()) << "counted only once the thread answers";
    runEventsFor(100);
    ASSERT_TRUE(watch.longest());
    EXPECT_GE(watch.longest()->lengthMs, 290);
    EXPECT_LT(watch.longest()->lengthMs, 3000);
    EXPECT_EQ(watch.longestWaitMs(), watch.longest()->lengthMs);

    watch.reset();
    EXPECT_FALSE(watch.longest());
    EXPECT_EQ(watch.longestWaitMs(), 0);
}

// The probe thread may be waiting for an answer that never comes: the watch
// must still go away at once, and its queued probe with it.
TEST(GuiStallWatch, GoesAwayWhileAProbeIsUnanswered)
{
    {
        GuiStallWatch watch(1ms, 20ms);
        QThread::msleep(30);
    }
    runEventsFor(30);
}
