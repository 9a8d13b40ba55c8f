/*
 * Starts the writer program as a child process, kills it once it has reported three seconds of
 * samples, and checks the WAV file left behind. The payload is compared with the formula both
 * programs share, then WavReader must return the same samples as floats.
 */
#include "ProgramRunner.h"
#include "TestConfig.h"

#include "CaptureTestSupport.h"
#include "IsolatedFolders.h"

#include "RequestFailure.h"
#include "WavReader.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The signal quilvo-capture-crash-writer records.
qint16 sample(qint64 n)
{
    // Must stay identical to the writer's formula. The casts keep bits 11 to 26 of the product:
    // for n = 1, 2654435761 >> 11 is 1296111, whose low 16 bits are 50927, read as -14609.
    return qint16(quint16((quint64(n) * 2654435761u) >> 11));
}

} // namespace

// A take cut short by a crash must stay a valid recording holding every
// sample written before: its sizes are refreshed after each buffer.
TEST(CaptureCrash, ARecordingKilledMidSegmentReadsBackWhole)
{
    IsolatedFolders folders;
    const QString session = folders.path(QStringLiteral("session"));
    ASSERT_TRUE(QDir().mkpath(session));
    QProcess writer;
    writer.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-capture-crash-writer"), {session});
    ASSERT_TRUE(writer.waitForStarted());

    qint64 reported = 0;
    QByteArray pending;
    while (reported < 3 * 16000) {
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << "the writer stopped reporting";
        pending += writer.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            // Skips the eight characters of "written ", so "written 1600" gives 1600. A line
            // received only in part stays in pending until its newline comes.
            reported = pending.left(end).mid(8).toLongLong();
            pending.remove(0, end + 1);
        }
    }
    ::kill(writer.processId(), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);
    // Lines that were already in the pipe.
    pending += writer.readAllStandardOutput();
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        reported = pending.left(end).mid(8).toLongLong();
        pending.remove(0, end + 1);
    }

    const QString file = session + QStringLiteral("/segment-0000.wav");
    const std::vector<qint16> kept = CaptureTest::samplesOf(CaptureTest::wavPayload(file));
    // The kill can land after a buffer reached the file but before its line was printed, so the
    // file may hold more than was reported, but not less.
    ASSERT_GE(qint64(kept.size()), reported);
    for (size_t n = 0; n < kept.size(); ++n)
        ASSERT_EQ(kept[n], sample(qint64(n))) << "sample " << n;

    std::vector<float> read;
    try {
        read = WavReader::read(file.toStdString());
    } catch (const RequestFailure &) {
        FAIL() << "the speech worker refused the recording";
    }
    ASSERT_EQ(read.size(), kept.size());
    for (size_t n = 0; n < read.size(); ++n)
        ASSERT_EQ(read[n], float(kept[n]) / 32768.0f) << "sample " << n;
}
