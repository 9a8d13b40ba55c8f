#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error value of the local stores: a user-facing message. Store
// operations throw it; the stores show its message.
class PersistenceFailure : public std::exception {
public:
    explicit PersistenceFailure(QString message);

    QString message() const { return m_message; }
    QString errorDescription() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    friend bool operator==(const PersistenceFailure &a, const PersistenceFailure &b)
    {
        return a.m_message == b.m_message;
    }

private:
    QString m_message;
    QByteArray m_utf8;
};
