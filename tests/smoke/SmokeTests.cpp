#include "IsolatedFolders.h"
#include "ProgramRunner.h"

#include <csignal>

#include <gtest/gtest.h>

TEST(Smoke, QuilvoPrintsItsVersion)
{
    const ProgramResult result = runProgram(builtProgram(QStringLiteral("Quilvo")), {QStringLiteral("--version")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QByteArray("Quilvo " QUILVO_VERSION "\n"));
}

TEST(Smoke, SpeechWorkerWithoutArgumentsExitsWithUsageStatus)
{
    const ProgramResult result = runProgram(builtProgram(QStringLiteral("quilvo-speech-worker")), {});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
}

TEST(Smoke, WhisperCliIsPlacedBesideTheApp)
{
    const ProgramResult result = runProgram(builtProgram(QStringLiteral("whisper-cli")), {QStringLiteral("--help")});
    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.standardError + result.standardOutput, QByteArray());
}

TEST(Smoke, QuilvoKeepsRunningAndEndsCleanlyOnSigterm)
{
    IsolatedFolders folders;
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(builtProgram(QStringLiteral("Quilvo")), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    // Still running after start-up: the window being the only one does not end it.
    EXPECT_FALSE(app.waitForFinished(1500));
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
