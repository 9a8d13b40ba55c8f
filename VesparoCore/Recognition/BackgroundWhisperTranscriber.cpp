#include "Recognition/BackgroundWhisperTranscriber.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

BackgroundWhisperTranscriber::BackgroundWhisperTranscriber(WhisperTranscriber &transcriber)
    : m_transcriber(transcriber)
{
    // The live segment worker, two re-transcriptions at once and a warm-up.
    m_pool.setMaxThreadCount(4);
}

BackgroundWhisperTranscriber::~BackgroundWhisperTranscriber()
{
    m_pool.waitForDone();
}

void BackgroundWhisperTranscriber::prepare(SpeechLanguage language)
{
    // Starting the worker spawns a process; its models then load while the
    // user speaks, and one that does not load is known before a take needs it.
    WhisperTranscriber *transcriber = &m_transcriber;
    m_pool.start([transcriber, language] {
        transcriber->prepare(language);
        transcriber->awaitPreparedWorker();
    });
}

QFuture<TranscriptionOutput> BackgroundWhisperTranscriber::transcribe(const QString &audioPath,
                                                                      SpeechLanguage language,
                                                                      bool translateToEnglish,
                                                                      const CancellationToken &cancellation)
{
    WhisperTranscriber *transcriber = &m_transcriber;
    return QtConcurrent::run(&m_pool, [transcriber, audioPath, language, translateToEnglish,
                                       cancellation](QPromise<TranscriptionOutput> &promise) {
        try {
            promise.addResult(transcriber->transcribe(audioPath, language, translateToEnglish, cancellation));
        } catch (...) {
            // Handed over as thrown, so the coordinator sees DictationError
            // and CancellationError themselves.
            promise.setException(std::current_exception());
        }
    });
}

void BackgroundWhisperTranscriber::setCapturingAudio(bool capturing)
{
    m_transcriber.setCapturingAudio(capturing);
}

void BackgroundWhisperTranscriber::shutdown()
{
    m_transcriber.shutdown();
}
