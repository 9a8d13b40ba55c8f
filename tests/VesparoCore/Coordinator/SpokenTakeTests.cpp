/*
 * Runs one take through real recognition: espeak-ng and sox produce speech, a worker process
 * transcribes it with a scripted model, and the coordinator inserts and stores the result. The
 * recorder, inserter and history are doubles, so the samples are handed over by hand as two
 * segments. Two kinds of time are involved, real time for the worker and a manual clock for the
 * coordinator, and the wait helper moves them separately. The test needs the built worker and the
 * two speech tools.
 */
#include "CoordinatorHarness.h"
#include "SessionBus.h"

#include "../Recognition/ModelSelectionDouble.h"
#include "../Recognition/RecognitionTestSupport.h"
#include "../Recognition/TranscriberDoubles.h"

#include "Audio/AudioFileError.h"
#include "Recognition/BackgroundWhisperTranscriber.h"
#include "Recognition/ModelManager.h"
#include "Recognition/WhisperTranscriber.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace {

// Spoken English at 16 kHz mono, made by espeak-ng and sox; empty when
// either tool is missing or fails.
QByteArray spokenSamples(const QString &folder)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (espeak.isEmpty() || sox.isEmpty())
        return {};
    const QString raw = folder + QStringLiteral("/raw.wav");
    const QString speech = folder + QStringLiteral("/speech.wav");
    if (runProgram(espeak, {"-v", "en-us", "-s", "150", "-w", raw, "Hello world, this is a dictation test."})
            .exitCode != 0)
        return {};
    // Converts to 16 kHz, one channel and signed 16-bit samples. -D turns dithering off, which
    // would add random noise to them.
    if (runProgram(sox, {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", speech}).exitCode
        != 0)
        return {};
    const QByteArray contents = RecognitionTest::readFile(speech);
    try {
        const WAVAudioChunker::PCMPayload payload = WAVAudioChunker::pcmPayloadBounds(contents);
        // Only the samples are returned, without the WAV header, since they are cut in two and
        // written as segments. A file that cannot be parsed ends in the empty result as well.
        return contents.mid(payload.offset, payload.byteCount);
    } catch (const AudioFileError &) {
        return {};
    }
}

TEST_F(CoordinatorTest, ASpokenTakeThroughTheSpeechWorkerIsInsertedAndKept)
{
    const QString worker = QStringLiteral(QUILVO_TEST_BIN_DIR "/quilvo-speech-worker");
    if (!QFileInfo(worker).isExecutable())
        GTEST_SKIP() << "The speech worker was not built: " << worker.toStdString();
    const QByteArray speech = spokenSamples(folders.root());
    if (speech.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("espeak-ng and sox are needed to make the spoken recording"));
    const QString model = RecognitionTest::scriptedWhisperModel(QStringLiteral("en"), {" hello", " world"});
    const QString vad = RecognitionTest::speechEverywhereVad();
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(vad.isEmpty());

    ModelSelectionDouble selection{SpeechModel::smallMultilingual};
    ModelManager manager(selection);
    manager.setBundledModelDirectory(std::nullopt);
    QDir().mkpath(manager.modelDirectory());
    // The copy takes the file name under which the manager looks for the selected small
    // multilingual model, whatever the scripted file was called.
    ASSERT_TRUE(QFile::copy(model, manager.modelDirectory() + QStringLiteral("/ggml-small-q5_1.bin")));
    ASSERT_TRUE(QFile::copy(vad, manager.modelDirectory() + u'/' + ModelManager::vadModelFileName));
    TranscriberServiceDoubles services;
    WhisperTranscriber whisper({services, services, services}, manager);
    whisper.setHelperDirectory(QStringLiteral(QUILVO_TEST_BIN_DIR));
    {
        BackgroundWhisperTranscriber background(whisper);
        recogniser = &background;

        // Two segments handed over while listening, recognised by the worker
        // as they come (with the fewer threads of a running capture).
        startListening();
        // Dividing by four and doubling keeps the cut even, so no 16-bit sample is split: 100,002
        // bytes give 50,000, where a plain half would be 50,001.
        const qsizetype half = (speech.size() / 4) * 2;
        recorder.writeSegment(speech.left(half));
        recorder.writeSegment(speech.mid(half));
        // Real time passes for the worker; the take's own clock only as
        // finalisation polls.
        const auto waitFor = [&](const std::function<bool()> &done, double tick) {
            QElapsedTimer waited;
            waited.start();
            // Gives up after 240 seconds of real time without failing by itself; the expectations
            // that follow then report what is missing.
            while (!done() && waited.elapsed() < 240000) {
                settle();
                clock.advance(tick);
                QThread::msleep(5);
            }
        };
        // A tick of 0 leaves the take's clock standing while the worker runs. Each segment yields
        // one "hello", so a count of two means both are in the journal.
        waitFor([&] { return recorder.journal->assembledTranscript().count(QStringLiteral("hello")) == 2; }, 0);
        // Moves the clock by the playing time of the samples, so the elapsed time matches the
        // audio and the take does not count as incomplete.
        clock.advance(double(speech.size()) / WAVAudioChunker::bytesPerSecond);
        c().endDictation();
        waitFor([&] { return c().status().kind() != DictationStatus::Kind::transcribing; }, 0.05);

        EXPECT_EQ(c().status(), DictationStatus::completed()) << c().status().message().toStdString();
        // The scripted model hears its two words in each segment.
        EXPECT_EQ(inserter.inserted, QStringList{"hello world hello world"});
        EXPECT_EQ(c().completionMessage(), QStringLiteral("Your text was inserted into the original field."));
        ASSERT_EQ(history.entries.size(), 1);
        EXPECT_EQ(history.entries.first().text, QStringLiteral("hello world hello world"));
        // The audio is kept under the same id as the history entry.
        EXPECT_EQ(history.audioKept, history.entries.keys());
        EXPECT_TRUE(c().historySaved());
        EXPECT_TRUE(sessionFolders().isEmpty());
        EXPECT_TRUE(c().pendingRecordings().isEmpty());

        // The coordinator has to go first, because it uses the background transcriber, a local of
        // this block. The worker side is shut down after that, while the background transcriber
        // still exists.
        coordinator.reset();
        whisper.shutdown();
    }
}

} // namespace
