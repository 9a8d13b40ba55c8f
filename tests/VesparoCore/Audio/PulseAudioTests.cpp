/*
 * Runs the output control, the take player and the cue sounds against a real PulseAudio server
 * with a null sink. The first two tests change the sink through pactl and compare what
 * MediaPlaybackController does with the state read back from the server. The last two play through
 * Qt Multimedia, so they first claim the process's only Qt sound client and then export the
 * server's variables, before any player or effect exists.
 */
#include "Audio/AudioSinkTakeQueue.h"
#include "Audio/HistoryTakePlayer.h"
#include "Audio/MediaPlaybackController.h"
#include "Audio/RetiredAudioOutputs.h"
#include "Audio/SoundEffectCueLibrary.h"
#include "Audio/SystemSoundCue.h"
#include "EventLoopWait.h"
#include "IsolatedFolders.h"
#include "MediaSilencingFakes.h"
#include "Platform/PactlAudioOutput.h"
#include "PrivatePulseServer.h"
#include "QtSoundClient.h"
#include "WAVTestFiles.h"

#include <QElapsedTimer>
#include <QSoundEffect>

#include <gtest/gtest.h>

#include <cmath>

using namespace WAVTestFiles;

namespace {

class PulseAudioTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        if (!server.isRunning())
            QUILVO_SKIP_OR_FAIL(("no private PulseAudio server: " + server.failure()).toStdString());
    }

    // GoogleTest builds a new fixture for each test, so each one starts with its own server and a
    // fresh sink state.
    PrivatePulseServer server;
};

// A tone of `seconds` in our recording format.
QByteArray tone(double seconds)
{
    QList<qint16> values;
    // tone(0.3) gives 0.3 * 16000 = 4800 values of a 440 Hz sine with a peak of 8000, well inside
    // the range of qint16.
    const int count = int(seconds * 16000);
    for (int i = 0; i < count; ++i)
        values.append(qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    return wav(samples(values));
}

} // namespace

TEST_F(PulseAudioTest, ASilenceMutesTheOutputAndTheRestoreGivesBackMuteAndExactVolume)
{
    // Both starting states are needed: a restore that simply unmuted would pass with an unmuted
    // start alone.
    for (const bool mutedBefore : {false, true}) {
        SCOPED_TRACE(mutedBefore ? "muted before" : "unmuted before");
        PactlAudioOutput output(QString(), server.clientEnvironment());
        const QString sink = PrivatePulseServer::sinkName();
        // Uneven channels: a restore through a single scalar would lose the balance.
        ASSERT_TRUE(output.setChannelVolumes(sink, {40000, 30001}));
        ASSERT_TRUE(output.setMuted(sink, mutedBefore));

        auto lock = std::make_shared<std::mutex>();
        // The controller gets an output object of its own, so `output` reads the results from the
        // server and not from state the two share.
        MediaPlaybackController controller(std::make_unique<PactlAudioOutput>(QString(), server.clientEnvironment()),
                                           std::make_unique<FakePlayers>(std::make_shared<FakePlayersState>(), lock),
                                           {}, [](const QString &) {});
        ASSERT_TRUE(waitForFuture(controller.silenceForDictation()));
        EXPECT_EQ(output.isMuted(sink), true);

        controller.restoreAfterDictation();
        // restoreAfterDictation() is not waited for itself. The answer to a question asked after
        // it is awaited instead, so the checks below rely on the controller handling its requests
        // in order.
        ASSERT_TRUE(waitForFuture(controller.isMediaPlaying()));
        EXPECT_EQ(output.isMuted(sink), mutedBefore);
        EXPECT_EQ(output.channelVolumes(sink), (QList<quint32>{40000, 30001}));
    }
}

TEST_F(PulseAudioTest, MediaCountsAsPlayingWhileTheOutputIsAudible)
{
    PactlAudioOutput output(QString(), server.clientEnvironment());
    auto lock = std::make_shared<std::mutex>();
    MediaPlaybackController controller(std::make_unique<PactlAudioOutput>(QString(), server.clientEnvironment()),
                                       std::make_unique<FakePlayers>(std::make_shared<FakePlayersState>(), lock), {},
                                       [](const QString &) {});
    const auto playing = [&] {
        QFuture<bool> answer = controller.isMediaPlaying();
        // An ASSERT cannot be used in a lambda that returns a value, so a timeout is recorded here
        // and result() is still called.
        EXPECT_TRUE(waitForFuture(answer));
        return answer.result();
    };
    // Nothing is played in this test; the mute state alone has to turn the answer.
    ASSERT_TRUE(output.setMuted(PrivatePulseServer::sinkName(), false));
    EXPECT_TRUE(playing());
    ASSERT_TRUE(output.setMuted(PrivatePulseServer::sinkName(), true));
    EXPECT_FALSE(playing());
}

TEST_F(PulseAudioTest, ATakePlaysToTheEndByItself)
{
    QUILVO_REQUIRE_OWN_QT_SOUND_CLIENT();
    server.exportToThisProcess();
    const QString first = folders.path("segment-0001.wav");
    const QString second = folders.path("segment-0002.wav");
    writeFile(first, tone(0.3));
    writeFile(second, tone(0.3));

    HistoryTakePlayer player;
    const QUuid id = QUuid::createUuid();
    QElapsedTimer clock;
    clock.start();
    // segment-0000.wav was never written, so the player has to pass over a missing file and go on
    // with the other two.
    player.play(id, {folders.path("segment-0000.wav"), first, second});
    EXPECT_TRUE(player.isPlaying(id));
    ASSERT_TRUE(waitUntil([&] { return player.playingID().isNull(); }, 10000));
    // Both files were heard, not cut short by an output error.
    EXPECT_GE(clock.elapsed(), 550);
    // The stopped output is kept a while (its last stream operation may still
    // be pending) and then deleted, after its queue has gone: a crash in that
    // window, or at the deletion, shows up here.
    waitUntil([] { return false; }, int(RetiredAudioOutputs::defaultLifetime.count()) + 1000);
}

TEST_F(PulseAudioTest, EveryCueSoundLoadsAndPlaysThroughASoundEffect)
{
    QUILVO_REQUIRE_OWN_QT_SOUND_CLIENT();
    server.exportToThisProcess();
    for (const SystemSoundCue cue : SystemSoundCue::allCases()) {
        if (cue.isMuted())
            continue;
        SCOPED_TRACE(cue.rawValue().toStdString());
        QSoundEffect effect;
        effect.setSource(QUrl("qrc" + SoundEffectCueLibrary::resourcePath(cue.rawValue())));
        // Loading ends in Ready or in Error; the wait accepts either so that the next check can
        // tell which it was.
        ASSERT_TRUE(waitUntil([&] { return effect.status() != QSoundEffect::Loading; }));
        EXPECT_EQ(effect.status(), QSoundEffect::Ready);
    }

    QSoundEffect effect;
    effect.setSource(QUrl("qrc" + SoundEffectCueLibrary::resourcePath("Pop")));
    effect.play();
    // The start is awaited first, because an effect that has not begun yet is not playing either
    // and the second wait would pass at once.
    EXPECT_TRUE(waitUntil([&] { return effect.isPlaying(); }));
    EXPECT_TRUE(waitUntil([&] { return !effect.isPlaying(); }));
}
