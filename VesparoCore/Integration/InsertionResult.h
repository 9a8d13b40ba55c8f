#pragma once

#include "Localization/LocalizedStrings.h"

#include <QString>

// How an insertion ended: in the field, sent without a way to check, or left
// for the user to copy (with the text that says why).
class InsertionResult {
public:
    enum class Kind { inserted, unverified, readyForCopy };

    static InsertionResult inserted() { return InsertionResult(Kind::inserted, {}); }
    static InsertionResult unverified() { return InsertionResult(Kind::unverified, {}); }
    // Sent without a way to check, with a message of its own (say, the key
    // that pastes in this application).
    static InsertionResult unverified(const QString &message) { return InsertionResult(Kind::unverified, message); }
    static InsertionResult readyForCopy(const QString &message) { return InsertionResult(Kind::readyForCopy, message); }

    Kind kind() const { return m_kind; }

    // The text of the most common refusal: another window came to the front.
    static QString defaultCopyMessage()
    {
        return LocalizedStrings::linuxWording(
            QStringLiteral("Window changed \u2014 text copied to clipboard. Press \u2318V to paste."));
    }

    static QString defaultUnverifiedMessage()
    {
        return LocalizedStrings::linuxWording(QStringLiteral(
            "Quilvo sent the text and left a copy on the clipboard because this app does not allow verification. "
            "Please verify that it appeared; if it is missing, press \u2318V once."));
    }

    QString message() const
    {
        switch (m_kind) {
        case Kind::inserted:
            return QStringLiteral("Your text was inserted into the original field.");
        case Kind::unverified:
            return m_text.isEmpty() ? defaultUnverifiedMessage() : m_text;
        case Kind::readyForCopy:
            break;
        }
        return m_text;
    }

    bool operator==(const InsertionResult &other) const
    {
        return m_kind == other.m_kind && message() == other.message();
    }

private:
    InsertionResult(Kind kind, const QString &text) : m_kind(kind), m_text(text) {}

    Kind m_kind;
    QString m_text;
};
