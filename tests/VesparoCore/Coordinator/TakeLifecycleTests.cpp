/*
 * Drives the coordinator through the life of a take, from its begin to delivery, cancel, failure
 * or shutdown. The large table parks it in one phase, fires an event and compares the phase, the
 * status, the order of cue, media and recorder calls, and the session folders left on disk.
 * In-between phases last because the doubles can hold the microphone answer, the media silence and
 * the recorder's start or stop. The tests after it cover single rules: toggle timing, changes of
 * take mode, failed starts and stops, and the list of pending recordings.
 */
#include "CoordinatorHarness.h"

#include "Common/DictationError.h"


namespace {

using Kind = DictationStatus::Kind;

// The order of the enumerators has to match the names in the operator below, which uses the value
// as an index.
enum class Phase { idle, starting, listening, finishing };

// Lets GoogleTest print a phase by name when a comparison fails.
std::ostream &operator<<(std::ostream &os, Phase phase)
{
    static const char *names[] = {"idle", "starting", "listening", "finishing"};
    return os << names[int(phase)];
}

// The status alone cannot tell these phases apart: it already says recording while the start-up is
// waiting, and it can still say so after a shutdown. isRecording is therefore asked first and
// isCaptureStarted splits its answer. Ready, completed and failed all count as idle.
Phase phaseOf(DictationCoordinator &coordinator)
{
    if (coordinator.isRecording())
        return coordinator.isCaptureStarted() ? Phase::listening : Phase::starting;
    return coordinator.status().kind() == Kind::transcribing ? Phase::finishing : Phase::idle;
}

using TransitionTest = CoordinatorTest;

// One row of the table. The log is cleared between setup and event, so effects lists what the
// event caused and nothing from the setup.
struct Transition {
    const char *name;
    std::function<void(CoordinatorRig &)> setup;
    std::function<void(CoordinatorRig &)> event;
    Phase phase;
    DictationStatus status;
    // What cues, media and recorder did during the event, in order.
    QStringList effects;
    // Session folders left in the pending folder once everything settled.
    int sessionFolders;
};

// Setups that leave the coordinator in each phase.
void idle(CoordinatorRig &) {}
void startingOnMicrophoneQuestion(CoordinatorRig &t)
{
    // Without authorization the begin stops at the question until microphone.answer() is called.
    // No cue, media or recorder call has been made by then.
    t.microphone.authorized = false;
    t.c().beginDictation();
    settle();
}
void startingOnRecorder(CoordinatorRig &t)
{
    // Here the start cue and the media silence are already behind, and only the recorder's start
    // is outstanding.
    t.recorder.holdStart = true;
    t.c().beginDictation();
    settle();
}
void startingOnSilence(CoordinatorRig &t)
{
    // Stops one step earlier than the held recorder: the media are silenced before the recorder is
    // started.
    t.media.holdSilence = true;
    t.c().beginDictation();
    settle();
}
void listening(CoordinatorRig &t)
{
    t.c().beginDictation();
    settle();
    // One tone and one second on the clock keep audio and elapsed time equal, so that ending the
    // take later does not count as an incomplete capture.
    t.recorder.writeSegment(Audio::tone(1));
    t.clock.advance(1);
    settle();
}
void listeningWithHeldStop(CoordinatorRig &t)
{
    listening(t);
    // Set once the capture runs; it affects the stop that is still to come.
    t.recorder.holdStop = true;
}
void finishingOnStop(CoordinatorRig &t)
{
    listeningWithHeldStop(t);
    // With the stop held, the take stays in transcribing until finishStop() is called or the take
    // is cancelled.
    t.c().endDictation();
    settle();
}

const DictationStatus noSpeech = DictationStatus::failed(DictationCoordinator::noSpeechMessage);

TEST_F(TransitionTest, EveryPhaseAnswersEachEventAsTheTableSays)
{
    const QList<Transition> table{
        {"begin from idle", idle, [](CoordinatorRig &t) { t.c().beginDictation(); },
         Phase::listening, DictationStatus::recording(),
         {"cue:start", "media:silence", "recorder:start"}, 1},
        {"release before the capture started", startingOnRecorder,
         [](CoordinatorRig &t) {
             // The status is ready at once, although the recorder's start has not returned. When
             // it does, the late capture has to be stopped again, hence recorder:stop in the
             // effects.
             t.c().endDictation();
             EXPECT_EQ(t.c().status(), DictationStatus::ready());
             t.recorder.finishStart();
         },
         Phase::idle, DictationStatus::ready(), {"media:restore", "recorder:stop"}, 0},
        {"toggle while starting is ignored", startingOnRecorder,
         [](CoordinatorRig &t) {
             // A second passes so that the debounce cannot be the reason; the toggle is ignored
             // because the capture has not started.
             t.clock.advance(1);
             t.c().toggleDictation();
         },
         Phase::starting, DictationStatus::recording(), {}, 1},
        {"Escape during the microphone question", startingOnMicrophoneQuestion,
         [](CoordinatorRig &t) {
             // The permission arrives after the cancel and must not revive the take: the effects
             // hold no recorder:start.
             t.c().cancelRecording();
             t.microphone.answer(true);
         },
         Phase::idle, DictationStatus::ready(), {"media:cancelPending", "media:restore", "recorder:stop"}, 0},
        {"microphone refused", startingOnMicrophoneQuestion, [](CoordinatorRig &t) { t.microphone.answer(false); },
         Phase::idle, DictationStatus::failed(DictationError::microphoneDenied().message()), {"media:restore"}, 0},
        {"microphone granted", startingOnMicrophoneQuestion, [](CoordinatorRig &t) { t.microphone.answer(true); },
         Phase::listening, DictationStatus::recording(), {"cue:start", "media:silence", "recorder:start"}, 1},
        {"begin while listening is ignored", listening, [](CoordinatorRig &t) { t.c().beginTranslateDictation(); },
         Phase::listening, DictationStatus::recording(), {}, 1},
        {"release while listening", listeningWithHeldStop, [](CoordinatorRig &t) { t.c().endDictation(); },
         Phase::finishing, DictationStatus::transcribing(), {"media:restore", "cue:stop", "recorder:stop"}, 1},
        {"stop finishes and the take is delivered", finishingOnStop,
         [](CoordinatorRig &t) { t.recorder.finishStop(); }, Phase::idle, DictationStatus::completed(), {}, 0},
        {"Escape while listening", listening, [](CoordinatorRig &t) { t.c().cancelRecording(); }, Phase::idle,
         DictationStatus::ready(), {"media:cancelPending", "media:restore", "recorder:stop"}, 0},
        {"begin while transcribing", finishingOnStop,
         [](CoordinatorRig &t) {
             t.c().beginDictation();
             // Keeps the toggle after it clear of the debounce window, so that the transcribing
             // state is what turns it away.
             t.clock.advance(1);
             t.c().toggleDictation();
             t.c().toggleNoteDictation([](const QString &) { return true; });
             t.c().togglePreviewDictation();
         },
         Phase::finishing, DictationStatus::transcribing(), {}, 1},
        {"Escape while transcribing, before the stop wrote its last part", finishingOnStop,
         [](CoordinatorRig &t) {
             // These samples are written when the stop completes, which is after the cancel. The
             // expected count of 0 folders shows that the late part leaves no session behind.
             t.recorder.finalSegments = {Audio::tone(0.5)};
             t.c().cancelRecording();
             settle();
             t.recorder.finishStop();
         },
         Phase::idle, DictationStatus::ready(), {"media:cancelPending", "media:restore"}, 0},
        {"shutdown while recording keeps the take and gives the media back", listening,
         [](CoordinatorRig &t) { t.c().shutdown(); }, Phase::idle, DictationStatus::recording(),
         {"media:restore", "recorder:stop"}, 1},
        {"shutdown while the media are still being silenced", startingOnSilence,
         [](CoordinatorRig &t) {
             // The silence completes after the shutdown, and the start-up must not go on to the
             // recorder. isRecording is false by then while the status still reads recording, so
             // the row expects idle together with recording.
             t.c().shutdown();
             t.media.finishSilence();
         },
         Phase::idle, DictationStatus::recording(), {"media:restore", "recorder:stop"}, 0},
        {"released, then quit before the start-up resumed from the silence", startingOnSilence,
         [](CoordinatorRig &t) {
             // The release has already ended the take. The media are given back once, and unlike
             // in the row above the recorder is not stopped.
             t.c().endDictation();
             t.c().shutdown();
             t.media.finishSilence();
         },
         Phase::idle, DictationStatus::ready(), {"media:restore"}, 0},
        {"end, cancel and promote while idle", idle,
         [](CoordinatorRig &t) {
             // Of the three calls only the cancel leaves a trace, by calling off a pending media
             // action. Promoting without a running take does not begin one.
             t.c().endDictation();
             t.c().cancelRecording();
             t.c().promoteListeningTake(DictationTakeMode::translate);
         },
         Phase::idle, DictationStatus::ready(), {"media:cancelPending"}, 0},
    };

    for (const Transition &row : table) {
        SCOPED_TRACE(row.name);
        CoordinatorRig t;
        // Both settings must be on for cue and media calls to show up in the log.
        t.settings().setPlayAudioCues(true);
        t.settings().setPauseMediaWhileRecording(true);
        row.setup(t);
        t.log.clear();
        row.event(t);
        settle();
        EXPECT_EQ(phaseOf(t.c()), row.phase);
        EXPECT_EQ(t.c().status(), row.status);
        EXPECT_EQ(t.log, row.effects);
        EXPECT_EQ(t.sessionFolders().size(), row.sessionFolders);
    }
}

TEST_F(CoordinatorTest, TogglesAreDebouncedOnTheMonotonicClock)
{
    const double start = clock.now;
    // Sets the clock to an offset from the first toggle instead of advancing it, so the numbers
    // below are all measured from the same moment.
    const auto at = [&](double offset) {
        clock.now = start + offset;
        c().toggleDictation();
        settle();
    };
    at(0); // begins; the capture starts at once
    ASSERT_TRUE(c().isCaptureStarted());
    at(0.2); // within 0.3 s of the first: ignored, and not counted
    at(0.35); // counted, but the capture is too young to end
    EXPECT_EQ(c().status(), DictationStatus::recording());
    at(0.6); // within 0.3 s of the one at 0.35
    EXPECT_EQ(c().status(), DictationStatus::recording());
    at(0.7); // ends the take
    // Ignored toggles must not restart the 0.3 s window. If they did, the gaps of 0.2, 0.15, 0.25
    // and 0.1 would all fall inside it and the take would still be running here.
    EXPECT_NE(c().status(), DictationStatus::recording());
    EXPECT_FALSE(c().isRecording());
}

TEST_F(CoordinatorTest, AToggleEndsATakeOnlyOnceItsCaptureRan065Seconds)
{
    struct Row {
        double offset;
        bool stillRecording;
    };
    // The two offsets lie on either side of 0.65 s. Both exceed the 0.3 s debounce, so the age of
    // the capture alone decides.
    for (const Row row : {Row{0.5, true}, Row{0.7, false}}) {
        SCOPED_TRACE(row.offset);
        CoordinatorRig t;
        t.c().toggleDictation();
        settle();
        t.clock.advance(row.offset);
        t.c().toggleDictation();
        settle();
        EXPECT_EQ(t.c().isRecording(), row.stillRecording);
        if (row.stillRecording) {
            // The toggle at 0.5 s counted: one 0.25 s later is debounced.
            t.clock.advance(0.25);
            // At 0.75 s the capture is old enough to end, so only the debounce keeps it running.
            t.c().toggleDictation();
            EXPECT_TRUE(t.c().isRecording());
        }
    }
}

TEST_F(CoordinatorTest, ADictateTakeOverSelectedTextBecomesAnEditTake)
{
    inserter.selection = QStringLiteral("Selected words");
    c().beginDictation();
    // Checked without settling: the selection is read and the mode chosen within the call that
    // begins the take.
    EXPECT_EQ(c().takeMode(), DictationTakeMode::edit);
    EXPECT_EQ(inserter.targetCaptures, 1);
    c().cancelRecording();
    settle();

    // Translate, note and in-app takes never read the selection.
    inserter.selectionReads = 0;
    c().beginTranslateDictation();
    EXPECT_EQ(c().takeMode(), DictationTakeMode::translate);
    c().cancelRecording();
    settle();
    c().toggleNoteDictation([](const QString &) { return true; });
    c().cancelRecording();
    settle();
    // Keeps the debounce window of an earlier toggle from swallowing the preview toggle.
    clock.advance(1);
    c().togglePreviewDictation();
    c().cancelRecording();
    settle();
    EXPECT_EQ(inserter.selectionReads, 0);
    // Cancelling puts the mode back to plain dictation, whatever the take was before.
    EXPECT_EQ(c().takeMode(), DictationTakeMode::dictate);
}

TEST_F(CoordinatorTest, ATranslateTakeRecordsWithDetectionWhateverTheSpokenLanguage)
{
    settings().setSelectedLanguage(SpeechLanguage::german);
    c().beginTranslateDictation();
    settle();
    // The journal says "auto" and the recogniser is prepared for automatic detection, although
    // German is the selected language.
    EXPECT_EQ(recorder.journal->manifest().language, QStringLiteral("auto"));
    EXPECT_EQ(transcriber.prepared.last(), SpeechLanguage::automatic);
}

TEST_F(CoordinatorTest, ANoteToggleEndsOnlyANoteTake)
{
    startListening();
    // On a plain take the note toggle neither ends it nor turns it into a note.
    c().toggleNoteDictation([](const QString &) { return true; });
    EXPECT_TRUE(c().isRecording());
    c().cancelRecording();
    settle();

    bool noted = false;
    // The assignment sets the flag and also supplies the true that the callback returns.
    c().toggleNoteDictation([&](const QString &) { return noted = true; });
    settle();
    EXPECT_TRUE(c().isRecordingNote());
    recorder.writeSegment(Audio::tone(1));
    // The ending toggle passes an empty function, so the flag can only be set by the handler given
    // when the note began.
    c().toggleNoteDictation({});
    settle();
    EXPECT_TRUE(noted);
    EXPECT_FALSE(c().isRecordingNote());
}

TEST_F(CoordinatorTest, PromotingToTranslationRemarksTheJournalWithTheEnglishFallback)
{
    settings().setTranslatorOutputLanguage(SpeechLanguage::marathi); // not a translator language
    startListening();
    c().promoteListeningTake(DictationTakeMode::translate);
    // Read without settling, so the promotion must have rewritten the running session's journal
    // before it returned. Marathi is replaced by "en", and with English as the target
    // translateToEnglish is set too.
    const SessionManifest manifest = recorder.journal->manifest();
    EXPECT_EQ(manifest.language, QStringLiteral("auto"));
    EXPECT_EQ(manifest.translatorTarget, QStringLiteral("en"));
    EXPECT_TRUE(manifest.translateToEnglish);
    EXPECT_TRUE(manifest.retranslatePending);
    EXPECT_EQ(c().takeMode(), DictationTakeMode::translate);
}

TEST_F(CoordinatorTest, AnyEndOfATakeLeavesPlainDictation)
{
    // Released before the capture started, after a translate begin.
    recorder.holdStart = true;
    c().beginTranslateDictation();
    settle();
    c().prefillEditPhrase(QStringLiteral("Fix grammar"));
    c().endDictation();
    // Mode and prefilled phrase are reset by the release itself, while the recorder's start is
    // still held.
    EXPECT_EQ(c().takeMode(), DictationTakeMode::dictate);
    EXPECT_TRUE(c().prefilledPhrase().isEmpty());
    // Lets the held start complete, so that the second half begins with nothing outstanding.
    recorder.finishStart();
    settle();

    // A start that fails.
    recorder.holdStart = false;
    recorder.startFailure = std::make_exception_ptr(DictationError::recordingFailed());
    c().beginTranslateDictation();
    settle();
    EXPECT_EQ(c().status(), DictationStatus::failed(DictationError::recordingFailed().message()));
    EXPECT_EQ(c().takeMode(), DictationTakeMode::dictate);
}

TEST_F(CoordinatorTest, AFailedStopFailsWithItsMessageAndKeepsTheTakePending)
{
    startListening();
    recorder.writeSegment(Audio::tone(1));
    recorder.stopFailure = std::make_exception_ptr(DictationError::recordingFailed());
    finish();
    EXPECT_EQ(c().status(), DictationStatus::failed(QStringLiteral("The microphone recording could not be completed.")));
    // The segment written before the failed stop is kept, which leaves something to retry.
    EXPECT_EQ(c().pendingRecordings().size(), 1);
}

TEST_F(CoordinatorTest, AnUnreadablePendingFolderKeepsTheListAndSaysSo)
{
    speakAndFinish();
    // The first take succeeded and only this one fails, so exactly one recording is listed. An
    // exception that is no DictationError keeps the take pending as well.
    transcriber.failure = [](const QString &) { return std::make_exception_ptr(std::runtime_error("x")); };
    speakAndFinish();
    ASSERT_EQ(c().pendingRecordings().size(), 1);
    const QList<PendingRecording> listed = c().pendingRecordings();

    QDir(pendingFolder()).removeRecursively();
    QFile blocker(pendingFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder was
    blocker.close();
    c().refreshPendingRecordings();
    // A folder that cannot be read must not look like an empty one, so the earlier list stays and
    // the error is set beside it.
    EXPECT_EQ(c().pendingRecordings(), listed);
    EXPECT_EQ(c().recoveryError(), DictationCoordinator::pendingUnreadableMessage);

    // Now nothing exists at the path. That counts as no recordings, not as a read error, so the
    // list empties and the error clears.
    QFile::remove(pendingFolder());
    c().refreshPendingRecordings();
    EXPECT_EQ(c().recoveryError(), std::nullopt);
    EXPECT_TRUE(c().pendingRecordings().isEmpty());
}

TEST_F(CoordinatorTest, ConstructionDropsPendingRecordingsOlderThanTwoWeeks)
{
    RecordingArchive archive;
    const QString stale = archive.createSessionDirectory(QUuid::createUuid());
    const QString recent = archive.createSessionDirectory(QUuid::createUuid());
    // Fifteen days is one day beyond the two-week limit.
    const QDateTime old = QDateTime::currentDateTime().addDays(-15);
    // A creation time cannot be set: the archive reads it through a hook.
    RecordingArchive dated(QString(), {}, [stale, old](const QString &path) {
        std::optional<RecordingArchive::EntryTimes> times = RecordingArchive::readEntryTimes(path);
        // Only the stale session gets the old date; the recent one keeps its real time and has to
        // survive.
        if (times && path == stale)
            times->birthTime = old;
        return times;
    });
    // The old recordings are dropped in the constructor, so the checks follow it without any
    // further call.
    coordinator = std::make_unique<DictationCoordinator>(
        DictationCoordinator::Services{settings(), recorder, transcriber, processing, inserter, history, appStyles,
                                       writing, media, microphone, clock, &cuePlayer},
        dated);
    EXPECT_FALSE(QFileInfo::exists(stale));
    ASSERT_EQ(c().pendingRecordings().size(), 1);
    EXPECT_EQ(c().pendingRecordings().first().url, recent);
    EXPECT_EQ(transcriber.prepared, QList<SpeechLanguage>{SpeechLanguage::english});
}

TEST_F(CoordinatorTest, TheStatusIsPublishedAsItChanges)
{
    QList<Kind> kinds;
    // Connected before the take begins, so the list shows each status change once and in order,
    // with no repeats in between.
    QObject::connect(&c(), &DictationCoordinator::statusChanged,
                     [&](const DictationStatus &status) { kinds << status.kind(); });
    speakAndFinish();
    EXPECT_EQ(kinds, (QList<Kind>{Kind::recording, Kind::transcribing, Kind::completed}));
}

} // namespace
