#include "MascotModel.h"

#include "Theme/QuilvoBrand.h"

#include <algorithm>
#include <cmath>

namespace MascotMood {

TuvoMascotMood fromStatus(const DictationStatus &status)
{
    switch (status.kind()) {
    case DictationStatus::Kind::recording:
        return TuvoMascotMood::listening;
    case DictationStatus::Kind::transcribing:
        return TuvoMascotMood::transcribing;
    case DictationStatus::Kind::completed:
        return TuvoMascotMood::happy;
    case DictationStatus::Kind::ready:
    case DictationStatus::Kind::failed:
        break;
    }
    return TuvoMascotMood::idle;
}

double displayedLevel(const DictationStatus &status, double liveLevel)
{
    switch (status.kind()) {
    case DictationStatus::Kind::recording:
        return liveLevel;
    case DictationStatus::Kind::transcribing:
        return 0.32;
    default:
        return 0.08;
    }
}

QString badgeText(TuvoMascotMood mood)
{
    switch (mood) {
    case TuvoMascotMood::listening:
        return QStringLiteral("Listening");
    case TuvoMascotMood::transcribing:
        return QStringLiteral("Transcribing");
    case TuvoMascotMood::happy:
        return QStringLiteral("Ready");
    case TuvoMascotMood::idle:
        break;
    }
    return QStringLiteral("TUVO");
}

QColor capsuleColor(TuvoMascotMood mood, const QColor &accent)
{
    QColor color;
    switch (mood) {
    case TuvoMascotMood::idle:
        color = QColor(0, 0, 0);
        color.setAlphaF(0.45f);
        break;
    case TuvoMascotMood::listening:
        color = accent;
        color.setAlphaF(float(accent.alphaF() * 0.85));
        break;
    case TuvoMascotMood::transcribing:
        color = QuilvoBrand::signal();
        color.setAlphaF(0.9f);
        break;
    case TuvoMascotMood::happy:
        color = QColor(0x34, 0xC7, 0x59); // the system green
        color.setAlphaF(0.75f);
        break;
    }
    return color;
}

bool showsActivityBadge(TuvoMascotMood mood)
{
    return mood == TuvoMascotMood::listening || mood == TuvoMascotMood::transcribing;
}

bool alwaysSmiles(TuvoMascotMood mood)
{
    return mood == TuvoMascotMood::listening || mood == TuvoMascotMood::happy;
}

namespace {

double clampedOr(double value, double low, double high, double fallback)
{
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

} // namespace

double drawnSizeScale(double value)
{
    return clampedOr(value, 0.7, 1.6, 1.0);
}

double drawnOpacity(double value)
{
    return clampedOr(value, 0.4, 1.0, 1.0);
}

double drawnGlow(double value)
{
    return clampedOr(value, 0.0, 2.0, 1.0);
}

} // namespace MascotMood

TuvoMascotModel::TuvoMascotModel(QObject *parent) : QObject(parent), m_accent(QuilvoBrand::signal()) {}

template <typename T>
void TuvoMascotModel::assign(T &field, const T &value, void (TuvoMascotModel::*signal)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*signal)();
    emit changed();
}

void TuvoMascotModel::setMood(TuvoMascotMood value)
{
    assign(m_mood, value, &TuvoMascotModel::moodChanged);
}

void TuvoMascotModel::setAudioLevel(double value)
{
    assign(m_audioLevel, value, &TuvoMascotModel::audioLevelChanged);
}

void TuvoMascotModel::setAccent(const QColor &value)
{
    assign(m_accent, value, &TuvoMascotModel::accentChanged);
}

void TuvoMascotModel::setAnimationStyle(const TuvoAnimationStyle &value)
{
    assign(m_animationStyle, value, &TuvoMascotModel::animationStyleChanged);
}

void TuvoMascotModel::setBlinkEnabled(bool value)
{
    assign(m_blinkEnabled, value, &TuvoMascotModel::blinkEnabledChanged);
}

void TuvoMascotModel::setSmileEnabled(bool value)
{
    assign(m_smileEnabled, value, &TuvoMascotModel::smileEnabledChanged);
}

void TuvoMascotModel::setSizeScale(double value)
{
    assign(m_sizeScale, value, &TuvoMascotModel::sizeScaleChanged);
}

void TuvoMascotModel::setPresenceGlow(double value)
{
    assign(m_presenceGlow, value, &TuvoMascotModel::presenceGlowChanged);
}

void TuvoMascotModel::setLimbGlow(double value)
{
    assign(m_limbGlow, value, &TuvoMascotModel::limbGlowChanged);
}

void TuvoMascotModel::setOpacity(double value)
{
    assign(m_opacity, value, &TuvoMascotModel::opacityChanged);
}

void TuvoMascotModel::setShowNameBadge(bool value)
{
    assign(m_showNameBadge, value, &TuvoMascotModel::showNameBadgeChanged);
}

void TuvoMascotModel::setDragging(bool value)
{
    assign(m_isDragging, value, &TuvoMascotModel::isDraggingChanged);
}
