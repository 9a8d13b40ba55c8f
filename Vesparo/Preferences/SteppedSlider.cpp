#include "Preferences/SteppedSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

SteppedSlider::SteppedSlider(int stepCount, OverlayClock &clock, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), m_stepCount(std::max(0, stepCount)),
      m_frames(clock, [this](double seconds) { return step(seconds); })
{
    setRange(0, m_stepCount * subdivisions);
    setSingleStep(subdivisions);
    setPageStep(10 * subdivisions);
    connect(this, &QSlider::valueChanged, this, &SteppedSlider::userMoved);
    // Taking hold of a gliding handle stops it where it is; letting go
    // there counts as a move to the nearest step.
    connect(this, &QSlider::sliderPressed, this, [this] {
        m_frames.stop();
        m_position.jumpTo(double(value()) / subdivisions);
    });
    connect(this, &QSlider::sliderReleased, this, [this] { userMoved(value()); });
}

void SteppedSlider::showSteps(int steps, const MotionCurve &curve)
{
    if (isSliderDown())
        return;
    steps = std::clamp(steps, 0, m_stepCount);
    m_steps = steps;
    m_position.animateTo(steps, curve);
    if (m_position.isMoving()) {
        m_frames.start();
        return;
    }
    m_frames.stop();
    place();
}

void SteppedSlider::userMoved(int value)
{
    // Our own placing blocks signals, so this is the user (mouse, keys, wheel).
    m_frames.stop();
    const int steps = std::clamp(int(std::lround(double(value) / subdivisions)), 0, m_stepCount);
    m_position.jumpTo(steps);
    place();
    if (steps != m_steps) {
        m_steps = steps;
        emit stepsChanged(steps);
    }
}

void SteppedSlider::place()
{
    const int fine = int(std::lround(m_position.value() * subdivisions));
    if (value() != fine) {
        const QSignalBlocker blocker(this);
        setValue(fine);
    }
    emit shownStepsChanged(m_position.value());
}

bool SteppedSlider::step(double seconds)
{
    const bool moving = m_position.advance(seconds);
    place();
    return moving;
}
