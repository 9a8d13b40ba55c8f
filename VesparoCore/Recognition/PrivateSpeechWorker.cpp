#include "PrivateSpeechWorker.h"

#include "Common/DictationError.h"
#include "Platform/TakeTiming.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void closeOrThrow(int &fd)
{
    const int result = ::close(fd);
    fd = -1;
    if (result != 0 && errno != EINTR)
        throw SystemError::fromErrno(errno, QStringLiteral("Could not close the worker pipe"));
}

} // namespace

PrivateSpeechWorker::PrivateSpeechWorker(const QString &executable, const QString &model, const QString &vadModel)
    : m_model(model), m_process(std::make_shared<CancellableProcess>(executable, QStringList{model, vadModel}))
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        throw SystemError::fromErrno(errno, QStringLiteral("Could not create the worker pipe"));
    if (::pipe2(output, O_CLOEXEC) != 0) {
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
        closeQuietly(inputRead);
        closeQuietly(outputWrite);
        m_process->cancel();
        closeQuietly(m_inputWrite);
        closeQuietly(m_outputRead);
        throw;
    }
}

PrivateSpeechWorker::~PrivateSpeechWorker()
{
    m_process->cancel();
    closeQuietly(m_inputWrite);
    closeQuietly(m_outputRead);
}

bool PrivateSpeechWorker::isReady() const
{
    std::lock_guard lock(m_lock);
    return m_ready;
}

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
    std::shared_ptr<CancellableProcess> process = m_process;
    const auto registration = cancellation.onCancel([process] { process->cancel(); });
    return executeTranscribeJob(audioPath, prompt, language, threads, translate);
}

PrivateSpeechWorker::Result PrivateSpeechWorker::executeTranscribeJob(const QString &audioPath, const QString &prompt,
                                                                      const QString &language, int threads,
                                                                      bool translate)
{
    std::lock_guard lock(m_lock);
    if (!m_ready) {
        const QJsonObject first = readResponse();
        if (first.value(QStringLiteral("ready")) != QJsonValue(true))
            throw DictationError::transcriptionFailed(RecognitionMessages::couldNotStart);
        m_ready = true;
    }

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QJsonObject request;
    request.insert(QStringLiteral("id"), id);
    request.insert(QStringLiteral("audio"), audioPath);
    request.insert(QStringLiteral("prompt"), truncatedPrompt(prompt));
    request.insert(QStringLiteral("language"), language);
    request.insert(QStringLiteral("threads"), threads);
    request.insert(QStringLiteral("translate"), translate);
    // A latency trace asks the worker for its decoder's share.
    if (TakeTiming::category().isInfoEnabled())
        request.insert(QStringLiteral("timing"), true);
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    line.append('\n');
    const double sentAt = TakeTiming::nowMs();
    TakeTiming::stamp("worker request sent");
    writeAll(line);

    const QJsonObject reply = readResponse();
    TakeTiming::stamp("worker reply", TakeTiming::nowMs() - sentAt);
    const QJsonValue replyId = reply.value(QStringLiteral("id"));
    const QJsonValue text = reply.value(QStringLiteral("text"));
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

QJsonObject PrivateSpeechWorker::readResponse()
{
    // Bytes after a line feed stay in m_pending for the next reply, so reading
    // in blocks loses nothing that one-byte reads would have kept.
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype newline = m_pending.indexOf('\n', searchFrom);
        if (newline >= 0) {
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
        if (m_pending.size() >= replyByteLimit)
            throw DictationError::transcriptionFailed(RecognitionMessages::invalidResponse);
        searchFrom = m_pending.size();
        char block[65536];
        const ssize_t result = ::read(m_outputRead, block, sizeof block);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError::fromErrno(errno, QStringLiteral("Could not read from the speech worker"));
        }
        if (result == 0)
            throw DictationError::transcriptionFailed(RecognitionMessages::stoppedUnexpectedly);
        m_pending.append(block, result);
    }
}
