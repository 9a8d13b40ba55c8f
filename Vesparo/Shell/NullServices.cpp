#include "NullServices.h"

#include "Coordinator/DictationError.h"

#include <QPromise>

#include <stdexcept>

namespace {

template <typename T>
QFuture<T> failed(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

QFuture<SpokenEditOutcome> NullWritingAssistance::applySpokenEdit(const QString &, const QString &selection)
{
    return QtFuture::makeReadyFuture(SpokenEditOutcome{selection, true});
}

QFuture<QString> NullWritingAssistance::translate(const QString &, SpeechLanguage)
{
    return failed<QString>(std::make_exception_ptr(std::runtime_error("no translation available")));
}

QFuture<void> UnavailableRecorder::start(AudioSessionJournal &)
{
    return failed<void>(std::make_exception_ptr(DictationError::recordingFailed()));
}

QFuture<QString> UnavailableRecorder::stop()
{
    return failed<QString>(std::make_exception_ptr(DictationError::notRecording()));
}
