#include "CoordinatorHarness.h"

#include <QFile>

namespace {

TEST_F(CoordinatorTest, ATakeWhoseSegmentsMissPartOfItsLengthStaysPending)
{
    struct Row {
        double wallSeconds;
        QList<double> segmentSeconds;
        bool complete;
    };
    // (10 - 0.35) x 0.85 = 8.2025 s must be captured of a 10 s take; any
    // audio at all of a take under 2 s.
    const QList<Row> table{
        {10, {4, 3}, false},
        {10, {5, 3.3}, true},
        {1.5, {0.5}, true},
        {1.5, {}, false},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(testing::Message() << row.wallSeconds << " s with " << row.segmentSeconds.size() << " segments");
        CoordinatorRig t;
        t.startListening();
        for (double seconds : row.segmentSeconds)
            t.recorder.writeSegment(Audio::tone(seconds));
        t.clock.advance(row.wallSeconds);
        t.finish();
        if (row.complete) {
            EXPECT_EQ(t.c().status(), DictationStatus::completed());
            EXPECT_TRUE(t.sessionFolders().isEmpty());
        } else {
            EXPECT_EQ(t.c().status(), DictationStatus::failed(DictationCoordinator::captureIncompleteMessage));
            EXPECT_EQ(t.c().pendingRecordings().size(), 1);
            EXPECT_TRUE(t.inserter.inserted.isEmpty());
        }
    }
}

TEST_F(CoordinatorTest, MissingSegmentsAreTranscribedTwoAtATime)
{
    startListening();
    // Journalled but never announced: the live queue never saw them.
    for (int i = 0; i < 3; ++i)
        recorder.writeSegment(Audio::tone(1), false);
    transcriber.hold = true;
    c().endDictation();
    settle();
    EXPECT_EQ(transcriber.jobs.size(), 2);
    EXPECT_EQ(transcriber.inFlight(), 2);
    transcriber.complete(1);
    settle();
    EXPECT_EQ(transcriber.jobs.size(), 2) << "the batch waits for both";
    transcriber.complete(0);
    settle();
    ASSERT_EQ(transcriber.jobs.size(), 3);
    EXPECT_EQ(transcriber.inFlight(), 1);
    transcriber.complete(2);
    settle();
    EXPECT_EQ(transcriber.maxInFlight, 2);
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(inserter.inserted, QStringList{"hello world hello world hello world"});
}

TEST_F(CoordinatorTest, FinalisationWaitsForTheSegmentWorker)
{
    transcriber.hold = true;
    startListening();
    recorder.writeSegment(Audio::tone(1));
    settle();
    c().endDictation();
    settle();
    // Polls every 50 ms while the worker is busy; transcribes nothing twice.
    clock.advance(0.2);
    settle();
    EXPECT_EQ(transcriber.jobs.size(), 1);
    transcriber.complete(0);
    settle();
    clock.advance(0.05);
    settle();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(transcriber.jobs.size(), 1);
}

TEST_F(CoordinatorTest, ATakeWithoutSpeechIsRefusedAndItsAudioDeleted)
{
    struct Row {
        const char *name;
        QByteArray audio;
        QString heard;
        QString message;
    };
    const QList<Row> table{
        {"silence", Audio::silence(1), QString(), DictationCoordinator::noSpeechMessage},
        {"a click", Audio::click(1), QString(), DictationCoordinator::noClearSpeechMessage},
        {"words heard in silence", Audio::silence(1), QStringLiteral("thank you"),
         DictationCoordinator::noSpeechMessage},
        {"speech heard as nothing", Audio::tone(1), QString(), DictationCoordinator::noClearSpeechMessage},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        CoordinatorRig t;
        const QString heard = row.heard;
        t.transcriber.answer = [heard](const QString &) {
            return TranscriptionOutput{heard, SpeechLanguage::english, QStringLiteral("en")};
        };
        t.startListening();
        t.recorder.writeSegment(row.audio);
        t.finish();
        EXPECT_EQ(t.c().status(), DictationStatus::failed(row.message));
        EXPECT_TRUE(t.sessionFolders().isEmpty());
        EXPECT_TRUE(t.c().pendingRecordings().isEmpty());
    }
}

TEST_F(CoordinatorTest, AnEditTakeWithAChosenPhraseNeedsNoSpeech)
{
    inserter.selection = QStringLiteral("teh draft");
    transcriber.answer = [](const QString &) { return TranscriptionOutput{{}, SpeechLanguage::english, {}}; };
    startListening();
    c().prefillEditPhrase(QStringLiteral("Fix grammar"));
    recorder.writeSegment(Audio::silence(1));
    finish();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(writing.edits, (QList<std::pair<QString, QString>>{{"Fix grammar", "teh draft"}}));
    EXPECT_EQ(inserter.inserted, QStringList{"edited"});
    EXPECT_EQ(c().completionMessage(),
              QStringLiteral("The selection was updated. Your text was inserted into the original field."));
}

TEST_F(CoordinatorTest, CancellingTranscriptionKeepsTheTakePending)
{
    startListening();
    recorder.writeSegment(Audio::tone(1), false);
    transcriber.hold = true;
    c().endDictation();
    settle();
    ASSERT_EQ(transcriber.inFlight(), 1);
    c().cancelTranscription();
    settle();
    EXPECT_EQ(c().status(), DictationStatus::failed(DictationCoordinator::cancelledMessage));
    EXPECT_EQ(transcriber.shutdowns, 1);
    EXPECT_EQ(c().pendingRecordings().size(), 1);
    EXPECT_EQ(c().takeMode(), DictationTakeMode::dictate);
}

TEST_F(CoordinatorTest, EscapeDropsALiveTakeButLeavesARetriedOnePending)
{
    // A live take being finalised: gone.
    startListening();
    recorder.writeSegment(Audio::tone(1), false);
    transcriber.hold = true;
    c().endDictation();
    settle();
    c().cancelRecording();
    settle();
    EXPECT_EQ(c().status(), DictationStatus::ready());
    EXPECT_TRUE(c().pendingRecordings().isEmpty());

    // A take left pending, then retried and cancelled: still pending.
    startListening();
    recorder.writeSegment(Audio::tone(1), false);
    c().endDictation();
    settle();
    c().cancelTranscription();
    settle();
    ASSERT_EQ(c().pendingRecordings().size(), 1);
    c().retryRecording(c().pendingRecordings().first());
    settle();
    EXPECT_EQ(c().status(), DictationStatus::transcribing());
    c().cancelRecording();
    settle();
    EXPECT_EQ(c().status(), DictationStatus::ready());
    EXPECT_EQ(c().pendingRecordings().size(), 1);
    // The recognition still under way when Escape came changes nothing later.
    transcriber.completeAll();
    settle();
    EXPECT_EQ(c().status(), DictationStatus::ready());
}

TEST_F(CoordinatorTest, AVanishedSegmentFileFailsTheTakeAndLosesNoAudio)
{
    startListening();
    recorder.writeSegment(Audio::tone(1));
    const QString vanished = recorder.writeSegment(Audio::tone(1), false);
    recorder.writeSegment(Audio::tone(1), false);
    settle();
    ASSERT_TRUE(QFile::remove(vanished));
    finish();
    // No retry can bring that part back: the message says which and what to do.
    EXPECT_EQ(c().status(), DictationStatus::failed(QStringLiteral(
                                "Part of this recording (segment-0001.wav) is missing from its folder, so it cannot "
                                "be transcribed. Nothing was inserted; Discard removes the rest from Pending "
                                "Recordings.")));
    EXPECT_TRUE(inserter.inserted.isEmpty());
    ASSERT_EQ(c().pendingRecordings().size(), 1);
    const QString folder = c().pendingRecordings().first().url;
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/segment-0000.wav")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/segment-0002.wav")));
    AudioSessionJournal journal(folder, QStringLiteral("en"), false, QString());
    EXPECT_EQ(journal.manifest().segments.at(1).status, SegmentStatus::failed);
}

TEST_F(CoordinatorTest, ASegmentThatFailsAgainKeepsTheTakePendingAndARetryRedoesIt)
{
    transcriber.failure = [](const QString &path) {
        return path.endsWith(QLatin1String("segment-0001.wav"))
                   ? std::make_exception_ptr(DictationError::transcriptionFailed(RecognitionMessages::noAnswer))
                   : std::exception_ptr();
    };
    startListening();
    recorder.writeSegment(Audio::tone(1));
    recorder.writeSegment(Audio::tone(1));
    finish();
    // The recogniser's own reason, not a generic one.
    EXPECT_EQ(c().status(),
              DictationStatus::failed(QStringLiteral("Transcription failed: ") + RecognitionMessages::noAnswer
                                      + DictationCoordinator::keptForRetrySentence));
    EXPECT_EQ(transcriber.fileNames(), (QStringList{"segment-0000.wav", "segment-0001.wav", "segment-0001.wav"}));

    transcriber.failure = [](const QString &) { return std::exception_ptr(); };
    c().retryRecording(c().pendingRecordings().first());
    settle();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(transcriber.fileNames().last(), QStringLiteral("segment-0001.wav"));
    EXPECT_EQ(transcriber.jobs.size(), 4) << "segment 0 kept its text";
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("hello world hello world"));
}

TEST_F(CoordinatorTest, ATakePromotedToTranslationIsTranscribedAgainWithDetection)
{
    settings().setTranslatorOutputLanguage(SpeechLanguage::english);
    startListening();
    recorder.writeSegment(Audio::tone(1));
    settle();
    ASSERT_EQ(transcriber.jobs.first().language, SpeechLanguage::english);
    c().promoteListeningTake(DictationTakeMode::translate);
    recorder.writeSegment(Audio::tone(1));
    finish();
    ASSERT_EQ(transcriber.jobs.size(), 4);
    EXPECT_EQ(transcriber.jobs[1].language, SpeechLanguage::automatic);
    EXPECT_EQ(transcriber.jobs[2].language, SpeechLanguage::automatic);
    EXPECT_EQ(transcriber.jobs[3].language, SpeechLanguage::automatic);
    EXPECT_TRUE(transcriber.jobs[3].translateToEnglish);
    EXPECT_EQ(c().status(), DictationStatus::completed());
}

} // namespace

// The journal on disk is only for recovery after a crash: when it cannot be
// saved (a full disk; here a folder in its way), the take still goes on from
// what it knows and its text arrives, instead of failing a part that was
// recognised.
TEST_F(CoordinatorTest, AJournalThatCannotBeSavedDoesNotFailARecognisedTake)
{
    startListening();
    recorder.writeSegment(Audio::tone(1));
    const QString journalFile = sessionFolder() + QStringLiteral("/journal.json");
    ASSERT_TRUE(QFile::remove(journalFile));
    ASSERT_TRUE(QDir().mkpath(journalFile));
    clock.advance(1.0);
    finish();
    EXPECT_EQ(inserter.inserted, QStringList{QStringLiteral("hello world")});
    EXPECT_EQ(c().status().kind(), DictationStatus::Kind::completed) << c().status().message().toStdString();
    // Delivered and in History: nothing is left pending.
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
}
