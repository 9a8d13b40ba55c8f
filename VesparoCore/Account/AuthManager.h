#pragma once

#include "Account/AccountClock.h"
#include "Account/AccountRecords.h"
#include "Account/SupabaseAuthClient.h"
#include "Coordinator/MainThreadTask.h"
#include "Integration/KeychainManager.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The account session for the whole run: keeps the access token valid
// (reused while fresh, refreshed on demand and before it expires),
// remembers the signed-in user, publishes the sign-in state and the
// account pages' flags and messages, signs in through the web and out.
//
// Every secret lives in the keychain store only (read when needed, never
// kept in memory between calls, never logged). Runs on the main thread:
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
    // and the default browser. Restores the stored session at once.
    static AuthManager &shared();

    // Everything given must outlive the manager. Ends by restoring the
    // session from the keychain (checkInitialAuth).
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

    SupabaseAuthClient &client() const { return m_client; }
    KeychainManager &keychain() const { return m_keychain; }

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
    bool handleCallback(const QString &address);
    bool handleCallback(const QUrl &url) { return handleCallback(url.toString(QUrl::FullyEncoded)); }

    // Session restore.

    // Restores the session from the keychain; retried while it is unreadable.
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

protected:
    // Registers this computer as a device session and reloads the list;
    // filled in by the device operations. Never fails.
    virtual Task<void> registerAndRefreshDeviceSessions();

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

    void showEmailChangeOutcome(const SupabaseUser &user, const QString &type);
    void refuseCallback();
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
    KeychainManager &m_keychain;
    AccountClock &m_clock;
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

    AccountClock::TaskId m_sessionRestoreTask = 0;
    int m_sessionRestoreAttempts = 0;
};
