/*
 * Builds the coordinator's clock on Qt timers. Readings count from the object's construction, and
 * repeats and sleeps fire from the calling thread's event loop, so they stand still while that
 * loop is blocked.
 */
#include "Coordinator/DictationClock.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QTimer>

namespace {

class TimerRepeating : public DictationClock::Repeating {
public:
    TimerRepeating(int intervalMs, std::function<void()> tick)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

SystemDictationClock::SystemDictationClock()
{
    m_elapsed.start();
}

double SystemDictationClock::monotonicSeconds() const
{
    return double(m_elapsed.nsecsElapsed()) / 1e9;
}

QDateTime SystemDictationClock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<DictationClock::Repeating> SystemDictationClock::repeat(int intervalMs, std::function<void()> tick)
{
    return std::make_unique<TimerRepeating>(intervalMs, std::move(tick));
}

QFuture<void> SystemDictationClock::sleep(int ms)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The lambda shares ownership of the promise, which keeps it alive until the timer fires.
    // Dropping the returned future does not stop the timer.
    QTimer::singleShot(ms, Qt::PreciseTimer, [promise] { promise->finish(); });
    return future;
}
