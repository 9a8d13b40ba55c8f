#include "IsolatedFolders.h"
#include "ProgramRunner.h"

#include <QElapsedTimer>
#include <QFileInfo>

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
    // A signal before main() would meet the system's default action; a
    // checked build on a busy machine can take seconds to get there. The
    // database appears once the program runs.
    const QString database = folders.dataHome() + QStringLiteral("/Vesparo/Quilvo.sqlite3");
    QElapsedTimer started;
    started.start();
    while (!QFileInfo::exists(database) && app.state() == QProcess::Running && started.elapsed() < 60000)
        app.waitForFinished(50);
    ASSERT_TRUE(QFileInfo::exists(database)) << "the program did not get as far as its database";
    // Still running after start-up: the window being the only one does not end it.
    EXPECT_FALSE(app.waitForFinished(1500));
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
