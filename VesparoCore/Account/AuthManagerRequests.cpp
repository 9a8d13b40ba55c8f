// Account deletion, the dictionary backup and support tickets: requests
// made with the session's token, refreshed first when it has expired.

#include "Account/AuthManager.h"

std::optional<AuthError> AccountOutcome::authError() const
{
    try {
        if (m_failure)
            std::rethrow_exception(m_failure);
    } catch (const AuthError &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

QFuture<AccountOutcome> AuthManager::deleteCloudAccount(const QString &confirmEmail)
{
    return launch(deleteAccount(confirmEmail));
}

QFuture<void> AuthManager::backupDictionarySnippets(const QList<DictionaryEntry> &entries)
{
    return launch(backupSnippets(entries));
}

QFuture<SupportTicketSubmitResult> AuthManager::submitSupportTicket(const SupportTicketRequest &ticket)
{
    return launch(fileTicket(ticket));
}

Task<AccountOutcome> AuthManager::deleteAccount(QString confirmEmail)
{
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token)
        co_return AccountOutcome::failure(std::make_exception_ptr(AuthError::unauthenticated()));
    const quint64 generation = m_sessionGeneration;
    setIsLoading(true);
    setAuthError(std::nullopt);
    std::exception_ptr failure;
    try {
        QFuture<DeleteAccountResult> request = m_client.deleteAccount(confirmEmail, *token);
        co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCurrentSession(generation)) {
            setAuthError(accountErrorDescription(failure));
            setIsLoading(false);
        }
        co_return AccountOutcome::failure(failure);
    }
    // The account is gone on the service; the session of another sign-in
    // made meanwhile is not this one to end.
    if (isCurrentSession(generation))
        clearLocalSession();
    setIsLoading(false);
    co_return AccountOutcome::success();
}

Task<void> AuthManager::backupSnippets(QList<DictionaryEntry> entries)
{
    if (entries.isEmpty())
        co_return;
    const std::optional<QString> token = co_await validAccessToken(false);
    std::optional<QString> userId = m_currentUser ? std::optional<QString>(m_currentUser->id) : std::nullopt;
    if (!userId)
        userId = m_store.get(Key::userId);
    if (!token || !userId || userId->isEmpty())
        throw AuthError::unauthenticated();
    QFuture<void> request = m_client.backupSnippets(entries, *userId, *token);
    co_await m_runner->wait(request);
}

Task<SupportTicketSubmitResult> AuthManager::fileTicket(SupportTicketRequest ticket)
{
    // Signed out: the anonymous key, without touching the (absent) session.
    std::optional<QString> token;
    if (m_store.read(Key::accessToken).kind() != Read::Kind::missing
        || m_store.read(Key::refreshToken).kind() != Read::Kind::missing) {
        std::optional<QString> valid = co_await validAccessToken(false);
        token = valid;
    }
    QFuture<SupportTicketSubmitResult> request = m_client.submitSupportTicket(ticket, token);
    SupportTicketSubmitResult result = co_await m_runner->wait(request);
    co_return result;
}
