#pragma once

#include <QElapsedTimer>

#include <functional>
#include <memory>

// Time as the overlays use it: a monotonic clock and one-shot delays.
// Main thread only; callbacks run on it. Tests use a manual clock.
class OverlayClock {
public:
    // A scheduled call; destroying it cancels the call if it has not run.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~OverlayClock() = default;

    // Seconds since an arbitrary fixed point; never goes back.
    virtual double now() const = 0;
    // Calls `work` once after `seconds` (0 or less: from the event loop, soon).
    [[nodiscard]] virtual std::unique_ptr<Pending> after(double seconds, std::function<void()> work) = 0;
};

// QElapsedTimer and single-shot QTimers.
class SystemOverlayClock final : public OverlayClock {
public:
    SystemOverlayClock();
    double now() const override;
    std::unique_ptr<Pending> after(double seconds, std::function<void()> work) override;

    // One clock for the whole program.
    static SystemOverlayClock &shared();

private:
    QElapsedTimer m_elapsed;
};
