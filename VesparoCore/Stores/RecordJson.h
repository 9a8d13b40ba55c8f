#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// Reading the stores' records from JSON: each required member must be there
// with its type, or the record is unreadable. Every failure throws a
// PersistenceFailure naming the kind of record and the member
// ("A history entry could not be read: “text” is missing.").
namespace RecordJson {

class Reader {
public:
    // `what` names the record in messages: "A history entry".
    Reader(const QJsonValue &value, const char *what);

    QUuid uuid(const QString &key) const;
    QString text(const QString &key) const;
    // Seconds since 2001-01-01 00:00:00 UTC.
    QDateTime date(const QString &key) const;
    bool boolean(const QString &key) const;
    // A missing or null member reads as none; any other non-text is unreadable.
    std::optional<QString> optionalText(const QString &key) const;

    [[noreturn]] void fail(const QString &detail) const;

private:
    QJsonValue required(const QString &key) const;

    QJsonObject m_object;
    const char *m_what;
};

} // namespace RecordJson
