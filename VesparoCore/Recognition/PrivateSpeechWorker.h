#pragma once

#include "CancellableProcess.h"
#include "Common/CancellationToken.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// The application's side of one quilvo-speech-worker process: started for one
// speech model, kept for many jobs, one job at a time over its pipes.
class PrivateSpeechWorker {
public:
    struct Result {
        QString text;
        std::optional<QString> detectedLanguage;
    };

    // Longest prompt sent, in user-perceived characters.
    static constexpr int promptCharacterLimit = 8000;
    // A reply line of this many bytes or more is refused.
    static constexpr qsizetype replyByteLimit = 4000000;

    // Starts the worker; throws SystemError when it cannot be started. The
    // ready line is read by the first job.
    PrivateSpeechWorker(const QString &executable, const QString &model, const QString &vadModel);
    ~PrivateSpeechWorker();
    PrivateSpeechWorker(const PrivateSpeechWorker &) = delete;
    PrivateSpeechWorker &operator=(const PrivateSpeechWorker &) = delete;

    const QString &model() const { return m_model; }
    const std::shared_ptr<CancellableProcess> &process() const { return m_process; }
    bool isReady() const;

    // One job; cancelling the token ends the worker process, and the job then
    // fails. A token cancelled already throws CancellationError before
    // anything is sent. Blocks: call it off the main thread.
    Result transcribe(const QString &audioPath, const QString &prompt, const QString &language, int threads,
                      bool translate, const CancellationToken &cancellation);
    Result executeTranscribeJob(const QString &audioPath, const QString &prompt, const QString &language, int threads,
                                bool translate);

    // The prompt as sent: its first promptCharacterLimit grapheme clusters.
    static QString truncatedPrompt(const QString &prompt);

private:
    QJsonObject readResponse();
    void writeAll(const QByteArray &bytes);

    const QString m_model;
    std::shared_ptr<CancellableProcess> m_process;
    int m_inputWrite = -1;
    int m_outputRead = -1;
    mutable std::mutex m_lock;
    bool m_ready = false;
    QByteArray m_pending;
};
