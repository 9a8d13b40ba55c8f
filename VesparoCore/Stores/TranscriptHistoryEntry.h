#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One saved take: the delivered text and, once the user corrected it, the
// text as first recorded.
struct TranscriptHistoryEntry {
    QUuid id;
    QDateTime createdAt;
    QString text;
    std::optional<QString> heardText;

    friend bool operator==(const TranscriptHistoryEntry &, const TranscriptHistoryEntry &) = default;

    // {"id","createdAt","text","heardText"}: the database payload, the older
    // file and the export. "heardText" is left out when there is none.
    QJsonObject toJson() const;
    // Requires "id", "createdAt" and "text"; a missing or null "heardText"
    // reads as none. Throws a PersistenceFailure for anything else.
    static TranscriptHistoryEntry fromJson(const QJsonValue &value);
};

Q_DECLARE_METATYPE(TranscriptHistoryEntry)
