#pragma once

#include <QString>

// The state of the current or last take, as the coordinator publishes it.
// Equal when the case is the same; two failures also need equal messages.
class DictationStatus {
public:
    enum class Kind { ready, recording, transcribing, completed, failed };

    constexpr DictationStatus() = default;
    static DictationStatus ready() { return DictationStatus(Kind::ready); }
    static DictationStatus recording() { return DictationStatus(Kind::recording); }
    static DictationStatus transcribing() { return DictationStatus(Kind::transcribing); }
    static DictationStatus completed() { return DictationStatus(Kind::completed); }
    static DictationStatus failed(const QString &message) { return DictationStatus(Kind::failed, message); }

    Kind kind() const { return m_kind; }
    bool isFailed() const { return m_kind == Kind::failed; }
    // The user message of a failure; empty for every other case.
    const QString &message() const { return m_message; }

    bool operator==(const DictationStatus &other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::failed || m_message == other.m_message);
    }

private:
    explicit DictationStatus(Kind kind, const QString &message = {}) : m_kind(kind), m_message(message) {}

    Kind m_kind = Kind::ready;
    QString m_message;
};
