/*
 * Checks the life of a session in AuthManager: storing a grant, refreshing it on demand or ahead
 * of expiry, signing out, and restoring it at start. Time comes from a clock that the tests
 * advance by hand, while server replies and delays run in real time, so waiting on the event loop
 * and advancing the clock are separate steps. Many tests seed the keychain before starting the
 * manager, then wait for the profile request, so that the restore is over before they change the
 * stored items or count requests. Changes after the start go through the manager's own session
 * items.
 */
#include "AccountHarness.h"


namespace {

using Reply = AccountTestServer::Reply;

class AuthManagerTest : public AccountTest {
protected:
    std::optional<double> storedExpiry()
    {
        const auto text = stored(Key::accessTokenExpiresAt);
        if (!text)
            return std::nullopt;
        return text->toDouble();
    }

    // Waits for the token a caller would get. With force set, a refresh is requested even if the
    // stored token is still fresh; nullopt means that no usable token could be given.
    std::optional<QString> validToken(bool force)
    {
        return awaitResult(manager->ensureValidAccessToken(force));
    }
};

TEST_F(AuthManagerTest, GrantLifetimesDecideExpiryFreshnessAndTheProactiveRefresh)
{
    struct Case {
        std::optional<qint64> lifetime;
        double storedFor;    // expiry = now + this
        double freshFor;     // reused without a request for this long
        double refreshAfter; // the proactive refresh
    };
    // A token counts as fresh until 300 seconds before its expiry: 3600 gives 3300 and 400 gives
    // 100. A missing lifetime is taken as 3600. Zero and negative lifetimes are raised to 60,
    // which lies inside the 300 second margin, so such a token is stale at once, yet the proactive
    // refresh is still set for 60 seconds instead of a negative delay.
    const Case cases[] = {
        {std::nullopt, 3600, 3300, 3300},
        {0, 60, 0, 60},
        {400, 400, 100, 100},
        {-5000, 60, 0, 60},
    };
    startManager();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lifetime.value_or(-1));
        // One manager serves all cases, so the previous session and the recorded requests must go
        // before the new grant is counted.
        manager->clearLocalSession();
        server.clearRequests();
        const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
        // The expiry is stored as an absolute time, so the starting time is taken before the grant
        // is persisted.
        const double start = clock.now();
        manager->persistSessionTokens(grant.accessToken, grant.refreshToken, c.lifetime);
        EXPECT_EQ(stored(Key::accessToken), grant.accessToken);
        EXPECT_EQ(stored(Key::refreshToken), grant.refreshToken);
        ASSERT_TRUE(storedExpiry());
        EXPECT_DOUBLE_EQ(*storedExpiry(), start + c.storedFor);
        ASSERT_TRUE(clock.nextDelay());
        EXPECT_DOUBLE_EQ(*clock.nextDelay(), c.refreshAfter);

        // Tests both sides of the limit: for 400 the token is reused after 99 seconds and no
        // longer after 100. Cases with no fresh period skip this and must refresh straight away.
        if (c.freshFor > 0) {
            clock.advance(c.freshFor - 1);
            EXPECT_EQ(validToken(false), grant.accessToken);
            EXPECT_EQ(tokenRequests(), 0);
            clock.advance(1);
        }
        // Where the clock was advanced, the proactive refresh falls due at this same moment. The
        // count of 1 below therefore also shows that it and this call do not send two requests.
        const std::optional<QString> refreshed = validToken(false);
        ASSERT_TRUE(refreshed);
        EXPECT_NE(*refreshed, grant.accessToken);
        EXPECT_EQ(tokenRequests(), 1);
        EXPECT_EQ(stored(Key::accessToken), refreshed);
        EXPECT_TRUE(server.isAccessTokenValid(*refreshed));
    }
}

TEST_F(AuthManagerTest, ExpiryThatIsNotANumberCountsAsStale)
{
    // A parser that trimmed blanks or stopped at the first odd character would read 1e20 from
    // three of these, and "inf" would never expire. Each such token would then be reused
    // indefinitely, so they must count as stale.
    for (const char *expiry : {"abc", " 1e20", "1e20 ", "1e20x", "", "inf"}) {
        SCOPED_TRACE(expiry);
        manager.reset();
        keychain.clearAll();
        server.clearRequests();
        const AccountTestServer::Grant grant = storeSession(QStringLiteral("user-1"));
        // Overwrites the valid expiry before the manager starts, so that the restore is the first
        // to meet the bad text.
        keychain.save(QString::fromUtf8(expiry), Key::accessTokenExpiresAt);
        startManager();
        ASSERT_TRUE(waitUntil([&] { return userRequests() > 0; }));
        spinEventLoop();
        EXPECT_EQ(tokenRequests(), 1);
        server.clearRequests();
        // The restore already refreshed; the next request with a stale expiry does it again.
        manager->sessionItems().save(QString::fromUtf8(expiry), Key::accessTokenExpiresAt);
        const std::optional<QString> token = validToken(false);
        EXPECT_EQ(tokenRequests(), 1);
        ASSERT_TRUE(token);
        EXPECT_NE(*token, grant.accessToken);
    }
}

TEST_F(AuthManagerTest, RefusedRefreshSignsOutOtherFailuresDoNot)
{
    struct Case {
        const char *name;
        Reply reply;
        bool signsOut;
    };
    // Only 400 and 401 mean that the refresh token was refused and end the session. A 403, a
    // server error, an unreadable 200 or a time-out says nothing final about the token, so the
    // session stays.
    const Case cases[] = {
        {"400", Reply::json(400, {{"error", "invalid_grant"}}), true},
        {"401", Reply::text(401, "no"), true},
        {"403", Reply::text(403, "Forbidden"), false},
        {"503", Reply::text(503, "down"), false},
        {"200 unreadable", Reply::text(200, "{"), false},
        {"time-out", Reply{200, "{}", {}, 5000, true}, false},
    };
    // Gives up after 300 ms while the time-out reply takes 5000 ms, which keeps the test short.
    SupabaseAuthClient impatient(server.config(), std::chrono::milliseconds(300));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keychain.clearAll();
        const AccountTestServer::Grant grant = storeSession(QStringLiteral("user-1"));
        // Only the time-out case needs a client that gives up early.
        const bool timesOut = c.reply.delayMs > 0;
        manager = std::make_unique<AuthManager>(timesOut ? impatient : client, keychain, clock, nullptr);
        keyringSettled();
        ASSERT_TRUE(manager->isAuthenticated());
        // Restored with a fresh token (so the restore itself does not
        // refresh); then it is about to expire.
        ASSERT_TRUE(waitUntil([&] { return userRequests() > 0; }));
        spinEventLoop();
        // Ten seconds left is inside the 300 second margin but not yet past expiry, so the
        // unforced call tries a refresh and still has a token to fall back on.
        manager->sessionItems().save(QString::number(clock.now() + 10, 'f', 3), Key::accessTokenExpiresAt);
        // Planted without a count, so it answers both calls below until the faults are cleared.
        server.setFault(tokenPath, c.reply);
        server.clearRequests();

        // The two calls differ when the refresh fails without a sign-out: the unforced one falls
        // back to the old token, the forced one returns nothing. After a sign-out neither has
        // anything to return.
        const std::optional<QString> stale = validToken(false);
        const std::optional<QString> forced = validToken(true);
        server.clearFaults();
        EXPECT_EQ(forced, std::nullopt);
        if (c.signsOut) {
            EXPECT_EQ(stale, std::nullopt);
            EXPECT_FALSE(manager->isAuthenticated());
            EXPECT_EQ(manager->currentUser(), std::nullopt);
            EXPECT_TRUE(keychainIsEmpty());
            // The logout request goes out on its own after the local session is already cleared,
            // so the test has to wait for it. It still carries the token that was just removed
            // from the keychain.
            EXPECT_TRUE(waitUntil([&] { return !server.requests(QStringLiteral("/auth/v1/logout")).isEmpty(); }));
            EXPECT_EQ(server.requests(QStringLiteral("/auth/v1/logout"))[0].bearer(), grant.accessToken);
        } else {
            EXPECT_EQ(stale, grant.accessToken) << "the caller meets the service's answer itself";
            EXPECT_TRUE(manager->isAuthenticated());
            EXPECT_EQ(stored(Key::accessToken), grant.accessToken);
            EXPECT_NE(stored(Key::refreshToken), std::nullopt);
        }
        // Ends the manager before the next round clears the keychain, and before the impatient
        // client, a local of this test, goes out of scope.
        manager.reset();
    }
}

TEST_F(AuthManagerTest, CallersAtTheSameTimeShareOneRefreshAndStaySignedIn)
{
    storeSession(QStringLiteral("user-1"), 10);
    startManager();
    waitUntil([&] { return userRequests() > 0; });
    spinEventLoop();
    server.clearRequests();
    // The restore has stored a good expiry by now; moving it into the past makes the unforced
    // callers need a refresh too.
    manager->sessionItems().save(QString::number(clock.now() - 1, 'f', 3), Key::accessTokenExpiresAt);
    // Slow enough that all three are waiting for the same reply.
    server.setLatency(tokenPath, 200);
    QList<QFuture<std::optional<QString>>> callers;
    // The third caller forces a refresh, yet it must join the one already running instead of
    // starting another.
    for (int i = 0; i < 3; ++i)
        callers.append(manager->ensureValidAccessToken(i == 2));
    QSet<QString> tokens;
    for (const auto &caller : callers) {
        const std::optional<QString> token = awaitResult(caller);
        ASSERT_TRUE(token);
        tokens.insert(*token);
    }
    // Where refresh tokens are rotated, a second request with the same one could be refused, and a
    // refusal signs the user out. Sharing one request avoids that.
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(tokens.size(), 1);
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_TRUE(server.isAccessTokenValid(*tokens.begin()));
    EXPECT_EQ(stored(Key::accessToken), *tokens.begin());

    // And the next refresh is a request of its own again.
    EXPECT_TRUE(validToken(true));
    EXPECT_EQ(tokenRequests(), 2);
    EXPECT_TRUE(manager->isAuthenticated());
}

TEST_F(AuthManagerTest, MissingTokens)
{
    // An access token without a refresh token is returned unchanged, also when forced.
    keychain.save(QStringLiteral("lonely-access"), Key::accessToken);
    startManager();
    EXPECT_EQ(validToken(true), "lonely-access");
    EXPECT_EQ(stored(Key::accessToken), "lonely-access");

    // Neither token: the local session is cleared, nothing is returned.
    spinEventLoop();
    manager->sessionItems().clearAll();
    // Leaves one item behind, so that the empty keychain below is proof of clearing and not just
    // of the clearAll() before.
    manager->sessionItems().save(QStringLiteral("user-1"), Key::userId);
    SignalCounter authenticated(manager.get(), &AuthManager::isAuthenticatedChanged);
    EXPECT_EQ(validToken(false), std::nullopt);
    EXPECT_TRUE(keychainIsEmpty());
    EXPECT_EQ(authenticated.count(), 1);
    EXPECT_EQ(tokenRequests(), 0);

    // An unreadable keychain is no reason to clear anything.
    manager->sessionItems().save(QStringLiteral("user-1"), Key::userId);
    // The id has to be written out while the store still answers; only then is the store made
    // unavailable and the items reloaded, so that the manager meets a failed read instead of an
    // empty keychain.
    keyringSettled();
    secrets.setAvailable(false);
    manager->sessionItems().reload(nullptr, {});
    keyringSettled();
    EXPECT_EQ(validToken(false), std::nullopt);
    secrets.setAvailable(true);
    EXPECT_EQ(stored(Key::userId), "user-1");
}

TEST_F(AuthManagerTest, AGrantWithoutRefreshTokenKeepsTheStoredOne)
{
    const AccountTestServer::Grant grant = storeSession(QStringLiteral("user-1"), 10);
    startManager();
    waitUntil([&] { return userRequests() > 0; });
    spinEventLoop();
    const std::optional<QString> refreshToken = stored(Key::refreshToken);
    // Makes sure there is a real token to keep; otherwise the comparison at the end could hold for
    // an empty value.
    ASSERT_TRUE(refreshToken && !refreshToken->isEmpty());
    // An empty refresh token in the reply counts as none. Storing it would overwrite the one value
    // needed for the next refresh.
    server.setFault(tokenPath, Reply::json(200, {{"access_token", "new-access"}, {"refresh_token", ""}}));
    EXPECT_EQ(validToken(true), "new-access");
    EXPECT_EQ(stored(Key::accessToken), "new-access");
    EXPECT_EQ(stored(Key::refreshToken), refreshToken);
}

TEST_F(AuthManagerTest, SignOutClearsEverythingAndDropsWhatArrivesLater)
{
    storeSession(QStringLiteral("user-1"), 10);
    startManager();
    ASSERT_TRUE(manager->isAuthenticated());
    waitUntil([&] { return userRequests() > 0; });
    spinEventLoop();
    server.clearRequests();

    // A refresh still on its way when the user signs out.
    manager->sessionItems().save(QString::number(clock.now() - 1, 'f', 3), Key::accessTokenExpiresAt);
    // The reply is built in a lambda called on the spot, so that its delay can be set before it is
    // planted. The 300 ms leave time to sign out while the request is under way.
    server.setFault(tokenPath, [&] {
        Reply late = Reply::json(200, {{"access_token", "late-access"}, {"refresh_token", "late-refresh"}});
        late.delayMs = 300;
        return late;
    }());
    const QFuture<std::optional<QString>> pending = manager->ensureValidAccessToken(false);
    // Signing out must come after the request has reached the server, or the test would not cover
    // a grant that arrives late.
    ASSERT_TRUE(waitUntil([&] { return tokenRequests() == 1; }));

    SignalCounter user(manager.get(), &AuthManager::currentUserChanged);
    SignalCounter loading(manager.get(), &AuthManager::isLoadingChanged);
    // Read before signOut() empties the keychain, because the logout request is compared with it
    // further down.
    const std::optional<QString> accessToken = stored(Key::accessToken);
    manager->signOut();
    EXPECT_TRUE(keychainIsEmpty());
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(manager->currentUser(), std::nullopt);
    EXPECT_EQ(user.count(), 1);
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(clock.pendingCount(), 0) << "the proactive refresh is cancelled";

    // The waiting caller is still released, but with nothing: the token from the late reply is
    // neither handed out nor stored.
    EXPECT_EQ(awaitResult(pending), std::nullopt);
    EXPECT_TRUE(keychainIsEmpty()) << "the late grant is not stored";
    EXPECT_FALSE(manager->isAuthenticated());
    ASSERT_TRUE(waitUntil([&] { return !server.requests(QStringLiteral("/auth/v1/logout")).isEmpty(); }));
    EXPECT_EQ(server.requests(QStringLiteral("/auth/v1/logout"))[0].bearer(), accessToken);

    // Signing out again publishes again.
    manager->clearLocalSession();
    EXPECT_EQ(user.count(), 2);
}

TEST_F(AuthManagerTest, AProfileFetchAfterSignOutIsDropped)
{
    storeSession(QStringLiteral("user-1"));
    // The delayed reply is the user's genuine profile, so nothing but the sign-out can be the
    // reason for dropping it.
    Reply slow = Reply::json(200, server.user(QStringLiteral("user-1"))->json());
    slow.delayMs = 300;
    server.setFault(userPath, slow);
    startManager();
    ASSERT_TRUE(waitUntil([&] { return userRequests() == 1; }));
    manager->signOut();
    // Twice the delay of the reply, so it has arrived by the time the state is checked.
    spinEventLoop(600);
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(manager->currentUser(), std::nullopt);
    EXPECT_TRUE(keychainIsEmpty());
}

TEST_F(AuthManagerTest, TheProactiveRefreshKeepsTheSessionGoing)
{
    startManager();
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    manager->persistSessionTokens(grant.accessToken, grant.refreshToken, 3600);
    // The refresh is due at 3600 - 300 = 3300 seconds. One second earlier nothing may be sent, and
    // the short spin gives a premature request time to show up.
    clock.advance(3299);
    spinEventLoop(50);
    EXPECT_EQ(tokenRequests(), 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return stored(Key::accessToken) != grant.accessToken; }));
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_TRUE(server.isAccessTokenValid(*stored(Key::accessToken)));
    ASSERT_TRUE(clock.nextDelay());
    EXPECT_DOUBLE_EQ(*clock.nextDelay(), 3300) << "the next one is armed";

    // A failed refresh ends the cycle until the next grant.
    server.setFault(tokenPath, Reply::text(503, "down"));
    // The refresh armed by the previous one now meets a 503. No new timer is set after that, but
    // both tokens stay, so a later call can still try again.
    clock.advance(3300);
    ASSERT_TRUE(waitUntil([&] { return tokenRequests() == 2; }));
    spinEventLoop(50);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_NE(stored(Key::accessToken), std::nullopt);
    EXPECT_NE(stored(Key::refreshToken), std::nullopt);
}

TEST_F(AuthManagerTest, ApplyingAUserStoresItsItems)
{
    startManager();
    // The e-mail and the full name are both empty here, but they are treated differently: the
    // empty e-mail leaves the stored one alone, while the empty name is written.
    SupabaseUser user{QStringLiteral("user-9"), QString(), UserMetadata{{QStringLiteral("full_name"), AnyCodable("")}},
                      std::nullopt, QStringLiteral("new@example.com")};
    manager->sessionItems().save(QStringLiteral("old@example.com"), Key::userEmail);
    SignalCounter authenticated(manager.get(), &AuthManager::isAuthenticatedChanged);
    manager->applyUser(user);
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->currentUser(), user);
    EXPECT_EQ(manager->pendingEmailChange(), "new@example.com");
    EXPECT_EQ(stored(Key::userId), "user-9");
    EXPECT_EQ(stored(Key::userEmail), "old@example.com") << "an empty e-mail is not written";
    // An item with empty text has to exist; a missing item would read as nullopt and fail.
    EXPECT_EQ(stored(Key::userFullName), QString());
    manager->applyUser(user);
    EXPECT_EQ(authenticated.count(), 2) << "every assignment is announced";

    // A name that is not a string is ignored and the stored one stays. Likewise, a user without a
    // new e-mail does not clear the pending change already shown.
    user.userMetadata = UserMetadata{{QStringLiteral("full_name"), AnyCodable(5)}};
    user.newEmail.reset();
    manager->sessionItems().save(QStringLiteral("Kept"), Key::userFullName);
    manager->applyUser(user);
    EXPECT_EQ(stored(Key::userFullName), "Kept");
    EXPECT_EQ(manager->pendingEmailChange(), "new@example.com");
}

// Restore at start.

TEST_F(AuthManagerTest, RestoreWithOnlyARefreshTokenAndAUserId)
{
    // The server knows this session, but only the refresh token is stored, so the restore has no
    // access token and must refresh once.
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    keychain.save(grant.refreshToken, Key::refreshToken);
    keychain.save(QStringLiteral("user-1"), Key::userId);
    // Differs from the name on the server, which makes it visible whether the user shown comes
    // from the keychain or from the profile fetch.
    keychain.save(QStringLiteral("Stored Name"), Key::userFullName);
    startManager();
    // The stored id is enough to be signed in at once, before the server has answered. The e-mail
    // stays empty until the fetch fills it in and stores it.
    EXPECT_TRUE(manager->isAuthenticated());
    ASSERT_TRUE(manager->currentUser());
    EXPECT_EQ(manager->currentUser()->displayName(), "Stored Name");
    EXPECT_EQ(manager->currentUser()->email, std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return manager->currentUser()->email.has_value(); }));
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(manager->currentUser()->email, "ada@example.com");
    EXPECT_EQ(stored(Key::userEmail), "ada@example.com");
    EXPECT_EQ(stored(Key::userFullName), "Ada Lovelace");
}

TEST_F(AuthManagerTest, RestoreWithTokensButNoUserWaitsForTheFetch)
{
    // The false leaves the user's items out, so there is no user to show at start and signing in
    // depends on the profile fetch.
    storeSession(QStringLiteral("user-1"), 3600, false);
    startManager();
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(manager->currentUser(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return manager->isAuthenticated(); }));
    EXPECT_EQ(manager->currentUser()->id, "user-1");
    EXPECT_EQ(stored(Key::userId), "user-1");
    EXPECT_EQ(tokenRequests(), 0) << "the stored token was fresh";
}

TEST_F(AuthManagerTest, RestoreWithNothingStored)
{
    startManager();
    // Gives an unwanted request or timer the chance to appear before its absence is checked.
    spinEventLoop();
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(manager->currentUser(), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(AuthManagerTest, ProfileRefreshRetriesOnceWithAForcedRefreshWhenRefused)
{
    storeSession(QStringLiteral("user-1"));
    // Only the first profile request is refused. The stored token is not near its expiry, so
    // without a forced refresh the retry would send the same token again.
    server.setFault(userPath, Reply::text(401, "expired"), 1);
    startManager();
    ASSERT_TRUE(waitUntil([&] { return userRequests() == 2; }));
    spinEventLoop();
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(manager->currentUser()->displayName(), "Ada Lovelace");
    EXPECT_EQ(manager->currentUser()->createdAt, "2024-01-02T03:04:05Z");

    // Any other failure is silent: the stored user stays.
    server.setFault(userPath, Reply::text(500, "down"));
    // This fault has no count, so a retry would not get past it either; the failure must neither
    // sign the user out nor publish an error.
    awaitResult(manager->refreshUserProfile());
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->authError(), std::nullopt);
}

TEST_F(AuthManagerTest, KeychainUnreadableAtStartIsRetriedEverySecond)
{
    // The first field is the second at which the store becomes readable again, so with 3 the
    // retries at seconds 1 and 2 fail and the one at second 3 succeeds.
    struct Case {
        int unreadableFor;
        bool restored;
    };
    // The manager gives up after 20 retries. With 25 the store comes back five seconds too late
    // and nothing is restored, although the loop goes on to second 30.
    for (const Case c : {Case{3, true}, Case{25, false}}) {
        SCOPED_TRACE(c.unreadableFor);
        keychain.clearAll();
        // The session is stored while the store still works and is made unreadable before the
        // manager starts, so that the very first read fails.
        storeSession(QStringLiteral("user-1"));
        secrets.setAvailable(false);
        startManager();
        EXPECT_FALSE(manager->isAuthenticated());
        for (int second = 1; second <= 30; ++second) {
            // Made readable before the clock moves, so the retry that fires in this second already
            // finds the tokens.
            if (second == c.unreadableFor)
                secrets.setAvailable(true);
            clock.advance(1);
            keyringSettled();
            if (second == 3 && c.restored) {
                EXPECT_TRUE(manager->isAuthenticated()) << "restored on the third retry";
                EXPECT_EQ(manager->sessionRestoreAttempts(), 0);
            }
        }
        EXPECT_EQ(manager->isAuthenticated(), c.restored);
        if (!c.restored) {
            EXPECT_EQ(manager->sessionRestoreAttempts(), 20);
            EXPECT_EQ(stored(Key::accessToken).has_value(), true) << "the tokens stay for the next start";
        }
        // Lets work started by a successful restore come to an end before the manager is destroyed
        // and the next case clears the keychain.
        spinEventLoop(50);
        manager.reset();
    }
}

} // namespace
