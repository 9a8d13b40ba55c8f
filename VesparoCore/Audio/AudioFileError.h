#pragma once

#include <QString>

#include <stdexcept>

// The failure thrown by the recording-file helpers (WAV utilities, take
// journal, pending recordings). `what()` and `message()` give the text shown
// to the user.
class AudioFileError : public std::runtime_error {
public:
    enum class Kind {
        // The file is no WAV recording. Callers report it as a failed
        // transcription with `reason()` ("Recording is not a valid WAV file.").
        invalidWAV,
        // A file-system call failed; the message names the path and the cause.
        fileSystem,
        // A delete was asked for an item outside the pending-recordings folder.
        notInArchive,
        // Data that cannot be stored as asked (a non-finite number, a segment
        // file name that is not a plain name).
        invalidData,
        // Writing a take's audio failed while it was recorded; what was
        // written before is kept. The message gives the cause.
        captureWrite,
    };

    AudioFileError(Kind kind, const QString &message);

    static AudioFileError invalidWAVFile();
    static AudioFileError notInArchiveFolder();
    // "<what> <path>: <strerror(errorNumber)>"; a full disk is named as such.
    static AudioFileError fromErrno(const QString &what, const QString &path, int errorNumber);
    // A take's audio could not be written to the end (errno of the first failed write).
    static AudioFileError captureWriteFailed(int errorNumber);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // For `invalidWAV`: the reason without the "Transcription failed: " lead.
    QString reason() const;

    static const char *const invalidWAVReason;
    static const char *const notInArchiveMessage;

private:
    Kind m_kind;
    QString m_message;
};
