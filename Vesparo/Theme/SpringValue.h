#pragma once

// A value that follows its target like a damped spring, given as a response
// (seconds for one undamped swing) and a damping fraction (1: no overshoot).
// Advanced by the caller's clock; settles exactly on the target.
class SpringValue {
public:
    explicit SpringValue(double value = 0) : m_value(value), m_target(value) {}

    void animateTo(double target, double response, double dampingFraction);
    void jumpTo(double value);
    // Moves `seconds` ahead; returns whether it still moves.
    bool advance(double seconds);

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isSettled() const { return m_value == m_target && m_velocity == 0; }

private:
    double m_value;
    double m_target;
    double m_velocity = 0;
    double m_stiffness = 0;
    double m_damping = 0;
};
