#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

// A failure of a take that reaches the user; message() is the text shown.
class DictationError : public std::exception {
public:
    enum class Kind {
        notRecording,
        microphoneDenied,
        recordingFailed,
        missingModel,
        transcriptionFailed,
        missingWhisperExecutable,
    };

    static DictationError notRecording() { return DictationError(Kind::notRecording, {}); }
    static DictationError microphoneDenied() { return DictationError(Kind::microphoneDenied, {}); }
    static DictationError recordingFailed() { return DictationError(Kind::recordingFailed, {}); }
    static DictationError missingModel(const QString &path) { return DictationError(Kind::missingModel, path); }
    static DictationError transcriptionFailed(const QString &reason)
    {
        return DictationError(Kind::transcriptionFailed, reason);
    }
    static DictationError missingWhisperExecutable() { return DictationError(Kind::missingWhisperExecutable, {}); }

    Kind kind() const { return m_kind; }
    // The path of missingModel, the reason of transcriptionFailed, empty otherwise.
    const QString &detail() const { return m_detail; }
    QString message() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const DictationError &other) const
    {
        return m_kind == other.m_kind && m_detail == other.m_detail;
    }

private:
    DictationError(Kind kind, const QString &detail);

    Kind m_kind;
    QString m_detail;
    std::string m_what;
};

// The error of work whose task was cancelled.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "The operation was cancelled."; }
};

// A failure reported by the system (file system, pipes, process start) or by
// a parser, with its description as the system or parser gave it.
class SystemError : public std::runtime_error {
public:
    explicit SystemError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {
    }
    // From an errno value, prefixed with what was being done.
    static SystemError fromErrno(int error, const QString &action);
    const QString &description() const { return m_description; }

private:
    QString m_description;
};

// The sound server did not answer within the time a take gives it; the
// description is what the user reads.
class SoundServerNotAnswering : public SystemError {
public:
    SoundServerNotAnswering();
};

// Texts of the recognition failures.
namespace RecognitionMessages {
inline const QString couldNotStart = QStringLiteral("The local speech engine could not start.");
inline const QString couldNotComplete = QStringLiteral("The local speech engine could not complete this recording.");
inline const QString invalidResponse = QStringLiteral("The local speech engine returned an invalid response.");
inline const QString stoppedUnexpectedly = QStringLiteral("The local speech engine stopped unexpectedly.");
inline const QString vadModelMissing = QStringLiteral(
    "The voice detection model is missing. Repair the speech model in Preferences and retry this recording.");
inline const QString repeatedPhrase =
    QStringLiteral("Speech recognition repeated a phrase. The recording is available to retry.");
inline const QString noAnswer = QStringLiteral("The local speech engine did not answer in time.");
inline const QString vadModelUnloadable = QStringLiteral(
    "The voice detection model could not be loaded; it may be damaged. Repair the speech model in Preferences and "
    "retry this recording.");
// A speech model file (named by its file name) that the recogniser could not load.
inline QString speechModelUnloadable(const QString &fileName)
{
    return QStringLiteral("The speech model %1 could not be loaded; it may be damaged. Download it again on Home, "
                          "then retry this recording.")
        .arg(fileName);
}
// A model file that is there but could not be read; `reason` is the
// system's (empty when it was not found out).
inline QString speechModelUnreadable(const QString &fileName, const QString &reason)
{
    return QStringLiteral("The speech model %1 could not be read%2. Make the file readable, then retry this "
                          "recording.")
        .arg(fileName, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}
inline QString vadModelUnreadable(const QString &reason)
{
    return QStringLiteral("The voice detection model could not be read%1. Make the file readable, then retry this "
                          "recording.")
        .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}
// The memory to load the speech model and recognise with it was not there.
inline QString outOfMemory(const QString &fileName)
{
    return QStringLiteral("There was not enough memory to use the speech model %1. Close other programs or choose a "
                          "smaller model, then retry this recording.")
        .arg(fileName);
}
// The worker was ended by a signal (`signal`: the system's description of
// it) before it had loaded its models.
inline QString endedWhileLoading(const QString &fileName, const QString &signal)
{
    return QStringLiteral("The local speech engine was ended by a signal (%2) while it loaded the speech model %1. "
                          "Close other programs or choose a smaller model, then retry this recording.")
        .arg(fileName, signal);
}
} // namespace RecognitionMessages
