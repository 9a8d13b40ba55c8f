#include "MascotTransitions.h"

#include <algorithm>

MascotTransitions::MascotTransitions(TuvoMascotMood mood, const QColor &accent)
    : m_mood(mood), m_badgeMood(MascotMood::showsActivityBadge(mood) ? mood : TuvoMascotMood::listening),
      m_accent(accent), m_presence(MascotMood::showsActivityBadge(mood) ? 1 : 0)
{
    moveCapsuleTo(MascotMood::capsuleColor(mood, accent), false);
}

void MascotTransitions::follow(TuvoMascotMood mood, const QColor &accent, double now)
{
    advance(now);
    const bool badge = MascotMood::showsActivityBadge(mood);
    if (badge)
        m_badgeMood = mood;
    if (badge != MascotMood::showsActivityBadge(m_mood))
        m_presence.animateTo(badge ? 1 : 0, badgeResponse, badgeDamping);

    const bool moodChanged = mood != m_mood;
    const bool accentChanged = accent != m_accent;
    m_mood = mood;
    m_accent = accent;
    if (moodChanged || accentChanged)
        moveCapsuleTo(MascotMood::capsuleColor(mood, accent), moodChanged || !capsuleSettled());
}

void MascotTransitions::finish()
{
    m_presence.jumpTo(m_presence.target());
    for (SpringValue &spring : m_capsule)
        spring.jumpTo(spring.target());
}

void MascotTransitions::advance(double now)
{
    const double seconds = m_time ? now - *m_time : 0;
    if (seconds <= 0) {
        m_time = std::max(now, m_time.value_or(now));
        return;
    }
    m_time = now;
    if (seconds > longestStep) {
        finish();
        return;
    }
    m_presence.advance(seconds);
    for (SpringValue &spring : m_capsule)
        spring.advance(seconds);
}

void MascotTransitions::moveCapsuleTo(const QColor &color, bool animated)
{
    m_capsuleTarget = color;
    const QColor rgb = color.toRgb();
    const double alpha = rgb.alphaF();
    const std::array<double, 4> target = {rgb.redF() * alpha, rgb.greenF() * alpha, rgb.blueF() * alpha, alpha};
    for (std::size_t i = 0; i < m_capsule.size(); ++i) {
        if (animated)
            m_capsule[i].animateTo(target[i], moodResponse, moodDamping);
        else
            m_capsule[i].jumpTo(target[i]);
    }
}

double MascotTransitions::badgePresence(double now)
{
    advance(now);
    return m_presence.value();
}

bool MascotTransitions::showsBadge(double now)
{
    advance(now);
    return m_presence.target() > 0 || !m_presence.isSettled();
}

QColor MascotTransitions::capsuleColor(double now)
{
    advance(now);
    if (capsuleSettled())
        return m_capsuleTarget; // exactly, without a round trip through premultiplied values
    const double alpha = std::clamp(m_capsule[3].value(), 0.0, 1.0);
    if (alpha <= 0)
        return QColor(0, 0, 0, 0);
    const auto channel = [alpha](const SpringValue &spring) {
        return float(std::clamp(spring.value() / alpha, 0.0, 1.0));
    };
    return QColor::fromRgbF(channel(m_capsule[0]), channel(m_capsule[1]), channel(m_capsule[2]), float(alpha));
}

bool MascotTransitions::isMoving(double now)
{
    advance(now);
    return !m_presence.isSettled() || !capsuleSettled();
}

bool MascotTransitions::capsuleSettled() const
{
    return std::all_of(m_capsule.begin(), m_capsule.end(), [](const SpringValue &spring) { return spring.isSettled(); });
}
