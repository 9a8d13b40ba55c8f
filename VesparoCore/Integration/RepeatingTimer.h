#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

// A repeating tick on the thread that owns the timer, injected where a
// component polls so tests can count and fire the ticks themselves.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    // (Re)starts ticking every `interval`; the first tick comes after one interval.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The real one: a precise QTimer, which also fires inside nested event loops
// (menus, modal dialogs).
class QtRepeatingTimer final : public RepeatingTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        m_timer.disconnect();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
