#include "IsolatedFolders.h"
#include "ProgramRunner.h"
#include "WhisperModelRecords.h"
#include "WorkerUnderLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <sys/stat.h>

namespace {

QString testModel(const char *name)
{
    return QStringLiteral(SPEECH_WORKER_TEST_MODELS "/") + QLatin1String(name);
}

// One second of a loud square wave, 16 kHz mono 16-bit: speech to the
// generated voice model.
QByteArray toneWav()
{
    const auto le = [](QByteArray &out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    QByteArray samples;
    for (int i = 0; i < 16000; ++i)
        le(samples, std::uint16_t(std::int16_t((i / 20) % 2 ? 8000 : -8000)), 2);
    QByteArray wav("RIFF");
    le(wav, 36 + std::uint32_t(samples.size()), 4);
    wav.append("WAVEfmt ");
    le(wav, 16, 4); // the format chunk's size
    le(wav, 1, 2);  // PCM
    le(wav, 1, 2);  // mono
    le(wav, 16000, 4);
    le(wav, 32000, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav.append("data");
    le(wav, std::uint32_t(samples.size()), 4);
    return wav + samples;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A folder with a gdb of its own, which notes each start: ggml starts gdb
// against a process that aborts unless told not to.
class LimitTest : public ::testing::Test {
protected:
    LimitTest()
    {
        EXPECT_TRUE(QDir().mkpath(bin));
        EXPECT_TRUE(writeFile(bin + QStringLiteral("/gdb"),
                              "#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(debuggerRuns) + "'\n"));
        EXPECT_EQ(::chmod(QFile::encodeName(bin + QStringLiteral("/gdb")).constData(), 0755), 0);
    }

    // The worker with `mib` MiB of address space, as a user's desktop
    // starts it (no GGML_NO_BACKTRACE of the test's own).
    ProgramResult runLimited(int mib, const QString &speechModel, const QByteArray &input)
    {
        // env and prlimit each run the next program in their own place, so
        // a signal that ends the worker ends what runProgram started.
        const QStringList arguments{QStringLiteral("-u"),
                                    QStringLiteral("GGML_NO_BACKTRACE"),
                                    QStringLiteral("PATH=") + bin + QLatin1Char(':') + qEnvironmentVariable("PATH"),
                                    QStringLiteral("prlimit"),
                                    QStringLiteral("--as=%1").arg(qint64(mib) * 1024 * 1024),
                                    builtProgram(QStringLiteral("quilvo-speech-worker")),
                                    speechModel,
                                    testModel("vad-speech.bin")};
        return runProgram(QStringLiteral("/usr/bin/env"), arguments, input, 180000);
    }

    IsolatedFolders folders;
    const QString bin = folders.path(QStringLiteral("bin"));
    const QString debuggerRuns = folders.path(QStringLiteral("debugger-runs"));
};

// whisper.cpp 1.9.1 aborted or crashed while it loaded a base-sized model
// (148 MB) at most address-space limits from 280 to 800 MiB, and the worker
// then took the file for a damaged one; with its threads, a decode needed
// still more. Under any limit the worker must now either say that the memory
// is not there (status 7, nothing on its output) or load and decode: never
// refuse the model, end by a signal or start a debugger. The limits cover
// the bands that failed, then climb in steps of 4 % to the first that is
// enough, where the worker answers a request decoded with six threads.
TEST_F(LimitTest, TheWorkerSaysThereIsNotEnoughMemoryOrWorks)
{
    const QString tone = folders.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeFile(tone, toneWav()));

    const QByteArray request = "{\"id\":\"m\",\"audio\":\"" + QFile::encodeName(tone) + "\",\"threads\":6}\n";
    const QByteArray answered =
        "{\"ready\":true}\n{\"id\":\"m\",\"language\":\"en\",\"segments\":[],\"text\":\" hello world\"}\n";
    std::vector<int> limits{220, 250, 280, 320, 360, 420, 480, 550, 650, 700, 750, 850};
    for (int mib = 1000; mib <= 4096; mib += mib / 25)
        limits.push_back(mib);

    int enough = 0;
    for (const int mib : limits) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const ProgramResult result = runLimited(mib, testModel("scripted-en-base.bin"), request);
        ASSERT_TRUE(result.finished) << "ended by a signal or still running: " << result.standardError.toStdString();
        if (result.exitCode == 7) {
            EXPECT_EQ(result.standardOutput, QByteArray());
            continue;
        }
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, answered);
        enough = mib;
        break;
    }
    EXPECT_GT(enough, 0) << "the model did not load even with 4 GiB of address space";
    EXPECT_FALSE(QFileInfo::exists(debuggerRuns)) << "gdb was started";
}

// A copy cut short and a damaged tensor record were taken for a lack of
// memory at most limits (whisper.cpp keeps the weights' buffers of a failed
// load, and a measure after it counted them as taken by others), or ended
// the worker by a signal: the user was never offered a new download. They
// are damaged files at every limit.
TEST_F(LimitTest, ADamagedModelIsDamagedAtEveryLimit)
{
    QFile source(testModel("scripted-en-base.bin"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray model = source.readAll();
    const QString cut = folders.path(QStringLiteral("cut.bin"));
    ASSERT_TRUE(writeFile(cut, model.left(model.size() * 6 / 10)));
    // Five dimensions: the fifth lands past the library's array of four.
    const QString fiveDimensions = folders.path(QStringLiteral("five-dimensions.bin"));
    const WhisperModelRecords::Record first = WhisperModelRecords::records(model).first();
    ASSERT_EQ(first.dimensions, 2);
    WhisperModelRecords::setInt32(model, first.start, 5);
    model.insert(first.start + 12 + 4 * 2, QByteArray("\1\0\0\0\1\0\0\0\1\0\0\0", 12));
    ASSERT_TRUE(writeFile(fiveDimensions, model));
    model.clear();

    for (const QString &damaged : {cut, fiveDimensions}) {
        for (const int mib : {220, 400, 700, 1000, 1400, 2000, 4096}) {
            SCOPED_TRACE((QFileInfo(damaged).fileName() + QStringLiteral(" at %1 MiB").arg(mib)).toStdString());
            const ProgramResult result = runLimited(mib, damaged, "{\"id\":\"m\",\"audio\":\"x\"}\n");
            ASSERT_TRUE(result.finished) << "ended by a signal or still running";
            EXPECT_EQ(result.exitCode, 3);
            EXPECT_EQ(result.standardOutput, QByteArray());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(debuggerRuns)) << "gdb was started";
}

// A decode can run short of memory at any step: where the library throws,
// its decoder state was left half-way and ggml aborted the next decode;
// where it frees the state (the beams' cache), the next request used freed
// memory. Each time the request is now answered as short of memory and the
// next one is decoded. (An instrumented worker ends itself at a failed
// operator new, so the checked round tries only the beams' cache.)
TEST_F(LimitTest, ADecodeShortOfMemoryAtAnyStepLeavesTheWorkerServing)
{
    const QString tone = folders.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeFile(tone, toneWav()));
    // One thread: a helper's stack and heap would not fit under the limit.
    const auto request = [&](const char *id) {
        return "{\"id\":\"" + QByteArray(id) + "\",\"audio\":\"" + QFile::encodeName(tone) + "\",\"threads\":1}\n";
    };
    // MiB of address space past what the loaded worker has: for the first
    // steps of a decode, for the rest of them, for the beams' cache (80 MiB).
    for (const int mib : {2, 6, 40}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        WorkerUnderLimit worker(testModel("scripted-en-deep-decoder.bin"), testModel("vad-speech.bin"));
        ASSERT_EQ(worker.nextLine(), "{\"ready\":true}");
        ASSERT_TRUE(worker.limitTo(std::uint64_t(mib) << 20));
        EXPECT_EQ(worker.ask(request("short")),
                  "{\"error\":\"speech_request_failed\",\"id\":\"short\",\"outOfMemory\":true}");
        ASSERT_TRUE(worker.lift());
        EXPECT_EQ(worker.ask(request("after")),
                  "{\"id\":\"after\",\"language\":\"en\",\"segments\":[],\"text\":\" hello world\"}");
        EXPECT_EQ(worker.finish(), 0) << "-1: the worker crashed";
    }
}

} // namespace
