#pragma once

#include "Account/AccountRecords.h"
#include "Localization/AppInterfaceLanguage.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

class AppSettings;
class AuthManager;
class PersonalDictionaryStore;

// What the Account page shows and does, without widgets: the signed-out
// invitation, and once signed in the profile, e-mail, password, devices,
// dictionary backup and session cards with their drafts, edit modes,
// confirmations and outcome lines. The drafts and flags are kept for the
// model's life (the window's), through sign-outs and page changes.
//
// Needs, by reference, for its whole life: the account session manager, the
// settings and the personal dictionary. Main thread only. Operations run as
// the session manager's futures; their follow-ups run on the main thread and
// are dropped if the model is gone by then. Passwords pass through to the
// session manager and are never kept beyond the drafts, logged or shown.
class AccountPageModel : public QObject {
    Q_OBJECT

public:
    // Puts plain text on the clipboard.
    using TextCopier = std::function<void(const QString &text)>;

    // "Listen now": `togglePreviewDictation` starts or ends an in-app take
    // (the coordinator's toggle), after homeRequested() was sent.
    AccountPageModel(AuthManager &auth, AppSettings &settings, PersonalDictionaryStore &dictionary,
                     std::function<void()> togglePreviewDictation, QObject *parent = nullptr);

    // Replaces the clipboard (tests).
    void setTextCopier(TextCopier copier) { m_copyText = std::move(copier); }

    AuthManager &auth() const { return m_auth; }
    AppSettings &settings() const { return m_settings; }
    // An interface text of the current language.
    QString localized(const char *key) const;

    bool isAuthenticated() const;

    // Signed out.

    // The sign-in error, else what a sign-out left to say (the profile
    // error), when there is one (a present but empty one reads as a generic
    // failure).
    std::optional<QString> signInError() const;
    bool isWaitingForBrowser() const;
    void signInWithWeb();
    void cancelWebSignIn();
    // Copies the login address of a new pending web sign-in (the browser
    // is not opened and nothing shows it).
    void copyLoginURL();
    void listenNow();

    // Signed-in page.

    // The page appeared: drafts refilled, this computer registered and the
    // device list reloaded, then a pending e-mail change checked.
    void pageAppeared();
    // The address a pending e-mail change waits on, if any.
    std::optional<QString> pendingEmail() const;
    void syncProfileDraftsFromAuth(bool clearMessages);

    struct Notice {
        QString text;
        bool isError = false;
    };
    // The "Notice" card: the error wins over the success text.
    std::optional<Notice> notice() const;
    // Why the sign-in will not outlive this run (the keyring is missing or
    // locked) and how to fix it; none while the session is saved.
    std::optional<QString> keyringNotice() const;
    // The "Forgot password?" card.
    std::optional<QString> passwordResetSentMessage() const;

    // Pending e-mail change card.
    QString pendingEmailMessage(const QString &address) const;
    bool canUsePendingEmailButtons() const;
    void resendVerificationEmail();
    void confirmedEmailRefresh();
    void cancelEmailChange();

    // Profile card.
    QString shownName() const;
    QString shownEmail() const;
    std::optional<QString> shownUserId() const;
    bool isEditingProfile() const { return m_isEditingProfile; }
    const QString &profileNameDraft() const { return m_profileNameDraft; }
    const QString &profileEmailDraft() const { return m_profileEmailDraft; }
    void setProfileNameDraft(const QString &text);
    void setProfileEmailDraft(const QString &text);
    bool canSaveName() const;
    bool canSaveEmail() const;
    void editProfile();
    void saveName();
    void saveEmail();
    void cancelProfileEdit();

    // Password card.
    bool isEditingPassword() const { return m_isEditingPassword; }
    const QString &currentPasswordDraft() const { return m_currentPasswordDraft; }
    const QString &newPasswordDraft() const { return m_newPasswordDraft; }
    const QString &confirmPasswordDraft() const { return m_confirmPasswordDraft; }
    void setCurrentPasswordDraft(const QString &text);
    void setNewPasswordDraft(const QString &text);
    void setConfirmPasswordDraft(const QString &text);
    bool canUpdatePassword() const;
    bool canRequestPasswordReset() const;
    bool isSendingPasswordReset() const;
    void changePassword();
    void cancelPasswordEdit();
    void updatePassword();
    void requestPasswordReset();

    // Devices card.
    struct DeviceRow {
        DeviceSessionInfo session;
        QString symbol; // "pc" or "laptopcomputer"
        QString name;
        QString platform;
        std::optional<QString> status; // "This computer", "Last seen …"
        bool isThisComputer = false;
    };
    QList<DeviceRow> deviceRows() const;
    bool showsDeviceLoadingLine() const;
    // A present but empty error reads as a generic failure.
    std::optional<QString> deviceError() const;
    bool canRefreshDevices() const;
    bool showsSignOutOtherDevices() const;
    void refreshDevices();

    bool isConfirmingRevokeOthers() const { return m_confirmRevokeOthers; }
    void askToRevokeOthers();
    void revokeOthersConfirmed();
    void revokeOthersDismissed();

    const std::optional<DeviceSessionInfo> &sessionToRevoke() const { return m_sessionToRevoke; }
    void askToRevoke(const DeviceSessionInfo &session);
    void revokeConfirmed();
    void revokeDismissed();

    // The text shown after "Last seen" for a service time stamp: the
    // locale's medium date and short time, or the text itself when it is
    // not an internet date-time.
    static QString friendlyDeviceDate(const QString &timestamp, const QLocale &locale = QLocale::system(),
                                      const QTimeZone &zone = QTimeZone::systemTimeZone());
    void setDateLocale(const QLocale &locale, const QTimeZone &zone);

    // Dictionary card.
    bool isCloudSyncEnabled() const;
    void setCloudSyncEnabled(bool enabled);
    bool isSyncingDictionary() const { return m_isSyncingDictionary; }
    const std::optional<QString> &syncStatusMessage() const { return m_syncStatusMessage; }
    void syncDictionarySnippets();

    // Session card.
    bool isSigningOut() const { return m_isSigningOut; }
    void askToSignOut();
    void signOutConfirmed();
    void signOutDismissed();
    bool isShowingDeleteAccount() const { return m_showingDeleteAccount; }
    void askToDeleteAccount();
    void deleteAccountClosed();

signals:
    // Something the page shows changed (not a draft typed by the user).
    void changed();
    // Editing state or a draft changed: the buttons' states may differ.
    void draftsChanged();
    // "Listen now": the window shows Home.
    void homeRequested();

private:
    void setEditingProfile(bool value);
    void setEditingPassword(bool value);
    void clearPasswordDrafts();
    void userMayHaveChanged();
    std::optional<QString> storedValue(int key) const;

    AuthManager &m_auth;
    AppSettings &m_settings;
    PersonalDictionaryStore &m_dictionary;
    std::function<void()> m_togglePreviewDictation;
    TextCopier m_copyText;
    QLocale m_dateLocale = QLocale::system();
    QTimeZone m_dateZone = QTimeZone::systemTimeZone();

    std::optional<QString> m_watchedUserId;
    bool m_hasAppeared = false;

    QString m_profileNameDraft;
    QString m_profileEmailDraft;
    QString m_currentPasswordDraft;
    QString m_newPasswordDraft;
    QString m_confirmPasswordDraft;
    bool m_isEditingProfile = false;
    bool m_isEditingPassword = false;

    bool m_isSigningOut = false;
    bool m_showingDeleteAccount = false;
    bool m_isSyncingDictionary = false;
    bool m_confirmRevokeOthers = false;
    std::optional<QString> m_syncStatusMessage;
    std::optional<DeviceSessionInfo> m_sessionToRevoke;
};

// A generic text for a failure that came without words of its own.
QString genericFailureText();
