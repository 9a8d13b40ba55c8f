#include "CoordinatorHarness.h"

#include "Audio/AudioFileError.h"

#include <QDir>
#include <QFile>

namespace {

const QString inserted = QStringLiteral("Your text was inserted into the original field.");
const QString recovery =
    QStringLiteral(" The recording remains available for recovery because saving did not complete.");
const QString deletionWarning =
    QStringLiteral(" Temporary audio could not be deleted; remove it from pending recordings.");

TEST_F(CoordinatorTest, AFailedNoteKeepsTheAudioWithTheRecoverySentenceThenTheSummary)
{
    settings().setShowDeliverySense(true);
    processing.summary = QStringLiteral("Steady pace, clear voice.");
    QStringList noted;
    c().toggleNoteDictation([&](const QString &text) {
        noted << text;
        return false;
    });
    settle();
    recorder.writeSegment(Audio::tone(1));
    c().toggleNoteDictation({});
    runUntilFinished();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(noted, QStringList{"hello world"});
    EXPECT_TRUE(inserter.inserted.isEmpty());
    EXPECT_EQ(c().completionMessage(),
              QStringLiteral("The note could not be saved. Your text is available below to copy or export.") + recovery
                  + QStringLiteral(" Steady pace, clear voice."));
    EXPECT_EQ(c().pendingRecordings().size(), 1);
    EXPECT_TRUE(c().historySaved());
}

TEST_F(CoordinatorTest, TheInsertionMessageReplacesThePlainMessageAndFollowsAFormattedOne)
{
    speakAndFinish();
    EXPECT_EQ(c().completionMessage(), inserted);
    EXPECT_EQ(inserter.inserted, QStringList{"hello world"});

    inserter.appName = QStringLiteral("Mail");
    inserter.context = WritingContext::email;
    inserter.result = InsertionResult::readyForCopy(QStringLiteral("Copy it yourself."));
    speakAndFinish();
    EXPECT_EQ(c().completionMessage(), QStringLiteral("Formatted for Mail. Copy it yourself."));

    // Automatic insertion off: the text waits to be copied.
    settings().setInsertAutomatically(false);
    inserter.context = WritingContext::unknown;
    speakAndFinish();
    EXPECT_EQ(c().completionMessage(), QStringLiteral("Your text is ready below."));
    EXPECT_EQ(inserter.inserted.size(), 2);
}

TEST_F(CoordinatorTest, InAppAndRetriedTakesAreNeverInserted)
{
    c().togglePreviewDictation();
    settle();
    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    c().togglePreviewDictation();
    runUntilFinished();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("hello world"));
    EXPECT_EQ(c().completionMessage(), QStringLiteral("Your text is ready below."));
    EXPECT_TRUE(history.entries.size() == 1);

    // A take left pending, retried: shown and stored, not inserted.
    transcriber.failure = [](const QString &) { return std::make_exception_ptr(std::runtime_error("no")); };
    speakAndFinish();
    ASSERT_EQ(c().pendingRecordings().size(), 1);
    transcriber.failure = [](const QString &) { return std::exception_ptr(); };
    c().retryRecording(c().pendingRecordings().first());
    settle();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().completionMessage(), QStringLiteral("Your text is ready below."));
    EXPECT_TRUE(inserter.inserted.isEmpty());
    EXPECT_EQ(history.entries.size(), 2);
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
}

TEST_F(CoordinatorTest, WithoutHistoryTheAudioGoesAndNothingIsStored)
{
    struct Row {
        const char *name;
        bool save;
        HistoryRetention retention;
    };
    for (const Row &row : {Row{"history off", false, HistoryRetention::forever},
                           Row{"kept never", true, HistoryRetention::never}}) {
        SCOPED_TRACE(row.name);
        CoordinatorRig t;
        t.settings().setSaveTranscriptHistory(row.save);
        t.settings().setHistoryRetention(row.retention);
        t.speakAndFinish();
        EXPECT_EQ(t.c().status(), DictationStatus::completed());
        EXPECT_FALSE(t.c().historySaved());
        EXPECT_TRUE(t.history.entries.isEmpty());
        EXPECT_EQ(t.history.prunes, 0);
        EXPECT_TRUE(t.sessionFolders().isEmpty());
    }
}

TEST_F(CoordinatorTest, HistoryDecidesWhetherTheAudioStaysPending)
{
    struct Row {
        const char *name;
        bool addSucceeds;
        bool audioSucceeds;
        bool keepAudio;
        QString text;
        bool saved;
        bool pending;
    };
    const QList<Row> table{
        {"stored with its audio", true, true, true, "hello world", true, false},
        {"stored without audio by choice", true, true, false, "hello world", true, false},
        {"not stored", false, true, true, "hello world", false, true},
        {"stored, but its audio could not be kept", true, false, true, "hello world", true, true},
        {"an empty text is not stored and waits for nothing", true, true, true, "", false, false},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        CoordinatorRig t;
        t.history.addSucceeds = row.addSucceeds;
        t.history.audioSucceeds = row.audioSucceeds;
        t.settings().setKeepHistoryAudio(row.keepAudio);
        // An edit instruction lets an empty text through to delivery.
        t.inserter.selection = QStringLiteral("draft");
        t.writing.editOutcome = SpokenEditOutcome{row.text, false};
        t.c().beginDictation();
        settle();
        t.recorder.writeSegment(Audio::tone(1));
        t.finish();
        EXPECT_EQ(t.c().status(), DictationStatus::completed());
        EXPECT_EQ(t.c().historySaved(), row.saved);
        EXPECT_EQ(t.history.entries.size(), row.saved ? 1 : 0);
        EXPECT_EQ(t.c().pendingRecordings().size(), row.pending ? 1 : 0);
        EXPECT_EQ(t.c().completionMessage().endsWith(recovery), row.pending);
        EXPECT_EQ(t.history.audioKept.size(), row.saved && row.keepAudio && row.audioSucceeds ? 1 : 0);
    }
}

TEST_F(CoordinatorTest, ARetryAfterAFailedAudioCopyStoresTheSameEntryAgain)
{
    history.audioSucceeds = false;
    speakAndFinish();
    ASSERT_EQ(c().pendingRecordings().size(), 1);
    const QUuid id = history.entries.firstKey();
    history.audioSucceeds = true;
    c().retryRecording(c().pendingRecordings().first());
    settle();
    EXPECT_EQ(history.entries.keys(), QList<QUuid>{id});
    EXPECT_EQ(history.audioKept, QList<QUuid>{id});
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
}

TEST_F(CoordinatorTest, TheDeletionWarningFollowsTheSummary)
{
    settings().setShowDeliverySense(true);
    processing.summary = QStringLiteral("Calm.");
    // The folder disappears while the text is inserted: deleting it fails.
    inserter.duringInsert = [this] { QDir(sessionFolder()).removeRecursively(); };
    speakAndFinish();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().completionMessage(), inserted + QStringLiteral(" Calm.") + deletionWarning);
    ASSERT_EQ(processing.summaryFiles.size(), 1);
    EXPECT_EQ(processing.summaryFiles.first().size(), 1);
}

TEST_F(CoordinatorTest, EscapeWhileTheTextIsBeingInsertedLetsTheTakeFinish)
{
    // Insertion runs the event loop; the text may already be in the
    // application when Escape arrives.
    inserter.duringInsert = [this] {
        c().cancelRecording();
        settle();
    };
    speakAndFinish();
    EXPECT_EQ(inserter.inserted, QStringList{"hello world"});
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().completionMessage(), inserted);
    EXPECT_EQ(history.entries.size(), 1);
    EXPECT_EQ(history.audioKept.size(), 1);
    EXPECT_TRUE(c().historySaved());
}

// The summary reads every file of the take: it is measured on another
// thread while the take is checked, and the delivery waits for it.
TEST_F(CoordinatorTest, TheDeliveryWaitsForTheSummaryBeingMeasured)
{
    settings().setShowDeliverySense(true);
    QPromise<std::optional<QString>> summary;
    summary.start();
    processing.measuring = summary.future();
    speakAndFinish();
    EXPECT_EQ(c().status(), DictationStatus::transcribing());
    EXPECT_TRUE(inserter.inserted.isEmpty());
    ASSERT_EQ(processing.summaryFiles.size(), 1) << "measured once, from the take's files";
    EXPECT_EQ(processing.summaryFiles.first().size(), 1);

    summary.addResult(std::optional<QString>(QStringLiteral("Calm.")));
    summary.finish();
    runUntilFinished();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(inserter.inserted, QStringList{"hello world"});
    EXPECT_EQ(c().completionMessage(), inserted + QStringLiteral(" Calm."));
    EXPECT_EQ(processing.summaryFiles.size(), 1);

    // Turned off before the delivery: measured, but not shown.
    QPromise<std::optional<QString>> late;
    late.start();
    processing.measuring = late.future();
    speakAndFinish();
    settings().setShowDeliverySense(false);
    late.addResult(std::optional<QString>(QStringLiteral("Calm.")));
    late.finish();
    runUntilFinished();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().completionMessage(), inserted);
}

// The take's audio is copied into the history on another thread. Its
// folder is released only once the copy is done, and an Escape meanwhile
// (the text is already in) must not delete it under the copy.
TEST_F(CoordinatorTest, ThePendingAudioWaitsForItsCopyAndACancelCannotTakeIt)
{
    settings().setSaveTranscriptHistory(true);
    settings().setKeepHistoryAudio(true);
    QPromise<bool> copy;
    copy.start();
    history.keeping = copy.future();
    speakAndFinish();
    // The delivery holds the take's journal while it waits.
    const QString folder = sessionFolder();
    ASSERT_EQ(inserter.inserted, QStringList{"hello world"});
    EXPECT_EQ(c().status(), DictationStatus::transcribing());
    EXPECT_TRUE(QFileInfo::exists(folder));

    c().cancelRecording();
    settle();
    EXPECT_EQ(c().status(), DictationStatus::transcribing());
    EXPECT_TRUE(QFileInfo::exists(folder));

    copy.addResult(true);
    copy.finish();
    runUntilFinished();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().completionMessage(), inserted);
    EXPECT_TRUE(c().historySaved());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
}

class SingleRecordingTest : public CoordinatorTest {
protected:
    // A recording file lying directly in the pending folder.
    QString placeRecording(const QString &name, const QByteArray &samples)
    {
        QDir().mkpath(pendingFolder());
        const QString path = pendingFolder() + u'/' + name;
        WAVAudioChunker::writePCM16MonoWAV(samples, path);
        c().refreshPendingRecordings();
        return path;
    }
    void retry(const QString &path)
    {
        for (const PendingRecording &recording : c().pendingRecordings()) {
            if (recording.url == path)
                c().retryRecording(recording);
        }
        settle();
    }
};

TEST_F(SingleRecordingTest, AFileNamedByAUUIDKeepsThatIdInHistory)
{
    const QUuid named = QUuid::createUuid();
    const QString byId = placeRecording(named.toString(QUuid::WithoutBraces) + QStringLiteral(".wav"), Audio::tone(1));
    retry(byId);
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(history.entries.keys(), QList<QUuid>{named});
    EXPECT_FALSE(QFileInfo::exists(byId));
    EXPECT_TRUE(inserter.inserted.isEmpty());

    const QString other = placeRecording(QStringLiteral("take.wav"), Audio::tone(1));
    retry(other);
    ASSERT_EQ(history.entries.size(), 2);
    QList<QUuid> ids = history.entries.keys();
    ids.removeAll(named);
    EXPECT_FALSE(ids.first().isNull());
}

TEST_F(SingleRecordingTest, ARetriedFileWithoutSpeechStaysPendingAndAFailureKeepsIt)
{
    // The file stays listed, and the message says so instead of advice for a new take.
    const QString silent = placeRecording(QStringLiteral("quiet.wav"), Audio::silence(1));
    transcriber.answer = [](const QString &) { return TranscriptionOutput{{}, SpeechLanguage::english, {}}; };
    retry(silent);
    EXPECT_EQ(c().status(), DictationStatus::failed(DictationCoordinator::noSpeechKeptMessage));
    EXPECT_TRUE(QFileInfo::exists(silent));

    struct Case {
        const char *name;
        std::exception_ptr failure;
        QString message;
    };
    const Case cases[] = {
        {"the recogniser's reason", std::make_exception_ptr(DictationError::missingWhisperExecutable()),
         QStringLiteral("whisper.cpp executable was not found. Run Scripts/setup_whisper first. The recording is "
                        "available to retry or discard.")},
        {"no WAV file: a retry cannot help",
         std::make_exception_ptr(
             DictationError::transcriptionFailed(QString::fromLatin1(AudioFileError::invalidWAVReason))),
         DictationCoordinator::notWAVMessage},
        {"no reason for the user", std::make_exception_ptr(SystemError(QStringLiteral("EIO"))),
         DictationCoordinator::transcriptionFailedMessage},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        transcriber.failure = [&entry](const QString &) { return entry.failure; };
        retry(silent);
        EXPECT_EQ(c().status(), DictationStatus::failed(entry.message));
        EXPECT_TRUE(QFileInfo::exists(silent));
    }
}

} // namespace
