#include "CommandLineRecognizer.h"

#include "Common/DictationError.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Deletes the job folder however the run ends.
struct JobFolderGuard {
    QString path;
    ~JobFolderGuard()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

QString readUtf8File(const QString &path)
{
    // Hours of speech come to well under a megabyte of text.
    QByteArray bytes;
    if (const int error = PrivateFiles::readAll(path, bytes, 16LL * 1024 * 1024))
        throw SystemError(QStringLiteral("Could not read the recognised text: ") + PrivateFiles::errorText(error));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw SystemError(QStringLiteral("The recognised text is not valid UTF-8."));
    return text;
}

} // namespace

QString CommandLineRecognizer::cliExecutable(const QString &helperDirectory)
{
    const QString path = helperDirectory + QLatin1Char('/') + executableName;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        throw DictationError::missingWhisperExecutable();
    return path;
}

QStringList CommandLineRecognizer::arguments(const Job &job, const QString &outputBase)
{
    // No "-np": it would also hide the line that names the detected language.
    // "-pp": a line at each stretch of audio decoded, the tool's only sign of
    // work while it decodes.
    QStringList list{QStringLiteral("-t"), QString::number(job.threads),
                     QStringLiteral("-m"), job.model,
                     QStringLiteral("-f"), job.audio,
                     QStringLiteral("-otxt"),
                     QStringLiteral("-of"), outputBase,
                     QStringLiteral("-nt"), QStringLiteral("-sns"), QStringLiteral("-pp"),
                     QStringLiteral("-l"), job.whisperCode};
    if (job.translate)
        list << QStringLiteral("-tr");
    if (job.whisperCode != QLatin1String("hi"))
        list << QStringLiteral("-nf");
    list << QStringLiteral("-nth") << QStringLiteral("0.6") << QStringLiteral("-lpt") << QStringLiteral("-1.0")
         << QStringLiteral("-et") << QStringLiteral("2.4") << QStringLiteral("-bs") << QStringLiteral("3");
    list << QStringLiteral("--vad") << QStringLiteral("-vm") << job.vadModel << QStringLiteral("-vt")
         << QStringLiteral("0.55") << QStringLiteral("-vsd") << QStringLiteral("280") << QStringLiteral("-vp")
         << QStringLiteral("280");
    if (job.prompt && !job.prompt->isEmpty())
        list << QStringLiteral("--prompt") << *job.prompt;
    return list;
}

std::optional<QString> CommandLineRecognizer::detectedLanguageCode(const QString &log)
{
    static const QRegularExpression pattern(QStringLiteral("auto-detected language:\\s*([A-Za-z]{2,8})"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(log);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringList pieces = match.captured(0).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.last().trimmed().toLower();
}

bool CommandLineRecognizer::isProgressLine(const QByteArray &line)
{
    // "whisper_print_progress_callback: progress =  50%". The figure itself
    // is not relied on: with voice detection on, the tool's can pass 100.
    return line.contains("progress = ") && line.trimmed().endsWith('%');
}

QString CommandLineRecognizer::makeJobFolder()
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = QDir::tempPath() + QStringLiteral("/Quilvo-job-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // mkdir never reuses an existing folder: the folder is ours alone.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            throw SystemError::fromErrno(errno, QStringLiteral("Could not create the folder ") + path);
    }
    throw SystemError(QStringLiteral("Could not create a job folder in ") + QDir::tempPath());
}

CommandLineRecognizer::Result CommandLineRecognizer::run(
    const QString &executable, const Job &job, const CancellationToken &cancellation,
    const std::function<void(const std::shared_ptr<CancellableProcess> &)> &onStarted,
    const std::function<void(const std::shared_ptr<CancellableProcess> &)> &onEnded)
{
    JobFolderGuard folder{makeJobFolder()};
    const QString outputBase = folder.path + QStringLiteral("/transcript");
    auto process = std::make_shared<CancellableProcess>(executable, arguments(job, outputBase));

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        throw SystemError::fromErrno(errno, QStringLiteral("Could not create a pipe"));
    int readEnd = errorPipe[0];
    int writeEnd = errorPipe[1];
    process->setStandardError(writeEnd);

    struct Ended {
        const std::function<void(const std::shared_ptr<CancellableProcess> &)> &callback;
        std::shared_ptr<CancellableProcess> process;
        ~Ended()
        {
            if (callback)
                callback(process);
        }
    };
    if (onStarted)
        onStarted(process);
    Ended ended{onEnded, process};
    const auto registration = cancellation.onCancel([process] { process->cancel(); });

    try {
        process->launch();
    } catch (...) {
        ::close(readEnd);
        ::close(writeEnd);
        throw;
    }
    ::close(writeEnd);

    using Clock = std::chrono::steady_clock;
    LockedData diagnostics;
    // When the tool last reported progress (its start until it does).
    std::atomic<Clock::rep> lastProgress{Clock::now().time_since_epoch().count()};
    std::thread reader([readEnd, &diagnostics, &lastProgress] {
        char block[4096];
        QByteArray line;
        for (;;) {
            const ssize_t count = ::read(readEnd, block, sizeof block);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            diagnostics.append(QByteArray(block, count));
            for (ssize_t i = 0; i < count; ++i) {
                if (block[i] != '\n') {
                    // A line is only looked at for its start.
                    if (line.size() < 256)
                        line.append(block[i]);
                    continue;
                }
                if (isProgressLine(line))
                    lastProgress.store(Clock::now().time_since_epoch().count());
                line.clear();
            }
        }
    });
    int status = 0;
    bool timedOut = false;
    try {
        if (job.timeLimit) {
            for (;;) {
                const Clock::time_point bound =
                    Clock::time_point(Clock::duration(lastProgress.load())) + *job.timeLimit;
                // Looked at again in short steps, as progress moves the bound.
                const Clock::time_point step = std::min(bound, Clock::now() + std::chrono::milliseconds(100));
                if (const std::optional<int> exited = process->waitForExit(step)) {
                    status = *exited;
                    break;
                }
                if (Clock::now() >= Clock::time_point(Clock::duration(lastProgress.load())) + *job.timeLimit) {
                    timedOut = true;
                    // SIGTERM, and SIGKILL after the grace: this wait is bounded too.
                    process->cancel();
                    status = process->waitForExit();
                    break;
                }
            }
        } else {
            status = process->waitForExit();
        }
    } catch (...) {
        process->cancel();
        reader.join();
        ::close(readEnd);
        throw;
    }
    reader.join();
    ::close(readEnd);

    if (timedOut && !cancellation.isCancelled())
        throw DictationError::transcriptionFailed(RecognitionMessages::noAnswer);
    if (process->isCancelled())
        throw CancellationError();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw DictationError::transcriptionFailed(RecognitionMessages::couldNotComplete);

    Result result;
    result.text = readUtf8File(outputBase + QStringLiteral(".txt"));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString log = decoder.decode(diagnostics.read());
    if (!decoder.hasError())
        result.detectedLanguage = detectedLanguageCode(log);
    return result;
}
