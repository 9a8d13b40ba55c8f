#include "Audio/AudioFileError.h"

#include <cerrno>
#include <cstring>

const char *const AudioFileError::invalidWAVReason = "Recording is not a valid WAV file.";
const char *const AudioFileError::notInArchiveMessage =
    "This recording does not belong to the recovery folder.";

namespace {
const QString transcriptionFailedLead = QStringLiteral("Transcription failed: ");
}

AudioFileError::AudioFileError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
{
}

AudioFileError AudioFileError::invalidWAVFile()
{
    return AudioFileError(Kind::invalidWAV,
                          transcriptionFailedLead + QString::fromLatin1(invalidWAVReason));
}

AudioFileError AudioFileError::notInArchiveFolder()
{
    return AudioFileError(Kind::notInArchive, QString::fromLatin1(notInArchiveMessage));
}

AudioFileError AudioFileError::fromErrno(const QString &what, const QString &path, int errorNumber)
{
    // The one cause the user can fix without help: said first, with the fix.
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return AudioFileError(Kind::fileSystem, QStringLiteral("The disk is full. %1 %2. Free some space, then try again.")
                                                    .arg(what, path));
    return AudioFileError(Kind::fileSystem,
                          QStringLiteral("%1 %2: %3")
                              .arg(what, path, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

AudioFileError AudioFileError::captureWriteFailed(int errorNumber)
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return AudioFileError(Kind::captureWrite,
                              QStringLiteral("The disk is full, so Quilvo could not record the whole take. Nothing "
                                             "was inserted; the audio recorded before the disk filled is saved in "
                                             "Pending Recordings. Free some space, then retry it."));
    return AudioFileError(Kind::captureWrite,
                          QStringLiteral("Quilvo could not save the whole recording: %1. Nothing was inserted; the "
                                         "audio recorded before the failure is saved in Pending Recordings so you can "
                                         "retry it.")
                              .arg(QString::fromLocal8Bit(std::strerror(errorNumber))));
}

QString AudioFileError::reason() const
{
    if (m_kind == Kind::invalidWAV && m_message.startsWith(transcriptionFailedLead))
        return m_message.mid(transcriptionFailedLead.size());
    return m_message;
}
