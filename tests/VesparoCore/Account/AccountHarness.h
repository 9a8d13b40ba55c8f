#pragma once

#include "Account/AuthManager.h"
#include "Account/SupabaseAuthClient.h"
#include "AccountTestServer.h"
#include "IsolatedFolders.h"
#include "ManualAccountClock.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/InMemorySecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return condition();
}

// Runs the event loop for a while, for work that should come to nothing.
inline void spinEventLoop(int ms = 150)
{
    waitUntil([] { return false; }, ms);
}

// The future's value once it finished; its failure is rethrown.
template <typename T>
T awaitResult(QFuture<T> future, int timeoutMs = 10000)
{
    if (!waitUntil([&] { return future.isFinished(); }, timeoutMs))
        throw std::runtime_error("the future did not finish in time");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// What the future failed with, or null when it succeeded.
template <typename T>
std::exception_ptr failureOf(QFuture<T> future)
{
    try {
        awaitResult(future);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <typename Error>
std::optional<Error> errorOf(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const Error &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// Counts the emissions of one signal while it lives.
class SignalCounter {
public:
    template <typename Object, typename Signal>
    SignalCounter(Object *sender, Signal signal)
        : m_connection(QObject::connect(sender, signal, sender, [this] { ++m_count; }))
    {
    }
    ~SignalCounter() { QObject::disconnect(m_connection); }
    SignalCounter(const SignalCounter &) = delete;
    SignalCounter &operator=(const SignalCounter &) = delete;

    int count() const { return m_count; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

// The service's paths the tests answer or inspect.
inline const QString userPath = QStringLiteral("/auth/v1/user");
inline const QString tokenPath = QStringLiteral("/auth/v1/token");

// One account service on a manual clock, an in-memory keychain, the client
// and (once started) the session manager, with the browser recorded.
class AccountTest : public IsolatedTest {
protected:
    using Key = KeychainManager::Key;
    using Read = KeychainManager::Read;

    AccountTest()
    {
        server.addUser({QStringLiteral("user-1"), QStringLiteral("ada@example.com"),
                        QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Ada Lovelace")}}, std::nullopt,
                        QStringLiteral("2024-01-02T03:04:05Z")});
        server.addUser({QStringLiteral("user-2"), QStringLiteral("grace@example.com"), QJsonObject{}, std::nullopt,
                        std::nullopt});
        writeMachineId("0123456789abcdef0123456789abcdef\n");
    }

    void writeMachineId(const QByteArray &bytes)
    {
        QFile file(machineIdPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    // This computer as the tests see it: a fixture machine id and host names.
    DeviceIdentity deviceIdentity()
    {
        DeviceIdentity::Sources sources;
        sources.machineIdPath = machineIdPath;
        sources.preferences = &preferences;
        sources.prettyHostname = [this] { return prettyHostname; };
        sources.hostName = [] { return QStringLiteral("ada-laptop"); };
        return DeviceIdentity(sources);
    }

    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // A manager whose restore has read the keyring (off the main thread).
    AuthManager &startManager()
    {
        manager = std::make_unique<AuthManager>(client, keychain, clock, [this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        manager->setDeviceIdentity(deviceIdentity());
        keyringSettled();
        return *manager;
    }

    // The manager's keyring reads and writes are done (they run on a
    // thread of their own).
    void keyringSettled()
    {
        if (manager) {
            EXPECT_TRUE(waitUntil([this] { return manager->sessionItems().isIdle(); }));
        }
    }

    // Completes the pending web sign-in (started by the test) as the portal
    // would for `userId`: its callback with a grant and the sign-in's state.
    void completeWebSignIn(const QString &userId)
    {
        ASSERT_FALSE(opened.isEmpty());
        const QString state = QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
        const AccountTestServer::Grant grant = server.signIn(userId);
        ASSERT_TRUE(manager->handleCallback(
            QStringLiteral("quilvo://auth/callback#access_token=%1&refresh_token=%2&expires_in=3600&state=%3")
                .arg(grant.accessToken, grant.refreshToken, state)));
        ASSERT_TRUE(waitUntil([&] { return !manager->isLoading(); }));
        keyringSettled();
    }

    // The items an earlier run left for a session of `userId`.
    AccountTestServer::Grant storeSession(const QString &userId, double expiresIn = 3600, bool withUser = true)
    {
        const AccountTestServer::Grant grant = server.signIn(userId);
        keychain.save(grant.accessToken, Key::accessToken);
        keychain.save(grant.refreshToken, Key::refreshToken);
        keychain.save(QString::number(clock.now() + expiresIn, 'f', 3), Key::accessTokenExpiresAt);
        if (withUser) {
            keychain.save(userId, Key::userId);
            if (const auto user = server.user(userId); user && user->email)
                keychain.save(*user->email, Key::userEmail);
        }
        return grant;
    }

    // What the keyring holds once the manager's writes are done.
    std::optional<QString> stored(Key key)
    {
        keyringSettled();
        return keychain.get(key);
    }

    bool keychainIsEmpty()
    {
        keyringSettled();
        for (const Key key : Key::allCases()) {
            if (keychain.read(key).kind() != Read::Kind::missing)
                return false;
        }
        return true;
    }

    // A manager restored from a stored session of `userId`, once its first
    // profile reload and device registration are done; requests forgotten.
    AuthManager &signedInManager(const QString &userId = QStringLiteral("user-1"), double expiresIn = 3600)
    {
        server.clearRequests();
        storeSession(userId, expiresIn);
        startManager();
        EXPECT_TRUE(waitUntil([this] { return deviceRequests().size() > 0 && !manager->isLoadingDeviceSessions(); }));
        EXPECT_TRUE(manager->isAuthenticated());
        server.clearRequests();
        return *manager;
    }

    QList<AccountTestServer::Request> deviceRequests() const
    {
        return server.requests(QStringLiteral("/functions/v1/manage-device-sessions"));
    }

    qsizetype tokenRequests() const { return server.requests(QStringLiteral("/auth/v1/token")).size(); }
    qsizetype userRequests() const { return server.requests(QStringLiteral("/auth/v1/user")).size(); }

    ManualAccountClock clock;
    AccountTestServer server{[this] { return clock.now(); }};
    InMemorySecretStore secrets;
    KeychainManager keychain{secrets, QStringLiteral("com.orvane.quilvo.test")};
    SupabaseAuthClient client{server.config(), std::chrono::milliseconds(3000)};
    QList<QUrl> opened;
    InMemoryPreferencesStore preferences;
    QString machineIdPath = folders.path(QStringLiteral("machine-id"));
    std::optional<QString> prettyHostname = QStringLiteral("Ada’s Laptop");
    std::unique_ptr<AuthManager> manager;
};
