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
#include "PactlShim.h"
#include "PulseAudioServer.h"
#include "SessionBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent>

#include <csignal>

#include <gtest/gtest.h>

namespace {

bool mustRun()
{
    return qgetenv("CI") == "true";
}

// Runs a step of the test child, which reports what it measured.
void expectStepPasses(const QStringList &step, int timeoutMs)
{
    const ChildOutcome outcome = runChildStep(step, timeoutMs);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << "see the child's report above";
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

    const QByteArray played = CaptureTest::loudTone(20) + QByteArray(24000 * 2, '\0') + CaptureTest::loudTone(5);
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
    const QByteArray heard = CaptureTest::withoutEdgeSilence(recorded);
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
    expectStepPasses({QStringLiteral("microphone-default-changes")}, 30000);
}

// A change on the server makes the capture ask it for its default input
// (pactl, up to 2 s); a stop in the middle must not wait for that, must keep
// what the input delivered meanwhile and must leave no pactl running. The
// shim's pactl holds the question as a server that does not answer would.
// In a child: the sound library connects once per process.
TEST(SoundServerCapture, AStopWhileTheServerIsAskedKeepsEverySampleAndLeavesNoPactl)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    QTemporaryDir folder;
    ASSERT_TRUE(PactlShim(folder.path()).isValid());
    expectStepPasses({QStringLiteral("microphone-stop-during-check"), folder.path(), server.fifoPath()}, 60000);
}

// A stop just as the server has answered that question: the capture thread
// is kept there (a hook) while a tone comes, so the tone is only with the
// device when the stop comes; the stop must wait for it all the same.
// In a child: the sound library connects once per process.
TEST(SoundServerCapture, AStopJustAsTheServerAnswersKeepsEverySample)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    expectStepPasses({QStringLiteral("microphone-stop-as-server-answers"), server.fifoPath()}, 60000);
}

// The server's tools that a capture runs end with the program that started
// them, also when it is killed in the middle of a question.
TEST(SoundServerCapture, ThePactlOfACaptureEndsWithItsProgramEvenDuringAQuestion)
{
    PulseAudioServer server;
    if (!server.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + server.failure());
    server.useInThisProcess();
    PipeSourceFeeder feeder(server.fifoPath());
    ASSERT_TRUE(feeder.isOpen());
    const struct {
        const char *how;
        int signal;
    } ends[] = {{"quits", 0}, {"is-killed", SIGKILL}};
    for (const auto &end : ends) {
        SCOPED_TRACE(end.how);
        QTemporaryDir folder;
        const PactlShim shim(folder.path());
        ASSERT_TRUE(shim.isValid());
        const ChildOutcome outcome = runChildStep(
            {QStringLiteral("microphone-owner-ends-during-check"), folder.path(), QString::fromLatin1(end.how)}, 60000);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.signal, end.signal);
        if (!end.signal) {
            EXPECT_EQ(outcome.exitCode, 0) << "see the child's report above";
        }
        EXPECT_FALSE(shim.heldRuns().isEmpty()) << "the capture never asked the server";
        // Killed with their program, they end as soon as it has.
        EXPECT_TRUE(CaptureTest::spinUntil([&] { return shim.running().isEmpty(); }, 5000))
            << shim.running().size() << " of the capture's pactl runs outlived their program";
    }
}
