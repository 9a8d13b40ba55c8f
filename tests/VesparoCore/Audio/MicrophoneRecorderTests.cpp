/*
 * Drives a MicrophoneRecorder with synthetic audio and checks what it writes, journals and
 * announces. The fixture joins a journal, a fake source owned by the recorder, and a callback that
 * stores each announced segment. A typical test starts a take, plays generated audio, stops, and
 * then compares the journal's manifest, the WAV files and the announcements. Start and stop return
 * futures, so their outcome is read once they have settled, and an empty failure text means
 * success. The last test runs on a tiny tmpfs to see what a full disk does to a take.
 */
#include "Audio/AudioSessionJournal.h"
#include "Audio/MicrophoneRecorder.h"
#include "Platform/SyntheticAudioSource.h"

#include "Audio/AudioFileError.h"
#include "Common/DictationError.h"

#include "CaptureTestSupport.h"
#include "IsolatedFolders.h"
#include "SessionBus.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace CaptureTest;

namespace {

// Kept at file level because a Qt message handler is a plain function pointer and cannot carry an
// object along.
QStringList g_log;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

// Collects the process's log lines while it exists.
class LogCapture {
public:
    LogCapture()
    {
        // Cleared before the handler goes in, so a test does not find a line left by an earlier
        // capture.
        g_log.clear();
        m_previous = qInstallMessageHandler(keepMessage);
    }
    // Puts the earlier handler back; g_log keeps its text until the next capture clears it.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return g_log; }

private:
    QtMessageHandler m_previous = nullptr;
};

// One call of the segment callback. The two flags are sampled inside the call, because a check
// made after the take could no longer tell whether the journal entry came first.
struct Announcement {
    QString path;
    int index = 0;
    double duration = 0;
    bool wasJournalled = false;
    bool onMainThread = false;
};

// Members are initialised in the order of their declaration: the journal takes its folder from
// session, and the recorder takes over the source that was created just before it.
class MicrophoneRecorderTest : public IsolatedTest {
protected:
    MicrophoneRecorderTest()
        : session(folders.path(QStringLiteral("session-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
        , journal(session, QStringLiteral("en"), false, QString())
        , source(new SyntheticAudioSource)
        , recorder(std::unique_ptr<AudioInputSource>(source))
    {
        recorder.setOnSegmentAvailable([this](const QString &path, int index, double duration) {
            bool journalled = false;
            // Looks for a record with this index and file name at the moment of the announcement.
            // A segment announced ahead of its journal entry would leave the flag false.
            for (const AudioSegmentRecord &record : journal.manifest().segments)
                journalled = journalled || (record.id == index && record.filename == QFileInfo(path).fileName());
            announced.append({path, index, duration, journalled, QThread::currentThread() == qApp->thread()});
        });
    }

    QString segmentPath(int index) const
    {
        // The index is padded to four digits, so 3 gives segment-0003.wav.
        return session + QStringLiteral("/segment-%1.wav").arg(index, 4, 10, QLatin1Char('0'));
    }

    void startRecording()
    {
        const QFuture<void> started = recorder.start(journal);
        ASSERT_TRUE(settle(started));
        ASSERT_EQ(failureOf(started), QString());
    }

    // Uses EXPECT_ because ASSERT_ needs a function that returns void. The result is read only
    // from a future that finished without failure, since result() would otherwise block or throw;
    // a failed stop gives an empty string.
    QString stopRecording()
    {
        QFuture<QString> stopped = recorder.stop();
        EXPECT_TRUE(settle(stopped));
        EXPECT_EQ(failureOf(stopped), QString());
        return stopped.isFinished() && failureOf(stopped).isEmpty() ? stopped.result() : QString();
    }

    // Plays speech-format audio in buffers of 0.1 s through the source.
    void play(const QByteArray &pcm)
    {
        // 1600 frames in 0.1 s means 16,000 a second, or 32,000 bytes with 16-bit mono samples.
        source->deliver(pcm, 1600);
        // Waits for the source to hand everything over, so a stop that follows does not cut the
        // audio short.
        source->waitUntilDelivered();
    }

    // Reduces the manifest to id and length, so that one comparison covers the number, order and
    // durations of the segments.
    QList<std::pair<qint64, double>> journalled() const
    {
        QList<std::pair<qint64, double>> out;
        for (const AudioSegmentRecord &record : journal.manifest().segments)
            out.append({record.id, record.duration});
        return out;
    }

    QString session;
    // Declared before the recorder and so destroyed after it: the journal outlives the object that
    // writes to it.
    AudioSessionJournal journal;
    // A plain pointer for steering the fake; the recorder owns the object, so this must not be
    // deleted here.
    SyntheticAudioSource *source;
    MicrophoneRecorder recorder;
    QList<Announcement> announced;
};

} // namespace

TEST_F(MicrophoneRecorderTest, RotatedSegmentsAreJournalledThenAnnouncedAndTheLastOnlyJournalled)
{
    startRecording();
    // 18 s of tone and 1.2 s of silence end up as one segment of 19.2 s.
    play(square(-20, 18) + silenceFor(1.2));
    // Handed over by the meter while the take goes on.
    ASSERT_TRUE(spinUntil([&] { return announced.size() == 1; }));
    // Two more rotations follow, then a 0.5 s tail that is still open when the take is stopped.
    // That makes four segments but only three announcements.
    play(square(-20, 18) + silenceFor(1.2) + square(-20, 18) + silenceFor(1.2) + square(-20, 0.5));

    // The take is named by its first segment, however many follow.
    EXPECT_EQ(stopRecording(), segmentPath(0));
    ASSERT_EQ(announced.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(announced[i].path, segmentPath(i));
        EXPECT_EQ(announced[i].index, i);
        EXPECT_DOUBLE_EQ(announced[i].duration, 19.2);
        EXPECT_TRUE(announced[i].wasJournalled);
        EXPECT_TRUE(announced[i].onMainThread);
    }
    // The fourth entry is the tail that stop() closed: it is in the journal although it was not
    // announced.
    const QList<std::pair<qint64, double>> expected{{0, 19.2}, {1, 19.2}, {2, 19.2}, {3, 0.5}};
    EXPECT_EQ(journalled(), expected);
    EXPECT_EQ(recorder.primaryOutputURL(), segmentPath(0));
    EXPECT_FALSE(source->isRunning());
}

TEST_F(MicrophoneRecorderTest, StoppingWhenNothingRecordsFails)
{
    EXPECT_EQ(failureOf(recorder.stop()), QStringLiteral("Recording has not started."));
    startRecording();
    // Too short to rotate, so stop() journals it and the callback stays silent.
    play(square(-20, 0.5));
    EXPECT_EQ(stopRecording(), segmentPath(0));
    // A finished take leaves nothing to stop, so a second stop fails just like one before the
    // first start.
    EXPECT_EQ(failureOf(recorder.stop()), QStringLiteral("Recording has not started."));
    EXPECT_TRUE(announced.isEmpty());
    const QList<std::pair<qint64, double>> expected{{0, 0.5}};
    EXPECT_EQ(journalled(), expected);
}

TEST_F(MicrophoneRecorderTest, TheMeterPublishesLevelAndTimeAndRestsAtZeroAfterTheTake)
{
    startRecording();
    EXPECT_EQ(recorder.audioLevel(), 0.0);
    play(square(-30, 0.3));
    // The level maps 60 dB onto 0 to 1, so -30 dB gives (60 - 30) / 60 = 0.5. This reading is
    // there as soon as the audio is delivered, while audioLevel() has to be waited for.
    EXPECT_NEAR(recorder.currentAudioLevel(), 0.5, 0.001);
    ASSERT_TRUE(spinUntil([&] { return std::abs(recorder.audioLevel() - 0.5) < 0.001; }));
    ASSERT_TRUE(spinUntil([&] { return recorder.recordingDuration() > 0.05; }));
    stopRecording();
    const double duration = recorder.recordingDuration();
    EXPECT_EQ(recorder.audioLevel(), 0.0);
    EXPECT_EQ(recorder.currentAudioLevel(), 0.0);
    // The condition is never true, so this simply lets 120 ms pass, in which a meter still running
    // would move the duration.
    spinUntil([] { return false; }, 120);
    EXPECT_EQ(recorder.recordingDuration(), duration);
}

// When streaming cannot start, the whole take goes into segment 0 as the
// device gives it, and stop() journals that file as segment 0 so the take
// can be finished and retried like any other.
TEST_F(MicrophoneRecorderTest, AFallbackTakeIsOneFileJournalledAsSegmentZero)
{
    source->failNextOpen(QStringLiteral("The device is busy."));
    startRecording();
    // Failed opens are not counted, so the one counted here is the fallback's.
    EXPECT_EQ(source->openCount(), 1);
    // The 1.5 s pause after 19 s is longer than the one that rotates a streamed take, so a
    // fallback that rotated would show up in a second file.
    const QByteArray take = square(-30, 19) + silenceFor(1.5) + square(-30, 1);
    play(take);
    play(square(-30, 0.1));
    // The fallback meter maps -30 dB over 55 dB, the direct reading over 60.
    ASSERT_TRUE(spinUntil([&] { return std::abs(recorder.audioLevel() - 25.0 / 55) < 0.001; }));
    EXPECT_NEAR(recorder.currentAudioLevel(), 0.5, 0.001);

    EXPECT_EQ(stopRecording(), segmentPath(0));
    EXPECT_TRUE(announced.isEmpty());
    // 19 + 1.5 + 1 s from the first call and 0.1 s from the second make 21.6 s.
    const QList<std::pair<qint64, double>> expected{{0, 21.6}};
    EXPECT_EQ(journalled(), expected);
    // No rotation, no gain.
    EXPECT_EQ(wavPayload(segmentPath(0)), take + square(-30, 0.1));
    EXPECT_FALSE(QFileInfo::exists(segmentPath(1)));
    EXPECT_EQ(failureOf(recorder.stop()), QStringLiteral("Recording has not started."));
}

TEST_F(MicrophoneRecorderTest, AStartThatFindsNoWayToRecordFails)
{
    // A device without the speech format cannot serve the fallback.
    source->setDeviceFormat({44100, 2, AudioSampleFormat::int16});
    source->failNextOpen(QStringLiteral("The device is busy."));
    // The first open fails as told and the fallback is ruled out by the device format, so the
    // start reports the general recording failure and not the text "The device is busy."
    const QFuture<void> started = recorder.start(journal);
    ASSERT_TRUE(settle(started));
    EXPECT_EQ(failureOf(started), QStringLiteral("The microphone recording could not be completed."));
    EXPECT_EQ(failureOf(recorder.stop()), QStringLiteral("Recording has not started."));

    // The first file cannot be made at all: that error is what the user sees.
    QFile::remove(segmentPath(0));
    // A folder under the segment's name makes opening it for writing fail. A file left there by
    // the attempt above has to go first, or the folder could not be made.
    ASSERT_TRUE(QDir().mkpath(segmentPath(0)));
    const QFuture<void> blocked = recorder.start(journal);
    ASSERT_TRUE(settle(blocked));
    // Only the system's reason is looked for, so the wording around it may change.
    EXPECT_TRUE(failureOf(blocked).contains(QStringLiteral("Is a directory"))) << failureOf(blocked).toStdString();
    EXPECT_FALSE(source->isRunning());
}

TEST_F(MicrophoneRecorderTest, ADeviceChangeRestartsOnceAndTheSegmentGoesOn)
{
    LogCapture log;
    startRecording();
    const QByteArray before = square(-3, 1);
    play(before);
    const AudioInputFormat stereo{48000, 2, AudioSampleFormat::float32};
    source->changeDevice(stereo);
    // The resumed line shows that the restart is over; only then is audio in the new format sent.
    ASSERT_TRUE(spinUntil([&] { return log.lines().contains(MicrophoneRecorder::routeChangeResumedMessage); }));
    EXPECT_EQ(source->restartCount(), 1);
    EXPECT_EQ(source->deliveredFormat(), stereo);
    // The source now runs in the stereo float format, so play(), which is meant for speech-format
    // audio, does not fit here.
    source->deliver(sine(stereo, 500, 0.5, 1), 4096);
    source->waitUntilDelivered();

    EXPECT_EQ(stopRecording(), segmentPath(0));
    // Checked again after the stop, because a late second restart would not have shown in the
    // first check.
    EXPECT_EQ(source->restartCount(), 1);
    EXPECT_EQ(log.lines().count(MicrophoneRecorder::routeChangeResumedMessage), 1);
    const QByteArray written = wavPayload(segmentPath(0));
    // The second recorded before the change is still there byte for byte, so the restart neither
    // cut nor rewrote it.
    EXPECT_EQ(written.left(before.size()), before);
    ASSERT_EQ(journal.manifest().segments.size(), 1);
    // One second from each side of the change adds up to 2 s in a single segment. The tolerance of
    // 0.001 s is 16 samples at 16 kHz, which leaves room for the conversion.
    EXPECT_NEAR(journal.manifest().segments[0].duration, 2.0, 0.001);
}

// A restart that fails (the sound server went away) ends the take: the
// capture-lost callback says so once, and what was recorded is kept.
TEST_F(MicrophoneRecorderTest, ASourceErrorRestartsAndAFailedRestartEndsTheTakeWithWhatItRecorded)
{
    LogCapture log;
    int lost = 0;
    recorder.setOnCaptureLost([&lost] { ++lost; });
    startRecording();
    play(square(-20, 0.5));
    source->raiseError(QStringLiteral("The device was unplugged."));
    ASSERT_TRUE(spinUntil([&] { return log.lines().contains(MicrophoneRecorder::routeChangeResumedMessage); }));
    EXPECT_TRUE(source->isRunning());
    EXPECT_EQ(lost, 0);
    // Recorded after the successful restart, it joins the first half second in segment 0 and gives
    // the 1.0 s expected at the end.
    play(square(-20, 0.5));

    // The prepared failure hits the next restart, not a new take.
    source->failNextOpen(SoundServerNotAnswering().description());
    source->raiseError(QStringLiteral("The audio input failed."));
    const QString failed = MicrophoneRecorder::routeChangeFailedMessage + SoundServerNotAnswering().description();
    ASSERT_TRUE(spinUntil([&] { return log.lines().contains(failed); }));
    // A restart counts even when it fails, unlike an open: one worked and one did not.
    EXPECT_EQ(source->restartCount(), 2);
    EXPECT_FALSE(source->isRunning());
    // Leaves 50 ms for a second callback to arrive before the count is compared with 1.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(lost, 1);

    // Stopping is still possible after the capture was lost, and it is this call that returns the
    // file.
    EXPECT_EQ(stopRecording(), segmentPath(0));
    const QList<std::pair<qint64, double>> expected{{0, 1.0}};
    EXPECT_EQ(journalled(), expected);
}

// The fallback asks the same sound server for the same input: a server that
// does not answer, or an input that is gone, is said as it is, at once.
TEST_F(MicrophoneRecorderTest, AServerThatDoesNotAnswerOrAMissingInputEndsTheStartWithoutTheFallback)
{
    const struct {
        std::exception_ptr failure;
        QString message;
    } cases[] = {
        {std::make_exception_ptr(SoundServerNotAnswering()), SoundServerNotAnswering().description()},
        {std::make_exception_ptr(DictationError::microphoneDenied()), DictationError::microphoneDenied().message()},
    };
    // Both cases use the same recorder, so the second also shows that a failed start does not
    // block the next one.
    for (const auto &[failure, message] : cases) {
        source->failNextOpen(failure);
        const int opensBefore = source->openCount();
        const QFuture<void> started = recorder.start(journal);
        ASSERT_TRUE(settle(started));
        EXPECT_EQ(failureOf(started), message);
        // A failed open leaves the count alone, so an increase could only come from a fallback
        // that opened the source.
        EXPECT_EQ(source->openCount(), opensBefore) << "the fallback was tried";
        EXPECT_FALSE(source->isRunning());
        EXPECT_EQ(failureOf(recorder.stop()), QStringLiteral("Recording has not started."));
    }
    // The next take starts afresh.
    startRecording();
    play(square(-20, 0.5));
    EXPECT_EQ(stopRecording(), segmentPath(0));
}

// The coordinator may end a take while the microphone is still opening.
TEST_F(MicrophoneRecorderTest, AStopDuringTheStartRunsOnceTheStartHasSettled)
{
    source->holdOpens();
    const QFuture<void> started = recorder.start(journal);
    // Asked for while the open is held, so the stop has to wait for the start and must not fail as
    // if nothing were recording.
    const QFuture<QString> stopped = recorder.stop();
    // A pause of 100 ms, so that a future that finishes too early is caught by the two checks
    // below.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(started.isFinished());
    EXPECT_FALSE(stopped.isFinished());
    source->releaseOpens();
    ASSERT_TRUE(settle(stopped));
    EXPECT_EQ(failureOf(started), QString());
    EXPECT_EQ(stopped.result(), segmentPath(0));
    EXPECT_FALSE(source->isRunning());
    EXPECT_EQ(failureOf(recorder.stop()), QStringLiteral("Recording has not started."));
    // No audio was delivered, yet the segment is journalled, with a length of zero.
    const QList<std::pair<qint64, double>> expected{{0, 0.0}};
    EXPECT_EQ(journalled(), expected);
}

TEST_F(MicrophoneRecorderTest, ANewTakeStartsAfresh)
{
    startRecording();
    play(square(-20, 1));
    stopRecording();
    const QString secondSession = folders.path(QStringLiteral("second"));
    // Local to the test and so destroyed before the fixture's recorder; the take that writes to it
    // is therefore stopped and settled below.
    AudioSessionJournal second(secondSession, QStringLiteral("en"), false, QString());
    ASSERT_TRUE(settle(recorder.start(second)));
    EXPECT_EQ(recorder.recordingDuration(), 0.0);
    play(square(-20, 0.3));
    QFuture<QString> stopped = recorder.stop();
    ASSERT_TRUE(settle(stopped));
    // Numbering begins at 0 again, in the folder of the new session.
    EXPECT_EQ(stopped.result(), secondSession + QStringLiteral("/segment-0000.wav"));
    EXPECT_EQ(second.manifest().segments.size(), 1);
    EXPECT_NEAR(second.manifest().segments[0].duration, 0.3, 1e-9);
    // The first journal still holds only its own second, so the new take wrote nothing into it.
    const QList<std::pair<qint64, double>> first{{0, 1.0}};
    EXPECT_EQ(journalled(), first);
}

// A journal that cannot be written must not stop the take or the hand-over.
TEST_F(MicrophoneRecorderTest, AJournalThatCannotBeWrittenStillLetsSegmentsThrough)
{
    startRecording();
    const QString journalFile = session + QStringLiteral("/journal.json");
    ASSERT_TRUE(QFile::remove(journalFile));
    ASSERT_TRUE(QDir().mkpath(journalFile)); // a folder in the way of every save
    play(square(-20, 18) + silenceFor(1.2) + square(-20, 1));
    EXPECT_EQ(stopRecording(), segmentPath(0));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0].path, segmentPath(0));
    // The manifest in memory lists both segments even though no save can replace the folder.
    const QList<std::pair<qint64, double>> expected{{0, 19.2}, {1, 1.0}};
    EXPECT_EQ(journalled(), expected);
}

namespace {

// A file system of its own, `bytes` large, that a take can fill: a tmpfs
// mounted for the test and taken away after it.
class SmallDisk {
public:
    // Mounting needs privileges that a test run may lack, so a failure is kept as text for the
    // caller to report instead of being thrown.
    SmallDisk(const QString &path, qint64 bytes) : m_path(path)
    {
        QDir().mkpath(path);
        // The size option is what makes the disk fill: 1 MiB gives "size=1048576,mode=0700".
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        // Unmounts only what was mounted here. MNT_DETACH takes the mount out of the tree even
        // while a file on it is still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

} // namespace

TEST(MicrophoneRecorderDiskTest, ADiskThatFillsDuringATakeIsNamedAndTheAudioBeforeItKept)
{
    IsolatedFolders folders;
    const QString disk = folders.path(QStringLiteral("small-disk"));
    // Declared after folders and before the journal and recorder, so it is unmounted once those
    // two are gone and before the temporary folder is cleared away.
    SmallDisk mounted(disk, 1024 * 1024);
    if (!mounted.isMounted())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("a tmpfs could not be mounted: ") + mounted.error());
    const QString session =
        disk + QStringLiteral("/session-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    AudioSessionJournal journal(session, QStringLiteral("en"), false, QString());
    // Leaves room for about 4 s of audio.
    const QString filler = disk + QStringLiteral("/filler");
    {
        // The enclosing block closes the file, which flushes it, so the space is really taken
        // before the take begins.
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 128 KiB stay free: 131,072 bytes at 32,000 a second are about 4.1 s, the upper bound
        // checked below.
        ASSERT_EQ(file.write(QByteArray(1024 * 1024 - 128 * 1024, 'f')), 1024 * 1024 - 128 * 1024);
    }
    auto *source = new SyntheticAudioSource;
    MicrophoneRecorder recorder{std::unique_ptr<AudioInputSource>(source)};
    const QFuture<void> started = recorder.start(journal);
    ASSERT_TRUE(settle(started));
    ASSERT_EQ(failureOf(started), QString());
    // 8 s need 256,000 bytes, nearly twice the free space, so the disk fills in the middle of the
    // take.
    source->deliver(square(-20, 8), 1600);
    source->waitUntilDelivered();
    QFuture<QString> stopped = recorder.stop();
    ASSERT_TRUE(settle(stopped));
    // Not the microphone's fault, nor a complete take.
    EXPECT_EQ(failureOf(stopped), AudioFileError::captureWriteFailed(ENOSPC).message());
    EXPECT_TRUE(AudioFileError::captureWriteFailed(ENOSPC).message().startsWith(QStringLiteral("The disk is full")));

    // What fitted is a readable recording, journalled with its length.
    ASSERT_EQ(journal.manifest().segments.size(), 1);
    const double kept = journal.manifest().segments.first().duration;
    EXPECT_GT(kept, 3.0);
    EXPECT_LT(kept, 4.1);
    const QString segment = session + QStringLiteral("/segment-0000.wav");
    // The bytes in the file and the journalled length have to agree, or a reader would expect
    // audio that was never written.
    EXPECT_NEAR(wavPayload(segment).size() / 32000.0, kept, 0.001);

    // The next take cannot even start its journal; that says why too.
    const QString next =
        disk + QStringLiteral("/session-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        QFile rest(disk + QStringLiteral("/rest"));
        ASSERT_TRUE(rest.open(QIODevice::WriteOnly));
        // QFile buffers its writes, so a write alone may succeed on a full disk; the flush brings
        // the failure out and ends the loop.
        while (rest.write(QByteArray(4096, 'r')) == 4096 && rest.flush()) {
        }
    }
    try {
        AudioSessionJournal(next, QStringLiteral("en"), false, QString());
        ADD_FAILURE() << "a journal was started on a full disk";
    } catch (const AudioFileError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("The disk is full."))) << error.message().toStdString();
    }
    ASSERT_TRUE(QFile::remove(disk + QStringLiteral("/rest")));

    // With room again, the journal a retry opens lists the segment.
    ASSERT_TRUE(QFile::remove(filler));
    // Opened on the same folder, the journal reads what is there and does not begin with an empty
    // list.
    const AudioSessionJournal reopened(session, QStringLiteral("en"), false, QString());
    ASSERT_EQ(reopened.manifest().segments.size(), 1);
    EXPECT_NEAR(reopened.manifest().segments.first().duration, kept, 0.001);
}
