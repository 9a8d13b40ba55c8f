#pragma once

#include "CancellableProcess.h"
#include "Common/CancellationToken.h"
#include "ModelLoadRecord.h"
#include "ModelManager.h"
#include "PrivateSpeechWorker.h"
#include "TranscriberServices.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The transcriber's result for one file.
struct TranscriptionOutput {
    QString text;
    SpeechLanguage formattingLanguage;
    std::optional<QString> detectedLanguageCode;

    bool operator==(const TranscriptionOutput &other) const
    {
        return text == other.text && formattingLanguage == other.formattingLanguage
            && detectedLanguageCode == other.detectedLanguageCode;
    }
};

// Turns one recorded WAV file into text: through the long-lived speech worker
// when it can, otherwise through the command-line tool; long files in
// overlapping chunks. transcribe() blocks until the text is there and is
// meant for a background thread; prepare() and shutdown() return at once and
// may be called from any thread.
class WhisperTranscriber {
public:
    static constexpr qint64 singlePassLimitBytes = 1600000;
    static constexpr int threadsWhileCapturing = 2;
    static constexpr int threadsOtherwise = 6;
    static inline const QString workerExecutableName = QStringLiteral("quilvo-speech-worker");

    struct Services {
        TranscriberSettings &settings;
        RecognitionVocabularySource &dictionary;
        TranscriptTextServices &text;
    };

    WhisperTranscriber(Services services, ModelManager &modelManager);
    ~WhisperTranscriber();
    WhisperTranscriber(const WhisperTranscriber &) = delete;
    WhisperTranscriber &operator=(const WhisperTranscriber &) = delete;

    // The folder of quilvo-speech-worker and whisper-cli (default: beside the program).
    void setHelperDirectory(const QString &directory);
    QString helperDirectory() const;
    // How long the worker (and the command-line tool) may go without a sign
    // of work on a file; applies to workers started afterwards.
    void setDeadlines(PrivateSpeechWorker::Deadlines deadlines);
    PrivateSpeechWorker::Deadlines deadlines() const;

    // Starts the worker for the language's model when the model, the voice
    // detector and the worker program are all there. Reports nothing.
    void prepare(SpeechLanguage language);
    // Waits (within the start-up bound) until the prepared worker has
    // loaded its models, so a model that does not load is known (and
    // recorded in ModelLoadRecord) before a take needs it. Blocks.
    void awaitPreparedWorker();

    // language: none means the one chosen in the settings. Throws
    // CancellationError, DictationError or SystemError.
    TranscriptionOutput transcribe(const QString &audioPath, const std::optional<SpeechLanguage> &language,
                                   bool translateToEnglish, const CancellationToken &cancellation = {});

    // Stops the worker and any running command-line tool, and forgets both.
    void shutdown();

    bool isCapturingAudio() const { return m_isCapturingAudio.load(); }
    void setCapturingAudio(bool capturing) { m_isCapturingAudio.store(capturing); }

    static bool hasRepetitionLoop(const QString &text);

    // The running worker's process id, -1 when none (for diagnostics and tests).
    pid_t workerProcessId() const;

private:
    struct PathResult {
        QString text;
        std::optional<QString> detectedCode;
    };

    std::optional<QString> workerExecutable() const;
    SpeechLanguage recognitionLanguage(const std::optional<SpeechLanguage> &language, bool translateToEnglish) const;
    PathResult transcribeSingleFile(const QString &audioPath, SpeechLanguage language, bool preferWorker,
                                    bool translateToEnglish, const CancellationToken &cancellation);
    PathResult transcribeLongAudio(const QString &audioPath, SpeechLanguage language, bool translateToEnglish,
                                   const CancellationToken &cancellation);
    PathResult transcribeWithTool(const QString &audioPath, const QString &model, const QString &vadModel,
                                  const QString &code, const std::optional<QString> &prompt, bool translate,
                                  qint64 size, const CancellationToken &cancellation);
    // The worker for `model`, started when needed; none when it cannot start.
    std::shared_ptr<PrivateSpeechWorker> workerFor(const QString &model, const QString &vadModel);
    void dropWorker(const std::shared_ptr<PrivateSpeechWorker> &worker);
    // Notes in the load record a file a worker read but could not load, or that both loaded.
    void noteLoadFailure(const ModelLoadFailure &failure, const std::shared_ptr<PrivateSpeechWorker> &worker);
    void noteLoaded(const std::shared_ptr<PrivateSpeechWorker> &worker);
    QString collapsedIfWanted(const QString &text) const;
    int threadCount() const;

    Services m_services;
    ModelManager &m_modelManager;
    ModelLoadRecord &m_loadRecord;
    std::atomic<bool> m_isCapturingAudio{false};

    mutable std::mutex m_lock;
    QString m_helperDirectory;
    PrivateSpeechWorker::Deadlines m_deadlines;
    std::shared_ptr<PrivateSpeechWorker> m_worker;
    QList<std::shared_ptr<CancellableProcess>> m_activeProcesses;
};
