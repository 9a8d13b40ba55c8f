/*
 * Runs the account session against a real gnome-keyring daemon on a private session bus, with a
 * test server as the account service, through sign-in, restore, locking and quitting. The fixture
 * gives each test its own service name, and makeManager returns once the first keyring work is
 * done. That work runs on another thread, so a test calls settled before it looks at stored items,
 * and retries wait until the test advances the manual clock. The last test puts a slow in-memory
 * store in the daemon's place to time the end of an AccountSessionStore.
 */
#include "AccountHarness.h"
#include "Account/AccountSessionStore.h"
#include "Common/BackgroundWork.h"
#include "KeyringDaemon.h"
#include "Platform/KeychainSecretStore.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// Everything this process writes on its standard error while it lives
// (Qt's and GLib's log lines among it).
class CapturedStandardError {
public:
    // Points the descriptor itself at a temporary file, so output from C libraries is caught as
    // well as Qt's. If the file cannot be opened, m_saved stays at -1 and nothing is redirected.
    CapturedStandardError()
    {
        if (!m_file.open())
            return;
        // Text buffered before the capture has to go to the real standard error, not into the
        // file.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CapturedStandardError() { restore(); }

    // Ends the capture: what is written after this call goes to the real standard error again.
    QByteArray text()
    {
        restore();
        // The redirected descriptor shares its position with the file, so it stands at the end of
        // what was written.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Pushes out what is still buffered while the descriptor points at the file; later it
        // would miss the capture.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Makes a second call do nothing, as when the destructor runs after text().
        m_saved = -1;
    }

    QTemporaryFile m_file;
    // A copy of the real standard error while the capture runs, otherwise -1.
    int m_saved = -1;
};

// The account session on the desktop keyring of a private session bus.
class AccountKeyringTest : public IsolatedTest {
protected:
    using Key = KeychainManager::Key;
    using Read = KeychainManager::Read;

    void SetUp() override
    {
        const QString error = ProcessKeyring::start();
        if (!error.isEmpty())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no gnome-keyring for the account session: ") + error);
        ASSERT_TRUE(server.isListening());
        server.addUser({QStringLiteral("user-1"), QStringLiteral("ada@example.com"),
                        QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Ada Lovelace")}}, std::nullopt,
                        std::nullopt});
        // The tests of a process share one keyring, so a random service name keeps the items of
        // one test out of another's searches.
        keychain = std::make_unique<KeychainManager>(
            KeychainSecretStore::shared(),
            QStringLiteral("com.orvane.quilvo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void TearDown() override
    {
        // The manager goes first, while the keychain it refers to still exists and before the
        // items are cleared, so it cannot write any back.
        manager.reset();
        // Null when SetUp stopped before making it, since TearDown runs after a skipped or failed
        // SetUp too.
        if (keychain) {
            // A test may end with the keyring still locked, and the items cannot be removed in
            // that state.
            ProcessKeyring::daemon().setLocked(false);
            keychain->clearAll();
        }
    }

    std::unique_ptr<AuthManager> makeManager()
    {
        auto made = std::make_unique<AuthManager>(client, *keychain, clock, [this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        // A machine of the test's own, without asking the system bus.
        DeviceIdentity::Sources sources;
        sources.machineIdPath = folders.path(QStringLiteral("machine-id"));
        sources.prettyHostname = [] { return std::nullopt; };
        sources.hostName = [] { return QStringLiteral("test-host"); };
        QFile machineId(sources.machineIdPath);
        if (machineId.open(QIODevice::WriteOnly))
            machineId.write("0123456789abcdef0123456789abcdef\n");
        made->setDeviceIdentity(DeviceIdentity(sources));
        // The restore has read the keyring by the time the caller gets the manager, so
        // isAuthenticated() can be checked at once.
        settled(*made);
        return made;
    }

    // The manager's keyring work (on a thread of its own) is done.
    static void settled(AuthManager &made)
    {
        EXPECT_TRUE(waitUntil([&] { return made.sessionItems().isIdle(); }, 40000));
    }

    // What `secret-tool` finds under this test's service: one line per item
    // attribute "user" (the item names).
    QStringList itemsSeenBySecretTool()
    {
        QProcess tool;
        // Sends the tool to the private bus, where it meets the same daemon as the keychain and
        // not the desktop's own.
        tool.setProcessEnvironment(ProcessKeyring::bus().environment());
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), keychain->service()});
        if (!tool.waitForFinished(10000))
            return {};
        QStringList names;
        // Both streams: secret-tool writes the attributes to one and the rest to the other.
        const QString output =
            QString::fromUtf8(tool.readAllStandardOutput()) + QString::fromUtf8(tool.readAllStandardError());
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            // The prefix is 17 characters long, so "attribute.user = supabase_user_id" gives
            // "supabase_user_id".
            if (line.startsWith(QStringLiteral("attribute.user = ")))
                names.append(line.mid(17).trimmed());
        }
        // The lists are compared in order and the tool promises none, so the expected names are
        // written in alphabetical order.
        names.sort();
        return names;
    }

    // The server reads the time from the clock, and the manager refers to the client, keychain and
    // clock. Members are destroyed in reverse order, so the manager has to stay last.
    ManualAccountClock clock;
    AccountTestServer server{[this] { return clock.now(); }};
    SupabaseAuthClient client{server.config(), std::chrono::milliseconds(5000)};
    std::unique_ptr<KeychainManager> keychain;
    QList<QUrl> opened;
    std::unique_ptr<AuthManager> manager;
};

TEST_F(AccountKeyringTest, ASignInLivesInTheKeyringOnlyAndIsRestored)
{
    CapturedStandardError log;
    server.setPortalUser(QStringLiteral("user-1"));
    manager = makeManager();
    manager->startWebAuth();
    ASSERT_EQ(opened.size(), 1);

    QNetworkAccessManager browser;
    QNetworkRequest request(opened.first());
    // The answer redirects to the program's own quilvo scheme, which a network request cannot
    // follow. The address is taken from the Location header and handed to the manager as the
    // desktop would do it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = browser.get(request);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_TRUE(manager->handleCallback(QString::fromUtf8(reply->rawHeader("Location"))));
    reply->deleteLater();
    ASSERT_TRUE(waitUntil([&] { return !manager->isLoading(); }));
    ASSERT_TRUE(manager->isAuthenticated());
    // A refresh writes the next grant.
    ASSERT_TRUE(awaitResult(manager->ensureValidAccessToken(true)));
    settled(*manager);

    EXPECT_EQ(itemsSeenBySecretTool(),
              (QStringList{"device_session_id", "supabase_access_token", "supabase_access_token_expires_at",
                           "supabase_refresh_token",
                           "supabase_user_email", "supabase_user_full_name", "supabase_user_id"}));
    // Read after the refresh, so the stored token has to be one the server still accepts.
    const std::optional<QString> access = keychain->get(Key::accessToken);
    ASSERT_TRUE(access);
    EXPECT_TRUE(server.isAccessTokenValid(*access));

    // The next start finds the session.
    manager = makeManager();
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->currentUser()->displayName(), "Ada Lovelace");
    // Counts the profile requests of both managers together, as the server's list is not cleared
    // in between.
    ASSERT_TRUE(waitUntil([&] { return server.requests(QStringLiteral("/auth/v1/user")).size() == 2; }));
    // Gives late replies time to arrive and be logged before the log is read.
    spinEventLoop();
    manager.reset();

    const QByteArray logged = log.text();
    const QStringList tokens = server.issuedTokens();
    // Without any token the searches below would pass without having looked for anything.
    ASSERT_FALSE(tokens.isEmpty());
    for (const QString &folder : {ProcessKeyring::bus().homeDirectory(), ProcessKeyring::bus().runtimeDirectory(),
                                  folders.root()}) {
        // Hidden folders are included because programs keep their data in them, and a token could
        // end up there.
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // Sockets and the like appear in these folders too and cannot be read as files.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            for (const QString &token : tokens)
                EXPECT_FALSE(content.contains(token.toUtf8())) << "a token in " << file.fileName().toStdString();
        }
    }
    for (const QString &token : tokens)
        EXPECT_FALSE(logged.contains(token.toUtf8())) << "a token in the log output";

    manager = makeManager();
    manager->signOut();
    // Signing out removes the items on the keyring's thread, so the search has to wait for it.
    settled(*manager);
    EXPECT_TRUE(itemsSeenBySecretTool().isEmpty());
}

TEST_F(AccountKeyringTest, ALockedKeyringAtStartIsRetriedAndRestoredOnceUnlocked)
{
    // The email is left out of the stored items, so at the end of the test it can come only from
    // the server.
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    ASSERT_TRUE(keychain->save(grant.accessToken, Key::accessToken));
    ASSERT_TRUE(keychain->save(grant.refreshToken, Key::refreshToken));
    ASSERT_TRUE(keychain->save(QString::number(clock.now() + 3600, 'f', 0), Key::accessTokenExpiresAt));
    ASSERT_TRUE(keychain->save(QStringLiteral("user-1"), Key::userId));

    // setLocked returns an error text, empty when it worked.
    const QString locked = ProcessKeyring::daemon().setLocked(true);
    ASSERT_TRUE(locked.isEmpty()) << locked.toStdString();
    QElapsedTimer timer;
    timer.start();
    // Unavailable is not the same as missing: a missing token means signed out, while this one may
    // still be there after an unlock.
    EXPECT_EQ(keychain->read(Key::accessToken), Read::unavailable());
    EXPECT_LT(timer.elapsed(), 5000) << "a locked keyring answers at once, without waiting for a prompt";

    manager = makeManager();
    EXPECT_FALSE(manager->isAuthenticated());
    // The manual clock stands still until it is advanced, so the retry cannot happen on its own
    // between these steps.
    clock.advance(1);
    settled(*manager);
    EXPECT_FALSE(manager->isAuthenticated());
    // The count stands at 1 after the failed start and this second, and is back at 0 once a
    // restore succeeds.
    EXPECT_EQ(manager->sessionRestoreAttempts(), 1);

    const QString unlocked = ProcessKeyring::daemon().setLocked(false);
    ASSERT_TRUE(unlocked.isEmpty()) << unlocked.toStdString();
    clock.advance(1);
    settled(*manager);
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->sessionRestoreAttempts(), 0);
    EXPECT_EQ(manager->currentUser()->id, "user-1");
    EXPECT_EQ(keychain->get(Key::refreshToken), grant.refreshToken) << "nothing was cleared while locked";
    ASSERT_TRUE(waitUntil([&] { return manager->currentUser()->email.has_value(); }));
}

TEST_F(AccountKeyringTest, ASignInWhileTheKeyringIsLockedIsSavedOnceItIsUnlocked)
{
    // An earlier run's session, in a keyring that is locked at start.
    const AccountTestServer::Grant earlier = server.signIn(QStringLiteral("user-1"));
    // Both items differ from what the new sign-in will bring, so the end of the test can tell
    // whether they were replaced.
    ASSERT_TRUE(keychain->save(earlier.accessToken, Key::accessToken));
    ASSERT_TRUE(keychain->save(QStringLiteral("stale-device"), Key::deviceSessionId));
    ASSERT_TRUE(ProcessKeyring::daemon().setLocked(true).isEmpty());
    EXPECT_FALSE(keychain->isUnlocked());
    manager = makeManager();
    EXPECT_FALSE(manager->isAuthenticated());

    manager->startWebAuth();
    // The manager matches a callback to its sign-in by this state, so it is taken from the address
    // it just opened.
    const QString state = QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    EXPECT_TRUE(manager->handleCallback(QStringLiteral("quilvo://auth/callback#access_token=%1&refresh_token=%2&state=%3")
                                            .arg(grant.accessToken, grant.refreshToken, state)));
    ASSERT_TRUE(waitUntil([&] { return !manager->isLoading(); }, 40000));
    settled(*manager);
    EXPECT_TRUE(manager->isAuthenticated());
    // Signed in for this run but not yet saved: the tokens are held in memory while the keyring
    // refuses them.
    EXPECT_FALSE(manager->isSessionRemembered());
    EXPECT_EQ(manager->deviceSessions().size(), 1);

    ASSERT_TRUE(ProcessKeyring::daemon().setLocked(false).isEmpty());
    EXPECT_TRUE(keychain->isUnlocked());
    // The store looks for an unlocked keyring at this interval. It is divided by 1000 because the
    // clock is advanced in seconds.
    clock.advance(AccountSessionStore::unlockProbeInterval.count() / 1000.0);
    settled(*manager);
    EXPECT_TRUE(manager->isSessionRemembered());
    // The token of the new sign-in has replaced the one from the earlier run, which was in the
    // keyring all along.
    EXPECT_EQ(keychain->get(Key::accessToken), grant.accessToken);
    const std::optional<QString> device = keychain->get(Key::deviceSessionId);
    ASSERT_TRUE(device);
    EXPECT_NE(*device, "stale-device") << "the sign-in registered afresh";
    EXPECT_EQ(itemsSeenBySecretTool(),
              (QStringList{"device_session_id", "supabase_access_token", "supabase_access_token_expires_at",
                           "supabase_refresh_token", "supabase_user_email", "supabase_user_full_name",
                           "supabase_user_id"}));
}

// A keyring that does not answer (frozen here; starting up at a login, in
// life) would hold a quit for the whole time limit of the read waiting on it.
// Nobody takes that read's answer once the program quits: it gives up, as
// unavailable.
TEST_F(AccountKeyringTest, AReadWaitingOnTheKeyringGivesUpWhenTheProgramQuits)
{
    const pid_t daemon = pid_t(ProcessKeyring::daemon().processId());
    // Zero or a negative number would make kill signal a whole group of processes, this one
    // perhaps included.
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    // Written by the reader thread and looked at after join(), so it needs no lock.
    std::optional<Read> read;
    std::thread reader([&] { read = keychain->read(Key::userEmail); });
    // Time for the reader to get into its call, so that the quit meets a read already waiting.
    QThread::msleep(300);
    QElapsedTimer quitting;
    {
        BackgroundWork::Quit quit;
        quitting.start();
        // Joined inside the block, so the read has to give up while the quit is in force.
        reader.join();
    }
    // Taken before the daemon runs again, and the daemon is woken before the checks because
    // TearDown needs it to unlock and clear the items.
    const qint64 gaveUpAfter = quitting.elapsed();
    ::kill(daemon, SIGCONT);
    EXPECT_EQ(read, Read::unavailable());
    EXPECT_LT(gaveUpAfter, 5000) << "the read waited on into its time limit";
}

} // namespace

namespace {

// A keyring that takes its time over every read, as one does on a busy
// machine or while it waits to be unlocked.
class SlowReadingSecretStore : public InMemorySecretStore {
public:
    ReadResult read(const QString &service, const QString &account) override
    {
        // Counted before the wait, so a read that is still under way is included.
        ++m_reads;
        QThread::msleep(200);
        return InMemorySecretStore::read(service, account);
    }
    int reads() const { return m_reads; }

private:
    // Atomic because the reads happen on the store's thread while the test asks for the count from
    // its own.
    std::atomic<int> m_reads{0};
};

} // namespace

// A quit while the keyring is still being read waits for the read under way
// and the writes queued, not for every item's read: the shutdown has only a
// short grace period.
TEST(AccountSessionStoreEnd, AQuitDuringAReadKeepsTheWritesAndSkipsTheReadsLeft)
{
    SlowReadingSecretStore secrets;
    KeychainManager keychain(secrets, QStringLiteral("com.orvane.quilvo.test"));
    ManualAccountClock clock;
    QElapsedTimer ending;
    {
        AccountSessionStore store(keychain, clock);
        // Queues the reads of the stored items on the store's thread; the save below has to wait
        // behind the one under way.
        store.reload(nullptr, {});
        store.save(QStringLiteral("kept"), KeychainManager::Key::refreshToken);
        // Puts the end of the store inside the first read, which takes 200 ms and so has about 150
        // ms left.
        QThread::msleep(50);
        // Started just before the block closes, so it measures the store's destructor.
        ending.start();
    }
    // The rest of one read and the queued write fit well within 600 ms; reading the remaining
    // items as well would not.
    EXPECT_LT(ending.elapsed(), 3 * 200) << "it read the items nobody will take";
    EXPECT_LT(secrets.reads(), 3);
    // This goes through the slow store too and adds to its count, so it comes after the check on
    // the reads.
    EXPECT_EQ(keychain.read(KeychainManager::Key::refreshToken), KeychainManager::Read::found(QStringLiteral("kept")));
}
