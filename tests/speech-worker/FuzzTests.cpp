// Bounded fuzzing of the worker's two inputs, request lines and WAV bytes.
// QUILVO_FUZZ_ITERATIONS scales the loops up for a longer local run.
#include "WorkerTestSupport.h"

#include "IsolatedFolders.h"
#include "RequestFailure.h"
#include "SpeechDecoder.h"
#include "SpeechWorker.h"
#include "WavReader.h"

#include <nlohmann/json.hpp>
#include <whisper.h>

#include <QDir>

#include <cstdlib>
#include <random>

namespace {

// The variable replaces the normal count rather than multiplying it, so 5000 means 5000 rounds in
// each loop, including the one that normally runs 36. Zero, negative or non-numeric text ends up
// as 1.
int iterations(int normal)
{
    const char *wanted = std::getenv("QUILVO_FUZZ_ITERATIONS");
    return wanted ? std::max(1, std::atoi(wanted)) : normal;
}

// Produces damaged variants of valid input from a fixed seed, so a failing round can be repeated.
// Adding or removing a draw changes the inputs that follow it.
class Mutator {
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    // Gives 0 to n - 1. n must be at least 1, as the distribution needs a non-empty range.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    QByteArray mutate(QByteArray bytes, const QList<QByteArray> &dictionary)
    {
        // One to four changes are stacked, each working on the result of the one before.
        const int steps = 1 + below(4);
        for (int step = 0; step < steps; ++step) {
            // An emptied array keeps position 0, so later steps can still insert into it.
            const int at = bytes.isEmpty() ? 0 : below(int(bytes.size()));
            switch (below(7)) {
            case 0: // flip bits
                if (!bytes.isEmpty())
                    bytes[at] = char(bytes[at] ^ (1 << below(8)));
                break;
            case 1: // random byte
                bytes.insert(at, char(below(256)));
                break;
            case 2: // delete a run
                // A run reaching past the end is cut off there by QByteArray.
                bytes.remove(at, 1 + below(8));
                break;
            case 3: // insert a token
                bytes.insert(at, dictionary[below(int(dictionary.size()))]);
                break;
            case 4: // duplicate a slice
                // The start may equal the size, which gives an empty slice and also keeps below()
                // valid for an empty array.
                bytes.insert(at, bytes.mid(below(int(bytes.size()) + 1), below(16)));
                break;
            case 5: // cut short
                bytes.truncate(at);
                break;
            case 6: { // overwrite four bytes with an extreme number
                static const char *const extremes[] = {"\0\0\0\0", "\xff\xff\xff\xff", "\xff\xff\xff\x7f",
                                                       "\x01\0\0\0", "\x00\x4c\x1d\x00", "\x80\x3e\0\0"};
                // The length is given explicitly because the values contain zero bytes that would
                // end a C string early.
                const QByteArray value(extremes[below(6)], 4);
                if (bytes.size() >= at + 4)
                    bytes.replace(at, 4, value);
                break;
            }
            }
        }
        return bytes;
    }

private:
    std::mt19937 m_random;
};

// Accepts three shapes: an id with the fixed error, an id with an empty text, or four members for
// decoded speech. Parsing the whole string also rejects two replies run together.
bool isReplyShape(const std::string &line)
{
    if (line.empty() || line.back() != '\n')
        return false;
    nlohmann::json reply;
    try {
        reply = nlohmann::json::parse(line);
    } catch (...) {
        return false;
    }
    if (!reply.is_object() || !reply.contains("id") || !reply["id"].is_string())
        return false;
    if (reply.contains("error"))
        return reply.size() == 2 && reply["error"] == "speech_request_failed";
    if (reply.size() == 2)
        return reply.contains("text") && reply["text"] == "";
    // The size is tested before the lookups because operator[] adds a missing key as null. A
    // missing key then fails its type check.
    return reply.size() == 4 && reply["language"].is_string() && reply["segments"] == nlohmann::json::array()
        && reply["text"].is_string();
}

void discardLibraryLog(ggml_log_level, const char *, void *)
{
}

} // namespace

class SpeechWorkerFuzzTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        tone = folders.path(QStringLiteral("tone.wav"));
        ASSERT_TRUE(Wav::write(tone, Wav::tone(8000)));
        emptyWav = folders.path(QStringLiteral("empty.wav"));
        ASSERT_TRUE(Wav::write(emptyWav, Wav::file({})));
    }

    // Valid starting points that lead to different outcomes: a tone, a WAV without samples, a
    // missing file, and a thread count of 150 written as 1.5e2.
    QList<QByteArray> seedLines() const
    {
        return {
            requestLine("A1", tone, "\"language\":\"en\",\"prompt\":\"\",\"threads\":2,\"translate\":false"),
            requestLine("A2", emptyWav, "\"language\":\"auto\",\"prompt\":\"hi\",\"translate\":true"),
            requestLine("A3", folders.path(QStringLiteral("missing.wav"))),
            "{\"id\":\"A4\",\"audio\":\"" + tone.toUtf8() + "\",\"threads\":1.5e2}\n",
        };
    }

    QString tone, emptyWav;
};

TEST_F(SpeechWorkerFuzzTest, MutatedRequestLinesAlwaysGetOneWellFormedReply)
{
    whisper_log_set(discardLibraryLog, nullptr);
    SpeechDecoder::LoadResult result;
    // The silent VAD keeps every request short of decoding; that path is
    // covered by the run of the program below.
    const auto decoder = SpeechDecoder::load(TestModels::scriptedEnglish().toStdString(),
                                             TestModels::vadSilence().toStdString(), result);
    // Stops here if loading failed, before the decoder is dereferenced.
    ASSERT_TRUE(decoder);
    SpeechWorker worker(*decoder);

    const QList<QByteArray> tokens = {"{", "}", "[", "]", "\"", ":", ",", "null", "true", "-1e999", "\\u0000",
                                      "\\ud800", "\\", "\xc3", "\xff", "\"id\":", "\"audio\":", "\"language\":",
                                      "\"threads\":", "\"translate\":", "1e400", "/*", " ", "\t"};
    const QList<QByteArray> seeds = seedLines();
    Mutator mutator(1234);
    const int count = iterations(3000);
    for (int i = 0; i < count; ++i) {
        QByteArray line = mutator.mutate(seeds[mutator.below(int(seeds.size()))], tokens);
        // A request is a single line, so newlines from the seed or from a mutation become spaces,
        // which JSON allows between tokens.
        line.replace('\n', ' ');
        std::string id;
        const std::string reply = worker.answer(line.toStdString(), id);
        ASSERT_TRUE(isReplyShape(reply)) << "line: " << line.toStdString() << "\nreply: " << reply;
    }
}

TEST_F(SpeechWorkerFuzzTest, MutatedWavFilesAreReadOrRejectedCleanly)
{
    // Besides a plain file, the seeds cover an odd-sized extra chunk ahead of the format and a
    // data chunk that comes before it.
    const QList<QByteArray> seeds = {
        Wav::file({1, -2, 3, 32767, -32768}),
        Wav::riff(Wav::chunk("LIST", "abc") + Wav::chunk("fmt ", Wav::fmtBody(1, 1, 16000, 16, 2))
                  + Wav::chunk("data", Wav::samples({5, 6, 7}))),
        Wav::riff(Wav::chunk("data", Wav::samples({1})) + Wav::chunk("fmt ", Wav::fmtBody())),
    };
    const QList<QByteArray> tokens = {"RIFF", "WAVE", "fmt ", "data", "LIST", QByteArray("\x10\0\0\0", 4),
                                      QByteArray("\x01\0\x01\0\x80\x3e\0\0", 8)};
    const QString path = folders.path(QStringLiteral("fuzz.wav"));
    Mutator mutator(99);
    const int count = iterations(3000);
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = mutator.mutate(seeds[mutator.below(int(seeds.size()))], tokens);
        ASSERT_TRUE(Wav::write(path, bytes));
        // Both outcomes are fine: samples, or a RequestFailure with one of the three audio
        // reasons. Any other exception escapes the catch and fails the test.
        try {
            const std::vector<float> samples = WavReader::read(path.toStdString());
            // Each sample takes two bytes of data, hence half the byte limit.
            ASSERT_LE(samples.size(), WavReader::maxDataBytes / 2);
            // The upper bound is exclusive because 16-bit samples are uneven: with a divisor of
            // 32768, -32768 gives -1 and 32767 stays just under 1.
            for (const float sample : samples)
                ASSERT_TRUE(sample >= -1.0f && sample < 1.0f);
        } catch (const RequestFailure &failure) {
            const FailureReason reason = failure.reason();
            ASSERT_TRUE(reason == FailureReason::invalidAudio || reason == FailureReason::invalidAudioWindow
                        || reason == FailureReason::truncatedAudio);
        }
    }
}

// Sends one batch to a single worker process, so a crash on any line also loses the replies after
// it.
TEST_F(SpeechWorkerFuzzTest, TheProgramSurvivesMutatedLinesAndFiles)
{
    // Decoding runs for real here, so fewer rounds: mutated files that still
    // hold samples reach the decoder through the speech-everywhere VAD.
    Mutator mutator(7);
    const QList<QByteArray> tokens = {"{", "}", "\"", "null", "\\u00e9", "\xe2\x82", "\"threads\":-0",
                                      "\"language\":\"auto\","};
    const QList<QByteArray> wavTokens = {"data", "fmt ", QByteArray("\xff\xff\xff\xff", 4)};
    const QList<QByteArray> seeds = seedLines();
    const int count = iterations(36);
    QByteArray input;
    for (int i = 0; i < count; ++i) {
        // With 36 rounds, 12 send an intact request for a damaged file and 24 send a damaged
        // request line.
        if (i % 3 == 0) {
            const QString file = folders.path(QStringLiteral("mutated-%1.wav").arg(i));
            ASSERT_TRUE(Wav::write(file, mutator.mutate(Wav::tone(4000 + 37 * i), wavTokens)));
            input += requestLine(QStringLiteral("f%1").arg(i), file, "\"language\":\"auto\"");
        } else {
            QByteArray line = mutator.mutate(seeds[mutator.below(int(seeds.size()))], tokens);
            // Exactly one newline per round keeps the reply count predictable. A line mutated down
            // to nothing is still sent and must be answered.
            line.replace('\n', ' ');
            input += line + '\n';
        }
    }
    const ProgramResult result = runWorker(TestModels::scriptedEnglish(), TestModels::vadSpeech(), input, 240000);
    ASSERT_TRUE(result.finished) << "crashed or hung";
    EXPECT_EQ(result.exitCode, 0);
    const QList<QByteArray> lines = outputLines(result.standardOutput);
    // The extra line is the ready line printed first, so 36 requests give 37 lines and the loop
    // below starts at 1.
    ASSERT_EQ(lines.size(), count + 1);
    // The newline is put back because isReplyShape() insists on one.
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(isReplyShape(lines[i].toStdString() + '\n')) << lines[i].constData();
}
