#include "ProgramRunner.h"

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
