#pragma once

#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// A monotonic "now" and delayed tasks on the main thread, injected where a
// component measures short intervals (so a clock step never changes them and
// tests can run them on a fake clock).
class SchedulingClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    using TaskId = quint64;

    virtual ~SchedulingClock() = default;

    virtual TimePoint now() const = 0;
    // Runs `task` on the main thread once `delay` has passed, unless it is
    // cancelled first. Ids are never 0 and never reused.
    virtual TaskId schedule(Duration delay, std::function<void()> task) = 0;
    // Harmless for a task that already ran or was cancelled.
    virtual void cancel(TaskId id) = 0;
};

// The real one: std::chrono::steady_clock and precise single-shot timers of
// the thread it lives on (the main thread).
class SteadySchedulingClock final : public SchedulingClock {
public:
    SteadySchedulingClock();
    ~SteadySchedulingClock() override;

    TimePoint now() const override;
    TaskId schedule(Duration delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

private:
    std::unique_ptr<QObject> m_context; // owns the pending timers
    QHash<TaskId, QObject *> m_timers;
    TaskId m_nextId = 1;
};
