/*
 * Runs a take through four modes (idle, starting, streaming, fallback) over one input source and
 * one of two captures. start() tries streaming first and turns to the single-file capture when
 * streaming yields no usable format; finishStart() settles the start and then the stops that
 * waited for it. While recording, buffers go from the source straight into the capture that the
 * handler holds, and a meter timer polls that capture for level and closed segments. Answers from
 * the source carry the generation they were asked under and are dropped once it has moved on.
 * stopNow() stops the source, closes the capture and journals what is left.
 */
#include "Audio/MicrophoneRecorder.h"

#include "Audio/AudioFileError.h"
#include "Audio/AudioSessionJournal.h"
#include "Audio/LiveCapture.h"
#include "Audio/SingleFileCapture.h"
#include "Common/DictationError.h"
#include "Common/FutureWatch.h"
#include "Platform/QtAudioInputSource.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Rethrows the stored exception because an exception_ptr cannot be inspected otherwise. The first
// matching handler wins, so the general std::exception stays last, and anything else ends as
// "unknown error". The pointer must not be null.
QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SystemError &error) {
        return error.description();
    } catch (const DictationError &error) {
        return error.message();
    } catch (const AudioFileError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// A failure that the fallback would meet again: it asks the same sound server
// for the same input.
bool endsTheStart(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SoundServerNotAnswering &) {
        return true;
    } catch (const DictationError &error) {
        return error.kind() == DictationError::Kind::microphoneDenied;
    } catch (...) {
    }
    return false;
}

// The fallback's meter maps decibels to 0...1 over the given range.
double levelFromPower(float decibels, double range)
{
    // With a range of 60, -30 dB gives (-30 + 60) / 60 = 0.5; -80 dB is clamped to 0 and anything
    // above 0 dB to 1.
    const double level = std::clamp((double(decibels) + range) / range, 0.0, 1.0);
    // A NaN passes through clamp unchanged, since its comparisons are all false, so it is turned
    // into 0 here.
    return std::isnan(level) ? 0.0 : level;
}

} // namespace

MicrophoneRecorder::MicrophoneRecorder(QObject *parent)
    : MicrophoneRecorder(std::make_unique<QtAudioInputSource>(), parent)
{
}

MicrophoneRecorder::MicrophoneRecorder(std::unique_ptr<AudioInputSource> source, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
{
    m_meterTimer.setInterval(meterIntervalMs);
    // The default coarse timer may drift by about 5 percent; the precise one keeps to
    // milliseconds.
    m_meterTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_meterTimer, &QTimer::timeout, this, &MicrophoneRecorder::publishMeter);
}

MicrophoneRecorder::~MicrophoneRecorder()
{
    // No handler may reach the captures once they are gone; their queues
    // finish writing what they hold before they end.
    m_meterTimer.stop();
    m_source->stop();
}

void MicrophoneRecorder::setOnSegmentAvailable(SegmentCallback callback)
{
    m_onSegmentAvailable = std::move(callback);
}

void MicrophoneRecorder::setOnCaptureLost(CaptureLostCallback callback)
{
    m_onCaptureLost = std::move(callback);
}

QFuture<void> MicrophoneRecorder::start(AudioSessionJournal &journal)
{
    // A second start is refused before any member changes, so the running take is not disturbed.
    if (m_mode != Mode::idle)
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(DictationError::recordingFailed()));
    // Only the address is kept: the journal must outlive the take, because the meter and stopNow()
    // write to it later.
    m_journal = &journal;
    m_recordingStartedAt.start();
    setAudioLevel(0);
    setRecordingDuration(0);
    m_liveCapture.reset();
    m_fallback.reset();
    m_mode = Mode::starting;
    ++m_generation;
    m_startPromise = std::make_shared<QPromise<void>>();
    m_startPromise->start();
    // Fetched before startStreaming(), which can fail without waiting for the source;
    // finishStart() then empties m_startPromise before control returns here.
    const QFuture<void> future = m_startPromise->future();
    startStreaming();
    return future;
}

AudioInputSource::Handlers MicrophoneRecorder::handlers(std::function<void(AudioInputBuffer)> consume)
{
    // Copied now, so that a report which arrives after this capture has ended still carries the
    // old number and is ignored.
    const quint64 generation = m_generation;
    return {std::move(consume), [this, generation](AudioInputSource::Interruption, const QString &) {
                // Queued, so the report is handled on this object's thread and only after the
                // source's handler has returned; Qt drops the call if the recorder is destroyed
                // first.
                QMetaObject::invokeMethod(
                    this, [this, generation] { handleInterruption(generation); }, Qt::QueuedConnection);
            }};
}

void MicrophoneRecorder::startStreaming()
{
    const QString url = m_journal->createSegmentURL(0);
    std::unique_ptr<SegmentFileWriter> file = SegmentFileWriter::create(url);
    // No error is reported yet: the fallback creates the same segment again and supplies the error
    // text if that fails too.
    if (!file)
        return startFallback();
    auto capture = std::make_shared<LiveCapture>(m_journal->sessionDirectory(), std::move(file), url);
    m_primaryOutputURL = url;
    const quint64 generation = m_generation;
    // The source opens on its own thread.
    const QFuture<AudioInputFormat> opened =
        m_source->start(AudioInputSource::FormatChoice::preferSpeech,
                        handlers([capture](AudioInputBuffer buffer) { capture->consume(std::move(buffer)); }));
    whenEnded(opened, this, [this, capture, generation](const FutureOutcome<AudioInputFormat> &outcome) {
        if (generation != m_generation)
            return;
        bool convertible = false;
        try {
            // A source that opened can still deliver a format no converter takes. That, or an
            // exception here, counts as streaming being unavailable and leads to the fallback.
            convertible = outcome.value && AudioFormatConverter::create(*outcome.value) != nullptr;
        } catch (...) {
        }
        if (!convertible) {
            m_source->stop();
            capture->finish();
            if (outcome.failure && endsTheStart(outcome.failure))
                return finishStart(outcome.failure);
            // The first segment file stays in the folder; the fallback
            // records over it.
            return startFallback();
        }
        // Set only once the source has opened, so the meter and currentAudioLevel() do not see a
        // capture that may still be given up.
        m_liveCapture = capture;
        m_mode = Mode::streaming;
        // Mode and meter must be set before finishStart(), which may run a waiting stop at once.
        // Started afterwards, the meter would keep ticking for a take that is already over.
        startMeter();
        finishStart(nullptr);
    });
}

void MicrophoneRecorder::startFallback()
{
    const QString url = m_journal->createSegmentURL(0);
    QString error;
    std::unique_ptr<SegmentFileWriter> file = SegmentFileWriter::create(url, &error);
    if (!file)
        return finishStart(std::make_exception_ptr(SystemError(error)));
    auto capture = std::make_shared<SingleFileCapture>(std::move(file));
    const quint64 generation = m_generation;
    const QFuture<AudioInputFormat> opened =
        m_source->start(AudioInputSource::FormatChoice::requireSpeech,
                        handlers([capture](AudioInputBuffer buffer) { capture->consume(std::move(buffer)); }));
    whenEnded(opened, this, [this, capture, generation, url](const FutureOutcome<AudioInputFormat> &outcome) {
        if (generation != m_generation)
            return;
        if (!outcome.value) {
            m_source->stop();
            capture->finish();
            // Failures that the server or a denied microphone caused reach the caller unchanged;
            // other ones become recordingFailed(), as there is no further capture to try.
            return finishStart(endsTheStart(outcome.failure)
                                   ? outcome.failure
                                   : std::make_exception_ptr(DictationError::recordingFailed()));
        }
        m_fallback = capture;
        m_primaryOutputURL = url;
        m_mode = Mode::fallback;
        startMeter();
        finishStart(nullptr);
    });
}

void MicrophoneRecorder::finishStart(std::exception_ptr failure)
{
    // Both members are emptied before anything is settled, because finishing a promise can run
    // continuations at once and these may call back into the recorder.
    const auto promise = std::exchange(m_startPromise, nullptr);
    const auto stops = std::exchange(m_stopsDuringStart, {});
    if (failure) {
        m_mode = Mode::idle;
        m_recordingStartedAt.invalidate();
        promise->setException(failure);
    }
    promise->finish();
    for (qsizetype i = 0; i < stops.size(); ++i) {
        const auto &stopPromise = stops[i];
        try {
            // Tested anew for each waiting stop. With two stops queued, the first ends the take
            // and gets its path, and the second finds the mode idle and fails with notRecording().
            // After a failed start they get notRecording() as well.
            if (m_mode == Mode::idle)
                throw DictationError::notRecording();
            stopPromise->addResult(stopNow());
        } catch (...) {
            stopPromise->setException(std::current_exception());
        }
        stopPromise->finish();
    }
}

QFuture<QString> MicrophoneRecorder::stop()
{
    if (m_mode == Mode::idle)
        return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(DictationError::notRecording()));
    if (m_mode == Mode::starting) {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        // Settled by finishStart(), in the order the stops were asked for.
        m_stopsDuringStart.append(promise);
        return promise->future();
    }
    try {
        return QtFuture::makeReadyFuture(stopNow());
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
}

// Needs mode streaming or fallback: whatever is not streaming is taken to have a fallback capture.
// Failures are thrown, and the callers turn them into failed futures.
QString MicrophoneRecorder::stopNow()
{
    stopMeter();
    m_source->stop();
    // Interruptions still queued and a restart still under way now count as outdated. The dropped
    // restart answer will not clear its flag, so that is done here.
    ++m_generation;
    m_restartInFlight = false;
    if (m_mode == Mode::streaming) {
        // The recorder is idle and has let go of the capture before segments are announced, so a
        // segment callback that calls stop() gets notRecording() instead of entering this code
        // again.
        m_mode = Mode::idle;
        const std::shared_ptr<LiveCapture> capture = std::exchange(m_liveCapture, nullptr);
        // Closing comes first and returns the last segment separately. The segments closed earlier
        // are then journalled ahead of it, which keeps the journal in recording order.
        const CompletedSegment last = capture->finish();
        drainCompletedSegments(*capture);
        journalSegment(last);
        // What reached the files is journalled and stays for a retry; the
        // take must not pass for a complete one.
        if (const std::optional<int> error = capture->writeError())
            throw AudioFileError::captureWriteFailed(*error);
        return m_primaryOutputURL;
    }
    m_mode = Mode::idle;
    const std::shared_ptr<SingleFileCapture> capture = std::exchange(m_fallback, nullptr);
    const SingleFileCapture::Result result = capture->finish();
    // Journalled even when a write failed: what reached the file can still
    // be retried.
    journalSegment({result.url, 0, result.duration});
    // Tested before the general success flag, so that a write failure is reported with its error
    // code.
    if (result.writeError != 0)
        throw AudioFileError::captureWriteFailed(result.writeError);
    if (!result.successful)
        throw DictationError::recordingFailed();
    return result.url;
}

double MicrophoneRecorder::currentAudioLevel() const
{
    // Asks the capture directly instead of returning the last metered value, which can be one tick
    // old. The fallback uses a range of 60 here and 55 in the meter: -30 dB reads 0.5 here and
    // about 0.45 there.
    if (m_liveCapture)
        return m_liveCapture->level();
    if (m_fallback)
        return levelFromPower(m_fallback->averagePower(), 60);
    return m_audioLevel;
}

void MicrophoneRecorder::handleInterruption(quint64 generation)
{
    // Further reports during a restart are ignored; once it has succeeded, a later interruption
    // gets a restart of its own.
    if (generation != m_generation || m_restartInFlight
        || (m_mode != Mode::streaming && m_mode != Mode::fallback))
        return;
    m_restartInFlight = true;
    whenEnded(m_source->restart(), this, [this, generation](const FutureOutcome<AudioInputFormat> &outcome) {
        if (generation != m_generation)
            return;
        m_restartInFlight = false;
        if (outcome.failure) {
            qWarning().noquote() << routeChangeFailedMessage + describe(outcome.failure);
            // Nothing more comes in: the take ends with what it has.
            if (const CaptureLostCallback lost = m_onCaptureLost)
                lost();
            return;
        }
        qInfo().noquote() << routeChangeResumedMessage;
    });
}

void MicrophoneRecorder::startMeter()
{
    m_meterTimer.start();
}

void MicrophoneRecorder::stopMeter()
{
    m_meterTimer.stop();
    setAudioLevel(0);
    // Also the sign by which publishMeter() notices that a take ended in the middle of a tick.
    m_recordingStartedAt.invalidate();
}

void MicrophoneRecorder::publishMeter()
{
    if (!m_recordingStartedAt.isValid())
        return;
    // Read before segments are announced, so time spent in the callbacks is not counted in this
    // tick.
    const double elapsed = double(m_recordingStartedAt.nsecsElapsed()) / 1e9;
    if (m_liveCapture) {
        // This reference keeps the capture alive when a segment callback stops the take and
        // m_liveCapture is emptied during the drain.
        const std::shared_ptr<LiveCapture> capture = m_liveCapture;
        setAudioLevel(capture->level());
        drainCompletedSegments(*capture);
    } else if (m_fallback) {
        setAudioLevel(levelFromPower(m_fallback->averagePower(), 55));
    }
    // A segment callback may have stopped the take.
    if (m_recordingStartedAt.isValid())
        setRecordingDuration(elapsed);
}

void MicrophoneRecorder::drainCompletedSegments(LiveCapture &capture)
{
    const QList<CompletedSegment> segments = capture.takeCompleted();
    // Copied once for the whole batch, so a callback that sets a new one takes effect from the
    // next drain.
    const SegmentCallback callback = m_onSegmentAvailable;
    for (const CompletedSegment &segment : segments) {
        journalSegment(segment);
        if (callback)
            callback(segment.url, int(segment.index), segment.duration);
    }
}

// A journal that cannot be written keeps the segment in memory; the take
// goes on and the segment is still announced.
void MicrophoneRecorder::journalSegment(const CompletedSegment &segment)
{
    if (!m_journal)
        return;
    try {
        m_journal->addSegment(segment.index, segment.url, segment.duration);
    } catch (const std::exception &) {
    }
}

void MicrophoneRecorder::setAudioLevel(double level)
{
    if (level == m_audioLevel)
        return;
    // Stored before the signal, so a slot that reads the property sees the new value. An unchanged
    // level emits nothing.
    m_audioLevel = level;
    emit audioLevelChanged(level);
}

void MicrophoneRecorder::setRecordingDuration(double seconds)
{
    if (seconds == m_recordingDuration)
        return;
    m_recordingDuration = seconds;
    emit recordingDurationChanged(seconds);
}
