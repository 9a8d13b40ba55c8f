/*
 * Checks what becomes of takes that could not be completed and stayed pending on disk. Most tests
 * make recognition fail once, then retry or discard the recording listed for that session. A retry
 * sends the stored audio through recognition and resolution again, and when it succeeds the
 * session leaves the pending list. The other cases cover calls that must be held off or ignored,
 * such as during a running take, and a discard that fails.
 */
#include "CoordinatorHarness.h"

#include <QFile>

namespace {

// Leaves one take pending: its segment could not be transcribed.
void leavePending(CoordinatorRig &t)
{
    t.transcriber.failure = [](const QString &) {
        return std::make_exception_ptr(DictationError::transcriptionFailed(QStringLiteral("busy")));
    };
    t.speakAndFinish();
    // A null exception_ptr means no failure, so a retry after this helper gets its segment
    // recognised.
    t.transcriber.failure = [](const QString &) { return std::exception_ptr(); };
    ASSERT_EQ(t.c().pendingRecordings().size(), 1);
}

TEST_F(CoordinatorTest, RetryAndDiscardWaitWhileATakeRuns)
{
    leavePending(*this);
    const PendingRecording pending = c().pendingRecordings().first();
    // Counted after the failed take, so the same number at the end proves that no retry reached
    // the recogniser.
    const int jobs = int(transcriber.jobs.size());

    startListening();
    c().retryRecording(pending);
    c().discardRecording(pending);
    settle();
    EXPECT_EQ(c().status(), DictationStatus::recording());
    EXPECT_TRUE(QFileInfo::exists(pending.url));

    // A held stop keeps the take in its finishing phase. The second retry and discard therefore
    // meet a take that no longer listens but is not done either.
    recorder.holdStop = true;
    c().endDictation();
    settle();
    c().retryRecording(pending);
    c().discardRecording(pending);
    settle();
    EXPECT_EQ(int(transcriber.jobs.size()), jobs);
    EXPECT_TRUE(QFileInfo::exists(pending.url));
}

TEST_F(CoordinatorTest, ARetriedSessionIsStoredUnderItsOwnIdAndTime)
{
    leavePending(*this);
    const PendingRecording pending = c().pendingRecordings().first();
    // The manifest has to be read before the retry, because a successful retry deletes the session
    // folder.
    const SessionManifest manifest = AudioSessionJournal(pending.url, "en", false, QString()).manifest();
    c().retryRecording(pending);
    settle();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    ASSERT_EQ(history.entries.keys(), QList<QUuid>{manifest.sessionId});
    EXPECT_EQ(history.entries.first().createdAt, manifest.createdAt);
    // A retry puts its text into the history under the original session id, but does not insert it
    // anywhere.
    EXPECT_TRUE(inserter.inserted.isEmpty());
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pending.url));
}

TEST_F(CoordinatorTest, ARetryOfASessionWithAnUnreadableJournalStillFindsItsAudio)
{
    leavePending(*this);
    const PendingRecording pending = c().pendingRecordings().first();
    QFile journal(pending.url + QStringLiteral("/journal.json"));
    // Truncating replaces the journal with text that does not parse, while the audio beside it
    // stays untouched.
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
    journal.write("{ not a journal");
    journal.close();
    c().retryRecording(pending);
    settle();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("hello world"));
}

TEST_F(CoordinatorTest, ATakeThatFailsWithSegmentsStillQueuedLeavesNoneForTheNextRun)
{
    // Live recognition is behind (one segment in hand, one queued) when the
    // take fails; a queued segment left behind would keep every later
    // finalisation waiting in "transcribing".
    struct Row {
        const char *name;
        std::function<void(CoordinatorRig &)> fail;
        QString message;
    };
    const QList<Row> table{
        {"the capture misses part of the take",
         [](CoordinatorRig &t) { t.clock.advance(10); },
         DictationCoordinator::captureIncompleteMessage},
        {"the recorder cannot be stopped",
         [](CoordinatorRig &t) {
             // Two seconds match the two tones, so the failing stop ends this take and not missing
             // audio.
             t.clock.advance(2);
             t.recorder.stopFailure = std::make_exception_ptr(DictationError::recordingFailed());
         },
         DictationError::recordingFailed().message()},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        CoordinatorRig t;
        t.transcriber.hold = true;
        t.startListening();
        t.recorder.writeSegment(Audio::tone(1));
        t.recorder.writeSegment(Audio::tone(1));
        settle();
        // Two segments but one job: the held recogniser has the first in hand and the second is
        // still queued.
        ASSERT_EQ(t.transcriber.jobs.size(), 1);
        row.fail(t);
        t.finish();
        ASSERT_EQ(t.c().status(), DictationStatus::failed(row.message));
        t.transcriber.hold = false;
        // The job in hand is answered only after the take has failed.
        t.transcriber.completeAll();
        settle();

        ASSERT_EQ(t.c().pendingRecordings().size(), 1);
        t.c().retryRecording(t.c().pendingRecordings().first());
        t.runUntilFinished();
        EXPECT_EQ(t.c().status(), DictationStatus::completed());
        // Both segments are recognised in the retry, including the one that was queued, hence the
        // default text twice.
        EXPECT_EQ(t.c().lastTranscript(), QStringLiteral("hello world hello world"));
        EXPECT_TRUE(t.c().pendingRecordings().isEmpty());
    }
}

TEST_F(CoordinatorTest, ARetryOfARecordingNoLongerListedIsIgnored)
{
    leavePending(*this);
    const PendingRecording pending = c().pendingRecordings().first();
    c().discardRecording(pending);
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
    // pending is a copy and still names the discarded session, so the retry has to notice that it
    // is no longer listed.
    c().retryRecording(pending);
    EXPECT_NE(c().status(), DictationStatus::transcribing());
}

TEST_F(CoordinatorTest, AFailedDiscardKeepsTheListAndSaysWhy)
{
    leavePending(*this);
    const PendingRecording pending = c().pendingRecordings().first();
    // Gone behind the list's back: the delete has nothing to remove.
    QDir(pending.url).removeRecursively();
    c().discardRecording(pending);
    ASSERT_TRUE(c().recoveryError().has_value());
    EXPECT_TRUE(c().recoveryError()->contains(pending.url));
    // A discard that could not delete anything keeps its entry, and the error names the folder
    // concerned.
    EXPECT_EQ(c().pendingRecordings(), QList<PendingRecording>{pending});
}

TEST_F(CoordinatorTest, ARetryNeverReusesTheTextOfTheLastTake)
{
    // The take is translated by the system, then kept pending because its
    // history entry could not be stored.
    settings().setTranslatorOutputLanguage(SpeechLanguage::german);
    c().setSystemTranslation([](const QString &text, const QString &, SpeechLanguage) {
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("[de] ") + text));
    });
    history.addSucceeds = false;
    c().beginTranslateDictation();
    settle();
    recorder.writeSegment(Audio::tone(1));
    finish();
    // The text was delivered although storing it failed, and the session stays pending for that
    // reason.
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("[de] hello world"));
    ASSERT_EQ(c().pendingRecordings().size(), 1);

    history.addSucceeds = true;
    c().retryRecording(c().pendingRecordings().first());
    settle();
    // Resolved again from the spoken words, never from the delivered text.
    // The journal does not keep the detected language, so the wording stays.
    EXPECT_EQ(history.entries.first().text, QStringLiteral("hello world"));
    // The notice shows that the retry was still resolved as a translation, only without a source
    // language to translate from.
    EXPECT_EQ(c().languageNotice(), QStringLiteral("The spoken language was not named, so the wording was kept."));
}

} // namespace
