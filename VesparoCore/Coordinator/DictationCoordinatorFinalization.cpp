// The end of a take: finalisation of a session folder, the single-file path
// of pending recordings, and delivery with history.

#include "Coordinator/DictationCoordinator.h"

#include "Audio/AudioFileError.h"
#include "Audio/AudioSessionJournal.h"
#include "Audio/PrivateFileSystem.h"
#include "Audio/WAVAudioChunker.h"
#include "Common/DictationError.h"
#include "Integration/TextInserting.h"
#include "Platform/TakeTiming.h"
#include "Recognition/DictationTranscriber.h"
#include "Settings/AppSettings.h"
#include "Common/BackgroundWork.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// How long finalisation waits between looks at the segment worker.
constexpr int workerPollMs = 50;
// Samples quieter than this count as silence when telling "no clear
// speech" from "no speech".
constexpr int silencePeak = 400;
// Re-transcriptions run at most this many at a time.
constexpr int retranscriptionBatch = 2;

// Both sentences start with a space because deliver() appends them straight onto the completion
// message that is already set.
const QString recoverySentence =
    QStringLiteral(" The recording remains available for recovery because saving did not complete.");
const QString deletionWarning =
    QStringLiteral(" Temporary audio could not be deleted; remove it from pending recordings.");

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Only the last part of the path is looked at, so a folder need not exist to count. A path ending
// in a slash has an empty file name in Qt and would be taken for a single file.
bool isSessionFolder(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1String("session-"));
}

SpeechLanguage languageOf(const QString &rawValue)
{
    return SpeechLanguage::fromRawValue(rawValue, SpeechLanguage(SpeechLanguage::automatic));
}

// A single file's entry id is the UUID of its name, or a new one.
QUuid idOfFile(const QString &file)
{
    // completeBaseName() drops only the last suffix, and a name that is no UUID parses to a null
    // id. Such a file gets a different id on each call, so two retries of it do not share a
    // history id.
    const QUuid id = QUuid::fromString(QFileInfo(file).completeBaseName());
    return id.isNull() ? QUuid::createUuid() : id;
}

// Tells a bad WAV by the detail text of a DictationError, not by the exception's type. A null
// pointer gives false; the check before the rethrow is needed because rethrowing a null
// exception_ptr is undefined.
bool isNotWAV(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DictationError &failure) {
        return failure.detail() == QLatin1String(AudioFileError::invalidWAVReason);
    } catch (...) {
    }
    return false;
}

// The recogniser's own message, where it has one for the user.
std::optional<QString> recognitionMessage(const std::exception_ptr &error)
{
    // Null is a normal input here: finalizeSession() passes segmentError, which stays empty when a
    // segment's file was missing or was no WAV. Errors other than DictationError also give no
    // message, and the caller then uses its general one.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DictationError &failure) {
        return failure.message();
    } catch (...) {
    }
    return std::nullopt;
}

QDateTime creationTimeOf(const QString &file, const QDateTime &now)
{
    // Some file systems record no birth time, so the last change stands in for it, and the current
    // time is used when neither is known.
    const QFileInfo info(file);
    if (info.birthTime().isValid())
        return info.birthTime();
    if (info.lastModified().isValid())
        return info.lastModified();
    return now;
}

} // namespace

QString DictationCoordinator::unusableSegmentsMessage(const QStringList &files, bool missing)
{
    // The two-string form of arg() fills both places in one pass, so a percent sign in a file name
    // is not taken for a placeholder.
    return QStringLiteral("Part of this recording (%1) %2, so it cannot be transcribed. Nothing was inserted; "
                          "Discard removes the rest from Pending Recordings.")
        .arg(files.join(QStringLiteral(", ")),
             missing ? QStringLiteral("is missing from its folder") : QStringLiteral("is not a valid WAV file"));
}

// Called by the run that still owns the task, once its outcome is settled. The wall duration must
// go too, or the next finalisation could measure its segments against this take's length.
void DictationCoordinator::endOfRunReset()
{
    dropTakeRouting();
    forgetLiveSegments();
    m_completedCaptureWallDuration.reset();
}

Task<DictationCoordinator::SpeechCheck> DictationCoordinator::checkSpeech(QStringList files)
{
    // Reading every segment would hold the main thread on a long take.
    // (The future is made in its own statement: g++ 12 destroys temporaries
    // of a co_await expression twice.)
    QFuture<SpeechCheck> checked = QtConcurrent::run(&BackgroundWork::pool(), [files] {
        // The two findings add up over the files, so one segment may supply the sustained audio
        // and another the audible energy. A finding once true is not measured again, and the loop
        // stops as soon as both are true.
        SpeechCheck check;
        for (const QString &file : files) {
            check.sustained = check.sustained || WAVAudioChunker::hasSustainedAudio(file);
            check.audible = check.audible || WAVAudioChunker::hasAudibleEnergy(file, silencePeak);
            if (check.sustained && check.audible)
                break;
        }
        return check;
    });
    const SpeechCheck check = co_await m_runner->wait(checked);
    co_return check;
}

// Started when the take's files are final, so the summary is measured off
// the main thread while the speech is checked and the take resolved.
std::optional<DictationCoordinator::SummaryFuture> DictationCoordinator::measureDelivery(const QStringList &files)
{
    // An empty result means nothing was started. deliverySummary() then starts the measurement
    // itself if the setting has been switched on by delivery.
    if (!m_services.settings.showDeliverySense())
        return std::nullopt;
    return m_services.processing.deliverySummary(files);
}

Task<std::optional<QString>> DictationCoordinator::deliverySummary(std::optional<SummaryFuture> measuring,
                                                                  QStringList files)
{
    // The setting counts as it is at delivery.
    if (!m_services.settings.showDeliverySense())
        co_return std::nullopt;
    SummaryFuture future = measuring ? *measuring : m_services.processing.deliverySummary(files);
    std::optional<QString> summary;
    // A failed measurement only leaves the summary empty; the text is still delivered.
    try {
        summary = co_await m_runner->wait(future);
    } catch (const std::exception &) {
    }
    co_return summary;
}

Task<TakeResolution> DictationCoordinator::resolve(QString cleaned, bool translatedToEnglish, QString translatorTarget)
{
    // Gathers the take's state from the members into one input before the first suspension. The
    // detected code is the first one heard in the take, since rememberDetectedLanguage() does not
    // overwrite it.
    TakeResolutionInput input;
    input.cleaned = cleaned;
    input.translatedToEnglish = translatedToEnglish;
    input.translatorTarget = translatorTarget;
    input.detectedCode = m_lastDetectedLanguageCode;
    input.takeMode = m_takeMode;
    input.prefilledPhrase = m_prefilledPhrase;
    input.editSelection = m_editSelection;
    input.detectedAppName = m_detectedAppName;
    input.detectedContext = m_detectedContext;
    Task<TakeResolution> resolving = m_resolver->resolve(input);
    TakeResolution resolution = co_await resolving;
    setLanguageNotice(resolution.languageNotice);
    co_return resolution;
}

// Runs a take through its stages: choose the journal, check the capture length, drain the live
// worker, transcribe what is left, clean, check for speech, resolve and deliver. A stage that
// fails sets failureMessage, which skips the later stages and leaves the folder in place. The
// status for a failure is set only at the end, after checking that this task still owns the take.
Task<void> DictationCoordinator::finalizeSession(QString audioURL, bool recovering, quint64 task,
                                                 CancellationToken token)
{
    AppSettings &settings = m_services.settings;
    std::optional<QString> failureMessage;
    // Why segments could not be transcribed, for the message.
    QStringList missingFiles;
    QStringList damagedFiles;
    std::exception_ptr segmentError;
    bool cancelled = false;
    bool errored = false;
    bool finished = false;
    QString cleaned;
    // The outcome of a take that the microphone ended says so.
    const auto told = [this, recovering](const QString &message) {
        return !recovering && m_microphoneStopped ? message + microphoneStoppedSentence : message;
    };

    try {
        // Stopped (cancel, or a cancelled stop) before anything was read.
        token.throwIfCancelled();

        // A live take is recognised by its active journal, whatever the path says. The local
        // shared_ptr keeps the journal alive when endOfRunReset() or a cancel clears the member.
        std::shared_ptr<AudioSessionJournal> journal = m_activeJournal;
        if (!journal) {
            if (!isSessionFolder(audioURL)) {
                // The single-file path sets its own status, so this branch returns before the
                // status block at the end. After the wait the task may belong to someone else, and
                // then its state must not be reset.
                Task<void> single = processSingleRecording(audioURL, recovering, task, token);
                co_await single;
                if (isCurrentTask(task))
                    endOfRunReset();
                co_return;
            }
            // A retry: the journal in the folder supplies the manifest.
            journal = std::make_shared<AudioSessionJournal>(audioURL, settings.selectedLanguage().rawValue(), false,
                                                            QString());
        }

        // Did the microphone deliver audio for the whole take?
        if (!recovering && m_completedCaptureWallDuration) {
            // Adds up what the segments hold, for example 30 + 30 + 12.5 = 72.5, to compare with
            // the time the capture ran. A take that falls short is not transcribed further, so
            // incomplete text is never inserted.
            double recorded = 0;
            for (const AudioSegmentRecord &segment : journal->manifest().segments)
                recorded += segment.duration;
            if (!WAVAudioChunker::captureLooksComplete(recorded, *m_completedCaptureWallDuration))
                failureMessage = captureIncompleteMessage;
        }

        if (!failureMessage) {
            // Both conditions are needed: the queue may be empty while the last segment is still
            // being recognised. The queue drains only while m_activeJournal is set, so that member
            // must not be cleared before this loop. Each sleep suspends the coroutine and lets the
            // worker go on; going ahead early would transcribe a segment twice.
            while (m_chunkWorkerTask || !m_pendingChunkQueue.isEmpty()) {
                token.throwIfCancelled();
                co_await m_runner->wait(m_services.clock.sleep(workerPollMs));
            }
            TakeTiming::stamp("segments drained");

            // Must come before the manifest is read, so that the language, the translation flag
            // and the segment statuses below include whatever this call changes in the journal.
            journal->prepareRetranslation();
            const SessionManifest manifest = journal->manifest();
            const SpeechLanguage language = languageOf(manifest.language);

            // Everything without text is tried again: segments that failed live, those a cancel
            // put back to recorded, and those left at transcribing by an earlier run. When the
            // live worker did them all, the list is empty and the loop below does nothing.
            QList<AudioSegmentRecord> missing;
            for (const AudioSegmentRecord &segment : manifest.segments) {
                if (segment.status != SegmentStatus::transcribed)
                    missing.append(segment);
            }
            // Five missing segments give first = 0, 2 and 4, so batches of two, two and one. Both
            // requests of a batch are started before either is awaited, and the next batch starts
            // only when both have ended.
            for (qsizetype first = 0; first < missing.size(); first += retranscriptionBatch) {
                token.throwIfCancelled();
                QList<std::pair<AudioSegmentRecord, QFuture<TranscriptionOutput>>> batch;
                for (qsizetype i = first; i < std::min(first + retranscriptionBatch, missing.size()); ++i) {
                    const QString file = journal->sessionDirectory() + u'/' + missing[i].filename;
                    // A file that is gone is not sent to the recogniser; its name is kept for the
                    // message. Its status is left as it is here and set to failed in the check
                    // after cleaning.
                    if (!QFileInfo::exists(file)) {
                        missingFiles.append(missing[i].filename);
                        continue;
                    }
                    batch.append({missing[i], m_services.transcriber.transcribe(file, language,
                                                                                 manifest.translateToEnglish, token)});
                }
                // Errors are caught per segment, so one bad segment does not stop its neighbour's
                // text from being stored. A later retry then has only the failed ones left to do.
                for (const auto &[segment, transcription] : batch) {
                    bool segmentFailed = false;
                    try {
                        const TranscriptionOutput output = co_await m_runner->wait(transcription);
                        m_lastFormattingLanguage = output.formattingLanguage;
                        rememberDetectedLanguage(output.detectedLanguageCode);
                        noteSegmentStatus(*journal, segment.id, SegmentStatus::transcribed, output.text);
                    } catch (const CancellationError &) {
                    } catch (const std::exception &) {
                        // A recogniser stopped by a cancel may report any error, so with the token
                        // cancelled the segment is not marked failed. The next cancel check ends
                        // the run.
                        segmentFailed = !token.isCancelled();
                        if (isNotWAV(std::current_exception()))
                            damagedFiles.append(segment.filename);
                        else
                            segmentError = std::current_exception();
                    }
                    if (segmentFailed) {
                        try {
                            journal->updateSegmentStatus(segment.id, SegmentStatus::failed);
                        } catch (const std::exception &) {
                        }
                    }
                }
            }

            TakeTiming::stamp("segments transcribed");
            const QString raw = journal->assembledTranscript();
            // Catches a cancel during the last batch, which the check at the top of the loop no
            // longer sees. Without it the gaps would be reported as failed segments.
            token.throwIfCancelled();

            // With automatic detection the manifest names no real language, so cleaning uses the
            // one the recogniser reported with its latest output.
            SpeechLanguage cleanupLanguage = language;
            if (cleanupLanguage == SpeechLanguage::automatic)
                cleanupLanguage = m_lastFormattingLanguage;

            // refreshLivePreview() stores the raw text and its cleaned form together, so equal raw
            // text also means its corrections were learned already. If the preview was made from
            // two segments and a third has arrived since, the texts differ and cleaning runs again
            // over the whole.
            if (raw == m_lastCleanedSourceRaw && !m_livePreview.isEmpty()) {
                // The live preview already holds exactly this text, cleaned.
                cleaned = m_livePreview;
            } else {
                learnCorrections(raw, cleanupLanguage);
                cleaned = cleanedTranscript(raw, cleanupLanguage);
                m_lastCleanedSourceRaw = raw;
            }

            TakeTiming::stamp("cleaned");
            // A segment without text (failed, or its file gone) fails the take
            // rather than delivering part of it.
            bool segmentMissing = false;
            // Reads the manifest again, because the statuses have changed since the copy taken
            // before the batches.
            for (const AudioSegmentRecord &segment : journal->manifest().segments) {
                if (segment.status == SegmentStatus::transcribed)
                    continue;
                segmentMissing = true;
                if (segment.status != SegmentStatus::failed) {
                    try {
                        journal->updateSegmentStatus(segment.id, SegmentStatus::failed);
                    } catch (const std::exception &) {
                    }
                }
            }
            if (segmentMissing) {
                // The causes are ranked: missing files first, then damaged ones, then the
                // recogniser's message, then a general text. With one file missing and one
                // damaged, only the missing one is named.
                const std::optional<QString> cause = recognitionMessage(segmentError);
                if (!missingFiles.isEmpty())
                    failureMessage = unusableSegmentsMessage(missingFiles, true);
                else if (!damagedFiles.isEmpty())
                    failureMessage = unusableSegmentsMessage(damagedFiles, false);
                else if (cause)
                    failureMessage = *cause + keptForRetrySentence;
                else
                    failureMessage = segmentFailedMessage;
            }
        }

        if (!failureMessage) {
            const std::optional<SummaryFuture> measuring = measureDelivery(journal->recordedAudioURLs());
            // An edit that already has its instruction as a phrase needs no speech, so a silent
            // recording goes on to resolve() instead of ending as "no speech".
            const bool instructedEdit = m_takeMode == DictationTakeMode::edit && !isBlank(m_prefilledPhrase);
            if (!instructedEdit) {
                Task<SpeechCheck> checking = checkSpeech(journal->recordedAudioURLs());
                const SpeechCheck speech = co_await checking;
                TakeTiming::stamp("speech checked");
                token.throwIfCancelled();
                // Sustained audio and some text are both required; audible energy only chooses the
                // wording. A take with noise but no sustained sound gets noClearSpeechMessage, a
                // quiet one noSpeechMessage.
                if (isBlank(cleaned) || !speech.sustained) {
                    // No speech: the take is not kept.
                    setStatus(Status::failed(told(speech.audible ? noClearSpeechMessage : noSpeechMessage)));
                    try {
                        journal->discard();
                    } catch (const std::exception &) {
                    }
                    refreshPendingRecordings();
                    finished = true;
                }
            }

            if (!finished) {
                const SessionManifest manifest = journal->manifest();
                Task<TakeResolution> resolving = resolve(cleaned, manifest.translateToEnglish, manifest.translatorTarget);
                const TakeResolution resolution = co_await resolving;
                TakeTiming::stamp("resolved");
                // Escape while the take was being resolved: nothing is delivered.
                token.throwIfCancelled();
                // The id and creation time come from the manifest, so a retry enters history under
                // the session's own id and time, not those of the retry.
                DeliverySource source;
                source.journal = journal;
                source.id = manifest.sessionId;
                source.createdAt = manifest.createdAt;
                source.audioFiles = journal->recordedAudioURLs();
                Task<std::optional<QString>> summarising = deliverySummary(measuring, source.audioFiles);
                source.summary = co_await summarising;
                token.throwIfCancelled();
                Task<void> delivering = deliver(resolution.text, resolution.message, recovering, source, task);
                co_await delivering;
                finished = true;
            }
        }
    } catch (const CancellationError &) {
        // The outcome is only noted here. Setting a status before the ownership check below could
        // overwrite that of a newer task.
        cancelled = true;
    } catch (const std::exception &) {
        (token.isCancelled() ? cancelled : errored) = true;
    }

    // A user cancel moved the task on and owns the take from here.
    if (!isCurrentTask(task))
        co_return;

    // At most one branch applies. A finished take matches none, because deliver() or the no-speech
    // branch has set its status already.
    if (failureMessage) {
        setStatus(Status::failed(told(*failureMessage)));
        refreshPendingRecordings();
    } else if (cancelled) {
        setStatus(Status::failed(cancelledMessage));
    } else if (errored) {
        setStatus(Status::failed(told(transcriptionFailedMessage)));
    }
    endOfRunReset();
}

Task<void> DictationCoordinator::processSingleRecording(QString url, bool recovering, quint64 task,
                                                       CancellationToken token)
{
    AppSettings &settings = m_services.settings;
    // rememberDetectedLanguage() keeps the first code it gets, so one left from an earlier take
    // would hide the language of this file.
    m_lastDetectedLanguageCode.reset();
    setLanguageNotice(QString());

    const bool translating = m_takeMode == DictationTakeMode::translate;
    const QString target = translating ? translatorTarget().rawValue() : QString();
    // A single file has no manifest, so mode and settings decide. For the target "en" the
    // recogniser itself translates; for "de" it returns the text as spoken, and the target is
    // handed to resolve(). When not translating, the target is empty and the flag is false.
    const SpeechLanguage language =
        translating ? SpeechLanguage(SpeechLanguage::automatic) : settings.selectedLanguage();
    const bool translateToEnglish = target == QLatin1String("en");

    std::optional<TranscriptionOutput> output;
    std::exception_ptr failure;
    try {
        output = co_await m_runner->wait(m_services.transcriber.transcribe(url, language, translateToEnglish, token));
        // A cancel that arrives just as the text is ready counts as a failure, so the text is
        // dropped and the cancel message is shown below.
        token.throwIfCancelled();
    } catch (const std::exception &) {
        output.reset();
        failure = std::current_exception();
    }
    if (!isCurrentTask(task))
        co_return;
    if (!output) {
        QString message = transcriptionFailedMessage;
        // Cancel is tested first, since the error of a stopped recogniser says nothing about the
        // file. The file is kept in each of these cases.
        if (token.isCancelled())
            message = cancelledMessage;
        else if (isNotWAV(failure))
            message = notWAVMessage;
        else if (const std::optional<QString> cause = recognitionMessage(failure))
            message = *cause + QStringLiteral(" The recording is available to retry or discard.");
        setStatus(Status::failed(message));
        endOfRunReset();
        co_return;
    }

    m_lastFormattingLanguage = output->formattingLanguage;
    rememberDetectedLanguage(output->detectedLanguageCode);
    learnCorrections(output->text, output->formattingLanguage);
    const QString cleaned = cleanedTranscript(output->text, output->formattingLanguage);

    const std::optional<SummaryFuture> measuring = measureDelivery({url});
    const bool instructedEdit = m_takeMode == DictationTakeMode::edit && !isBlank(m_prefilledPhrase);
    if (!instructedEdit) {
        Task<SpeechCheck> checking = checkSpeech({url});
        const SpeechCheck speech = co_await checking;
        if (!isCurrentTask(task))
            co_return;
        if (isBlank(cleaned) || !speech.sustained) {
            // A retried file stays, and the message says so.
            if (recovering)
                setStatus(Status::failed(speech.audible ? noClearSpeechKeptMessage : noSpeechKeptMessage));
            else
                setStatus(Status::failed(speech.audible ? noClearSpeechMessage : noSpeechMessage));
            // Only a fresh take's file is removed. If that fails, the status already shown stands.
            if (!recovering) {
                try {
                    m_archive.discard(url);
                } catch (const std::exception &) {
                }
            }
            endOfRunReset();
            co_return;
        }
    }

    Task<TakeResolution> resolving = resolve(cleaned, translateToEnglish, target);
    const TakeResolution resolution = co_await resolving;
    Task<std::optional<QString>> summarising = deliverySummary(measuring, {url});
    const std::optional<QString> summary = co_await summarising;
    if (!isCurrentTask(task))
        co_return;
    // Last point at which a cancel still prevents delivery. The task is still current here, so
    // this run has to set the status itself.
    if (token.isCancelled()) {
        setStatus(Status::failed(cancelledMessage));
        endOfRunReset();
        co_return;
    }

    // The journal stays null, and that is how deliver() knows to keep and remove one file instead
    // of a session folder.
    DeliverySource source;
    source.file = url;
    source.id = idOfFile(url);
    source.createdAt = creationTimeOf(url, m_services.clock.currentDateTime());
    source.audioFiles = QStringList{url};
    source.summary = summary;
    Task<void> delivering = deliver(resolution.text, resolution.message, recovering, source, task);
    co_await delivering;
    if (isCurrentTask(task))
        endOfRunReset();
}

// Hands the text over first, then stores history, and removes the recording last, so that the
// audio outlives each step that can fail. The run's state is left for the caller to reset.
Task<void> DictationCoordinator::deliver(QString text, QString message, bool recovering, DeliverySource source,
                                         quint64 task)
{
    AppSettings &settings = m_services.settings;
    // The final text replaces the preview; a later retry starts afresh.
    m_lastCleanedSourceRaw.clear();
    m_livePreview.clear();
    setLastTranscript(text);
    QString completion = message;
    setCompletionMessage(completion);
    setHistorySaved(false);
    bool noteFailed = false;

    // A retry is neither inserted nor sent to a note, as the place the user was dictating into may
    // be long gone; its text is only shown and stored in history.
    if (!recovering) {
        if (m_noteCompletion) {
            // The copy keeps the callback alive even if calling it clears the member. A note takes
            // precedence over insertion, and a failed one keeps the recording pending.
            const NoteCompletion note = m_noteCompletion;
            if (note(text)) {
                completion = QStringLiteral("Your text was saved to the original note.");
            } else {
                completion = QStringLiteral("The note could not be saved. Your text is available below to copy or export.");
                noteFailed = true;
            }
        } else if (!m_isInAppTake && settings.insertAutomatically()) {
            TakeTiming::stamp("insertion start");
            // Inserting runs the event loop (it waits for keys to be let go,
            // types in runs). The text may already be in the application, so
            // an Escape meanwhile must not drop the take's history and audio.
            m_inserting = true;
            const QString inserted = m_services.inserter.insert(text).message();
            m_inserting = false;
            TakeTiming::stamp("insertion end");
            if (!isCurrentTask(task))
                co_return;
            // The plain ready message is replaced, while any other message from resolving is kept
            // in front: "A" and "B" become "A B".
            completion = completion == TakeResolver::readyMessage ? inserted : completion + u' ' + inserted;
        }
        if (m_microphoneStopped)
            completion = (completion + microphoneStoppedSentence).trimmed();
        setCompletionMessage(completion);
    }

    // The text has been handed over: from here a cancel has nothing to undo,
    // and must not delete the audio while it is being kept.
    m_isDelivering = true;
    bool keepPending = noteFailed;
    // With history off, nothing needs the audio after the handover, so the recording is removed
    // below unless the note failed.
    if (settings.saveTranscriptHistory() && settings.historyRetention() != HistoryRetention::never) {
        TakeHistory &history = m_services.history;
        history.prune(settings.historyRetention(), m_services.clock.currentDateTime());
        // An empty text is not stored, and nothing waits for it.
        if (!isBlank(text)) {
            const bool stored = history.add(text, source.createdAt, source.id);
            setHistorySaved(stored);
            if (!stored) {
                keepPending = true;
            } else if (settings.keepHistoryAudio()) {
                // Awaited before the removal below, which would otherwise delete the folder or
                // file while history is still working on it. Audio is kept only for an entry that
                // was stored.
                const QFuture<bool> keeping = source.journal
                                                  ? history.preserveSessionAudio(source.journal->sessionDirectory(),
                                                                                 source.id)
                                                  : history.preserveFileAudio(source.file, source.id);
                bool audioKept = false;
                try {
                    audioKept = co_await m_runner->wait(keeping);
                } catch (const std::exception &) {
                }
                // Deleting the only copy of the audio now would lose it.
                if (!audioKept)
                    keepPending = true;
            }
        }
    }

    if (keepPending) {
        setCompletionMessage(m_completionMessage + recoverySentence);
        noteDelivery(source.summary);
    } else {
        // The summary is added before the removal, so a deletion warning ends up last in the
        // message. A failed removal does not undo the delivery: the take still completes.
        noteDelivery(source.summary);
        try {
            if (source.journal) {
                // A long take's folder holds many files.
                const QFuture<void> removing = QtConcurrent::run(&BackgroundWork::pool(),
                    [folder = source.journal->sessionDirectory()] { PrivateFileSystem::removeWithoutFollowingLinks(folder); });
                co_await m_runner->wait(removing);
            } else {
                m_archive.discard(source.file);
            }
        } catch (const std::exception &) {
            setCompletionMessage(m_completionMessage + deletionWarning);
        }
    }
    // The flag is cleared before the status changes, and the status comes last, so whoever reacts
    // to completed finds the message and the history flag already final.
    m_isDelivering = false;
    TakeTiming::stamp("delivered");
    setStatus(Status::completed());
}

void DictationCoordinator::noteDelivery(const std::optional<QString> &summary)
{
    // The setting is read once more, because keeping the audio may have taken a while since the
    // summary was made.
    if (!m_services.settings.showDeliverySense() || !summary)
        return;
    setCompletionMessage(m_completionMessage.isEmpty() ? *summary : m_completionMessage + u' ' + *summary);
}
