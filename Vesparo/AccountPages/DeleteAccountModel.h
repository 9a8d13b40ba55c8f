#pragma once

#include <QObject>
#include <QString>

#include <optional>

class AppSettings;
class AuthManager;

// The delete-account sheet without widgets: the typed confirmation, the
// acknowledgement, the one deletion it runs and its outcome. Made anew for
// each showing of the sheet. It deletes nothing itself and never signs out:
// the session manager does both on success.
//
// Needs the session manager and the settings for its whole life. Main thread
// only; a deletion still running when the model goes away completes in the
// session manager, its outcome unseen.
class DeleteAccountModel : public QObject {
    Q_OBJECT

public:
    DeleteAccountModel(AuthManager &auth, AppSettings &settings, QObject *parent = nullptr);

    QString localized(const char *key) const;
    AppSettings &settings() const { return m_settings; }

    // The signed-in address: the current user's, else the stored one, else empty.
    QString accountEmail() const;

    const QString &confirmEmail() const { return m_confirmEmail; }
    void setConfirmEmail(const QString &text);
    bool acknowledgeLocal() const { return m_acknowledgeLocal; }
    void setAcknowledgeLocal(bool value);

    // The typed address equals the account's, ignoring surrounding space and
    // letter case; never for an account without an address.
    bool emailMatches() const;
    bool canDelete() const;
    bool isDeleting() const { return m_isDeleting; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool didSucceed() const { return m_didSucceed; }

    // Sends the typed text as typed, when the button may be used.
    void deleteAccount();

signals:
    void changed();

private:
    AuthManager &m_auth;
    AppSettings &m_settings;
    QString m_confirmEmail;
    bool m_acknowledgeLocal = false;
    bool m_isDeleting = false;
    std::optional<QString> m_errorText;
    bool m_didSucceed = false;
};
