#pragma once

#include "Coordinator/DictationTakeMode.h"

#include <QString>
#include <QStringList>

// What the Listening pill shows: a take being recorded (with its level,
// elapsed time, mode and suggested spoken commands), being transcribed, or
// its result or failure. A plain value.
class RecordingHUDState {
public:
    enum class Kind { listening, transcribing, complete, failed };

    static RecordingHUDState listening(double level, double duration, DictationTakeMode mode,
                                       const QStringList &phrases);
    static RecordingHUDState transcribing();
    static RecordingHUDState complete(const QString &text);
    static RecordingHUDState failed(const QString &text);

    Kind kind() const { return m_kind; }
    double level() const { return m_level; }
    double duration() const { return m_duration; }
    DictationTakeMode mode() const { return m_mode; }
    const QStringList &phrases() const { return m_phrases; }
    // The result or failure text; empty for the other states.
    const QString &text() const { return m_text; }

    // Listening with at least one suggested phrase.
    bool hasPhrases() const { return m_kind == Kind::listening && !m_phrases.isEmpty(); }
    // Results, failures and phrase lists always show the expanded pill.
    bool needsExpansion() const { return m_kind == Kind::complete || m_kind == Kind::failed || hasPhrases(); }
    // Same case, mode, phrases and text: only the level or the time differ,
    // so the pill repaints instead of being rebuilt.
    bool sameLayoutAs(const RecordingHUDState &other) const;

    bool operator==(const RecordingHUDState &other) const = default;

    // Minutes and seconds, each at least two digits; minutes are not
    // carried into hours ("60:00" after an hour). A duration that is not a
    // finite number reads "0:00"; a negative one counts as 0.
    static QString durationText(double seconds);

private:
    Kind m_kind = Kind::transcribing;
    double m_level = 0;
    double m_duration = 0;
    DictationTakeMode m_mode = DictationTakeMode::dictate;
    QStringList m_phrases;
    QString m_text;
};
