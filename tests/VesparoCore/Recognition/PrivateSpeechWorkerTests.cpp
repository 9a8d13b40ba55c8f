/*
 * Drives PrivateSpeechWorker from the outside, with real child processes on the other end of its
 * pipes. The earlier tests use a fake worker whose model file is a small JSON config choosing how
 * it misbehaves; later ones run the built worker on generated models, to cover loading, decoding
 * and being stopped. A worker starts its process in the constructor, reads the ready line in
 * awaitReady() or the first job, and then takes jobs one after another. Most checks run a job
 * through failureMessage(), which turns the exception into text, and then look at the state left
 * behind: ready, usable, cancelled, or process gone.
 */
#include "Common/DictationError.h"
#include "Recognition/PrivateSpeechWorker.h"

#include "IsolatedFolders.h"
#include "ProgramRunner.h"
#include "RecognitionTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/wait.h>
#include <thread>

using namespace RecognitionTest;

namespace {

// Writes the input files for a worker into the test's own folders. vad() and audio() reuse one
// path and rewrite it on each call, so a later call gives the same path as the one already sent in
// a job; model() makes a new file each time.
class FakeWorkerTest : public IsolatedTest {
protected:
    // The counter goes up before it is used, so the first config is fake-model-1.json and the next
    // fake-model-2.json. Two workers in one test therefore never share a config, nor the ".starts"
    // file named after it.
    QString model(const QJsonObject &config)
    {
        const QString path = folders.path(QStringLiteral("fake-model-%1.json").arg(++m_models));
        EXPECT_TRUE(writeFakeModel(path, config));
        return path;
    }
    QString vad()
    {
        const QString path = folders.path(QStringLiteral("vad.bin"));
        EXPECT_TRUE(writeFile(path, "vad"));
        return path;
    }
    QString audio()
    {
        const QString path = folders.path(QStringLiteral("segment-0001.wav"));
        EXPECT_TRUE(writeFile(path, wavBytes(toneSamples(1))));
        return path;
    }
    int m_models = 0;
};

// Gives each kind of failure its own text, so a test compares one string and still sees which
// exception came. Only SystemError gets a prefix. A ModelLoadFailure arrives here through the
// DictationError handler, with its detail unchanged. An exception of another type passes through
// and fails the test.
QString failureMessage(const std::function<void()> &job)
{
    try {
        job();
    } catch (const DictationError &error) {
        return error.detail();
    } catch (const SystemError &error) {
        return QStringLiteral("SystemError: ") + error.description();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    }
    // A job that succeeds against expectation yields a text that matches none of the expected
    // messages, so the comparison fails and prints it.
    return QStringLiteral("no failure");
}

} // namespace

TEST_F(FakeWorkerTest, JobsSendTheRequestAndReadOnlyTheirOwnReply)
{
    const QString modelPath = model({});
    PrivateSpeechWorker worker(fakeWorker(), modelPath, vad());
    EXPECT_EQ(worker.model(), modelPath);
    // The process has been launched by now, but its ready line has not been read; the first job
    // does that, and isReady() is true afterwards.
    EXPECT_FALSE(worker.isReady());

    // Longer than the 8000 characters that may be sent: the request checked below must hold the
    // first 8000 of these 9000.
    const QString longPrompt(9000, QLatin1Char('p'));
    const auto first = worker.executeTranscribeJob(audio(), longPrompt, QStringLiteral("de"), 2, true);
    EXPECT_TRUE(worker.isReady());
    // The job asked for "de" and the reply says "en": the result carries the language of the
    // reply, not the one requested.
    EXPECT_EQ(first.detectedLanguage, QStringLiteral("en"));
    // The fake answers with the request line it read.
    const QJsonObject request = QJsonDocument::fromJson(first.text.toUtf8()).object();
    EXPECT_EQ(request.value(QStringLiteral("audio")).toString(), audio());
    EXPECT_EQ(request.value(QStringLiteral("prompt")).toString(), QString(8000, QLatin1Char('p')));
    EXPECT_EQ(request.value(QStringLiteral("language")).toString(), QStringLiteral("de"));
    // Comparing whole JSON values checks the type as well: a thread count sent as the string "2"
    // would fail here.
    EXPECT_EQ(request.value(QStringLiteral("threads")), QJsonValue(2));
    EXPECT_EQ(request.value(QStringLiteral("translate")), QJsonValue(true));
    EXPECT_EQ(request.value(QStringLiteral("progress")), QJsonValue(true));
    const QString id = request.value(QStringLiteral("id")).toString();
    EXPECT_EQ(id.size(), 36);
    // Equal to its own upper-case form, so a single lower-case letter in the id would fail.
    EXPECT_EQ(id, id.toUpper());

    const auto second = worker.executeTranscribeJob(audio(), QString(), QStringLiteral("auto"), 6, false);
    const QJsonObject secondRequest = QJsonDocument::fromJson(second.text.toUtf8()).object();
    // A missing key would read as an undefined value, which is not equal to an empty string. The
    // prompt must be in the request even when there is none to give.
    EXPECT_EQ(secondRequest.value(QStringLiteral("prompt")), QJsonValue(QString()));
    EXPECT_NE(secondRequest.value(QStringLiteral("id")).toString(), id);
    // The fake's start record has one line after two jobs, so both were answered by the same
    // process.
    EXPECT_EQ(readFile(modelPath + QStringLiteral(".starts")).count('\n'), 1);
}

TEST_F(FakeWorkerTest, ReplyWithoutLanguageGivesNone)
{
    PrivateSpeechWorker worker(fakeWorker(), model({{"mode", "no-language"}}), vad());
    const auto result = worker.executeTranscribeJob(audio(), QString(), QStringLiteral("en"), 6, false);
    EXPECT_EQ(result.text, QString());
    // The job named "en", but that is no substitute for a language missing from the reply: the
    // optional stays empty.
    EXPECT_FALSE(result.detectedLanguage.has_value());
}

TEST_F(FakeWorkerTest, FaultyWorkersFailWithTheirMessages)
{
    // The first two modes fail before the ready line is accepted, the others after it. That split
    // decides what isReady() must say at the end of each round.
    const struct {
        const char *mode;
        QString expected;
    } cases[] = {
        {"not-ready", RecognitionMessages::couldNotStart},
        {"no-ready-line", RecognitionMessages::stoppedUnexpectedly},
        {"crash-mid-request", RecognitionMessages::stoppedUnexpectedly},
        {"wrong-id", RecognitionMessages::couldNotComplete},
        {"progress-wrong-id", RecognitionMessages::couldNotComplete},
        {"error", RecognitionMessages::couldNotComplete},
        {"not-object", RecognitionMessages::invalidResponse},
        {"bad-json", QStringLiteral("SystemError: The speech worker's reply is not valid JSON: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Kept outside the inner block, because the process is looked for after the worker object
        // has been destroyed.
        pid_t pid = -1;
        {
            // The constructor launches the process, so its pid can be taken before any job is run.
            PrivateSpeechWorker worker(fakeWorker(), model({{"mode", c.mode}}), vad());
            pid = worker.process()->pid();
            const QString message = failureMessage([&] {
                worker.executeTranscribeJob(audio(), QString(), QStringLiteral("en"), 6, false);
            });
            // The parser's own words follow the lead of the JSON failure.
            if (c.expected.endsWith(QLatin1String(": ")))
                EXPECT_TRUE(message.startsWith(c.expected)) << message.toStdString();
            else
                EXPECT_EQ(message, c.expected);
            // A failed job does not take readiness back: it stays true for the modes that got past
            // the ready line, even where the process has since crashed.
            EXPECT_EQ(worker.isReady(), QString::fromLatin1(c.mode) != QLatin1String("not-ready")
                                            && QString::fromLatin1(c.mode) != QLatin1String("no-ready-line"));
        }
        // The worker's destructor has run at the brace above. It has to end the process and also
        // collect its exit status, or a zombie would stay behind under this pid.
        EXPECT_TRUE(processIsGone(pid)) << "the worker was not reaped";
    }
}

TEST_F(FakeWorkerTest, AWorkerThatEndsBeforeItsReadyLineIsReportedByHowItEnded)
{
    using Cause = ModelLoadFailure::Cause;
    // One path for all rounds, rewritten each time, because the expected messages contain the file
    // name and are built once, before the loop.
    const QString speech = model({});
    const QString name = QFileInfo(speech).fileName();
    const struct {
        int status;
        QString expected;
        // Empty means that a plain DictationError is expected, without a cause: status 9 is not
        // among those reported as a model that failed to load.
        std::optional<Cause> cause;
        int signal = 0; // ended by it instead
    } cases[] = {
        {3, RecognitionMessages::speechModelUnloadable(name), Cause::damaged},
        {4, RecognitionMessages::vadModelUnloadable, Cause::damaged},
        // The file reads here: no reason to give.
        {5, RecognitionMessages::speechModelUnreadable(name, QString()), Cause::unreadable},
        {6, RecognitionMessages::vadModelUnreadable(QString()), Cause::unreadable},
        {7, RecognitionMessages::outOfMemory(name), Cause::outOfMemory},
        {9, RecognitionMessages::stoppedUnexpectedly, std::nullopt},
        // The system's out-of-memory killer; an end of the session.
        {0, RecognitionMessages::endedWhileLoading(name, QStringLiteral("Killed")), Cause::ended, SIGKILL},
        {0, RecognitionMessages::endedWhileLoading(name, QStringLiteral("Terminated")), Cause::ended, SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal ? c.signal : c.status);
        // The config has to be on disk before the worker is constructed, since construction starts
        // the process that reads it.
        if (c.signal)
            writeFakeModel(speech, {{"mode", "signal-before-ready"}, {"signal", c.signal}});
        else
            writeFakeModel(speech, {{"mode", "exit-before-ready"}, {"status", c.status}});
        PrivateSpeechWorker worker(fakeWorker(), speech, vad());
        std::optional<Cause> cause;
        QString message;
        try {
            // The handler for ModelLoadFailure has to come first. It is also a DictationError, so
            // the general handler would take it and the cause would be lost.
            worker.awaitReady();
        } catch (const ModelLoadFailure &failure) {
            cause = failure.cause();
            message = failure.detail();
        } catch (const DictationError &error) {
            message = error.detail();
        }
        EXPECT_EQ(message, c.expected);
        EXPECT_EQ(cause, c.cause);
    }
}

TEST_F(FakeWorkerTest, ReplyLinesUpToTheLimitAreAccepted)
{
    // The two sizes are one apart, on either side of the limit. 3999999 is accepted and gives
    // 3999999 - 55 = 3999944 characters of text; 4000000 is refused as an invalid response.
    PrivateSpeechWorker accepted(fakeWorker(), model({{"mode", "sized"}, {"size", 3999999}}), vad());
    EXPECT_EQ(accepted.executeTranscribeJob(audio(), QString(), QStringLiteral("en"), 6, false).text.size(),
              3999999 - 55);
    PrivateSpeechWorker refused(fakeWorker(), model({{"mode", "sized"}, {"size", 4000000}}), vad());
    EXPECT_EQ(failureMessage([&] { refused.executeTranscribeJob(audio(), QString(), QStringLiteral("en"), 6, false); }),
              RecognitionMessages::invalidResponse);
}

TEST_F(FakeWorkerTest, AWorkerThatHasExitedFailsTheNextJobWithoutKillingUs)
{
    PrivateSpeechWorker worker(fakeWorker(), model({{"mode", "exit-after-first"}}), vad());
    worker.executeTranscribeJob(audio(), QString(), QStringLiteral("en"), 6, false);
    // Once the process has exited, its end of the pipe is closed and the next write fails for
    // certain. Without this wait the write could still succeed, and the job would fail later, at
    // the read, with another message.
    worker.process()->waitForExit();
    // Writing into the closed pipe must not raise SIGPIPE.
    EXPECT_EQ(failureMessage([&] { worker.executeTranscribeJob(audio(), QString(), QStringLiteral("en"), 6, false); }),
              QStringLiteral("SystemError: Could not write to the speech worker: Broken pipe"));
}

TEST_F(FakeWorkerTest, CancellingWhileAJobWaitsEndsTheWorker)
{
    PrivateSpeechWorker worker(fakeWorker(), model({{"mode", "hang"}}), vad());
    CancellationToken token;
    std::thread canceller([&] {
        // Let the job reach its blocking read first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    // The token was not cancelled when the job began, so the job was sent. Cancelling ends the
    // process, the blocked read ends with it, and the job reports a stopped worker rather than
    // "cancelled".
    EXPECT_EQ(failureMessage([&] {
                  worker.transcribe(audio(), QString(), QStringLiteral("en"), 6, false, token);
              }),
              RecognitionMessages::stoppedUnexpectedly);
    // Joined before the checks below, so cancel() has returned by the time the process state is
    // looked at.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(worker.process()->isCancelled());
    // Cancelling a process is final: a later launch() throws instead of starting it again.
    EXPECT_THROW(worker.process()->launch(), CancellationError);
}

TEST_F(FakeWorkerTest, AJobOnAnAlreadyCancelledTokenIsNeverSent)
{
    const QString modelPath = model({});
    PrivateSpeechWorker worker(fakeWorker(), modelPath, vad());
    CancellationToken token;
    token.cancel();
    // Here the token is cancelled before the job begins, so the job ends as a cancellation and the
    // worker is left alone, unlike a cancel that arrives during the read.
    EXPECT_EQ(failureMessage([&] { worker.transcribe(audio(), QString(), QStringLiteral("en"), 6, false, token); }),
              QStringLiteral("cancelled"));
    // The worker stays for the next take.
    EXPECT_EQ(worker.transcribe(audio(), QString(), QStringLiteral("en"), 6, false, CancellationToken()).detectedLanguage,
              QStringLiteral("en"));
    // Still one start after the refused job and the one that succeeded: the second was answered by
    // the original process, not by a replacement.
    EXPECT_EQ(readFile(modelPath + QStringLiteral(".starts")).count('\n'), 1);
}

TEST_F(FakeWorkerTest, AMissingProgramIsAStartError)
{
    // The exception comes from the constructor itself, so a missing program shows before there is
    // a worker to give a job to.
    EXPECT_THROW(PrivateSpeechWorker(folders.path(QStringLiteral("missing-worker")), model({}), vad()), SystemError);
}

TEST(PrivateSpeechWorkerPrompt, CutsAtUserPerceivedCharacters)
{
    EXPECT_EQ(PrivateSpeechWorker::truncatedPrompt(QString()), QString());
    const QString shortPrompt = QStringLiteral("Quilvo, GitHub");
    EXPECT_EQ(PrivateSpeechWorker::truncatedPrompt(shortPrompt), shortPrompt);
    // An accented letter made of two code points counts as one character.
    const QString accented = QStringLiteral("e\u0301");
    // 7999 letters and one accented letter are 8000 characters but 8001 UTF-16 units. A cut by
    // units would drop the accent and leave a bare "e"; the right cut keeps both units and drops
    // "tail".
    QString prompt = QString(7999, QLatin1Char('a')) + accented + QStringLiteral("tail");
    EXPECT_EQ(PrivateSpeechWorker::truncatedPrompt(prompt), QString(7999, QLatin1Char('a')) + accented);
    QString many;
    for (int i = 0; i < 8001; ++i)
        many += accented;
    // 8001 accented letters go in, 16002 units in all. 8000 of them are kept, at two units each:
    // 16000.
    EXPECT_EQ(PrivateSpeechWorker::truncatedPrompt(many).size(), 16000);
}

TEST_F(FakeWorkerTest, TheRealWorkerAnswersJobAfterJob)
{
    // The generated model fixes both the words and the detected language, so the results can be
    // compared exactly although the audio is only a tone.
    const QString model = scriptedWhisperModel(QStringLiteral("fr"), {QStringLiteral(" bonjour"), QStringLiteral(" monde")});
    const QString vadModel = speechEverywhereVad();
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(vadModel.isEmpty());
    PrivateSpeechWorker worker(builtProgram(QStringLiteral("quilvo-speech-worker")), model, vadModel);
    const auto first = worker.transcribe(audio(), QStringLiteral("Quilvo"), QStringLiteral("auto"), 2, false,
                                         CancellationToken());
    // The scripted words begin with a space, as in " bonjour", so the joined text has one in front
    // that is trimmed before comparing.
    EXPECT_EQ(first.text.trimmed(), QStringLiteral("bonjour monde"));
    EXPECT_EQ(first.detectedLanguage, QStringLiteral("fr"));
    // Another language and thread count on the same worker: these belong to the job, not to the
    // process.
    const auto second = worker.transcribe(audio(), QString(), QStringLiteral("fr"), 6, false, CancellationToken());
    EXPECT_EQ(second.text.trimmed(), QStringLiteral("bonjour monde"));

    // A file the worker refuses fails the job with the worker's error reply.
    const QString stereo = folders.path(QStringLiteral("not-a-wav.wav"));
    // Twelve bytes that begin like a WAV file but hold no format or sample chunk. The path exists,
    // so the refusal is about the content.
    writeFile(stereo, "RIFF....WAVE");
    EXPECT_EQ(failureMessage([&] {
                  worker.transcribe(stereo, QString(), QStringLiteral("en"), 6, false, CancellationToken());
              }),
              RecognitionMessages::couldNotComplete);
}

TEST_F(FakeWorkerTest, TheRealWorkerGivesEmptyTextWhenTheVoiceDetectorHearsNothing)
{
    // This model would say "hello world" if it were run on the audio. An empty result therefore
    // shows that the detector's silence decided the outcome.
    const QString model = scriptedWhisperModel(QStringLiteral("en"), {QStringLiteral(" hello"), QStringLiteral(" world")});
    const QString silentVad =
        generatedModel(QStringLiteral("vad-silence.bin"), {QStringLiteral("vad"), QStringLiteral("--silence")});
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(silentVad.isEmpty());
    PrivateSpeechWorker worker(builtProgram(QStringLiteral("quilvo-speech-worker")), model, silentVad);
    const auto result = worker.transcribe(audio(), QString(), QStringLiteral("en"), 6, false, CancellationToken());
    EXPECT_EQ(result.text, QString());
    EXPECT_FALSE(result.detectedLanguage.has_value());
}

namespace {

// The real worker on a scripted model, answering within `answer` (plus the
// load while it starts).
class StoppedWorkerTest : public FakeWorkerTest {
protected:
    // Returns null when a model could not be generated, because a fatal gtest assertion cannot be
    // used in a function that returns a value. Callers assert on the pointer before using it.
    std::unique_ptr<PrivateSpeechWorker> start(std::chrono::milliseconds answer)
    {
        const QString model =
            scriptedWhisperModel(QStringLiteral("en"), {QStringLiteral(" hello"), QStringLiteral(" world")});
        const QString vadModel = speechEverywhereVad();
        if (model.isEmpty() || vadModel.isEmpty())
            return nullptr;
        PrivateSpeechWorker::Deadlines deadlines;
        deadlines.startup = std::chrono::seconds(30);
        deadlines.answer = answer;
        // Nothing is added for the length of the recording, so the deadline is `answer` alone and
        // the tests can put tight bounds on the time taken.
        deadlines.perAudioSecond = 0;
        return std::make_unique<PrivateSpeechWorker>(builtProgram(QStringLiteral("quilvo-speech-worker")), model,
                                                     vadModel, deadlines);
    }
    static double secondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

} // namespace

TEST_F(StoppedWorkerTest, AWorkerThatStopsAnsweringFailsTheJobAtItsDeadlineAndIsEnded)
{
    const auto worker = start(std::chrono::milliseconds(1500));
    ASSERT_NE(worker, nullptr);
    // Loading must be over before the process is stopped; otherwise the 30 second startup deadline
    // would apply instead of the answer deadline under test.
    worker->awaitReady();
    const pid_t pid = worker->process()->pid();
    // SIGSTOP cannot be caught or ignored. The process stays alive with its pipes open, so the
    // reader sees no end of file and only the deadline can end the job.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(failureMessage([&] {
                  worker->transcribe(audio(), QString(), QStringLiteral("en"), 2, false, CancellationToken());
              }),
              RecognitionMessages::noAnswer);
    // The lower bound shows that the job waited for its 1.5 seconds, less a little slack, and did
    // not fail early for another reason.
    EXPECT_GE(secondsSince(begun), 1.4);
    EXPECT_LT(secondsSince(begun), 4.0);
    // Never given another job, and gone although it was stopped.
    EXPECT_FALSE(worker->isUsable());
    EXPECT_TRUE(worker->process()->waitForExit(std::chrono::steady_clock::now() + std::chrono::seconds(5)).has_value());
}

namespace {

// Stretches the wall time of a process's work: stops it for `pause`, lets it
// run until it has used `slice` of processor time, and again; from
// `stopAfter` slices on (when given) it stays stopped.
class Throttle {
public:
    using Clock = std::chrono::steady_clock;

    // The thread starts while the object is still being constructed and takes copies of the
    // timings; the process id and the shared state are reached through the members.
    Throttle(pid_t pid, std::chrono::nanoseconds slice, std::chrono::milliseconds pause,
             std::optional<int> stopAfter = std::nullopt)
        : m_pid(pid), m_thread([=, this] { cycle(slice, pause, stopAfter); })
    {
    }
    // The thread sees the flag at its next check, lets the process run again and ends; if it
    // already stopped the process for good, it has returned and the process stays stopped. A pause
    // under way is slept out first.
    ~Throttle()
    {
        m_done.store(true);
        m_thread.join();
    }
    std::optional<Clock::time_point> stoppedForGoodAt() const
    {
        // The time is written on the throttle's own thread while the test may be asking for it.
        std::lock_guard lock(m_lock);
        return m_stoppedAt;
    }

    // The processor time `pid` has used, all its threads together.
    static std::chrono::nanoseconds processorTime(pid_t pid)
    {
        clockid_t clock;
        timespec time {};
        // A process that is gone has no clock to read. The largest value makes the time used look
        // longer than any slice, so a slice begun while the process still ran ends at once.
        if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &time) != 0)
            return std::chrono::nanoseconds::max();
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }

private:
    void cycle(std::chrono::nanoseconds slice, std::chrono::milliseconds pause, std::optional<int> stopAfter)
    {
        for (int slices = 0; !m_done.load(); ++slices) {
            ::kill(m_pid, SIGSTOP);
            // Tested after the SIGSTOP, and returning skips the SIGCONT at the end, so the process
            // stays stopped. With stopAfter 16, rounds 0 to 15 each let it run for a slice, and
            // round 16 stops it for good.
            if (stopAfter && slices >= *stopAfter) {
                std::lock_guard lock(m_lock);
                m_stoppedAt = Clock::now();
                return;
            }
            std::this_thread::sleep_for(pause);
            ::kill(m_pid, SIGCONT);
            // The baseline is taken anew in each round, so running over in one slice does not
            // shorten the next.
            const std::chrono::nanoseconds start = processorTime(m_pid);
            const Clock::time_point resumed = Clock::now();
            // An idle process uses no time: the wall clock ends its slice.
            while (!m_done.load() && processorTime(m_pid) - start < slice
                   && Clock::now() - resumed < std::chrono::milliseconds(200))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(m_pid, SIGCONT);
    }

    const pid_t m_pid;
    std::atomic<bool> m_done{false};
    mutable std::mutex m_lock;
    std::optional<Clock::time_point> m_stoppedAt;
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread uses the flag, the lock and the time as soon as it starts.
    std::thread m_thread;
};

} // namespace

TEST_F(StoppedWorkerTest, ASlowDecodeIsWaitedForWhileItReportsProgressAndEndedWhenItStops)
{
    // Many words, so the decoder takes many steps, each a sign of work.
    const QStringList words{" one", " two", " three", " four", " five", " six", " seven", " eight"};
    const QString model = scriptedWhisperModel(QStringLiteral("en"), words);
    const QString vadModel = speechEverywhereVad();
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(vadModel.isEmpty());
    // The worker sends a line at most every 200 ms while the percentage
    // stays, so a gap is that plus the wait for the next step: the bound is
    // kept well clear of it, as a loaded machine stretches the steps.
    const auto bound = std::chrono::milliseconds(1500);
    // The pauses alone come to 48 x 50 ms = 2400 ms, beyond the 1500 ms bound however fast the
    // machine decodes.
    constexpr int slices = 48;
    const struct {
        const char *name;
        std::optional<int> stopAfter;
    } cases[] = {
        {"slowed down", std::nullopt},
        {"stopped a third of the way", slices / 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSpeechWorker::Deadlines deadlines;
        deadlines.startup = std::chrono::seconds(30);
        deadlines.answer = bound;
        deadlines.perAudioSecond = 0;
        PrivateSpeechWorker worker(builtProgram(QStringLiteral("quilvo-speech-worker")), model, vadModel, deadlines);
        worker.awaitReady();
        const pid_t pid = worker.process()->pid();
        // What one file costs the worker here, once warm; one decoding thread,
        // so processor time is the decode's own time.
        std::chrono::nanoseconds cost{};
        // The first run also pays for what happens only once. The second overwrites its cost, so
        // the slices are cut from a warm run like the one measured below.
        for (int warm = 0; warm < 2; ++warm) {
            const auto before = Throttle::processorTime(pid);
            worker.transcribe(audio(), QString(), QStringLiteral("en"), 1, false, CancellationToken());
            cost = Throttle::processorTime(pid) - before;
        }
        // Cut into slices with a pause after each, the decode takes well
        // beyond the bound; its longest stretch without a step (the encoder)
        // takes a fraction of it.
        const auto begun = std::chrono::steady_clock::now();
        QString outcome;
        std::optional<std::chrono::steady_clock::time_point> stoppedAt;
        {
            // Scoped to the one decode: at the end of the block the thread is joined, and a worker
            // that was only slowed is running again before its state is checked.
            Throttle throttle(pid, cost / slices, std::chrono::milliseconds(50), c.stopAfter);
            try {
                outcome = worker.transcribe(audio(), QString(), QStringLiteral("en"), 1, false, CancellationToken())
                              .text.trimmed();
            } catch (const DictationError &error) {
                outcome = error.detail();
            }
            // Has to be read before the block ends, as the time is kept in the throttle.
            stoppedAt = throttle.stoppedForGoodAt();
        }
        const auto ended = std::chrono::steady_clock::now();
        if (!c.stopAfter) {
            EXPECT_EQ(outcome, words.join(QString()).trimmed());
            // Guards the test itself: a decode that finished within the bound would pass even if
            // progress did not extend the deadline.
            EXPECT_GT(ended - begun, bound) << "the decode was not slow enough to show anything";
            EXPECT_TRUE(worker.isUsable());
        } else {
            EXPECT_EQ(outcome, RecognitionMessages::noAnswer);
            ASSERT_TRUE(stoppedAt.has_value());
            // Within the bound of its last progress line, which came before the stop.
            EXPECT_LT(ended - *stoppedAt, bound + std::chrono::milliseconds(400));
            EXPECT_FALSE(worker.isUsable());
            EXPECT_TRUE(worker.process()->waitForExit(ended + std::chrono::seconds(5)).has_value());
        }
    }
}

TEST_F(StoppedWorkerTest, CancellingAJobOfAStoppedWorkerEndsItWithinTheGrace)
{
    // Escape during a take whose worker hangs: SIGTERM alone would wait for
    // the worker to run again, for ever.
    const auto worker = start(std::chrono::seconds(60));
    ASSERT_NE(worker, nullptr);
    worker->awaitReady();
    ASSERT_EQ(::kill(worker->process()->pid(), SIGSTOP), 0);
    CancellationToken token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.cancel();
    });
    const auto begun = std::chrono::steady_clock::now();
    const QString message = failureMessage([&] {
        worker->transcribe(audio(), QString(), QStringLiteral("en"), 2, false, token);
    });
    canceller.join();
    // Not the message for a missed deadline: the job ended because the cancelled process did.
    EXPECT_EQ(message, RecognitionMessages::stoppedUnexpectedly);
    // The 0.3 seconds before cancelling, the grace before the kill, and 1.5 seconds of slack. The
    // grace is counted in milliseconds, hence the division.
    EXPECT_LT(secondsSince(begun), 0.3 + CancellableProcess::killGrace.count() / 1000.0 + 1.5);
    EXPECT_FALSE(worker->isUsable());
    EXPECT_TRUE(worker->process()->waitForExit(std::chrono::steady_clock::now() + std::chrono::seconds(5)).has_value());
}

TEST_F(FakeWorkerTest, AProcessThatIgnoresTerminationIsKilledAfterTheGrace)
{
    // A shell that ignores SIGTERM and waits: only the escalation ends it.
    const QString script = QStringLiteral("trap '' TERM; while :; do sleep 1; done");
    auto process =
        std::make_shared<CancellableProcess>(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script});
    process->launch();
    // Gives the shell time to run its trap line. A SIGTERM that came earlier would end it at once,
    // and the signal checked below would be the wrong one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto begun = std::chrono::steady_clock::now();
    process->cancel();
    const std::optional<int> status =
        process->waitForExit(begun + CancellableProcess::killGrace + std::chrono::seconds(3));
    ASSERT_TRUE(status.has_value());
    // The value is the raw wait status, so it needs the wait macros: first that a signal ended the
    // process, then which one.
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    // The kill must not come before the grace is over either; the 50 ms allow for small
    // differences in timing.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, CancellableProcess::killGrace - std::chrono::milliseconds(50));
}

TEST_F(FakeWorkerTest, AModelTheWorkerCannotLoadIsNamed)
{
    const QString good =
        scriptedWhisperModel(QStringLiteral("en"), {QStringLiteral(" hello"), QStringLiteral(" world")});
    const QString goodVad = speechEverywhereVad();
    ASSERT_FALSE(good.isEmpty());
    ASSERT_FALSE(goodVad.isEmpty());
    // The good files are read once into memory, and each case writes a whole or a damaged copy of
    // them.
    const QByteArray whole = readFile(good);
    const QByteArray wholeVad = readFile(goodVad);
    // One of the two models is damaged in each case while the other stays whole, so the message
    // must point to the right one.
    const struct {
        const char *name;
        QByteArray speech;
        QByteArray vad;
        QString expected;
    } cases[] = {
        {"a truncated speech model", whole.left(whole.size() / 2), wholeVad,
         RecognitionMessages::speechModelUnloadable(QStringLiteral("ggml-base.en.bin"))},
        {"random bytes", QByteArray(4096, 'r'), wholeVad,
         RecognitionMessages::speechModelUnloadable(QStringLiteral("ggml-base.en.bin"))},
        {"an empty speech model", QByteArray(), wholeVad,
         RecognitionMessages::speechModelUnloadable(QStringLiteral("ggml-base.en.bin"))},
        {"a truncated voice detector", whole, wholeVad.left(wholeVad.size() / 2),
         RecognitionMessages::vadModelUnloadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same names in each round, since the expected message quotes the speech model's file
        // name. The worker of the round before is destroyed by then, so its files can be
        // overwritten.
        const QString speech = folders.path(QStringLiteral("ggml-base.en.bin"));
        const QString vadPath = folders.path(QStringLiteral("ggml-silero-v6.2.0.bin"));
        ASSERT_TRUE(writeFile(speech, c.speech));
        ASSERT_TRUE(writeFile(vadPath, c.vad));
        PrivateSpeechWorker worker(builtProgram(QStringLiteral("quilvo-speech-worker")), speech, vadPath);
        EXPECT_EQ(failureMessage([&] { worker.awaitReady(); }), c.expected);
        // A worker whose model failed to load must not be offered for a job, even though the
        // object still exists.
        EXPECT_FALSE(worker.isUsable());
    }
}
