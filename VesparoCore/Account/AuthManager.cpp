#include "Account/AuthManager.h"

#include "Account/WebAuthCallback.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QPromise>
#include <QRandomGenerator>
#include <QThread>

#include <array>
#include <cmath>

namespace {

const QString noAccessTokenMessage = QStringLiteral("No access token received from web login.");
// A link the signed-in user opened that cannot be used (expired, refused,
// or for another account). Fixed words: such a link may come from anywhere.
const QString unusableLinkMessage =
    QStringLiteral("This link is invalid or has expired; nothing was changed. If it confirmed an email change, send "
                   "a new confirmation from this page.");

// 256 random bits, URL-safe.
QString newWebAuthState()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The whole text as a finite decimal number; white space around it, or
// anything after it, does not parse.
std::optional<double> parseExpiry(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

AccountClock::Duration secondsToDuration(double seconds)
{
    // Far beyond any token's life, and within what the clock can hold.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    return AccountClock::Duration(qint64(std::ceil(std::clamp(seconds, 0.0, longest) * 1000.0)));
}

} // namespace

AuthManager &AuthManager::shared()
{
    static AuthManager *instance = [] {
        AuthManager *made = nullptr;
        const auto make = [&made] {
            auto *clock = new SystemAccountClock;
            auto *client = new SupabaseAuthClient(SupabaseConfig::standard());
            made = new AuthManager(*client, KeychainManager::shared(), *clock,
                                   [](const QUrl &url) { return QDesktopServices::openUrl(url); });
        };
        // Its timers and network replies belong to the main thread.
        QCoreApplication *application = QCoreApplication::instance();
        if (application && QThread::currentThread() != application->thread())
            QMetaObject::invokeMethod(application, make, Qt::BlockingQueuedConnection);
        else
            make();
        return made;
    }();
    return *instance;
}

AuthManager::AuthManager(SupabaseAuthClient &client, KeychainManager &keychain, AccountClock &clock,
                         URLOpener openURL, QObject *parent)
    : QObject(parent),
      m_client(client),
      m_clock(clock),
      m_store(keychain, clock),
      m_openURL(std::move(openURL)),
      m_runner(std::make_unique<TaskRunner>(this))
{
    connect(&m_store, &AccountSessionStore::rememberedChanged, this, &AuthManager::isSessionRememberedChanged);
    checkInitialAuth();
}

AuthManager::~AuthManager()
{
    m_clock.cancel(m_tokenRefreshTask);
    m_clock.cancel(m_sessionRestoreTask);
    // Work still suspended ends here, without effect.
    m_runner.reset();
}

// Tasks and futures

// Tokens

QFuture<std::optional<QString>> AuthManager::ensureValidAccessToken(bool forceRefresh)
{
    return launch(validAccessToken(forceRefresh));
}

QFuture<std::optional<QString>> AuthManager::refreshAccessTokenIfPossible(bool forceSignOutOnRevoke)
{
    return launch(refreshIfPossible(forceSignOutOnRevoke));
}

std::optional<double> AuthManager::storedExpiry()
{
    const Read expiry = m_store.read(Key::accessTokenExpiresAt);
    if (expiry.kind() != Read::Kind::found)
        return std::nullopt;
    return parseExpiry(expiry.value());
}

Task<std::optional<QString>> AuthManager::validAccessToken(bool forceRefresh)
{
    const Read access = m_store.read(Key::accessToken);
    if (access.kind() != Read::Kind::found || access.value().isEmpty()) {
        std::optional<QString> refreshed = co_await refreshIfPossible(true);
        co_return refreshed;
    }
    bool signOutOnRevoke = true;
    if (!forceRefresh) {
        const std::optional<double> expiry = storedExpiry();
        if (expiry && m_clock.now() < *expiry - refreshMargin)
            co_return access.value();
        signOutOnRevoke = !expiry || m_clock.now() >= *expiry - refreshMargin;
    }
    const quint64 generation = m_sessionGeneration;
    std::optional<QString> refreshed = co_await refreshIfPossible(signOutOnRevoke);
    if (refreshed)
        co_return refreshed;
    // A stale token lets the caller meet the service's own answer; a
    // session ended meanwhile gives nothing.
    if (forceRefresh || !isCurrentSession(generation))
        co_return std::nullopt;
    co_return access.value();
}

Task<std::optional<QString>> AuthManager::refreshIfPossible(bool forceSignOutOnRevoke)
{
    const Read refresh = m_store.read(Key::refreshToken);
    if (refresh.kind() == Read::Kind::missing) {
        const Read access = m_store.read(Key::accessToken);
        if (access.kind() == Read::Kind::found && !access.value().isEmpty())
            co_return access.value();
        // Only a missing item, never an unreadable one, ends the session.
        if (access.kind() == Read::Kind::missing && forceSignOutOnRevoke)
            clearLocalSession();
        co_return std::nullopt;
    }
    if (refresh.kind() != Read::Kind::found || refresh.value().isEmpty())
        co_return std::nullopt;

    // Refresh tokens may be single-use: callers at the same time share one request.
    if (!m_refreshInFlight) {
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        m_refreshInFlight = promise->future();
        promise->start();
        Task<void> request = performRefresh(refresh.value(), ++m_refreshFlight, promise);
        m_runner->spawn(std::move(request));
    }
    QFuture<std::optional<QString>> shared = *m_refreshInFlight;
    std::optional<QString> token = co_await m_runner->wait(shared);
    co_return token;
}

Task<void> AuthManager::performRefresh(QString refreshToken, quint64 flight,
                                       std::shared_ptr<QPromise<std::optional<QString>>> promise)
{
    const quint64 generation = m_sessionGeneration;
    std::optional<QString> token;
    std::exception_ptr failure;
    try {
        QFuture<SupabaseSession> request = m_client.refreshToken(refreshToken);
        const SupabaseSession grant = co_await m_runner->wait(request);
        if (isCurrentSession(generation)) {
            persistSessionTokens(grant.accessToken, grant.refreshToken, grant.expiresIn);
            token = grant.accessToken;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (flight == m_refreshFlight)
        m_refreshInFlight.reset();
    if (failure && isCurrentSession(generation) && shouldSignOutAfterRefreshFailure(failure))
        signOut();
    promise->addResult(token);
    promise->finish();
}

void AuthManager::signOut()
{
    const Read access = m_store.read(Key::accessToken);
    if (access.kind() == Read::Kind::found) {
        // Best effort; the outcome is not looked at.
        m_client.signOut(access.value());
    }
    clearLocalSession();
}

void AuthManager::clearLocalSession()
{
    m_store.clearAll();
    ++m_sessionGeneration;
    m_refreshInFlight.reset();
    setCurrentUser(std::nullopt);
    setIsAuthenticated(false);
    setAuthError(std::nullopt);
    setProfileError(std::nullopt);
    setProfileSuccessMessage(std::nullopt);
    setIsUpdatingProfile(false);
    setPendingEmailChange(std::nullopt);
    setPasswordResetSentMessage(std::nullopt);
    setIsSendingPasswordReset(false);
    setDeviceSessions({});
    setIsLoadingDeviceSessions(false);
    setDeviceSessionsError(std::nullopt);
    m_clock.cancel(m_tokenRefreshTask);
    m_tokenRefreshTask = 0;
    setIsLoading(false);
}

void AuthManager::applyUser(const SupabaseUser &user)
{
    setCurrentUser(user);
    m_store.save(user.id, Key::userId);
    if (user.email && !user.email->isEmpty())
        m_store.save(*user.email, Key::userEmail);
    if (user.userMetadata && user.userMetadata->contains(QStringLiteral("full_name"))) {
        if (const auto name = user.userMetadata->value(QStringLiteral("full_name")).text())
            m_store.save(*name, Key::userFullName);
    }
    if (user.newEmail && !user.newEmail->isEmpty())
        setPendingEmailChange(user.newEmail);
    setIsAuthenticated(true);
}

void AuthManager::persistSessionTokens(const QString &accessToken, const std::optional<QString> &refreshToken,
                                       std::optional<qint64> expiresIn)
{
    m_store.save(accessToken, Key::accessToken);
    if (refreshToken && !refreshToken->isEmpty())
        m_store.save(*refreshToken, Key::refreshToken);
    const qint64 lifetime = expiresIn.value_or(defaultLifetime);
    const double expiry = m_clock.now() + std::max(double(lifetime), 60.0);
    m_store.save(QString::number(expiry, 'f', QLocale::FloatingPointShortest), Key::accessTokenExpiresAt);
    scheduleProactiveTokenRefresh(lifetime);
}

void AuthManager::scheduleProactiveTokenRefresh(qint64 expiresIn)
{
    m_clock.cancel(m_tokenRefreshTask);
    const double delay = std::max(double(expiresIn) - double(refreshMargin), 60.0);
    m_tokenRefreshTask = m_clock.schedule(secondsToDuration(delay), [this] {
        m_tokenRefreshTask = 0;
        ensureValidAccessToken(true);
    });
}

bool AuthManager::shouldSignOutAfterRefreshFailure(const std::exception_ptr &failure)
{
    return AuthError::shouldSignOutAfterRefreshFailure(failure);
}

bool AuthManager::isLocalReviewBuild(const QString &programPath)
{
    return KeychainManager::isLocalDevelopmentBuild(false, programPath);
}

bool AuthManager::isLocalReviewBuild()
{
    return KeychainManager::defaultService() == QLatin1String(KeychainManager::localDevelopmentService);
}

// Web sign-in

QUrl AuthManager::beginWebAuth()
{
    m_webAuthState = newWebAuthState();
    return m_client.config().loginURL(QLatin1String(callbackAddress), *m_webAuthState);
}

void AuthManager::startWebAuth()
{
    setIsLoading(true);
    setAuthError(std::nullopt);
    // A profile message left by a sign-out (a password change that could not
    // keep the session) has been read: the user is signing in again.
    if (!m_isAuthenticated)
        setProfileError(std::nullopt);
    const QUrl url = beginWebAuth();
    if (m_openURL)
        m_openURL(url);
}

void AuthManager::cancelWebAuth()
{
    m_webAuthState.reset();
    ++m_webAuthAttempt;
    setIsLoading(false);
}

void AuthManager::refuseCallback(bool signedInUser)
{
    setIsLoading(false);
    // A signed-in user sees the Account page's notice, not the sign-in box.
    if (signedInUser)
        reportProfileError(unusableLinkMessage);
    else
        setAuthError(AuthError::invalidCallbackURL().errorDescription());
}

bool AuthManager::handleCallback(const QString &address)
{
    if (!WebAuthCallback::isCallbackAddress(address))
        return false;
    const QHash<QString, QString> parameters = WebAuthCallback::parameters(address);
    const QString accessToken = parameters.value(QStringLiteral("access_token"));
    const QString type = parameters.value(QStringLiteral("type")).toLower();
    const auto refreshToken = [&]() -> std::optional<QString> {
        const QString token = parameters.value(QStringLiteral("refresh_token"));
        return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    }();
    const std::optional<qint64> expiresIn = WebAuthCallback::lifetime(parameters.value(QStringLiteral("expires_in")));
    const bool carriesError =
        parameters.contains(QStringLiteral("error_description")) || parameters.contains(QStringLiteral("error"));

    const auto state = parameters.constFind(QStringLiteral("state"));
    if (m_webAuthState && state != parameters.constEnd() && *state == *m_webAuthState) {
        // Single use: whatever the portal answered, this sign-in has ended.
        m_webAuthState.reset();
        setIsLoading(true);
        setAuthError(std::nullopt);
        for (const char *key : {"error_description", "error"}) {
            const auto error = parameters.constFind(QLatin1String(key));
            if (error != parameters.constEnd()) {
                setIsLoading(false);
                setAuthError(*error);
                return true;
            }
        }
        if (accessToken.isEmpty()) {
            setIsLoading(false);
            setAuthError(noAccessTokenMessage);
            return false;
        }
        Task<void> completion = completeCallback(Callback{CallbackKind::signIn, accessToken, refreshToken, expiresIn,
                                                          type, m_webAuthAttempt, m_sessionGeneration, QString()});
        m_runner->spawn(std::move(completion));
        return true;
    }

    // The link of an e-mail change confirmation comes without a sign-in of
    // this app; it may only refresh the session of the user signed in here.
    const bool signedIn = m_isAuthenticated && m_currentUser;
    if (signedIn && !carriesError && !accessToken.isEmpty() && type == QLatin1String("email_change")) {
        setIsLoading(true);
        setAuthError(std::nullopt);
        Task<void> completion =
            completeCallback(Callback{CallbackKind::emailChange, accessToken, refreshToken, expiresIn, type,
                                      m_webAuthAttempt, m_sessionGeneration, m_currentUser->id});
        m_runner->spawn(std::move(completion));
        return true;
    }

    refuseCallback(signedIn);
    return true;
}

Task<void> AuthManager::completeCallback(Callback callback)
{
    std::optional<SupabaseUser> user;
    std::exception_ptr failure;
    try {
        QFuture<SupabaseUser> request = m_client.getUser(callback.accessToken);
        user = co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentSession(callback.sessionGeneration))
        co_return;
    if (callback.kind == CallbackKind::signIn && callback.webAuthAttempt != m_webAuthAttempt)
        co_return;
    if (!user) {
        setIsLoading(false);
        if (callback.kind == CallbackKind::emailChange) {
            reportProfileError(accountErrorDescription(failure));
            co_return;
        }
        setIsAuthenticated(false);
        setCurrentUser(std::nullopt);
        setAuthError(accountErrorDescription(failure));
        co_return;
    }
    if (callback.kind == CallbackKind::emailChange
        && (user->id != callback.expectedUserId || !m_currentUser || m_currentUser->id != callback.expectedUserId)) {
        refuseCallback(m_isAuthenticated);
        co_return;
    }
    if (callback.kind == CallbackKind::signIn) {
        // Another account's items (name, device session) must not carry
        // over, nor those of a keyring that could not be read: this sign-in
        // starts the stored session afresh.
        const Read storedUser = m_store.read(Key::userId);
        if (m_store.hasUnreadableItems() || (storedUser.kind() == Read::Kind::found && storedUser.value() != user->id))
            m_store.clearAll();
    }
    if (callback.kind == CallbackKind::signIn) {
        // This session replaces whatever an unreadable keyring still holds.
        m_clock.cancel(m_sessionRestoreTask);
        m_sessionRestoreTask = 0;
    }
    persistSessionTokens(callback.accessToken, callback.refreshToken, callback.expiresIn);
    applyUser(*user);
    showEmailChangeOutcome(*user, callback.type);
    co_await registerDevice();
    if (!isCurrentSession(callback.sessionGeneration))
        co_return;
    setIsLoading(false);
    setAuthError(std::nullopt);
}

void AuthManager::showEmailChangeOutcome(const SupabaseUser &user, const QString &type)
{
    if (type != QLatin1String("email_change") && !m_pendingEmailChange)
        return;
    if (user.newEmail && !user.newEmail->isEmpty()) {
        setPendingEmailChange(user.newEmail);
        setProfileSuccessMessage(std::nullopt);
        setProfileError(QString::fromUtf8(
            "One confirmation is done. Check your current inbox for \u201cConfirm your Quilvo email change "
            "request\u201d, then tap I\u2019ve confirmed \u2014 refresh. Or resend and confirm the new address "
            "again."));
        return;
    }
    setPendingEmailChange(std::nullopt);
    setProfileError(std::nullopt);
    const QString address = user.email ? *user.email : QStringLiteral("your new address");
    setProfileSuccessMessage(QStringLiteral("Email updated to ") + address
                             + QStringLiteral(". You can sign in with that address."));
}

// Session restore

void AuthManager::checkInitialAuth()
{
    m_store.reload(this, [this] { restoreFromStore(); });
}

void AuthManager::restoreFromStore()
{
    // A sign-in completed while the keyring was being read: nothing to restore.
    if (m_isAuthenticated)
        return;
    Read token = m_store.read(Key::accessToken);
    if (token.kind() == Read::Kind::missing) {
        token = m_store.read(Key::refreshToken);
        if (token.kind() == Read::Kind::missing) {
            setIsAuthenticated(false);
            setCurrentUser(std::nullopt);
            return;
        }
    }
    if (token.kind() == Read::Kind::unavailable) {
        scheduleSessionRestoreRetry();
        return;
    }
    m_sessionRestoreAttempts = 0;

    const Read userId = m_store.read(Key::userId);
    if (userId.kind() == Read::Kind::found) {
        const Read email = m_store.read(Key::userEmail);
        const Read name = m_store.read(Key::userFullName);
        UserMetadata metadata;
        if (name.kind() == Read::Kind::found)
            metadata.insert(QStringLiteral("full_name"), AnyCodable(name.value()));
        setCurrentUser(SupabaseUser{
            userId.value(),
            email.kind() == Read::Kind::found ? std::optional<QString>(email.value()) : std::nullopt,
            metadata, std::nullopt, std::nullopt});
        setIsAuthenticated(true);
    }
    refreshUserProfile();
}

void AuthManager::scheduleSessionRestoreRetry()
{
    if (m_sessionRestoreAttempts >= maximumRestoreRetries)
        return;
    m_clock.cancel(m_sessionRestoreTask);
    m_sessionRestoreTask = m_clock.schedule(std::chrono::seconds(1), [this] {
        m_sessionRestoreTask = 0;
        ++m_sessionRestoreAttempts;
        checkInitialAuth();
    });
}

QFuture<void> AuthManager::refreshUserProfile()
{
    return launch(reloadProfile());
}

Task<AuthManager::UserFetch> AuthManager::fetchUser(QString accessToken)
{
    UserFetch result;
    try {
        QFuture<SupabaseUser> request = m_client.getUser(accessToken);
        result.user = co_await m_runner->wait(request);
    } catch (const AuthError &error) {
        result.unauthorized = error.isUnauthorized();
    } catch (...) {
    }
    co_return result;
}

Task<void> AuthManager::reloadProfile()
{
    const Read access = m_store.read(Key::accessToken);
    const Read refresh = m_store.read(Key::refreshToken);
    if (access.kind() != Read::Kind::found && !(refresh.kind() == Read::Kind::found && !refresh.value().isEmpty()))
        co_return;
    const quint64 generation = m_sessionGeneration;
    std::optional<QString> token = co_await validAccessToken(false);
    if (!token || !isCurrentSession(generation))
        co_return;
    UserFetch fetch = co_await fetchUser(*token);
    if (!fetch.user && fetch.unauthorized) {
        token = co_await validAccessToken(true);
        if (!token || !isCurrentSession(generation))
            co_return;
        fetch = co_await fetchUser(*token);
    }
    if (!fetch.user || !isCurrentSession(generation))
        co_return;
    applyUser(*fetch.user);
    co_await registerDevice();
}

// Published properties: stored, then announced, on every assignment.

void AuthManager::setIsAuthenticated(bool value)
{
    m_isAuthenticated = value;
    emit isAuthenticatedChanged();
}

void AuthManager::setCurrentUser(const std::optional<SupabaseUser> &value)
{
    m_currentUser = value;
    emit currentUserChanged();
}

void AuthManager::setIsLoading(bool value)
{
    m_isLoading = value;
    emit isLoadingChanged();
}

void AuthManager::setAuthError(const std::optional<QString> &value)
{
    m_authError = value;
    emit authErrorChanged();
}

void AuthManager::setProfileError(const std::optional<QString> &value)
{
    m_profileError = value;
    emit profileErrorChanged();
}

void AuthManager::setProfileSuccessMessage(const std::optional<QString> &value)
{
    m_profileSuccessMessage = value;
    emit profileSuccessMessageChanged();
}

void AuthManager::setIsUpdatingProfile(bool value)
{
    m_isUpdatingProfile = value;
    emit isUpdatingProfileChanged();
}

void AuthManager::setPendingEmailChange(const std::optional<QString> &value)
{
    m_pendingEmailChange = value;
    emit pendingEmailChangeChanged();
}

void AuthManager::setPasswordResetSentMessage(const std::optional<QString> &value)
{
    m_passwordResetSentMessage = value;
    emit passwordResetSentMessageChanged();
}

void AuthManager::setIsSendingPasswordReset(bool value)
{
    m_isSendingPasswordReset = value;
    emit isSendingPasswordResetChanged();
}

void AuthManager::setDeviceSessions(const QList<DeviceSessionInfo> &value)
{
    m_deviceSessions = value;
    emit deviceSessionsChanged();
}

void AuthManager::setIsLoadingDeviceSessions(bool value)
{
    m_isLoadingDeviceSessions = value;
    emit isLoadingDeviceSessionsChanged();
}

void AuthManager::setDeviceSessionsError(const std::optional<QString> &value)
{
    m_deviceSessionsError = value;
    emit deviceSessionsErrorChanged();
}
