#pragma once

#include "Platform/UuidText.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <optional>

// How the recording files name things: UUIDs in their upper-case 36-character
// form and segment files by their index.
class RecordingNames {
public:
    RecordingNames() = delete;

    // Accepts exactly the 36-character 8-4-4-4-12 form, in either case.
    static std::optional<QUuid> parseUUID(const QString &text);
    // "segment-0003.wav"; at least four digits.
    static QString segmentFileName(qint64 index);
    // The index of a name that `segmentFileName` would give, or nothing.
    static std::optional<qint64> segmentIndex(const QString &fileName);
};
