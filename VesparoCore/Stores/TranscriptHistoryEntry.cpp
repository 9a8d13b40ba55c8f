/*
 * Converts a history entry to and from its JSON object, with the checks on reading left to
 * RecordJson::Reader.
 */
#include "TranscriptHistoryEntry.h"

#include "Persistence/LocalDatabase.h"
#include "Platform/UuidText.h"
#include "RecordJson.h"

QJsonObject TranscriptHistoryEntry::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("createdAt"), LocalDatabase::payloadSeconds(createdAt)},
        {QStringLiteral("text"), text},
    };
    // Leaving the member out keeps "never corrected" apart from an empty heard text, which is
    // written as "" and read back as a value.
    if (heardText)
        object.insert(QStringLiteral("heardText"), *heardText);
    return object;
}

TranscriptHistoryEntry TranscriptHistoryEntry::fromJson(const QJsonValue &value)
{
    const RecordJson::Reader reader(value, "A history entry");
    return TranscriptHistoryEntry{
        reader.uuid(QStringLiteral("id")),
        reader.date(QStringLiteral("createdAt")),
        reader.text(QStringLiteral("text")),
        reader.optionalText(QStringLiteral("heardText")),
    };
}
