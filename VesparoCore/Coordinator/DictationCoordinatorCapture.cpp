// The live side of a take: capture start-up, the segment queue and its one
// worker, and the listening display.

#include "Coordinator/DictationCoordinator.h"

#include "Audio/AudioFileError.h"
#include "Audio/AudioSessionJournal.h"
#include "Audio/DictationRecorder.h"
#include "Audio/MediaSilencing.h"
#include "Common/DictationError.h"
#include "Recognition/DictationTranscriber.h"
#include "Settings/AppSettings.h"
#include "Audio/AudioCuePlayer.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int listeningTickMs = 50;
// Per tick: a rise shows at once, a fall fades by this factor.
constexpr double levelDecay = 0.82;

QString messageOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DictationError &error) {
        return error.message();
    } catch (const AudioFileError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return DictationError::recordingFailed().message();
}

} // namespace

void DictationCoordinator::startAudioCapture(SpeechLanguage recordingLanguage)
{
    if (!m_isRecording || m_captureStarted)
        return;
    m_runner->spawn(captureStartup(m_takeGeneration, recordingLanguage));
}

Task<void> DictationCoordinator::captureStartup(quint64 take, SpeechLanguage recordingLanguage)
{
    // Holds while this take is still starting; a later take has its own start-up.
    const auto stillStarting = [this, take] {
        return m_isRecording && !m_captureStarted && m_takeGeneration == take;
    };
    if (!stillStarting())
        co_return;

    AppSettings &settings = m_services.settings;
    const bool pauseMedia = settings.pauseMediaWhileRecording();
    if (pauseMedia) {
        // The start cue sounds before the media go quiet.
        if (settings.playAudioCues())
            cues().playRecordStart();
        try {
            m_mediaSilenced = true;
            co_await m_runner->wait(m_services.media.silenceForDictation());
        } catch (const std::exception &) {
        }
        if (!stillStarting()) {
            // A shutdown gave the media back already.
            if (m_takeGeneration == take && !m_isShutDown)
                restoreMedia();
            co_return;
        }
    }

    QString directory;
    try {
        directory = m_archive.createSessionDirectory(QUuid::createUuid());
    } catch (...) {
        failMicrophoneStart(messageOf(std::current_exception()));
        co_return;
    }
    const QString target =
        m_takeMode == DictationTakeMode::translate ? translatorTarget().rawValue() : QString();
    std::shared_ptr<AudioSessionJournal> journal;
    try {
        journal = std::make_shared<AudioSessionJournal>(directory, recordingLanguage.rawValue(),
                                                        target == QLatin1String("en"), target);
    } catch (...) {
        failMicrophoneStart(messageOf(std::current_exception()));
        // Nothing was recorded: the folder is not a pending recording.
        try {
            m_archive.discard(directory);
        } catch (const std::exception &) {
        }
        refreshPendingRecordings();
        co_return;
    }
    m_activeJournal = journal;
    m_pendingChunkQueue.clear();

    QPointer<DictationCoordinator> self(this);
    std::weak_ptr<AudioSessionJournal> weakJournal = journal;
    m_services.recorder.setOnSegmentAvailable([self, weakJournal](const QString &path, int index, double) {
        const std::shared_ptr<AudioSessionJournal> owner = weakJournal.lock();
        if (self && owner)
            self->segmentAvailable(owner, path, index);
    });
    m_services.recorder.setOnCaptureLost([self, weakJournal] {
        const std::shared_ptr<AudioSessionJournal> owner = weakJournal.lock();
        if (self && owner)
            self->captureLost(owner);
    });
    m_services.transcriber.setCapturingAudio(true);

    // The recorder never starts while an earlier take's start or stop is
    // still under way.
    RecorderTurn turn = queueRecorderTurn();
    co_await m_runner->wait(turn.previous);
    bool started = false;
    std::exception_ptr startFailure;
    if (stillStarting()) {
        m_captureJournal = journal;
        try {
            co_await m_runner->wait(m_services.recorder.start(*journal));
            started = true;
        } catch (...) {
            startFailure = std::current_exception();
        }
        if (!started && m_captureJournal == journal)
            m_captureJournal.reset();
    }

    if (stillStarting()) {
        if (startFailure) {
            failMicrophoneStart(messageOf(startFailure));
            // The microphone never started (busy device, sound-server
            // error): an empty folder would be listed as a pending
            // recording the user never made.
            discardUnrecorded(journal);
            co_return;
        }
        m_captureStarted = true;
        m_captureStartedAt = m_services.clock.monotonicSeconds();
        setStatus(Status::recording());
        // Without media silencing the start cue sounds once the microphone is live.
        if (settings.playAudioCues() && !pauseMedia)
            cues().playRecordStart();
        m_services.transcriber.prepare(recordingLanguage);
        co_return;
    }

    // Ended or cancelled while the recorder started: nothing of this take is
    // kept, so its folder does not turn up as a recording the user never made.
    if (m_takeGeneration == take) {
        m_services.transcriber.setCapturingAudio(false);
        if (!m_isShutDown)
            restoreMedia();
    }
    if (m_activeJournal == journal)
        m_activeJournal.reset();
    if (started) {
        try {
            // Still this take's turn: a later take starts only after this stop.
            Task<QString> stopping = stopRecorder(std::move(turn));
            co_await stopping;
        } catch (const std::exception &) {
        }
    }
    if (!m_isShutDown)
        discardUnrecorded(journal);
}

void DictationCoordinator::discardUnrecorded(const std::shared_ptr<AudioSessionJournal> &journal)
{
    try {
        journal->discard();
    } catch (const std::exception &) {
    }
    refreshPendingRecordings();
}

void DictationCoordinator::segmentAvailable(const std::shared_ptr<AudioSessionJournal> &journal, const QString &path,
                                            qint64 index)
{
    // A segment of an earlier take.
    if (journal != m_activeJournal)
        return;
    m_pendingChunkQueue.append(QueuedSegment{path, index});
    processNextChunkIfNeeded();
}

void DictationCoordinator::captureLost(const std::shared_ptr<AudioSessionJournal> &journal)
{
    // Ends the take as the user would: what was recorded is transcribed
    // (or kept pending when it falls short of the take).
    if (journal == m_activeJournal && m_isRecording && m_captureStarted) {
        qWarning().noquote() << "Quilvo: the microphone stopped; the take ends with what it recorded.";
        m_microphoneStopped = true;
        endDictation();
    }
}

void DictationCoordinator::processNextChunkIfNeeded()
{
    if (m_chunkWorkerTask)
        return;
    if (m_pendingChunkQueue.isEmpty() || !m_activeJournal)
        return;
    const QueuedSegment segment = m_pendingChunkQueue.takeFirst();
    const quint64 worker = ++m_chunkWorkerId;
    CancellationToken token;
    m_chunkWorkerTask = m_runner->spawn(transcribeSegment(segment, m_activeJournal, worker, token), token);
}

Task<void> DictationCoordinator::transcribeSegment(QueuedSegment segment, std::shared_ptr<AudioSessionJournal> journal,
                                                   quint64 worker, CancellationToken token)
{
    if (!token.isCancelled()) {
        bool cancelled = false;
        bool failed = false;
        try {
            noteSegmentStatus(*journal, segment.index, SegmentStatus::transcribing);
            // Read now, so a take promoted to translation meanwhile has its
            // later segments recognised with detection.
            const SessionManifest manifest = journal->manifest();
            const SpeechLanguage language =
                SpeechLanguage::fromRawValue(manifest.language, SpeechLanguage(SpeechLanguage::automatic));
            const TranscriptionOutput output = co_await m_runner->wait(m_services.transcriber.transcribe(
                segment.path, language, manifest.translateToEnglish, token));
            token.throwIfCancelled();
            m_lastFormattingLanguage = output.formattingLanguage;
            rememberDetectedLanguage(output.detectedLanguageCode);
            noteSegmentStatus(*journal, segment.index, SegmentStatus::transcribed, output.text);
            refreshLivePreview(journal, output.formattingLanguage);
        } catch (const CancellationError &) {
            cancelled = true;
        } catch (const std::exception &) {
            // A recogniser stopped by a cancel may report any error.
            (token.isCancelled() ? cancelled : failed) = true;
        }
        try {
            // Finalisation transcribes a segment put back to `recorded` again.
            if (cancelled)
                journal->updateSegmentStatus(segment.index, SegmentStatus::recorded);
            else if (failed)
                journal->updateSegmentStatus(segment.index, SegmentStatus::failed);
        } catch (const std::exception &) {
        }
    }

    if (m_chunkWorkerId == worker)
        m_chunkWorkerTask = {};
    // After a cancel the queue holds only segments of a newer take.
    processNextChunkIfNeeded();
}

void DictationCoordinator::noteSegmentStatus(AudioSessionJournal &journal, qint64 index, SegmentStatus status,
                                             const std::optional<QString> &text)
{
    try {
        journal.updateSegmentStatus(index, status, text);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Quilvo: the take's journal could not be saved; the take goes on:"
                             << QString::fromUtf8(error.what());
    }
}

void DictationCoordinator::forgetLiveSegments()
{
    // Segments still queued belong to the take that ends here: left behind,
    // they would never be taken (no journal) and every later finalisation
    // would wait for them for ever. A segment already being recognised
    // finishes into its own journal; cancelling it would stop the speech
    // worker.
    m_activeJournal.reset();
    m_pendingChunkQueue.clear();
}

void DictationCoordinator::refreshLivePreview(const std::shared_ptr<AudioSessionJournal> &journal,
                                              SpeechLanguage language)
{
    // While the user still speaks no preview is produced.
    if (m_isRecording || journal != m_activeJournal)
        return;
    const QString assembled = journal->assembledTranscript();
    if (assembled.isEmpty())
        return;
    learnCorrections(assembled, language);
    m_livePreview = cleanedTranscript(assembled, language);
    m_lastCleanedSourceRaw = assembled;
    setLastTranscript(m_livePreview);
}

void DictationCoordinator::learnCorrections(const QString &raw, SpeechLanguage language)
{
    // The user's switch for learning from takes.
    if (!m_services.settings.voiceBrainLearning())
        return;
    TranscriptProcessing &processing = m_services.processing;
    for (const LearnedCorrection &correction : processing.learnedCorrections(raw, language))
        processing.learnCorrection(correction.discarded, correction.replacement);
}

QString DictationCoordinator::cleanedTranscript(const QString &text, SpeechLanguage language) const
{
    const AppSettings &settings = m_services.settings;
    return m_services.processing.clean(text, settings.capitalizeSentences(), settings.cleanupLevel(),
                                       settings.smartFormatting(), language, settings.englishSpelling());
}

void DictationCoordinator::rememberDetectedLanguage(const std::optional<QString> &code)
{
    if (!m_lastDetectedLanguageCode && code && !code->isEmpty())
        m_lastDetectedLanguageCode = code;
}

// Listening display.

void DictationCoordinator::startListeningDisplay()
{
    m_listeningStartedAt = m_services.clock.monotonicSeconds();
    setRecordingDuration(0);
    setAudioLevel(0);
    m_listeningDisplayTimer.reset();
    QPointer<DictationCoordinator> self(this);
    m_listeningDisplayTimer = m_services.clock.repeat(listeningTickMs, [self] {
        if (self)
            self->tickListeningDisplay();
    });
}

void DictationCoordinator::tickListeningDisplay()
{
    if (m_status.kind() != Status::Kind::recording || !m_listeningStartedAt)
        return;
    setRecordingDuration(std::max(0.0, m_services.clock.monotonicSeconds() - *m_listeningStartedAt));
    double level = m_services.recorder.currentAudioLevel();
    level = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    m_displayedLevel = std::max(level, m_displayedLevel * levelDecay);
    setAudioLevel(m_displayedLevel);
}

void DictationCoordinator::stopListeningDisplay()
{
    m_listeningDisplayTimer.reset();
    m_listeningStartedAt.reset();
    m_displayedLevel = 0;
    setAudioLevel(0);
}
