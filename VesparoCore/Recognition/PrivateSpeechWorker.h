#pragma once

#include "CancellableProcess.h"
#include "Common/CancellationToken.h"
#include "Common/DictationError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// How long recognition of one file may go without a sign of work before its
// process is ended: `answer` plus `perAudioSecond` for each second of the
// file, plus `startup` while the models still load. Each sign of work (a
// progress line of the worker, one of the command-line tool) starts the
// bound again, so a slow decode that keeps going is waited for and one that
// stops is ended within the bound. The worker's load sends nothing: it gets
// the bound with `startup` as a whole.
struct RecognitionDeadlines {
    std::chrono::milliseconds startup{60000};
    std::chrono::milliseconds answer{20000};
    double perAudioSecond = 2.0;

    // The bound for one file of `fileBytes` bytes (16 kHz mono 16-bit).
    std::chrono::milliseconds forFile(qint64 fileBytes, bool loading) const;
};

// The failure of a worker that ended before its ready line because it could
// not load its models, or (outOfMemory) that ran short of memory in a
// decode; the message names the file and says why.
class ModelLoadFailure : public DictationError {
public:
    enum class File { speechModel, vadModel };
    enum class Cause {
        // The file was read but did not load: damaged, or of another kind.
        damaged,
        // Opening or reading the file failed (no permission, an I/O error).
        unreadable,
        // The memory to load the models and decode with them was not there.
        outOfMemory,
        // A signal ended the worker while it loaded (the system killed it
        // for memory, say): nothing is known against either file.
        ended,
    };
    ModelLoadFailure(File file, Cause cause, DictationError error)
        : DictationError(std::move(error)), m_file(file), m_cause(cause)
    {
    }
    File file() const { return m_file; }
    Cause cause() const { return m_cause; }

private:
    File m_file;
    Cause m_cause;
};

// The application's side of one quilvo-speech-worker process: started for one
// speech model, kept for many jobs, one job at a time over its pipes.
//
// Every wait for the worker is bounded (Deadlines): a worker that shows no
// sign of work for the bound is ended and the job fails with the "did not
// answer in time" message. Jobs ask the worker for progress lines while it
// decodes; each one starts the bound again. After any failed job the worker
// is no longer usable.
class PrivateSpeechWorker {
public:
    struct Result {
        QString text;
        std::optional<QString> detectedLanguage;
    };

    using Deadlines = RecognitionDeadlines;

    // Longest prompt sent, in user-perceived characters.
    static constexpr int promptCharacterLimit = 8000;
    // A reply line of this many bytes or more is refused.
    static constexpr qsizetype replyByteLimit = 4000000;

    // Starts the worker; throws SystemError when it cannot be started. The
    // ready line is read by the first job.
    PrivateSpeechWorker(const QString &executable, const QString &model, const QString &vadModel,
                        Deadlines deadlines = {});
    ~PrivateSpeechWorker();
    PrivateSpeechWorker(const PrivateSpeechWorker &) = delete;
    PrivateSpeechWorker &operator=(const PrivateSpeechWorker &) = delete;

    const QString &model() const { return m_model; }
    const QString &vadModel() const { return m_vadModel; }
    const std::shared_ptr<CancellableProcess> &process() const { return m_process; }
    bool isReady() const;
    // False once a job failed (the pipes may hold half a reply) or the
    // process was cancelled: such a worker is never given another job.
    bool isUsable() const;

    // One job; cancelling the token ends the worker process, and the job then
    // fails. A token cancelled already throws CancellationError before
    // anything is sent. Blocks: call it off the main thread.
    Result transcribe(const QString &audioPath, const QString &prompt, const QString &language, int threads,
                      bool translate, const CancellationToken &cancellation);
    Result executeTranscribeJob(const QString &audioPath, const QString &prompt, const QString &language, int threads,
                                bool translate);
    // Waits (within the start-up bound) until the worker has loaded its
    // models. Throws as a job would: ModelLoadFailure for a model that did not
    // load. Blocks: call it off the main thread.
    void awaitReady();

    // The prompt as sent: its first promptCharacterLimit grapheme clusters.
    static QString truncatedPrompt(const QString &prompt);

private:
    using Deadline = std::chrono::steady_clock::time_point;

    Result runJob(const QString &audioPath, const QString &prompt, const QString &language, int threads,
                  bool translate);
    QJsonObject readResponse(Deadline deadline);
    // The reply to the request `id`, past its progress lines; `silence` is
    // the bound from the request and from each progress line.
    QJsonObject readReply(const QString &id, std::chrono::milliseconds silence);
    void readReadyLine(Deadline deadline);
    void waitForOutput(Deadline deadline);
    void writeAll(const QByteArray &bytes);
    // For a worker that ended before its ready line: throws the load failure
    // its exit status or signal names, or "stopped unexpectedly".
    [[noreturn]] void throwStartFailure();

    const QString m_model;
    const QString m_vadModel;
    const Deadlines m_deadlines;
    std::shared_ptr<CancellableProcess> m_process;
    int m_inputWrite = -1;
    int m_outputRead = -1;
    // Held for a whole job; every holder waits within the silence bound, so
    // a job waiting for it waits while the worker works, and no longer than
    // the bound once it stops.
    mutable std::mutex m_lock;
    bool m_ready = false;
    // Set when a job failed; read without m_lock by isUsable().
    std::atomic<bool> m_failedFlag{false};
    QByteArray m_pending;
};
