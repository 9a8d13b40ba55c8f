// The microphone recorder against a real sound server: a private PulseAudio
// daemon whose default input is a pipe source fed at real-time pace.
//
// Its own test program, because the sound library connects once per process
// and must find the private server from the start.

#include "Audio/AudioSessionJournal.h"
#include "Audio/MicrophoneRecorder.h"
#include "Coordinator/InputDeviceMicrophoneAccess.h"
#include "Recognition/ModelManager.h"
#include "Recognition/WhisperTranscriber.h"

#include "../Audio/CaptureTestSupport.h"
#include "../Recognition/ModelSelectionDouble.h"
#include "../Recognition/RecognitionTestSupport.h"
#include "../Recognition/TranscriberDoubles.h"
#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "PulseAudioServer.h"
#include "SessionBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

bool mustRun()
{
    return qgetenv("CI") == "true";
}

// A loud square wave that the gain leaves alone, without a zero sample.
QByteArray loudTone(double seconds)
{
    QByteArray out;
    const qint64 frames = std::llround(seconds * 16000);
    for (qint64 i = 0; i < frames; ++i)
        CaptureTest::appendSample(out, (i / 16) % 2 ? qint16(16000) : qint16(-16000));
    return out;
}

QByteArray withoutEdgeSilence(QByteArray pcm)
{
    const std::vector<qint16> values = CaptureTest::samplesOf(pcm);
    size_t first = 0;
    while (first < values.size() && values[first] == 0)
        ++first;
    size_t end = values.size();
    while (end > first && values[end - 1] == 0)
        --end;
    return pcm.mid(qsizetype(first * 2), qsizetype((end - first) * 2));
}

} // namespace

// 20 s of tone, 1.5 s of digital silence and 5 s of tone: one rotation at
// the pause, every sample in the files exactly as played, and the first
// segment recognised by the real speech worker while the take goes on.
TEST(SoundServerCapture, ATakeRotatesAtThePauseAndItsFirstSegmentIsRecognisedBeforeTheStop)
{
    IsolatedFolders folders;
    PulseAudioServer server;
    if (!server.isRunning()) {
        if (mustRun())
            FAIL() << "No PulseAudio daemon: " << server.failure().toStdString();
        GTEST_SKIP() << "No PulseAudio daemon: " << server.failure().toStdString();
    }
    server.useInThisProcess();
    {
        // What a take asks first; the sound server's first answer arrives on the event loop.
        QFuture<bool> access = InputDeviceMicrophoneAccess().requestAccess();
        QElapsedTimer waited;
        waited.start();
        while (!access.isFinished() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(access.isFinished());
        EXPECT_TRUE(access.result());
    }
    PipeSourceFeeder feeder(server.fifoPath());
    ASSERT_TRUE(feeder.isOpen());

    // The speech worker with a model that hears "hello world" in any audio.
    const QString scripted = RecognitionTest::scriptedWhisperModel(QStringLiteral("en"),
                                                                   {QStringLiteral(" hello"), QStringLiteral(" world")});
    const QString vad = RecognitionTest::speechEverywhereVad();
    ASSERT_FALSE(scripted.isEmpty());
    ASSERT_FALSE(vad.isEmpty());
    ModelSelectionDouble selection{SpeechModel::smallMultilingual};
    ModelManager models(selection);
    models.setBundledModelDirectory(std::nullopt);
    ASSERT_TRUE(QDir().mkpath(models.modelDirectory()));
    ASSERT_TRUE(QFile::copy(scripted, models.modelDirectory() + QStringLiteral("/ggml-small-q5_1.bin")));
    ASSERT_TRUE(QFile::copy(vad, models.modelDirectory() + QLatin1Char('/') + ModelManager::vadModelFileName));
    TranscriberServiceDoubles services;
    services.language = SpeechLanguage::automatic;
    WhisperTranscriber transcriber({services, services, services}, models);
    transcriber.setHelperDirectory(QStringLiteral(QUILVO_TEST_BIN_DIR));

    const QString session = folders.path(QStringLiteral("session-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    AudioSessionJournal journal(session, QStringLiteral("auto"), false, QString());
    MicrophoneRecorder recorder;
    QList<int> announced;
    QFuture<QString> recognised;
    recorder.setOnSegmentAvailable([&](const QString &path, int index, double) {
        announced.append(index);
        if (index == 0) {
            recognised = QtConcurrent::run([&transcriber, path] {
                return transcriber.transcribe(path, SpeechLanguage::automatic, false).text;
            });
        }
    });

    const QFuture<void> started = recorder.start(journal);
    ASSERT_TRUE(CaptureTest::settle(started));
    ASSERT_EQ(CaptureTest::failureOf(started), QString());
    transcriber.setCapturingAudio(true);
    transcriber.prepare(SpeechLanguage::automatic);

    const QByteArray played = loudTone(20) + QByteArray(24000 * 2, '\0') + loudTone(5);
    feeder.play(played);
    ASSERT_TRUE(CaptureTest::spinUntil([&] { return announced.size() == 1; }, 30000)) << "no rotation at the pause";
    ASSERT_TRUE(CaptureTest::spinUntil([&] { return feeder.waitUntilPlayed(0); }, 15000));
    // Let the last steps travel through the server.
    CaptureTest::spinUntil([] { return false; }, 400);
    EXPECT_EQ(announced, QList<int>{0});

    // The take goes on (in silence) while the worker recognises segment 0;
    // on a busy machine that can take a while.
    ASSERT_TRUE(CaptureTest::settle(recognised, 300000));
    EXPECT_EQ(CaptureTest::failureOf(recognised), QString());
    EXPECT_EQ(recognised.result(), QStringLiteral("hello world"));

    QFuture<QString> stopped = recorder.stop();
    ASSERT_TRUE(CaptureTest::settle(stopped));
    ASSERT_EQ(CaptureTest::failureOf(stopped), QString());
    EXPECT_EQ(stopped.result(), session + QStringLiteral("/segment-0000.wav"));
    const QList<AudioSegmentRecord> segments = journal.manifest().segments;
    ASSERT_GE(segments.size(), 2);
    EXPECT_GT(segments[0].duration, 21.0);
    EXPECT_LT(segments[0].duration, 23.0);

    EXPECT_EQ(feeder.droppedSteps(), 0);
    QByteArray recorded;
    for (const QString &file : journal.recordedAudioURLs())
        recorded += CaptureTest::wavPayload(file);
    const QByteArray heard = withoutEdgeSilence(recorded);
    EXPECT_EQ(heard.size(), played.size());
    EXPECT_TRUE(heard == feeder.playedBytes()) << "the files do not hold exactly the samples played";
    transcriber.shutdown();
}

// Qt 6.4 takes the first input the server lists for its default: the take
// must record from the server's own default, and follow it when it changes.
// In a child: the sound library connects once per process.
TEST(SoundServerCapture, ATakeRecordsFromTheServersDefaultInputAndFollowsItsChange)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    PipeSourceFeeder feeder(server.fifoPath());
    ASSERT_TRUE(feeder.isOpen());
    const ChildOutcome outcome = runChildStep({QStringLiteral("microphone-default-changes")}, 30000);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << "see the child's report above";
}
