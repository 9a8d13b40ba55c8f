#include "Audio/RetiredAudioOutputs.h"
#include "EventLoopWait.h"

#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(RetiredAudioOutputs, AStoppedOutputIsKeptForItsLifetimeThenDeleted)
{
    RetiredAudioOutputs retired(300ms, 100ms);
    QObject owner;
    QPointer<QObject> output = new QObject(&owner);
    QPointer<QObject> deletedElsewhere = new QObject;
    retired.retire(output);
    retired.retire(deletedElsewhere);
    EXPECT_EQ(output->parent(), nullptr) << "its owner may go first";
    delete deletedElsewhere.data();
    EXPECT_EQ(retired.count(), 1);

    waitUntil([] { return false; }, 150);
    EXPECT_FALSE(output.isNull()) << "deleted before its lifetime";
    EXPECT_TRUE(waitUntil([&] { return output.isNull(); }, 2000));
    EXPECT_EQ(retired.count(), 0);
}

// At the end of the run what is still held goes with the holder, once the
// output stopped last has rested for the settle time, and no later.
TEST(RetiredAudioOutputs, TheEndWaitsOnlyUntilTheLastStoppedOutputSettled)
{
    const struct {
        const char *name;
        std::chrono::milliseconds idle;
        qint64 shortest;
        qint64 longest;
    } cases[] = {
        {"stopped just now", 0ms, 390, 1500},
        {"quiet for a while", 300ms, 90, 1200},
        {"quiet for long", 10s, 0, 150},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QObject> older = new QObject;
        QPointer<QObject> younger = new QObject;
        auto retired = std::make_unique<RetiredAudioOutputs>(10s, 400ms);
        retired->retire(older, 10s);
        retired->retire(younger, c.idle);
        QElapsedTimer ending;
        ending.start();
        retired.reset();
        EXPECT_TRUE(older.isNull());
        EXPECT_TRUE(younger.isNull());
        EXPECT_GE(ending.elapsed(), c.shortest);
        EXPECT_LT(ending.elapsed(), c.longest);
    }
}
