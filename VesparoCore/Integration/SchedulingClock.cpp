#include "SchedulingClock.h"

#include <QTimer>

SteadySchedulingClock::SteadySchedulingClock() : m_context(std::make_unique<QObject>()) {}

SteadySchedulingClock::~SteadySchedulingClock() = default; // the context deletes every pending timer

SchedulingClock::TimePoint SteadySchedulingClock::now() const
{
    return std::chrono::steady_clock::now();
}

SchedulingClock::TaskId SteadySchedulingClock::schedule(Duration delay, std::function<void()> task)
{
    const TaskId id = m_nextId++;
    auto *timer = new QTimer(m_context.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, task = std::move(task)] {
        m_timers.remove(id);
        timer->deleteLater();
        // The task may destroy this clock, and with it this lambda.
        const std::function<void()> run = task;
        run();
    });
    m_timers.insert(id, timer);
    timer->start(std::chrono::ceil<std::chrono::milliseconds>(delay));
    return id;
}

void SteadySchedulingClock::cancel(TaskId id)
{
    if (QObject *timer = m_timers.take(id))
        delete timer;
}
