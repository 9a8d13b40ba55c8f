/*
 * Feeds generated PCM to LiveCapture and reads back the segment files it leaves in a session
 * folder. The tests hand buffers to consume(), let the processing catch up, collect the closed
 * segments with takeCompleted() and call finish() for the one still open. The fixture creates
 * segment 0 and passes it in; the capture makes the later ones itself. Durations and file sizes
 * must agree at 32000 bytes for a second of stored audio.
 */
#include "Audio/LiveCapture.h"
#include "Audio/SegmentFileWriter.h"

#include "CaptureTestSupport.h"
#include "IsolatedFolders.h"
#include "WAVTestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace CaptureTest;

namespace {

// Speech and pauses as the tests describe them: seconds of a square wave at
// `dbfs`, or of digital silence.
struct Piece {
    double seconds;
    std::optional<double> dbfs;
};
constexpr double speech = -20;
Piece talk(double seconds, double dbfs = speech) { return {seconds, dbfs}; }
Piece pause(double seconds) { return {seconds, std::nullopt}; }

class LiveCaptureTest : public IsolatedTest {
protected:
    LiveCaptureTest()
        : session(folders.path(QStringLiteral("session")))
    {
        QDir().mkpath(session);
    }

    // The index is padded to four digits, so 3 gives segment-0003.wav. This must match the names
    // LiveCapture picks for later segments, which the tests look up through this method.
    QString segmentPath(int index) const
    {
        return session + QStringLiteral("/segment-%1.wav").arg(index, 4, 10, QLatin1Char('0'));
    }

    std::unique_ptr<LiveCapture> newCapture()
    {
        auto file = SegmentFileWriter::create(segmentPath(0));
        EXPECT_TRUE(file);
        return std::make_unique<LiveCapture>(session, std::move(file), segmentPath(0));
    }

    // Plays the pieces in buffers of 0.1 s and waits until they are written.
    static QByteArray play(LiveCapture &capture, const QList<Piece> &pieces)
    {
        QByteArray all;
        for (const Piece &piece : pieces)
            all += piece.dbfs ? square(*piece.dbfs, piece.seconds) : silenceFor(piece.seconds);
        // 3200 bytes are 0.1 s at 32000 bytes per second, which is also the grain at which these
        // tests see a rotation. mid() returns a shorter last buffer if bytes are left over.
        for (qint64 at = 0; at < all.size(); at += 3200)
            capture.consume({AudioInputFormat::speech(), all.mid(at, 3200)});
        capture.waitUntilProcessed();
        return all;
    }

    QString session;
};

// Compares segments as text, so a failure prints readably. The default number format keeps six
// significant digits, which hides rounding errors in a duration such as 19.1.
QString names(const QList<CompletedSegment> &segments)
{
    QStringList out;
    for (const CompletedSegment &segment : segments)
        out << QStringLiteral("%1 %2 %3").arg(QFileInfo(segment.url).fileName()).arg(segment.index).arg(segment.duration);
    return out.join(QStringLiteral("; "));
}

} // namespace

// A segment closes after a buffer that leaves it with at least 18 s and at
// least 1.2 s of trailing silence, and not before.
TEST_F(LiveCaptureTest, SegmentsRotateAtTheFirstLongPauseAfter18Seconds)
{
    // With 16.5 s of speech the pause is already 1.5 s long when the segment reaches 18 s, so it
    // closes at 18.0 and leaves 1.5 s. With 17.9 s the silence is the last condition met: 17.9 +
    // 1.2 = 19.1, leaving 1.8 s. In the fourth case 0.1 s of sound resets the count, so neither
    // pause of 1.1 s is enough.
    const struct {
        const char *name;
        QList<Piece> pieces;
        QList<double> rotated;
        double final;
    } cases[] = {
        {"a pause before 18 s waits for 18 s", {talk(16.5), pause(3)}, {18.0}, 1.5},
        {"17.9 s then a pause rotates 1.2 s into it", {talk(17.9), pause(3)}, {19.1}, 1.8},
        {"30 s of speech never rotates", {talk(30)}, {}, 30},
        {"short pauses start over", {talk(18), pause(1.1), talk(0.1), pause(1.1)}, {}, 20.3},
        {"-49 dBFS is still sound", {talk(18), talk(2, -49)}, {}, 20},
        {"-51 dBFS is silence", {talk(18), talk(2, -51)}, {19.2}, 0.8},
        {"finishing right after a rotation", {talk(18), pause(1.2)}, {19.2}, 0},
        {"three rotations, then finish",
         {talk(18), pause(1.2), talk(18), pause(1.2), talk(18), pause(1.2), talk(0.5)},
         {19.2, 19.2, 19.2},
         0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. Without this, the segment-0001.wav left by the second case
        // would fail the third, which expects no file after segment 0.
        for (const QString &name : QDir(session).entryList(QDir::Files))
            QFile::remove(session + QLatin1Char('/') + name);
        auto capture = newCapture();
        const QByteArray played = play(*capture, c.pieces);
        QList<CompletedSegment> expected;
        for (int i = 0; i < c.rotated.size(); ++i)
            expected.append({segmentPath(i), i, c.rotated[i]});
        EXPECT_EQ(names(capture->takeCompleted()), names(expected));
        EXPECT_TRUE(capture->takeCompleted().isEmpty());

        const CompletedSegment last = capture->finish();
        const int lastIndex = int(c.rotated.size());
        EXPECT_EQ(names({last}), names({{segmentPath(lastIndex), lastIndex, c.final}}));
        // Every sample is in exactly one file, in order.
        QByteArray written;
        for (int i = 0; i <= lastIndex; ++i)
            written += wavPayload(segmentPath(i));
        EXPECT_EQ(written.size(), played.size());
        // The header takes 44 bytes, so finishing right after a rotation leaves a file of just
        // that size. Rounding is needed because a duration such as 1.8 is not exact in binary.
        EXPECT_EQ(QFileInfo(segmentPath(lastIndex)).size(), 44 + qint64(std::llround(c.final * 32000)));
        EXPECT_FALSE(QFileInfo::exists(segmentPath(lastIndex + 1)));
    }
}

TEST_F(LiveCaptureTest, QuietSpeechIsRaisedAndLoudOrSilentBuffersAreLeftAlone)
{
    // The first sample sets the peak, the second shows the gain. Peaks up to 30 and from 14000
    // stay as they are; between them the results follow a factor of 24000 / peak, capped at 5. So
    // 31 gets 5 (-10 becomes -50), 6400 gets 3.75 (-3 becomes -11.25, stored as -11) and 13999
    // gets about 1.714. The magnitude of -32768 does not fit in a qint16.
    const struct {
        qint16 peak;
        qint16 sample;
        qint16 expected;
    } cases[] = {
        {30, 30, 30},          {30, -7, -7},         {31, 31, 155},         {31, -10, -50},
        {6000, 6000, 24000},   {6000, -1500, -6000}, {13999, 1000, 1714},   {13999, 13999, 24000},
        {14000, 1000, 1000},   {14000, 14000, 14000}, {6400, -3, -11},      {-32768, -32768, -32768},
    };
    for (const auto &c : cases) {
        QByteArray pcm;
        appendSample(pcm, c.peak);
        appendSample(pcm, c.sample);
        LiveCapture::applyModestGain(pcm);
        EXPECT_EQ(samplesOf(pcm)[1], c.expected) << "peak " << c.peak << ", sample " << c.sample;
    }
}

TEST_F(LiveCaptureTest, TheLevelIsTheLatestRawBufferBeforeGain)
{
    auto capture = newCapture();
    EXPECT_EQ(capture->level(), 0.0);
    capture->consume({AudioInputFormat::speech(), square(-30, 0.1)});
    // Read without waiting for the processing, so consume() must set the level before it returns.
    // A gain of 5 would make this buffer about 14 dB louder, and the level would not be 0.5.
    EXPECT_NEAR(capture->level(), 0.5, 0.001);
    capture->consume({AudioInputFormat::speech(), silenceFor(0.1)});
    EXPECT_EQ(capture->level(), 0.0);
    capture->finish();
}

// A new file that cannot be made must not cost audio: the open segment takes
// it, and the rotation happens at the next pause where a file can be made.
TEST_F(LiveCaptureTest, ANewSegmentThatCannotBeCreatedKeepsTheCurrentOneOpen)
{
    ASSERT_TRUE(QDir().mkpath(segmentPath(1))); // a folder in the way
    auto capture = newCapture();
    // The pause is long enough at 19.2 s, but the folder blocks segment 1, so segment 0 runs on to
    // 20.5 s. The second play adds 1.2 s of silence, which closes it at 21.7 s and leaves 0.5 s
    // for segment 1.
    const QByteArray first = play(*capture, {talk(18), pause(1.5), talk(1)});
    EXPECT_TRUE(capture->takeCompleted().isEmpty());

    ASSERT_TRUE(QDir().rmdir(segmentPath(1)));
    const QByteArray second = play(*capture, {pause(1.2), talk(0.5)});
    EXPECT_EQ(names(capture->takeCompleted()), names({{segmentPath(0), 0, 21.7}}));
    EXPECT_EQ(wavPayload(segmentPath(0)).size(), first.size() + silenceFor(1.2).size());
    EXPECT_EQ(capture->finish().duration, 0.5);
}

// A device restarted with another format goes on in the same file.
TEST_F(LiveCaptureTest, AChangeOfInputFormatContinuesTheSegment)
{
    auto capture = newCapture();
    // At -3 dBFS the peak is about 23200, above the range where gain applies, so the stored bytes
    // can be compared with the input directly. The tone that follows peaks at about 16400 and
    // keeps its level too.
    const QByteArray before = square(-3, 1);
    capture->consume({AudioInputFormat::speech(), before});
    const AudioInputFormat stereo{48000, 2, AudioSampleFormat::float32};
    const QByteArray after = sine(stereo, 500, 0.5, 1);
    for (qint64 at = 0; at < after.size(); at += 4096 * 8)
        capture->consume({stereo, after.mid(at, 4096 * 8)});
    const CompletedSegment last = capture->finish();
    EXPECT_NEAR(last.duration, 2.0, 0.001);
    const QByteArray written = wavPayload(segmentPath(0));
    EXPECT_EQ(written.left(before.size()), before);
    const std::vector<double> tone = unitSamples(written.mid(before.size()));
    EXPECT_NEAR(rms(tone, 800, tone.size() - 800), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(LiveCaptureTest, SegmentFilesArePrivateWavFilesFromTheFirstSample)
{
    auto file = SegmentFileWriter::create(segmentPath(0));
    ASSERT_TRUE(file);
    EXPECT_EQ(WAVTestFiles::mode(segmentPath(0)), 0600u);
    EXPECT_EQ(WAVTestFiles::readFile(segmentPath(0)), WAVAudioChunker::pcm16MonoWAVHeader(0));
    const QByteArray tone = square(-10, 0.01);
    ASSERT_TRUE(file->append(tone));
    // The sizes are right after every append, before the file is closed.
    EXPECT_EQ(WAVTestFiles::readFile(segmentPath(0)), WAVAudioChunker::pcm16MonoWAVHeader(quint32(tone.size())) + tone);
    ASSERT_TRUE(file->append(tone));
    EXPECT_EQ(WAVTestFiles::readFile(segmentPath(0)),
              WAVAudioChunker::pcm16MonoWAVHeader(quint32(2 * tone.size())) + tone + tone);

    QString error;
    EXPECT_FALSE(SegmentFileWriter::create(session + QStringLiteral("/missing/segment-0000.wav"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No such file or directory"))) << error.toStdString();
}
