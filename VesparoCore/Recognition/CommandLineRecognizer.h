#pragma once

#include "CancellableProcess.h"
#include "Common/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs the whisper.cpp command-line tool once for one file, in a private job
// folder that is deleted afterwards, and reads back its text and the language
// it detected.
class CommandLineRecognizer {
public:
    struct Job {
        QString model;
        QString audio;
        QString vadModel;
        QString whisperCode;        // "auto", "hi" for Hinglish, or a language code
        std::optional<QString> prompt;
        bool translate = false;     // the translation flag the transcriber decided
        int threads = 6;
        // How long the run may go from its start, and from each progress
        // line of the tool, before it is ended (model loading included);
        // none: no limit. A run ended so fails with the "did not answer in
        // time" message.
        std::optional<std::chrono::milliseconds> timeLimit;
    };
    struct Result {
        QString text;
        std::optional<QString> detectedLanguage;
    };

    static inline const QString executableName = QStringLiteral("whisper-cli");

    // The tool beside the application; DictationError::missingWhisperExecutable
    // when no executable file is there.
    static QString cliExecutable(const QString &helperDirectory);

    static QStringList arguments(const Job &job, const QString &outputBase);
    static std::optional<QString> detectedLanguageCode(const QString &log);
    // Whether a line of the tool's diagnostic output reports progress.
    static bool isProgressLine(const QByteArray &line);

    // One run. `onStarted` gets the process before it starts and `onEnded`
    // after it is gone, so the caller can cancel it from elsewhere. Blocks:
    // call it off the main thread. Throws CancellationError, DictationError
    // or SystemError.
    static Result run(const QString &executable, const Job &job, const CancellationToken &cancellation,
                      const std::function<void(const std::shared_ptr<CancellableProcess> &)> &onStarted = {},
                      const std::function<void(const std::shared_ptr<CancellableProcess> &)> &onEnded = {});

    // A new private (0700) folder "Quilvo-job-<UUID>" in the temporary folder.
    static QString makeJobFolder();
};
