/*
 * Runs delayed tasks against the steady clock and reads the wall clock only for now(), so a change
 * of the system time does not move a scheduled task. schedule() fixes a due time, and arm() waits
 * for it in timer steps, keeping the current step's timer in m_pending under the task's id, where
 * cancel() finds it.
 */
#include "Account/AccountClock.h"

#include "Integration/SchedulingClock.h"

#include <QDateTime>

namespace {
// Longer than any token lives, short enough for a timer's milliseconds.
constexpr std::chrono::hours longestStep(24 * 7);
} // namespace

SystemAccountClock::SystemAccountClock() : m_timers(std::make_unique<SteadySchedulingClock>()) {}

SystemAccountClock::~SystemAccountClock() = default;

double SystemAccountClock::now() const
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

AccountClock::TaskId SystemAccountClock::schedule(Duration delay, std::function<void()> task)
{
    const TaskId id = m_nextId++;
    arm(id, std::chrono::steady_clock::now() + std::max(delay, Duration::zero()), std::move(task));
    return id;
}

void SystemAccountClock::cancel(TaskId id)
{
    const auto it = m_pending.constFind(id);
    if (it == m_pending.constEnd())
        return;
    m_timers->cancel(*it);
    m_pending.erase(it);
}

void SystemAccountClock::arm(TaskId id, std::chrono::steady_clock::time_point due, std::function<void()> task)
{
    const auto remaining = due - std::chrono::steady_clock::now();
    // A ten-day delay waits seven days, then three: each step measures afresh what remains.
    const auto step = std::min<std::chrono::steady_clock::duration>(remaining, longestStep);
    m_pending.insert(id, m_timers->schedule(step, [this, id, due, task = std::move(task)] {
        if (std::chrono::steady_clock::now() < due) {
            arm(id, due, task);
            return;
        }
        // Removed before the run, so a cancel() of this id from inside the task finds nothing.
        m_pending.remove(id);
        // The task may destroy this clock.
        const std::function<void()> run = task;
        run();
    }));
}
