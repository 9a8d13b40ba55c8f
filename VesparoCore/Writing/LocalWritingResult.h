#pragma once

#include <QString>

#include <exception>
#include <string>

// A text cleaned on this computer and the engine that did it.
struct LocalWritingResult {
    enum class Engine { onDeviceModel, deterministicFallback };

    QString text;
    Engine engine = Engine::deterministicFallback;

    // What the user is told about the engine.
    static QString label(Engine engine);
    QString label() const { return label(engine); }

    bool operator==(const LocalWritingResult &) const = default;
};

// Why the on-device writing assistant gave no text. errorDescription() is the
// message shown to the user.
class LocalWritingAssistantError : public std::exception {
public:
    enum class Case { emptyTranscript, meaningCheckFailed, modelUnavailable };

    explicit LocalWritingAssistantError(Case kind);

    Case kind() const { return m_kind; }
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const LocalWritingAssistantError &other) const { return m_kind == other.m_kind; }

private:
    Case m_kind;
    std::string m_what;
};
