#pragma once

#include "Account/AccountClock.h"

#include <QList>

#include <optional>

// An account clock that moves only when the test moves it. Scheduled tasks
// run inside advance(), each at its own time, in the order they come due.
class ManualAccountClock final : public AccountClock {
public:
    explicit ManualAccountClock(double start = 1'700'000'000.0) : m_now(start) {}

    double now() const override { return m_now; }
    TaskId schedule(Duration delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

    // Moves time forward by `seconds`, running every task due on the way.
    void advance(double seconds);
    int pendingCount() const { return int(m_pending.size()); }
    // When the earliest pending task is due, in seconds from now.
    std::optional<double> nextDelay() const;

private:
    struct Pending {
        TaskId id;
        double due;
        std::function<void()> task;
    };

    double m_now;
    TaskId m_nextId = 1;
    QList<Pending> m_pending;
};
