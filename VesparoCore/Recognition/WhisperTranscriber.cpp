/*
 * Turns a recording into text by one of two engines. transcribe() settles language and model, then
 * sends the file by its size straight to transcribeSingleFile() or through transcribeLongAudio(),
 * which calls the same method for each chunk. That method tries the long-lived worker first and
 * hands the file to transcribeWithTool() when the worker is absent, fails or returns looping text.
 * A worker that failed is dropped, so a later file starts a new one. m_lock guards the worker, the
 * helper directory, the deadlines and the list of running tools; it is not held while a file is
 * recognised.
 */
#include "WhisperTranscriber.h"

#include "Audio/AudioFileError.h"
#include "Audio/WAVAudioChunker.h"
#include "CommandLineRecognizer.h"
#include "Common/DictationError.h"
#include "Platform/AppPaths.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's size from the file system; a failure to read it is thrown.
qint64 fileSize(const QString &path)
{
    struct stat info {};
    // The encoded path is a temporary that lives until the end of this full expression, so the
    // pointer stays valid during the call.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        throw SystemError::fromErrno(errno, QStringLiteral("Could not read the attributes of ") + path);
    return static_cast<qint64>(info.st_size);
}

// WAV helper failures in the shape callers of the transcriber expect.
[[noreturn]] void rethrowAudioError(const AudioFileError &error)
{
    // Only an invalid WAV becomes a DictationError; every other kind turns into a SystemError, so
    // callers can tell a bad recording from a failed file operation.
    if (error.kind() == AudioFileError::Kind::invalidWAV)
        throw DictationError::transcriptionFailed(error.reason());
    throw SystemError(error.message());
}

// A readable file that is no WAV at all fails with the chunker's message
// (otherwise it would read as a recording without speech).
void requireWAV(const QString &path)
{
    // Not a regular file: the read that follows reports it.
    int fd = -1;
    if (PrivateFiles::openForReading(path, fd) != 0)
        return;
    QFile file;
    // AutoCloseHandle hands the descriptor to the QFile once the open succeeds; after a failed
    // open it still belongs to this function and is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    try {
        // The first 4096 bytes are enough for this check. The returned bounds are ignored: only an
        // exception matters here.
        WAVAudioChunker::pcmPayloadBounds(file.read(4096));
    } catch (const AudioFileError &error) {
        rethrowAudioError(error);
    }
}

// Deletes the folder when the scope ends, also when an exception leaves it. The test for an empty
// path matters: a QDir made from an empty path stands for the working directory, which would then
// be deleted.
struct FolderGuard {
    QString path;
    ~FolderGuard()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

} // namespace

// Services holds references and the model manager is kept by reference too, so all of them must
// outlive the transcriber.
WhisperTranscriber::WhisperTranscriber(Services services, ModelManager &modelManager)
    : m_services(services), m_modelManager(modelManager), m_loadRecord(ModelLoadRecord::shared()),
      m_helperDirectory(AppPaths::executableDirectory())
{
    // A write to a pipe whose reader has exited raises SIGPIPE, which ends the program by default;
    // this runs before any helper is started.
    CancellableProcess::ignoreSigpipe();
}

WhisperTranscriber::~WhisperTranscriber()
{
    // Cancels the helpers but does not wait for a transcribe() on another thread. Such a call must
    // have returned by now, because it uses the members and its tool callbacks capture this.
    shutdown();
}

// Applies from the next worker start or tool run. A usable worker that is already running stays,
// since workerFor() compares the model and not the directory.
void WhisperTranscriber::setHelperDirectory(const QString &directory)
{
    std::lock_guard lock(m_lock);
    m_helperDirectory = directory;
}

QString WhisperTranscriber::helperDirectory() const
{
    std::lock_guard lock(m_lock);
    return m_helperDirectory;
}

void WhisperTranscriber::setDeadlines(PrivateSpeechWorker::Deadlines deadlines)
{
    std::lock_guard lock(m_lock);
    m_deadlines = deadlines;
}

PrivateSpeechWorker::Deadlines WhisperTranscriber::deadlines() const
{
    std::lock_guard lock(m_lock);
    return m_deadlines;
}

pid_t WhisperTranscriber::workerProcessId() const
{
    std::lock_guard lock(m_lock);
    return m_worker ? m_worker->process()->pid() : -1;
}

// helperDirectory() takes m_lock, and std::mutex is not recursive, so this must not be called with
// the lock held.
std::optional<QString> WhisperTranscriber::workerExecutable() const
{
    const QString path = helperDirectory() + QLatin1Char('/') + workerExecutableName;
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable())
        return path;
    return std::nullopt;
}

// Asked anew for each file and chunk, so a long transcription drops from 6 threads to 2 at the
// next chunk when a capture begins.
int WhisperTranscriber::threadCount() const
{
    return isCapturingAudio() ? threadsWhileCapturing : threadsOtherwise;
}

SpeechLanguage WhisperTranscriber::recognitionLanguage(const std::optional<SpeechLanguage> &language,
                                                       bool translateToEnglish) const
{
    // A translation ignores the language passed in: French with translateToEnglish still gives
    // automatic. Without translation the caller's language wins over the one in the settings.
    if (translateToEnglish)
        return SpeechLanguage::automatic;
    return language.value_or(m_services.settings.selectedLanguage());
}

void WhisperTranscriber::prepare(SpeechLanguage language)
{
    const QString model = m_modelManager.modelURL(language);
    const QString vadModel = m_modelManager.vadModelURL();
    // A missing file ends this silently; transcribe() reports it when a take really needs it.
    if (!QFileInfo::exists(model) || !QFileInfo::exists(vadModel) || !workerExecutable())
        return;
    // The result is not needed here: the worker stays in m_worker, where awaitPreparedWorker() and
    // the next transcription find it.
    workerFor(model, vadModel);
}

std::shared_ptr<PrivateSpeechWorker> WhisperTranscriber::workerFor(const QString &model, const QString &vadModel)
{
    const std::optional<QString> executable = workerExecutable();
    if (!executable)
        return nullptr;
    // Lookup, replacement and start happen under one lock, so two threads cannot each start a
    // worker. The program path was fetched before, because that call takes the same lock.
    std::lock_guard lock(m_lock);
    // A worker that failed, timed out or was cancelled may still be stuck in
    // a job: never queue the next file behind it.
    if (m_worker && m_worker->model() == model && m_worker->isUsable())
        return m_worker;
    if (m_worker) {
        m_worker->process()->cancel();
        m_worker.reset();
    }
    // A failed start is not an error for the caller: it gets a null pointer and uses the
    // command-line tool.
    try {
        m_worker = std::make_shared<PrivateSpeechWorker>(*executable, model, vadModel, m_deadlines);
    } catch (const std::exception &) {
        m_worker.reset();
    }
    return m_worker;
}

void WhisperTranscriber::awaitPreparedWorker()
{
    // The pointer is copied under the lock and awaited without it. Holding the lock here would
    // keep shutdown() from cancelling a worker that is slow to load, while the copy keeps the
    // object alive if it is dropped meanwhile.
    std::shared_ptr<PrivateSpeechWorker> worker;
    {
        std::lock_guard lock(m_lock);
        worker = m_worker;
    }
    if (!worker)
        return;
    try {
        worker->awaitReady();
        noteLoaded(worker);
    } catch (const ModelLoadFailure &failure) {
        noteLoadFailure(failure, worker);
        dropWorker(worker);
    } catch (const std::exception &) {
        dropWorker(worker);
    }
}

void WhisperTranscriber::noteLoadFailure(const ModelLoadFailure &failure,
                                         const std::shared_ptr<PrivateSpeechWorker> &worker)
{
    // Only a file that was read and did not load is damaged: an unreadable
    // one is found as such by whoever looks, and neither a lack of memory
    // nor a worker ended by a signal is a fault of the file.
    if (failure.cause() != ModelLoadFailure::Cause::damaged)
        return;
    m_loadRecord.recordFailure(failure.file() == ModelLoadFailure::File::speechModel ? worker->model()
                                                                                      : worker->vadModel());
}

void WhisperTranscriber::noteLoaded(const std::shared_ptr<PrivateSpeechWorker> &worker)
{
    m_loadRecord.recordLoaded(worker->model());
    m_loadRecord.recordLoaded(worker->vadModel());
}

void WhisperTranscriber::dropWorker(const std::shared_ptr<PrivateSpeechWorker> &worker)
{
    worker->process()->cancel();
    std::lock_guard lock(m_lock);
    // Another thread may have put a new worker in place since the caller took its pointer; only
    // the failed one is cleared.
    if (m_worker == worker)
        m_worker.reset();
}

// Takes the worker and the tool processes out under the lock and cancels them after releasing it,
// so a run that ends meanwhile can take the lock to remove itself. This is no final state: a later
// prepare() or transcribe() may start a worker again.
void WhisperTranscriber::shutdown()
{
    std::shared_ptr<PrivateSpeechWorker> worker;
    QList<std::shared_ptr<CancellableProcess>> processes;
    {
        std::lock_guard lock(m_lock);
        worker = std::move(m_worker);
        m_worker.reset();
        processes = std::move(m_activeProcesses);
        m_activeProcesses.clear();
    }
    if (worker)
        worker->process()->cancel();
    for (const auto &process : processes)
        process->cancel();
}

QString WhisperTranscriber::collapsedIfWanted(const QString &text) const
{
    // The literal level keeps repeated phrases as they were recognised, so the loop test that
    // follows judges the raw text there and the collapsed text at the other levels.
    if (m_services.settings.cleanupLevel() == TranscriptCleanupLevel::literal)
        return text;
    return m_services.text.collapseRepeatedPhrases(text);
}

TranscriptionOutput WhisperTranscriber::transcribe(const QString &audioPath,
                                                   const std::optional<SpeechLanguage> &language,
                                                   bool translateToEnglish, const CancellationToken &cancellation)
{
    cancellation.throwIfCancelled();
    m_modelManager.ensureDirectories();

    const SpeechLanguage recognition = recognitionLanguage(language, translateToEnglish);
    const QString model = m_modelManager.modelURL(recognition);
    // Checked before the audio is touched, so a missing model is reported as such and not as a
    // failed recognition.
    if (!QFileInfo::exists(model))
        throw DictationError::missingModel(model);

    const qint64 size = fileSize(audioPath);
    const PathResult result = WAVAudioChunker::needsChunking(size)
        ? transcribeLongAudio(audioPath, recognition, translateToEnglish, cancellation)
        : transcribeSingleFile(audioPath, recognition, true, translateToEnglish, cancellation);

    TranscriptionOutput output;
    output.text = result.text;
    output.detectedLanguageCode = result.detectedCode;
    const bool automatic = recognition == SpeechLanguage::automatic;
    // This test comes first because a translation also has automatic as its recognition language.
    // An explicit language is next, and only an explicit Hinglish is romanised. With automatic
    // detection and output "en" the recogniser was already asked to translate, so the text is
    // formatted as English; otherwise the detected code decides.
    if (translateToEnglish) {
        output.formattingLanguage = SpeechLanguage::english;
    } else if (!automatic) {
        output.formattingLanguage = SpeechLanguage::formattingLanguage(result.detectedCode, recognition);
        if (recognition == SpeechLanguage::hinglish)
            output.text = m_services.text.romanizeHinglish(output.text);
    } else if (m_services.settings.automaticOutputLanguage().rawValue() == QLatin1String("en")) {
        output.formattingLanguage = SpeechLanguage::english;
    } else {
        output.formattingLanguage = SpeechLanguage::formattingLanguage(result.detectedCode, SpeechLanguage::automatic);
    }
    return output;
}

WhisperTranscriber::PathResult WhisperTranscriber::transcribeLongAudio(const QString &audioPath,
                                                                       SpeechLanguage language,
                                                                       bool translateToEnglish,
                                                                       const CancellationToken &cancellation)
{
    // Chunks go to a private job folder, never beside the recording.
    FolderGuard jobFolder{CommandLineRecognizer::makeJobFolder()};
    QStringList chunks;
    try {
        chunks = WAVAudioChunker::splitIntoOverlappingChunks(audioPath, jobFolder.path);
    } catch (const AudioFileError &error) {
        rethrowAudioError(error);
    }

    QStringList texts;
    std::optional<QString> detected;
    for (const QString &chunk : chunks) {
        // Checked between chunks so a cancelled take does not begin another one. Any exception
        // from a chunk ends the whole recording, with no partial text returned.
        cancellation.throwIfCancelled();
        const PathResult part = transcribeSingleFile(chunk, language, true, translateToEnglish, cancellation);
        const QString trimmed = part.text.trimmed();
        // Silent chunks come back empty and are left out, so the joining sees only real text.
        if (!trimmed.isEmpty())
            texts.append(trimmed);
        // The first chunk with a detected code speaks for the whole recording: none, "en", "fr"
        // gives "en".
        if (!detected && part.detectedCode)
            detected = part.detectedCode;
    }
    return {WAVAudioChunker::joinTranscripts(texts), detected};
}

WhisperTranscriber::PathResult WhisperTranscriber::transcribeSingleFile(const QString &audioPath,
                                                                        SpeechLanguage language, bool preferWorker,
                                                                        bool translateToEnglish,
                                                                        const CancellationToken &cancellation)
{
    cancellation.throwIfCancelled();
    requireWAV(audioPath);
    // Silence is a result and not a failure: empty text and no language. It is settled before the
    // voice detector is looked for, so a silent take succeeds without that file.
    if (!WAVAudioChunker::hasSustainedAudio(audioPath))
        return {};
    const QString vadModel = m_modelManager.vadModelURL();
    if (!QFileInfo::exists(vadModel))
        throw DictationError::transcriptionFailed(RecognitionMessages::vadModelMissing);

    const QString model = m_modelManager.modelURL(language);
    const QString code = language.whisperLanguageCode();

    const bool automatic = language == SpeechLanguage::automatic;
    // Translation happens on request, or when detection is automatic and the output setting is
    // "en". The dictionary prompt goes along with each translation and each explicit language;
    // only automatic detection without translation runs without a prompt.
    bool translate = false;
    bool buildPrompt = true;
    if (translateToEnglish) {
        translate = true;
    } else if (automatic) {
        translate = m_services.settings.automaticOutputLanguage().rawValue() == QLatin1String("en");
        buildPrompt = translate;
    }
    std::optional<QString> prompt;
    if (buildPrompt)
        prompt = SpeechLanguage::recognitionPrompt(m_services.dictionary.recognitionVocabulary());

    // For a chunk this is the chunk's own size, which decides on the worker and sets the tool's
    // time limit.
    const qint64 size = fileSize(audioPath);
    // A model the worker could not load fails the command-line tool too;
    // its message then says which file is at fault.
    std::optional<DictationError> loadFailure;
    // The limit is exclusive: a file of 1599999 bytes may go to the worker, one of 1600000 goes to
    // the tool.
    if (preferWorker && size < singlePassLimitBytes && workerExecutable()) {
        if (std::shared_ptr<PrivateSpeechWorker> worker = workerFor(model, vadModel)) {
            try {
                const PrivateSpeechWorker::Result reply = worker->transcribe(
                    audioPath, prompt.value_or(QString()), code, threadCount(), translate, cancellation);
                // A reply proves that both models loaded, so this is noted even if the text is
                // rejected below.
                noteLoaded(worker);
                const QString text = collapsedIfWanted(reply.text);
                if (!hasRepetitionLoop(text))
                    return {text, reply.detectedLanguage};
                // Looping text counts as a failure of this worker: it is dropped and the same file
                // goes to the tool.
                dropWorker(worker);
            } catch (const ModelLoadFailure &error) {
                noteLoadFailure(error, worker);
                dropWorker(worker);
                // The command-line tool would load the same model with no
                // look at the memory: a machine short of it would swap hard
                // or have a program killed, and fail the take all the same.
                if (error.cause() == ModelLoadFailure::Cause::outOfMemory
                    || error.cause() == ModelLoadFailure::Cause::ended)
                    throw;
                loadFailure = error;
            } catch (const std::exception &) {
                // Not shown to the user: the command-line tool gets the file instead.
                dropWorker(worker);
            }
        }
    }
    // Last resort, reached without a worker or after it failed. If the tool fails as well, a kept
    // load failure replaces its error, except after a cancellation, which must reach the caller as
    // one.
    try {
        return transcribeWithTool(audioPath, model, vadModel, code, prompt, translate, size, cancellation);
    } catch (const CancellationError &) {
        throw;
    } catch (const std::exception &) {
        if (loadFailure && !cancellation.isCancelled())
            throw *loadFailure;
        throw;
    }
}

WhisperTranscriber::PathResult WhisperTranscriber::transcribeWithTool(
    const QString &audioPath, const QString &model, const QString &vadModel, const QString &code,
    const std::optional<QString> &prompt, bool translate, qint64 size, const CancellationToken &cancellation)
{
    CommandLineRecognizer::Job job;
    job.model = model;
    job.audio = audioPath;
    job.vadModel = vadModel;
    job.whisperCode = code;
    job.prompt = prompt;
    job.translate = translate;
    job.threads = threadCount();
    job.timeLimit = deadlines().forFile(size, true);
    const QString executable = CommandLineRecognizer::cliExecutable(helperDirectory());
    // The two callbacks keep the process in m_activeProcesses for as long as it runs, which is how
    // shutdown() finds and cancels it from another thread.
    const CommandLineRecognizer::Result result = CommandLineRecognizer::run(
        executable, job, cancellation,
        [this](const std::shared_ptr<CancellableProcess> &process) {
            std::lock_guard lock(m_lock);
            m_activeProcesses.append(process);
        },
        [this](const std::shared_ptr<CancellableProcess> &process) {
            std::lock_guard lock(m_lock);
            m_activeProcesses.removeAll(process);
        });
    const QString text = collapsedIfWanted(result.text);
    // No engine is left to try after the tool, so here a loop is reported as an error.
    if (hasRepetitionLoop(text))
        throw DictationError::transcriptionFailed(RecognitionMessages::repeatedPhrase);
    return {text, result.detectedLanguage};
}

// Looks for a phrase of 2 to 6 words that occurs at least five times and fills at least half of
// the text. Twelve times "thank you" makes 24 words: the fifth occurrence gives 2 * 2 * 5 = 20,
// too few, and the sixth gives 24 and returns true. Texts under 24 words always pass.
bool WhisperTranscriber::hasRepetitionLoop(const QString &text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = text.toLower().split(whiteSpace, Qt::SkipEmptyParts);
    const qsizetype count = words.size();
    if (count < 24)
        return false;
    for (qsizetype length = 2; length <= 6; ++length) {
        QHash<QString, qsizetype> counts;
        QHash<QString, qsizetype> lastEnd;
        for (qsizetype i = 0; i + length <= count; ++i) {
            const QString phrase = words.mid(i, length).join(QLatin1Char(' '));
            const auto end = lastEnd.constFind(phrase);
            // Occurrences that overlap the last counted one are skipped, so "no no no no" holds
            // the phrase "no no" twice and not three times.
            if (end != lastEnd.constEnd() && *end > i)
                continue;
            lastEnd.insert(phrase, i + length);
            const qsizetype seen = ++counts[phrase];
            if (seen >= 5 && 2 * length * seen >= count)
                return true;
        }
    }
    return false;
}
