#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>
#include <string>

// A failure of the account service as the user sees it; thrown by the
// account client and the session manager. errorDescription() is the text
// shown. The payloads (a reply body, a transport text) are never shown as
// such except where errorDescription() says so.
class AuthError : public std::exception {
public:
    enum class Kind { networkError, serverError, invalidURL, unauthenticated, invalidCallbackURL };

    static AuthError networkError(const QString &detail) { return AuthError(Kind::networkError, 0, detail); }
    // The status the operation did not accept, with the reply's whole body
    // as text (or the operation's fallback text when it was unreadable).
    static AuthError serverError(int status, const QString &message)
    {
        return AuthError(Kind::serverError, status, message);
    }
    static AuthError invalidURL() { return AuthError(Kind::invalidURL, 0, {}); }
    static AuthError unauthenticated() { return AuthError(Kind::unauthenticated, 0, {}); }
    static AuthError invalidCallbackURL() { return AuthError(Kind::invalidCallbackURL, 0, {}); }

    Kind kind() const { return m_kind; }
    // The status of serverError, else 0.
    int status() const { return m_status; }
    // The message of serverError or the detail of networkError, else empty.
    const QString &message() const { return m_message; }

    QString errorDescription() const;
    // 401 or 403, or no session.
    bool isUnauthorized() const;
    // 400 or 401, or no session: the session is gone for good.
    bool isDefinitiveSessionRevoke() const;
    // For any failure of a token refresh: only a definitive revoke counts,
    // never a transport or decoding failure.
    static bool shouldSignOutAfterRefreshFailure(const std::exception_ptr &failure);

    const char *what() const noexcept override { return "account service error"; }

    bool operator==(const AuthError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status && m_message == other.m_message;
    }

private:
    AuthError(Kind kind, int status, const QString &message) : m_kind(kind), m_status(status), m_message(message) {}

    Kind m_kind;
    int m_status;
    QString m_message;
};

// A request that never got an HTTP reply (no connection, time-out, a failed
// secure connection, cancelled): the network layer's own description.
class AccountTransportError : public std::exception {
public:
    AccountTransportError(QNetworkReply::NetworkError code, const QString &description)
        : m_code(code), m_description(description)
    {
    }
    static AccountTransportError timedOut()
    {
        return AccountTransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    }

    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return "account service transport error"; }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
};

// An accepted reply whose body is not the expected record.
class AccountDecodingError : public std::exception {
public:
    // `detail` says what did not fit, for tests and diagnostics (never a value).
    explicit AccountDecodingError(const QString &detail) : m_detail(detail) {}

    const QString &detail() const { return m_detail; }
    static QString description() { return QStringLiteral("The service sent a reply that could not be read."); }
    const char *what() const noexcept override { return "account service reply could not be decoded"; }

private:
    QString m_detail;
};

// The text shown for any failure of an account operation: the description
// of an AuthError, transport or decoding error, else a generic text.
QString accountErrorDescription(const std::exception_ptr &failure);
