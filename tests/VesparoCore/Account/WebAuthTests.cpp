/*
 * Drives the browser sign-in of AuthManager from the opened login address to the stored session. A
 * test starts a sign-in, takes the state out of the opened address, hands a callback address to
 * handleCallback and waits for the user fetch against the test server. It then checks the
 * keychain, the current user and the messages. The manager, server, clock, keychain and list of
 * opened addresses come from the fixture and carry over between the cases of one test, so the
 * loops reset what they depend on. Failures are reported in authError when signed out and in
 * profileError when a user is signed in.
 */
#include "AccountHarness.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {

using Reply = AccountTestServer::Reply;

// Expected in authError when a callback without a matching pending state arrives while nobody is
// signed in.
const QString invalidLink = QStringLiteral("This sign-in link is invalid. Please start sign-in again.");
// Expected when the state matches but the access token is empty, the one case in CallbackTable
// where handleCallback returns false.
const QString noToken = QStringLiteral("No access token received from web login.");
// What a signed-in user is told of a link that cannot be used.
const QString unusableLink =
    QStringLiteral("This link is invalid or has expired; nothing was changed. If it confirmed an email change, send "
                   "a new confirmation from this page.");

class WebAuthTest : public AccountTest {
protected:
    // Each test begins with a started manager. A test that needs a stored session at start-up
    // stores it and calls startManager again, as EmailChangeReturns does.
    void SetUp() override
    {
        AccountTest::SetUp();
        startManager();
    }

    // Starts a web sign-in and returns the state its login address carries.
    QString startSignIn()
    {
        manager->startWebAuth();
        // EXPECT is used because the fatal ASSERT form cannot stand in a function that returns a
        // value.
        EXPECT_FALSE(opened.isEmpty());
        // The list grows with each start in a test, so the address of the current sign-in is the
        // last one.
        return QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
    }

    // The user fetch of a sign-in completion has come back and been applied.
    bool completed() { return waitUntil([&] { return !manager->isLoading(); }); }

    // Looks at the keychain as well as at the manager's own state, since a refused sign-in could
    // leave traces in either.
    void expectNothingStored()
    {
        EXPECT_TRUE(keychainIsEmpty());
        EXPECT_FALSE(manager->isAuthenticated());
        EXPECT_EQ(manager->currentUser(), std::nullopt);
    }
};

TEST_F(WebAuthTest, StartOpensTheLoginPageWithASingleUseState)
{
    // Connected before the start, so that the one change to loading is counted.
    SignalCounter loading(manager.get(), &AuthManager::isLoadingChanged);
    const QString first = startSignIn();
    EXPECT_TRUE(manager->isLoading());
    EXPECT_EQ(manager->authError(), std::nullopt);
    EXPECT_EQ(loading.count(), 1);
    const QUrl url = opened.last();
    EXPECT_EQ(url.path(), "/login");
    const QUrlQuery query(url);
    const auto items = query.queryItems();
    // Fatal on purpose: the lines below index the three entries.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (QPair<QString, QString>{"redirect_to", "quilvo://auth/callback"}));
    EXPECT_EQ(items[1], (QPair<QString, QString>{"source", "desktop_mac"}));
    EXPECT_EQ(items[2].first, "state");
    // The state is base64url text and must decode to at least 16 bytes, that is 128 bits, which is
    // at least 22 characters without padding.
    EXPECT_GE(QByteArray::fromBase64(first.toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);

    // beginWebAuth returns the address for copying and makes a new state, so a copied address does
    // not share the state of the one opened before.
    const QUrl copied = manager->beginWebAuth();
    EXPECT_EQ(opened.size(), 1) << "a copied login address is not opened";
    EXPECT_NE(QUrlQuery(copied).queryItemValue(QStringLiteral("state")), first);

    manager->cancelWebAuth();
    EXPECT_FALSE(manager->isLoading());
}

// The callbacks of a pending sign-in, by what they carry.
TEST_F(WebAuthTest, CallbackTable)
{
    // The result is what handleCallback returns. It says that the address was taken as a callback,
    // not that the sign-in worked: a portal error gives true with signsIn false.
    struct Outcome {
        bool result;
        bool signsIn;
        std::optional<QString> authError;
    };
    struct Case {
        const char *name;
        // The address, given the state and a fresh grant of user-1.
        std::function<QString(const QString &, const AccountTestServer::Grant &)> address;
        Outcome outcome;
        std::optional<double> lifetime = 3600; // of the stored expiry, when signed in
        // False for the callbacks without a refresh_token; the keychain must then hold none.
        bool refreshStored = true;
    };
    const auto callback = [](const QString &rest) { return QStringLiteral("quilvo://auth/callback") + rest; };
    const Case cases[] = {
        {"fragment with a grant",
         [&](const QString &state, const auto &grant) {
             return callback(QStringLiteral("#access_token=%1&refresh_token=%2&expires_in=3600&type=signup&state=%3")
                                 .arg(grant.accessToken, grant.refreshToken, state));
         },
         {true, true, std::nullopt}},
        {"empty path, only an access token",
         [&](const QString &state, const auto &grant) {
             return QStringLiteral("quilvo://auth#access_token=%1&state=%2").arg(grant.accessToken, state);
         },
         {true, true, std::nullopt},
         3600,
         false},
        {"query and fragment, fragment wins",
         [&](const QString &state, const auto &grant) {
             // Query and fragment are merged, with the fragment winning entry by entry. The state
             // comes from the query, the token is the granted one and not "forged", and the
             // lifetime is 400 instead of 7.
             return callback(QStringLiteral("?state=%1&access_token=forged&expires_in=7#access_token=%2&expires_in=400")
                                 .arg(state, grant.accessToken));
         },
         {true, true, std::nullopt},
         400,
         false},
        {"lifetime not a number",
         [&](const QString &state, const auto &grant) {
             // The number must parse as a whole: "12abc" is not read as 12 but gives the default
             // of 3600 seconds.
             return callback(QStringLiteral("#access_token=%1&expires_in=12abc&state=%2").arg(grant.accessToken, state));
         },
         {true, true, std::nullopt},
         3600,
         false},
        {"lifetime empty",
         [&](const QString &state, const auto &grant) {
             return callback(QStringLiteral("#access_token=%1&expires_in=&state=%2").arg(grant.accessToken, state));
         },
         {true, true, std::nullopt},
         3600,
         false},
        {"error wins over a token",
         [&](const QString &state, const auto &grant) {
             // An error ends the sign-in even beside a valid token, and nothing of that token may
             // be stored.
             return callback(QStringLiteral("#error=access_denied&access_token=%1&state=%2").arg(grant.accessToken, state));
         },
         {true, false, QStringLiteral("access_denied")}},
        {"error description decoded",
         [&](const QString &state, const auto &) {
             // Both + and %20 become a space, %2C a comma and %C3%A9 the letter é. The state is
             // appended with + because arg() would take %2 and %20 in this text for place markers.
             return callback(QStringLiteral("#error=x&error_description=Link+expired%2C+try%20again+%C3%A9&state=") + state);
         },
         {true, false, QString::fromUtf8("Link expired, try again é")}},
        {"error description with a bad escape",
         [&](const QString &state, const auto &) {
             // The % is followed by "+s", which is no hex pair, so it stays a plain percent sign
             // while the + still becomes a space.
             return callback(QStringLiteral("#error_description=100%+sure&state=") + state);
         },
         {true, false, QStringLiteral("100% sure")}},
        {"empty error description",
         [&](const QString &state, const auto &) {
             // A description that is present but empty wins over error=denied. The expected
             // authError is an empty string, which is not the same as no error.
             return callback(QStringLiteral("?error_description=&error=denied&state=") + state);
         },
         {true, false, QString()}},
        {"error in the query, description in the fragment",
         [&](const QString &state, const auto &) {
             return callback(QStringLiteral("?error_description=first&state=%1#error_description=second").arg(state));
         },
         {true, false, QStringLiteral("second")}},
        {"empty access token",
         [&](const QString &state, const auto &) {
             // A refresh token alone is not enough to sign in.
             return callback(QStringLiteral("#access_token=&refresh_token=r&state=") + state);
         },
         {false, false, noToken}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have signed in. Without this the next one would start with a user,
        // and its errors would be expected in another place.
        manager->clearLocalSession();
        const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
        const QString state = startSignIn();
        // Read before the callback, as the stored expiry is counted from the moment the callback
        // is handled.
        const double start = clock.now();
        EXPECT_EQ(manager->handleCallback(c.address(state, grant)), c.outcome.result);
        // Returns at once where no fetch was started, as after a portal error, because loading has
        // then already ended.
        ASSERT_TRUE(completed());
        EXPECT_EQ(manager->authError(), c.outcome.authError);
        EXPECT_EQ(manager->isAuthenticated(), c.outcome.signsIn);
        if (!c.outcome.signsIn) {
            expectNothingStored();
            continue;
        }
        EXPECT_EQ(manager->currentUser()->id, "user-1");
        EXPECT_EQ(stored(Key::accessToken), grant.accessToken);
        EXPECT_EQ(stored(Key::refreshToken).has_value(), c.refreshStored);
        // The comparison is exact, so the clock must not move between the start and the storing.
        // With expires_in=400 the expiry is start + 400.
        EXPECT_DOUBLE_EQ(stored(Key::accessTokenExpiresAt)->toDouble(), start + *c.lifetime);
        EXPECT_EQ(manager->profileSuccessMessage(), std::nullopt);
        EXPECT_EQ(manager->profileError(), std::nullopt);
        // Used up: the same callback again is refused, on the page the
        // signed-in user sees.
        EXPECT_TRUE(manager->handleCallback(c.address(state, grant)));
        EXPECT_EQ(manager->profileError(), unusableLink);
        EXPECT_EQ(manager->authError(), std::nullopt);
    }
}

TEST_F(WebAuthTest, AddressesThatAreNotTheCallbackChangeNothing)
{
    // The state is the right one, so a refusal below can only be due to the address in front of
    // it.
    const QString state = startSignIn();
    // Scheme, host and path are compared as written: no case folding, no
    // percent-decoding.
    for (const char *address :
         {"quilvo://auth/", "quilvo://other/callback", "quilvo://auth/callback/", "quilvo://auth/callbacks",
          "https://auth/callback", "other://auth/callback", "auth/callback", "", "QUILVO://auth/callback",
          "Quilvo://auth/callback", "quilvo://AUTH/callback", "quilvo://auth/Callback", "quilvo://auth/%63allback",
          "quilvo://%61uth/callback", "quilvo:auth/callback", "quilvo:/auth/callback"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(manager->handleCallback(QString::fromUtf8(address) + QStringLiteral("#access_token=a&state=")
                                             + state));
        EXPECT_TRUE(manager->isLoading());
        EXPECT_EQ(manager->authError(), std::nullopt);
    }
    // Gives a request that was sent by mistake the chance to arrive before the log is checked.
    spinEventLoop();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebAuthTest, ForgedCallbacksAreRefusedWithNothingStored)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    const QString withToken = QStringLiteral("quilvo://auth/callback#access_token=%1&refresh_token=%2")
                                  .arg(grant.accessToken, grant.refreshToken);
    // prepare brings the manager into the state the case needs and returns the address to hand
    // over. It has to run after the reset in the loop, or its sign-in would be cancelled.
    struct Case {
        const char *name;
        std::function<QString()> prepare;
    };
    const Case cases[] = {
        {"no sign-in pending", [&] { return withToken + QStringLiteral("&state=guess"); }},
        {"no sign-in pending, no state", [&] { return withToken; }},
        {"a portal error without a sign-in", [&] { return QStringLiteral("quilvo://auth/callback#error_description=Call+us"); }},
        {"wrong state", [&] { return withToken + QStringLiteral("&state=") + startSignIn() + QStringLiteral("x"); }},
        {"missing state",
         [&] {
             // The sign-in is pending but its state is left out of the address, so a pending
             // sign-in alone does not let a callback through.
             startSignIn();
             return withToken;
         }},
        {"empty state",
         [&] {
             startSignIn();
             return withToken + QStringLiteral("&state=");
         }},
        {"state in a second entry",
         [&] { return withToken + QStringLiteral("&state=") + startSignIn() + QStringLiteral("&state=other"); }},
        {"after cancel",
         [&] {
             const QString state = startSignIn();
             // The state was right until here; cancelling makes it worthless.
             manager->cancelWebAuth();
             return withToken + QStringLiteral("&state=") + state;
         }},
        {"state of an earlier start",
         [&] {
             const QString state = startSignIn();
             // A second start replaces the state of the first, so only the latest login address
             // can be completed.
             startSignIn();
             return withToken + QStringLiteral("&state=") + state;
         }},
        {"replayed state",
         [&] {
             const QString state = startSignIn();
             // A portal error with the right state uses that state up as well, so the same state
             // cannot bring in tokens afterwards.
             EXPECT_TRUE(manager->handleCallback(QStringLiteral("quilvo://auth/callback#error=denied&state=") + state));
             return withToken + QStringLiteral("&state=") + state;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins without a pending sign-in, and with an empty request log so that the
        // check below covers this case alone.
        manager->cancelWebAuth();
        server.clearRequests();
        const QString address = c.prepare();
        // True although the link is refused: the address is the callback's, so it counts as
        // handled.
        EXPECT_TRUE(manager->handleCallback(address));
        // The refusal also ends loading where a sign-in was pending, as with the wrong state.
        EXPECT_FALSE(manager->isLoading());
        EXPECT_EQ(manager->authError(), invalidLink);
        spinEventLoop(50);
        EXPECT_TRUE(server.requests().isEmpty()) << "the tokens are not even tried";
        expectNothingStored();
    }
}

TEST_F(WebAuthTest, AFailedUserFetchStoresNothing)
{
    // The message shown depends on the kind of failure: a 401 asks for a new sign-in, a reply that
    // is not complete JSON has a text of its own, and a 400 with an error field passes on the
    // server's words.
    struct Case {
        const char *name;
        Reply reply;
        const char *message;
    };
    const Case cases[] = {
        {"refused", Reply::text(401, "bad"), "Your session could not be verified. Please sign in again and retry."},
        {"unreadable", Reply::text(200, "{"), "The service sent a reply that could not be read."},
        {"server error", Reply::json(400, {{"error", "User not allowed"}}), "User not allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The grant itself is good in each case; only the user fetch fails. This shows that tokens
        // are stored after the fetch and not before it.
        server.setFault(QStringLiteral("/auth/v1/user"), c.reply);
        const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
        const QString state = startSignIn();
        EXPECT_TRUE(manager->handleCallback(
            QStringLiteral("quilvo://auth/callback#access_token=%1&refresh_token=%2&state=%3")
                .arg(grant.accessToken, grant.refreshToken, state)));
        // The callback returns before the reply is there, so loading is still on and the outcome
        // must be awaited.
        EXPECT_TRUE(manager->isLoading());
        ASSERT_TRUE(completed());
        EXPECT_EQ(manager->authError(), QString::fromUtf8(c.message));
        expectNothingStored();
        EXPECT_EQ(clock.pendingCount(), 0) << "no refresh is armed";
    }
}

TEST_F(WebAuthTest, CancelDropsASignInStillCompleting)
{
    // Holds the reply back long enough for the cancel to come between request and reply.
    server.setLatency(QStringLiteral("/auth/v1/user"), 300);
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    const QString state = startSignIn();
    EXPECT_TRUE(manager->handleCallback(
        QStringLiteral("quilvo://auth/callback#access_token=%1&state=%2").arg(grant.accessToken, state)));
    // Waits until the request has reached the server. A cancel before that would test a fetch that
    // never went out.
    ASSERT_TRUE(waitUntil([&] { return userRequests() == 1; }));
    manager->cancelWebAuth();
    // Waits twice the latency, so the late reply has had time to come in and be wrongly applied.
    spinEventLoop(600);
    expectNothingStored();
    EXPECT_FALSE(manager->isLoading());
}

TEST_F(WebAuthTest, EmailChangeReturns)
{
    // Signed in as user-1, whose change still awaits the other address.
    server.addUser({QStringLiteral("user-1"), QStringLiteral("ada@example.com"), QJsonObject{},
                    QStringLiteral("ada@new.example"), std::nullopt});
    // The session has to be stored before the manager is started again, since the new start is
    // what picks it up.
    storeSession(QStringLiteral("user-1"));
    startManager();
    ASSERT_TRUE(waitUntil([&] { return manager->pendingEmailChange().has_value(); }));
    // Lets remaining start-up work run before the request log is cleared.
    spinEventLoop();
    server.clearRequests();

    // The confirmation link of one address: a new grant of the same user.
    const AccountTestServer::Grant sameUser = server.signIn(QStringLiteral("user-1"));
    // No sign-in was started and the address has no state. It is accepted because a user is signed
    // in, the type is an email change in any letter case, and the token belongs to that same user.
    EXPECT_TRUE(manager->handleCallback(
        QStringLiteral("quilvo://auth/callback#access_token=%1&refresh_token=%2&type=EMAIL_CHANGE")
            .arg(sameUser.accessToken, sameUser.refreshToken)));
    ASSERT_TRUE(completed());
    // The new grant replaces the stored token even though the change is only half confirmed.
    EXPECT_EQ(stored(Key::accessToken), sameUser.accessToken);
    EXPECT_EQ(manager->pendingEmailChange(), "ada@new.example");
    EXPECT_EQ(manager->profileSuccessMessage(), std::nullopt);
    // The server still reports the new address as pending, so the notice asks for the second
    // confirmation in profileError and no success is shown.
    EXPECT_TRUE(manager->profileError()->startsWith(QStringLiteral("One confirmation is done.")));

    // Both confirmed: the user has the new address.
    server.addUser({QStringLiteral("user-1"), QStringLiteral("ada@new.example"), QJsonObject{}, std::nullopt,
                    std::nullopt});
    const AccountTestServer::Grant confirmed = server.signIn(QStringLiteral("user-1"));
    // Same kind of link as before; what differs is the user record, which now has the new address
    // and nothing pending. That record, not the link, decides between the notice and the success
    // message.
    EXPECT_TRUE(manager->handleCallback(
        QStringLiteral("quilvo://auth/callback#access_token=%1&type=email_change").arg(confirmed.accessToken)));
    ASSERT_TRUE(completed());
    EXPECT_EQ(manager->pendingEmailChange(), std::nullopt);
    EXPECT_EQ(manager->profileError(), std::nullopt);
    EXPECT_EQ(manager->profileSuccessMessage(), "Email updated to ada@new.example. You can sign in with that address.");
    EXPECT_EQ(stored(Key::userEmail), "ada@new.example");

    // Links that cannot be used tell the signed-in user on the Account page
    // (the profile notice), not in the signed-out page's sign-in box.
    const AccountTestServer::Grant otherUser = server.signIn(QStringLiteral("user-2"));
    const struct {
        const char *name;
        QString address;
        QString notice;
    } links[] = {
        {"another account's token",
         QStringLiteral("quilvo://auth/callback#access_token=%1&type=email_change").arg(otherUser.accessToken),
         unusableLink},
        {"an expired link",
         QStringLiteral("quilvo://auth/callback#error=access_denied&error_code=otp_expired"
                        "&error_description=Email+link+is+invalid+or+has+expired"),
         unusableLink},
        {"a token the service refuses",
         QStringLiteral("quilvo://auth/callback#access_token=revoked&type=email_change"),
         QStringLiteral("Your session could not be verified. Please sign in again and retry.")},
    };
    // None of these links may disturb the session: the token of the last good confirmation and the
    // user stay as they are, whichever way the link fails.
    for (const auto &link : links) {
        SCOPED_TRACE(link.name);
        // Clears the notice of the previous link, so that the one checked below comes from this
        // link.
        manager->clearProfileMessages();
        EXPECT_TRUE(manager->handleCallback(link.address));
        ASSERT_TRUE(completed());
        EXPECT_EQ(manager->profileError(), link.notice);
        EXPECT_EQ(manager->authError(), std::nullopt);
        EXPECT_EQ(stored(Key::accessToken), confirmed.accessToken);
        EXPECT_EQ(manager->currentUser()->id, "user-1");
        EXPECT_TRUE(manager->isAuthenticated());
    }

    // Signed out, such a link is refused outright.
    manager->signOut();
    server.clearRequests();
    // The form of link that was accepted above is refused once nobody is signed in, because
    // without a user or a pending state there is nothing to match it against.
    EXPECT_TRUE(manager->handleCallback(
        QStringLiteral("quilvo://auth/callback#access_token=%1&type=email_change").arg(confirmed.accessToken)));
    EXPECT_EQ(manager->authError(), invalidLink);
    spinEventLoop(50);
    // Checks the user path alone, so requests that signing out may send do not count.
    EXPECT_TRUE(server.requests(QStringLiteral("/auth/v1/user")).isEmpty());
    expectNothingStored();
}

TEST_F(WebAuthTest, ASignInWithAnEmailChangeTypeReportsTheChange)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    const QString state = startSignIn();
    // Here the callback has a valid state, so it is a full sign-in. The type, matched in any
    // letter case, only adds the message about the changed address.
    EXPECT_TRUE(manager->handleCallback(QStringLiteral("quilvo://auth/callback#access_token=%1&type=Email_Change&state=%2")
                                            .arg(grant.accessToken, state)));
    ASSERT_TRUE(completed());
    EXPECT_EQ(manager->pendingEmailChange(), std::nullopt);
    EXPECT_EQ(manager->profileSuccessMessage(), "Email updated to ada@example.com. You can sign in with that address.");
}

TEST_F(WebAuthTest, ASignInAsAnotherAccountForgetsTheStoredOnesItems)
{
    storeSession(QStringLiteral("user-1"));
    keychain.save(QStringLiteral("Ada Lovelace"), Key::userFullName);
    keychain.save(QStringLiteral("device-of-ada"), Key::deviceSessionId);
    // The items were written to the keychain directly, so the manager has to read them again to
    // know them before the new sign-in.
    manager->sessionItems().reload(nullptr, {});
    keyringSettled();
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-2"));
    const QString state = startSignIn();
    EXPECT_TRUE(manager->handleCallback(
        QStringLiteral("quilvo://auth/callback#access_token=%1&state=%2").arg(grant.accessToken, state)));
    ASSERT_TRUE(completed());
    EXPECT_EQ(manager->currentUser()->id, "user-2");
    EXPECT_EQ(stored(Key::userEmail), "grace@example.com");
    // The name belonged to user-1. Had it been kept, it would be shown beside the email of user-2.
    EXPECT_EQ(stored(Key::userFullName), std::nullopt);
    // This sign-in registered under a session id of its own.
    ASSERT_TRUE(stored(Key::deviceSessionId));
    EXPECT_NE(stored(Key::deviceSessionId), "device-of-ada");
    // The callback carried no refresh token, so the old one must be removed. Left in place, it
    // would pair the access token of user-2 with a refresh token of user-1.
    EXPECT_EQ(stored(Key::refreshToken), std::nullopt);
}

TEST_F(WebAuthTest, EndToEndThroughTheLoginPage)
{
    // Makes the login page answer as if user-1 had signed in there.
    server.setPortalUser(QStringLiteral("user-1"));
    manager->startWebAuth();
    ASSERT_EQ(opened.size(), 1);

    // The browser: the login page redirects to the callback address.
    QNetworkAccessManager browser;
    QNetworkRequest request(opened.first());
    // The redirect leads to a quilvo: address, which the network manager cannot load. Manual
    // handling leaves the 302 and its Location header to be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = browser.get(request);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    // Copied out before the reply is released, since the header belongs to the reply.
    const QString location = QString::fromUtf8(reply->rawHeader("Location"));
    reply->deleteLater();
    ASSERT_TRUE(location.startsWith(QStringLiteral("quilvo://auth/callback#")));

    EXPECT_TRUE(manager->handleCallback(location));
    ASSERT_TRUE(completed());
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->authError(), std::nullopt);
    EXPECT_EQ(manager->currentUser()->displayName(), "Ada Lovelace");
    EXPECT_EQ(stored(Key::userId), "user-1");
    const std::optional<QString> token = stored(Key::accessToken);
    ASSERT_TRUE(token);
    EXPECT_TRUE(server.isAccessTokenValid(*token));
    // The token has just been issued with its lifetime ahead of it, so it is handed back unchanged
    // instead of being refreshed.
    EXPECT_EQ(awaitResult(manager->ensureValidAccessToken(false)), token);

    // A portal that reports an error ends the sign-in with its text.
    server.setPortalUser(std::nullopt);
    // Clears the first session, so the empty keychain at the end shows that the failed attempt
    // stored nothing.
    manager->signOut();
    manager->startWebAuth();
    // Two addresses have been opened by now, and only the last one carries the state that is
    // pending.
    QNetworkRequest again(opened.last());
    again.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *denied = browser.get(again);
    ASSERT_TRUE(waitUntil([&] { return denied->isFinished(); }));
    EXPECT_TRUE(manager->handleCallback(QString::fromUtf8(denied->rawHeader("Location"))));
    denied->deleteLater();
    // No wait is needed: a portal error is settled inside handleCallback, without a user fetch.
    EXPECT_FALSE(manager->isLoading());
    EXPECT_EQ(manager->authError(), "Sign in was cancelled");
    EXPECT_TRUE(keychainIsEmpty());
}

} // namespace
