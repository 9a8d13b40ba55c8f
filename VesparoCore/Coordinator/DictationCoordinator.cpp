/*
 * Drives a take from its start through recording and transcribing to a final status. Entry points
 * change the state at once and hand the waiting to tasks on the runner. Since the user can end,
 * cancel or restart meanwhile, those tasks carry a number, the take generation for a start or the
 * transcription task id for an end or retry, and compare it with the current one before they touch
 * shared state. Recorder work is queued in turns so that two takes never overlap on the device. A
 * cancel discards the take's journal, while a failed stop or a shutdown leaves it on disk.
 */
#include "Coordinator/DictationCoordinator.h"

#include "Audio/AudioFileError.h"
#include "Audio/AudioSessionJournal.h"
#include "Audio/DictationRecorder.h"
#include "Audio/MediaSilencing.h"
#include "Common/DictationError.h"
#include "Integration/TextInserting.h"
#include "Platform/TakeTiming.h"
#include "Recognition/DictationTranscriber.h"
#include "Settings/AppSettings.h"
#include "Audio/AudioCuePlayer.h"
#include "Settings/TranslatorLanguages.h"

#include <QDebug>
#include <QFileInfo>
#include <QPromise>

namespace {

// Seconds between two toggles that count as one press.
constexpr double toggleDebounce = 0.3;
// A toggle ends a take only once its capture has run this long.
constexpr double minimumCaptureBeforeToggleEnd = 0.65;
constexpr qint64 stalePendingDays = 14;

} // namespace

DictationCoordinator::DictationCoordinator(Services services, RecordingArchive archive, QObject *parent)
    : QObject(parent),
      m_services(services),
      m_archive(std::move(archive)),
      m_runner(std::make_unique<TaskRunner>(this)),
      m_resolver(std::make_unique<TakeResolver>(
          TakeResolver::Services{services.settings, services.inserter, services.appStyles, services.writing},
          *m_runner))
{
    // The clean-up runs before the listing, so recordings it deletes do not appear in the first
    // published list.
    m_archive.cleanupStalePending(stalePendingDays);
    refreshPendingRecordings();
    m_services.transcriber.prepare(m_services.settings.selectedLanguage());
}

DictationCoordinator::~DictationCoordinator()
{
    // Suspended tasks go first, while everything they refer to still exists.
    m_runner.reset();
    m_listeningDisplayTimer.reset();
    // The recorder outlives this object. A callback left installed could call into a destroyed
    // coordinator.
    m_services.recorder.setOnSegmentAvailable({});
    m_services.recorder.setOnCaptureLost({});
}

void DictationCoordinator::setSystemTranslation(SystemTranslation translation)
{
    m_resolver->setSystemTranslation(std::move(translation));
}

// Published values.

void DictationCoordinator::setStatus(const DictationStatus &status)
{
    // Equal values are dropped, so listeners hear real changes only. The member is written before
    // the signal, so a slot that reads the property back sees the new value. The setters below
    // work the same way.
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(m_status);
}

void DictationCoordinator::setLastTranscript(const QString &text)
{
    if (m_lastTranscript == text)
        return;
    m_lastTranscript = text;
    emit lastTranscriptChanged(m_lastTranscript);
}

void DictationCoordinator::setCompletionMessage(const QString &message)
{
    if (m_completionMessage == message)
        return;
    m_completionMessage = message;
    emit completionMessageChanged(m_completionMessage);
}

void DictationCoordinator::setLanguageNotice(const QString &notice)
{
    if (m_languageNotice == notice)
        return;
    m_languageNotice = notice;
    emit languageNoticeChanged(m_languageNotice);
}

void DictationCoordinator::setHistorySaved(bool saved)
{
    if (m_historySaved == saved)
        return;
    m_historySaved = saved;
    emit historySavedChanged(m_historySaved);
}

void DictationCoordinator::setAudioLevel(double level)
{
    if (m_audioLevel == level)
        return;
    m_audioLevel = level;
    emit audioLevelChanged(m_audioLevel);
}

void DictationCoordinator::setRecordingDuration(double seconds)
{
    if (m_recordingDuration == seconds)
        return;
    m_recordingDuration = seconds;
    emit recordingDurationChanged(m_recordingDuration);
}

void DictationCoordinator::setIsRecordingNote(bool recordingNote)
{
    if (m_isRecordingNote == recordingNote)
        return;
    m_isRecordingNote = recordingNote;
    emit isRecordingNoteChanged(m_isRecordingNote);
}

void DictationCoordinator::setTakeMode(DictationTakeMode mode)
{
    if (m_takeMode == mode)
        return;
    m_takeMode = mode;
    emit takeModeChanged(m_takeMode);
}

void DictationCoordinator::setPrefilledPhrase(const QString &phrase)
{
    if (m_prefilledPhrase == phrase)
        return;
    m_prefilledPhrase = phrase;
    emit prefilledPhraseChanged(m_prefilledPhrase);
}

void DictationCoordinator::setDetectedAppName(const QString &name)
{
    if (m_detectedAppName == name)
        return;
    m_detectedAppName = name;
    emit detectedAppNameChanged(m_detectedAppName);
}

void DictationCoordinator::setDetectedContext(WritingContext context)
{
    if (m_detectedContext == context)
        return;
    m_detectedContext = context;
    emit detectedContextChanged(m_detectedContext);
}

void DictationCoordinator::setPendingRecordings(const QList<PendingRecording> &recordings)
{
    if (m_pendingRecordings == recordings)
        return;
    m_pendingRecordings = recordings;
    emit pendingRecordingsChanged(m_pendingRecordings);
}

void DictationCoordinator::setRecoveryError(const std::optional<QString> &error)
{
    if (m_recoveryError == error)
        return;
    m_recoveryError = error;
    emit recoveryErrorChanged(m_recoveryError);
}

// Helpers.

SpeechLanguage DictationCoordinator::translatorTarget() const
{
    return TranslatorLanguages::normalized(m_services.settings.translatorOutputLanguage());
}

AudioCuePlayer &DictationCoordinator::cues() const
{
    // The shared player may be replaced at start-up: never kept.
    return m_services.cues ? *m_services.cues : AudioCuePlayer::shared();
}

void DictationCoordinator::refreshPendingRecordings()
{
    // When the read fails, the last published list stays and only the error is set. The next
    // successful read clears the error, including one left by a failed discard.
    try {
        setPendingRecordings(m_archive.pending());
        setRecoveryError(std::nullopt);
    } catch (const std::exception &) {
        setRecoveryError(pendingUnreadableMessage);
    }
}

void DictationCoordinator::snapshotFrontApp()
{
    TextInserting &inserter = m_services.inserter;
    inserter.noteFrontApp();
    setDetectedAppName(inserter.detectedAppName().value_or(QString()));
    setDetectedContext(inserter.detectedWritingContext());
}

void DictationCoordinator::resetTakeMode()
{
    setTakeMode(DictationTakeMode::dictate);
    setPrefilledPhrase(QString());
    m_editSelection.clear();
}

void DictationCoordinator::prefillEditPhrase(const QString &phrase)
{
    setPrefilledPhrase(phrase);
}

// What a take ends with besides its status: it no longer goes to a note or
// the main window, and the next take starts from plain dictation.
void DictationCoordinator::dropTakeRouting()
{
    m_noteCompletion = {};
    setIsRecordingNote(false);
    m_isInAppTake = false;
    resetTakeMode();
}

// Begin.

void DictationCoordinator::beginDictation()
{
    // begin() makes the same check, but too late for this caller: the mode set below would already
    // have changed the take in progress.
    if (m_isRecording || m_status.kind() == Status::Kind::transcribing)
        return;
    setTakeMode(DictationTakeMode::dictate);
    begin(true, {});
}

void DictationCoordinator::beginTranslateDictation()
{
    if (m_isRecording || m_status.kind() == Status::Kind::transcribing)
        return;
    setTakeMode(DictationTakeMode::translate);
    begin(true, {});
}

// Unlike the two starters above, this one leaves the take mode as it stands. If a take is already
// running, the completion is dropped without being called.
void DictationCoordinator::beginDictation(bool captureInsertionTarget, NoteCompletion noteCompletion)
{
    begin(captureInsertionTarget, std::move(noteCompletion));
}

// Returns false and changes nothing while a take is listening or transcribing. Otherwise it resets
// what the last take left behind, publishes the recording status and starts the capture, or first
// asks for the microphone. True means only that the take was begun: the capture can still fail
// afterwards, which then shows in the status.
bool DictationCoordinator::begin(bool captureInsertionTarget, NoteCompletion noteCompletion)
{
    if (m_isRecording || m_status.kind() == Status::Kind::transcribing)
        return false;

    const bool isNote = bool(noteCompletion);
    m_noteCompletion = std::move(noteCompletion);
    setIsRecordingNote(isNote);
    snapshotFrontApp();
    m_editSelection.clear();
    if (captureInsertionTarget) {
        // Plain dictation over selected text turns into a spoken edit of that text. A translate
        // take keeps its mode, and a take without an insertion target does not look at the
        // selection.
        if (m_takeMode == DictationTakeMode::dictate) {
            const QString selection = m_services.inserter.selectedTextInFrontApp();
            if (!selection.isEmpty()) {
                setTakeMode(DictationTakeMode::edit);
                m_editSelection = selection;
            }
        }
        m_services.inserter.captureTarget();
    }

    // Outdates any microphone question still open. If take 4 asked, was ended, and take 5 has
    // begun, the answer to 4 finds 5 here and does nothing.
    ++m_takeGeneration;
    m_isRecording = true;
    m_captureStarted = false;
    m_microphoneStopped = false;
    m_captureStartedAt.reset();
    m_completedCaptureWallDuration.reset();
    m_lastCleanedSourceRaw.clear();
    m_livePreview.clear();
    m_lastDetectedLanguageCode.reset();
    setLanguageNotice(QString());
    m_isInAppTake = false;
    setStatus(Status::recording());
    startListeningDisplay();

    // A translate take listens with automatic language detection; the other modes use the language
    // chosen in the settings.
    const SpeechLanguage recordingLanguage = m_takeMode == DictationTakeMode::translate
                                                 ? SpeechLanguage(SpeechLanguage::automatic)
                                                 : m_services.settings.selectedLanguage();
    if (m_services.microphone.isAuthorized())
        startAudioCapture(recordingLanguage);
    else
        m_runner->spawn(askForMicrophone(m_takeGeneration, recordingLanguage));
    return true;
}

Task<void> DictationCoordinator::askForMicrophone(quint64 take, SpeechLanguage recordingLanguage)
{
    // Only a SystemError brings its own text. A plain refusal and any other exception leave the
    // failure text empty, which selects the general "denied" message below.
    bool granted = false;
    QString failure;
    try {
        granted = co_await m_runner->wait(m_services.microphone.requestAccess());
    } catch (const SystemError &error) {
        // Said by the access check itself (a sound server that does not answer).
        failure = error.description();
    } catch (const std::exception &) {
        granted = false;
    }
    // Ended, cancelled or replaced while the question was open.
    if (!m_isRecording || m_takeGeneration != take)
        co_return;
    if (!granted)
        failMicrophoneStart(failure.isEmpty() ? DictationError::microphoneDenied().message() : failure);
    else if (!m_captureStarted)
        startAudioCapture(recordingLanguage);
}

void DictationCoordinator::restoreMedia()
{
    // shutdown() reads this flag to learn whether the media still has to be given back, so it is
    // cleared wherever that happens.
    m_mediaSilenced = false;
    m_services.media.restoreAfterDictation();
}

// Takes back what begin() set up. The status comes last, so a listener that reacts to the failure
// already finds recording off and the routing cleared, and can begin a new take from there.
void DictationCoordinator::failMicrophoneStart(const QString &message)
{
    restoreMedia();
    m_services.transcriber.setCapturingAudio(false);
    dropTakeRouting();
    forgetLiveSegments();
    m_isRecording = false;
    m_captureStarted = false;
    if (m_captureStartedAt)
        m_completedCaptureWallDuration = m_services.clock.monotonicSeconds() - *m_captureStartedAt;
    else
        m_completedCaptureWallDuration.reset();
    m_captureStartedAt.reset();
    stopListeningDisplay();
    setStatus(Status::failed(message));
    qWarning().noquote() << QStringLiteral("Quilvo: Failed to start recording: ") + message;
}

// Toggles.

bool DictationCoordinator::toggleAccepted(double now)
{
    // A rejected press does not move the reference time. With presses at 0, 0.2 and 0.4 s the
    // second is dropped and the third accepted, as it is measured from 0. A gap of exactly 0.3 s
    // is still dropped.
    if (m_lastToggleTime && now - *m_lastToggleTime <= toggleDebounce)
        return false;
    m_lastToggleTime = now;
    return true;
}

void DictationCoordinator::toggleDictation()
{
    toggle(DictationTakeMode::dictate);
}

void DictationCoordinator::toggleTranslate()
{
    toggle(DictationTakeMode::translate);
}

void DictationCoordinator::toggle(DictationTakeMode mode)
{
    const double now = m_services.clock.monotonicSeconds();
    if (!toggleAccepted(now))
        return;
    if (m_isRecording) {
        // Keeps a quick second press from cutting off a take that has barely begun. With the
        // capture live since 10.0 s, a press at 10.4 is ignored and one at 10.8 ends the take.
        // Until the capture is live, no toggle ends it.
        if (m_captureStarted && m_captureStartedAt && now - *m_captureStartedAt >= minimumCaptureBeforeToggleEnd)
            endDictation();
        return;
    }
    if (m_status.kind() == Status::Kind::transcribing)
        return;
    setTakeMode(mode);
    begin(true, {});
}

void DictationCoordinator::togglePreviewDictation()
{
    const double now = m_services.clock.monotonicSeconds();
    if (!toggleAccepted(now))
        return;
    if (m_isRecording) {
        if (m_captureStarted && m_captureStartedAt && now - *m_captureStartedAt >= minimumCaptureBeforeToggleEnd)
            endDictation();
        return;
    }
    if (m_status.kind() == Status::Kind::transcribing)
        return;
    // Set after begin(), which clears the flag for each new take; set earlier, it would be lost. A
    // refused begin leaves it alone, so a take already running keeps its routing.
    if (begin(false, {}))
        m_isInAppTake = true;
}

// Has neither the debounce nor the minimum length of the other toggles: a second call ends the
// note at once. A take that is not a note keeps running. Whenever no new note is begun, the
// completion passed in is dropped uncalled.
void DictationCoordinator::toggleNoteDictation(NoteCompletion onTranscribed)
{
    if (m_isRecording) {
        if (m_isRecordingNote)
            endDictation();
        return;
    }
    if (m_status.kind() == Status::Kind::transcribing)
        return;
    begin(false, std::move(onTranscribed));
}

// End.

void DictationCoordinator::endDictation()
{
    if (!m_isRecording)
        return;
    // Cleared first, so a second call returns at the check above and an open microphone question
    // gives up when it resumes.
    m_isRecording = false;
    stopListeningDisplay();
    const bool captureHadStarted = m_captureStarted;
    m_captureStarted = false;

    if (!captureHadStarted) {
        // The start-up winds down (and drops its folder) when it resumes.
        dropTakeRouting();
        setStatus(Status::ready());
        return;
    }

    TakeTiming::stamp("take end");
    // Measured now, before the task waits for the recorder, so the time the stop takes does not
    // count towards the length of the capture.
    if (m_captureStartedAt)
        m_completedCaptureWallDuration = m_services.clock.monotonicSeconds() - *m_captureStartedAt;
    else
        m_completedCaptureWallDuration.reset();
    m_captureStartedAt.reset();
    m_services.transcriber.setCapturingAudio(false);
    restoreMedia();
    if (m_services.settings.playAudioCues())
        cues().playRecordStop();
    // From here on begins, retries and discards are refused until the status changes again.
    setStatus(Status::transcribing());

    const quint64 task = ++m_transcriptionTaskId;
    CancellationToken token;
    // The recorder turn is queued while the arguments are built, not inside the task. Recorder
    // work requested right after this call therefore lines up behind this stop, however late the
    // task itself runs.
    m_transcriptionTask = m_runner->spawn(endOfTake(task, token, queueRecorderTurn()), token);
}

// Takes the current end of the queue as its predecessor and becomes the new end. If stop A is
// running and B and then C are queued, B waits for A's future and C for B's. Must be called in the
// order in which the recorder work should happen.
DictationCoordinator::RecorderTurn DictationCoordinator::queueRecorderTurn()
{
    RecorderTurn turn;
    turn.previous = m_recorderIdle;
    turn.done = std::make_shared<QPromise<void>>();
    turn.done->start();
    m_recorderIdle = turn.done->future();
    return turn;
}

DictationCoordinator::RecorderTurn::~RecorderTurn()
{
    // Finishing in the destructor lets the next turn proceed however this one ends, by return or
    // by exception. A turn that was moved from has no promise left and does nothing.
    if (done)
        done->finish();
}

// Takes the turn by value, so it lives in this task until the stop is over; its destruction then
// releases the next turn. Returns where the audio was written, or throws the recorder's own error.
Task<QString> DictationCoordinator::stopRecorder(RecorderTurn turn)
{
    co_await m_runner->wait(turn.previous);
    // Keeps the recorder's journal alive until the stop has finished with it.
    const std::shared_ptr<AudioSessionJournal> held = m_captureJournal;
    // The error is held back so that the journal reference below is released on failure as well,
    // and is thrown again afterwards.
    std::exception_ptr failure;
    QString location;
    try {
        location = co_await m_runner->wait(m_services.recorder.stop());
        TakeTiming::stamp("recorder stopped");
    } catch (...) {
        failure = std::current_exception();
    }
    // Releases only the journal seen when this stop began. One that a later take has put in its
    // place stays.
    if (m_captureJournal == held)
        m_captureJournal.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return location;
}

Task<void> DictationCoordinator::endOfTake(quint64 task, CancellationToken token, RecorderTurn turn)
{
    // After the try block one of these two is set: the location when the recorder stopped,
    // otherwise the status to show. That is why the failure can be dereferenced below without a
    // check. A cancelled stop counts as ready, not as a failure.
    std::optional<QString> location;
    std::optional<DictationStatus> stopFailure;
    try {
        Task<QString> stopping = stopRecorder(std::move(turn));
        location = co_await stopping;
    } catch (const CancellationError &) {
        stopFailure = Status::ready();
    } catch (const DictationError &error) {
        stopFailure = Status::failed(error.message());
    } catch (const AudioFileError &error) {
        stopFailure = Status::failed(error.message());
    } catch (const std::exception &error) {
        stopFailure = Status::failed(QString::fromUtf8(error.what()));
    }

    if (location) {
        Task<void> finalizing = finalizeSession(*location, false, task, token);
        co_await finalizing;
    } else if (isCurrentTask(task)) {
        // The journal stays on disk: the take is listed as pending.
        dropTakeRouting();
        forgetLiveSegments();
        setStatus(*stopFailure);
    }

    // Checked again because finalising can take long. If a cancel or a retry has moved the id on,
    // the handle no longer belongs to this task and must not be cleared.
    if (isCurrentTask(task))
        m_transcriptionTask = {};
    refreshPendingRecordings();
}

// Promote.

void DictationCoordinator::promoteListeningTake(DictationTakeMode mode)
{
    // Changes the mode of a take that is already listening. Leaving edit mode drops the selection
    // read at the start; switching to edit reads no new one and works with what begin() found.
    if (m_status.kind() != Status::Kind::recording)
        return;
    setTakeMode(mode);
    if (mode != DictationTakeMode::edit)
        m_editSelection.clear();
    // Stores the target language with the recording. Before the capture has a journal there is
    // nothing to mark, and only the mode changes.
    if (mode == DictationTakeMode::translate && m_activeJournal) {
        try {
            m_activeJournal->markTranslator(translatorTarget().rawValue());
        } catch (const std::exception &) {
            // The in-memory manifest keeps the change for the next save.
        }
    }
}

// Cancel and shutdown.

void DictationCoordinator::cancelRecording()
{
    // Once the text is being inserted or kept, the take finishes.
    if (m_inserting || m_isDelivering)
        return;
    // Comes before the check for a running take, so a media pause still waiting to happen is
    // called off even when there is nothing to cancel.
    m_services.media.cancelPendingPause();

    const bool listening = m_isRecording || m_status.kind() == Status::Kind::recording;
    if (!listening && m_status.kind() != Status::Kind::transcribing)
        return;

    if (listening)
        m_services.transcriber.setCapturingAudio(false);
    m_chunkWorkerTask.cancel();
    m_pendingChunkQueue.clear();
    m_transcriptionTask.cancel();
    m_transcriptionTask = {};
    // The finishing task, if any, now leaves the take to this cancel.
    ++m_transcriptionTaskId;

    if (listening) {
        m_isRecording = false;
        m_captureStarted = false;
        m_captureStartedAt.reset();
        stopListeningDisplay();
    }
    restoreMedia();
    // Moved out of the member so that a take begun right after the cancel can install its own
    // journal while the old one waits to be discarded.
    std::shared_ptr<AudioSessionJournal> journal = std::move(m_activeJournal);
    m_activeJournal.reset();
    dropTakeRouting();
    m_completedCaptureWallDuration.reset();
    setStatus(Status::ready());
    std::optional<RecorderTurn> stop;
    // Only a listening take needs a stop of its own. Once endDictation() has run, its task already
    // holds the turn that stops the recorder.
    if (listening)
        stop.emplace(queueRecorderTurn());
    m_runner->spawn(afterCancel(std::move(journal), std::move(stop), m_recorderIdle));
}

Task<void> DictationCoordinator::afterCancel(std::shared_ptr<AudioSessionJournal> journal,
                                             std::optional<RecorderTurn> stop, QFuture<void> recorderIdle)
{
    // With a stop in hand, `recorderIdle` is the future of that very turn. Waiting for it here
    // would never end, because it finishes only when the turn is destroyed; so only the other
    // branch waits for it.
    if (stop) {
        try {
            Task<QString> stopping = stopRecorder(std::move(*stop));
            co_await stopping;
        } catch (const std::exception &) {
        }
    } else {
        // A take ended just before the cancel may still be stopping: its last
        // part would land in a folder already discarded and bring it back.
        try {
            co_await m_runner->wait(recorderIdle);
        } catch (const std::exception &) {
        }
    }
    // Runs only after the recorder is done with the folder. A discard that fails is not reported;
    // the refresh below lists whatever the archive still finds.
    if (journal) {
        try {
            journal->discard();
        } catch (const std::exception &) {
        }
    }
    refreshPendingRecordings();
    // A take begun meanwhile keeps its status.
    if (m_status.kind() != Status::Kind::recording && m_status.kind() != Status::Kind::transcribing)
        setStatus(Status::ready());
}

// Unlike cancelRecording(), this leaves the task id, the status and the journal alone. The
// cancelled task is still the current one, so it passes its own id checks when it winds down.
void DictationCoordinator::cancelTranscription()
{
    stopListeningDisplay();
    m_transcriptionTask.cancel();
    m_chunkWorkerTask.cancel();
    m_pendingChunkQueue.clear();
    m_services.transcriber.shutdown();
}

void DictationCoordinator::shutdown()
{
    m_isShutDown = true;
    stopListeningDisplay();
    // Also a silence still in flight: it becomes stale and undoes itself.
    if (m_isRecording || m_mediaSilenced)
        restoreMedia();
    // A take still listening gets its recorder stopped here. For one already transcribing,
    // endDictation() has queued the stop, so only the recognition is cancelled below.
    if (m_isRecording) {
        m_isRecording = false;
        m_captureStarted = false;
        // The task takes over the journal and holds it until the recorder has stopped. It lets go
        // without discarding, which is the difference from a cancel.
        std::shared_ptr<AudioSessionJournal> journal = std::move(m_activeJournal);
        m_activeJournal.reset();
        m_runner->spawn(afterShutdown(std::move(journal), queueRecorderTurn()));
    }
    m_transcriptionTask.cancel();
    m_chunkWorkerTask.cancel();
    m_pendingChunkQueue.clear();
    m_services.transcriber.shutdown();
}

Task<void> DictationCoordinator::afterShutdown(std::shared_ptr<AudioSessionJournal> journal, RecorderTurn turn)
{
    // The journal is kept: a take cut by the end of the session (logout,
    // SIGTERM) is a pending recording at the next start.
    try {
        Task<QString> stopping = stopRecorder(std::move(turn));
        co_await stopping;
    } catch (const std::exception &) {
    }
    journal.reset();
}

// Retry and discard.

void DictationCoordinator::retryRecording(const PendingRecording &recording)
{
    if (m_isRecording || m_status.kind() == Status::Kind::transcribing)
        return;
    // A view may still show an entry that has since been discarded or has changed. Only an exact
    // match with the published list is retried.
    if (!m_pendingRecordings.contains(recording))
        return;
    // Drops any note or main-window routing left from before, so the retried text is not handed to
    // an earlier take's receiver.
    m_noteCompletion = {};
    setIsRecordingNote(false);
    m_isInAppTake = false;
    setStatus(Status::transcribing());
    m_lastDetectedLanguageCode.reset();
    setLanguageNotice(QString());
    // The live preview belongs to the last live take, never to a retry.
    m_lastCleanedSourceRaw.clear();
    m_livePreview.clear();

    const quint64 task = ++m_transcriptionTaskId;
    CancellationToken token;
    m_transcriptionTask = m_runner->spawn(retryTask(recording.url, task, token), token);
}

Task<void> DictationCoordinator::retryTask(QString url, quint64 task, CancellationToken token)
{
    // The name alone decides the path: "session-1" is finalised as a session, "take.wav" as a
    // single recording. A path ending in a slash has an empty file name and would go the
    // single-file way. The `true` passed on marks the run as a recovery.
    if (QFileInfo(url).fileName().startsWith(QLatin1String("session-"))) {
        Task<void> finalizing = finalizeSession(url, true, task, token);
        co_await finalizing;
    } else {
        Task<void> processing = processSingleRecording(url, true, task, token);
        co_await processing;
    }
    if (isCurrentTask(task))
        m_transcriptionTask = {};
    refreshPendingRecordings();
}

void DictationCoordinator::discardRecording(const PendingRecording &recording)
{
    if (m_isRecording || m_status.kind() == Status::Kind::transcribing)
        return;
    // Both failure paths return before the refresh, because a successful refresh would clear the
    // error just published.
    try {
        m_archive.discard(recording.url);
    } catch (const AudioFileError &error) {
        setRecoveryError(error.message());
        return;
    } catch (const std::exception &error) {
        setRecoveryError(QString::fromUtf8(error.what()));
        return;
    }
    refreshPendingRecordings();
}
