#include "Audio/RetiredAudioOutputs.h"
#include "EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <thread>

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

// Qt's PulseAudio sink turns the event loop in its destructor. Outputs whose
// lifetime is over when the holder goes are still deleted exactly once.
TEST(RetiredAudioOutputs, AnOutputThatTurnsTheEventLoopAsItGoesIsDeletedOnce)
{
    static int deletions = 0;
    class LoopTurningOutput : public QObject {
    public:
        ~LoopTurningOutput() override
        {
            ++deletions;
            QCoreApplication::processEvents();
        }
    };
    deletions = 0;
    {
        RetiredAudioOutputs retired(20ms, 0ms);
        retired.retire(new LoopTurningOutput);
        retired.retire(new LoopTurningOutput);
        // Both lifetimes end while nothing turns the event loop.
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_EQ(deletions, 2);

    // Lifetimes that end one inside the other's deletion.
    deletions = 0;
    RetiredAudioOutputs retired(20ms, 0ms);
    retired.retire(new LoopTurningOutput);
    retired.retire(new LoopTurningOutput);
    EXPECT_TRUE(waitUntil([&] { return retired.count() == 0; }, 2000));
    EXPECT_EQ(deletions, 2);
}
