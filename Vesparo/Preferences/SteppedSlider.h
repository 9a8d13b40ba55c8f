#pragma once

#include "Overlays/OverlayClock.h"
#include "Theme/AnimatedValue.h"
#include "Theme/AnimationFrames.h"

#include <QSlider>

// A horizontal slider over whole steps 0...stepCount. What the user does
// snaps to a step and is reported; a step shown from the program may glide
// there along a curve, reported only as the handle's movement. The handle
// is drawn between steps by a finer range underneath. Frames come from
// `clock` (which must outlive the slider) and run only while it glides.
// Main thread only.
class SteppedSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int subdivisions = 20;

    SteppedSlider(int stepCount, OverlayClock &clock, QWidget *parent = nullptr);

    // The step the slider is at, or glides to.
    int steps() const { return m_steps; }
    // Where the handle is drawn now, in steps.
    double shownSteps() const { return m_position.value(); }
    bool isGliding() const { return m_position.isMoving(); }

    // Shows `steps` without reporting it. Ignored while the user holds the
    // handle (the user's change follows anyway).
    void showSteps(int steps, const MotionCurve &curve = MotionCurve::immediate());

signals:
    // The user moved the slider to another step.
    void stepsChanged(int steps);
    // The handle moved, by the user or by a glide.
    void shownStepsChanged(double steps);

private:
    void userMoved(int value);
    void place();
    bool step(double seconds);

    int m_stepCount;
    int m_steps = 0;
    AnimatedValue m_position;
    AnimationFrames m_frames;
};
