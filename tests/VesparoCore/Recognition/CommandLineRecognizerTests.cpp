/*
 * Tests the recognizer that runs a command-line speech tool once per job: the arguments it builds,
 * the language and progress it reads from the tool's log, and how a run ends. Most runs use a fake
 * tool whose behaviour is scripted by the JSON file passed as its model, which makes failures,
 * hangs and progress repeatable. Two tests run the real whisper-cli with scripted models, to show
 * that its actual output fits the parsing. The fixture points TMPDIR into the test's own folder,
 * so a leftover job folder shows up as an entry there.
 */
#include "Recognition/CommandLineRecognizer.h"
#include "Common/DictationError.h"

#include "IsolatedFolders.h"
#include "RecognitionTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace RecognitionTest;
using Job = CommandLineRecognizer::Job;

namespace {

// Runs each test with its own temporary folder, so job folders can be counted.
class CommandLineTest : public IsolatedTest {
protected:
    CommandLineTest()
    {
        // An unset variable and an empty one both read as an empty array, so whether it was set is
        // remembered separately and the destructor can restore either state.
        m_savedTmp = qgetenv("TMPDIR");
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        QDir().mkpath(folders.path(QStringLiteral("tmp")));
        // Has to be set before a run creates its job folder, since jobFolders() looks only in this
        // directory.
        qputenv("TMPDIR", folders.path(QStringLiteral("tmp")).toLocal8Bit());
        audio = folders.path(QStringLiteral("segment-0001.wav"));
        writeFile(audio, wavBytes(toneSamples(1)));
        vad = folders.path(QStringLiteral("vad.bin"));
        writeFile(vad, "vad");
    }
    ~CommandLineTest() override
    {
        if (m_hadTmp)
            qputenv("TMPDIR", m_savedTmp);
        else
            qunsetenv("TMPDIR");
    }
    // The counter gives each script its own path (model-1.json, model-2.json), so the runs that
    // fakeCliRuns finds for one model are not mixed with those of another.
    QString fakeModel(const QJsonObject &config)
    {
        const QString path = folders.path(QStringLiteral("model-%1.json").arg(++m_models));
        writeFakeModel(path, config);
        return path;
    }
    Job job(const QString &model) const
    {
        Job result;
        result.model = model;
        result.audio = audio;
        result.vadModel = vad;
        result.whisperCode = QStringLiteral("auto");
        return result;
    }
    QStringList jobFolders() const
    {
        return QDir(folders.path(QStringLiteral("tmp"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString audio;
    QString vad;

private:
    QByteArray m_savedTmp;
    bool m_hadTmp = false;
    int m_models = 0;
};

} // namespace

TEST(CommandLineArguments, FollowTheJob)
{
    Job job;
    job.model = QStringLiteral("/m/model.bin");
    job.audio = QStringLiteral("/a/take.wav");
    job.vadModel = QStringLiteral("/m/vad.bin");
    job.whisperCode = QStringLiteral("auto");
    job.translate = true;
    job.threads = 6;
    // The whole list is compared, so a changed threshold, order or flag fails here. With the
    // language on "auto" the list holds "-nf", and translate adds "-tr".
    EXPECT_EQ(CommandLineRecognizer::arguments(job, QStringLiteral("/j/transcript")),
              QStringList({"-t", "6", "-m", "/m/model.bin", "-f", "/a/take.wav", "-otxt", "-of", "/j/transcript",
                           "-nt", "-sns", "-pp", "-l", "auto", "-tr", "-nf", "-nth", "0.6", "-lpt", "-1.0", "-et", "2.4",
                           "-bs", "3", "--vad", "-vm", "/m/vad.bin", "-vt", "0.55", "-vsd", "280", "-vp", "280"}));

    // A fixed language code drops "-nf", and without translate "-tr" goes too. A null prompt adds
    // no "--prompt" at all, rather than one with an empty value.
    job.whisperCode = QStringLiteral("hi");
    job.translate = false;
    job.threads = 2;
    job.prompt = QString();
    QStringList hindi = CommandLineRecognizer::arguments(job, QStringLiteral("/j/transcript"));
    EXPECT_EQ(hindi.mid(0, 2), QStringList({"-t", "2"}));
    EXPECT_FALSE(hindi.contains(QStringLiteral("-nf")));
    EXPECT_FALSE(hindi.contains(QStringLiteral("-tr")));
    EXPECT_FALSE(hindi.contains(QStringLiteral("--prompt")));
    EXPECT_FALSE(hindi.contains(QStringLiteral("-np")));

    job.prompt = QStringLiteral("Quilvo, GitHub");
    // Skipping as many arguments as the list without a prompt had leaves just the prompt pair,
    // which shows that it is appended at the end.
    EXPECT_EQ(CommandLineRecognizer::arguments(job, QStringLiteral("/j/transcript")).mid(hindi.size()),
              QStringList({"--prompt", "Quilvo, GitHub"}));
}

TEST(CommandLineLanguage, IsReadFromTheLog)
{
    // The code may follow the colon directly or after spaces and line breaks, and is returned in
    // lower case: "DE" gives "de". Two and three letters are accepted ("en", "haw"), while a
    // single letter such as "x" counts as no language.
    const struct {
        const char *log;
        std::optional<QString> expected;
    } cases[] = {
        {"whisper_full_with_state: auto-detected language: en (p = 0.981)\nmore", QStringLiteral("en")},
        {"auto-detected language:DE", QStringLiteral("de")},
        {"auto-detected language:\n  haw (p = 0.5)", QStringLiteral("haw")},
        {"auto-detected language: x", std::nullopt},
        {"system_info: n_threads = 6\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommandLineRecognizer::detectedLanguageCode(QString::fromUtf8(c.log)), c.expected) << c.log;
}

TEST_F(CommandLineTest, ARunReturnsTheTextAndDetectedLanguageAndLeavesNothingBehind)
{
    const QString model = fakeModel({{"text", " Grüße aus Köln\n"}, {"language", "de"}});
    // The callbacks run at the start and the end of the tool and must hand over the same process
    // object, which a caller could keep in order to cancel it.
    std::shared_ptr<CancellableProcess> started;
    std::shared_ptr<CancellableProcess> ended;
    const auto result = CommandLineRecognizer::run(
        fakeCli(), job(model), CancellationToken(), [&](const auto &process) { started = process; },
        [&](const auto &process) { ended = process; });
    // The text comes back exactly as the tool wrote it, with its leading space and final newline;
    // trimming is left to the caller.
    EXPECT_EQ(result.text, QStringLiteral(" Grüße aus Köln\n"));
    EXPECT_EQ(result.detectedLanguage, QStringLiteral("de"));
    ASSERT_TRUE(started);
    EXPECT_EQ(started, ended);
    EXPECT_FALSE(started->isRunning());

    const auto second = CommandLineRecognizer::run(fakeCli(), job(model), CancellationToken());
    EXPECT_EQ(second.text, result.text);
    const auto runs = fakeCliRuns(model);
    ASSERT_EQ(runs.size(), 2);
    // The argument after "-of" is the output path without its extension. Two runs of the same job
    // must differ here, or they could overwrite each other's transcript.
    const QString firstBase = runs[0][runs[0].indexOf(QStringLiteral("-of")) + 1];
    const QString secondBase = runs[1][runs[1].indexOf(QStringLiteral("-of")) + 1];
    EXPECT_NE(firstBase, secondBase);
    EXPECT_TRUE(firstBase.startsWith(folders.path(QStringLiteral("tmp/Quilvo-job-")))) << firstBase.toStdString();
    EXPECT_TRUE(jobFolders().isEmpty());
}

TEST_F(CommandLineTest, AJobFolderIsPrivate)
{
    const QString folder = CommandLineRecognizer::makeJobFolder();
    // The mask keeps the read, write and execute bits of owner, user, group and others. Qt reports
    // the current user's rights next to the owner's, so both sets are expected, and any bit for
    // group or others fails the comparison.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                  | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_NE(CommandLineRecognizer::makeJobFolder(), folder);
}

TEST_F(CommandLineTest, FailuresAreReportedAndTheFolderIsGone)
{
    // A missing or undecodable transcript surfaces as a SystemError, whereas a non-zero exit
    // status becomes a DictationError with the "could not complete" detail.
    const struct {
        const char *mode;
        const char *expected;
    } cases[] = {
        {"no-output", "SystemError"},
        {"bad-utf8", "SystemError"},
        {"exit1", "could not complete"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Stays in place if the run returns normally, so a failure that goes unnoticed does not
        // match any expected outcome.
        QString outcome = QStringLiteral("no failure");
        try {
            CommandLineRecognizer::run(fakeCli(), job(fakeModel({{"mode", c.mode}})), CancellationToken());
        } catch (const SystemError &) {
            outcome = QStringLiteral("SystemError");
        } catch (const DictationError &error) {
            outcome = error.detail() == RecognitionMessages::couldNotComplete ? QStringLiteral("could not complete")
                                                                               : error.message();
        }
        EXPECT_EQ(outcome, QString::fromLatin1(c.expected));
        EXPECT_TRUE(jobFolders().isEmpty());
    }
}

TEST_F(CommandLineTest, CancellingWhileTheToolRunsIsCancellation)
{
    // The 300 ms give the tool time to start before the token is cancelled. The fake tool hangs,
    // so the run can end in time only through the cancellation.
    CancellationToken token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(CommandLineRecognizer::run(fakeCli(), job(fakeModel({{"mode", "hang"}})), token), CancellationError);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(jobFolders().isEmpty());

    // A task cancelled before the run never starts the tool.
    const QString model = fakeModel({});
    // The token is still cancelled from above. The model is new, so an empty run list means that
    // the tool was not started for it.
    EXPECT_THROW(CommandLineRecognizer::run(fakeCli(), job(model), token), CancellationError);
    EXPECT_TRUE(fakeCliRuns(model).isEmpty());
}

TEST_F(CommandLineTest, AToolThatRunsPastItsTimeIsEndedAndSaysSo)
{
    // A tool that never finishes: only the time limit ends the wait.
    CommandLineRecognizer::Job stuck = job(fakeModel({{"mode", "hang"}}));
    stuck.timeLimit = std::chrono::milliseconds(1000);
    const auto start = std::chrono::steady_clock::now();
    QString outcome;
    try {
        CommandLineRecognizer::run(fakeCli(), stuck, CancellationToken(),
                                   [](const std::shared_ptr<CancellableProcess> &) {},
                                   [](const std::shared_ptr<CancellableProcess> &process) {
                                       // The end callback must come after the tool has gone, even
                                       // when the time limit ended it.
                                       EXPECT_FALSE(process->isRunning()) << "the tool was left running";
                                   });
    } catch (const DictationError &error) {
        outcome = error.detail();
    }
    EXPECT_EQ(outcome, RecognitionMessages::noAnswer);
    // One second of time limit, then the grace period before a kill, plus two seconds of slack for
    // a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) + CancellableProcess::killGrace
                                                            + std::chrono::seconds(2));
    EXPECT_TRUE(jobFolders().isEmpty());
}

TEST(CommandLineProgress, IsReadFromTheToolsLines)
{
    // The percentage is not checked for range, so "3030%" still counts as progress, and a trailing
    // carriage return does no harm. Other log lines from the tool must not count, or they would
    // extend the wait.
    const struct {
        const char *line;
        bool progress;
    } cases[] = {
        {"whisper_print_progress_callback: progress =  60%", true},
        {"whisper_print_progress_callback: progress = 3030%", true},
        {"whisper_print_progress_callback: progress = 100%\r", true},
        {"whisper_init_from_file_with_params_no_state: loading model", false},
        {"main: processing 'take.wav' (16000 samples, 1.0 sec), 2 threads", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommandLineRecognizer::isProgressLine(c.line), c.progress) << c.line;
}

TEST_F(CommandLineTest, AToolThatReportsProgressIsWaitedForPastItsLimitAndEndedWhenItStops)
{
    // The limit measures silence rather than total time: each progress line starts it anew. The
    // first script reports every 100 ms for 1000 ms, twice the limit, and must still return its
    // text.
    const auto limit = std::chrono::milliseconds(500);
    const struct {
        const char *name;
        QJsonObject script;
        QString outcome;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds atMost;
    } cases[] = {
        {"progress all along", {{"progress", QJsonObject{{"every", 100}, {"for", 1000}}}}, QStringLiteral(" hello"),
         std::chrono::milliseconds(1000), std::chrono::milliseconds(4000)},
        {"progress, then nothing", {{"mode", "hang"}, {"progress", QJsonObject{{"every", 100}, {"for", 600}}}},
         RecognitionMessages::noAnswer, std::chrono::milliseconds(600) + limit - std::chrono::milliseconds(100),
         std::chrono::milliseconds(600) + limit + CancellableProcess::killGrace + std::chrono::seconds(1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Job slow = job(fakeModel(c.script));
        slow.timeLimit = limit;
        const auto start = std::chrono::steady_clock::now();
        QString outcome;
        try {
            outcome = CommandLineRecognizer::run(fakeCli(), slow, CancellationToken()).text;
        } catch (const DictationError &error) {
            outcome = error.detail();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.atMost);
        EXPECT_TRUE(jobFolders().isEmpty());
    }
}

TEST_F(CommandLineTest, TheRealToolWritesTheProgressLinesThatAreRead)
{
    const QString model = scriptedWhisperModel(QStringLiteral("en"), {QStringLiteral(" hello"), QStringLiteral(" world")});
    const QString vadModel = speechEverywhereVad();
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(vadModel.isEmpty());
    Job real = job(model);
    real.vadModel = vadModel;
    // Started directly instead of through run(), because the test needs the raw standard error.
    // The arguments still come from the recognizer, so the flags are the ones used in a real job.
    const ProgramResult result =
        runProgram(QStringLiteral(QUILVO_TEST_BIN_DIR "/whisper-cli"),
                   CommandLineRecognizer::arguments(real, folders.path(QStringLiteral("transcript"))));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    const QList<QByteArray> lines = result.standardError.split('\n');
    // One matching line is enough. If the real tool worded its progress differently, the limit
    // would no longer be extended during long recordings, and the tests with the fake tool would
    // not notice.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), CommandLineRecognizer::isProgressLine))
        << result.standardError.constData();
}

TEST_F(CommandLineTest, AMissingToolIsReportedBeforeAnythingIsCreated)
{
    try {
        // The folder does not exist, so the lookup itself must throw, before there is any job.
        CommandLineRecognizer::cliExecutable(folders.path(QStringLiteral("no-tools")));
        FAIL();
    } catch (const DictationError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("whisper.cpp executable was not found. Run Scripts/setup_whisper first."));
    }
    EXPECT_EQ(CommandLineRecognizer::cliExecutable(QStringLiteral(QUILVO_TEST_BIN_DIR)),
              QStringLiteral(QUILVO_TEST_BIN_DIR "/whisper-cli"));
}

TEST_F(CommandLineTest, TheRealToolReportsTextAndDetectedLanguage)
{
    // The job asks for "auto", so the "de" expected below has to come from the tool's own log. The
    // voice detection model treats everything as speech, which keeps the plain test tone from
    // being filtered out before recognition.
    const QString model = scriptedWhisperModel(QStringLiteral("de"), {QStringLiteral(" hallo"), QStringLiteral(" welt")});
    const QString vadModel = speechEverywhereVad();
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(vadModel.isEmpty());
    Job real = job(model);
    real.vadModel = vadModel;
    real.prompt = QStringLiteral("Quilvo, GitHub");
    const auto result = CommandLineRecognizer::run(QStringLiteral(QUILVO_TEST_BIN_DIR "/whisper-cli"), real,
                                                   CancellationToken());
    EXPECT_EQ(result.text.trimmed(), QStringLiteral("hallo welt"));
    EXPECT_EQ(result.detectedLanguage, QStringLiteral("de"));
    EXPECT_TRUE(jobFolders().isEmpty());
}
