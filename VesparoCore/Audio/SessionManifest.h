#pragma once

#include "Audio/AudioSegmentRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The content of a session folder's "journal.json": one take's segment files
// with their transcription state, and the take's language settings.
struct SessionManifest {
    QUuid sessionId;
    QDateTime createdAt;                    // millisecond precision
    QString language = QStringLiteral("auto");
    QList<AudioSegmentRecord> segments;
    bool translateToEnglish = false;
    QString translatorTarget;
    bool retranslatePending = false;

    // Pretty-printed JSON with every key, sorted by name; "createdAt" in
    // seconds since 2001-01-01 00:00:00 UTC, "sessionId" in upper case.
    // Throws AudioFileError (invalidData) for a duration that is not finite.
    QByteArray toJSON() const;

    // Nothing when the text is no journal: invalid JSON, a missing
    // "sessionId" or "createdAt", a value of the wrong type, a segment missing
    // a key, an unknown status, or a file name that is not a plain name.
    // Absent or null optional keys take their defaults; unknown keys are
    // ignored.
    static std::optional<SessionManifest> fromJSON(const QByteArray &json);

    // 2001-01-01 00:00:00 UTC in seconds since 1970.
    static constexpr qint64 referenceDateOffset = 978'307'200;
    static double secondsSinceReferenceDate(const QDateTime &time);
    static QDateTime fromSecondsSinceReferenceDate(double seconds);
};
