/*
 * Turns the account service's JSON replies into typed records and back. parseAccountReply() takes
 * the raw bytes to a JSON array or object, and a record's fromJson() then reads its keys through
 * Fields, which throws AccountDecodingError when a required key is absent or a value has the wrong
 * kind. Nested records and lists go through the same path, so one bad element fails the whole
 * reply. toJson() goes the other way through Writer, which leaves absent values out. Free-form
 * user metadata is the lenient exception: AnyCodable accepts whatever JSON it is given.
 */
#include "Account/AccountRecords.h"

#include "Account/AuthError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringDecoder>
#include <QVariant>

#include <cmath>

namespace {

// A number that is whole and fits a signed 64-bit integer.
std::optional<qint64> wholeNumber(const QJsonValue &json)
{
    if (!json.isDouble())
        return std::nullopt;
    // An integer is taken from the variant because a double is exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    const QVariant variant = json.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // A number held as a double still counts when it has no fraction: 3600.0 gives 3600, while
    // 3600.5 gives nothing.
    const double number = json.toDouble();
    // 2^63 itself does not fit; -2^63 does.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
        && number < 9223372036854775808.0)
        return qint64(number);
    return std::nullopt;
}

// Reads one record's keys by the strict rules.
class Fields {
public:
    // The record name serves only the error messages. An array or a scalar is refused here, so the
    // readers below can rely on having an object.
    Fields(const QJsonValue &json, const char *record) : m_record(QLatin1String(record))
    {
        if (!json.isObject())
            throw AccountDecodingError(m_record + QStringLiteral(" is not a JSON object"));
        m_object = json.toObject();
    }

    // A value of the wrong kind already throws inside optionalText(), so required() only has to
    // deal with an absent one. An empty string counts as present and passes.
    QString text(const char *key) const { return required(key, optionalText(key)); }
    bool boolean(const char *key) const { return required(key, optionalBoolean(key)); }

    std::optional<QString> optionalText(const char *key) const
    {
        const QJsonValue value = present(key);
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isString())
            throw wrongKind(key);
        return value.toString();
    }

    // Nothing is converted: 0, 1 and "true" all throw.
    std::optional<bool> optionalBoolean(const char *key) const
    {
        const QJsonValue value = present(key);
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isBool())
            throw wrongKind(key);
        return value.toBool();
    }

    std::optional<qint64> optionalInteger(const char *key) const
    {
        const QJsonValue value = present(key);
        if (isAbsent(value))
            return std::nullopt;
        if (const auto number = wholeNumber(value))
            return number;
        throw wrongKind(key);
    }

    // Only the outer value has to be an object. The entries inside go through AnyCodable, which
    // does not throw on a null or a nested value.
    std::optional<UserMetadata> optionalMetadata(const char *key) const
    {
        const QJsonValue value = present(key);
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isObject())
            throw wrongKind(key);
        UserMetadata metadata;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            metadata.insert(it.key(), AnyCodable::fromJson(it.value()));
        return metadata;
    }

    template <typename Record>
    std::optional<Record> optionalRecord(const char *key) const
    {
        // The kind is not checked here because Record::fromJson() does it, so the error names the
        // nested record instead of this key.
        const QJsonValue value = present(key);
        if (isAbsent(value))
            return std::nullopt;
        return Record::fromJson(value);
    }

    // An empty array gives an empty list, which stays distinct from the nullopt of a missing key.
    template <typename Record>
    std::optional<QList<Record>> optionalList(const char *key) const
    {
        const QJsonValue value = present(key);
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isArray())
            throw wrongKind(key);
        QList<Record> records;
        for (const QJsonValue element : value.toArray())
            records.append(Record::fromJson(element));
        return records;
    }

private:
    // A missing key reads as undefined, and an explicit null is treated the same way, so {"email":
    // null} and {} decode alike.
    static bool isAbsent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

    QJsonValue present(const char *key) const { return m_object.value(QLatin1String(key)); }

    template <typename T>
    T required(const char *key, const std::optional<T> &value) const
    {
        if (!value)
            throw AccountDecodingError(m_record + QStringLiteral(": key \"") + QLatin1String(key)
                                       + QStringLiteral("\" is missing"));
        return *value;
    }

    // Returned, not thrown, so that the callers' own throw visibly ends their path. The text names
    // the record and the key but not the value found, which keeps tokens out of error messages.
    AccountDecodingError wrongKind(const char *key) const
    {
        return AccountDecodingError(m_record + QStringLiteral(": key \"") + QLatin1String(key)
                                    + QStringLiteral("\" holds another kind of value"));
    }

    QString m_record;
    QJsonObject m_object;
};

// Writes present values only.
class Writer {
public:
    // Overload resolution prefers this more specialised template for optionals. An empty optional
    // writes no key at all, not a null.
    template <typename T>
    Writer &add(const char *key, const std::optional<T> &value)
    {
        if (value)
            set(key, *value);
        return *this;
    }
    // Plain values are written even when they are empty strings.
    template <typename T>
    Writer &add(const char *key, const T &value)
    {
        set(key, value);
        return *this;
    }
    QJsonObject object() const { return m_object; }

private:
    // Text has to arrive as a QString: a string literal would pick the bool overload below, since
    // a pointer converts to bool before any user-defined conversion is considered.
    void set(const char *key, const QString &value) { m_object.insert(QLatin1String(key), value); }
    void set(const char *key, bool value) { m_object.insert(QLatin1String(key), value); }
    void set(const char *key, qint64 value) { m_object.insert(QLatin1String(key), value); }
    void set(const char *key, const UserMetadata &metadata)
    {
        QJsonObject object;
        for (auto it = metadata.begin(); it != metadata.end(); ++it)
            object.insert(it.key(), it.value().toJson());
        m_object.insert(QLatin1String(key), object);
    }
    void set(const char *key, const SupabaseUser &user) { m_object.insert(QLatin1String(key), user.toJson()); }
    void set(const char *key, const QList<DeviceSessionInfo> &sessions)
    {
        QJsonArray array;
        for (const DeviceSessionInfo &session : sessions)
            array.append(session.toJson());
        m_object.insert(QLatin1String(key), array);
    }

    QJsonObject m_object;
};

// Gives nothing for a missing key, an empty string or a value that is not text, so displayName()
// can move on to its next source.
std::optional<QString> nonEmptyMetadataText(const std::optional<UserMetadata> &metadata, const QString &key)
{
    if (!metadata || !metadata->contains(key))
        return std::nullopt;
    const std::optional<QString> text = metadata->value(key).text();
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Does not convert: a number or a flag gives nullopt, and description() is the one that renders
// every kind. A decoded null gives an empty string, not nullopt, because fromJson() stores it as
// one.
std::optional<QString> AnyCodable::text() const
{
    if (const auto *text = std::get_if<QString>(&m_value))
        return *text;
    return std::nullopt;
}

QString AnyCodable::description() const
{
    if (const auto *flag = std::get_if<bool>(&m_value))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *integer = std::get_if<qint64>(&m_value))
        return QString::number(*integer);
    if (const auto *number = std::get_if<double>(&m_value)) {
        // The shortest digits that read back to the same double: 0.1 stays "0.1". Text with an
        // exponent, such as "1e+20", gets no suffix, nor do infinities and NaN.
        QString text = QString::number(*number, 'g', QLocale::FloatingPointShortest);
        // A floating-point value always reads as one: 1.0, not 1.
        if (std::isfinite(*number) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    // Whatever is left must be a string; std::get throws for another kind, so a kind added to the
    // value needs its own branch here and in toJson().
    return std::get<QString>(m_value);
}

AnyCodable AnyCodable::fromJson(const QJsonValue &json)
{
    if (json.isBool())
        return AnyCodable(json.toBool());
    if (json.isDouble()) {
        // Whole numbers become integers first, so a JSON 1.0 is later described as "1"; 2.5, or
        // 1e20, which exceeds 64 bits, stays a double.
        if (const auto integer = wholeNumber(json))
            return AnyCodable(*integer);
        return AnyCodable(json.toDouble());
    }
    if (json.isString())
        return AnyCodable(json.toString());
    // Null, arrays and objects all end up as an empty string. Their content is dropped, and
    // toJson() writes "" in their place.
    return AnyCodable(QString());
}

QJsonValue AnyCodable::toJson() const
{
    if (const auto *flag = std::get_if<bool>(&m_value))
        return *flag;
    if (const auto *integer = std::get_if<qint64>(&m_value))
        return *integer;
    if (const auto *number = std::get_if<double>(&m_value))
        return *number;
    return std::get<QString>(m_value);
}

// Tries full_name, then name, then the part of the email before the first "@". With full_name
// empty and name holding the number 42, both are passed over and the email decides. An email
// without "@" is used whole.
QString SupabaseUser::displayName() const
{
    if (const auto name = nonEmptyMetadataText(userMetadata, QStringLiteral("full_name")))
        return *name;
    if (const auto name = nonEmptyMetadataText(userMetadata, QStringLiteral("name")))
        return *name;
    if (email && !email->isEmpty())
        return email->section(QLatin1Char('@'), 0, 0);
    return QStringLiteral("Quilvo User");
}

SupabaseUser SupabaseUser::fromJson(const QJsonValue &json)
{
    const Fields fields(json, "user");
    // The values are matched to the members by position, so their order must follow the
    // declaration. Several neighbours share a type, and a swap would compile unnoticed.
    return SupabaseUser{fields.text("id"), fields.optionalText("email"), fields.optionalMetadata("user_metadata"),
                        fields.optionalText("created_at"), fields.optionalText("new_email")};
}

QJsonObject SupabaseUser::toJson() const
{
    return Writer()
        .add("id", id)
        .add("email", email)
        .add("user_metadata", userMetadata)
        .add("created_at", createdAt)
        .add("new_email", newEmail)
        .object();
}

// Both tokens are required. The user may be missing, but one that is present without an id fails
// the whole grant, as does an expires_in sent as text.
SupabaseSession SupabaseSession::fromJson(const QJsonValue &json)
{
    const Fields fields(json, "token grant");
    return SupabaseSession{fields.text("access_token"), fields.text("refresh_token"),
                           fields.optionalInteger("expires_in"), fields.optionalRecord<SupabaseUser>("user")};
}

QJsonObject SupabaseSession::toJson() const
{
    return Writer()
        .add("access_token", accessToken)
        .add("refresh_token", refreshToken)
        .add("expires_in", expiresIn)
        .add("user", user)
        .object();
}

// Case is ignored, so "Windows" and "windows" match alike. An absent platform and any unlisted
// word both come out as "Mac".
QString DeviceSessionInfo::platformDisplayName() const
{
    const QString word = platform.value_or(QStringLiteral("mac")).toLower();
    if (word == QLatin1String("windows"))
        return QStringLiteral("Windows PC");
    if (word == QLatin1String("linux"))
        return QStringLiteral("Linux PC");
    return QStringLiteral("Mac");
}

QString DeviceSessionInfo::revokeKey() const
{
    // Falls back to the record's id only when session_id is absent; an empty session_id is
    // returned as it is.
    return sessionId.value_or(id);
}

DeviceSessionInfo DeviceSessionInfo::fromJson(const QJsonValue &json)
{
    const Fields fields(json, "device session");
    return DeviceSessionInfo{fields.text("id"),
                             fields.optionalText("session_id"),
                             fields.text("device_hash"),
                             fields.optionalText("device_label"),
                             fields.optionalText("platform"),
                             fields.optionalText("last_seen_at"),
                             fields.optionalText("created_at"),
                             fields.optionalBoolean("is_current")};
}

QJsonObject DeviceSessionInfo::toJson() const
{
    return Writer()
        .add("id", id)
        .add("session_id", sessionId)
        .add("device_hash", deviceHash)
        .add("device_label", deviceLabel)
        .add("platform", platform)
        .add("last_seen_at", lastSeenAt)
        .add("created_at", createdAt)
        .add("is_current", isCurrent)
        .object();
}

// Every key is optional, so {} decodes to a result with nothing set. A missing ok therefore stays
// distinct from false, and callers have to handle both.
DeviceSessionsResult DeviceSessionsResult::fromJson(const QJsonValue &json)
{
    const Fields fields(json, "device sessions reply");
    return DeviceSessionsResult{fields.optionalBoolean("ok"), fields.optionalBoolean("revoked"),
                                fields.optionalList<DeviceSessionInfo>("sessions"), fields.optionalText("error"),
                                fields.optionalText("message")};
}

// An empty session list is written as [], while an absent one leaves no key.
QJsonObject DeviceSessionsResult::toJson() const
{
    return Writer()
        .add("ok", ok)
        .add("revoked", revoked)
        .add("sessions", sessions)
        .add("error", error)
        .add("message", message)
        .object();
}

DeleteAccountResult DeleteAccountResult::fromJson(const QJsonValue &json)
{
    const Fields fields(json, "delete account reply");
    return DeleteAccountResult{fields.optionalBoolean("ok"), fields.optionalBoolean("deleted"),
                               fields.optionalText("message"), fields.optionalText("error")};
}

QJsonObject DeleteAccountResult::toJson() const
{
    return Writer()
        .add("ok", ok)
        .add("deleted", deleted)
        .add("message", message)
        .add("error", error)
        .object();
}

// Here ok is required, unlike in the two replies above: a body without it throws instead of giving
// an undecided result.
SupportTicketSubmitResult SupportTicketSubmitResult::fromJson(const QJsonValue &json)
{
    const Fields fields(json, "support ticket reply");
    return SupportTicketSubmitResult{fields.boolean("ok"), fields.optionalText("ticket_id"),
                                     fields.optionalText("reference_code"), fields.optionalText("message"),
                                     fields.optionalText("error")};
}

QJsonObject SupportTicketSubmitResult::toJson() const
{
    return Writer()
        .add("ok", ok)
        .add("ticket_id", ticketId)
        .add("reference_code", referenceCode)
        .add("message", message)
        .add("error", error)
        .object();
}

QJsonValue parseAccountReply(const QByteArray &body)
{
    // Stateless makes a multi-byte character cut off at the end of the body an error, instead of
    // holding it back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens on conversion to QString, so the variable needs this exact type for
    // hasError() to mean anything below.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw AccountDecodingError(QStringLiteral("the reply is not UTF-8 text"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AccountDecodingError(QStringLiteral("the reply is not JSON: ") + error.errorString());
    // The parser accepts only an array or an object at the top level, so an empty body or a bare
    // scalar has already thrown. An array passes here, but a record's fromJson() will refuse it.
    if (document.isArray())
        return document.array();
    return document.object();
}
