#pragma once

#include "Overlays/OverlayClock.h"

#include <QObject>

#include <functional>
#include <memory>

class TuvoMascotModel;

// A number that moves to a new value along a curve, read from a clock: an
// ease-in or ease-out over a duration, or a spring (response, damping
// fraction) that starts at rest. Holds no timer; whoever draws it asks for
// the value at the time of drawing.
class MascotTween {
public:
    enum class Curve { easeIn, easeOut, spring };

    explicit MascotTween(double value = 0) : m_from(value), m_to(value) {}

    void jump(double value);
    // `duration` is the spring's response for Curve::spring.
    void animate(double to, double now, Curve curve, double duration, double damping = 1);

    double value(double now) const;
    double target() const { return m_to; }
    bool isMoving(double now) const { return now < m_end; }

private:
    double m_from;
    double m_to;
    double m_start = 0;
    double m_end = 0;
    Curve m_curve = Curve::easeIn;
    double m_duration = 0;
    double m_damping = 1;
};

// The blink-and-smile loop of the mascot: waits a random time of the
// current style's range, then (unless the figure is being dragged) blinks
// when blinking is on, and smiles when smiling is on: always in the moods
// that always smile, otherwise by the style's chance. Style, mood and both
// flags are read when they are needed. A change of style restarts the
// wait; switching blinking off opens the eyes at once. Stopping ends the
// loop and lets a running blink or smile settle at rest.
//
// Runs on the overlay clock: one pending call at a time while running,
// none when stopped. Main thread only; the model and clock outlive it.
class MascotExpressionLoop : public QObject {
    Q_OBJECT
public:
    // Uniform numbers in [0, 1).
    using Random = std::function<double()>;

    static constexpr double doubleBlinkChance = 0.22;

    MascotExpressionLoop(TuvoMascotModel &model, OverlayClock &clock, Random random, QObject *parent = nullptr);
    ~MascotExpressionLoop() override;

    // (Re)starts the loop with a fresh wait.
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // How far the eyelids are closed (0 open, 1 closed) and the artwork's
    // extra scale, now.
    double blinkClosed() const { return m_blink.value(m_clock.now()); }
    double smileScale() const { return m_smile.value(m_clock.now()); }
    // Whether either is still moving.
    bool isAnimating() const;
    int blinkCount() const { return m_blinks; }
    int smileCount() const { return m_smiles; }

signals:
    // A blink or smile began to move: redraw until isAnimating() is false.
    void animationStarted();

private:
    void scheduleWait();
    void turn();
    void afterBlink();
    void expressionDone();
    void blinkOnce(std::function<void()> done);
    void smileOnce(std::function<void()> done);
    void step(double seconds, std::function<void()> work);
    void moveBlink(double to, MascotTween::Curve curve, double duration);

    TuvoMascotModel &m_model;
    OverlayClock &m_clock;
    Random m_random;
    MascotTween m_blink{0};
    MascotTween m_smile{1};
    std::unique_ptr<OverlayClock::Pending> m_pending;
    bool m_running = false;
    bool m_inExpression = false;
    int m_blinks = 0;
    int m_smiles = 0;
};
