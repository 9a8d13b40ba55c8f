#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A segment's transcription state; the raw value is what the journal stores.
enum class SegmentStatus {
    recorded,      // complete, waiting for transcription (also after a reset)
    transcribing,  // handed to the recogniser
    transcribed,   // recognised; the record holds the text
    failed,        // recognition failed
};

QString segmentStatusRawValue(SegmentStatus status);
std::optional<SegmentStatus> segmentStatusFromRawValue(const QString &rawValue);

// One segment file of a take.
struct AudioSegmentRecord {
    qint64 id = 0;          // the segment's index in recording order
    QString filename;       // plain name inside the session folder
    SegmentStatus status = SegmentStatus::recorded;
    QString text;           // empty until transcribed
    double duration = 0;    // seconds, as the recorder reported

    bool operator==(const AudioSegmentRecord &) const = default;
};
