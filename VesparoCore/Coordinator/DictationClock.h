#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>

#include <functional>
#include <memory>

// Time as the dictation coordinator uses it: a monotonic clock for
// debounces and lengths (a clock step during a take changes nothing), the
// wall clock only where a time is stored, and timers. Used on the main
// thread; callbacks and futures come back on it. Tests use a manual clock.
class DictationClock {
public:
    // A running repeating timer; destroying it stops it.
    class Repeating {
    public:
        virtual ~Repeating() = default;
    };

    virtual ~DictationClock() = default;

    // Seconds since an arbitrary fixed point; never goes back.
    virtual double monotonicSeconds() const = 0;
    virtual QDateTime currentDateTime() const = 0;
    // Calls `tick` every `intervalMs` milliseconds until the result is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Repeating> repeat(int intervalMs, std::function<void()> tick) = 0;
    // Finishes after `ms` milliseconds.
    virtual QFuture<void> sleep(int ms) = 0;
};

// The real clocks: QElapsedTimer, the system time and QTimer.
class SystemDictationClock : public DictationClock {
public:
    SystemDictationClock();
    double monotonicSeconds() const override;
    QDateTime currentDateTime() const override;
    std::unique_ptr<Repeating> repeat(int intervalMs, std::function<void()> tick) override;
    QFuture<void> sleep(int ms) override;

private:
    QElapsedTimer m_elapsed; // monotonic on Linux
};
