#include "AnimatedValue.h"

#include <cmath>

MotionCurve MotionCurve::easeInOut(double seconds)
{
    MotionCurve curve;
    curve.kind = Kind::eased;
    curve.duration = seconds;
    // The usual ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
    curve.easing = QEasingCurve(QEasingCurve::BezierSpline);
    curve.easing.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

MotionCurve MotionCurve::spring(double response, double dampingFraction)
{
    MotionCurve curve;
    curve.kind = Kind::spring;
    curve.response = response;
    curve.dampingFraction = dampingFraction;
    return curve;
}

void AnimatedValue::animateTo(double target, const MotionCurve &curve)
{
    if (!std::isfinite(target) || target == m_target)
        return;
    switch (curve.kind) {
    case MotionCurve::Kind::immediate:
        jumpTo(target);
        return;
    case MotionCurve::Kind::eased:
        if (!(curve.duration > 0)) {
            jumpTo(target);
            return;
        }
        m_from = m_value;
        m_elapsed = 0;
        m_duration = curve.duration;
        m_easing = curve.easing;
        break;
    case MotionCurve::Kind::spring:
        // A spring already under way keeps its speed; any other start is at rest.
        if (m_kind != MotionCurve::Kind::spring)
            m_spring.jumpTo(m_value);
        m_spring.animateTo(target, curve.response, curve.dampingFraction);
        break;
    }
    m_kind = curve.kind;
    m_target = target;
}

void AnimatedValue::jumpTo(double value)
{
    if (!std::isfinite(value))
        return;
    m_kind = MotionCurve::Kind::immediate;
    m_value = m_target = value;
    m_spring.jumpTo(value);
}

bool AnimatedValue::advance(double seconds)
{
    if (!(seconds > 0))
        return isMoving();
    switch (m_kind) {
    case MotionCurve::Kind::immediate:
        return false;
    case MotionCurve::Kind::eased:
        m_elapsed += seconds;
        // Frame times summed in floating point may fall a hair short.
        if (m_elapsed < m_duration - 1e-9) {
            m_value = m_from + (m_target - m_from) * m_easing.valueForProgress(m_elapsed / m_duration);
            return true;
        }
        break;
    case MotionCurve::Kind::spring:
        if (m_spring.advance(seconds)) {
            m_value = m_spring.value();
            return true;
        }
        break;
    }
    jumpTo(m_target);
    return false;
}
