// A sound server that stops answering (suspended with SIGSTOP) while a take
// ends, while a history take plays, before the app first asks it anything, or
// before a take starts, and one killed and started again: nothing may hold
// the main thread. The app's side runs in a child process: the sound library connects
// once per process, and a client stuck on the server must not be this one.

#include "ChildProcess.h"
#include "PulseAudioServer.h"
#include "SessionBus.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Runs a child step against this server (the step stops it); the server
// always gets SIGCONT afterwards.
void runAgainstStoppedServer(PulseAudioServer &server, const QString &step)
{
    const qint64 pid = server.processId();
    ASSERT_GT(pid, 0);
    const ChildOutcome outcome = runChildStep({step, QString::number(pid)}, 30000);
    ::kill(pid_t(pid), SIGCONT);
    EXPECT_FALSE(outcome.timedOut) << "the child hung on the stopped server";
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0) << "see the child's measurements above";
}

} // namespace

TEST(FrozenSoundServer, TheMainThreadKeepsAnsweringWhileTheServerIsStopped)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    PipeSourceFeeder feeder(server.fifoPath());
    ASSERT_TRUE(feeder.isOpen());
    runAgainstStoppedServer(server, QStringLiteral("frozen-sound-server"));
}

// Qt holds every thread that asks for a device until its first connection is
// made, up to 30 s on a stopped server: the start must not wait that long.
TEST(FrozenSoundServer, AServerStoppedBeforeTheStartHoldsNeitherTheStartNorATake)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    runAgainstStoppedServer(server, QStringLiteral("sound-server-stopped-at-start"));
}

// Qt waits for a new output stream without a time limit: a history take
// played on a stopped server must neither hold the main thread nor the quit,
// and the next take plays once the server answers.
TEST(FrozenSoundServer, AHistoryTakePlayedOnAStoppedServerHoldsNeitherTheAppNorItsQuit)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    runAgainstStoppedServer(server, QStringLiteral("history-playback-frozen-server"));
}

// Qt waits for a new input stream without a time limit, also for good when
// the stream fails (an input gone with a server that was started again): a
// take on a stopped server, or on one started again without its microphone,
// ends within its bound and says why, and a take whose server is killed ends
// with what it recorded. A thread held by the server holds neither the app
// nor its quit, and a take records again once the server answers, also when
// it came back only after Qt's own try to connect again.
TEST(FrozenSoundServer, ATakeOnAStoppedOrRestartedServerEndsWithinItsBoundAndTheNextOneRecords)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    // The feeder goes on writing while no server reads the FIFO.
    std::signal(SIGPIPE, SIG_IGN);
    PipeSourceFeeder feeder(server.fifoPath());
    ASSERT_TRUE(feeder.isOpen());
    const qint64 pid = server.processId();
    ASSERT_GT(pid, 0);

    ChildOutcome outcome;
    std::atomic<bool> childEnded{false};
    std::thread child([&] {
        outcome = runChildStep({QStringLiteral("microphone-server-gone"), QString::number(pid), server.fifoPath()},
                               60000);
        childEnded = true;
    });
    // The child kills the server in the middle; it comes back without its
    // microphone, as after a crash that took the device with it, and only
    // once Qt has tried to connect again (3 s after it lost the server),
    // which finds no server then.
    bool restarted = false;
    QElapsedTimer waited;
    waited.start();
    while (!childEnded && waited.elapsed() < 60000) {
        if (server.waitForEnd(50)) {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            restarted = server.restart(false);
            break;
        }
    }
    child.join();
    // A child that failed before it killed the server may have left it stopped.
    if (!restarted)
        ::kill(pid_t(pid), SIGCONT);
    EXPECT_TRUE(restarted) << server.failure().toStdString();
    EXPECT_FALSE(outcome.timedOut) << "the child hung";
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << "see the child's measurements above";
}
