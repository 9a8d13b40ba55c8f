#pragma once

#include "Shell/ShellServices.h"

class AuthManager;

// The account session of the running application, served by the account
// manager. A change of the signed-in user is announced like a change of the
// sign-in state, so the tray shows an e-mail address that arrives after the
// sign-in. Main thread; the manager must outlive it.
class AuthManagerAccountSession final : public AccountSession {
    Q_OBJECT
public:
    explicit AuthManagerAccountSession(AuthManager &manager, QObject *parent = nullptr);

    bool isAuthenticated() const override;
    std::optional<QString> currentUserEmail() const override;
    bool handleCallback(const QString &address) override;

    AuthManager &manager() const { return m_manager; }

private:
    AuthManager &m_manager;
};
