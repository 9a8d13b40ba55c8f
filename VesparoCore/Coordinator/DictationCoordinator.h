#pragma once

#include "Audio/AudioSegmentRecord.h"
#include "Audio/PendingRecording.h"
#include "Audio/RecordingArchive.h"
#include "Common/CancellationToken.h"
#include "Common/SpeechLanguage.h"
#include "Coordinator/CoordinatorServices.h"
#include "Coordinator/DictationClock.h"
#include "Coordinator/DictationStatus.h"
#include "Coordinator/DictationTakeMode.h"
#include "Coordinator/MainThreadTask.h"
#include "Coordinator/TakeResolver.h"
#include "Writing/WritingContext.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class AudioCuePlayer;
class AudioSessionJournal;
class DictationRecorder;
class DictationTranscriber;
class MediaSilencing;
class TextInserting;

// Runs one dictation take at a time, from its start (shortcut, menu, notes
// page, main window) to the delivered text, a failure, or a cancel: starts
// the capture, transcribes finished segments while the user speaks,
// finalises, resolves and delivers the take, and keeps failed takes as
// pending recordings for retry or discard.
//
// Main thread only. Every entry point returns at once; the waiting work runs
// as main-thread tasks that re-check the take's state where they resume.
// Failures never leave the object: they end in `status`. Owns none of its
// services (they must outlive it); shares the settings.
class DictationCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(DictationStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastTranscript READ lastTranscript NOTIFY lastTranscriptChanged)
    Q_PROPERTY(QString completionMessage READ completionMessage NOTIFY completionMessageChanged)
    Q_PROPERTY(QString languageNotice READ languageNotice NOTIFY languageNoticeChanged)
    Q_PROPERTY(bool historySaved READ historySaved NOTIFY historySavedChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
    Q_PROPERTY(bool isRecordingNote READ isRecordingNote NOTIFY isRecordingNoteChanged)
    Q_PROPERTY(DictationTakeMode takeMode READ takeMode NOTIFY takeModeChanged)
    Q_PROPERTY(QString prefilledPhrase READ prefilledPhrase NOTIFY prefilledPhraseChanged)
    Q_PROPERTY(QString detectedAppName READ detectedAppName NOTIFY detectedAppNameChanged)
    Q_PROPERTY(WritingContext detectedContext READ detectedContext NOTIFY detectedContextChanged)
    Q_PROPERTY(QList<PendingRecording> pendingRecordings READ pendingRecordings NOTIFY pendingRecordingsChanged)
    Q_PROPERTY(std::optional<QString> recoveryError READ recoveryError NOTIFY recoveryErrorChanged)

public:
    using Status = DictationStatus;
    // Receives a note take's final text once; true when the note was saved.
    using NoteCompletion = std::function<bool(const QString &text)>;

    struct Services {
        AppSettings &settings;
        DictationRecorder &recorder;
        DictationTranscriber &transcriber;
        TranscriptProcessing &processing;
        TextInserting &inserter;
        TakeHistory &history;
        AppStyleMemory &appStyles;
        WritingAssistance &writing;
        MediaSilencing &media;
        MicrophoneAccess &microphone;
        DictationClock &clock;
        // The cue player; none means AudioCuePlayer::shared() at each cue.
        AudioCuePlayer *cues = nullptr;
    };

    // Failure texts of a finished take.
    static inline const QString captureIncompleteMessage = QStringLiteral(
        "Quilvo detected that part of this recording was not captured. Nothing was inserted, and the recording "
        "is saved in Pending Recordings. Please retry after checking the selected microphone.");
    static inline const QString segmentFailedMessage = QStringLiteral(
        "Quilvo could not process every part of this recording. Nothing was inserted, and the complete recording "
        "is saved in Pending Recordings so you can retry it.");
    static inline const QString noClearSpeechMessage = QStringLiteral(
        "No clear speech detected. Nothing was inserted. Check your microphone and reduce background sound, then "
        "try again.");
    static inline const QString noSpeechMessage =
        QStringLiteral("No speech detected. Nothing was inserted. Speak after the listening indicator appears.");
    static inline const QString cancelledMessage =
        QStringLiteral("Transcription cancelled. The recording is available to retry or discard.");
    static inline const QString transcriptionFailedMessage =
        QStringLiteral("Transcription failed. The recording is available to retry or discard.");
    static inline const QString pendingUnreadableMessage =
        QStringLiteral("Pending recordings could not be read. Check local file access.");
    // After the outcome of a take that the microphone ended (its sound server
    // went away, say).
    static inline const QString microphoneStoppedSentence =
        QStringLiteral(" The microphone stopped during the take, so it ended there.");
    // After the recogniser's own message, for a take kept for retry.
    static inline const QString keptForRetrySentence = QStringLiteral(
        " Nothing was inserted, and the complete recording is saved in Pending Recordings so you can retry it.");
    // A retried file that holds no speech is kept (it was not made by this take).
    static inline const QString noSpeechKeptMessage = QStringLiteral(
        "No speech detected in this recording. Nothing was inserted; it stays in Pending Recordings until you "
        "discard it.");
    static inline const QString noClearSpeechKeptMessage = QStringLiteral(
        "No clear speech detected in this recording. Nothing was inserted; it stays in Pending Recordings until you "
        "discard it.");
    static inline const QString notWAVMessage = QStringLiteral(
        "This recording is not a valid WAV file, so it cannot be transcribed. Nothing was inserted; Discard removes "
        "it from Pending Recordings.");
    // Segments (named by their files) that no retry can transcribe: their
    // file is gone (`missing`) or is no WAV.
    static QString unusableSegmentsMessage(const QStringList &files, bool missing);

    // Deletes pending recordings older than 14 days, lists the others and
    // warms the recogniser up. `archive` defaults to the pending folder.
    explicit DictationCoordinator(Services services, RecordingArchive archive = RecordingArchive(),
                                  QObject *parent = nullptr);
    ~DictationCoordinator() override;

    DictationStatus status() const { return m_status; }
    QString lastTranscript() const { return m_lastTranscript; }
    QString completionMessage() const { return m_completionMessage; }
    QString languageNotice() const { return m_languageNotice; }
    bool historySaved() const { return m_historySaved; }
    double audioLevel() const { return m_audioLevel; }
    // Seconds since the listening display began (from Begin).
    double recordingDuration() const { return m_recordingDuration; }
    bool isRecordingNote() const { return m_isRecordingNote; }
    DictationTakeMode takeMode() const { return m_takeMode; }
    QString prefilledPhrase() const { return m_prefilledPhrase; }
    QString detectedAppName() const { return m_detectedAppName; }
    WritingContext detectedContext() const { return m_detectedContext; }
    QList<PendingRecording> pendingRecordings() const { return m_pendingRecordings; }
    // Set while the pending-recordings folder cannot be read or a discard failed.
    std::optional<QString> recoveryError() const { return m_recoveryError; }

    // The listening phase (from begin until end, cancel or a failed start),
    // and whether the microphone is live within it.
    bool isRecording() const { return m_isRecording; }
    bool isCaptureStarted() const { return m_captureStarted; }

    // Installed by the application; absent means no system translation.
    void setSystemTranslation(SystemTranslation translation);

    void beginDictation();
    void beginTranslateDictation();
    void beginDictation(bool captureInsertionTarget, NoteCompletion noteCompletion);
    void toggleDictation();
    void toggleTranslate();
    // Debounced (0.3 s) start, or end once the capture has run 0.65 s.
    void toggle(DictationTakeMode mode);
    // A take inside the main window: nothing is inserted anywhere.
    void togglePreviewDictation();
    void toggleNoteDictation(NoteCompletion onTranscribed);
    void endDictation();
    void promoteListeningTake(DictationTakeMode mode);
    void prefillEditPhrase(const QString &phrase);
    void resetTakeMode();
    // Escape or sleep: the take and its audio are dropped, unless its text
    // is already being inserted.
    void cancelRecording();
    // Stops all recognition; the take stays pending.
    void cancelTranscription();
    // At quit: stops the recorder and recognition and gives back what the
    // take's media silencing changed. A take in progress keeps its audio as a
    // pending recording.
    void shutdown();
    void refreshPendingRecordings();

    void retryRecording(const PendingRecording &recording);
    void discardRecording(const PendingRecording &recording);

signals:
    void statusChanged(const DictationStatus &status);
    void lastTranscriptChanged(const QString &text);
    void completionMessageChanged(const QString &message);
    void languageNoticeChanged(const QString &notice);
    void historySavedChanged(bool saved);
    void audioLevelChanged(double level);
    void recordingDurationChanged(double seconds);
    void isRecordingNoteChanged(bool recordingNote);
    void takeModeChanged(const DictationTakeMode &mode);
    void prefilledPhraseChanged(const QString &phrase);
    void detectedAppNameChanged(const QString &name);
    void detectedContextChanged(const WritingContext &context);
    void pendingRecordingsChanged(const QList<PendingRecording> &recordings);
    void recoveryErrorChanged(const std::optional<QString> &error);

private:
    struct QueuedSegment {
        QString path;
        qint64 index = 0;
    };
    // What delivery needs of the take's audio: a session's journal, or one file.
    struct DeliverySource {
        std::shared_ptr<AudioSessionJournal> journal;
        QString file;
        QUuid id;
        QDateTime createdAt;
        QStringList audioFiles;
        // How the take was spoken, measured before delivery; none when the
        // summary is off or has nothing to say.
        std::optional<QString> summary;
    };
    using SummaryFuture = QFuture<std::optional<QString>>;
    struct SpeechCheck {
        bool sustained = false;
        bool audible = false;
    };
    // One start or stop of the recorder: it waits for `previous`, and the
    // next one waits for it until the turn is destroyed.
    struct RecorderTurn {
        QFuture<void> previous;
        std::shared_ptr<QPromise<void>> done;
        RecorderTurn() = default;
        RecorderTurn(RecorderTurn &&) = default;
        RecorderTurn &operator=(RecorderTurn &&) = default;
        ~RecorderTurn();
    };

    // Setters that publish a change.
    void setStatus(const DictationStatus &status);
    void setLastTranscript(const QString &text);
    void setCompletionMessage(const QString &message);
    void setLanguageNotice(const QString &notice);
    void setHistorySaved(bool saved);
    void setAudioLevel(double level);
    void setRecordingDuration(double seconds);
    void setIsRecordingNote(bool recordingNote);
    void setTakeMode(DictationTakeMode mode);
    void setPrefilledPhrase(const QString &phrase);
    void setDetectedAppName(const QString &name);
    void setDetectedContext(WritingContext context);
    void setPendingRecordings(const QList<PendingRecording> &recordings);
    void setRecoveryError(const std::optional<QString> &error);

    // Take lifecycle.
    bool begin(bool captureInsertionTarget, NoteCompletion noteCompletion);
    bool toggleAccepted(double now);
    void snapshotFrontApp();
    void failMicrophoneStart(const QString &message);
    void restoreMedia();
    void dropTakeRouting();
    Task<void> askForMicrophone(quint64 take, SpeechLanguage recordingLanguage);
    Task<void> endOfTake(quint64 task, CancellationToken token, RecorderTurn turn);
    Task<void> afterCancel(std::shared_ptr<AudioSessionJournal> journal, std::optional<RecorderTurn> stop,
                           QFuture<void> recorderIdle);
    Task<void> afterShutdown(std::shared_ptr<AudioSessionJournal> journal, RecorderTurn turn);
    RecorderTurn queueRecorderTurn();
    Task<QString> stopRecorder(RecorderTurn turn);
    bool isCurrentTask(quint64 task) const { return m_transcriptionTaskId == task; }
    SpeechLanguage translatorTarget() const;
    AudioCuePlayer &cues() const;

    // Live capture.
    void startAudioCapture(SpeechLanguage recordingLanguage);
    Task<void> captureStartup(quint64 take, SpeechLanguage recordingLanguage);
    // Deletes the folder of a take whose capture never ran.
    void discardUnrecorded(const std::shared_ptr<AudioSessionJournal> &journal);
    void segmentAvailable(const std::shared_ptr<AudioSessionJournal> &journal, const QString &path, qint64 index);
    // The microphone of the take with this journal stopped for good.
    void captureLost(const std::shared_ptr<AudioSessionJournal> &journal);
    void processNextChunkIfNeeded();
    // The end of a take's live side: no journal, no queued segments.
    void forgetLiveSegments();
    // Records a segment's progress in the journal. The copy on disk is for
    // recovery after a crash: when it cannot be saved (a full disk) the take
    // goes on from the journal in memory, which holds the change.
    static void noteSegmentStatus(AudioSessionJournal &journal, qint64 index, SegmentStatus status,
                                  const std::optional<QString> &text = std::nullopt);
    Task<void> transcribeSegment(QueuedSegment segment, std::shared_ptr<AudioSessionJournal> journal,
                                 quint64 worker, CancellationToken token);
    void refreshLivePreview(const std::shared_ptr<AudioSessionJournal> &journal, SpeechLanguage language);
    void startListeningDisplay();
    void tickListeningDisplay();
    void stopListeningDisplay();
    void rememberDetectedLanguage(const std::optional<QString> &code);
    QString cleanedTranscript(const QString &text, SpeechLanguage language) const;
    void learnCorrections(const QString &raw, SpeechLanguage language);

    // Finalisation, retry and delivery.
    Task<void> retryTask(QString url, quint64 task, CancellationToken token);
    Task<void> finalizeSession(QString audioURL, bool recovering, quint64 task, CancellationToken token);
    Task<void> processSingleRecording(QString url, bool recovering, quint64 task, CancellationToken token);
    Task<SpeechCheck> checkSpeech(QStringList files);
    std::optional<SummaryFuture> measureDelivery(const QStringList &files);
    Task<std::optional<QString>> deliverySummary(std::optional<SummaryFuture> measuring, QStringList files);
    Task<TakeResolution> resolve(QString cleaned, bool translatedToEnglish, QString translatorTarget);
    Task<void> deliver(QString text, QString message, bool recovering, DeliverySource source, quint64 task);
    void noteDelivery(const std::optional<QString> &summary);
    void endOfRunReset();

    Services m_services;
    RecordingArchive m_archive;
    std::unique_ptr<TaskRunner> m_runner;
    std::unique_ptr<TakeResolver> m_resolver;

    // Published.
    DictationStatus m_status;
    QString m_lastTranscript;
    QString m_completionMessage;
    QString m_languageNotice;
    bool m_historySaved = false;
    double m_audioLevel = 0;
    double m_recordingDuration = 0;
    bool m_isRecordingNote = false;
    DictationTakeMode m_takeMode = DictationTakeMode::dictate;
    QString m_prefilledPhrase;
    QString m_detectedAppName;
    WritingContext m_detectedContext = WritingContext::unknown;
    QList<PendingRecording> m_pendingRecordings;
    std::optional<QString> m_recoveryError;

    // The take. Times are monotonic seconds.
    bool m_isRecording = false;
    bool m_captureStarted = false;
    // The microphone stopped and ended the take.
    bool m_microphoneStopped = false;
    std::optional<double> m_captureStartedAt;
    std::optional<double> m_completedCaptureWallDuration;
    std::optional<double> m_listeningStartedAt;
    std::unique_ptr<DictationClock::Repeating> m_listeningDisplayTimer;
    double m_displayedLevel = 0;
    NoteCompletion m_noteCompletion;
    bool m_isInAppTake = false;
    SpeechLanguage m_lastFormattingLanguage = SpeechLanguage::english;
    std::optional<QString> m_lastDetectedLanguageCode;
    QString m_editSelection;
    std::optional<double> m_lastToggleTime;
    bool m_isShutDown = false;
    // The inserter is at work; a cancel no longer applies.
    bool m_inserting = false;
    // A take's text has been handed over and its audio is being kept or
    // released: a cancel then changes nothing.
    bool m_isDelivering = false;
    // A silence was asked for and not given back yet. Outlives m_isRecording:
    // a take released while it starts gives the media back only when its
    // start-up resumes, which a quit may never let happen.
    bool m_mediaSilenced = false;
    // Counts begins, so a start-up or a microphone question never acts for
    // a later take.
    quint64 m_takeGeneration = 0;

    std::shared_ptr<AudioSessionJournal> m_activeJournal;
    // The journal the recorder writes into, held until its stop finishes.
    std::shared_ptr<AudioSessionJournal> m_captureJournal;
    // Finishes when the last queued recorder start or stop has.
    QFuture<void> m_recorderIdle;
    QList<QueuedSegment> m_pendingChunkQueue;
    TaskRunner::TaskHandle m_chunkWorkerTask;
    quint64 m_chunkWorkerId = 0;
    // The end-of-take task or a retry. A user cancel moves the id on: the
    // task then leaves everything to the cancel.
    TaskRunner::TaskHandle m_transcriptionTask;
    quint64 m_transcriptionTaskId = 0;

    // The live preview: the raw text last cleaned and its cleaned form, kept
    // apart from the delivered text so a retry never reuses a resolved text.
    QString m_lastCleanedSourceRaw;
    QString m_livePreview;
};
