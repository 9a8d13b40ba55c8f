/*
 * These tests run the built worker as a separate process, hand it model files and request lines,
 * and compare its exit status and its output byte for byte. One fixture starts it with missing,
 * damaged or unreadable models and expects a status that tells which file failed, with nothing
 * written. The other sends several requests to one process and expects the ready line, then the
 * replies in the order of the requests. Apart from the test that limits memory, which talks to a
 * running worker line by line, the whole input is prepared beforehand and the output is examined
 * once the process has ended.
 */
#include "WorkerTestSupport.h"

#include "IsolatedFolders.h"
#include "UnprivilegedThread.h"
#include "WhisperModelRecords.h"
#include "WorkerUnderLimit.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

namespace {

// The id is put in without JSON escaping, so the tests can pass only ids that need none. An empty
// id stands for a line from which the worker could not take a string id. The line feed is left
// out, as replies are compared after the output is split into lines.
QByteArray errorReply(const QByteArray &id)
{
    return "{\"error\":\"speech_request_failed\",\"id\":\"" + id + "\"}";
}

// The additional member comes last because the keys are in byte order: error, id, outOfMemory.
QByteArray outOfMemoryReply(const QByteArray &id)
{
    return "{\"error\":\"speech_request_failed\",\"id\":\"" + id + "\",\"outOfMemory\":true}";
}

// A reply for audio without speech has no language and no segments, which sets it apart from a
// decode that gave text.
QByteArray emptyReply(const QByteArray &id)
{
    return "{\"id\":\"" + id + "\",\"text\":\"\"}";
}

// The scripted model says the same words whatever language is asked for, so only the language
// member shows that a request's choice was used. The text keeps its leading space.
QByteArray helloReply(const QByteArray &id, const QByteArray &language = "en")
{
    return "{\"id\":\"" + id + "\",\"language\":\"" + language + "\",\"segments\":[],\"text\":\" hello world\"}";
}

// The failed assertion below leaves only this helper, not the calling test, so a loop over cases
// still goes on to its next one.
void expectQuietExit(const ProgramResult &result, int status)
{
    ASSERT_TRUE(result.finished) << "crashed or hung";
    EXPECT_EQ(result.exitCode, status);
    // Empty output also rules out the ready line: a worker that cannot start must never announce
    // itself.
    EXPECT_EQ(result.standardOutput, QByteArray());
    EXPECT_EQ(result.standardError, QByteArray());
}

} // namespace

// Each damaged model is written to the test's isolated folder and the good ones are only read, so
// no case can spoil the shared models for another test.
class SpeechWorkerStartTest : public IsolatedTest {
protected:
    // The bytes are written as given and need not be audio. A failed write is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = folders.path(QLatin1String(name));
        EXPECT_TRUE(Wav::write(path, bytes));
        return path;
    }
    // The scripted model with one header field (counted after the magic) replaced.
    QByteArray withHeaderField(int index, qint32 value)
    {
        QFile model(TestModels::scriptedEnglish());
        EXPECT_TRUE(model.open(QIODevice::ReadOnly));
        QByteArray bytes = model.readAll();
        // Writes the value with its lowest byte first, over four bytes, so that nothing after it
        // moves. Field 2 lies at bytes 12 to 15, as 4 + 4 * 2 is 12, and 0x7fffffff becomes ff ff
        // ff 7f. The cast to unsigned lets -1 become four bytes of ff.
        for (int i = 0; i < 4; ++i)
            bytes[4 + 4 * index + i] = static_cast<char>((static_cast<quint32>(value) >> (8 * i)) & 0xff);
        return bytes;
    }
    // Returns at most size bytes from the start; a shorter file comes back whole.
    QByteArray head(const QString &path, int size)
    {
        QFile model(path);
        EXPECT_TRUE(model.open(QIODevice::ReadOnly));
        return model.read(size);
    }
};

// The worker takes exactly two arguments, so none, one and three are tried. The paths given are
// good models, which leaves the count as the only reason to stop.
TEST_F(SpeechWorkerStartTest, WrongArgumentCountEndsWithStatusTwo)
{
    const QString worker = builtProgram(QStringLiteral("quilvo-speech-worker"));
    expectQuietExit(runProgram(worker, {}), 2);
    expectQuietExit(runProgram(worker, {TestModels::scriptedEnglish()}), 2);
    expectQuietExit(runProgram(worker, {TestModels::scriptedEnglish(), TestModels::vadSpeech(), QStringLiteral("x")}), 2);
}

// The VAD model is good in each case, so status 3 can come only from the speech model. A request
// is waiting in the input as well: a worker that started in spite of the damage would write
// something and fail the check for silence.
TEST_F(SpeechWorkerStartTest, SpeechModelThatDoesNotLoadEndsWithStatusThree)
{
    // The first six cases are no usable speech model at all; the others keep the scripted model
    // whole but for one number. Fields 0 to 10 belong to the header, while 11 is the first number
    // of the filter bank right behind it, at bytes 48 to 51.
    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"missing", folders.path(QStringLiteral("missing.bin"))},
        {"empty", file("empty.bin", {})},
        {"truncated", file("truncated.bin", head(TestModels::scriptedEnglish(), 100'000))},
        {"not a model", file("text.bin", "hello there, this is no model file at all")},
        {"a VAD model", TestModels::vadSpeech()},
        {"a folder", folders.root()},
        {"zero width", file("state0.bin", withHeaderField(2, 0))},
        {"zero audio heads", file("heads0.bin", withHeaderField(3, 0))},
        {"heads not dividing the width", file("heads3.bin", withHeaderField(3, 3))},
        {"huge layer count", file("layers.bin", withHeaderField(4, 0x7fffffff))},
        {"huge text context", file("context.bin", withHeaderField(5, 0x7fffffff))},
        {"text width unlike audio width", file("textstate.bin", withHeaderField(6, 100000))},
        {"negative text heads", file("textheads.bin", withHeaderField(7, -1))},
        {"unknown mel count", file("mels.bin", withHeaderField(9, 0x7fffffff))},
        {"negative file type", file("ftype.bin", withHeaderField(10, -1))},
        {"huge filter bank", file("filters.bin", withHeaderField(11, 0x7fffffff))},
    };
    for (const auto &c : cases) {
        // Names the case in a failure reported from inside the helper, which would otherwise show
        // only the helper's own line.
        SCOPED_TRACE(c.name);
        expectQuietExit(runWorker(c.path, TestModels::vadSpeech(), requestLine("a", "x")), 3);
    }
}

// whisper.cpp reads the tensor records as they come: a record of five
// dimensions writes past its array, a huge count allocates or overflows, an
// unknown type reads past its tables, and a file cut after its vocabulary or
// inside its last tensor loads as if whole. The worker finds each in the file.
TEST_F(SpeechWorkerStartTest, ADamagedTensorTableEndsWithStatusThree)
{
    QFile source(TestModels::scriptedEnglish());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray model = source.readAll();
    using namespace WhisperModelRecords;
    // The edits below are placed by the offsets in this table. The count and the first record are
    // checked beforehand because a misread table would put the damage elsewhere, and the worker
    // might then refuse the file for a reason the case does not name.
    const QList<Record> table = records(model);
    ASSERT_EQ(table.size(), 7 + 15 + 4 + 24);
    // A record starts with three 32-bit numbers: the count of dimensions at 0, the name's length
    // at 4 and the type at 8. The dimensions follow from 12, then the name, then the data at
    // dataStart.
    const Record &first = table.first();
    ASSERT_EQ(first.name, "encoder.positional_embedding");
    ASSERT_EQ(first.dimensions, 2);
    // Edits a copy, so each case has one kind of damage and the offsets taken from the intact
    // model still hold.
    const auto edited = [&](const std::function<void(QByteArray &)> &edit) {
        QByteArray bytes = model;
        edit(bytes);
        return bytes;
    };
    // The result of the search is used without a check, so the name must be one that is in the
    // table.
    const auto named = [&](const char *name) {
        return *std::find_if(table.begin(), table.end(), [&](const Record &r) { return r.name == name; });
    };
    // The cuts leave a file that is good up to its end: the first has no tensor at all, the second
    // lacks 100 bytes of the last one. The vocabulary begins with its token count, followed by the
    // first token's length four bytes on. The last two cases leave the tensor records alone and
    // change only the weight type in header field 10.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cut where the tensors begin", model.left(first.start)},
        {"the last tensor's data cut short", model.left(table.last().end - 100)},
        {"cut at 60 %", model.left(model.size() * 6 / 10)},
        {"five dimensions", edited([&](QByteArray &b) {
             // The first record has two dimensions, which end 12 + 4 * 2 = 20 bytes into it. Three
             // more of value 1 are inserted there, so the record is well formed for five
             // dimensions and its element count stays the same; only the number of dimensions is
             // wrong.
             setInt32(b, first.start, 5);
             b.insert(first.start + 12 + 4 * 2, QByteArray("\1\0\0\0\1\0\0\0\1\0\0\0", 12));
         })},
        {"no dimensions", edited([&](QByteArray &b) { setInt32(b, first.start, 0); })},
        {"a name two gigabytes long", edited([&](QByteArray &b) { setInt32(b, first.start + 4, 0x7fffffff); })},
        {"a negative name length", edited([&](QByteArray &b) { setInt32(b, first.start + 4, -1); })},
        {"a type ggml removed", edited([&](QByteArray &b) { setInt32(b, first.start + 8, 4); })},
        {"a type past ggml's table", edited([&](QByteArray &b) { setInt32(b, first.start + 8, 1000); })},
        {"a dimension of zero", edited([&](QByteArray &b) { setInt32(b, first.start + 12, 0); })},
        {"more elements than 32 bits count", edited([&](QByteArray &b) {
             // Each dimension is a valid positive number, but 65536 * 65536 is 2^32, which wraps
             // to 0 when counted in 32 bits.
             setInt32(b, first.start + 12, 65536);
             setInt32(b, first.start + 16, 65536);
         })},
        {"a tensor the model has not", edited([&](QByteArray &b) { b[first.dataStart - 1] = 'X'; })},
        {"a tensor twice, another missing", edited([&](QByteArray &b) {
             // Both names are 18 bytes long, so no offset moves and the number of records stays
             // right. Only a check of the names themselves can tell that conv1.bias comes twice
             // and conv2.bias not at all.
             const Record second = named("encoder.conv2.bias");
             b.replace(second.dataStart - second.name.size(), second.name.size(), "encoder.conv1.bias");
         })},
        {"more tokens than the vocabulary",
         edited([&](QByteArray &b) { setInt32(b, vocabularyStart(model), 51866); })},
        {"a token longer than the file",
         edited([&](QByteArray &b) { setInt32(b, vocabularyStart(model) + 4, 0x7fffffff); })},
        {"weights of a type ggml cannot convert", withHeaderField(10, 4)},
        {"quantised weights narrower than a block", withHeaderField(10, 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectQuietExit(runWorker(file("damaged.bin", c.bytes), TestModels::vadSpeech(), requestLine("a", "x")), 3);
    }
}

// The speech model is good here, so the status must be 4 and not 3. A good model in the wrong role
// counts as one that does not load, just as the VAD model does when given as the speech model.
TEST_F(SpeechWorkerStartTest, VadModelThatDoesNotLoadEndsWithStatusFour)
{
    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"missing", folders.path(QStringLiteral("missing.bin"))},
        {"empty", file("empty.bin", {})},
        {"truncated", file("truncated.bin", head(TestModels::vadSpeech(), 20'000))},
        {"a speech model", TestModels::scriptedEnglish()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectQuietExit(runWorker(TestModels::scriptedEnglish(), c.path, requestLine("a", "x")), 4);
    }
}

TEST_F(SpeechWorkerStartTest, AModelFileThatCannotBeReadEndsWithAStatusOfItsOwn)
{
    // Good models, but not to be read: the app says so instead of calling
    // them damaged.
    const QString speech = file("speech.bin", head(TestModels::scriptedEnglish(), 1 << 24));
    // Copies are made because the mode is about to be set to 0, which must not happen to the
    // models other tests use. The size, 16 MiB, is only an upper bound for the copy.
    const QString vad = file("vad.bin", head(TestModels::vadSpeech(), 1 << 24));
    for (const QString &path : {speech, vad})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    // File modes do not hold back root, so under a root account the unreadable files would open
    // after all. The result is asserted because a body that did not run would otherwise pass
    // without having checked anything.
    ASSERT_TRUE(UnprivilegedThread::run([&] {
        expectQuietExit(runWorker(speech, TestModels::vadSpeech(), requestLine("a", "x")), 5);
        expectQuietExit(runWorker(TestModels::scriptedEnglish(), vad, requestLine("a", "x")), 6);
    }));
}

TEST_F(SpeechWorkerStartTest, InputClosedAfterTheReadyLineEndsWithStatusZero)
{
    // With no input at all the ready line still comes: it depends on the two models being loaded,
    // not on a first request. The end of input is a normal end.
    const ProgramResult result = runWorker(TestModels::scriptedEnglish(), TestModels::vadSpeech(), {});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, readyLine + '\n');
    EXPECT_EQ(result.standardError, QByteArray()) << "library log output must be discarded";
}

// The three recordings cover the ways a request can go: the tone gets as far as the voice
// detection, the empty file has no samples, and the stereo file is refused.
class SpeechWorkerProtocolTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        tone = folders.path(QStringLiteral("tone.wav"));
        empty = folders.path(QStringLiteral("empty.wav"));
        stereo = folders.path(QStringLiteral("stereo.wav"));
        ASSERT_TRUE(Wav::write(tone, Wav::tone(16000)));
        ASSERT_TRUE(Wav::write(empty, Wav::file({})));
        ASSERT_TRUE(Wav::write(stereo, Wav::riff(Wav::chunk("fmt ", Wav::fmtBody(1, 2)) + Wav::chunk("data", QByteArray(64000, '\1')))));
    }

    // Sends every line to one worker and expects exactly the replies, in order.
    void expectReplies(const QString &speechModel, const QString &vadModel,
                       const QList<QPair<QByteArray, QByteArray>> &exchange)
    {
        // The lines are joined as they are, so each must bring its own line feed. All go to one
        // process, which shows that a failed request leaves nothing behind that changes a later
        // reply.
        QByteArray input;
        for (const auto &[line, reply] : exchange)
            input += line;
        const ProgramResult result = runWorker(speechModel, vadModel, input);
        ASSERT_TRUE(result.finished) << "crashed or hung";
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardError, QByteArray());
        EXPECT_TRUE(result.standardOutput.endsWith('\n'));
        const QList<QByteArray> lines = outputLines(result.standardOutput);
        ASSERT_EQ(lines.size(), exchange.size() + 1) << result.standardOutput.constData();
        EXPECT_EQ(lines[0], readyLine);
        for (int i = 0; i < exchange.size(); ++i)
            EXPECT_EQ(lines[i + 1], exchange[i].second) << "request: " << exchange[i].first.constData();
    }

    QString tone, empty, stereo;
};

// An error reply carries the id once the line has parsed as an object with a string id, whatever
// else is wrong with it. Text after the object, a comment, a NUL or a byte order mark makes the
// whole line invalid, so even a readable id is not returned.
TEST_F(SpeechWorkerProtocolTest, AnswersEveryLineInOrderAndKeepsGoingAfterFailures)
{
    const QString missing = folders.path(QStringLiteral("missing.wav"));
    // The NUL case gives its length, 4, because a C string would end at the NUL. Escaped NULs are
    // refused within values too: cut there, "en" and the path of the tone would both look valid.
    // For threads, numbers of any size or sign and even true are accepted, but not a string or
    // null; translate must be a boolean, so 1 is an error.
    expectReplies(TestModels::scriptedEnglish(), TestModels::vadSpeech(), {
        {"\n", errorReply("")},
        {"ping\n", errorReply("")},
        {"[\"id\",\"a\"]\n", errorReply("")},
        {"{\"id\":5,\"audio\":\"" + tone.toUtf8() + "\"}\n", errorReply("")},
        {"{\"id\":null}\n", errorReply("")},
        {"{\"id\":\"a1\"}\n", errorReply("a1")},
        {"{\"id\":\"a2\",\"audio\":7}\n", errorReply("a2")},
        {"{\"id\":\"trailing\",\"audio\":\"" + tone.toUtf8() + "\"} x\n", errorReply("")},
        {"{\"id\":\"comment\",\"audio\":\"" + tone.toUtf8() + "\"} // note\n", errorReply("")},
        {requestLine("nul-after", empty).replace("}\n", QByteArray("}\0x\n", 4)), errorReply("")},
        {"\xef\xbb\xbf" + requestLine("bom", empty), errorReply("")},
        {requestLine("no-file", missing), errorReply("no-file")},
        {requestLine("stereo", stereo), errorReply("stereo")},
        // Decoded requests, with the defaults and with every member set.
        {requestLine("t1", tone), helloReply("t1")},
        {requestLine("t2", tone, "\"language\":\"de\",\"prompt\":\"Hallo.\",\"translate\":false,\"threads\":2"),
         helloReply("t2", "de")},
        {requestLine("t3", tone, "\"language\":\"auto\",\"translate\":true,\"threads\":1e300"), helloReply("t3")},
        {requestLine("t4", tone, "\"threads\":true,\"unknown\":{\"x\":[1,null]}"), helloReply("t4")},
        {"{\"threads\":-5.5,\"audio\":\"" + tone.toUtf8() + "\",\"id\":\"t5\"}\n", helloReply("t5")},
        {requestLine("t6", tone, "\"language\":\"xx\""), errorReply("t6")},
        {requestLine("t7", tone, "\"language\":\"EN\""), errorReply("t7")},
        {requestLine("t8", tone, "\"prompt\":null"), errorReply("t8")},
        {requestLine("nul1", tone, "\"language\":\"en\\u0000xx\""), errorReply("nul1")},
        {requestLine("nul2", tone + "\\u0000.txt"), errorReply("nul2")},
        {requestLine("t9", tone, "\"translate\":\"yes\""), errorReply("t9")},
        {requestLine("t10", tone, "\"translate\":1"), errorReply("t10")},
        {requestLine("t11", tone, "\"threads\":\"4\""), errorReply("t11")},
        {requestLine("t12", tone, "\"threads\":null"), errorReply("t12")},
        // No samples: the empty reply, without reading translate or threads,
        // but only after the language check.
        {requestLine("e1", empty), emptyReply("e1")},
        {requestLine("e2", empty, "\"translate\":\"yes\",\"threads\":null"), emptyReply("e2")},
        {requestLine("e3", empty, "\"language\":\"xx\""), errorReply("e3")},
        {requestLine("e4", empty, "\"language\":5"), errorReply("e4")},
        {requestLine("e5", empty, "\"language\":\"auto\""), emptyReply("e5")},
    });
}

// A translate that is no boolean gets an error once there is speech to decode, so the empty reply
// to s1 shows that the worker stopped before reading it. In the second exchange s2 sets a
// language, which must not turn up in the reply to s3.
TEST_F(SpeechWorkerProtocolTest, AudioWithoutSpeechGetsTheEmptyReply)
{
    // The pre-check finds nothing: the decoder does not even run.
    expectReplies(TestModels::scriptedEnglish(), TestModels::vadSilence(), {
        {requestLine("s1", tone, "\"translate\":\"not read\""), emptyReply("s1")},
    });
    // The pre-check finds speech but the decoder's stricter detection does
    // not: still the empty reply, never the language of an earlier request.
    expectReplies(TestModels::scriptedEnglish(), TestModels::vadBetween(), {
        {requestLine("s2", tone, "\"language\":\"de\""), emptyReply("s2")},
        {requestLine("s3", tone), emptyReply("s3")},
    });
}

TEST_F(SpeechWorkerProtocolTest, RepliesCarryRawUtf8WithSortedKeys)
{
    // The language is left to detection, so "de" in the reply comes from the model and not from
    // the request. The second request shows that the id is also written raw in an error.
    const ProgramResult result = runWorker(
        TestModels::scriptedGerman(), TestModels::vadSpeech(),
        requestLine(QStringLiteral("ü-1"), tone, "\"language\":\"auto\"") + requestLine(QStringLiteral("ü-2"), tone, "\"language\":\"xx\""));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.standardOutput,
              readyLine + "\n"
                  "{\"id\":\"\xc3\xbc-1\",\"language\":\"de\",\"segments\":[],\"text\":\" gr\xc3\xbc\xc3\x9f" "e dich\"}\n"
                  "{\"error\":\"speech_request_failed\",\"id\":\"\xc3\xbc-2\"}\n");
}

// A client tracing latency asks for the decoder's time; every other request
// keeps the reply as it was.
TEST_F(SpeechWorkerProtocolTest, TheDecoderTimeIsReportedOnlyWhenAsked)
{
    // Only the value true switches timing on. Any other value is ignored and is no error, unlike a
    // wrong translate. The empty recording is never decoded, so there is no time to report even
    // though it was asked for.
    const ProgramResult result = runWorker(TestModels::scriptedEnglish(), TestModels::vadSpeech(),
                                           requestLine("timed", tone, "\"timing\":true")
                                               + requestLine("plain", tone, "\"timing\":false")
                                               + requestLine("odd", tone, "\"timing\":\"yes\"")
                                               + requestLine("quiet", empty, "\"timing\":true"));
    ASSERT_TRUE(result.finished);
    const QList<QByteArray> lines = outputLines(result.standardOutput);
    ASSERT_EQ(lines.size(), 5) << result.standardOutput.constData();
    const QJsonObject timed = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(timed.keys(), (QStringList{"decoderMs", "id", "language", "segments", "text"}));
    EXPECT_TRUE(timed.value("decoderMs").isDouble());
    // The time differs from run to run, so only its type and sign can be checked.
    EXPECT_GT(timed.value("decoderMs").toDouble(), 0.0);
    EXPECT_EQ(timed.value("text").toString(), " hello world");
    // The parsed object lists its keys sorted whatever their order in the text, so the order has
    // to be checked on the raw line.
    EXPECT_TRUE(lines[1].startsWith("{\"decoderMs\":")) << "keys stay in byte order";
    EXPECT_EQ(lines[2], helloReply("plain"));
    EXPECT_EQ(lines[3], helloReply("odd"));
    EXPECT_EQ(lines[4], emptyReply("quiet"));
}

// A client that bounds the silence of a decode asks to hear that it goes on;
// to any other the reply still comes right after its request.
TEST_F(SpeechWorkerProtocolTest, ProgressIsReportedWhileDecodingOnlyWhenAsked)
{
    const ProgramResult result = runWorker(TestModels::scriptedEnglish(), TestModels::vadSpeech(),
                                           requestLine("asked", tone, "\"progress\":true")
                                               + requestLine("odd", tone, "\"progress\":\"yes\"")
                                               + requestLine("quiet", empty, "\"progress\":true")
                                               + requestLine("plain", tone));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    QList<QByteArray> lines = outputLines(result.standardOutput);
    // The ready line, four replies and at least two progress lines, for the start and the end of
    // the decode, make seven.
    ASSERT_GE(lines.size(), 7) << result.standardOutput.constData();
    // Takes the known lines off both ends, the last reply first. What remains must be the progress
    // of the first request; a progress line sent for any other request would stand where a reply
    // is expected.
    EXPECT_EQ(lines.takeFirst(), readyLine);
    EXPECT_EQ(lines.takeLast(), helloReply("plain"));
    EXPECT_EQ(lines.takeLast(), emptyReply("quiet"));
    EXPECT_EQ(lines.takeLast(), helloReply("odd"));
    EXPECT_EQ(lines.takeLast(), helloReply("asked"));
    // From the start of the decode to its end, never going back.
    ASSERT_GE(lines.size(), 2);
    QList<int> percents;
    for (const QByteArray &line : lines) {
        const QJsonObject progress = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(progress.keys(), (QStringList{"id", "progress"})) << line.constData();
        EXPECT_EQ(progress.value("id").toString(), "asked");
        // A missing or non-integer value becomes -1, which fails the checks below wherever it
        // stands: as first, as last or as a step back in between.
        percents << progress.value("progress").toInt(-1);
    }
    EXPECT_EQ(percents.first(), 0);
    EXPECT_EQ(percents.last(), 100);
    // Equal neighbours pass, so the same percentage may be reported twice.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(SpeechWorkerProtocolTest, TextThatIsNotUtf8GetsTheErrorReply)
{
    // Replies are UTF-8, so text with other bytes cannot be sent and the request fails instead.
    // The second request shows that the worker goes on after it.
    expectReplies(TestModels::scriptedNotUtf8(), TestModels::vadSpeech(), {
        {requestLine("bad", tone), errorReply("bad")},
        {requestLine("after", empty), emptyReply("after")},
    });
}

// whisper.cpp makes the decoder's key-value cache five times larger at the
// first decode with three beams; when that fails it frees the whole decoder
// state. The worker must not use it again: the request is answered as short
// of memory, and the next one, with the memory back, is decoded.
TEST_F(SpeechWorkerProtocolTest, ADecodeShortOfMemorySaysSoAndTheNextRequestIsDecoded)
{
    // This needs a conversation instead of prepared input, as the limit has to change between two
    // requests. Waiting for the ready line lets both models load before the limit applies; the
    // limit of 40 MiB then lies between the two sizes given below.
    WorkerUnderLimit worker(TestModels::deepDecoder(), TestModels::vadSpeech());
    ASSERT_EQ(worker.nextLine(), readyLine);
    // Room for a decode's first steps (under 10 MiB), not for the beams'
    // cache (80 MiB). One thread: a helper's stack and heap would not fit,
    // and on busy cores ggml's threads spin waiting for each other.
    ASSERT_TRUE(worker.limitTo(40 << 20));
    EXPECT_EQ(worker.ask(requestLine("short", tone, "\"threads\":1")), outOfMemoryReply("short"));
    // Lifted only after the reply has been read, so the whole first request runs under the limit.
    ASSERT_TRUE(worker.lift());
    EXPECT_EQ(worker.ask(requestLine("after", tone, "\"threads\":1")), helloReply("after"));
    EXPECT_EQ(worker.finish(), 0) << "-1: the worker crashed";
}

TEST_F(SpeechWorkerProtocolTest, LinesUpToTheLimitAreServedALongerOneEndsTheWorker)
{
    // Pads a request with spaces behind its closing brace, where JSON allows them, so length is
    // the only thing that can make it fail. The length leaves out the line feed: a line of 65,536
    // takes 65,537 bytes of input. A request already longer than the length fails the size check.
    const auto padded = [this](const char *id, int length) {
        QByteArray line = requestLine(QLatin1String(id), empty);
        line.chop(1);
        line += QByteArray(length - line.size(), ' ');
        EXPECT_EQ(line.size(), length);
        return line + '\n';
    };
    // One byte more than the limit ends the worker as the end of input would, with status 0. The
    // long line gets no error reply, and the good request behind it is not answered either.
    const ProgramResult result = runWorker(TestModels::scriptedEnglish(), TestModels::vadSpeech(),
                                           padded("fits", 65'536) + padded("too-long", 65'537) + requestLine("later", empty));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, readyLine + '\n' + emptyReply("fits") + '\n');
}

TEST_F(SpeechWorkerProtocolTest, LastLineWithoutLineFeedIsAnswered)
{
    // Only the last request loses its line feed, so the input ends right behind its closing brace.
    // The end of input completes a line, and the decode it asks for still runs and is answered
    // after the input has closed.
    QByteArray input = requestLine("first", empty) + requestLine("last", tone);
    input.chop(1);
    const ProgramResult result = runWorker(TestModels::scriptedEnglish(), TestModels::vadSpeech(), input);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, readyLine + '\n' + emptyReply("first") + '\n' + helloReply("last") + '\n');
}
