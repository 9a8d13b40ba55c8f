/*
 * Runs a MediaPlaybackController with its worker thread against fakes of the output and the
 * players, and compares the changes it writes, the lines it logs and the state it leaves. The
 * Silencing fixture shares one lock and the fake states with the fakes; its wait callback counts
 * milliseconds instead of sleeping. A typical test silences, restores, waits until the worker has
 * caught up and takes the recorded calls. Where timing matters, a Gate holds the worker at a
 * chosen step while the test thread acts.
 */
#include "Audio/MediaPlaybackController.h"
#include "EventLoopWait.h"
#include "MediaSilencingFakes.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString spotify = QStringLiteral("org.mpris.MediaPlayer2.spotify");
const QString vlc = QStringLiteral("org.mpris.MediaPlayer2.vlc");
const QString restoredLine = QStringLiteral("Quilvo: restored audio after dictation");

class Silencing {
public:
    Silencing()
    {
        controller = std::make_unique<MediaPlaybackController>(
            std::make_unique<FakeOutput>(output, lock), std::make_unique<FakePlayers>(players, lock),
            [this](int ms) {
                // The hook is copied under the lock and run outside it. A hook waiting at a gate
                // would otherwise keep the lock, and takeCalls() on the test thread would block
                // for as long as the worker is held.
                std::function<void()> hook;
                {
                    std::lock_guard guard(*lock);
                    waited += ms;
                    hook = duringWait;
                }
                if (hook)
                    hook();
            },
            [this](const QString &line) {
                std::lock_guard guard(*lock);
                log.append(line);
            });
    }

    void silence() { ASSERT_TRUE(waitForFuture(controller->silenceForDictation())); }
    // Restores and waits until the worker has done it.
    void restore()
    {
        controller->restoreAfterDictation();
        // The question asked here is queued behind the restore and writes nothing, so once it is
        // answered takeCalls() holds the restore's writes and no extra ones.
        settle();
    }
    // Everything asked for so far has run.
    void settle() { ASSERT_TRUE(waitForFuture(controller->isMediaPlaying())); }
    bool playing()
    {
        QFuture<bool> answer = controller->isMediaPlaying();
        EXPECT_TRUE(waitForFuture(answer));
        return answer.result();
    }
    // The changes since the last call.
    QStringList takeCalls()
    {
        std::lock_guard guard(*lock);
        // The two lists are joined, not merged by time, so an expectation says nothing about the
        // order between a write to the output and a command to a player.
        QStringList all = output->calls + players->calls;
        output->calls.clear();
        players->calls.clear();
        return all;
    }
    QStringList logLines()
    {
        std::lock_guard guard(*lock);
        return log;
    }

    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<FakeOutputState> output = std::make_shared<FakeOutputState>();
    std::shared_ptr<FakePlayersState> players = std::make_shared<FakePlayersState>();
    QStringList log;
    int waited = 0;
    // Runs (unlocked) on the worker at every wait between two steps.
    std::function<void()> duringWait;
    // Declared last so that it is destroyed first, while the log, the counter, the hook and the
    // lock that its callbacks use still exist.
    std::unique_ptr<MediaPlaybackController> controller;
};

// The media text is passed with its quotes. outputMuted is also true when the mute was refused and
// the volume was set to 0 in its place.
QString silencedLine(bool muted, const QString &media)
{
    return QStringLiteral("Quilvo: silenced for dictation (outputMuted=%1 media=[%2])")
        .arg(muted ? "true" : "false", media);
}

// Writes of the output are listed before those of the players.
struct SilenceCase {
    const char *name;
    std::function<void(FakeOutputState &, FakePlayersState &)> setUp;
    QString silenceLog;
    QStringList silenceCalls;
    QStringList restoreCalls;
};

} // namespace

TEST(MediaPlaybackController, OneSilenceAndItsRestore)
{
    // The lists are compared in order, so the volume must go back before the mute state. 32768 is
    // half of the full volume, 65536.
    const QStringList restoreHalf{"volume speakers 32768 32768", "mute speakers off"};
    // A player is resumed only if it really stopped: one that keeps playing is missing from the
    // log and gets no Play. A player logged as NowPlaying gets Pause twice, and PlayPause only if
    // it still plays, because the toggle would start one that has stopped. An output that was
    // muted beforehand is muted again by the restore. When the volume is unknown, only the mute
    // state is written back.
    const SilenceCase cases[] = {
        {"nothing plays", [](auto &, auto &) {}, silencedLine(true, ""), {"mute speakers on"}, restoreHalf},
        {"output muted already", [](auto &o, auto &) { o.muted = true; }, silencedLine(true, ""),
         {"mute speakers on"}, {"volume speakers 32768 32768", "mute speakers on"}},
        {"mute refused at half volume", [](auto &o, auto &) { o.refusesMute = true; }, silencedLine(true, ""),
         {"mute speakers on", "volume speakers 0 0"}, restoreHalf},
        {"mute refused, volume already near 0",
         [](auto &o, auto &) {
             // 30 of 65536 is about 0.0005 of full volume, so after the refused mute no volume is
             // written and outputMuted is false. The restore still writes back the volumes and the
             // mute state that were read.
             o.refusesMute = true;
             o.volumes = QList<quint32>{30, 30};
         },
         silencedLine(false, ""), {"mute speakers on"}, {"volume speakers 30 30", "mute speakers off"}},
        {"volume unknown", [](auto &o, auto &) { o.volumes.reset(); }, silencedLine(true, ""), {"mute speakers on"},
         {"mute speakers off"}},
        {"no output", [](auto &o, auto &) { o.defaultSink.reset(); }, silencedLine(false, ""), {}, {}},
        {"the second named player plays", [](auto &, auto &p) { p.players[spotify] = {}; },
         silencedLine(true, "\"Spotify\""), {"mute speakers on", "Pause " + spotify},
         restoreHalf + QStringList{"Play " + spotify}},
        {"the second named player keeps playing", [](auto &, auto &p) { p.players[spotify] = {true, true}; },
         silencedLine(true, ""), {"mute speakers on", "Pause " + spotify}, restoreHalf},
        {"another player plays", [](auto &, auto &p) { p.players[vlc] = {}; }, silencedLine(true, "\"NowPlaying\""),
         {"mute speakers on", "Pause " + vlc, "Pause " + vlc}, restoreHalf + QStringList{"Play " + vlc}},
        {"another player keeps playing", [](auto &, auto &p) { p.players[vlc] = {true, true}; },
         silencedLine(true, ""), {"mute speakers on", "Pause " + vlc, "Pause " + vlc, "PlayPause " + vlc},
         restoreHalf},
        {"another player does not answer", [](auto &, auto &p) { p.players[vlc] = {true, false, false}; },
         silencedLine(true, ""), {"mute speakers on"}, restoreHalf},
        {"a paused player stays alone", [](auto &, auto &p) { p.players[vlc] = {false}; }, silencedLine(true, ""),
         {"mute speakers on"}, restoreHalf},
        {"both kinds of player",
         [](auto &, auto &p) {
             p.players[vlc] = {};
             p.players[spotify] = {};
         },
         silencedLine(true, "\"NowPlaying\", \"Spotify\""),
         {"mute speakers on", "Pause " + spotify, "Pause " + vlc, "Pause " + vlc},
         restoreHalf + QStringList{"Play " + spotify, "Play " + vlc}},
    };
    for (const SilenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Silencing s;
        c.setUp(*s.output, *s.players);
        const FakeOutputState before = *s.output;
        s.silence();
        EXPECT_EQ(s.takeCalls(), c.silenceCalls);
        EXPECT_EQ(s.logLines(), QStringList{c.silenceLog});
        s.restore();
        EXPECT_EQ(s.takeCalls(), c.restoreCalls);
        EXPECT_EQ(s.logLines(), (QStringList{c.silenceLog, restoredLine}));
        // restore() has waited for the worker, so the state can be read here without the lock.
        EXPECT_EQ(s.output->muted, before.muted);
        EXPECT_EQ(s.output->volumes, before.volumes);
    }
}

TEST(MediaPlaybackController, TwoSilencesThenOneRestoreGiveBackTheStateBeforeTheFirst)
{
    Silencing s;
    s.players->players[spotify] = {};
    s.silence();
    // The second silence finds the output already muted by the first. If it recorded that state,
    // the restore would leave the output muted, so the first record has to stay and only the newly
    // paused player is added.
    s.players->players[vlc] = {};
    s.silence();
    EXPECT_EQ(s.output->muted, true);
    s.takeCalls();

    s.restore();
    EXPECT_EQ(s.takeCalls(), (QStringList{"volume speakers 32768 32768", "mute speakers off", "Play " + spotify,
                                          "Play " + vlc}));
    EXPECT_EQ(s.output->muted, false);

    // Nothing is left for a second restore.
    s.restore();
    EXPECT_TRUE(s.takeCalls().isEmpty());
    EXPECT_EQ(s.logLines().count(restoredLine), 2);
}

TEST(MediaPlaybackController, ARestoreAloneOnlyLogs)
{
    Silencing s;
    s.restore();
    EXPECT_TRUE(s.takeCalls().isEmpty());
    EXPECT_EQ(s.logLines(), QStringList{restoredLine});
}

// A restore or a cancel that comes while the silence still runs makes it
// stale: it gives back the output and resumes what it paused by itself, and
// leaves nothing for a later restore.
TEST(MediaPlaybackController, AStaleSilenceUndoesItself)
{
    for (const bool byCancel : {false, true}) {
        SCOPED_TRACE(byCancel ? "cancelled" : "restored");
        Silencing s;
        s.players->players[spotify] = {};
        auto gate = std::make_shared<Gate>();
        // Holds the silence before it reads or changes the output, so the restore or cancel is
        // certain to come first. The gate stays open once opened, and later requests for the sink
        // pass straight through.
        s.output->beforeDefaultOutput = [gate] { gate->wait(); };

        QFuture<void> silenced = s.controller->silenceForDictation();
        gate->waitUntilReached();
        if (byCancel)
            s.controller->cancelPendingPause();
        else
            s.controller->restoreAfterDictation();
        gate->open();
        ASSERT_TRUE(waitForFuture(silenced));
        s.settle();

        // The same list holds for both ways: the restore that overtook the silence adds no writes
        // of its own to those of the undo.
        EXPECT_EQ(s.takeCalls(), (QStringList{"mute speakers on", "volume speakers 32768 32768", "mute speakers off",
                                              "Pause " + spotify, "Play " + spotify}));
        EXPECT_EQ(s.output->muted, false);
        EXPECT_TRUE(s.players->players[spotify].playing);
        EXPECT_EQ(s.logLines().first(), silencedLine(true, "\"Spotify\""));

        s.restore();
        EXPECT_TRUE(s.takeCalls().isEmpty());
    }
}

// A silence that is still running when a restore comes, after an earlier
// silence was recorded: the output ends as it was before the first silence,
// never muted by the late undo of the second.
TEST(MediaPlaybackController, ALateUndoNeverMutesAfterTheRestore)
{
    Silencing s;
    s.silence();
    auto gate = std::make_shared<Gate>();
    s.output->beforeDefaultOutput = [gate] { gate->wait(); };
    // This silence reads an output that the first one has muted. An undo that wrote back what it
    // read would mute the output again, so the test checks the final state and not the order of
    // the writes.
    QFuture<void> second = s.controller->silenceForDictation();
    gate->waitUntilReached();
    s.controller->restoreAfterDictation();
    gate->open();
    ASSERT_TRUE(waitForFuture(second));
    s.settle();
    EXPECT_EQ(s.output->muted, false);
    EXPECT_EQ(s.output->volumes, (QList<quint32>{32768, 32768}));
}

TEST(MediaPlaybackController, MediaCountsAsPlaying)
{
    // Either an audible output or a player that reports playing is enough, so the first case is
    // true without any player. 1310 of 65536 is just under 0.02 and counts as silent, as does an
    // unknown volume. Asking must not change anything.
    const struct {
        const char *name;
        std::function<void(FakeOutputState &, FakePlayersState &)> setUp;
        bool playing;
    } cases[] = {
        {"output at half volume", [](auto &, auto &) {}, true},
        {"output at 0.02", [](auto &o, auto &) { o.volumes = QList<quint32>{1310, 1000}; }, false},
        {"output muted", [](auto &o, auto &) { o.muted = true; }, false},
        {"no output", [](auto &o, auto &) { o.defaultSink.reset(); }, false},
        {"volume unknown", [](auto &o, auto &) { o.volumes.reset(); }, false},
        {"second named player plays, output muted",
         [](auto &o, auto &p) {
             o.muted = true;
             p.players[spotify] = {};
         },
         true},
        {"another player plays, no output",
         [](auto &o, auto &p) {
             o.defaultSink.reset();
             p.players[vlc] = {};
         },
         true},
        {"players paused, output muted",
         [](auto &o, auto &p) {
             o.muted = true;
             p.players[vlc] = {false};
             p.players[spotify] = {false};
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Silencing s;
        c.setUp(*s.output, *s.players);
        EXPECT_EQ(s.playing(), c.playing);
        EXPECT_TRUE(s.takeCalls().isEmpty());
    }
}

TEST(MediaPlaybackController, WaitsBetweenTheStepsOfAStubbornPlayer)
{
    Silencing s;
    // Both players take commands but never stop, so the whole series of waits is run. The 500 ms
    // are only added up by the wait callback.
    s.players->players[spotify] = {true, true};
    s.players->players[vlc] = {true, true};
    s.silence();
    // 0.1 s after pausing the named player; 0.08 + 0.12 + 0.2 s for the other.
    EXPECT_EQ(s.waited, 100 + 80 + 120 + 200);
}

// The end of a run that cannot finish normally: the output goes back to its
// state from before the take, from another thread, whatever the worker is
// doing; what a finished restore gave back already is not written again.
TEST(MediaPlaybackController, TheOutputRestorerPutsBackWhatIsStillChanged)
{
    const QStringList putBack{"volume speakers 32768 32768", "mute speakers off"};
    const struct {
        const char *name;
        bool restoredFirst;
        bool workerHeldAfterTheMute;
        QStringList writes;
    } cases[] = {
        {"silenced", false, false, putBack},
        {"silenced and restored", true, false, {}},
        {"while the silence pauses a player", false, true, putBack},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Silencing s;
        // Unequal channels show that each gets its own value back, not a common one.
        s.output->volumes = QList<quint32>{40000, 30001};
        s.players->players[spotify] = {};
        auto gate = std::make_shared<Gate>();
        // The first wait comes after the mute and the first Pause, so the worker is held with the
        // output already changed.
        if (c.workerHeldAfterTheMute)
            s.duringWait = [gate] { gate->wait(); };
        QFuture<void> silenced = s.controller->silenceForDictation();
        if (c.workerHeldAfterTheMute)
            gate->waitUntilReached();
        else
            ASSERT_TRUE(waitForFuture(silenced));
        if (c.restoredFirst)
            s.restore();
        EXPECT_EQ(s.output->muted, !c.restoredFirst);
        s.takeCalls();

        QStringList writes = c.writes;
        writes.replaceInStrings("32768 32768", "40000 30001");
        // The restorer is fetched here but runs on a thread of its own. In the held case the
        // worker cannot move until the gate opens below, so a restorer that waited for it would
        // hang this join().
        std::thread([restorer = s.controller->outputRestorer()] { restorer(); }).join();
        EXPECT_EQ(s.takeCalls(), writes);
        EXPECT_EQ(s.output->muted, false);
        EXPECT_EQ(s.output->volumes, (QList<quint32>{40000, 30001}));
        gate->open();
    }
}

// At the end of a run the worker is given a time limit: a silence caught on
// its way pauses no further player and undoes itself, and nothing asked for
// afterwards reaches the output or a player.
TEST(MediaPlaybackController, FinishingIsBoundedAndCutsASilenceShort)
{
    Silencing s;
    s.players->players[spotify] = {};
    s.players->players[vlc] = {};
    auto gate = std::make_shared<Gate>();
    s.duringWait = [gate] { gate->wait(); };
    QFuture<void> silenced = s.controller->silenceForDictation();
    gate->waitUntilReached(); // the second named player is paused, the other not yet
    // Makes the running silence stale, so that it undoes itself once the gate opens.
    s.controller->restoreAfterDictation();

    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(s.controller->finish(std::chrono::milliseconds(200))) << "the worker is held";
    EXPECT_GE(waited.elapsed(), 190);
    EXPECT_LT(waited.elapsed(), 2000);
    QFuture<void> late = s.controller->silenceForDictation();

    gate->open();
    // finish() can be called again after it ran out of time, and returns true once the worker is
    // done. After that the fakes are read without the lock.
    EXPECT_TRUE(s.controller->finish(std::chrono::milliseconds(5000)));
    EXPECT_EQ(s.takeCalls(), (QStringList{"mute speakers on", "volume speakers 32768 32768", "mute speakers off",
                                          "Pause " + spotify, "Play " + spotify}))
        << "the other player was never paused";
    EXPECT_EQ(s.output->muted, false);
    EXPECT_TRUE(waitForFuture(silenced));
    EXPECT_TRUE(waitForFuture(late));
    // A silence asked for after finish() still completes its future, as cancelled, so a caller
    // waiting on it does not hang.
    EXPECT_TRUE(late.isCanceled());
}
