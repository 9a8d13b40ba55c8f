#pragma once

#include "Overlays/OverlayClock.h"

#include <functional>
#include <memory>

// Frames for a short animation, timed by an OverlayClock: once started it
// calls `step` with the seconds since the previous frame, about 60 times a
// second, until `step` answers that nothing moves any more. No frames run
// while nothing moves. Main thread only; the clock must outlive it.
class AnimationFrames {
public:
    static constexpr double interval = 1.0 / 60;
    // Advances the animation; returns whether it still moves.
    using Step = std::function<bool(double seconds)>;

    AnimationFrames(OverlayClock &clock, Step step) : m_clock(clock), m_step(std::move(step)) {}

    // Starts frames unless they already run; the first comes one interval on.
    void start();
    void stop() { m_pending.reset(); }
    bool isRunning() const { return m_pending != nullptr; }

private:
    void frame();

    OverlayClock &m_clock;
    Step m_step;
    double m_lastFrame = 0;
    std::unique_ptr<OverlayClock::Pending> m_pending;
};
