// The profile, e-mail and password operations of the account session.

#include "Account/AuthManager.h"

#include "Localization/LocalizedStrings.h"

#include <QTextBoundaryFinder>

namespace {

const QString localReviewRefusal = QStringLiteral("Local review build cannot update a cloud profile.");

// Characters as the user sees them: an emoji made of several code points is one.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool hasPendingAddress(const SupabaseUser &user)
{
    return user.newEmail && !user.newEmail->isEmpty();
}

} // namespace

void AuthManager::clearProfileMessages()
{
    setProfileError(std::nullopt);
    setProfileSuccessMessage(std::nullopt);
    setPasswordResetSentMessage(std::nullopt);
}

void AuthManager::reportProfileError(const QString &text)
{
    setProfileError(text);
    setProfileSuccessMessage(std::nullopt);
}

QFuture<bool> AuthManager::updateDisplayName(const QString &name)
{
    return launch(changeDisplayName(name));
}

QFuture<bool> AuthManager::updateEmailAddress(const QString &address)
{
    return launch(changeEmailAddress(address));
}

QFuture<void> AuthManager::refreshProfileAfterEmailChange()
{
    return launch(checkEmailChange());
}

QFuture<bool> AuthManager::cancelPendingEmailChange()
{
    return launch(cancelEmailChange());
}

QFuture<bool> AuthManager::updatePassword(const QString &newPassword, const std::optional<QString> &currentPassword)
{
    return launch(changePassword(newPassword, currentPassword));
}

QFuture<bool> AuthManager::requestPasswordReset()
{
    return launch(sendPasswordReset());
}

std::optional<QString> AuthManager::accountAddress()
{
    if (m_currentUser && m_currentUser->email)
        return m_currentUser->email;
    return m_store.get(Key::userEmail);
}

bool AuthManager::failProfileUpdate(const std::exception_ptr &failure, quint64 generation)
{
    // A session cleared meanwhile has already reset the profile state.
    if (isCurrentSession(generation)) {
        setProfileError(accountErrorDescription(failure));
        setIsUpdatingProfile(false);
    }
    return false;
}

Task<bool> AuthManager::changeDisplayName(QString name)
{
    if (localReviewBuild()) {
        setProfileError(localReviewRefusal);
        co_return false;
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        setProfileError(QStringLiteral("Enter a name."));
        co_return false;
    }
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token) {
        setProfileError(QStringLiteral("Sign in again to update your profile."));
        co_return false;
    }
    const quint64 generation = m_sessionGeneration;
    setIsUpdatingProfile(true);
    setProfileError(std::nullopt);
    setProfileSuccessMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        QFuture<SupabaseUser> request = m_client.updateProfile(trimmed, *token);
        const SupabaseUser user = co_await m_runner->wait(request);
        if (!isCurrentSession(generation))
            co_return false;
        applyUser(user);
        setProfileSuccessMessage(QStringLiteral("Name updated."));
        setIsUpdatingProfile(false);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failProfileUpdate(failure, generation);
}

Task<bool> AuthManager::changeEmailAddress(QString address)
{
    if (localReviewBuild()) {
        setProfileError(localReviewRefusal);
        co_return false;
    }
    const QString normalized = address.trimmed().toLower();
    if (!normalized.contains(QLatin1Char('@')) || !normalized.contains(QLatin1Char('.'))) {
        setProfileError(QStringLiteral("Enter a valid email address."));
        co_return false;
    }
    if (accountAddress().value_or(QString()).toLower() == normalized) {
        setProfileError(QStringLiteral("That is already your sign-in email."));
        co_return false;
    }
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token) {
        setProfileError(QStringLiteral("Sign in again to update your email."));
        co_return false;
    }
    const quint64 generation = m_sessionGeneration;
    setIsUpdatingProfile(true);
    setProfileError(std::nullopt);
    setProfileSuccessMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        QFuture<SupabaseUser> request =
            m_client.updateEmail(normalized, *token, m_client.config().emailChangeRedirectURL());
        const SupabaseUser user = co_await m_runner->wait(request);
        if (!isCurrentSession(generation))
            co_return false;
        applyUser(user);
        const QString pending = hasPendingAddress(user) ? *user.newEmail : normalized;
        setPendingEmailChange(pending);
        setProfileSuccessMessage(QStringLiteral("Verification email sent to ") + pending
                                 + QStringLiteral(". Open that inbox and confirm. If Secure Email Change is on, your "
                                                  "current inbox may also get an approval link — both are required."));
        setIsUpdatingProfile(false);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failProfileUpdate(failure, generation);
}

Task<void> AuthManager::checkEmailChange()
{
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token)
        co_return;
    const quint64 generation = m_sessionGeneration;
    std::optional<SupabaseUser> user;
    std::exception_ptr failure;
    try {
        QFuture<SupabaseUser> request = m_client.getUser(*token);
        user = co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentSession(generation))
        co_return;
    if (!user) {
        setProfileError(accountErrorDescription(failure));
        co_return;
    }
    applyUser(*user);
    if (hasPendingAddress(*user)) {
        setPendingEmailChange(user->newEmail);
        setProfileSuccessMessage(std::nullopt);
        setProfileError(QStringLiteral("Still pending for ") + *user->newEmail
                        + QStringLiteral(". Confirm the new-inbox link, and if you also received an approval email at "
                                         "your current address, confirm that too — then refresh again. Or cancel and "
                                         "try a different address."));
        co_return;
    }
    setPendingEmailChange(std::nullopt);
    setProfileError(std::nullopt);
    setProfileSuccessMessage(QStringLiteral("Email updated. You can sign in with your new address."));
}

Task<bool> AuthManager::cancelEmailChange()
{
    if (localReviewBuild()) {
        setProfileError(localReviewRefusal);
        co_return false;
    }
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token) {
        setProfileError(QStringLiteral("Sign in again to cancel the email change."));
        co_return false;
    }
    const quint64 generation = m_sessionGeneration;
    setIsUpdatingProfile(true);
    setProfileError(std::nullopt);
    setProfileSuccessMessage(std::nullopt);
    std::optional<SupabaseUser> user;
    std::exception_ptr failure;
    try {
        QFuture<void> cancel = m_client.cancelPendingEmailChange(*token);
        co_await m_runner->wait(cancel);
        QFuture<SupabaseUser> request = m_client.getUser(*token);
        user = co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!user)
        co_return failProfileUpdate(failure, generation);
    if (!isCurrentSession(generation))
        co_return false;
    applyUser(*user);
    setPendingEmailChange(std::nullopt);
    if (hasPendingAddress(*user)) {
        setPendingEmailChange(user->newEmail);
        setProfileError(QStringLiteral("Could not clear the pending change. Try again or email ")
                        + LocalizedStrings::supportEmailAddress() + QLatin1Char('.'));
        setIsUpdatingProfile(false);
        co_return false;
    }
    const QString address =
        user->email ? *user->email : m_store.get(Key::userEmail).value_or(QStringLiteral("your current address"));
    setProfileSuccessMessage(QStringLiteral("Email change cancelled. You are still signed in as ") + address
                             + QLatin1Char('.'));
    setIsUpdatingProfile(false);
    co_return true;
}

Task<bool> AuthManager::changePassword(QString newPassword, std::optional<QString> currentPassword)
{
    if (graphemeCount(newPassword) < 8) {
        setProfileError(QStringLiteral("Password must be at least 8 characters."));
        co_return false;
    }
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token) {
        setProfileError(QStringLiteral("Sign in again to update your password."));
        co_return false;
    }
    const quint64 generation = m_sessionGeneration;
    setIsUpdatingProfile(true);
    setProfileError(std::nullopt);
    setProfileSuccessMessage(std::nullopt);
    setPasswordResetSentMessage(std::nullopt);

    const bool verifyCurrent = currentPassword && !currentPassword->isEmpty();
    std::exception_ptr failure;
    if (verifyCurrent) {
        const std::optional<QString> address = accountAddress();
        if (!address || address->isEmpty()) {
            setProfileError(QStringLiteral("Your account email is required to verify the current password."));
            setIsUpdatingProfile(false);
            co_return false;
        }
        try {
            QFuture<void> verification = m_client.verifyPassword(*address, *currentPassword);
            co_await m_runner->wait(verification);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_return failProfileUpdate(failure, generation);
    }

    try {
        QFuture<SupabaseUser> change = m_client.updatePassword(newPassword, *token);
        co_await m_runner->wait(change);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return failProfileUpdate(failure, generation);
    if (!isCurrentSession(generation))
        co_return false;

    // The service may have ended the other sessions with the change: sign
    // this computer in again with the new password.
    const QString address = accountAddress().value_or(QString()).trimmed();
    if (address.isEmpty()) {
        clearLocalSession();
        setProfileError(QStringLiteral("Password was changed. Sign in with your account email and the new password."));
        co_return false;
    }
    std::optional<SupabaseSession> grant;
    try {
        QFuture<SupabaseSession> signIn = m_client.signInWithPassword(address, newPassword);
        grant = co_await m_runner->wait(signIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentSession(generation))
        co_return false;
    if (!grant) {
        clearLocalSession();
        setProfileError(LocalizedStrings::linuxWording(QStringLiteral(
                            "Password was changed, but this Mac could not keep you signed in. Sign in with your "
                            "account email and the new password. "))
                        + accountErrorDescription(failure));
        co_return false;
    }
    persistSessionTokens(grant->accessToken, grant->refreshToken, grant->expiresIn);
    if (grant->user)
        applyUser(*grant->user);
    setProfileSuccessMessage(
        verifyCurrent
            ? LocalizedStrings::linuxWording(QStringLiteral("Password updated. You stayed signed in on this Mac."))
            : QStringLiteral("Password set. You stayed signed in as ") + address + QLatin1Char('.'));
    setIsUpdatingProfile(false);
    co_return true;
}

Task<bool> AuthManager::sendPasswordReset()
{
    const std::optional<QString> address = accountAddress();
    if (!address || address->isEmpty()) {
        setProfileError(QStringLiteral("No email on this account. Sign in again, then try Forgot password."));
        co_return false;
    }
    const quint64 generation = m_sessionGeneration;
    setIsSendingPasswordReset(true);
    setProfileError(std::nullopt);
    setProfileSuccessMessage(std::nullopt);
    setPasswordResetSentMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        QFuture<void> request = m_client.resetPasswordForEmail(*address, m_client.config().resetPasswordURL());
        co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentSession(generation))
        co_return !failure;
    if (failure) {
        setProfileError(accountErrorDescription(failure));
        setIsSendingPasswordReset(false);
        co_return false;
    }
    setPasswordResetSentMessage(QStringLiteral("If an account exists for ") + *address
                                + QStringLiteral(", we sent a reset link. Open it in your browser to choose a new "
                                                 "password, then return here."));
    setIsSendingPasswordReset(false);
    co_return true;
}
