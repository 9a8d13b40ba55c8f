/*
 * Checks how a computer identifies itself to the account service and how its device sessions are
 * registered, listed and revoked. The identity tests ask DeviceIdentity directly for a hash or a
 * label, with machine id, preferences and host names set by the test. The session tests run an
 * AuthManager, or the client alone, against a test server. They compare the recorded request
 * bodies, the server's device rows and the manager's list, error and loading flag.
 * signedInManager() comes first and leaves no device request on record, so later counts cover only
 * the operation under test; faults are set just before the call they are meant for.
 */
#include "AccountHarness.h"

#include <QRegularExpression>

namespace {

using Reply = AccountTestServer::Reply;

// Register, list and revoke all post to this one path and differ only in the action field, so a
// fault set here hits whichever device request comes next.
const QString devicesPath = QStringLiteral("/functions/v1/manage-device-sessions");
// SHA-256 of "tarpo-keyring-k7:0123456789abcdef0123456789abcdef", computed apart.
const QString fixtureHash = QStringLiteral("82e5cf681168c4ecc3b1284c3236f32e33ecc0e4e626e59e4ca7ff2c3dfda40c");

class DeviceIdentityTest : public AccountTest {
protected:
    // Gives lower-case hex, 64 digits for the 32-byte digest, so a hash in upper case would not
    // compare equal.
    static QString sha256(const QString &text)
    {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
};

TEST_F(DeviceIdentityTest, MachineIdGivesAStableHashAndStoresNothing)
{
    // The blanks and the newline must be trimmed before hashing: fixtureHash covers the prefix and
    // the 32 bare digits, and one extra space would change the whole digest.
    writeMachineId("  0123456789abcdef0123456789abcdef \n");
    const DeviceIdentity identity = deviceIdentity();
    EXPECT_EQ(identity.sessionDeviceHash(), fixtureHash);
    EXPECT_EQ(identity.sessionDeviceHash(), fixtureHash);
    // A usable machine id needs no fallback, so nothing may be written to the preferences.
    EXPECT_TRUE(preferences.writes().isEmpty());
}

TEST_F(DeviceIdentityTest, WithoutAMachineIdOneFallbackIsStoredAndReused)
{
    // A missing file leads to the fallback. A file that exists but is blank does not, as
    // EmptyMachineIdGivesNoHash checks.
    QFile::remove(machineIdPath);
    const QString key = QLatin1String(DeviceIdentity::fallbackKey);
    // The first round starts with no entry. The second overwrites the fallback of the first with
    // an empty string, which must count as no entry and be replaced.
    for (const bool emptyEntry : {false, true}) {
        SCOPED_TRACE(emptyEntry);
        if (emptyEntry)
            preferences.seed(key, PreferenceValue(QString()));
        // Forgets earlier writes, so the count of 1 below covers just the two hash calls of this
        // round.
        preferences.clearWrites();

        const std::optional<QString> first = deviceIdentity().sessionDeviceHash();
        const std::optional<QString> second = deviceIdentity().sessionDeviceHash();
        // Two calls, one write: the first creates the fallback and the second must find it in the
        // preferences.
        ASSERT_EQ(preferences.writes().size(), 1);
        const std::optional<QString> fallback = preferences.string(key);
        ASSERT_TRUE(fallback);
        // The fallback is a UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12
        // digits. Session ids use the same shape in lower case.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                        .match(*fallback)
                        .hasMatch())
            << fallback->toStdString();
        // The preferences hold the plain fallback, and the hash is made from it with the same
        // prefix as for a machine id. Changing the case or the prefix would turn a known computer
        // into a new one.
        EXPECT_EQ(first, sha256(QStringLiteral("tarpo-keyring-k7:") + *fallback));
        EXPECT_EQ(second, first);
    }

    // Without a store to keep one, there is no identity to offer.
    DeviceIdentity::Sources sources;
    // The file is still missing here and no preferences are given. A random id that cannot be kept
    // would differ on each start, so the result is no hash at all.
    sources.machineIdPath = machineIdPath;
    EXPECT_EQ(DeviceIdentity(sources).sessionDeviceHash(), std::nullopt);
}

TEST_F(DeviceIdentityTest, EmptyMachineIdGivesNoHash)
{
    // Trimming leaves nothing. The result is no hash, and no fallback is created either.
    writeMachineId(" \n");
    EXPECT_EQ(deviceIdentity().sessionDeviceHash(), std::nullopt);
    EXPECT_TRUE(preferences.writes().isEmpty());
}

TEST_F(DeviceIdentityTest, LabelFromPrettyNameElseHostNameElseThisComputer)
{
    struct Case {
        std::optional<QString> pretty;
        QString host;
        QString label;
    };
    // Each source is trimmed first and counts only if something is left. In the third case the
    // pretty name of three spaces becomes empty, so the host name is used; in the fourth " " and "
    // \t " both become empty, which leaves the fixed text.
    const Case cases[] = {
        {QStringLiteral("  Ada’s Laptop \n"), QStringLiteral("ada-laptop"), QStringLiteral("Ada’s Laptop")},
        {std::nullopt, QStringLiteral(" ada-laptop "), QStringLiteral("ada-laptop")},
        {QStringLiteral("   "), QStringLiteral("ada-laptop"), QStringLiteral("ada-laptop")},
        {QStringLiteral(" "), QStringLiteral(" \t "), QStringLiteral("This computer")},
        {std::nullopt, QString(), QStringLiteral("This computer")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        DeviceIdentity::Sources sources;
        // Both lambdas hold the loop's case by reference, which works because the identity is used
        // up within the same pass.
        sources.prettyHostname = [&] { return c.pretty; };
        sources.hostName = [&] { return c.host; };
        EXPECT_EQ(DeviceIdentity(sources).deviceLabel(), c.label);
    }
}

class DeviceSessionsTest : public AccountTest {};

// A session id lives as long as one sign-in, while the device hash outlives it. Registering again
// must reuse the id, signing out must delete it, and the next sign-in must create another.
TEST_F(DeviceSessionsTest, RegistrationKeepsOneSessionIdPerSignIn)
{
    signedInManager();
    // The restore registered this computer under a new id.
    const std::optional<QString> first = stored(Key::deviceSessionId);
    ASSERT_TRUE(first);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")).match(*first).hasMatch());
    ASSERT_EQ(server.devices().size(), 1);
    EXPECT_EQ(server.devices()[0].sessionId, *first);
    EXPECT_EQ(server.devices()[0].deviceHash, fixtureHash);
    EXPECT_EQ(server.devices()[0].deviceLabel, "Ada’s Laptop");
    ASSERT_EQ(manager->deviceSessions().size(), 1);
    EXPECT_EQ(manager->deviceSessions()[0].isCurrent, true);
    EXPECT_EQ(manager->deviceSessions()[0].platformDisplayName(), "Linux PC");

    // Registering again sends the id already stored, in a single request; a separate list request
    // follows only when the registration fails.
    awaitResult(manager->registerAndRefreshDeviceSessions());
    ASSERT_EQ(deviceRequests().size(), 1);
    EXPECT_EQ(deviceRequests()[0].json(),
              (QJsonObject{{QStringLiteral("action"), QStringLiteral("register")},
                           {QStringLiteral("device_hash"), fixtureHash},
                           {QStringLiteral("session_id"), *first},
                           {QStringLiteral("device_label"), QStringLiteral("Ada’s Laptop")}}));
    EXPECT_EQ(deviceRequests()[0].bearer(), stored(Key::accessToken));

    // Signed out and in again: a new session id, the same hash.
    manager->signOut();
    EXPECT_EQ(stored(Key::deviceSessionId), std::nullopt);
    // The old manager is destroyed before the next one starts on the same keychain.
    manager.reset();
    signedInManager();
    const std::optional<QString> second = stored(Key::deviceSessionId);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    // The row of the first sign-in is still there. Both rows carry the same hash, so it is the
    // session id that tells them apart.
    ASSERT_EQ(server.devices().size(), 2);
    EXPECT_EQ(server.devices()[1].sessionId, *second);
    EXPECT_EQ(server.devices()[1].deviceHash, fixtureHash);

    // An empty stored id is replaced; an unreadable one skips the registration.
    manager->sessionItems().save(QString(), Key::deviceSessionId);
    awaitResult(manager->registerAndRefreshDeviceSessions());
    const std::optional<QString> third = stored(Key::deviceSessionId);
    // An empty stored string is still a value, so being present is not enough to prove that the id
    // was replaced.
    ASSERT_TRUE(third && !third->isEmpty());
    EXPECT_EQ(deviceRequests().last().json().value(QStringLiteral("session_id")).toString(), *third);
    server.clearRequests();
    // The bytes ff fe are not valid UTF-8. They go straight into the secret store, since the
    // manager itself saves text.
    secrets.write(keychain.service(), Key(Key::deviceSessionId).rawValue(), QByteArrayLiteral("\xff\xfe"));
    // The write above went past the manager, so it has to reload its items, and keyringSettled()
    // lets that finish before the registration looks for the id.
    manager->sessionItems().reload(nullptr, {});
    keyringSettled();
    awaitResult(manager->registerAndRefreshDeviceSessions());
    EXPECT_TRUE(deviceRequests().isEmpty());
    // Skipping the request must still end the loading state, as no reply will come to do it.
    EXPECT_FALSE(manager->isLoadingDeviceSessions());
}

TEST_F(DeviceSessionsTest, NothingIsSentWithoutASessionOrHash)
{
    // With no session, registering and refreshing end quietly, while a revoke, which somebody
    // asked for, returns false and leaves an error to show.
    startManager();
    awaitResult(manager->registerAndRefreshDeviceSessions());
    awaitResult(manager->refreshDeviceSessionsOnly());
    EXPECT_TRUE(deviceRequests().isEmpty());
    EXPECT_FALSE(awaitResult(manager->revokeDeviceSession(QStringLiteral("x"), false)));
    EXPECT_EQ(manager->deviceSessionsError(), "Sign in again to manage devices.");
    EXPECT_TRUE(deviceRequests().isEmpty());

    manager.reset();
    signedInManager();
    // The id is blanked only after the sign-in, so the session is valid and just the hash is
    // missing. It also shows that the hash is read again for each registration and not kept from
    // the restore.
    writeMachineId(" ");
    awaitResult(manager->registerAndRefreshDeviceSessions());
    EXPECT_TRUE(deviceRequests().isEmpty());
    EXPECT_FALSE(manager->isLoadingDeviceSessions());
}

TEST_F(DeviceSessionsTest, ListWithoutASessionIdSendsNoOptionalKey)
{
    signedInManager();
    server.addDevice(QStringLiteral("user-1"), QStringLiteral("other-session"), QStringLiteral("Desk"));
    manager->sessionItems().remove(Key::deviceSessionId);
    awaitResult(manager->refreshDeviceSessionsOnly());
    ASSERT_EQ(deviceRequests().size(), 1);
    // The whole object is compared, so a session_id sent as null or as an empty string would fail
    // here: an absent value means an absent key.
    EXPECT_EQ(deviceRequests()[0].json(), (QJsonObject{{QStringLiteral("action"), QStringLiteral("list")},
                                                       {QStringLiteral("device_hash"), fixtureHash}}));
    EXPECT_EQ(manager->deviceSessions().size(), 2);
    // Listing must not create a session id; that is left to the registration.
    EXPECT_EQ(stored(Key::deviceSessionId), std::nullopt);
}

// Calls the client without a manager to pin down the order of its checks. A true "revoked" wins
// over both the status and "ok". A true "ok" wins over a 500, and a 202 with an empty object
// passes as a success. Otherwise "error" is preferred to "message", and a fixed text stands in
// when neither is there.
TEST_F(DeviceSessionsTest, ClientReplyCheck)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    struct Case {
        const char *name;
        Reply reply;
        std::optional<AuthError> error; // none: the decoded record
        // Zero stands for an empty list as well as for a reply without one.
        qsizetype sessions = 0;
    };
    // A 200 that cannot be decoded is reported as a server error with the body as its text. When
    // the body is not UTF-8 there is no text to quote, so the general message is used. A session
    // row without device_hash makes the whole reply fail; the row is not skipped.
    const Case cases[] = {
        {"revoked with 200", Reply::json(200, {{QStringLiteral("revoked"), true}, {QStringLiteral("ok"), true}}),
         AuthError::unauthenticated()},
        {"revoked with 403", Reply::json(403, {{QStringLiteral("revoked"), true}}), AuthError::unauthenticated()},
        {"500 with ok", Reply{500, R"({"ok":true,"sessions":[{"id":"r","device_hash":"h"}]})", {}, 0, true},
         std::nullopt, 1},
        {"202 empty object", Reply::json(202, {}), std::nullopt},
        {"200 not JSON", Reply::text(200, "<html>oops</html>"),
         AuthError::serverError(200, QStringLiteral("<html>oops</html>"))},
        {"200 not UTF-8", Reply{200, "\xff", {}, 0, true},
         AuthError::serverError(200, QStringLiteral("Device session request failed"))},
        {"200 with a row without hash", Reply{200, R"({"sessions":[{"id":"r"}]})", {}, 0, true},
         AuthError::serverError(200, QStringLiteral(R"({"sessions":[{"id":"r"}]})"))},
        {"403 without texts", Reply::json(403, {}), AuthError::serverError(403, QStringLiteral("Unauthorized"))},
        {"401 with message", Reply::json(401, {{QStringLiteral("message"), QStringLiteral("expired")}}),
         AuthError::serverError(401, QStringLiteral("expired"))},
        {"409 with message only",
         Reply::json(409, {{QStringLiteral("message"), QStringLiteral("Device limit reached")}}),
         AuthError::serverError(409, QStringLiteral("Device limit reached"))},
        {"409 with error and message",
         Reply::json(409, {{QStringLiteral("error"), QStringLiteral("E")}, {QStringLiteral("message"), QStringLiteral("M")}}),
         AuthError::serverError(409, QStringLiteral("E"))},
        {"409 without texts", Reply::json(409, {}),
         AuthError::serverError(409, QStringLiteral("Device session request failed"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault(devicesPath, c.reply, 1);
        QFuture<DeviceSessionsResult> call = client.manageDeviceSessions(
            QStringLiteral("list"), grant.accessToken, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        const std::exception_ptr failure = failureOf(call);
        // Both sides are empty when no AuthError is expected, which would also hold for an
        // exception of another type; the assertion inside the if rules that out.
        EXPECT_EQ(errorOf<AuthError>(failure), c.error);
        if (!c.error) {
            ASSERT_FALSE(failure);
            EXPECT_EQ(call.result().sessions.value_or(QList<DeviceSessionInfo>()).size(), c.sessions);
        }
    }
    // For a 403 the user sees a fixed sentence, not the text kept in the error.
    EXPECT_EQ(AuthError::serverError(403, QStringLiteral("Unauthorized")).errorDescription(),
              "Your session could not be verified. Please sign in again and retry.");
}

TEST_F(DeviceSessionsTest, RevokedSessionSignsOutOnlyDuringRegistrationOrList)
{
    const Reply revoked = Reply::json(200, {{QStringLiteral("revoked"), true}});
    for (const char *operation : {"register", "list", "revoke"}) {
        SCOPED_TRACE(operation);
        // The manager goes first and then what it stored, so each operation starts from a new
        // sign-in even after a round that signed out.
        manager.reset();
        keychain.clearAll();
        signedInManager();
        server.setFault(devicesPath, revoked, 1);
        const QString which = QLatin1String(operation);
        if (which == QLatin1String("register")) {
            awaitResult(manager->registerAndRefreshDeviceSessions());
        } else if (which == QLatin1String("list")) {
            awaitResult(manager->refreshDeviceSessionsOnly());
        } else {
            EXPECT_FALSE(awaitResult(manager->revokeDeviceSession(QStringLiteral("x"), false)));
        }
        // Registering and listing speak for the current session, so "revoked" ends it and empties
        // the keychain. In reply to a revoke it only becomes an error message, and the user stays
        // signed in.
        const bool signsOut = which != QLatin1String("revoke");
        EXPECT_EQ(manager->isAuthenticated(), !signsOut);
        EXPECT_EQ(keychainIsEmpty(), signsOut);
        EXPECT_EQ(manager->deviceSessionsError(),
                  signsOut ? std::nullopt : std::optional<QString>(QStringLiteral("Please sign in to continue.")));
        EXPECT_FALSE(manager->isLoadingDeviceSessions());
    }
}

TEST_F(DeviceSessionsTest, FailedRegistrationKeepsItsErrorBesideTheFreshList)
{
    signedInManager();
    server.addDevice(QStringLiteral("user-1"), QStringLiteral("other-session"), QStringLiteral("Desk"));
    // The fault is used up by one request: the registration fails, and the list request after it
    // gets the server's real answer.
    server.setFault(devicesPath, Reply::json(409, {{QStringLiteral("message"), QStringLiteral("Device limit reached")}}),
                    1);
    QList<bool> loadingWhenListed;
    // Notes the loading flag at each change signal. The single true expected below means that the
    // list is announced once, while loading is still on.
    QObject::connect(manager.get(), &AuthManager::deviceSessionsChanged, manager.get(),
                     [&] { loadingWhenListed.append(manager->isLoadingDeviceSessions()); });
    awaitResult(manager->registerAndRefreshDeviceSessions());
    ASSERT_EQ(deviceRequests().size(), 2);
    EXPECT_EQ(deviceRequests()[1].json().value(QStringLiteral("action")), QStringLiteral("list"));
    EXPECT_EQ(manager->deviceSessions().size(), 2);
    // The successful list must not wipe out the error of the registration before it.
    EXPECT_EQ(manager->deviceSessionsError(), "Device limit reached");
    EXPECT_EQ(loadingWhenListed, QList<bool>{true});
    EXPECT_FALSE(manager->isLoadingDeviceSessions());
}

TEST_F(DeviceSessionsTest, RevokingOneOrEveryOtherDevice)
{
    signedInManager();
    // With this computer at index 0, the server's rows are desk at 1, tablet at 2 and the other
    // account's device at 3; the checks below rely on these positions.
    const QString desk = server.addDevice(QStringLiteral("user-1"), QStringLiteral("desk-session"), QStringLiteral("Desk"));
    server.addDevice(QStringLiteral("user-1"), QStringLiteral("tablet-session"), QStringLiteral("Tablet"));
    server.addDevice(QStringLiteral("user-2"), QStringLiteral("grace-session"), QStringLiteral("Grace"));
    awaitResult(manager->refreshDeviceSessionsOnly());
    // Three of the four rows, since the last belongs to user-2.
    ASSERT_EQ(manager->deviceSessions().size(), 3);

    server.clearRequests();
    EXPECT_TRUE(awaitResult(manager->revokeDeviceSession(QStringLiteral("desk-session"), false)));
    ASSERT_EQ(deviceRequests().size(), 1);
    // session_id names the session that asks, target_session_id the one to end.
    EXPECT_EQ(deviceRequests()[0].json(),
              (QJsonObject{{QStringLiteral("action"), QStringLiteral("revoke")},
                           {QStringLiteral("device_hash"), fixtureHash},
                           {QStringLiteral("session_id"), *stored(Key::deviceSessionId)},
                           {QStringLiteral("target_session_id"), QStringLiteral("desk-session")}}));
    // The list shrinks from 3 to 2 although only one request was sent, so no list request is
    // needed after a revoke.
    EXPECT_EQ(manager->deviceSessions().size(), 2);
    EXPECT_TRUE(server.devices()[1].revoked);
    Q_UNUSED(desk);

    server.clearRequests();
    EXPECT_TRUE(awaitResult(manager->revokeDeviceSession(std::nullopt, true)));
    ASSERT_EQ(deviceRequests().size(), 1);
    EXPECT_EQ(deviceRequests()[0].json().value(QStringLiteral("action")), QStringLiteral("revoke_others"));
    EXPECT_FALSE(deviceRequests()[0].json().contains(QStringLiteral("target_session_id")));
    ASSERT_EQ(manager->deviceSessions().size(), 1);
    EXPECT_EQ(manager->deviceSessions()[0].isCurrent, true);
    EXPECT_FALSE(server.devices()[3].revoked); // another account's device
    EXPECT_TRUE(manager->isAuthenticated());

    server.setFault(devicesPath, Reply::json(404, {{QStringLiteral("error"), QStringLiteral("Device session not found")}}),
                    1);
    // A failed revoke shows the server's own text and leaves the list as it was.
    EXPECT_FALSE(awaitResult(manager->revokeDeviceSession(QStringLiteral("gone"), false)));
    EXPECT_EQ(manager->deviceSessionsError(), "Device session not found");
    EXPECT_EQ(manager->deviceSessions().size(), 1);
    EXPECT_FALSE(manager->isLoadingDeviceSessions());
}

} // namespace
