#pragma once

#include "Integration/SchedulingClock.h"
#include "Platform/GlobalKeySource.h"

#include <map>

// A clock that moves only when the test advances it, running the tasks that
// fall due on the way, each at its due time.
class FakeSchedulingClock final : public SchedulingClock {
public:
    TimePoint now() const override { return m_now; }

    TaskId schedule(Duration delay, std::function<void()> task) override
    {
        const TaskId id = m_nextId++;
        m_tasks.emplace(id, Task{m_now + delay, std::move(task)});
        return id;
    }

    void cancel(TaskId id) override { m_tasks.erase(id); }

    void advance(Duration by)
    {
        const TimePoint target = m_now + by;
        for (;;) {
            auto due = m_tasks.end();
            for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
                if (it->second.due <= target && (due == m_tasks.end() || it->second.due < due->second.due))
                    due = it;
            }
            if (due == m_tasks.end())
                break;
            m_now = due->second.due;
            const std::function<void()> task = std::move(due->second.run);
            m_tasks.erase(due);
            task();
        }
        m_now = target;
    }

    size_t pendingTasks() const { return m_tasks.size(); }

private:
    struct Task {
        TimePoint due;
        std::function<void()> run;
    };
    TimePoint m_now = TimePoint(std::chrono::hours(1000));
    TaskId m_nextId = 1;
    std::map<TaskId, Task> m_tasks;
};

// A global key source the test types into; it records grabs.
class FakeKeySource final : public GlobalKeySource {
public:
    bool start(EventHandler handler) override
    {
        m_handler = std::move(handler);
        ++starts;
        m_running = startSucceeds;
        return m_running;
    }
    void stop() override
    {
        m_running = false;
        grabbed = false;
    }
    bool isRunning() const override { return m_running; }
    bool grabEscape() override
    {
        ++grabAttempts;
        grabbed = m_running && grabSucceeds;
        return grabbed;
    }
    void releaseEscape() override { grabbed = false; }

    void deliver(const ShortcutKeyEvent &event)
    {
        if (m_running && m_handler)
            m_handler(event);
    }

    bool startSucceeds = true;
    bool grabSucceeds = true;
    bool grabbed = false;
    int starts = 0;
    int grabAttempts = 0;

private:
    EventHandler m_handler;
    bool m_running = false;
};
