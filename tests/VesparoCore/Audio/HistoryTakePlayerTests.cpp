/*
 * Covers playback of history takes at two levels. Most tests give HistoryTakePlayer a factory for
 * fake queues, so that the test decides when a take ends and sees which queues were started,
 * stopped and released. The rest use AudioSinkTakeQueue itself, first to read WAV files and then
 * to play with no sound server to reach. Ends and releases may arrive through the event loop, so
 * the tests wait for them with waitUntil().
 */
#include "Audio/AudioSinkTakeQueue.h"
#include "Audio/HistoryTakePlayer.h"
#include "EventLoopWait.h"
#include "IsolatedFolders.h"
#include "QtSoundClient.h"
#include "WAVTestFiles.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace WAVTestFiles;

namespace {

// A queue that only writes down what it was told; the test ends it.
class FakeQueue : public TakeQueuePlayer {
public:
    explicit FakeQueue(QStringList files) : files(std::move(files)) {}
    void play() override { ++playCount; }
    void stop() override { ++stopCount; }
    void endLastItem() { emit lastItemEnded(); }

    QStringList files;
    int playCount = 0;
    int stopCount = 0;
};

// Sets an environment variable until the end of the scope.
class EnvironmentScope {
public:
    // The old value is read in the initializers, before the body overwrites it. Only the name's
    // pointer is stored, so it must outlive the scope, as a string literal does.
    EnvironmentScope(const char *name, const QByteArray &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentScope()
    {
        // A variable that was set but empty differs from one that was not set, and qgetenv()
        // returns an empty array for both, hence the separate flag.
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

class HistoryTakePlayerTest : public IsolatedTest {
protected:
    HistoryTakePlayerTest()
    {
        // Stores the ID as it is at the moment of the signal, so published shows the states a
        // listener sees, including short-lived ones.
        QObject::connect(&player, &HistoryTakePlayer::playingIDChanged, [this] { published.append(player.playingID()); });
    }

    QString existingFile(const QString &name)
    {
        const QString path = folders.path(name);
        writeFile(path, wav(silence(160)));
        return path;
    }
    FakeQueue *lastQueue() const { return queues.isEmpty() ? nullptr : queues.last().data(); }

    // A QPointer turns null when its object is deleted, which lets the tests see that the player
    // let go of a queue it owns.
    QList<QPointer<FakeQueue>> queues;
    // Ownership goes to the player with the returned pointer; the fixture keeps only the weak one.
    HistoryTakePlayer player{[this](const QStringList &files) {
        auto queue = std::make_unique<FakeQueue>(files);
        queues.append(queue.get());
        return queue;
    }};
    QList<QUuid> published;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
};

} // namespace

TEST_F(HistoryTakePlayerTest, PlaysTheFilesThatExistInOrderUntilTheLastEnds)
{
    const QString missing = folders.path("segment-0000.wav");
    const QStringList files{missing, existingFile("segment-0001.wav"), existingFile("segment-0002.wav")};
    player.play(first, files);

    ASSERT_EQ(queues.size(), 1);
    // The missing first file is dropped and the other two keep their order.
    EXPECT_EQ(lastQueue()->files, files.mid(1));
    EXPECT_EQ(lastQueue()->playCount, 1);
    EXPECT_EQ(player.playingID(), first);
    EXPECT_TRUE(player.isPlaying(first));

    lastQueue()->endLastItem();
    ASSERT_TRUE(waitUntil([&] { return player.playingID().isNull(); }));
    EXPECT_FALSE(player.isPlaying(first));
    // The ended queue was stopped and released.
    EXPECT_TRUE(waitUntil([&] { return queues.first().isNull(); }));
    // The leading null comes from play() itself, which stops whatever was playing and announces
    // that before it starts, even when idle.
    EXPECT_EQ(published, (QList<QUuid>{QUuid(), first, QUuid()}));
}

TEST_F(HistoryTakePlayerTest, TogglingAnotherEntryPassesThroughNothingPlaying)
{
    player.toggle(first, {existingFile("a.wav")});
    player.toggle(second, {existingFile("b.wav")});
    EXPECT_EQ(published, (QList<QUuid>{QUuid(), first, QUuid(), second}));
    EXPECT_FALSE(player.isPlaying(first));
    EXPECT_TRUE(player.isPlaying(second));
    ASSERT_EQ(queues.size(), 2);
    EXPECT_TRUE(waitUntil([&] { return queues.first().isNull(); }));

    // Toggling the entry that plays stops it.
    player.toggle(second, {existingFile("b.wav")});
    EXPECT_TRUE(player.playingID().isNull());
    // Still two, so the second toggle stopped the entry without making a new queue.
    EXPECT_EQ(queues.size(), 2);
}

TEST_F(HistoryTakePlayerTest, AnOldEndNoticeNeverStopsANewerQueue)
{
    player.play(first, {existingFile("a.wav")});
    FakeQueue *old = lastQueue();
    // The end of the first entry's queue is on its way when the user starts another.
    old->endLastItem();
    player.play(second, {existingFile("b.wav")});
    FakeQueue *current = lastQueue();
    // Gives a notice that was queued for the first entry the chance to be delivered. It must be
    // recognised as stale and leave the second entry playing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(player.playingID(), second);
    EXPECT_EQ(current->stopCount, 0);

    current->endLastItem();
    EXPECT_TRUE(waitUntil([&] { return player.playingID().isNull(); }));
}

TEST_F(HistoryTakePlayerTest, NothingPlaysWithoutAnExistingFile)
{
    player.play(first, {existingFile("a.wav")});
    // Forgets the announcements of the first start, so that only those of the next call are
    // compared.
    published.clear();
    player.play(second, {folders.path("gone.wav")});
    EXPECT_TRUE(player.playingID().isNull());
    // The running entry is stopped although the new one has nothing to play, and a single
    // announcement is made.
    EXPECT_EQ(published, (QList<QUuid>{QUuid()}));
    player.play(second, {});
    EXPECT_TRUE(player.playingID().isNull());
    // The factory was not called for a missing file or an empty list.
    EXPECT_EQ(queues.size(), 1);
    // playingID() is null while idle, so a bare comparison would call the null ID playing;
    // isPlaying() must refuse it.
    EXPECT_FALSE(player.isPlaying(QUuid()));
}

TEST_F(HistoryTakePlayerTest, StopWhileIdleStillAnnouncesThePlayingEntry)
{
    player.stop();
    EXPECT_EQ(published, (QList<QUuid>{QUuid()}));
}

TEST(AudioSinkTakeQueueSamples, ReadsOnlyOurOwnFormat)
{
    IsolatedFolders folders;
    const QByteArray pcm = samples({1, -2, 3, -4});

    const QString plain = folders.path("plain.wav");
    writeFile(plain, wav(pcm));
    EXPECT_EQ(AudioSinkTakeQueue::readSamples(plain), pcm);

    // Extra chunks before the samples are walked over.
    const QString listed = folders.path("listed.wav");
    writeFile(listed, riff(fmtChunk() + chunk("LIST", "info") + chunk("data", pcm)));
    EXPECT_EQ(AudioSinkTakeQueue::readSamples(listed), pcm);

    // 44.1 kHz stereo would play as noise at the wrong speed.
    QByteArray stereo = fmtChunk();
    // In a format chunk the four-byte name, four-byte size and two-byte format tag come first, so
    // the channel count is at byte 10 and the sample rate at byte 12.
    stereo.replace(10, 2, le16(2));
    stereo.replace(12, 4, le32(44100));
    const QString other = folders.path("other.wav");
    writeFile(other, riff(stereo + chunk("data", pcm)));
    EXPECT_FALSE(AudioSinkTakeQueue::readSamples(other));

    const QString text = folders.path("text.wav");
    // At 49 bytes the text is longer than a plain 44-byte WAV header, so it cannot be refused for
    // its length alone.
    writeFile(text, "not a recording at all, just some words in a file");
    EXPECT_FALSE(AudioSinkTakeQueue::readSamples(text));
    EXPECT_FALSE(AudioSinkTakeQueue::readSamples(folders.path("missing.wav")));
}

// With no sound server to play to, the take still comes to its end instead of
// hanging in "playing": the check before the stream finds no server, and past
// that check each item's output fails and the item ends at once.
TEST(AudioSinkTakeQueueWithoutOutput, TheTakeStillComesToItsEnd)
{
    QUILVO_REQUIRE_OWN_QT_SOUND_CLIENT();
    IsolatedFolders folders;
    // Keeps the PulseAudio client library from starting a server of its own when it finds none.
    writeFile(folders.path("client.conf"), "autospawn = no\n");
    // Points to a socket that does not exist. Both variables must stay set while the players below
    // run, and are restored when the test ends.
    const EnvironmentScope server("PULSE_SERVER", "unix:" + folders.path("no-server").toUtf8());
    const EnvironmentScope config("PULSE_CLIENTCONFIG", folders.path("client.conf").toUtf8());

    const QString file = folders.path("take.wav");
    writeFile(file, wav(silence(16000)));
    // The first case passes an empty factory, which leaves the choice of queue to
    // HistoryTakePlayer. The second replaces the server check with one that says yes, so playback
    // goes on to the failing outputs.
    const struct {
        const char *name;
        TakeQueuePlayerFactory makeQueue;
    } cases[] = {
        {"as the app plays", {}},
        {"past the server check",
         [](const QStringList &files) {
             return std::make_unique<AudioSinkTakeQueue>(files, nullptr, [] { return true; });
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HistoryTakePlayer player(c.makeQueue);
        const QUuid id = QUuid::createUuid();
        // Two items, so the first one's failure must lead on to the second before the take can
        // end.
        player.play(id, {file, file});
        // Failure must not be reported from within play(): the entry counts as playing first, and
        // its end follows through the event loop.
        EXPECT_TRUE(player.isPlaying(id));
        EXPECT_TRUE(waitUntil([&] { return player.playingID().isNull(); }, 10000));
    }
}
