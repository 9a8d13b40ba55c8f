/*
 * Turns a dictionary entry into a JSON object and back. Reading checks the fields in turn, and the
 * first one that does not fit throws a failure whose text names it, so the caller gets a complete
 * entry or none. Keys it does not know are ignored.
 */
#include "DictionaryEntry.h"

#include "Persistence/LocalDatabase.h"
#include "Platform/UuidText.h"
#include "Persistence/PersistenceFailure.h"

namespace {

// Does not return, so the checks below can go on as if the value fitted.
[[noreturn]] void unreadable(const QString &detail)
{
    throw PersistenceFailure(QStringLiteral("A dictionary entry could not be read: %1.").arg(detail));
}

// JSON null counts as missing. An empty string is text and passes.
QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        unreadable(QStringLiteral("“%1” is missing").arg(key));
    if (!value.isString())
        unreadable(QStringLiteral("“%1” is not text").arg(key));
    return value.toString();
}

} // namespace

QJsonObject DictionaryEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("spoken"), spoken},
        {QStringLiteral("replacement"), replacement},
        {QStringLiteral("origin"), dictionaryOriginRawValue(origin)},
        {QStringLiteral("isSnippet"), isSnippet},
    };
}

DictionaryEntry DictionaryEntry::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        unreadable(QStringLiteral("it is not an object"));
    const QJsonObject object = value.toObject();

    // Starts with the struct's defaults, which stay in place when the optional fields are absent.
    DictionaryEntry entry;
    const QString idText = requiredText(object, QStringLiteral("id"));
    entry.id = QUuid::fromString(idText);
    // QUuid gives the null UUID both for text it cannot parse and for the all-zero UUID, so the
    // text itself has to tell the two apart.
    const bool nilText = idText == QLatin1String("00000000-0000-0000-0000-000000000000");
    // QUuid also parses the form in braces, which is refused here.
    if ((entry.id.isNull() && !nilText) || idText.startsWith(QLatin1Char('{')))
        unreadable(QStringLiteral("“id” is not a UUID"));
    entry.spoken = requiredText(object, QStringLiteral("spoken"));
    entry.replacement = requiredText(object, QStringLiteral("replacement"));

    const QJsonValue origin = object.value(QStringLiteral("origin"));
    if (!origin.isUndefined() && !origin.isNull()) {
        // An origin that is not text ends up in the same failure as an unknown word.
        const std::optional<DictionaryOrigin> known =
            origin.isString() ? dictionaryOriginFromRawValue(origin.toString()) : std::nullopt;
        if (!known)
            unreadable(QStringLiteral("“origin” is not “manual” or “auto”"));
        entry.origin = *known;
    }

    const QJsonValue snippet = object.value(QStringLiteral("isSnippet"));
    if (!snippet.isUndefined() && !snippet.isNull()) {
        // Only JSON true and false pass; 1 or "true" in quotes is refused.
        if (!snippet.isBool())
            unreadable(QStringLiteral("“isSnippet” is not true or false"));
        entry.isSnippet = snippet.toBool();
    }
    return entry;
}
