/*
 * Checks the members of one JSON record as they are read. The required getters go through
 * required(), which rejects a missing or null member, and then test the type themselves; every
 * rejection ends in fail(), which throws.
 */
#include "RecordJson.h"

#include "Persistence/LocalDatabase.h"
#include "Persistence/PersistenceFailure.h"

namespace RecordJson {

Reader::Reader(const QJsonValue &value, const char *what)
    : m_object(value.toObject())
    , m_what(what)
{
    // toObject() gives an empty object for any other value, so without this test a wrong value
    // would be reported as a missing member. fail() needs m_what, which is already set here.
    if (!value.isObject())
        fail(QStringLiteral("it is not an object"));
}

void Reader::fail(const QString &detail) const
{
    throw PersistenceFailure(QStringLiteral("%1 could not be read: %2.").arg(QString::fromUtf8(m_what), detail));
}

QJsonValue Reader::required(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        fail(QStringLiteral("“%1” is missing").arg(key));
    return value;
}

QUuid Reader::uuid(const QString &key) const
{
    const QJsonValue value = required(key);
    const QString text = value.toString();
    const QUuid id = QUuid::fromString(text);
    // QUuid also takes braces and reads anything else as the nil UUID.
    const bool nil = text == QLatin1String("00000000-0000-0000-0000-000000000000");
    // Length 36 shuts out the 38-character braced form. A nil result is accepted only when the
    // text spells the nil UUID, otherwise it marks a failed parse.
    if (!value.isString() || text.size() != 36 || (id.isNull() && !nil))
        fail(QStringLiteral("“%1” is not a UUID").arg(key));
    return id;
}

QString Reader::text(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        fail(QStringLiteral("“%1” is not text").arg(key));
    return value.toString();
}

QDateTime Reader::date(const QString &key) const
{
    const QJsonValue value = required(key);
    // JSON has no date type, so a date must be a number; a numeric string such as "12" is
    // rejected.
    if (!value.isDouble())
        fail(QStringLiteral("“%1” is not a date").arg(key));
    return LocalDatabase::fromPayloadSeconds(value.toDouble());
}

bool Reader::boolean(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isBool())
        fail(QStringLiteral("“%1” is not true or false").arg(key));
    return value.toBool();
}

std::optional<QString> Reader::optionalText(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    // Reads m_object directly because required() would throw for the absent member that is allowed
    // here.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(QStringLiteral("“%1” is not text").arg(key));
    return value.toString();
}

} // namespace RecordJson
