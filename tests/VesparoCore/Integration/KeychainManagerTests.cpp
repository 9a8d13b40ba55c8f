#include "Integration/KeychainManager.h"
#include "KeyringDaemon.h"
#include "Platform/InMemorySecretStore.h"
#include "Platform/KeychainSecretStore.h"
#include "SessionBus.h"
#include "TestConfig.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Key = KeychainManager::Key;
using Read = KeychainManager::Read;

enum class Backend { memory, keyring };

void PrintTo(Backend backend, std::ostream *out)
{
    *out << (backend == Backend::memory ? "in-memory double" : "gnome-keyring");
}

// The same behaviour against the in-memory double and the desktop keyring.
class KeychainManagerTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::keyring) {
            const QString error = ProcessKeyring::start();
            if (!error.isEmpty())
                QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no gnome-keyring (the in-memory run covers the rest): ")
                                            + error);
            store = &KeychainSecretStore::shared();
        } else {
            store = &memory;
        }
        // A service of its own, so runs never see each other's items.
        service = QStringLiteral("com.orvane.quilvo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        manager = std::make_unique<KeychainManager>(*store, service);
    }

    void TearDown() override
    {
        if (manager)
            manager->clearAll();
    }

    InMemorySecretStore memory;
    SecretStore *store = nullptr;
    QString service;
    std::unique_ptr<KeychainManager> manager;
};

TEST_P(KeychainManagerTest, MissingThenSavedOverwrittenAndDeleted)
{
    EXPECT_EQ(manager->read(Key::accessToken), Read::missing());
    EXPECT_EQ(manager->get(Key::accessToken), std::nullopt);
    EXPECT_TRUE(manager->remove(Key::accessToken));

    EXPECT_TRUE(manager->save(QStringLiteral("first token"), Key::accessToken));
    EXPECT_EQ(manager->read(Key::accessToken), Read::found(QStringLiteral("first token")));
    EXPECT_TRUE(manager->save(QString::fromUtf8("second tökén ✓"), Key::accessToken));
    EXPECT_EQ(manager->get(Key::accessToken), QString::fromUtf8("second tökén ✓"));
    EXPECT_EQ(manager->read(Key::refreshToken), Read::missing());

    EXPECT_TRUE(manager->remove(Key::accessToken));
    EXPECT_EQ(manager->read(Key::accessToken), Read::missing());
    EXPECT_TRUE(manager->remove(Key::accessToken));
}

TEST_P(KeychainManagerTest, EmptyTextIsAValueOfItsOwn)
{
    EXPECT_TRUE(manager->save(QString(), Key::userFullName));
    EXPECT_EQ(manager->read(Key::userFullName), Read::found(QString()));
}

TEST_P(KeychainManagerTest, PropertiesWriteThroughAndNoneDeletes)
{
    manager->setUserEmail(QStringLiteral("ada@example.com"));
    manager->setUserId(QStringLiteral("user-1"));
    EXPECT_EQ(manager->userEmail(), "ada@example.com");
    manager->setUserEmail(std::nullopt);
    EXPECT_EQ(manager->read(Key::userEmail), Read::missing());
    EXPECT_EQ(manager->userId(), "user-1");

    manager->setAccessToken(QStringLiteral("a"));
    manager->setRefreshToken(QStringLiteral("r"));
    manager->clearAll();
    for (const Key key : Key::allCases())
        EXPECT_EQ(manager->read(key), Read::missing()) << key.rawValue().toStdString();
}

TEST_P(KeychainManagerTest, BytesThatAreNotUtf8ReadAsUnavailable)
{
    ASSERT_TRUE(store->write(service, Key(Key::deviceSessionId).rawValue(), QByteArray("\xff\xfe session", 10)));
    EXPECT_EQ(manager->read(Key::deviceSessionId), Read::unavailable());
    EXPECT_EQ(manager->get(Key::deviceSessionId), std::nullopt);
}

TEST_P(KeychainManagerTest, TextThatCannotBeEncodedIsNotSaved)
{
    const QString loneSurrogate = QStringLiteral("token") + QChar(0xD800);
    EXPECT_FALSE(manager->save(loneSurrogate, Key::accessToken));
    EXPECT_EQ(manager->read(Key::accessToken), Read::missing());
}

TEST_P(KeychainManagerTest, AnotherServiceSeesNothing)
{
    KeychainManager other(*store, service + QStringLiteral(".local-dev"));
    ASSERT_TRUE(manager->save(QStringLiteral("released"), Key::refreshToken));
    EXPECT_EQ(other.read(Key::refreshToken), Read::missing());
    EXPECT_TRUE(other.save(QStringLiteral("development"), Key::refreshToken));
    EXPECT_EQ(manager->get(Key::refreshToken), "released");
    other.clearAll();
}

TEST_P(KeychainManagerTest, CallersOnManyThreadsAreServedOneAtATime)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    const QList<Key> keys = Key::allCases();
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const Key key = keys.at(t);
            for (int i = 0; i < 5; ++i) {
                const QString value = QStringLiteral("value %1-%2").arg(t).arg(i);
                if (!manager->save(value, key) || manager->get(key) != value)
                    ++failures;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

TEST(KeychainManagerKeyring, ALockedKeyringIsUnavailableNotEmpty)
{
    const QString error = ProcessKeyring::start();
    if (!error.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no gnome-keyring: ") + error);
    KeychainManager manager(KeychainSecretStore::shared(),
                            QStringLiteral("com.orvane.quilvo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(manager.save(QStringLiteral("kept"), Key::refreshToken));
    ASSERT_EQ(ProcessKeyring::daemon().setLocked(true), QString());
    EXPECT_EQ(manager.read(Key::refreshToken), Read::unavailable());
    EXPECT_EQ(manager.read(Key::accessToken), Read::missing()) << "an item that was never written";
    ASSERT_EQ(ProcessKeyring::daemon().setLocked(false), QString());
    EXPECT_EQ(manager.read(Key::refreshToken), Read::found(QStringLiteral("kept")));
    manager.clearAll();
}

INSTANTIATE_TEST_SUITE_P(Backends, KeychainManagerTest, ::testing::Values(Backend::memory, Backend::keyring),
                         [](const auto &info) {
                             return std::string(info.param == Backend::memory ? "InMemory" : "GnomeKeyring");
                         });

TEST(KeychainManagerDouble, UnavailableStoreAnswersUnavailableAndFalse)
{
    InMemorySecretStore store;
    store.setAvailable(false);
    KeychainManager manager(store, QStringLiteral("service"));
    EXPECT_EQ(manager.read(Key::accessToken), Read::unavailable());
    EXPECT_EQ(manager.accessToken(), std::nullopt);
    EXPECT_FALSE(manager.save(QStringLiteral("x"), Key::accessToken));
    EXPECT_FALSE(manager.remove(Key::accessToken));
}

TEST(KeychainManagerKeys, AccountNamesAndTheirReverseLookup)
{
    const QStringList expected{"supabase_access_token", "supabase_refresh_token", "supabase_access_token_expires_at",
                               "device_session_id",     "supabase_user_id",       "supabase_user_email",
                               "supabase_user_full_name"};
    QStringList names;
    for (const Key key : Key::allCases()) {
        names.append(key.rawValue());
        EXPECT_EQ(Key::fromRawValue(key.rawValue()), key);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Key::fromRawValue(QStringLiteral("supabase_access_token_other")), std::nullopt);
    EXPECT_EQ(Key::fromRawValue(QStringLiteral("")), std::nullopt);
}

TEST(KeychainManagerService, DevelopmentBuildsKeepTheirItemsApart)
{
    struct Case {
        bool adHoc;
        const char *path;
        const char *service;
    };
    const Case cases[] = {
        {false, "/usr/bin/quilvo", "com.orvane.quilvo.auth"},
        {true, "/usr/bin/quilvo", "com.orvane.quilvo.auth.local-dev"},
        {false, "/home/ada/src/.build/debug/quilvo", "com.orvane.quilvo.auth.local-dev"},
        {false, "/Users/ada/Library/Build.noindex/quilvo", "com.orvane.quilvo.auth.local-dev"},
        {false, "/home/ada/build/bin/Quilvo", "com.orvane.quilvo.auth"},
        {false, "/home/ada/.builder/quilvo", "com.orvane.quilvo.auth"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KeychainManager::defaultService(c.adHoc, QString::fromUtf8(c.path)), c.service);
    }
    InMemorySecretStore store;
    EXPECT_EQ(KeychainManager(store).service(), KeychainManager::defaultService());
}

TEST(KeychainSecretStore, WithoutASessionBusTheKeyringIsUnavailable)
{
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtime.path()
                                                                       + QStringLiteral("/no-bus"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("HOME"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-insertion-driver"),
                {QStringLiteral("--keychain"), QStringLiteral("com.orvane.quilvo.test"),
                 QStringLiteral("supabase_access_token")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "unavailable") << probe.readAllStandardError().toStdString();
}

} // namespace
