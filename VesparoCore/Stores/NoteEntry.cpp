/*
 * Turns a note into its JSON object and back; times pass through LocalDatabase as seconds, and
 * reading goes through a Reader that throws on the first member it cannot accept.
 */
#include "NoteEntry.h"

#include "Persistence/LocalDatabase.h"
#include "Platform/UuidText.h"
#include "RecordJson.h"

QJsonObject NoteEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("createdAt"), LocalDatabase::payloadSeconds(createdAt)},
        {QStringLiteral("updatedAt"), LocalDatabase::payloadSeconds(updatedAt)},
        {QStringLiteral("isPinned"), isPinned},
    };
}

NoteEntry NoteEntry::fromJson(const QJsonValue &value)
{
    const RecordJson::Reader reader(value, "A note");
    // The values fill the fields by position, so this order must follow the struct's declaration:
    // two swapped texts or dates would still compile.
    return NoteEntry{
        reader.uuid(QStringLiteral("id")),
        reader.text(QStringLiteral("title")),
        reader.text(QStringLiteral("body")),
        reader.date(QStringLiteral("createdAt")),
        reader.date(QStringLiteral("updatedAt")),
        reader.boolean(QStringLiteral("isPinned")),
    };
}
