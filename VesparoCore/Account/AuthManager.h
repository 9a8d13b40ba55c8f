#pragma once

#include "Account/AccountClock.h"
#include "Account/AccountRecords.h"
#include "Account/AccountSessionStore.h"
#include "Account/DeviceIdentity.h"
#include "Account/SupabaseAuthClient.h"
#include "Coordinator/MainThreadTask.h"
#include "Integration/KeychainManager.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The outcome of an operation that reports its failure as a value.
class AccountOutcome {
public:
    static AccountOutcome success() { return AccountOutcome(nullptr); }
    static AccountOutcome failure(std::exception_ptr error) { return AccountOutcome(std::move(error)); }

    bool succeeded() const { return !m_failure; }
    // What the operation failed with: an AuthError, transport or decoding error.
    const std::exception_ptr &failure() const { return m_failure; }
    // The text shown for the failure; empty on success.
    QString errorDescription() const { return m_failure ? accountErrorDescription(m_failure) : QString(); }
    std::optional<AuthError> authError() const;

private:
    explicit AccountOutcome(std::exception_ptr failure) : m_failure(std::move(failure)) {}
    std::exception_ptr m_failure;
};

// The account session for the whole run: keeps the access token valid
// (reused while fresh, refreshed on demand and before it expires),
// remembers the signed-in user, publishes the sign-in state and the
// account pages' flags and messages, signs in through the web and out.
//
// Every secret is kept in the desktop keyring, through a copy in memory
// that the main thread reads without waiting (AccountSessionStore); when the
// keyring cannot take the session, it is held in memory for this run and
// `isSessionRemembered` is false. Secrets are never logged. Runs on the main thread:
// members are called there, futures finish there and every property
// changes there. A result that arrives after a sign-out (a refresh, a user
// fetch, a sign-in's completion) is dropped. Each property's signal is sent
// after the value was stored, on every assignment, also of an equal value.
//
// The shell takes `shared()`, follows `isAuthenticatedChanged`, and offers
// every "quilvo:" address it receives to `handleCallback`.
class AuthManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(std::optional<SupabaseUser> currentUser READ currentUser NOTIFY currentUserChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> authError READ authError NOTIFY authErrorChanged)
    Q_PROPERTY(std::optional<QString> profileError READ profileError NOTIFY profileErrorChanged)
    Q_PROPERTY(std::optional<QString> profileSuccessMessage READ profileSuccessMessage NOTIFY
                   profileSuccessMessageChanged)
    Q_PROPERTY(bool isUpdatingProfile READ isUpdatingProfile NOTIFY isUpdatingProfileChanged)
    Q_PROPERTY(std::optional<QString> pendingEmailChange READ pendingEmailChange NOTIFY pendingEmailChangeChanged)
    Q_PROPERTY(std::optional<QString> passwordResetSentMessage READ passwordResetSentMessage NOTIFY
                   passwordResetSentMessageChanged)
    Q_PROPERTY(bool isSendingPasswordReset READ isSendingPasswordReset NOTIFY isSendingPasswordResetChanged)
    Q_PROPERTY(QList<DeviceSessionInfo> deviceSessions READ deviceSessions NOTIFY deviceSessionsChanged)
    Q_PROPERTY(bool isLoadingDeviceSessions READ isLoadingDeviceSessions NOTIFY isLoadingDeviceSessionsChanged)
    Q_PROPERTY(std::optional<QString> deviceSessionsError READ deviceSessionsError NOTIFY deviceSessionsErrorChanged)
    Q_PROPERTY(bool isSessionRemembered READ isSessionRemembered NOTIFY isSessionRememberedChanged)

public:
    using Key = KeychainManager::Key;
    using Read = KeychainManager::Read;
    // Opens an address in the default browser; the result is not looked at.
    using URLOpener = std::function<bool(const QUrl &)>;

    // Where the portal returns after a web sign-in.
    static constexpr const char *callbackAddress = "quilvo://auth/callback";
    // How long an access token counts as valid when a grant gives no lifetime.
    static constexpr qint64 defaultLifetime = 3600;
    // A token is refreshed this long before it expires.
    static constexpr qint64 refreshMargin = 300;
    static constexpr int maximumRestoreRetries = 20;

    // The one instance of the application, made on first use (on the main
    // thread, also when first asked from another one): the client on
    // SupabaseConfig::standard(), KeychainManager::shared(), the system clock
    // and the default browser. Starts restoring the stored session at once.
    static AuthManager &shared();

    // Everything given must outlive the manager. Ends by starting the
    // restore of the session from the keychain (checkInitialAuth), which
    // completes once the keyring has answered.
    AuthManager(SupabaseAuthClient &client, KeychainManager &keychain, AccountClock &clock, URLOpener openURL,
                QObject *parent = nullptr);
    ~AuthManager() override;

    bool isAuthenticated() const { return m_isAuthenticated; }
    const std::optional<SupabaseUser> &currentUser() const { return m_currentUser; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &authError() const { return m_authError; }
    const std::optional<QString> &profileError() const { return m_profileError; }
    const std::optional<QString> &profileSuccessMessage() const { return m_profileSuccessMessage; }
    bool isUpdatingProfile() const { return m_isUpdatingProfile; }
    const std::optional<QString> &pendingEmailChange() const { return m_pendingEmailChange; }
    const std::optional<QString> &passwordResetSentMessage() const { return m_passwordResetSentMessage; }
    bool isSendingPasswordReset() const { return m_isSendingPasswordReset; }
    const QList<DeviceSessionInfo> &deviceSessions() const { return m_deviceSessions; }
    bool isLoadingDeviceSessions() const { return m_isLoadingDeviceSessions; }
    const std::optional<QString> &deviceSessionsError() const { return m_deviceSessionsError; }
    // False while the session lives in memory only, because the desktop
    // keyring is missing or locked: it ends when the app quits, unless the
    // keyring is unlocked before then (it is saved at once).
    bool isSessionRemembered() const { return m_store.isRemembered(); }

    SupabaseAuthClient &client() const { return m_client; }
    // The session's items (the pages read the stored name and e-mail there).
    const AccountSessionStore &sessionItems() const { return m_store; }
    AccountSessionStore &sessionItems() { return m_store; }

    // Tokens and session.

    // The access token to send with a user request: the stored one while it
    // is fresh, else refreshed; none when there is no usable session.
    // Callers pass false unless a fresh token is required. Never fails.
    QFuture<std::optional<QString>> ensureValidAccessToken(bool forceRefresh);
    // Trades the refresh token for a new grant; none when there is nothing to
    // refresh with or the refresh failed (a definitive refusal signs out).
    // Callers at the same time share one request. Never fails.
    QFuture<std::optional<QString>> refreshAccessTokenIfPossible(bool forceSignOutOnRevoke);
    // Ends the session: a best-effort server logout, and the local session
    // cleared at once.
    void signOut();
    // Forgets the session on this computer without asking the service.
    void clearLocalSession();
    // Takes a fetched user as the signed-in user and stores its items.
    void applyUser(const SupabaseUser &user);
    // Stores a token grant (a refresh token only when one is given and not
    // empty) and arms the refresh before expiry.
    void persistSessionTokens(const QString &accessToken, const std::optional<QString> &refreshToken,
                              std::optional<qint64> expiresIn);
    // Arms the proactive refresh `expiresIn` - 300 s from now (at least 60 s).
    void scheduleProactiveTokenRefresh(qint64 expiresIn);
    static bool shouldSignOutAfterRefreshFailure(const std::exception_ptr &failure);
    // Whether this program runs from a development build (the keychain's
    // service choice decides the same way).
    static bool isLocalReviewBuild();
    // The same test for a program path.
    static bool isLocalReviewBuild(const QString &programPath);
    // What the profile operations ask instead (tests); none restores the
    // program's own answer.
    void setLocalReviewBuildCheck(std::function<bool()> check) { m_localReviewBuild = std::move(check); }

    // Profile, e-mail and password. Each reports through the profile
    // properties: a busy flag while its request runs, then an error or a
    // success text. Never fail; the Booleans say whether the change was made.

    // Clears the profile error, success and reset-mail texts.
    void clearProfileMessages();
    // A check the page made itself failed: its text, and no success text.
    void reportProfileError(const QString &text);
    // The name trimmed, as the profile's "full_name".
    QFuture<bool> updateDisplayName(const QString &name);
    // The address trimmed and in lower case; confirmed through a mail.
    QFuture<bool> updateEmailAddress(const QString &address);
    // Whether a pending e-mail change has been confirmed meanwhile.
    QFuture<void> refreshProfileAfterEmailChange();
    QFuture<bool> cancelPendingEmailChange();
    // At least 8 characters (as the user sees them), never trimmed. With a
    // current password, that is verified first; afterwards this computer
    // signs in again with the new one (or is signed out when it cannot).
    QFuture<bool> updatePassword(const QString &newPassword, const std::optional<QString> &currentPassword);
    // A reset mail to the account address; no session needed.
    QFuture<bool> requestPasswordReset();

    // Signed-in devices.

    // How this computer is known; the shell gives one with the preferences
    // store so a computer without a machine id keeps one identity.
    void setDeviceIdentity(DeviceIdentity identity) { m_deviceIdentity = std::move(identity); }
    const DeviceIdentity &deviceIdentity() const { return m_deviceIdentity; }
    // Registers this computer (under a device session id made after each
    // sign-in) and takes the account's device list; after a failure the list
    // alone is tried once. A reply saying this session was revoked signs out.
    QFuture<void> registerAndRefreshDeviceSessions();
    // Takes the device list only.
    QFuture<void> refreshDeviceSessionsOnly();
    // Signs one device (`sessionId`) or every other device out; true when
    // the service confirmed. Never signs this computer out by itself.
    QFuture<bool> revokeDeviceSession(const std::optional<QString> &sessionId, bool revokeOthers);

    // Deletes the cloud account, confirmed by the text the user typed (sent
    // as typed). Only a success clears the local session; a failure sets
    // `authError`. Nothing is sent without a session.
    QFuture<AccountOutcome> deleteCloudAccount(const QString &confirmEmail);

    // Copies the dictionary to the account (see SupabaseAuthClient). Fails
    // with AuthError::unauthenticated without a session or user.
    QFuture<void> backupDictionarySnippets(const QList<DictionaryEntry> &entries);
    // Files a ticket with the user's token, or the anonymous key when
    // signed out. Fails as the client does.
    QFuture<SupportTicketSubmitResult> submitSupportTicket(const SupportTicketRequest &ticket);

    // Web sign-in.

    // Starts a web sign-in that `startWebAuth()` would open, replacing any
    // pending one, and returns its login address (with a fresh single-use
    // `state`) without opening it. For "Copy Login URL".
    QUrl beginWebAuth();
    // Busy, no error, and the login address opened in the default browser.
    void startWebAuth();
    // Ends a pending web sign-in: its callback is refused from now on, and a
    // completion still running is dropped.
    void cancelWebAuth();
    // Handles a "quilvo://auth/callback" address (true when it was one and
    // has been consumed; false for any other address, with nothing changed,
    // and for a callback without an access token). A callback is accepted
    // only for the pending web sign-in whose `state` it carries; else it is
    // refused with nothing stored, except an e-mail-change return for the
    // signed-in user. Tokens are stored only once fetching the user with them
    // succeeded; the sign-in completes asynchronously.
    // `address` is the text as received: its scheme, host and path are
    // compared as written.
    bool handleCallback(const QString &address);

    // Session restore.

    // Restores the session from the keychain once it has answered (off the
    // main thread); retried while it is unreadable.
    void checkInitialAuth();
    // Another restore attempt in one second, up to 20 in a row.
    void scheduleSessionRestoreRetry();
    // Reloads the user from the service (silently) and re-registers this
    // computer. Never fails.
    QFuture<void> refreshUserProfile();
    int sessionRestoreAttempts() const { return m_sessionRestoreAttempts; }

signals:
    void isAuthenticatedChanged();
    void currentUserChanged();
    void isLoadingChanged();
    void authErrorChanged();
    void profileErrorChanged();
    void profileSuccessMessageChanged();
    void isUpdatingProfileChanged();
    void pendingEmailChangeChanged();
    void passwordResetSentMessageChanged();
    void isSendingPasswordResetChanged();
    void deviceSessionsChanged();
    void isLoadingDeviceSessionsChanged();
    void deviceSessionsErrorChanged();
    void isSessionRememberedChanged();

private:
    enum class CallbackKind { signIn, emailChange };
    struct Callback {
        CallbackKind kind;
        QString accessToken;
        std::optional<QString> refreshToken;
        std::optional<qint64> expiresIn;
        QString type;
        quint64 webAuthAttempt;
        quint64 sessionGeneration;
        QString expectedUserId; // emailChange only
    };

    template <typename T>
    QFuture<T> launch(Task<T> task);
    template <typename T>
    static Task<void> fulfil(std::shared_ptr<QPromise<T>> promise, Task<T> task);

    Task<std::optional<QString>> validAccessToken(bool forceRefresh);
    Task<std::optional<QString>> refreshIfPossible(bool forceSignOutOnRevoke);
    Task<void> performRefresh(QString refreshToken, quint64 flight,
                              std::shared_ptr<QPromise<std::optional<QString>>> promise);
    Task<void> completeCallback(Callback callback);
    Task<void> reloadProfile();
    struct UserFetch {
        std::optional<SupabaseUser> user;
        bool unauthorized = false; // refused with 401, 403 or as unauthenticated
    };
    Task<UserFetch> fetchUser(QString accessToken);

    Task<void> registerDevice();
    Task<void> listDevices();
    Task<bool> revokeDevice(std::optional<QString> sessionId, bool revokeOthers);
    Task<bool> changeDisplayName(QString name);
    Task<bool> changeEmailAddress(QString address);
    Task<void> checkEmailChange();
    Task<bool> cancelEmailChange();
    Task<bool> changePassword(QString newPassword, std::optional<QString> currentPassword);
    Task<bool> sendPasswordReset();
    Task<AccountOutcome> deleteAccount(QString confirmEmail);
    Task<void> backupSnippets(QList<DictionaryEntry> entries);
    Task<SupportTicketSubmitResult> fileTicket(SupportTicketRequest ticket);

    bool localReviewBuild() const { return m_localReviewBuild ? m_localReviewBuild() : isLocalReviewBuild(); }
    // The signed-in user's e-mail: the current user's, else the stored one.
    std::optional<QString> accountAddress();
    // A profile request failed: its text, unless the session ended meanwhile.
    bool failProfileUpdate(const std::exception_ptr &failure, quint64 generation);
    void showEmailChangeOutcome(const SupabaseUser &user, const QString &type);
    void refuseCallback(bool signedInUser);
    void restoreFromStore();
    bool isCurrentSession(quint64 generation) const { return generation == m_sessionGeneration; }
    // The stored expiry, when it reads as a number.
    std::optional<double> storedExpiry();

    void setIsAuthenticated(bool value);
    void setCurrentUser(const std::optional<SupabaseUser> &value);
    void setIsLoading(bool value);
    void setAuthError(const std::optional<QString> &value);
    void setProfileError(const std::optional<QString> &value);
    void setProfileSuccessMessage(const std::optional<QString> &value);
    void setIsUpdatingProfile(bool value);
    void setPendingEmailChange(const std::optional<QString> &value);
    void setPasswordResetSentMessage(const std::optional<QString> &value);
    void setIsSendingPasswordReset(bool value);
    void setDeviceSessions(const QList<DeviceSessionInfo> &value);
    void setIsLoadingDeviceSessions(bool value);
    void setDeviceSessionsError(const std::optional<QString> &value);

    SupabaseAuthClient &m_client;
    AccountClock &m_clock;
    AccountSessionStore m_store;
    URLOpener m_openURL;
    std::unique_ptr<TaskRunner> m_runner;

    bool m_isAuthenticated = false;
    std::optional<SupabaseUser> m_currentUser;
    bool m_isLoading = false;
    std::optional<QString> m_authError;
    std::optional<QString> m_profileError;
    std::optional<QString> m_profileSuccessMessage;
    bool m_isUpdatingProfile = false;
    std::optional<QString> m_pendingEmailChange;
    std::optional<QString> m_passwordResetSentMessage;
    bool m_isSendingPasswordReset = false;
    QList<DeviceSessionInfo> m_deviceSessions;
    bool m_isLoadingDeviceSessions = false;
    std::optional<QString> m_deviceSessionsError;

    // Advanced whenever the local session is cleared: work started before
    // then drops its result.
    quint64 m_sessionGeneration = 0;
    AccountClock::TaskId m_tokenRefreshTask = 0;
    // The refresh request in flight, which every caller shares.
    std::optional<QFuture<std::optional<QString>>> m_refreshInFlight;
    quint64 m_refreshFlight = 0;

    // The pending web sign-in's single-use state.
    std::optional<QString> m_webAuthState;
    // Advanced by every cancel: a sign-in completion started before is dropped.
    quint64 m_webAuthAttempt = 0;

    DeviceIdentity m_deviceIdentity;
    std::function<bool()> m_localReviewBuild;

    AccountClock::TaskId m_sessionRestoreTask = 0;
    int m_sessionRestoreAttempts = 0;
};

template <typename T>
inline Task<void> AuthManager::fulfil(std::shared_ptr<QPromise<T>> promise, Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            promise->addResult(std::move(value));
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

template <typename T>
inline QFuture<T> AuthManager::launch(Task<T> task)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    Task<void> root = fulfil<T>(promise, std::move(task));
    m_runner->spawn(std::move(root));
    return future;
}
