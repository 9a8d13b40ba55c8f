#pragma once

#include <QString>

#include <utility>
#include <variant>

// A failure of cloud rewriting. `message()` is the text shown to the user
// (plain text: a provider's message is outside input); it never holds a key.
class RewriteClientError {
public:
    enum class Kind { httpStatus, providerMessage, missingKey, disabled, emptyTranscript, invalidResponse,
                      blockedDestination };

    RewriteClientError() = default;
    RewriteClientError(Kind kind) : m_kind(kind) {}

    // Any status outside 200...299; 0 when no HTTP answer arrived.
    static RewriteClientError httpStatus(int status)
    {
        RewriteClientError error(Kind::httpStatus);
        error.m_status = status;
        return error;
    }
    // The provider's own explanation, with the key already masked.
    static RewriteClientError providerMessage(const QString &text)
    {
        RewriteClientError error(Kind::providerMessage);
        error.m_text = text;
        return error;
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const QString &providerText() const { return m_text; }
    QString message() const;

    bool operator==(const RewriteClientError &) const = default;

private:
    Kind m_kind = Kind::invalidResponse;
    int m_status = 0;
    QString m_text;
};

// A value or the failure that prevented it.
template <typename T>
class RewriteResult {
public:
    RewriteResult() : m_value(RewriteClientError()) {}
    RewriteResult(T value) : m_value(std::move(value)) {}
    RewriteResult(RewriteClientError error) : m_value(std::move(error)) {}
    RewriteResult(RewriteClientError::Kind kind) : m_value(RewriteClientError(kind)) {}

    bool isSuccess() const { return std::holds_alternative<T>(m_value); }
    // Only for a success.
    const T &value() const { return std::get<T>(m_value); }
    // Only for a failure.
    const RewriteClientError &error() const { return std::get<RewriteClientError>(m_value); }

private:
    std::variant<T, RewriteClientError> m_value;
};
