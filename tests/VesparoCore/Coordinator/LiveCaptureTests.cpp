/*
 * Drives the dictation coordinator through live capture on fakes that log each step, from the
 * start-up order to the way a take ends and its segments are transcribed. The hold flags park a
 * start, stop, silence or transcription halfway, so a test can act in the gap and then let the
 * step finish. Most checks come after settle(); those made without it demand that the effect is
 * immediate. Table tests build a new CoordinatorRig for each row, as the logs are compared whole
 * and must start empty.
 */
#include "CoordinatorHarness.h"

#include <cmath>

namespace {

TEST_F(CoordinatorTest, TheStartCueSoundsBeforeTheMediaGoQuietOrOnceTheMicrophoneIsLive)
{
    struct Row {
        bool pauseMedia;
        bool cues;
        QStringList steps;
    };
    // With media pausing on, the cue has to be out before the silencing starts. With it off, the
    // cue waits until the recorder has started. Turning cues off drops that step and leaves the
    // others in the same order.
    const QList<Row> table{
        {true, true, {"cue:start", "media:silence", "recorder:start"}},
        {false, true, {"recorder:start", "cue:start"}},
        {true, false, {"media:silence", "recorder:start"}},
        {false, false, {"recorder:start"}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(testing::Message() << "pause media " << row.pauseMedia << ", cues " << row.cues);
        CoordinatorRig t;
        t.settings().setPauseMediaWhileRecording(row.pauseMedia);
        t.settings().setPlayAudioCues(row.cues);
        t.c().beginDictation();
        settle();
        EXPECT_EQ(t.log, row.steps);
        // Exactly one entry: the transcriber hears of the capture once, whatever the two settings
        // are.
        EXPECT_EQ(t.transcriber.capturing, QList<bool>{true});
    }
}

TEST_F(CoordinatorTest, AReleaseWhileTheMediaAreSilencedMakesNoFolder)
{
    settings().setPauseMediaWhileRecording(true);
    // Keeps the silencing unfinished, so the release below lands before the recorder has been
    // asked to start.
    media.holdSilence = true;
    c().beginDictation();
    settle();
    c().endDictation();
    media.finishSilence();
    settle();
    EXPECT_EQ(c().status(), DictationStatus::ready());
    // Silencing that was already under way still has to be undone, or the media would stay quiet
    // after a take that never began.
    EXPECT_EQ(log, (QStringList{"media:silence", "media:restore"}));
    EXPECT_EQ(recorder.starts, 0);
    EXPECT_TRUE(sessionFolders().isEmpty());
}

TEST_F(CoordinatorTest, ATakeEndedWhileTheRecorderStartsIsStoppedOnceStartedAndLeavesNothing)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "released");
        CoordinatorRig t;
        // The hold comes later than in the test above: the folder already exists when the take
        // ends, so there is something to clean up.
        t.recorder.holdStart = true;
        t.c().beginDictation();
        settle();
        ASSERT_EQ(t.sessionFolders().size(), 1);
        if (cancel)
            t.c().cancelRecording();
        else
            t.c().endDictation();
        settle();
        // Ready is reported while the recorder's start is still pending; ending a take does not
        // wait for it.
        EXPECT_EQ(t.c().status(), DictationStatus::ready());
        // The start now succeeds for a take that is already over. The recorder must not be left
        // running, nor the transcriber left capturing.
        t.recorder.finishStart();
        settle();
        EXPECT_FALSE(t.recorder.recording);
        EXPECT_EQ(t.transcriber.capturing.last(), false);
        EXPECT_TRUE(t.log.contains(QStringLiteral("media:restore")));
        EXPECT_TRUE(t.sessionFolders().isEmpty());
        EXPECT_TRUE(t.c().pendingRecordings().isEmpty());
        EXPECT_FALSE(t.c().isCaptureStarted());
    }
}

TEST_F(CoordinatorTest, AMicrophoneThatCannotStartLeavesNoPendingRecording)
{
    // A busy device or a sound-server error: nothing was recorded, so there
    // is nothing to retry.
    recorder.holdStart = true;
    c().beginDictation();
    settle();
    // The folder is made before it is known whether the microphone starts, so the failure path has
    // to remove it.
    ASSERT_EQ(sessionFolders().size(), 1);
    recorder.finishStart(std::make_exception_ptr(DictationError::recordingFailed()));
    settle();
    EXPECT_EQ(c().status(), DictationStatus::failed(DictationError::recordingFailed().message()));
    EXPECT_TRUE(sessionFolders().isEmpty());
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
}

// The sound server went away during the take and the microphone could not
// be opened again: the take ends as if released, with what was recorded, and
// its outcome says the microphone stopped. A report for an earlier take, or
// after the end, changes nothing; the next take's outcome does not say it.
TEST_F(CoordinatorTest, AMicrophoneLostDuringATakeEndsItWithWhatItRecorded)
{
    struct Row {
        const char *name;
        QByteArray audio;
        DictationStatus status;
        QString message;
    };
    // Where the stopped-microphone sentence appears depends on the outcome. With speech the status
    // stays completed and the sentence follows the insertion message; with silence it follows the
    // no-speech text inside the failed status. A null message skips the insertion checks.
    const QList<Row> table{
        {"speech", Audio::tone(1), DictationStatus::completed(), InsertionResult::inserted().message()},
        {"silence", Audio::silence(1),
         DictationStatus::failed(DictationCoordinator::noSpeechMessage + DictationCoordinator::microphoneStoppedSentence),
         QString()},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        CoordinatorRig t;
        t.startListening();
        // Copied while the first take runs, so that it can be called during the second one as a
        // late report.
        const DictationRecorder::CaptureLostCallback earlier = t.recorder.captureLost;
        ASSERT_TRUE(earlier);
        t.recorder.writeSegment(row.audio);
        t.clock.advance(1);
        settle();
        t.recorder.captureLost();
        // Checked without settling: the take stops recording within the callback itself.
        EXPECT_FALSE(t.c().isRecording());
        t.runUntilFinished();
        EXPECT_EQ(t.c().status(), row.status);
        if (!row.message.isEmpty()) {
            EXPECT_EQ(t.inserter.inserted, QStringList{"hello world"});
            EXPECT_EQ(t.c().completionMessage(), row.message + DictationCoordinator::microphoneStoppedSentence);
        }
        // Losing the microphone still goes through one recorder stop, neither skipped nor
        // repeated.
        EXPECT_EQ(t.log.count(QStringLiteral("recorder:stop")), 1);

        t.recorder.captureLost();
        t.startListening();
        earlier();
        settle();
        EXPECT_TRUE(t.c().isRecording());
        EXPECT_EQ(t.c().status(), DictationStatus::recording());
        t.recorder.writeSegment(Audio::tone(1));
        t.clock.advance(1);
        settle();
        t.finish();
        EXPECT_EQ(t.c().status(), DictationStatus::completed());
        EXPECT_FALSE(t.c().completionMessage().contains(DictationCoordinator::microphoneStoppedSentence));
    }
}

TEST_F(CoordinatorTest, ATakeBegunWhileTheLastOneStillStartsWaitsForItsStop)
{
    recorder.holdStart = true;
    c().beginDictation();
    settle();
    c().endDictation();
    // No settle() between the release and this call, so the second take begins while the first
    // start is still pending.
    c().beginDictation();
    settle();
    EXPECT_EQ(recorder.starts, 1);
    // Cleared before the first start is finished; otherwise the second start would be held too and
    // capture would never count as started.
    recorder.holdStart = false;
    recorder.finishStart();
    settle();
    EXPECT_EQ(log, (QStringList{"recorder:start", "recorder:stop", "recorder:start"}));
    EXPECT_TRUE(c().isCaptureStarted());
    EXPECT_EQ(sessionFolders().size(), 1);
}

TEST_F(CoordinatorTest, AStartUpThatCannotMakeItsFolderFailsWithTheReason)
{
    // Makes only the parent directory, which the blocking file needs. Creating the full path would
    // put a real folder there and the start-up would succeed.
    QDir().mkpath(QFileInfo(pendingFolder()).path());
    QFile blocker(pendingFolder()); // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    c().beginDictation();
    settle();
    ASSERT_TRUE(c().status().isFailed());
    EXPECT_TRUE(c().status().message().contains(pendingFolder())) << c().status().message().toStdString();
    EXPECT_FALSE(c().isRecording());
    EXPECT_EQ(recorder.starts, 0);
    EXPECT_EQ(transcriber.capturing.last(), false);
    EXPECT_EQ(c().audioLevel(), 0);
}

TEST_F(CoordinatorTest, TheJournalRecordsTheTranslatorTarget)
{
    struct Row {
        bool translate;
        SpeechLanguage output;
        QString target;
        bool toEnglish;
    };
    // An output language the translator lacks falls back to "en" and sets the English flag, while
    // French is kept as "fr" without it. A plain dictation ignores the output setting and records
    // an empty target.
    const QList<Row> table{
        {true, SpeechLanguage::marathi, "en", true},  // not a translator language
        {true, SpeechLanguage::french, "fr", false},
        {false, SpeechLanguage::french, "", false},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.target.toStdString());
        CoordinatorRig t;
        t.settings().setTranslatorOutputLanguage(row.output);
        if (row.translate)
            t.c().beginTranslateDictation();
        else
            t.c().beginDictation();
        settle();
        const SessionManifest manifest = t.recorder.journal->manifest();
        EXPECT_EQ(manifest.translatorTarget, row.target);
        EXPECT_EQ(manifest.translateToEnglish, row.toEnglish);
        EXPECT_EQ(manifest.language, row.translate ? QStringLiteral("auto") : QStringLiteral("en"));
    }
}

TEST_F(CoordinatorTest, SegmentsAreTranscribedOneAtATimeInArrivalOrder)
{
    transcriber.hold = true;
    startListening();
    for (int i = 0; i < 3; ++i)
        recorder.writeSegment(Audio::tone(1));
    settle();
    for (int done = 0; done < 3; ++done) {
        // With three segments waiting, only one job exists at first; completing job 0 lets job 1
        // in, and so on.
        ASSERT_EQ(transcriber.jobs.size(), done + 1);
        transcriber.complete(done);
        settle();
    }
    EXPECT_EQ(transcriber.fileNames(),
              (QStringList{"segment-0000.wav", "segment-0001.wav", "segment-0002.wav"}));
    EXPECT_EQ(transcriber.maxInFlight, 1);
    for (const AudioSegmentRecord &segment : recorder.journal->manifest().segments)
        EXPECT_EQ(segment.status, SegmentStatus::transcribed);
}

TEST_F(CoordinatorTest, ASegmentOfAnEarlierTakeIsIgnored)
{
    startListening();
    // The first take's callback, kept so that its segment can be delivered after the second take
    // has begun.
    const DictationRecorder::SegmentCallback earlier = recorder.callback;
    const QString earlierPath = recorder.writeSegment(Audio::tone(1), false);
    c().cancelRecording();
    settle();
    startListening();
    earlier(earlierPath, 0, 1.0);
    settle();
    EXPECT_TRUE(transcriber.jobs.isEmpty());
}

TEST_F(CoordinatorTest, TheLivePreviewAppearsOnlyOnceListeningHasEnded)
{
    // Keyed on the text of both segments joined, so the correction can be learned only from the
    // full transcript, not from the first segment alone.
    processing.corrections.insert(QStringLiteral("hello world hello world"),
                                  {LearnedCorrection{QStringLiteral("Jon"), QStringLiteral("John")}});
    startListening();
    recorder.writeSegment(Audio::tone(1));
    settle();
    ASSERT_EQ(transcriber.jobs.size(), 1);
    EXPECT_TRUE(c().lastTranscript().isEmpty());

    // The recorder hands over a last segment while it stops.
    recorder.holdStop = true;
    c().endDictation();
    settle();
    recorder.writeSegment(Audio::tone(1));
    settle();
    EXPECT_EQ(c().status(), DictationStatus::transcribing());
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("hello world hello world"));

    // Finalisation reuses the cleaned preview: nothing is cleaned or
    // learned again.
    const int cleaned = processing.cleanCalls;
    recorder.finishStop();
    runUntilFinished();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(processing.cleanCalls, cleaned);
    // One entry, not two: the preview's pass learned it and finalisation added nothing.
    EXPECT_EQ(processing.learned, (QList<LearnedCorrection>{{"Jon", "John"}}));
}

TEST_F(CoordinatorTest, TheListeningLevelRisesAtOnceAndFadesByTheDecay)
{
    recorder.holdStart = true;
    c().beginDictation();
    settle();
    clock.advance(0.3);
    // The duration counts from Begin, during the start-up too.
    EXPECT_NEAR(c().recordingDuration(), 0.3, 1e-9);
    recorder.finishStart();
    settle();

    recorder.level = 1.0;
    clock.advance(0.05);
    EXPECT_DOUBLE_EQ(c().audioLevel(), 1.0);
    recorder.level = 0;
    clock.advance(0.5);
    // Half a second makes ten decay steps of 0.05 s, each multiplying the level by 0.82: from 1.0
    // down to about 0.137.
    EXPECT_NEAR(c().audioLevel(), std::pow(0.82, 10), 1e-9);
    EXPECT_LT(c().audioLevel(), 0.14);

    recorder.level = 0.5;
    clock.advance(0.05);
    // The faded level is far below 0.5 by now, so the new input is taken whole, without smoothing.
    EXPECT_DOUBLE_EQ(c().audioLevel(), 0.5);

    const double duration = c().recordingDuration();
    c().endDictation();
    EXPECT_EQ(c().audioLevel(), 0);
    EXPECT_EQ(c().recordingDuration(), duration);
    // The timer behind the level must end with the take, which also keeps the duration frozen.
    EXPECT_EQ(clock.runningTimers(), 0);
}

TEST_F(CoordinatorTest, ACancelledSegmentGoesBackToRecordedAndAFailedOneIsMarked)
{
    transcriber.hold = true;
    startListening();
    recorder.writeSegment(Audio::tone(1));
    settle();
    c().cancelTranscription();
    settle();
    // A cancelled job says nothing about the audio, so its segment returns to recorded instead of
    // being marked failed.
    EXPECT_EQ(recorder.journal->manifest().segments.first().status, SegmentStatus::recorded);
    EXPECT_EQ(transcriber.shutdowns, 1);

    transcriber.hold = false;
    transcriber.failure = [](const QString &) {
        return std::make_exception_ptr(DictationError::transcriptionFailed(QStringLiteral("no")));
    };
    // Only the transcription was cancelled, not the take, so a further segment is still accepted
    // and tried.
    recorder.writeSegment(Audio::tone(1));
    settle();
    EXPECT_EQ(recorder.journal->manifest().segments.last().status, SegmentStatus::failed);
}

} // namespace
