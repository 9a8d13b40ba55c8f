/*
 * Runs the Notes page's deferred steps on Qt's event loop. One context object stands behind both
 * the queued calls and the timers, so steps still waiting are dropped when it is destroyed.
 */
#include "NotesScheduler.h"

#include <QMetaObject>
#include <QTimer>

namespace {

class TimerPending final : public NotesScheduler::Pending {
public:
    explicit TimerPending(QTimer *timer) : m_timer(timer) {}
    ~TimerPending() override
    {
        // The step may be what destroys this; the timer goes once it returned.
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
    }

private:
    // The context owns the timer too and may delete it first; this then reads null instead of
    // dangling.
    QPointer<QTimer> m_timer;
};

} // namespace

QtNotesScheduler::QtNotesScheduler() : m_context(std::make_unique<QObject>()) {}

QtNotesScheduler::~QtNotesScheduler() = default;

void QtNotesScheduler::post(std::function<void()> step)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(step), Qt::QueuedConnection);
}

std::unique_ptr<NotesScheduler::Pending> QtNotesScheduler::after(int milliseconds, std::function<void()> step)
{
    auto *timer = new QTimer(m_context.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(step));
    timer->start(milliseconds);
    return std::make_unique<TimerPending>(timer);
}
