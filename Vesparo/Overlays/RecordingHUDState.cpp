#include "RecordingHUDState.h"

#include <cmath>

RecordingHUDState RecordingHUDState::listening(double level, double duration, DictationTakeMode mode,
                                               const QStringList &phrases)
{
    RecordingHUDState state;
    state.m_kind = Kind::listening;
    state.m_level = level;
    state.m_duration = duration;
    state.m_mode = mode;
    state.m_phrases = phrases;
    return state;
}

RecordingHUDState RecordingHUDState::transcribing()
{
    return RecordingHUDState();
}

RecordingHUDState RecordingHUDState::complete(const QString &text)
{
    RecordingHUDState state;
    state.m_kind = Kind::complete;
    state.m_text = text;
    return state;
}

RecordingHUDState RecordingHUDState::failed(const QString &text)
{
    RecordingHUDState state;
    state.m_kind = Kind::failed;
    state.m_text = text;
    return state;
}

bool RecordingHUDState::sameLayoutAs(const RecordingHUDState &other) const
{
    return m_kind == other.m_kind && m_mode == other.m_mode && m_phrases == other.m_phrases
        && m_text == other.m_text;
}

QString RecordingHUDState::durationText(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("0:00");
    // Clamped before the conversion: a huge value must not overflow.
    const qint64 whole = qint64(std::floor(qBound(0.0, seconds, 1e12)));
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}
