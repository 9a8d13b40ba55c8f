#pragma once

#include "Common/CancellationToken.h"
#include "Common/SpeechLanguage.h"
#include "Recognition/WhisperTranscriber.h"

#include <QFuture>
#include <QString>

// The transcriber as the dictation coordinator sees it. Called on the main
// thread; never blocks it. BackgroundWhisperTranscriber is the real one;
// tests use a double.
class DictationTranscriber {
public:
    virtual ~DictationTranscriber() = default;

    // Warms the recogniser up for a language. Returns at once.
    virtual void prepare(SpeechLanguage language) = 0;
    // Recognises one WAV file. The future fails with DictationError,
    // SystemError, or CancellationError once `cancellation` is cancelled
    // (a running recognition is then stopped).
    virtual QFuture<TranscriptionOutput> transcribe(const QString &audioPath, SpeechLanguage language,
                                                    bool translateToEnglish,
                                                    const CancellationToken &cancellation) = 0;
    // While the microphone records, recognition uses fewer threads.
    virtual void setCapturingAudio(bool capturing) = 0;
    // Stops the recogniser's processes; the next call starts them again.
    virtual void shutdown() = 0;
};
