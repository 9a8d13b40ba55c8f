/*
 * Turns a remembered style into a JSON object and back, using the same five keys in both
 * directions. The style travels as its raw name and the time as the number that
 * LocalDatabase::payloadSeconds() gives.
 */
#include "AppStyleEntry.h"

#include "Persistence/LocalDatabase.h"
#include "Platform/UuidText.h"
#include "RecordJson.h"

QJsonObject AppStyleEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("bundleIdentifier"), bundleIdentifier},
        {QStringLiteral("appName"), appName},
        {QStringLiteral("style"), style.rawValue()},
        {QStringLiteral("updatedAt"), LocalDatabase::payloadSeconds(updatedAt)},
    };
}

AppStyleEntry AppStyleEntry::fromJson(const QJsonValue &value)
{
    const RecordJson::Reader reader(value, "An application style");
    AppStyleEntry entry;
    entry.id = reader.uuid(QStringLiteral("id"));
    entry.bundleIdentifier = reader.text(QStringLiteral("bundleIdentifier"));
    entry.appName = reader.text(QStringLiteral("appName"));
    const std::optional<LocalWritingStyle> style =
        LocalWritingStyle::fromRawValue(QStringView(reader.text(QStringLiteral("style"))));
    // The fail() call has to leave by exception, because the line after it dereferences the
    // optional without another test.
    if (!style)
        reader.fail(QStringLiteral("“style” is not a known style"));
    entry.style = *style;
    entry.updatedAt = reader.date(QStringLiteral("updatedAt"));
    return entry;
}
