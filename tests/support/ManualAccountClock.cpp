#include "ManualAccountClock.h"

#include <algorithm>

AccountClock::TaskId ManualAccountClock::schedule(Duration delay, std::function<void()> task)
{
    const TaskId id = m_nextId++;
    m_pending.append(Pending{id, m_now + double(std::max<qint64>(delay.count(), 0)) / 1000.0, std::move(task)});
    return id;
}

void ManualAccountClock::cancel(TaskId id)
{
    m_pending.removeIf([id](const Pending &pending) { return pending.id == id; });
}

void ManualAccountClock::advance(double seconds)
{
    const double target = m_now + seconds;
    for (;;) {
        const auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
            return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
        if (next == m_pending.end() || next->due > target)
            break;
        m_now = std::max(m_now, next->due);
        const std::function<void()> task = std::move(next->task);
        m_pending.erase(next);
        task();
    }
    m_now = target;
}

std::optional<double> ManualAccountClock::nextDelay() const
{
    if (m_pending.isEmpty())
        return std::nullopt;
    double earliest = m_pending.first().due;
    for (const Pending &pending : m_pending)
        earliest = std::min(earliest, pending.due);
    return earliest - m_now;
}
