#include "AnimationFrames.h"

#include <algorithm>

void AnimationFrames::start()
{
    if (m_pending)
        return;
    m_lastFrame = m_clock.now();
    m_pending = m_clock.after(interval, [this] { frame(); });
}

void AnimationFrames::frame()
{
    // The call that runs now is spent; dropping its handle is allowed.
    m_pending.reset();
    const double now = m_clock.now();
    const double elapsed = std::max(0.0, now - m_lastFrame);
    m_lastFrame = now;
    if (m_step(elapsed) && !m_pending)
        m_pending = m_clock.after(interval, [this] { frame(); });
}
