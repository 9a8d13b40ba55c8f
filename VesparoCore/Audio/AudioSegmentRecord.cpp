#include "Audio/AudioSegmentRecord.h"

QString segmentStatusRawValue(SegmentStatus status)
{
    switch (status) {
    case SegmentStatus::recorded:
        return QStringLiteral("recorded");
    case SegmentStatus::transcribing:
        return QStringLiteral("transcribing");
    case SegmentStatus::transcribed:
        return QStringLiteral("transcribed");
    case SegmentStatus::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("recorded");
}

std::optional<SegmentStatus> segmentStatusFromRawValue(const QString &rawValue)
{
    for (const SegmentStatus status : {SegmentStatus::recorded, SegmentStatus::transcribing,
                                       SegmentStatus::transcribed, SegmentStatus::failed}) {
        if (segmentStatusRawValue(status) == rawValue)
            return status;
    }
    return std::nullopt;
}
