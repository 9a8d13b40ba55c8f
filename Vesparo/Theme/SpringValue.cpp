#include "SpringValue.h"

#include <cmath>
#include <numbers>

void SpringValue::animateTo(double target, double response, double dampingFraction)
{
    m_target = target;
    const double period = response > 0 ? response : 0.001;
    const double angular = 2 * std::numbers::pi / period;
    m_stiffness = angular * angular;
    m_damping = 2 * dampingFraction * angular;
}

void SpringValue::jumpTo(double value)
{
    m_value = m_target = value;
    m_velocity = 0;
}

bool SpringValue::advance(double seconds)
{
    if (isSettled())
        return false;
    // Small fixed steps keep the integration stable at any frame rate.
    constexpr double step = 1.0 / 240.0;
    while (seconds > 0) {
        const double dt = seconds < step ? seconds : step;
        const double force = -m_stiffness * (m_value - m_target) - m_damping * m_velocity;
        m_velocity += force * dt;
        m_value += m_velocity * dt;
        seconds -= dt;
    }
    const double scale = std::max(1.0, std::abs(m_target));
    if (std::abs(m_value - m_target) < 1e-4 * scale && std::abs(m_velocity) < 1e-3 * scale) {
        m_value = m_target;
        m_velocity = 0;
        return false;
    }
    return true;
}
