#pragma once

#include "Recognition/DictationTranscriber.h"

#include <QThreadPool>

class WhisperTranscriber;

// Runs WhisperTranscriber's blocking calls on a pool thread of its own, so
// the coordinator's thread never waits for the speech worker.
//
// The transcriber must outlive this object; the destructor waits for the
// jobs still running (shut the transcriber down first to end them quickly).
class BackgroundWhisperTranscriber : public DictationTranscriber {
public:
    explicit BackgroundWhisperTranscriber(WhisperTranscriber &transcriber);
    ~BackgroundWhisperTranscriber() override;

    void prepare(SpeechLanguage language) override;
    QFuture<TranscriptionOutput> transcribe(const QString &audioPath, SpeechLanguage language,
                                            bool translateToEnglish,
                                            const CancellationToken &cancellation) override;
    void setCapturingAudio(bool capturing) override;
    void shutdown() override;

private:
    WhisperTranscriber &m_transcriber;
    QThreadPool m_pool;
};
