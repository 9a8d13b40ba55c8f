/*
 * Checks that RewriteKeyStore trims, separates, replaces and removes provider keys, with the same
 * tests run over an in-memory store and over a real keyring. The fixture picks the SecretStore in
 * SetUp, builds the key store on it and removes the keys again in TearDown, because a keyring
 * outlives a single test. Results are read from two sides: through the key store, and through
 * item() or secret-tool, which see the entry as stored. The two tests at the end own their stores,
 * since they need a refused write or a store that is switched off.
 */
#include "KeyringDaemon.h"
#include "Platform/InMemorySecretStore.h"
#include "Platform/KeychainSecretStore.h"
#include "SessionBus.h"
#include "Writing/RewriteKeyStore.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Records the calls that reach the store; writes can be made to fail.
class WatchedSecretStore : public SecretStore {
public:
    // Reads pass through unrecorded, so `calls` lists just the operations that change the store.
    ReadResult read(const QString &service, const QString &account) override
    {
        return inner.read(service, account);
    }
    bool write(const QString &service, const QString &account, const QByteArray &value) override
    {
        // Logged before the outcome is known, so a refused write is in the list too.
        calls.append(QStringLiteral("write ") + service + QLatin1Char('/') + account);
        // With failWrites set, && stops before the inner write and the value stored earlier stays
        // as it was.
        return !failWrites && inner.write(service, account, value);
    }
    bool remove(const QString &service, const QString &account) override
    {
        calls.append(QStringLiteral("remove ") + service + QLatin1Char('/') + account);
        return inner.remove(service, account);
    }

    InMemorySecretStore inner;
    QStringList calls;
    bool failWrites = false;
};

enum class Backend { memory, keyring };

// The same behaviour on the in-memory double and on the desktop keyring.
class RewriteKeyStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::keyring) {
            const QString error = ProcessKeyring::start();
            if (!error.isEmpty())
                QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no gnome-keyring (the in-memory run covers the rest): ")
                                            + error);
            secrets = &KeychainSecretStore::shared();
        } else {
            secrets = &memory;
        }
        // Comes last because it needs `secrets` to point at the chosen store.
        keys = std::make_unique<RewriteKeyStore>(*secrets);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp ended early, and then `keys` is still null.
        if (keys) {
            // Goes through all providers instead of tracking what a test saved; removing an absent
            // key does no harm and reports success, as the first test shows.
            for (const RewriteProvider provider : RewriteProvider::allCases())
                keys->remove(provider);
        }
    }

    // The item as the secret store holds it.
    SecretStore::ReadResult item(const RewriteProvider &provider)
    {
        // Goes past the key store, so a test can tell trimming done on save from trimming done on
        // load.
        return secrets->read(QStringLiteral("com.orvane.quilvo.rewrite"), provider.rawValue());
    }

    // Declared before `keys`, so it is destroyed after the key store that was built on it.
    InMemorySecretStore memory;
    // Not owned: points at `memory` or at the shared keychain store.
    SecretStore *secrets = nullptr;
    std::unique_ptr<RewriteKeyStore> keys;
};

TEST_P(RewriteKeyStoreTest, KeysAreTrimmedKeptPerProviderAndRemoved)
{
    EXPECT_FALSE(keys->hasKey(RewriteProvider::openai));
    EXPECT_EQ(keys->load(RewriteProvider::openai), std::nullopt);
    // Removing a key that was never saved counts as success.
    EXPECT_TRUE(keys->remove(RewriteProvider::openai));

    ASSERT_TRUE(keys->save(RewriteProvider::openai, QStringLiteral("  sk-open\n")));
    ASSERT_TRUE(keys->save(RewriteProvider::google, QStringLiteral("\tgoogle-key ")));
    EXPECT_EQ(keys->load(RewriteProvider::openai), "sk-open");
    // The raw entry is already trimmed, so the blanks were cut before the write.
    EXPECT_EQ(item(RewriteProvider::openai).value, "sk-open");
    EXPECT_TRUE(keys->hasKey(RewriteProvider::google));
    EXPECT_FALSE(keys->hasKey(RewriteProvider::anthropic));

    // A blank key changes nothing.
    EXPECT_FALSE(keys->save(RewriteProvider::openai, QStringLiteral(" \n ")));
    EXPECT_FALSE(keys->save(RewriteProvider::anthropic, QString()));
    EXPECT_EQ(keys->load(RewriteProvider::openai), "sk-open");
    EXPECT_FALSE(keys->hasKey(RewriteProvider::anthropic));

    EXPECT_TRUE(keys->remove(RewriteProvider::google));
    EXPECT_FALSE(keys->hasKey(RewriteProvider::google));
    EXPECT_EQ(keys->load(RewriteProvider::google), std::nullopt);
    EXPECT_EQ(keys->load(RewriteProvider::openai), "sk-open");
}

TEST_P(RewriteKeyStoreTest, SavingAgainReplacesTheKey)
{
    ASSERT_TRUE(keys->save(RewriteProvider::anthropic, QStringLiteral("first")));
    // The non-ASCII letters check that a key survives the way to bytes and back, not just that the
    // first one is gone.
    ASSERT_TRUE(keys->save(RewriteProvider::anthropic, QString::fromUtf8("second-ключ")));
    EXPECT_EQ(keys->load(RewriteProvider::anthropic), QString::fromUtf8("second-ключ"));

    if (GetParam() != Backend::keyring)
        return;
    // Exactly one item in the keyring, holding the second key.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    if (tool.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("secret-tool is missing (libsecret-tools)"));
    QProcess search;
    search.start(tool, {"search", "--all", "server", "com.orvane.quilvo.rewrite", "user", "anthropic"});
    ASSERT_TRUE(search.waitForFinished(10000));
    // Both streams are joined, so the count does not depend on which of them carries the item
    // headings.
    const QByteArray found = search.readAllStandardOutput() + search.readAllStandardError();
    int items = 0;
    // A line that opens with '[' is taken as the heading of one item. A save that added an entry
    // instead of replacing the old one would give 2.
    for (const QByteArray &line : found.split('\n'))
        items += line.startsWith('[') ? 1 : 0;
    EXPECT_EQ(items, 1) << found.toStdString();
}

TEST_P(RewriteKeyStoreTest, StoredBytesThatAreNotUtf8LoadAsNothing)
{
    // Written straight to the store because save() takes text. The bytes 0xff and 0xfe occur
    // nowhere in valid UTF-8; with "key" they make the 5 bytes.
    ASSERT_TRUE(secrets->write(QStringLiteral("com.orvane.quilvo.rewrite"), QStringLiteral("openrouter"),
                               QByteArray("\xff\xfekey", 5)));
    // hasKey() answers for the entry being there, load() for its being readable, so the two differ
    // here.
    EXPECT_TRUE(keys->hasKey(RewriteProvider::openrouter));
    EXPECT_EQ(keys->load(RewriteProvider::openrouter), std::nullopt);
    // A low surrogate on its own has no UTF-8 form, so the save is refused.
    EXPECT_FALSE(keys->save(RewriteProvider::openrouter, QStringLiteral("key") + QChar(0xDC00)));
}

TEST_P(RewriteKeyStoreTest, CallsFromTwoThreadsNeverSeeAHalfSave)
{
    // Saved before the threads start, so the reader has no valid reason to find nothing.
    ASSERT_TRUE(keys->save(RewriteProvider::openai, QStringLiteral("key-0")));
    std::atomic<int> failures = 0;
    std::atomic<bool> saving = true;
    std::thread writer([&] {
        for (int i = 1; i <= 8; ++i) {
            if (!keys->save(RewriteProvider::openai, QStringLiteral("key-%1").arg(i))
                || !keys->save(RewriteProvider::google, QStringLiteral("g-%1").arg(i)))
                ++failures;
        }
        saving = false;
    });
    std::thread reader([&] {
        // The body runs at least once, even if the writer is done before the reader starts.
        do {
            const std::optional<QString> key = keys->load(RewriteProvider::openai);
            // An old or a new key is fine, both start with "key-"; a missing one or one from the
            // other provider counts as a failure.
            if (!key || !key->startsWith(QStringLiteral("key-")) || !keys->hasKey(RewriteProvider::openai))
                ++failures;
        } while (saving);
    });
    // Both threads hold references to the locals above, so they must end before the function does.
    writer.join();
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(keys->load(RewriteProvider::openai), "key-8");
    EXPECT_EQ(keys->load(RewriteProvider::google), "g-8");
}

INSTANTIATE_TEST_SUITE_P(Backends, RewriteKeyStoreTest, ::testing::Values(Backend::memory, Backend::keyring),
                         [](const auto &info) {
                             // Becomes part of the test name, where GoogleTest accepts letters,
                             // digits and underscores.
                             return std::string(info.param == Backend::memory ? "InMemory" : "GnomeKeyring");
                         });

TEST(RewriteKeyStoreWrites, ASaveIsOneWriteAndAFailedOneKeepsTheOldKey)
{
    WatchedSecretStore secrets;
    RewriteKeyStore keys(secrets);
    ASSERT_TRUE(keys.save(RewriteProvider::google, QStringLiteral("old")));
    ASSERT_TRUE(keys.save(RewriteProvider::google, QStringLiteral("new")));
    // The second save is a plain overwrite with no remove before it; otherwise a failing write
    // would leave no key at all.
    EXPECT_EQ(secrets.calls, (QStringList{"write com.orvane.quilvo.rewrite/google",
                                          "write com.orvane.quilvo.rewrite/google"}));

    secrets.failWrites = true;
    EXPECT_FALSE(keys.save(RewriteProvider::google, QStringLiteral("newer")));
    EXPECT_EQ(keys.load(RewriteProvider::google), "new");
}

TEST(RewriteKeyStoreWrites, WithoutAKeyringNothingIsStoredOrFound)
{
    InMemorySecretStore secrets;
    RewriteKeyStore keys(secrets);
    ASSERT_TRUE(keys.save(RewriteProvider::openai, QStringLiteral("sk")));
    // Switching the store off hides its content but does not erase it: "sk" is back once it is
    // available again.
    secrets.setAvailable(false);
    EXPECT_FALSE(keys.save(RewriteProvider::openai, QStringLiteral("other")));
    EXPECT_EQ(keys.load(RewriteProvider::openai), std::nullopt);
    EXPECT_FALSE(keys.hasKey(RewriteProvider::openai));
    EXPECT_FALSE(keys.remove(RewriteProvider::openai));
    secrets.setAvailable(true);
    EXPECT_EQ(keys.load(RewriteProvider::openai), "sk");
}

} // namespace
