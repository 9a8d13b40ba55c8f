/*
 * Runs short system programs through a cancellable child process and checks how each ending is
 * reported: normal exit, failure status, cancellation before or during the run, a program that
 * cannot start, and destruction while running. Several tests keep the process id and use it
 * afterwards to show that no child or zombie remains.
 */
#include "Recognition/CancellableProcess.h"
#include "Common/DictationError.h"

#include "RecognitionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <thread>

using namespace RecognitionTest;

TEST(CancellableProcess, ExitStatusDecidesSuccess)
{
    CancellableProcess ok(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    EXPECT_NO_THROW(ok.runToCompletion());

    CancellableProcess failing(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 1")});
    try {
        failing.runToCompletion();
        FAIL() << "a non-zero status must fail";
    } catch (const DictationError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Transcription failed: The local speech engine could not complete this recording."));
    }
}

TEST(CancellableProcess, CancelWhileRunningIsCancellationAndTheChildIsReaped)
{
    // The sleep lasts 30 seconds, so returning within 5 can only come from the cancel. The second
    // thread is needed because runToCompletion blocks this one, and it polls the pid so that the
    // cancel hits a child that has started.
    CancellableProcess process(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    std::thread canceller([&] {
        while (process.pid() <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        process.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(process.runToCompletion(), CancellationError);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(processIsGone(process.pid()));
    // Once cancelled it can never start again, and cancelling again is harmless.
    process.cancel();
    EXPECT_THROW(process.launch(), CancellationError);
}

TEST(CancellableProcess, CancelledBeforeStartNeverStarts)
{
    CancellableProcess process(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    process.cancel();
    EXPECT_THROW(process.runToCompletion(), CancellationError);
    // The pid is -1 as long as no child has been started.
    EXPECT_EQ(process.pid(), -1);
}

TEST(CancellableProcess, MissingProgramIsAStartError)
{
    CancellableProcess process(QStringLiteral("/nonexistent/program"), {});
    EXPECT_THROW(process.launch(), SystemError);
}

TEST(CancellableProcess, DestroyingARunningChildLeavesNoZombie)
{
    // Kept outside the block because the process object is gone when the pid is checked.
    pid_t pid = -1;
    {
        CancellableProcess process(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        process.launch();
        pid = process.pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_TRUE(processIsGone(pid));
}

TEST(CancellableProcess, TheChildInheritsNoOtherDescriptors)
{
    // A descriptor opened without close-on-exec must still stay ours.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 3);
    // The shell looks up the descriptor number in its own /proc/self/fd and exits with 0 only if
    // it is absent, so an inherited descriptor turns into a thrown failure.
    CancellableProcess probe(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("test ! -e /proc/self/fd/%1").arg(fd)});
    EXPECT_NO_THROW(probe.runToCompletion());
    ::close(fd);
}
