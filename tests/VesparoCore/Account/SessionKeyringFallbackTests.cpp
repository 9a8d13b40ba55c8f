// The session when the desktop keyring cannot take it (no Secret Service, or
// a keyring still locked), and a keyring or host name that answers slowly.
#include "AccountHarness.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

using Reply = AccountTestServer::Reply;

class SessionKeyringFallbackTest : public AccountTest {
protected:
    void signInWithWeb(const QString &userId)
    {
        manager->startWebAuth();
        completeWebSignIn(userId);
    }

    // The keyring becomes usable and the next look at it finds that out.
    void unlockKeyring()
    {
        secrets.setAvailable(true);
        clock.advance(AccountSessionStore::unlockProbeInterval.count() / 1000.0);
        keyringSettled();
    }
};

TEST_F(SessionKeyringFallbackTest, WithoutAKeyringTheSignInWorksForThisRunAndIsSavedOnceTheKeyringOpens)
{
    secrets.setAvailable(false);
    startManager();
    SignalCounter remembered(manager.get(), &AuthManager::isSessionRememberedChanged);
    signInWithWeb(QStringLiteral("user-1"));

    ASSERT_TRUE(manager->isAuthenticated());
    EXPECT_FALSE(manager->isSessionRemembered());
    EXPECT_EQ(remembered.count(), 1) << "the user is told once";
    // Every operation works with the session held in memory.
    ASSERT_EQ(manager->deviceSessions().size(), 1);
    EXPECT_TRUE(manager->deviceSessions()[0].isCurrent.value_or(false));
    EXPECT_EQ(manager->deviceSessionsError(), std::nullopt);
    const QString sessionId = deviceRequests().last().json().value(QStringLiteral("session_id")).toString();
    EXPECT_FALSE(sessionId.isEmpty());
    EXPECT_TRUE(awaitResult(manager->updateDisplayName(QStringLiteral("Ada K."))));
    EXPECT_EQ(manager->profileSuccessMessage(), "Name updated.");
    server.addDevice(QStringLiteral("user-1"), QStringLiteral("other-session"), QStringLiteral("Desk"));
    EXPECT_TRUE(awaitResult(manager->revokeDeviceSession(QStringLiteral("other-session"), false)));
    EXPECT_TRUE(awaitResult(manager->ensureValidAccessToken(true)));

    unlockKeyring();
    EXPECT_TRUE(manager->isSessionRemembered());
    EXPECT_EQ(remembered.count(), 2);
    const std::optional<QString> access = stored(Key::accessToken);
    ASSERT_TRUE(access);
    EXPECT_TRUE(server.isAccessTokenValid(*access));
    EXPECT_EQ(stored(Key::userId), "user-1");
    EXPECT_EQ(stored(Key::userFullName), "Ada K.");
    EXPECT_EQ(stored(Key::deviceSessionId), sessionId);

    // The next start restores it.
    manager.reset();
    startManager();
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->currentUser()->displayName(), "Ada K.");
}

TEST_F(SessionKeyringFallbackTest, AKeyringLockedPastTheRestoreLosesTheOldSessionToWhatHappenedMeanwhile)
{
    // An earlier run's session, in a keyring that stays locked past every
    // restore attempt.
    storeSession(QStringLiteral("user-1"));
    secrets.setAvailable(false);
    startManager();
    for (int second = 0; second < AuthManager::maximumRestoreRetries + 1; ++second) {
        clock.advance(1);
        keyringSettled();
    }
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(manager->sessionRestoreAttempts(), AuthManager::maximumRestoreRetries);

    // Another account signs in; its items are not mixed with the old ones.
    signInWithWeb(QStringLiteral("user-2"));
    ASSERT_TRUE(manager->isAuthenticated());
    EXPECT_FALSE(manager->isSessionRemembered());
    EXPECT_EQ(manager->currentUser()->id, "user-2");
    EXPECT_EQ(manager->deviceSessions().size(), 1);
    // Deleting the account works too, and ends the session.
    const AccountOutcome deleted = awaitResult(manager->deleteCloudAccount(QStringLiteral("grace@example.com")));
    EXPECT_TRUE(deleted.succeeded()) << deleted.errorDescription().toStdString();
    EXPECT_FALSE(manager->isAuthenticated());

    // Once open, the keyring holds what this run ended with: nothing.
    unlockKeyring();
    EXPECT_TRUE(manager->isSessionRemembered());
    EXPECT_TRUE(keychainIsEmpty());
    manager.reset();
    startManager();
    EXPECT_FALSE(manager->isAuthenticated());
}

TEST_F(SessionKeyringFallbackTest, AKeyringThatStaysLockedIsOnlyAskedWithoutPrompting)
{
    secrets.setAvailable(false);
    startManager();
    signInWithWeb(QStringLiteral("user-1"));
    EXPECT_FALSE(manager->isSessionRemembered());
    // Later changes stay in memory: no write is tried while locked.
    awaitResult(manager->updateDisplayName(QStringLiteral("Ada K.")));
    for (int probe = 0; probe < 3; ++probe) {
        clock.advance(AccountSessionStore::unlockProbeInterval.count() / 1000.0);
        keyringSettled();
        EXPECT_FALSE(manager->isSessionRemembered());
    }
    EXPECT_EQ(clock.pendingCount(), 2) << "the proactive refresh and the next look at the keyring";
    unlockKeyring();
    EXPECT_TRUE(manager->isSessionRemembered());
    EXPECT_EQ(stored(Key::userFullName), "Ada K.");
    EXPECT_EQ(clock.pendingCount(), 1);
}

// A keyring answering every call after a long wait, as one does while its
// daemon starts or waits for an unlock.
class SlowSecretStore final : public SecretStore {
public:
    explicit SlowSecretStore(SecretStore &inner) : m_inner(inner) {}
    ReadResult read(const QString &service, const QString &account) override
    {
        pause();
        return m_inner.read(service, account);
    }
    bool write(const QString &service, const QString &account, const QByteArray &value) override
    {
        pause();
        return m_inner.write(service, account, value);
    }
    bool remove(const QString &service, const QString &account) override
    {
        pause();
        return m_inner.remove(service, account);
    }
    std::atomic<int> delayMs{0};

private:
    void pause() { QThread::msleep(delayMs.load()); }
    SecretStore &m_inner;
};

// The longest time the main thread's event loop did not turn.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
        });
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

TEST_F(SessionKeyringFallbackTest, ASlowKeyringOrHostNameNeverHoldsUpTheMainThread)
{
    SlowSecretStore slow(secrets);
    KeychainManager slowKeychain(slow, QStringLiteral("com.orvane.quilvo.test"));
    storeSession(QStringLiteral("user-1"), 10);
    slow.delayMs = 400;
    std::atomic<int> hostNameLookups{0};
    DeviceIdentity::Sources sources;
    sources.machineIdPath = machineIdPath;
    sources.prettyHostname = [&]() -> std::optional<QString> {
        ++hostNameLookups;
        QThread::msleep(1000);
        return QStringLiteral("Ada’s Laptop");
    };

    StallWatch watch;
    manager = std::make_unique<AuthManager>(client, slowKeychain, clock, nullptr);
    manager->setDeviceIdentity(DeviceIdentity(sources));
    EXPECT_FALSE(manager->isAuthenticated()) << "restored once the keyring answered";
    // The restore, its refresh of the stale token and the registration.
    ASSERT_TRUE(waitUntil([&] { return manager->isAuthenticated(); }));
    ASSERT_TRUE(waitUntil([&] { return !manager->deviceSessions().isEmpty(); }, 20000));
    EXPECT_EQ(manager->deviceSessions()[0].deviceLabel, QStringLiteral("Ada’s Laptop"));
    EXPECT_EQ(awaitResult(manager->ensureValidAccessToken(false)).has_value(), true);
    awaitResult(manager->registerAndRefreshDeviceSessions());
    EXPECT_EQ(hostNameLookups.load(), 2);
    EXPECT_LT(watch.longestMs(), 300);
    ASSERT_TRUE(waitUntil([&] { return manager->sessionItems().isIdle(); }, 20000));
    EXPECT_TRUE(slowKeychain.get(Key::accessToken).has_value());
    manager.reset();
}

} // namespace
