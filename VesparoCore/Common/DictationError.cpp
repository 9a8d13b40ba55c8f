/*
 * Builds the texts the errors carry: one message per kind of DictationError, the description of an
 * errno value, and the fixed notice for a silent sound server.
 */
#include "DictationError.h"

#include <cstring>

// message() is called while the object is still being built. It may read m_kind and m_detail
// because they are declared before m_what and so are initialised first; keep that order.
DictationError::DictationError(Kind kind, const QString &detail)
    : m_kind(kind), m_detail(detail), m_what(message().toStdString())
{
}

QString DictationError::message() const
{
    switch (m_kind) {
    case Kind::notRecording:
        return QStringLiteral("Recording has not started.");
    case Kind::microphoneDenied:
        // Linux has no microphone permission: access fails only when the
        // sound server offers no input at all.
        return QStringLiteral("No microphone was found. Connect one, or choose it as the default input in your "
                              "desktop's sound settings (the sound server's default source), then try again.");
    case Kind::recordingFailed:
        return QStringLiteral("The microphone recording could not be completed.");
    case Kind::missingModel:
        return QStringLiteral("The selected speech model is missing at ") + m_detail + QLatin1Char('.');
    case Kind::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + m_detail;
    case Kind::missingWhisperExecutable:
        return QStringLiteral("whisper.cpp executable was not found. Run Scripts/setup_whisper first.");
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new kind has no text.
    return {};
}

SystemError SystemError::fromErrno(int error, const QString &action)
{
    // strerror() answers in the locale's encoding, hence fromLocal8Bit. In an English locale,
    // ENOENT with the action "Open" gives "Open: No such file or directory".
    return SystemError(action + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

SoundServerNotAnswering::SoundServerNotAnswering()
    : SystemError(QStringLiteral("The sound server is not answering, so Quilvo cannot record. Try again in a moment; "
                                 "if it keeps happening, restart the sound server or log out and in again."))
{
}
