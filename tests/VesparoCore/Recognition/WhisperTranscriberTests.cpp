/*
 * Runs the transcriber from recording to finished text and checks which program gets each file,
 * what it is asked and how failures are worded. The fixture puts fake programs in a helper folder
 * and scripts them through the model file; they log their starts, requests and arguments beside
 * it, and the tests read those logs. Some tests switch to the real worker and tool on generated
 * models, to cover loading, stopped processes and unreadable files. A running worker keeps the
 * script or model it started with, so tests that change the file have the worker ended first.
 */
#include "Common/DictationError.h"
#include "Recognition/BackgroundWhisperTranscriber.h"
#include "Recognition/ModelFileHealth.h"
#include "Recognition/TranscriptTextBridge.h"
#include "Recognition/WhisperTranscriber.h"

#include "IsolatedFolders.h"
#include "ModelSelectionDouble.h"
#include "RecognitionTestSupport.h"
#include "TranscriberDoubles.h"
#include "UnprivilegedThread.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>

using namespace RecognitionTest;

namespace {

// A transcriber whose worker and command-line tool are the scripted fakes,
// with model files that script them.
class TranscriberTest : public IsolatedTest {
protected:
    // Builds the whole setup in an isolated folder before each test. `selection` and `services`
    // are declared ahead of `manager` and `transcriber`, which are handed them here, so they are
    // constructed first and destroyed last.
    TranscriberTest()
        : manager(selection), transcriber({services, services, services}, manager)
    {
        m_savedTmp = qgetenv("TMPDIR");
        // `qgetenv` gives empty bytes both for an unset variable and for an empty one, so whether
        // it was set is kept separately for the destructor.
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        QDir().mkpath(folders.path(QStringLiteral("tmp")));
        // Temporary folders made during a test land here, where `leftoverJobFolders` can count
        // them.
        qputenv("TMPDIR", folders.path(QStringLiteral("tmp")).toLocal8Bit());
        manager.setBundledModelDirectory(std::nullopt);
        models = manager.modelDirectory();
        QDir().mkpath(models);
        // Three bytes are enough for the fakes, which need the file only to be there.
        // `useRealRecogniser` puts a generated voice model in its place.
        writeFile(models + QLatin1Char('/') + ModelManager::vadModelFileName, "vad");
        helpers = folders.path(QStringLiteral("helpers"));
        QDir().mkpath(helpers);
        useWorker(true);
        QFile::link(fakeCli(), helpers + QStringLiteral("/whisper-cli"));
        transcriber.setHelperDirectory(helpers);
    }
    ~TranscriberTest() override
    {
        // The worker is stopped while TMPDIR and the test's folders are still in place; only then
        // is the environment put back for the next test.
        transcriber.shutdown();
        if (m_hadTmp)
            qputenv("TMPDIR", m_savedTmp);
        else
            qunsetenv("TMPDIR");
    }
    void useWorker(bool present)
    {
        const QString path = helpers + QStringLiteral("/quilvo-speech-worker");
        // `QFile::link` fails if the name is taken, so the old link goes first. With `present`
        // false it stays away, which leaves the command-line tool as the only helper.
        QFile::remove(path);
        if (present)
            QFile::link(fakeWorker(), path);
    }
    // The model file of `model`, scripting both fakes.
    QString script(SpeechModel model, const QJsonObject &config)
    {
        // The scripted file has the real model's name, so the transcriber finds it in the usual
        // way. Writing it again leaves the logs beside it alone, and their counts run on through a
        // test.
        const QString path = models + QLatin1Char('/') + model.rawValue();
        writeFakeModel(path, config);
        return path;
    }
    QString recording(const QString &name, double seconds)
    {
        const QString path = folders.path(name);
        // One second of tone gives 32,000 sample bytes and a file of 32,044 bytes.
        writeFile(path, wavBytes(toneSamples(seconds)));
        return path;
    }
    // The requests the fake worker received for a model, as objects.
    static QList<QJsonObject> workerRequests(const QString &model)
    {
        QList<QJsonObject> requests;
        // Requests come back in the order they were logged, so `last()` is the latest take. A
        // worker that was never asked has no log and gives an empty list.
        for (const QByteArray &line : readFile(model + QStringLiteral(".requests")).split('\n')) {
            if (!line.isEmpty())
                requests << QJsonDocument::fromJson(line).object();
        }
        return requests;
    }
    // Counts the lines of the start log, one per started fake worker. It is 0 when there is no
    // log.
    static int starts(const QString &model)
    {
        return static_cast<int>(readFile(model + QStringLiteral(".starts")).count('\n'));
    }
    // The real worker and command-line tool, on a scripted model that hears
    // "hello world" and a voice detector that hears speech everywhere.
    bool useRealRecogniser()
    {
        const QString generated =
            scriptedWhisperModel(QStringLiteral("en"), {QStringLiteral(" hello"), QStringLiteral(" world")});
        const QString vad = speechEverywhereVad();
        if (generated.isEmpty() || vad.isEmpty())
            return false;
        // `QFile::copy` does not overwrite, so the scripted file and the dummy voice model must go
        // first. This file name belongs to the small multilingual model, which `selection` picks
        // by default.
        QFile::remove(models + QStringLiteral("/ggml-small-q5_1.bin"));
        QFile::remove(models + QLatin1Char('/') + ModelManager::vadModelFileName);
        if (!QFile::copy(generated, models + QStringLiteral("/ggml-small-q5_1.bin"))
            || !QFile::copy(vad, models + QLatin1Char('/') + ModelManager::vadModelFileName))
            return false;
        // From here on the helpers are the built programs, not the links to the fakes.
        transcriber.setHelperDirectory(QStringLiteral(QUILVO_TEST_BIN_DIR));
        return true;
    }
    QStringList leftoverJobFolders() const
    {
        // Only folders are listed, without the dot entries; a stray file in the temporary folder
        // would not show up.
        return QDir(folders.path(QStringLiteral("tmp"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    ModelSelectionDouble selection{SpeechModel::smallMultilingual};
    TranscriberServiceDoubles services;
    ModelManager manager;
    WhisperTranscriber transcriber;
    QString models;
    QString helpers;

private:
    QByteArray m_savedTmp;
    bool m_hadTmp = false;
};

// Turns the outcome of a call into text that a test can compare. The first matching handler wins,
// so the two specific types stand before the general one. A call that returns normally gives "no
// failure", which makes a missing exception show up as a mismatch.
QString failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const DictationError &error) {
        return error.message();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
}

} // namespace

// A loop needs at least 24 words and a phrase that occurs five times or more and covers half of
// them. Twelve times "thank you" is exactly 24 words and counts, while eleven times plus one word
// is 23 and does not.
TEST(RepetitionLoop, PhrasesCoveringHalfTheWordsFiveTimes)
{
    const auto repeat = [](const QString &phrase, int times) {
        QStringList parts;
        for (int i = 0; i < times; ++i)
            parts << phrase;
        return parts.join(QLatin1Char(' '));
    };
    QStringList different;
    for (int i = 0; i < 24; ++i)
        different << QStringLiteral("word%1").arg(i);
    // In the third case the phrase occurs five times but covers only 10 of 24 words. The six-word
    // phrase covers 30 of 36. Nine times "la" holds four separate "la la", one too few; counted
    // with overlaps it would be eight, covering 16 of 24 words.
    const struct {
        QString text;
        bool loop;
    } cases[] = {
        {repeat(QStringLiteral("thank you"), 12), true},
        {repeat(QStringLiteral("THANK YOU"), 12), true},
        {repeat(QStringLiteral("thank you"), 5) + QLatin1Char(' ') + different.mid(0, 14).join(QLatin1Char(' ')),
         false},
        {repeat(QStringLiteral("thank you"), 11) + QStringLiteral(" thank"), false}, // 23 words
        {different.join(QLatin1Char(' ')), false},
        {repeat(QStringLiteral("one two three four five six"), 5) + QLatin1Char(' ')
             + different.mid(0, 6).join(QLatin1Char(' ')),
         true},
        // Overlapping occurrences of "la la" are not counted twice.
        {repeat(QStringLiteral("la"), 9) + QLatin1Char(' ') + different.mid(0, 15).join(QLatin1Char(' ')), false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WhisperTranscriber::hasRepetitionLoop(c.text), c.loop) << c.text.toStdString();
}

// The size of the file decides who gets it, and the limit is tested from both sides, one byte
// apart.
TEST_F(TranscriberTest, SmallFilesGoToTheWorkerAndLargeOnesToTheTool)
{
    const QString model = script(SpeechModel::smallMultilingual, {{"text", " from worker"}, {"cli", QJsonObject{{"text", " from tool"}}}});
    // 1,599,999 bytes: one pass through the worker.
    const QString small = folders.path(QStringLiteral("small.wav"));
    // 50 seconds are 1,600,000 sample bytes, enough to cut both files from.
    QByteArray samples = toneSamples(50);
    // The header takes 44 bytes and the added zero byte 1, so 1,599,954 bytes of tone bring the
    // file to 1,599,999.
    writeFile(small, wavBytes(samples.left(1599999 - 44 - 1) + QByteArray(1, '\0')));
    ASSERT_EQ(QFileInfo(small).size(), 1599999);
    EXPECT_EQ(transcriber.transcribe(small, std::nullopt, false).text, QStringLiteral("from worker"));
    // 1,600,000 bytes: the chunked path, which keeps the file whole (under 55 s)
    // and gives it to the tool because it is too big for the worker.
    const QString large = folders.path(QStringLiteral("large.wav"));
    // 1,599,956 sample bytes at 32,000 per second are just under 50 seconds.
    writeFile(large, wavBytes(samples.left(1600000 - 44)));
    EXPECT_EQ(transcriber.transcribe(large, std::nullopt, false).text, QStringLiteral("from tool"));
    // One request and one run in total show that neither file was tried by both programs.
    EXPECT_EQ(workerRequests(model).size(), 1);
    EXPECT_EQ(fakeCliRuns(model).size(), 1);
    EXPECT_TRUE(leftoverJobFolders().isEmpty());
}

// A second of zero samples gives empty text, no detected language and the formatting language from
// the settings. Neither program may be started for it.
TEST_F(TranscriberTest, SilenceStartsNoProcess)
{
    const QString model = script(SpeechModel::smallMultilingual, {});
    const QString silent = folders.path(QStringLiteral("silent.wav"));
    writeFile(silent, wavBytes(QByteArray(32000, '\0')));
    EXPECT_EQ(transcriber.transcribe(silent, std::nullopt, false),
              (TranscriptionOutput{QString(), SpeechLanguage::english, std::nullopt}));
    EXPECT_EQ(starts(model), 0);
    EXPECT_TRUE(fakeCliRuns(model).isEmpty());
}

// `prepare` keeps its worker as long as the language needs the same model. German is beyond the
// selected English model, so the base multilingual one is used and the English worker is replaced.
TEST_F(TranscriberTest, PrepareKeepsOneWorkerPerModel)
{
    selection.model = SpeechModel::smallEnglish;
    const QString english = script(SpeechModel::smallEnglish, {});
    const QString multilingual = script(SpeechModel::baseMultilingual, {});
    transcriber.prepare(SpeechLanguage::english);
    const pid_t first = transcriber.workerProcessId();
    transcriber.prepare(SpeechLanguage::english);
    EXPECT_EQ(transcriber.workerProcessId(), first);
    // The process id is known at once, but the fake logs its start only when it gets to run, so
    // the log is polled.
    ASSERT_TRUE(pollUntil([&] { return starts(english) == 1; }));

    transcriber.prepare(SpeechLanguage::german);
    EXPECT_NE(transcriber.workerProcessId(), first);
    ASSERT_TRUE(pollUntil([&] { return starts(multilingual) == 1; }));
    EXPECT_TRUE(pollUntil([&] { return processIsGone(first); }));

    // Nothing to start without the worker program.
    transcriber.shutdown();
    // The earlier worker was shut down above, so the -1 below means that nothing new was started.
    // `prepare` does not throw for a missing program.
    useWorker(false);
    transcriber.prepare(SpeechLanguage::german);
    EXPECT_EQ(transcriber.workerProcessId(), -1);
}

// Checks how the settings, the translate flag and a language given for the file turn into the
// worker's request and the formatting language.
TEST_F(TranscriberTest, LanguageTranslationAndPromptFollowTheTake)
{
    const QString model = script(SpeechModel::smallMultilingual, {{"mode", "echo"}, {"language", "de"}});
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    // The expected prompt comes from the same function the product code has for it, and the check
    // below makes sure that the dictionary term is really part of it.
    const QString prompt = *SpeechLanguage::recognitionPrompt({QStringLiteral("Orvane")});
    ASSERT_TRUE(prompt.endsWith(QStringLiteral(", Orvane")));
    const auto spoken = AutomaticOutputLanguage::spoken;
    const auto english = AutomaticOutputLanguage::english;
    // Translation overrides the named language: French is sent as "auto". Automatic with English
    // output is also sent as a translation, while automatic with spoken output sends no prompt and
    // formats in the detected German. A named language is never translated here, even with English
    // output. Hinglish is sent as "hi" but still formatted as Hinglish.
    const struct {
        const char *name;
        SpeechLanguage selected;
        AutomaticOutputLanguage output;
        bool translate;
        QString expectedCode;
        bool expectedTranslate;
        QString expectedPrompt;
        SpeechLanguage expectedFormatting;
    } cases[] = {
        {"translation", SpeechLanguage::french, spoken, true, "auto", true, prompt, SpeechLanguage::english},
        {"automatic, written in the spoken language", SpeechLanguage::automatic, spoken, false, "auto", false, "",
         SpeechLanguage::german},
        {"automatic, written in English", SpeechLanguage::automatic, english, false, "auto", true, prompt,
         SpeechLanguage::english},
        {"a named language", SpeechLanguage::spanish, english, false, "es", false, prompt, SpeechLanguage::spanish},
        {"Hinglish", SpeechLanguage::hinglish, english, false, "hi", false, prompt, SpeechLanguage::hinglish},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        services.language = c.selected;
        services.outputLanguage = c.output;
        const TranscriptionOutput output = transcriber.transcribe(audio, std::nullopt, c.translate);
        const QJsonObject request = workerRequests(model).last();
        EXPECT_EQ(request.value(QStringLiteral("language")).toString(), c.expectedCode);
        EXPECT_EQ(request.value(QStringLiteral("translate")).toBool(), c.expectedTranslate);
        EXPECT_EQ(request.value(QStringLiteral("prompt")).toString(), c.expectedPrompt);
        EXPECT_EQ(output.formattingLanguage.rawValue(), c.expectedFormatting.rawValue());
        // The fake reports "de" in each case, so the detected code must come from its answer and
        // not from the language that was asked for.
        EXPECT_EQ(output.detectedLanguageCode, QStringLiteral("de"));
    }
    // A language passed for the file wins over the settings.
    services.language = SpeechLanguage::french;
    transcriber.transcribe(audio, SpeechLanguage::italian, false);
    EXPECT_EQ(workerRequests(model).last().value(QStringLiteral("language")).toString(), QStringLiteral("it"));
}

// Hinglish text goes through the romanising routine. The literal level leaves even outer and
// repeated spaces alone, while the polished level has them collapsed.
TEST_F(TranscriberTest, HinglishIsRomanisedAndLiteralKeepsTheText)
{
    script(SpeechModel::smallMultilingual, {{"text", " नमस्ते"}});
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::hinglish, false).text, QStringLiteral("namaste"));

    script(SpeechModel::smallMultilingual, {{"text", " spaced   out "}});
    // The running worker would go on with the first script; after the shutdown the next take
    // starts one that reads the new text.
    transcriber.shutdown();
    services.cleanup = TranscriptCleanupLevel::literal;
    EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::english, false).text, QStringLiteral(" spaced   out "));
    services.cleanup = TranscriptCleanupLevel::polished;
    EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::english, false).text, QStringLiteral("spaced out"));
}

// Uses the real text routines instead of the doubles, which only squeeze spaces and replace one
// word. Both phrases are said three times in ten words, too few for the loop check, so the text is
// cleaned up and not sent to the tool.
TEST_F(TranscriberTest, TheRealTextRoutinesRomaniseAndCollapseLoops)
{
    TranscriptTextBridge text;
    // A second transcriber shares the fixture's manager and fakes but has its own worker, which is
    // shut down below to pick up the second script. `text` is declared first so that it outlives
    // it.
    WhisperTranscriber real({services, services, text}, manager);
    real.setHelperDirectory(helpers);
    const QString audio = recording(QStringLiteral("take.wav"), 1);

    // The phrase said three times in a row is kept once, then romanised.
    script(SpeechModel::smallMultilingual, {{"text", " मैं ठीक हूँ मैं ठीक हूँ मैं ठीक हूँ दोस्त"}});
    EXPECT_EQ(real.transcribe(audio, SpeechLanguage::hinglish, false).text, QStringLiteral("main theek hoon dost"));
    real.shutdown();
    script(SpeechModel::smallMultilingual, {{"text", " see you then see you then see you then bye"}});
    EXPECT_EQ(real.transcribe(audio, SpeechLanguage::english, false).text, QStringLiteral("see you then bye"));
    real.shutdown();
}

// After a failed job the tool supplies both the text and the detected language, and the worker is
// given up, hence the -1. The next take tries a new worker before it falls back again, so there
// are two starts and two tool runs.
TEST_F(TranscriberTest, AFailedWorkerJobFallsBackToTheToolAndTheWorkerIsRestarted)
{
    const QString model =
        script(SpeechModel::smallMultilingual, {{"mode", "wrong-id"}, {"cli", QJsonObject{{"text", " from tool"}, {"language", "en"}}}});
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    const TranscriptionOutput first = transcriber.transcribe(audio, std::nullopt, false);
    EXPECT_EQ(first.text, QStringLiteral("from tool"));
    EXPECT_EQ(first.detectedLanguageCode, QStringLiteral("en"));
    EXPECT_EQ(transcriber.workerProcessId(), -1);
    transcriber.transcribe(audio, std::nullopt, false);
    EXPECT_EQ(starts(model), 2);
    EXPECT_EQ(fakeCliRuns(model).size(), 2);
}

// Looping text from the worker is thrown away and the file goes to the tool. If the tool loops as
// well, the take fails with a message that the recording can be retried. Twelve times "thank you"
// is the 24 words a loop needs at the least.
TEST_F(TranscriberTest, LoopingTextGoesToTheToolAndALoopingToolFails)
{
    QStringList words;
    for (int i = 0; i < 12; ++i)
        words << QStringLiteral("thank you");
    const QString loop = words.join(QLatin1Char(' '));
    const QString model =
        script(SpeechModel::smallMultilingual, {{"text", loop}, {"cli", QJsonObject{{"text", " fine"}}}});
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    EXPECT_EQ(transcriber.transcribe(audio, std::nullopt, false).text, QStringLiteral("fine"));
    EXPECT_EQ(transcriber.workerProcessId(), -1);

    // No shutdown is needed before this script, because the looping worker has already been
    // stopped.
    script(SpeechModel::smallMultilingual, {{"text", loop}, {"cli", QJsonObject{{"text", loop}}}});
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, std::nullopt, false); }),
              QStringLiteral("Transcription failed: Speech recognition repeated a phrase. The recording is available "
                             "to retry."));
    (void)model;
}

// Two threads are asked for while audio is being captured and six otherwise. The flag is read for
// each take, since the number changes without a restart being asked for.
TEST_F(TranscriberTest, ThreadsDropWhileTheMicrophoneRecords)
{
    const QString model = script(SpeechModel::smallMultilingual, {{"mode", "echo"}});
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    transcriber.setCapturingAudio(true);
    transcriber.transcribe(audio, std::nullopt, false);
    EXPECT_EQ(workerRequests(model).last().value(QStringLiteral("threads")).toInt(), 2);
    transcriber.setCapturingAudio(false);
    transcriber.transcribe(audio, std::nullopt, false);
    EXPECT_EQ(workerRequests(model).last().value(QStringLiteral("threads")).toInt(), 6);

    // With the worker program gone the tool takes the file, and its arguments must begin with the
    // same lower thread count.
    useWorker(false);
    transcriber.setCapturingAudio(true);
    transcriber.transcribe(audio, std::nullopt, false);
    EXPECT_EQ(fakeCliRuns(model).last().mid(0, 2), QStringList({"-t", "2"}));
}

// Takes away one piece at a time and checks the message for it. No model has been scripted at
// first, so the speech model is the first thing missing.
TEST_F(TranscriberTest, MissingPiecesAreReported)
{
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, std::nullopt, false); }),
              QStringLiteral("The selected speech model is missing at ") + models
                  + QStringLiteral("/ggml-small-q5_1.bin."));

    script(SpeechModel::smallMultilingual, {});
    QFile::remove(models + QLatin1Char('/') + ModelManager::vadModelFileName);
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, std::nullopt, false); }),
              QStringLiteral("Transcription failed: The voice detection model is missing. Repair the speech model in "
                             "Preferences and retry this recording."));

    writeFile(models + QLatin1Char('/') + ModelManager::vadModelFileName, "vad");
    // Both programs must go: with a worker in place the file would not depend on the tool.
    useWorker(false);
    QFile::remove(helpers + QStringLiteral("/whisper-cli"));
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, std::nullopt, false); }),
              QStringLiteral("whisper.cpp executable was not found. Run Scripts/setup_whisper first."));

    // Both programs are still missing here, yet the unreadable recording is what gets reported, so
    // its attributes are looked at before the tool is needed.
    const QString absent = folders.path(QStringLiteral("absent.wav"));
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(absent, std::nullopt, false); }),
              QStringLiteral("Could not read the attributes of ") + absent
                  + QStringLiteral(": No such file or directory"));
}

// A cancelled take ends as cancelled and must not fall back to the tool, unlike a worker that
// fails.
TEST_F(TranscriberTest, CancellationStopsTheWorkerAndTheToolIsNotStarted)
{
    const QString model = script(SpeechModel::smallMultilingual, {{"mode", "hang"}});
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    CancellationToken token;
    std::thread canceller([&] {
        // Waiting for the first logged request makes the cancellation arrive in the middle of the
        // job. If the wait runs out, the token is cancelled all the same.
        pollUntil([&] { return !readFile(model + QStringLiteral(".requests")).isEmpty(); }, 10000);
        token.cancel();
    });
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, std::nullopt, false, token); }), QStringLiteral("cancelled"));
    canceller.join();
    EXPECT_TRUE(fakeCliRuns(model).isEmpty());
    // A token stays cancelled, so a new take with it ends at once in the same way.
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, std::nullopt, false, token); }), QStringLiteral("cancelled"));
}

// Shutting down the worker in the middle of a job, without cancelling the token, counts as a
// failed job: the recording goes to the tool and its text is returned.
TEST_F(TranscriberTest, ShutdownDuringAJobHandsTheFileToTheTool)
{
    const QString model = script(SpeechModel::smallMultilingual, {{"mode", "hang"}, {"cli", QJsonObject{{"text", " rescued"}}}});
    const QString audio = recording(QStringLiteral("take.wav"), 1);
    std::thread stopper([&] {
        pollUntil([&] { return !readFile(model + QStringLiteral(".requests")).isEmpty(); }, 10000);
        transcriber.shutdown();
    });
    EXPECT_EQ(transcriber.transcribe(audio, std::nullopt, false).text, QStringLiteral("rescued"));
    stopper.join();
}

// Follows a long recording through splitting, two different programs and joining. The joined text
// must hold each overlapping passage once, and no chunk file or job folder may be left.
TEST_F(TranscriberTest, ALongRecordingIsTranscribedInChunks)
{
    // Two minutes: chunks 0 and 1 are full 55 s chunks (for the tool), chunk 2
    // is short enough for the worker.
    const QString model = script(
        SpeechModel::smallMultilingual,
        {{"language", QJsonValue::Null},
         {"texts", QJsonObject{{"take-chunk-0002.wav", "and the end of the story"}}},
         {"cli", QJsonObject{{"texts", QJsonObject{{"take-chunk-0000.wav", " once upon a time there was"},
                                                  {"take-chunk-0001.wav", " a time there was a fox. And the end"}}},
                             {"language", "fr"}}}});
    // Neighbouring chunks share 1.5 seconds, so they start at 0, 53.5 and 107 seconds and the last
    // one is 13 seconds long. A full chunk is 1,760,044 bytes, above the worker's limit.
    const QString audio = recording(QStringLiteral("take.wav"), 120);
    const TranscriptionOutput output = transcriber.transcribe(audio, std::nullopt, false);
    // The first two texts share "a time there was". The last two share "and the end", matched
    // without regard to case, and the earlier spelling is kept.
    EXPECT_EQ(output.text, QStringLiteral("once upon a time there was a fox. And the end of the story"));
    // The worker's chunk has no language, so "fr" comes from the tool's chunks.
    EXPECT_EQ(output.detectedLanguageCode, QStringLiteral("fr"));
    EXPECT_EQ(fakeCliRuns(model).size(), 2);
    EXPECT_EQ(workerRequests(model).size(), 1);
    EXPECT_TRUE(leftoverJobFolders().isEmpty());
    EXPECT_EQ(QDir(folders.root()).entryList({QStringLiteral("*chunk*")}).size(), 0);
}

// Sends one recording through both real programs, with each getting the chunk that suits its size.
// Translating from automatic still reports "en" as detected and formats as English.
TEST_F(TranscriberTest, ALongRecordingThroughTheRealWorkerAndTool)
{
    ASSERT_TRUE(useRealRecogniser());
    const QString audio = recording(QStringLiteral("take.wav"), 65);
    // The double for collapsing phrases only squeezes spaces, so the repeated words stay and can
    // be counted.
    const TranscriptionOutput output = transcriber.transcribe(audio, SpeechLanguage::automatic, true);
    // The tool hears "hello world" in each 30 s window of the 55 s chunk, the
    // worker once in the 11.5 s rest; two repeated words are not an overlap.
    EXPECT_EQ(output.text, QStringLiteral("hello world hello world hello world"));
    EXPECT_EQ(output.detectedLanguageCode, QStringLiteral("en"));
    EXPECT_EQ(output.formattingLanguage, SpeechLanguage::english);
    EXPECT_TRUE(leftoverJobFolders().isEmpty());
}

// A stopped process still exists but answers nothing, so only a deadline can end the wait. The
// worker must then be killed, its file given to the tool, and the next file to a fresh worker.
TEST_F(TranscriberTest, AWorkerThatStopsAnsweringIsReplacedAndItsFileStillTranscribed)
{
    ASSERT_TRUE(useRealRecogniser());
    PrivateSpeechWorker::Deadlines deadlines;
    deadlines.answer = std::chrono::milliseconds(1500);
    // With nothing added per second of audio, the deadline is 1.5 seconds whatever the length of
    // the recording.
    deadlines.perAudioSecond = 0;
    transcriber.setDeadlines(deadlines);
    transcriber.prepare(SpeechLanguage::english);
    // The worker is stopped only once it is ready, so that the deadline for an answer is tested
    // and not the loading of the model.
    transcriber.awaitPreparedWorker();
    const pid_t stuck = transcriber.workerProcessId();
    // Must hold before the signal is sent: `kill` with -1 would stop every process the user may
    // signal.
    ASSERT_GT(stuck, 0);
    ASSERT_EQ(::kill(stuck, SIGSTOP), 0);

    // The file goes to the tool once the worker's deadline has passed.
    const QString audio = recording(QStringLiteral("take.wav"), 2);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::english, false).text.trimmed(), QStringLiteral("hello world"));
    // Shows that the deadline was really waited for, with 100 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(1400));
    EXPECT_TRUE(processIsGone(stuck));

    // The next file gets a new worker.
    EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::english, false).text.trimmed(), QStringLiteral("hello world"));
    EXPECT_GT(transcriber.workerProcessId(), 0);
    EXPECT_NE(transcriber.workerProcessId(), stuck);
}

// Quitting may take no longer than the grace time before a kill plus one second, even with a
// worker that does not react.
TEST_F(TranscriberTest, QuittingIsNotHeldUpByAStoppedWorker)
{
    // What the app does at SIGTERM: cancel the take, shut the transcriber
    // down, then wait for its jobs.
    ASSERT_TRUE(useRealRecogniser());
    transcriber.prepare(SpeechLanguage::english);
    transcriber.awaitPreparedWorker();
    const pid_t stuck = transcriber.workerProcessId();
    ASSERT_GT(stuck, 0);
    ASSERT_EQ(::kill(stuck, SIGSTOP), 0);
    auto background = std::make_unique<BackgroundWhisperTranscriber>(transcriber);
    CancellationToken token;
    const QFuture<TranscriptionOutput> job =
        background->transcribe(recording(QStringLiteral("take.wav"), 2), SpeechLanguage::english, false, token);
    // Gives the background job time to reach the stopped worker; the clock starts only after this.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto begun = std::chrono::steady_clock::now();
    // Cancelling comes before the shutdown, since a shutdown alone would hand the file to the tool
    // and make quitting wait for it.
    token.cancel();
    background->shutdown();
    background.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, CancellableProcess::killGrace + std::chrono::seconds(1));
    // Checked only after the background transcriber is gone, whose destruction must not leave the
    // job running.
    EXPECT_TRUE(job.isFinished());
    EXPECT_TRUE(processIsGone(stuck));
}

// A damaged model is named in the message and remembered as one that failed to load. The record
// goes by more than the path: once a whole file is written to the same place, it no longer applies
// and the next take succeeds.
TEST_F(TranscriberTest, AModelThatDoesNotLoadIsNamedAndRecorded)
{
    ASSERT_TRUE(useRealRecogniser());
    const QString model = models + QStringLiteral("/ggml-small-q5_1.bin");
    // Its header passes the checks; the tensors are cut off.
    const QByteArray whole = readFile(model);
    // Half the file keeps the header, so the failure comes from loading and not from the earlier
    // checks.
    ASSERT_TRUE(writeFile(model, whole.left(whole.size() / 2)));
    const QString audio = recording(QStringLiteral("take.wav"), 2);
    // The tool fails on the same file; the worker's reason is the one shown.
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, SpeechLanguage::english, false); }),
              QStringLiteral("Transcription failed: ") + RecognitionMessages::speechModelUnloadable(QStringLiteral("ggml-small-q5_1.bin")));
    EXPECT_TRUE(ModelLoadRecord::shared().hasFailed(model));

    // A new file in its place is no longer the one that failed.
    ASSERT_TRUE(writeFile(model, whole));
    EXPECT_FALSE(ModelLoadRecord::shared().hasFailed(model));
    EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::english, false).text.trimmed(), QStringLiteral("hello world"));
}

// Makes the real tool abort and checks that no debugger is started, while the message still names
// the model that could not be loaded.
TEST_F(TranscriberTest, AToolThatAbortsStartsNoDebugger)
{
    ASSERT_TRUE(useRealRecogniser());
    // The worker refuses a voice model in the speech model's place; the
    // command-line tool aborts on it, and its ggml then starts gdb against it
    // to print its stack unless told not to.
    const QString model = models + QStringLiteral("/ggml-small-q5_1.bin");
    ASSERT_TRUE(writeFile(model, readFile(models + QLatin1Char('/') + ModelManager::vadModelFileName)));
    const QString audio = recording(QStringLiteral("take.wav"), 2);
    // A gdb of our own, first on the path, tells whether one was started.
    const QString bin = folders.path(QStringLiteral("bin"));
    const QString started = folders.path(QStringLiteral("debugger-started"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(writeFile(bin + QStringLiteral("/gdb"),
                          "#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(started) + "'\n"));
    // A file written this way is not executable, and a `gdb` that cannot be run would be passed
    // over in the search path.
    ASSERT_EQ(::chmod(QFile::encodeName(bin + QStringLiteral("/gdb")).constData(), 0755), 0);
    const QByteArray path = qgetenv("PATH");
    // Kept apart from the value, so that a variable set to nothing is told from an unset one when
    // it is put back.
    const bool told = qEnvironmentVariableIsSet("GGML_NO_BACKTRACE");
    const QByteArray toldValue = qgetenv("GGML_NO_BACKTRACE");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    // With the variable gone from the test's own environment, the tool can only have it if the
    // transcriber sets it.
    qunsetenv("GGML_NO_BACKTRACE");
    // The result is kept and checked later, so the environment is restored before any check is
    // made.
    const QString failure = failureOf([&] { transcriber.transcribe(audio, SpeechLanguage::english, false); });
    qputenv("PATH", path);
    if (told)
        qputenv("GGML_NO_BACKTRACE", toldValue);
    EXPECT_EQ(failure, QStringLiteral("Transcription failed: ")
                           + RecognitionMessages::speechModelUnloadable(QStringLiteral("ggml-small-q5_1.bin")));
    // The substitute `gdb` creates this file when it runs, so its absence shows that none was
    // started; if it exists, the arguments are printed.
    EXPECT_FALSE(QFileInfo::exists(started)) << "gdb " << readFile(started).toStdString();
}

// An unreadable file calls for other advice than a damaged one. Both model files are tried, and
// for each the take and the health check must give the system's reason and not call the file
// damaged.
TEST_F(TranscriberTest, AModelFileThatCannotBeReadIsSaidToBeUnreadableNotDamaged)
{
    ASSERT_TRUE(useRealRecogniser());
    const QString speech = models + QStringLiteral("/ggml-small-q5_1.bin");
    const QString vad = models + QLatin1Char('/') + ModelManager::vadModelFileName;
    const QString audio = recording(QStringLiteral("take.wav"), 2);
    // Taken from the system, so the expected text matches its wording for a refused access.
    const QString reason = QString::fromLocal8Bit(std::strerror(EACCES));
    using Problem = ModelFileHealth::Problem;
    const struct {
        const char *name;
        QString file;
        QString failure;
        Problem problem;
        QString status;
    } cases[] = {
        {"the speech model", speech, RecognitionMessages::speechModelUnreadable(QStringLiteral("ggml-small-q5_1.bin"), reason),
         Problem::speechModelUnreadable,
         QStringLiteral("The speech model ggml-small-q5_1.bin could not be read: %1. Make the file readable").arg(reason)},
        {"the voice detector", vad, RecognitionMessages::vadModelUnreadable(reason), Problem::vadModelUnreadable,
         QStringLiteral("The voice detection model could not be read: %1. Make the file readable").arg(reason)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A worker that has its models loaded needs the files no more.
        transcriber.shutdown();
        // Mode 0 takes away all access. Each round gives it back at the end, so only one file is
        // unreadable at a time.
        ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), 0), 0);
        // The worker, the command-line tool and Home's check all meet the file
        // as a user who may not read it.
        ASSERT_TRUE(UnprivilegedThread::run([&] {
            EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, SpeechLanguage::english, false); }),
                      QStringLiteral("Transcription failed: ") + c.failure);
            const ModelFileHealth health = ModelFileHealth::check(speech, vad, ModelLoadRecord::shared());
            EXPECT_EQ(health.problem, c.problem);
            EXPECT_EQ(health.message(), c.status);
            EXPECT_FALSE(health.isDamaged());
        }));
        EXPECT_FALSE(ModelLoadRecord::shared().hasFailed(c.file)) << "not recorded as a file that does not load";
        // Readable again, the same file serves the next take.
        ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), 0644), 0);
        EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::english, false).text.trimmed(),
                  QStringLiteral("hello world"));
    }
}

// The command-line tool would load the same model again with no look at
// the memory: a machine short of it would swap hard, or its out-of-memory
// killer would end a program, for a take that fails all the same. The take
// ends with the worker's reason, and the model is not blamed.
TEST_F(TranscriberTest, AWorkerShortOfMemoryOrEndedWhileLoadingEndsTheTakeWithoutTheTool)
{
    const QString name = QStringLiteral("ggml-small-q5_1.bin");
    // The first two workers end before they are ready, by exit status 7 and by a kill signal; the
    // third runs out of memory later, while decoding. Status 7 must be reported as a lack of
    // memory, the signal by its name.
    const struct {
        const char *name;
        QJsonObject worker;
        QString failure;
    } cases[] = {
        {"not enough memory to load", {{"mode", "exit-before-ready"}, {"status", 7}},
         RecognitionMessages::outOfMemory(name)},
        {"killed while loading", {{"mode", "signal-before-ready"}, {"signal", SIGKILL}},
         RecognitionMessages::endedWhileLoading(name, QStringLiteral("Killed"))},
        {"not enough memory to decode", {{"mode", "out-of-memory"}}, RecognitionMessages::outOfMemory(name)},
    };
    const QString audio = recording(QStringLiteral("take.wav"), 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString model = script(SpeechModel::smallMultilingual, c.worker);
        // The rounds share one model path, so an argument log left from before would look like a
        // tool run in this one.
        QFile::remove(model + QStringLiteral(".args"));
        EXPECT_EQ(failureOf([&] { transcriber.transcribe(audio, SpeechLanguage::english, false); }),
                  QStringLiteral("Transcription failed: ") + c.failure);
        EXPECT_FALSE(QFileInfo::exists(model + QStringLiteral(".args"))) << "the command-line tool was started";
        // Home offers no new download of it.
        EXPECT_FALSE(ModelLoadRecord::shared().hasFailed(model));
    }
    // Not held against the next take: a new worker loads the model again.
    const QString model = script(SpeechModel::smallMultilingual, {{"text", " later"}});
    // The same path works again at once with a new script, and the worker's own text shows that
    // the tool was not needed.
    EXPECT_EQ(transcriber.transcribe(audio, SpeechLanguage::english, false).text.trimmed(), QStringLiteral("later"));
    EXPECT_FALSE(QFileInfo::exists(model + QStringLiteral(".args")));
}

// Checks that the header is looked at before the sound, so that a file of another kind gives an
// error and not an empty transcript.
TEST_F(TranscriberTest, AFileThatIsNoWAVIsReportedAsSuch)
{
    // Not taken for a recording without speech.
    script(SpeechModel::smallMultilingual, {});
    const QString headerless = folders.path(QStringLiteral("headerless.wav"));
    // These are bare samples without `wavBytes`, so the file begins with the bytes C0 E0, the
    // first sample of -8000, where "RIFF" belongs.
    writeFile(headerless, toneSamples(1));
    EXPECT_EQ(failureOf([&] { transcriber.transcribe(headerless, std::nullopt, false); }),
              QStringLiteral("Transcription failed: Recording is not a valid WAV file."));
}
