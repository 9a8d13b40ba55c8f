#pragma once

#include <QHash>

#include <chrono>
#include <functional>
#include <memory>

class SchedulingClock;

// Time as the account session sees it: the wall clock for token expiry, and
// delayed work on the main thread (the proactive refresh, the restore
// retries). Tests use a clock they move by hand.
class AccountClock {
public:
    using TaskId = quint64;
    using Duration = std::chrono::milliseconds;

    virtual ~AccountClock() = default;

    // Seconds since 1970-01-01 UTC.
    virtual double now() const = 0;
    // Runs `task` on the main thread once `delay` has passed, unless it is
    // cancelled first. Ids are never 0 and never reused.
    virtual TaskId schedule(Duration delay, std::function<void()> task) = 0;
    // Harmless for a task that already ran or was cancelled.
    virtual void cancel(TaskId id) = 0;
};

// The system's wall clock, and precise timers of the thread it lives on
// (the main thread). Delays of any length are kept, in steps a timer can hold.
class SystemAccountClock final : public AccountClock {
public:
    SystemAccountClock();
    ~SystemAccountClock() override;

    double now() const override;
    TaskId schedule(Duration delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

private:
    void arm(TaskId id, std::chrono::steady_clock::time_point due, std::function<void()> task);

    std::unique_ptr<SchedulingClock> m_timers;
    QHash<TaskId, quint64> m_pending; // our id -> the current step's timer
    TaskId m_nextId = 1;
};
