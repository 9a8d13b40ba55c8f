#include "AuthManagerAccountSession.h"

#include "Account/AuthManager.h"

AuthManagerAccountSession::AuthManagerAccountSession(AuthManager &manager, QObject *parent)
    : AccountSession(parent), m_manager(manager)
{
    const auto announce = [this] { emit isAuthenticatedChanged(m_manager.isAuthenticated()); };
    connect(&m_manager, &AuthManager::isAuthenticatedChanged, this, announce);
    connect(&m_manager, &AuthManager::currentUserChanged, this, announce);
}

bool AuthManagerAccountSession::isAuthenticated() const
{
    return m_manager.isAuthenticated();
}

std::optional<QString> AuthManagerAccountSession::currentUserEmail() const
{
    const std::optional<SupabaseUser> &user = m_manager.currentUser();
    if (!user || !user->email || user->email->isEmpty())
        return std::nullopt;
    return user->email;
}

bool AuthManagerAccountSession::handleCallback(const QString &address)
{
    return m_manager.handleCallback(address);
}
