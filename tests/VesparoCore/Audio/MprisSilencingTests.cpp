/*
 * Runs a MediaPlaybackController against stub MPRIS players, each a process of its own on a
 * private session bus, with a fake audio output. Silencing should pause what is playing, and the
 * restore should resume only what the silence paused. The tests judge this by three things: the
 * commands each stub wrote to its log file, the state a player reports over the bus, and the first
 * line the controller logged. The bus has to be up before the controller or a stub can connect, so
 * SetUp skips or fails without it.
 */
#include "Audio/MediaPlaybackController.h"
#include "EventLoopWait.h"
#include "IsolatedFolders.h"
#include "MediaSilencingFakes.h"
#include "Platform/MprisMediaPlayers.h"
#include "PrivateSessionBus.h"
#include "TestConfig.h"
#include "WAVTestFiles.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace WAVTestFiles;

namespace {

// One stub player on the private bus, ended with the test.
class StubPlayer {
public:
    StubPlayer(const PrivateSessionBus &bus, const QString &name, const QString &logFile, QStringList options = {})
        : m_log(logFile)
    {
        m_process.setProgram(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-stub-media-player"));
        // The bus address is passed explicitly, which keeps the stub on the private bus and away
        // from the desktop's own.
        m_process.setArguments(QStringList{"--address", bus.address(), "--name", name, "--log", logFile} + options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_process.waitForStarted(5000);
        // Waits for a whole line, giving up once 5 s pass without output. The stub prints "ready"
        // when it can be used, so a test does not ask for a player that is not there yet.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        m_ready = m_process.readLine().trimmed() == "ready";
    }
    ~StubPlayer()
    {
        m_process.kill();
        // Waits without limit after the kill, so no stub outlives its test.
        m_process.waitForFinished(-1);
    }
    bool isReady() const { return m_ready; }
    QStringList commands() const { return QString::fromUtf8(readFile(m_log)).split('\n', Qt::SkipEmptyParts); }

private:
    QProcess m_process;
    QString m_log;
    bool m_ready = false;
};

class MprisSilencingTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            QUILVO_SKIP_OR_FAIL(("no private session bus: " + bus.failure()).toStdString());
        controller = std::make_unique<MediaPlaybackController>(
            std::make_unique<FakeOutput>(output, lock), std::make_unique<MprisMediaPlayers>(bus.connection()),
            [](int) {},
            [this](const QString &line) {
                // The mutex given to the fake output also guards the log, and firstLogLine() takes
                // it for reading.
                std::lock_guard guard(*lock);
                log.append(line);
            });
    }

    std::unique_ptr<StubPlayer> startPlayer(const QString &name, QStringList options = {})
    {
        auto player = std::make_unique<StubPlayer>(bus, name, folders.path(name + ".log"), options);
        EXPECT_TRUE(player->isReady()) << name.toStdString();
        return player;
    }
    void silence() { ASSERT_TRUE(waitForFuture(controller->silenceForDictation())); }
    void restore()
    {
        // The restore returns nothing to wait for. The question after it is answered once the
        // restore is through, so the callers can check its effects straight away.
        controller->restoreAfterDictation();
        ASSERT_TRUE(waitForFuture(controller->isMediaPlaying()));
    }
    QString firstLogLine()
    {
        std::lock_guard guard(*lock);
        // value() gives an empty string when nothing was logged, where an index would be out of
        // range.
        return log.value(0);
    }
    // Asks the player itself through a separate object, so the answer does not depend on what the
    // controller believes.
    std::optional<bool> isPlaying(const QString &name) { return MprisMediaPlayers(bus.connection()).isPlaying(name, 1000); }

    // Declared first and destroyed last, so the controller's connection does not outlast its bus.
    PrivateSessionBus bus;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<FakeOutputState> output = std::make_shared<FakeOutputState>();
    QStringList log;
    std::unique_ptr<MediaPlaybackController> controller;
};

const QString player = QStringLiteral("org.mpris.MediaPlayer2.stubplayer");

} // namespace

TEST_F(MprisSilencingTest, APlayingPlayerIsPausedBySilenceAndPlayedByTheRestore)
{
    auto stub = startPlayer(player);
    auto idle = startPlayer("org.mpris.MediaPlayer2.idleplayer", {"--paused"});
    QFuture<bool> playing = controller->isMediaPlaying();
    ASSERT_TRUE(waitForFuture(playing));
    EXPECT_TRUE(playing.result());

    silence();
    EXPECT_EQ(stub->commands(), (QStringList{"Pause", "Pause"}));
    EXPECT_EQ(isPlaying(player), false);
    EXPECT_EQ(firstLogLine(), "Quilvo: silenced for dictation (outputMuted=true media=[\"NowPlaying\"])");

    restore();
    EXPECT_EQ(stub->commands(), (QStringList{"Pause", "Pause", "Play"}));
    EXPECT_EQ(isPlaying(player), true);
    // The player that was already paused got neither a pause nor a play.
    EXPECT_TRUE(idle->commands().isEmpty());
}

TEST_F(MprisSilencingTest, APlayerThatKeepsPlayingIsNotRecorded)
{
    auto stub = startPlayer(player, {"--keeps-playing"});
    silence();
    // All three attempts fail to stop this player, so it is left out of the logged media list and
    // the restore sends it no Play.
    EXPECT_EQ(stub->commands(), (QStringList{"Pause", "Pause", "PlayPause"}));
    EXPECT_EQ(firstLogLine(), "Quilvo: silenced for dictation (outputMuted=true media=[])");
    restore();
    EXPECT_EQ(stub->commands().count("Play"), 0);
}

TEST_F(MprisSilencingTest, APlayerThatAnswersAfterTheTimeOutIsLeftAlone)
{
    // An answer after 1.5 s comes too late for the controller, which then sends the player no
    // command at all.
    auto stub = startPlayer(player, {"--answer-delay-ms", "1500"});
    silence();
    EXPECT_TRUE(stub->commands().isEmpty());
    EXPECT_EQ(firstLogLine(), "Quilvo: silenced for dictation (outputMuted=true media=[])");
}

TEST_F(MprisSilencingTest, AStaleSilenceStillResumesThePlayerItPaused)
{
    auto stub = startPlayer(player);
    auto gate = std::make_shared<Gate>();
    // Holds the silence at its query for the default output, so that the restore arrives while the
    // silence is still under way.
    output->beforeDefaultOutput = [gate] { gate->wait(); };
    QFuture<void> silenced = controller->silenceForDictation();
    gate->waitUntilReached();
    controller->restoreAfterDictation();
    gate->open();
    ASSERT_TRUE(waitForFuture(silenced));
    // The pauses still go out after the restore was asked for, so the outdated silence has to send
    // the Play itself.
    EXPECT_EQ(stub->commands(), (QStringList{"Pause", "Pause", "Play"}));
    EXPECT_EQ(isPlaying(player), true);
}

TEST_F(MprisSilencingTest, TheSecondNamedPlayerIsPausedOnceAndLoggedByItsName)
{
    auto stub = startPlayer(MediaPlaybackController::spotifyBusName);
    silence();
    EXPECT_EQ(stub->commands(), QStringList{"Pause"});
    EXPECT_EQ(firstLogLine(), "Quilvo: silenced for dictation (outputMuted=true media=[\"Spotify\"])");
    restore();
    EXPECT_EQ(stub->commands(), (QStringList{"Pause", "Play"}));
}

TEST_F(MprisSilencingTest, NamesOutsideThePlayerSpaceAreNeverAsked)
{
    MprisMediaPlayers players(bus.connection());
    EXPECT_FALSE(players.isRunning("org.freedesktop.DBus"));
    // An empty optional is expected here; one that holds false would count as true and fail the
    // check.
    EXPECT_FALSE(players.isPlaying("org.freedesktop.DBus", 500));
    // The prefix with nothing after it is not a player's name either.
    EXPECT_FALSE(players.pause("org.mpris.MediaPlayer2.", 500));
    EXPECT_TRUE(players.playerNames().isEmpty());
}
