#include "MascotExpressions.h"

#include "Overlays/MascotModel.h"
#include "Overlays/MascotMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void MascotTween::jump(double value)
{
    m_from = m_to = value;
    m_end = 0;
}

void MascotTween::animate(double to, double now, Curve curve, double duration, double damping)
{
    m_from = value(now);
    m_to = to;
    m_start = now;
    m_curve = curve;
    m_duration = std::max(duration, 1e-3);
    m_damping = std::clamp(damping, 0.05, 1.0);
    if (curve != Curve::spring) {
        m_end = now + m_duration;
        return;
    }
    // Settled once the swing's envelope is below a thousandth of a point.
    const double omega = 2 * std::numbers::pi / m_duration;
    const double decay = m_damping * omega;
    const double distance = std::abs(m_to - m_from);
    m_end = distance > 1e-3 ? now + std::log(2 * distance / 1e-3) / decay : now;
}

double MascotTween::value(double now) const
{
    if (now >= m_end)
        return m_to;
    const double t = std::max(0.0, now - m_start);
    switch (m_curve) {
    case Curve::easeIn: {
        const double p = std::clamp(t / m_duration, 0.0, 1.0);
        return m_from + (m_to - m_from) * p * p;
    }
    case Curve::easeOut: {
        const double p = std::clamp(t / m_duration, 0.0, 1.0);
        return m_from + (m_to - m_from) * (1 - (1 - p) * (1 - p));
    }
    case Curve::spring:
        break;
    }
    const double omega = 2 * std::numbers::pi / m_duration;
    const double zeta = m_damping;
    const double decay = std::exp(-zeta * omega * t);
    if (zeta >= 1)
        return m_to + (m_from - m_to) * decay * (1 + omega * t);
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return m_to
        + (m_from - m_to) * decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

MascotExpressionLoop::MascotExpressionLoop(TuvoMascotModel &model, OverlayClock &clock, Random random,
                                           QObject *parent)
    : QObject(parent), m_model(model), m_clock(clock), m_random(std::move(random))
{
    connect(&m_model, &TuvoMascotModel::animationStyleChanged, this, [this] {
        if (m_running)
            start();
    });
    connect(&m_model, &TuvoMascotModel::blinkEnabledChanged, this, [this] {
        if (!m_model.blinkEnabled())
            m_blink.jump(0);
    });
}

MascotExpressionLoop::~MascotExpressionLoop() = default;

void MascotExpressionLoop::start()
{
    stop();
    m_running = true;
    scheduleWait();
}

void MascotExpressionLoop::stop()
{
    m_pending.reset();
    m_running = false;
    if (m_inExpression) {
        // What is left of a blink or smile happens at once: eyes open, no swell.
        m_inExpression = false;
        const double now = m_clock.now();
        if (m_blink.target() != 0)
            m_blink.animate(0, now, MascotTween::Curve::easeOut, 0.1);
        if (m_smile.target() != 1)
            m_smile.animate(1, now, MascotTween::Curve::spring, 0.4, 0.78);
        emit animationStarted();
    }
}

bool MascotExpressionLoop::isAnimating() const
{
    const double now = m_clock.now();
    return m_blink.isMoving(now) || m_smile.isMoving(now);
}

void MascotExpressionLoop::scheduleWait()
{
    const MascotMotion::ExpressionTiming timing = MascotMotion::expressionTiming(m_model.animationStyle());
    const double wait = timing.minimumWait + m_random() * (timing.maximumWait - timing.minimumWait);
    m_pending = m_clock.after(wait, [this] { turn(); });
}

void MascotExpressionLoop::turn()
{
    if (!m_running)
        return;
    if (m_model.isDragging()) {
        scheduleWait();
        return;
    }
    m_inExpression = true;
    if (m_model.blinkEnabled())
        blinkOnce([this] { afterBlink(); });
    else
        afterBlink();
}

void MascotExpressionLoop::afterBlink()
{
    if (!m_model.smileEnabled()) {
        expressionDone();
        return;
    }
    const bool smile = MascotMood::alwaysSmiles(m_model.mood())
        || m_random() < MascotMotion::expressionTiming(m_model.animationStyle()).smileChance;
    if (smile)
        smileOnce([this] { expressionDone(); });
    else
        expressionDone();
}

void MascotExpressionLoop::expressionDone()
{
    m_inExpression = false;
    if (m_running)
        scheduleWait();
}

void MascotExpressionLoop::step(double seconds, std::function<void()> work)
{
    m_pending = m_clock.after(seconds, std::move(work));
}

void MascotExpressionLoop::moveBlink(double to, MascotTween::Curve curve, double duration)
{
    m_blink.animate(to, m_clock.now(), curve, duration);
    emit animationStarted();
}

void MascotExpressionLoop::blinkOnce(std::function<void()> done)
{
    ++m_blinks;
    using Curve = MascotTween::Curve;
    moveBlink(1, Curve::easeIn, 0.07);
    step(0.09, [this, done = std::move(done)]() mutable {
        moveBlink(0, Curve::easeOut, 0.1);
        if (m_random() >= doubleBlinkChance) {
            done();
            return;
        }
        step(0.12, [this, done = std::move(done)]() mutable {
            moveBlink(1, Curve::easeIn, 0.06);
            step(0.07, [this, done = std::move(done)] {
                moveBlink(0, Curve::easeOut, 0.09);
                done();
            });
        });
    });
}

void MascotExpressionLoop::smileOnce(std::function<void()> done)
{
    ++m_smiles;
    const double now = m_clock.now();
    m_smile.animate(MascotMotion::smileScale(m_model.animationStyle()), now, MascotTween::Curve::spring, 0.32, 0.62);
    emit animationStarted();
    const double hold = 0.45 + m_random() * 0.5;
    step(hold, [this, done = std::move(done)] {
        m_smile.animate(1, m_clock.now(), MascotTween::Curve::spring, 0.4, 0.78);
        emit animationStarted();
        done();
    });
}
