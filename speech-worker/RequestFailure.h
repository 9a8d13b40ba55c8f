#pragma once

#include <stdexcept>

// Why one request failed. Every reason but a lack of memory gets the same
// error reply; the reason itself stays inside the worker.
enum class FailureReason {
    invalidAudio,
    invalidAudioWindow,
    truncatedAudio,
    unsupportedLanguage,
    voiceDetectionFailed,
    inferenceFailed,
    // The memory to decode was not there. The one reason the reply tells:
    // the client must not have the same model loaded elsewhere for it.
    outOfMemory,
};

class RequestFailure : public std::runtime_error {
public:
    explicit RequestFailure(FailureReason reason)
        : std::runtime_error("speech request failed"), m_reason(reason)
    {
    }

    FailureReason reason() const { return m_reason; }

private:
    FailureReason m_reason;
};
