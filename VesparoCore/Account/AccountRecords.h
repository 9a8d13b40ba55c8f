#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <optional>
#include <variant>

// The records in which the account service's replies arrive. Decoding is
// strict: a required key that is absent, null or of another JSON kind, or an
// optional key present with another kind, fails the whole record with an
// AccountDecodingError; keys a record does not name are ignored. Encoding
// writes the same keys and leaves absent values out. Time stamps stay the
// service's text.

// One scalar of free-form metadata. Decoding never fails: any value that is
// not a Boolean, number or text becomes the empty text.
class AnyCodable {
public:
    using Value = std::variant<bool, qint64, double, QString>;

    AnyCodable() : m_value(QString()) {}
    AnyCodable(bool value) : m_value(value) {}
    AnyCodable(qint64 value) : m_value(value) {}
    AnyCodable(int value) : m_value(qint64(value)) {}
    AnyCodable(double value) : m_value(value) {}
    AnyCodable(const QString &value) : m_value(value) {}
    AnyCodable(const char *value) : m_value(QString::fromUtf8(value)) {}

    const Value &value() const { return m_value; }
    // The text, when the value is one.
    std::optional<QString> text() const;
    // The standard textual form: "true", "3", "3.5", "1.0", the text itself.
    QString description() const;

    // A whole number that fits 64 bits is an integer (2.0 is the integer 2).
    static AnyCodable fromJson(const QJsonValue &json);
    QJsonValue toJson() const;

    // Equal when the textual forms are: 1 equals "1", but not 1.0.
    bool operator==(const AnyCodable &other) const { return description() == other.description(); }

private:
    Value m_value;
};

using UserMetadata = QMap<QString, AnyCodable>;

struct SupabaseUser {
    QString id;
    std::optional<QString> email;
    std::optional<UserMetadata> userMetadata;
    std::optional<QString> createdAt;
    std::optional<QString> newEmail;

    // The first of: a non-empty "full_name" text, a non-empty "name" text,
    // the e-mail's part before its first "@", "Quilvo User".
    QString displayName() const;

    static SupabaseUser fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const SupabaseUser &) const = default;
};

// A token grant.
struct SupabaseSession {
    QString accessToken;
    QString refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<SupabaseUser> user;

    static SupabaseSession fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const SupabaseSession &) const = default;
};

struct DeviceSessionInfo {
    QString id;
    std::optional<QString> sessionId;
    QString deviceHash;
    std::optional<QString> deviceLabel;
    std::optional<QString> platform;
    std::optional<QString> lastSeenAt;
    std::optional<QString> createdAt;
    std::optional<bool> isCurrent;

    // "Windows PC", "Linux PC" or "Mac" (also for an absent platform).
    QString platformDisplayName() const;
    // What signs this device out: the session id, else the row id.
    QString revokeKey() const;

    static DeviceSessionInfo fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const DeviceSessionInfo &) const = default;
};

struct DeviceSessionsResult {
    std::optional<bool> ok;
    std::optional<bool> revoked;
    std::optional<QList<DeviceSessionInfo>> sessions;
    std::optional<QString> error;
    std::optional<QString> message;

    static DeviceSessionsResult fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const DeviceSessionsResult &) const = default;
};

struct DeleteAccountResult {
    std::optional<bool> ok;
    std::optional<bool> deleted;
    std::optional<QString> message;
    std::optional<QString> error;

    static DeleteAccountResult fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const DeleteAccountResult &) const = default;
};

struct SupportTicketSubmitResult {
    bool ok = false;
    std::optional<QString> ticketId;
    std::optional<QString> referenceCode;
    std::optional<QString> message;
    std::optional<QString> error;

    static SupportTicketSubmitResult fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const SupportTicketSubmitResult &) const = default;
};

// The top value of a reply body that is a JSON document in UTF-8; throws
// AccountDecodingError.
QJsonValue parseAccountReply(const QByteArray &body);

// A whole reply body as one record: the body's top must be the record's
// object. Throws AccountDecodingError.
template <typename Record>
Record decodeAccountRecord(const QByteArray &body)
{
    return Record::fromJson(parseAccountReply(body));
}

Q_DECLARE_METATYPE(SupabaseUser)
Q_DECLARE_METATYPE(DeviceSessionInfo)
