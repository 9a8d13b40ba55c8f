#pragma once

#include "SpringValue.h"

#include <QEasingCurve>

// How a change of a drawn value travels: at once, along an eased curve over
// a fixed time, or like a damped spring.
struct MotionCurve {
    enum class Kind { immediate, eased, spring };

    Kind kind = Kind::immediate;
    double duration = 0; // seconds, eased only
    QEasingCurve easing;
    double response = 0; // seconds, spring only
    double dampingFraction = 1;

    static MotionCurve immediate() { return {}; }
    // Slow at both ends.
    static MotionCurve easeInOut(double seconds);
    static MotionCurve spring(double response, double dampingFraction);
    // The ease a change gets when it asks for none in particular.
    static MotionCurve standard() { return easeInOut(0.35); }
};

// A number that is drawn somewhere and moves to each new target along a
// curve, advanced by the caller's clock. A new target taken mid-way starts
// from where the value is then (a spring also keeps its speed), so the
// drawing turns round without a jump. Ends exactly on the target.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : m_value(value), m_target(value), m_spring(value) {}

    // Nothing happens when `target` is already the target, so the same
    // change announced twice neither restarts nor cuts short a movement.
    void animateTo(double target, const MotionCurve &curve);
    void jumpTo(double value);
    // Moves `seconds` ahead; returns whether it still moves.
    bool advance(double seconds);

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isMoving() const { return m_kind != MotionCurve::Kind::immediate; }

private:
    MotionCurve::Kind m_kind = MotionCurve::Kind::immediate; // immediate: at rest
    double m_value;
    double m_target;
    double m_from = 0;
    double m_elapsed = 0;
    double m_duration = 0;
    QEasingCurve m_easing;
    SpringValue m_spring;
};
