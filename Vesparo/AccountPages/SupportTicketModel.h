#pragma once

#include "Common/RawValueEnum.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

class AuthManager;

enum class SupportSheetModeCase { issue, feedback };

// What the support sheet was opened for; the main window keys the sheet by it.
class SupportSheetMode : public RawValueEnum<SupportSheetMode, SupportSheetModeCase> {
public:
    using enum SupportSheetModeCase;
    constexpr SupportSheetMode(SupportSheetModeCase c = issue) : RawValueEnum(c) {}

    QString title() const;
    QString subtitle() const;
    QString symbol() const;
    QString subjectPlaceholder() const;
    // The request type the sheet starts with.
    QString initialCategory() const;

    static constexpr const std::array<RawValueEntry<SupportSheetModeCase>, 2> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<SupportSheetModeCase>, 2> kEntries{{
        {SupportSheetModeCase::issue, "issue", "Report an issue"},
        {SupportSheetModeCase::feedback, "feedback", "Share feedback"},
    }};
};

// The support sheet without widgets: the request's fields, prefilled from
// the account, the one submission at a time and its outcome. Works signed
// in (the user's token) or out (the anonymous key); the token never passes
// through here. Made anew for each showing of the sheet.
//
// Needs the session manager for its whole life. Main thread only; a
// submission still running when the model goes away completes unseen.
class SupportTicketModel : public QObject {
    Q_OBJECT

public:
    struct Category {
        QString label;
        QString value;
    };
    // "Issue", "Feedback", "Billing", "Question" in that order.
    static QList<Category> categories();

    // What the ticket says about this computer, read once when the model is
    // made unless given.
    struct Diagnostics {
        QString appVersion;
        QString osVersion;
        QString deviceInfo;
        static Diagnostics ofThisComputer();
    };

    SupportTicketModel(AuthManager &auth, SupportSheetMode mode, QObject *parent = nullptr);
    SupportTicketModel(AuthManager &auth, SupportSheetMode mode, Diagnostics diagnostics, QObject *parent = nullptr);

    SupportSheetMode mode() const { return m_mode; }
    const Diagnostics &diagnostics() const { return m_diagnostics; }
    QString diagnosticLine() const;

    const QString &category() const { return m_category; }
    void setCategory(const QString &value);
    const QString &name() const { return m_name; }
    void setName(const QString &value);
    const QString &email() const { return m_email; }
    void setEmail(const QString &value);
    const QString &subject() const { return m_subject; }
    void setSubject(const QString &value);
    const QString &message() const { return m_message; }
    void setMessage(const QString &value);

    // The address, subject and message each hold more than white space.
    bool canSend() const;
    bool isSending() const { return m_isSending; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    // Set once the ticket was filed.
    const std::optional<QString> &referenceCode() const { return m_referenceCode; }
    QString successText() const;

    void send();

    static QString supportAddress();

signals:
    void changed();

private:
    AuthManager &m_auth;
    SupportSheetMode m_mode;
    Diagnostics m_diagnostics;
    QString m_category;
    QString m_name;
    QString m_email;
    QString m_subject;
    QString m_message;
    bool m_isSending = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_referenceCode;
};
