/*
 * Runs recognition jobs in a child process, one JSON object per line each way over two pipes. The
 * constructor starts the child; the first job, or awaitReady, then reads its ready line before any
 * request is written. A job takes m_lock, writes its request, and reads lines through readReply,
 * readResponse and waitForOutput, with unread bytes kept in m_pending between calls. An exception
 * inside a job or the ready wait sets m_failedFlag, and later jobs are refused at the start.
 * Cancelling works on the process and not on the lock, so it reaches a job that is still waiting.
 */
#include "PrivateSpeechWorker.h"

#include "Common/DictationError.h"
#include "ModelHeader.h"
#include "Platform/PrivateFiles.h"
#include "Platform/TakeTiming.h"
#include "WorkerExitStatus.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Does nothing for -1 and leaves -1 behind, so the clean-up paths may call it again on the same
// descriptor without closing a number that was reused meanwhile.
void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The descriptor becomes -1 before the result is looked at: even when this throws, the
// constructor's clean-up skips it. EINTR is no failure, since Linux has released the descriptor by
// then.
void closeOrThrow(int &fd)
{
    const int result = ::close(fd);
    fd = -1;
    if (result != 0 && errno != EINTR)
        throw SystemError::fromErrno(errno, QStringLiteral("Could not close the worker pipe"));
}

// A file that cannot be examined counts as 0 bytes; the job still runs, and its bound just has no
// share for the audio.
qint64 sizeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return static_cast<qint64>(info.st_size);
}

// How long a job waits for the output of a cancelled worker to close: by
// then even the kill after the grace has ended it.
constexpr auto cancelledWorkerWait = CancellableProcess::killGrace + std::chrono::milliseconds(1000);

} // namespace

// 44 bytes are taken off for the WAV header and 32000 bytes make one second. With the default
// values a file of 320044 bytes is 10 seconds long: 20 s for the answer plus 2.0 * 10 s gives 40
// s, or 100 s while loading. A file shorter than the header counts as 0 seconds, and a negative
// perAudioSecond as 0.
std::chrono::milliseconds RecognitionDeadlines::forFile(qint64 fileBytes, bool loading) const
{
    const double seconds = std::max<qint64>(0, fileBytes - 44) / 32000.0;
    const auto audio = std::chrono::milliseconds(std::llround(std::max(0.0, perAudioSecond) * seconds * 1000.0));
    return answer + audio + (loading ? startup : std::chrono::milliseconds(0));
}

PrivateSpeechWorker::PrivateSpeechWorker(const QString &executable, const QString &model, const QString &vadModel,
                                         Deadlines deadlines)
    : m_model(model), m_vadModel(vadModel), m_deadlines(deadlines),
      m_process(std::make_shared<CancellableProcess>(executable, QStringList{model, vadModel}))
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        throw SystemError::fromErrno(errno, QStringLiteral("Could not create the worker pipe"));
    // O_CLOEXEC keeps all four ends from leaking into other programs this process starts; a leaked
    // write end would hide the end of a pipe from its reader.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        // Saved first, because the two closes may overwrite errno.
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        throw SystemError::fromErrno(error, QStringLiteral("Could not create the worker pipe"));
    }
    int inputRead = input[0];
    int outputWrite = output[1];
    m_inputWrite = input[1];
    m_outputRead = output[0];
    m_process->setStandardInput(inputRead);
    m_process->setStandardOutput(outputWrite);
    // The destructor does not run for an object whose constructor throws, so each failure path
    // from here on has to close the descriptors itself.
    try {
        m_process->launch();
    } catch (...) {
        closeQuietly(inputRead);
        closeQuietly(outputWrite);
        closeQuietly(m_inputWrite);
        closeQuietly(m_outputRead);
        throw;
    }
    // The child holds its own copies now; ours would keep the pipes open
    // after the worker is gone.
    try {
        closeOrThrow(inputRead);
        closeOrThrow(outputWrite);
    } catch (...) {
        // Whichever end closeOrThrow has already dealt with is -1 and is skipped. The child is
        // running by now, so it has to be cancelled as well.
        closeQuietly(inputRead);
        closeQuietly(outputWrite);
        m_process->cancel();
        closeQuietly(m_inputWrite);
        closeQuietly(m_outputRead);
        throw;
    }
}

// Takes no lock, so no job may still be running on this object: it would go on using descriptors
// that are closed here.
PrivateSpeechWorker::~PrivateSpeechWorker()
{
    m_process->cancel();
    closeQuietly(m_inputWrite);
    closeQuietly(m_outputRead);
}

// Waits for m_lock, so during a job this returns only when the job has ended.
bool PrivateSpeechWorker::isReady() const
{
    std::lock_guard lock(m_lock);
    return m_ready;
}

bool PrivateSpeechWorker::isUsable() const
{
    // Not under m_lock: a job may hold it for as long as its deadline, and
    // the transcriber asks while choosing a worker for the next file.
    return !m_failedFlag.load() && !m_process->isCancelled();
}

// The size counts UTF-16 units, and a grapheme cluster has at least one, so a prompt within the
// limit by units needs no scan. Cutting at a cluster boundary never splits a surrogate pair or a
// combined character: 8001 units holding one two-unit emoji are 8000 clusters, and the prompt is
// sent whole.
QString PrivateSpeechWorker::truncatedPrompt(const QString &prompt)
{
    if (prompt.size() <= promptCharacterLimit)
        return prompt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, prompt);
    int count = 0;
    qsizetype position = 0;
    while (count < promptCharacterLimit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return prompt;
        position = next;
        ++count;
    }
    return prompt.left(position);
}

PrivateSpeechWorker::Result PrivateSpeechWorker::transcribe(const QString &audioPath, const QString &prompt,
                                                            const QString &language, int threads, bool translate,
                                                            const CancellationToken &cancellation)
{
    // A take cancelled before its job started leaves the worker running for the next one.
    cancellation.throwIfCancelled();
    // The callback shares ownership of the process, so it does not depend on this object's
    // lifetime. It goes around m_lock, which the job holds, and the closing output then wakes the
    // waiting read.
    std::shared_ptr<CancellableProcess> process = m_process;
    const auto registration = cancellation.onCancel([process] { process->cancel(); });
    return executeTranscribeJob(audioPath, prompt, language, threads, translate);
}

PrivateSpeechWorker::Result PrivateSpeechWorker::executeTranscribeJob(const QString &audioPath, const QString &prompt,
                                                                      const QString &language, int threads,
                                                                      bool translate)
{
    std::lock_guard lock(m_lock);
    // Half a reply may wait in the pipe, or the worker is gone.
    if (m_failedFlag.load())
        throw DictationError::transcriptionFailed(RecognitionMessages::stoppedUnexpectedly);
    try {
        return runJob(audioPath, prompt, language, threads, translate);
    } catch (...) {
        // Set while m_lock is still held, so a job queued behind this one finds the flag and
        // throws before it touches the pipes.
        m_failedFlag.store(true);
        throw;
    }
}

void PrivateSpeechWorker::awaitReady()
{
    std::lock_guard lock(m_lock);
    if (m_ready)
        return;
    if (m_failedFlag.load())
        throw DictationError::transcriptionFailed(RecognitionMessages::stoppedUnexpectedly);
    try {
        // No file is known yet, so the bound has no audio share: 60 s plus 20 s with the defaults.
        readReadyLine(std::chrono::steady_clock::now() + m_deadlines.startup + m_deadlines.answer);
    } catch (...) {
        m_failedFlag.store(true);
        throw;
    }
}

// Call with m_lock held; it reads the pipe and sets m_ready.
void PrivateSpeechWorker::readReadyLine(Deadline deadline)
{
    QJsonObject first;
    try {
        first = readResponse(deadline);
    } catch (const DictationError &error) {
        // This text means the output ended before a ready line came. The exit status may tell why,
        // so throwStartFailure replaces the general message; other errors pass through unchanged.
        if (error.detail() == RecognitionMessages::stoppedUnexpectedly)
            throwStartFailure();
        throw;
    }
    if (first.value(QStringLiteral("ready")) != QJsonValue(true))
        throw DictationError::transcriptionFailed(RecognitionMessages::couldNotStart);
    m_ready = true;
}

PrivateSpeechWorker::Result PrivateSpeechWorker::runJob(const QString &audioPath, const QString &prompt,
                                                        const QString &language, int threads, bool translate)
{
    const qint64 size = sizeOf(audioPath);
    // The load reports nothing: it has the load's share of the bound in one.
    if (!m_ready)
        readReadyLine(std::chrono::steady_clock::now() + m_deadlines.forFile(size, true));

    // A new id for each request ties the reply to it. The comparison is exact, so the worker has
    // to return it letter for letter.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QJsonObject request;
    request.insert(QStringLiteral("id"), id);
    request.insert(QStringLiteral("audio"), audioPath);
    request.insert(QStringLiteral("prompt"), truncatedPrompt(prompt));
    request.insert(QStringLiteral("language"), language);
    request.insert(QStringLiteral("threads"), threads);
    request.insert(QStringLiteral("translate"), translate);
    request.insert(QStringLiteral("progress"), true);
    // A latency trace asks the worker for its decoder's share.
    if (TakeTiming::category().isInfoEnabled())
        request.insert(QStringLiteral("timing"), true);
    // JSON escapes line feeds inside strings, so even a prompt of several lines stays on one line
    // and the appended line feed is the only one.
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    line.append('\n');
    const double sentAt = TakeTiming::nowMs();
    TakeTiming::stamp("worker request sent");
    writeAll(line);

    // The models are loaded by now, so the bound leaves out the start-up share.
    const QJsonObject reply = readReply(id, m_deadlines.forFile(size, false));
    TakeTiming::stamp("worker reply", TakeTiming::nowMs() - sentAt);
    const QJsonValue replyId = reply.value(QStringLiteral("id"));
    const QJsonValue text = reply.value(QStringLiteral("text"));
    // The worker's memory ran short in this decode: its own word for it,
    // so no other recogniser loads the same model for the file.
    if (replyId == QJsonValue(id) && reply.value(QStringLiteral("outOfMemory")) == QJsonValue(true))
        throw ModelLoadFailure(ModelLoadFailure::File::speechModel, ModelLoadFailure::Cause::outOfMemory,
                               DictationError::transcriptionFailed(
                                   RecognitionMessages::outOfMemory(QFileInfo(m_model).fileName())));
    // An empty text is a valid result; a missing text, a foreign id or an error key next to a text
    // is not.
    if (!replyId.isString() || replyId.toString() != id || !text.isString()
        || reply.contains(QStringLiteral("error")))
        throw DictationError::transcriptionFailed(RecognitionMessages::couldNotComplete);

    const QJsonValue decoderMs = reply.value(QStringLiteral("decoderMs"));
    if (decoderMs.isDouble())
        TakeTiming::stamp("worker decode", decoderMs.toDouble());

    Result result;
    result.text = text.toString();
    const QJsonValue languageValue = reply.value(QStringLiteral("language"));
    if (languageValue.isString())
        result.detectedLanguage = languageValue.toString();
    return result;
}

// The deadline is computed anew for each line, so it limits silence and not the whole decode: with
// a bound of 40 s, a decode of three minutes succeeds if progress comes every 30 s.
QJsonObject PrivateSpeechWorker::readReply(const QString &id, std::chrono::milliseconds silence)
{
    for (;;) {
        const QJsonObject line = readResponse(std::chrono::steady_clock::now() + silence);
        // A progress line carries neither text nor error; one for another
        // request means the pipe is out of step.
        if (!line.contains(QStringLiteral("progress")) || line.contains(QStringLiteral("text"))
            || line.contains(QStringLiteral("error")))
            return line;
        if (line.value(QStringLiteral("id")) != QJsonValue(id))
            throw DictationError::transcriptionFailed(RecognitionMessages::couldNotComplete);
    }
}

// A pipe may accept only part of the bytes, so the loop goes on from what was written; an
// interrupted call is repeated from the same place.
void PrivateSpeechWorker::writeAll(const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(m_inputWrite, bytes.constData() + written,
                                       static_cast<size_t>(bytes.size() - written));
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError::fromErrno(errno, QStringLiteral("Could not write to the speech worker"));
        }
        written += result;
    }
}

// Turns the way the process ended into an exception. Without a status within two seconds, or after
// a cancel, the ending says nothing about the model files, so the general message is used.
void PrivateSpeechWorker::throwStartFailure()
{
    // The output closed: the worker is exiting, so its status is moments away.
    const std::optional<int> status =
        m_process->waitForExit(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    if (!status || m_process->isCancelled())
        throw DictationError::transcriptionFailed(RecognitionMessages::stoppedUnexpectedly);
    using File = ModelLoadFailure::File;
    using Cause = ModelLoadFailure::Cause;
    const QString speechName = QFileInfo(m_model).fileName();
    // Has to come before the switch: WEXITSTATUS has a meaning only for a process that exited by
    // itself.
    if (WIFSIGNALED(*status)) {
        const int signal = WTERMSIG(*status);
        // Gives null for a signal number it does not know; the message then shows the number.
        const char *description = ::sigdescr_np(signal);
        throw ModelLoadFailure(File::speechModel, Cause::ended,
                               DictationError::transcriptionFailed(RecognitionMessages::endedWhileLoading(
                                   speechName, description ? QString::fromLatin1(description)
                                                           : QStringLiteral("signal %1").arg(signal))));
    }
    // The worker's status says a read failed; the system's reason is found
    // again here, where it can be put into words.
    const auto readFailure = [](const QString &path, bool vad) {
        // The result is empty when the file can be read on this second look, since the cause may
        // have gone in the meantime.
        const std::string native = QFile::encodeName(path).toStdString();
        const ModelHeader::Check check = vad ? ModelHeader::checkVadModel(native) : ModelHeader::checkSpeechModel(native);
        return check.verdict == ModelHeader::Verdict::unreadable ? PrivateFiles::errorText(check.error) : QString();
    };
    switch (WEXITSTATUS(*status)) {
    case WorkerExitStatus::speechModelFailed:
        throw ModelLoadFailure(File::speechModel, Cause::damaged,
                               DictationError::transcriptionFailed(
                                   RecognitionMessages::speechModelUnloadable(speechName)));
    case WorkerExitStatus::vadModelFailed:
        throw ModelLoadFailure(File::vadModel, Cause::damaged,
                               DictationError::transcriptionFailed(RecognitionMessages::vadModelUnloadable));
    case WorkerExitStatus::speechModelUnreadable:
        throw ModelLoadFailure(File::speechModel, Cause::unreadable,
                               DictationError::transcriptionFailed(RecognitionMessages::speechModelUnreadable(
                                   speechName, readFailure(m_model, false))));
    case WorkerExitStatus::vadModelUnreadable:
        throw ModelLoadFailure(File::vadModel, Cause::unreadable,
                               DictationError::transcriptionFailed(
                                   RecognitionMessages::vadModelUnreadable(readFailure(m_vadModel, true))));
    case WorkerExitStatus::outOfMemory:
        throw ModelLoadFailure(File::speechModel, Cause::outOfMemory,
                               DictationError::transcriptionFailed(RecognitionMessages::outOfMemory(speechName)));
    default:
        throw DictationError::transcriptionFailed(RecognitionMessages::stoppedUnexpectedly);
    }
}

// Returns once the worker's output can be read; throws when the deadline
// passes first (the worker is then ended).
void PrivateSpeechWorker::waitForOutput(Deadline deadline)
{
    // Counts from when this call first sees the cancel, not from the cancel itself.
    std::optional<Deadline> cancelledAt;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Tested before the deadline: once the process is cancelled, a passed deadline no longer
        // matters and only the shorter wait for the output to close applies.
        if (m_process->isCancelled()) {
            // The kill closes the output; a child of the worker that kept it
            // open must not hold this job.
            if (!cancelledAt)
                cancelledAt = now;
            else if (now - *cancelledAt >= cancelledWorkerWait)
                throw DictationError::transcriptionFailed(RecognitionMessages::stoppedUnexpectedly);
        } else if (now >= deadline) {
            m_process->cancel();
            throw DictationError::transcriptionFailed(RecognitionMessages::noAnswer);
        }
        // Short steps, so a cancel is seen without a wake-up of its own.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // After a cancel the time left can be negative, and poll would take that as waiting
        // without end; the lower limit of 1 ms prevents it. With 250 ms left the step is 100 ms.
        const int step = int(std::clamp<qint64>(left.count(), 1, 100));
        pollfd descriptor{m_outputRead, POLLIN, 0};
        const int result = ::poll(&descriptor, 1, step);
        if (result < 0 && errno != EINTR)
            throw SystemError::fromErrno(errno, QStringLiteral("Could not read from the speech worker"));
        // Also true when the other end has closed; the read that follows then returns 0 and
        // reports it.
        if (result > 0)
            return;
    }
}

QJsonObject PrivateSpeechWorker::readResponse(Deadline deadline)
{
    // Bytes after a line feed stay in m_pending for the next reply, so reading
    // in blocks loses nothing that one-byte reads would have kept.
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype newline = m_pending.indexOf('\n', searchFrom);
        if (newline >= 0) {
            // The index equals the line's length, so 3999999 bytes pass and 4000000 are refused.
            if (newline >= replyByteLimit)
                throw DictationError::transcriptionFailed(RecognitionMessages::invalidResponse);
            const QByteArray line = m_pending.left(newline);
            m_pending.remove(0, newline + 1);
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
            if (parseError.error != QJsonParseError::NoError)
                throw SystemError(QStringLiteral("The speech worker's reply is not valid JSON: ")
                                  + parseError.errorString());
            if (!document.isObject())
                throw DictationError::transcriptionFailed(RecognitionMessages::invalidResponse);
            return document.object();
        }
        // Stops a line that never ends from filling memory.
        if (m_pending.size() >= replyByteLimit)
            throw DictationError::transcriptionFailed(RecognitionMessages::invalidResponse);
        // The bytes up to here hold no line feed, so the next search covers only the new block.
        searchFrom = m_pending.size();
        waitForOutput(deadline);
        char block[65536];
        const ssize_t result = ::read(m_outputRead, block, sizeof block);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError::fromErrno(errno, QStringLiteral("Could not read from the speech worker"));
        }
        // End of the output: an unfinished line in m_pending is not used as a reply. readReadyLine
        // recognises this very message.
        if (result == 0)
            throw DictationError::transcriptionFailed(RecognitionMessages::stoppedUnexpectedly);
        m_pending.append(block, result);
    }
}
