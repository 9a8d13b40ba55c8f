/*
 * Plays an audio input from one worker thread, which takes open results, buffers and interruptions
 * from a queue in order and makes generator buffers when the queue is empty. The mutex guards the
 * shared state, and one condition variable wakes both the worker and callers waiting for it.
 * Handlers run without the lock but with m_busy set, which lets start(), restart() and stop() wait
 * for a running one. Each of these begins a new generation, and buffers or interruptions of an
 * older one are not delivered.
 */
#include "Platform/SyntheticAudioSource.h"

#include "Common/DictationError.h"

#include <algorithm>
#include <pthread.h>

SyntheticAudioSource::SyntheticAudioSource(AudioInputFormat deviceFormat)
    : m_deviceFormat(deviceFormat)
{
    m_thread = std::thread([this] { run(); });
}

SyntheticAudioSource::~SyntheticAudioSource()
{
    // Comes before m_quit because the worker tests that flag ahead of the queue: stop() waits
    // until the open results are out, so no future is left unfinished.
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

QFuture<AudioInputFormat> SyntheticAudioSource::start(FormatChoice choice, Handlers handlers)
{
    std::unique_lock lock(m_mutex);
    // Must precede the new handlers: the old ones have then returned, and nothing queued for them
    // can reach the new ones.
    silenceLocked(lock);
    m_choice = choice;
    m_handlers = std::move(handlers);
    return openLocked();
}

// Keeps the choice, handlers and generator of the last start(). The count rises even if the open
// then fails.
QFuture<AudioInputFormat> SyntheticAudioSource::restart()
{
    std::unique_lock lock(m_mutex);
    silenceLocked(lock);
    ++m_restartCount;
    return openLocked();
}

void SyntheticAudioSource::stop()
{
    std::unique_lock lock(m_mutex);
    silenceLocked(lock);
    m_handlers = {};
    m_generator = nullptr;
    // Opens still held would never finish once the capture is over, so they fail here; the wait
    // below lets those failures go out.
    for (const Promise &promise : std::exchange(m_heldOpens, {}))
        failOpenLocked(promise, std::make_exception_ptr(SystemError(QStringLiteral("The capture was stopped."))));
    m_changed.wait(lock, [this] {
        return !m_busy && std::none_of(m_jobs.begin(), m_jobs.end(), [](const Job &job) {
            return job.kind == Job::Kind::openResult;
        });
    });
}

// Ends the current delivery: queued buffers are dropped and a handler that is
// running finishes before this returns. Open results still go out.
void SyntheticAudioSource::silenceLocked(std::unique_lock<std::mutex> &lock)
{
    m_running = false;
    ++m_generation;
    std::erase_if(m_jobs, [](const Job &job) { return job.kind != Job::Kind::openResult; });
    m_changed.notify_all();
    // The wait gives up the lock so that the worker can finish. On the worker's own thread, as
    // from inside a handler, it would wait for itself forever.
    m_changed.wait(lock, [this] { return !m_busy; });
}

QFuture<AudioInputFormat> SyntheticAudioSource::openLocked()
{
    auto promise = std::make_shared<QPromise<AudioInputFormat>>();
    promise->start();
    const QFuture<AudioInputFormat> future = promise->future();
    std::exception_ptr failure;
    // A failure asked for by failNextOpen() comes before the format checks and is used up by one
    // open. A failing open is reported at once, even while opens are held.
    if (!m_failures.isEmpty())
        failure = m_failures.takeFirst();
    else if (m_choice == FormatChoice::requireSpeech && m_deviceFormat != AudioInputFormat::speech())
        failure = std::make_exception_ptr(
            SystemError(QStringLiteral("The audio input does not offer 16 kHz mono 16-bit audio.")));
    else if (!m_deviceFormat.isValid())
        failure = std::make_exception_ptr(SystemError(QStringLiteral("The audio input's format is not supported.")));
    if (failure) {
        failOpenLocked(promise, failure);
        return future;
    }
    if (m_holdOpens)
        m_heldOpens.append(promise);
    else
        finishOpenLocked(promise);
    return future;
}

void SyntheticAudioSource::finishOpenLocked(const Promise &promise)
{
    // Read when the open completes, so a held open takes the format the device has at its release.
    // Later changes of the device leave m_delivered alone until the next open.
    m_delivered = m_deviceFormat;
    m_running = true;
    ++m_openCount;
    m_nextBuffer = std::chrono::steady_clock::now();
    // The empty buffer only carries the format; run() tells success from failure by its presence.
    // Queued before any buffer of this capture, it lets the future finish first.
    Job job{Job::Kind::openResult, m_generation, AudioInputBuffer{m_delivered, {}}, {}, {}, promise, {}};
    m_jobs.push_back(std::move(job));
    m_changed.notify_all();
}

void SyntheticAudioSource::failOpenLocked(const Promise &promise, std::exception_ptr failure)
{
    m_jobs.push_back({Job::Kind::openResult, m_generation, std::nullopt, {}, {}, promise, std::move(failure)});
    m_changed.notify_all();
}

void SyntheticAudioSource::setDeviceFormat(const AudioInputFormat &format)
{
    std::lock_guard lock(m_mutex);
    m_deviceFormat = format;
}

void SyntheticAudioSource::failNextOpen(const QString &reason)
{
    failNextOpen(std::make_exception_ptr(SystemError(reason)));
}

// Failures add up: two calls fail the next two opens, in the order given, restarts included.
void SyntheticAudioSource::failNextOpen(std::exception_ptr failure)
{
    std::lock_guard lock(m_mutex);
    m_failures.append(std::move(failure));
}

void SyntheticAudioSource::holdOpens()
{
    std::lock_guard lock(m_mutex);
    m_holdOpens = true;
}

void SyntheticAudioSource::releaseOpens()
{
    std::lock_guard lock(m_mutex);
    m_holdOpens = false;
    const QList<Promise> held = std::exchange(m_heldOpens, {});
    for (const Promise &promise : held)
        finishOpenLocked(promise);
}

void SyntheticAudioSource::deliver(const QByteArray &bytes, qint64 framesPerBuffer)
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return;
    // With 2 bytes per frame and 160 frames the step is 320, so 800 bytes become buffers of 320,
    // 320 and 160. Raising the frame count to at least 1 avoids a step of zero, which would never
    // end the loop.
    const qint64 step = std::max<qint64>(1, framesPerBuffer) * m_delivered.bytesPerFrame();
    for (qint64 at = 0; at < bytes.size(); at += step)
        m_jobs.push_back({Job::Kind::buffer, m_generation, AudioInputBuffer{m_delivered, bytes.mid(at, step)}, {}, {}, {}, {}});
    m_changed.notify_all();
}

// Waits for queued open results and interruptions too. Generator buffers are not queued, so only
// one being made at that moment is waited for.
void SyntheticAudioSource::waitUntilDelivered()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

// May be called before an open: the worker uses the generator only while a capture runs, and a
// completed open sets the clock anew.
void SyntheticAudioSource::playInRealTime(Generator generate, qint64 framesPerBuffer)
{
    std::lock_guard lock(m_mutex);
    m_generator = std::move(generate);
    m_generatorFrames = std::max<qint64>(1, framesPerBuffer);
    m_nextBuffer = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

void SyntheticAudioSource::raiseError(const QString &detail)
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return;
    // Buffers still queued are dropped by run() from here on, while the interruption still goes
    // out because the generation is unchanged.
    m_running = false;
    m_jobs.push_back({Job::Kind::interruption, m_generation, std::nullopt, Interruption::sourceError, detail, {}, {}});
    m_changed.notify_all();
}

void SyntheticAudioSource::changeDevice(const AudioInputFormat &format)
{
    std::lock_guard lock(m_mutex);
    m_deviceFormat = format;
    // The capture keeps running in its old format, and buffers queued earlier are delivered before
    // the interruption.
    m_jobs.push_back(
        {Job::Kind::interruption, m_generation, std::nullopt, Interruption::deviceChanged, format.description(), {}, {}});
    m_changed.notify_all();
}

int SyntheticAudioSource::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

int SyntheticAudioSource::restartCount() const
{
    std::lock_guard lock(m_mutex);
    return m_restartCount;
}

bool SyntheticAudioSource::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

AudioInputFormat SyntheticAudioSource::deliveredFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

void SyntheticAudioSource::run()
{
    pthread_setname_np(pthread_self(), "quilvo-capture");
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            const bool current = job.generation == m_generation;
            // A buffer needs a running capture, an interruption only the current generation, since
            // raiseError() ends the capture before its notice is delivered. Open results are never
            // skipped.
            if (job.kind == Job::Kind::buffer && (!current || !m_running))
                continue;
            if (job.kind == Job::Kind::interruption && !current)
                continue;
            // Copied under the lock and called without it, so a handler can itself call deliver()
            // or isRunning() without deadlock.
            const Handlers handlers = m_handlers;
            m_busy = true;
            lock.unlock();
            if (job.kind == Job::Kind::openResult) {
                if (job.buffer)
                    job.promise->addResult(job.buffer->format);
                else
                    job.promise->setException(job.failure);
                job.promise->finish();
            } else if (job.kind == Job::Kind::buffer && handlers.buffer) {
                handlers.buffer(std::move(*job.buffer));
            } else if (job.kind == Job::Kind::interruption && handlers.interrupted) {
                handlers.interrupted(job.interruption, job.detail);
            }
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
            continue;
        }
        if (m_generator && m_running) {
            if (std::chrono::steady_clock::now() < m_nextBuffer) {
                // A notification can end this wait early; going round the loop again puts
                // quitting, new jobs and a stopped capture ahead of the next buffer.
                m_changed.wait_until(lock, m_nextBuffer);
                continue;
            }
            const AudioInputFormat format = m_delivered;
            const qint64 frames = m_generatorFrames;
            const Generator generate = m_generator;
            const auto buffer = m_handlers.buffer;
            // Counted from the last due time, not from now, so delays do not add up: 1600 frames
            // at 16000 Hz are due every 100 ms, and after a late buffer the next ones follow
            // faster until the clock is met.
            m_nextBuffer += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(double(frames) / format.sampleRate));
            // Covers the generator as well as the handler, so stop() returns only after both are
            // done.
            m_busy = true;
            lock.unlock();
            QByteArray bytes = generate(format, frames);
            if (buffer)
                buffer({format, std::move(bytes)});
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
            continue;
        }
        m_changed.wait(lock);
    }
}
