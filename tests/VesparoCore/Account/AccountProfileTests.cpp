/*
 * Runs the account client and its manager against a test server and checks both ends of each
 * exchange: the request that arrived, and the result, messages and stored items that follow. A
 * test normally signs in through the harness, installs a canned reply for a path if it needs a
 * failure, awaits one call, then compares. A canned reply set with a count of 1 serves one
 * request, after which the path behaves normally again. Many checks read the server's request log,
 * so setup traffic must be gone from it before the call under test. Messages persist in the
 * manager between calls, which is why tests clear them or check that the next call does.
 */
#include "AccountHarness.h"

#include "Localization/LocalizedStrings.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace {

using Reply = AccountTestServer::Reply;

const QString cancelPath = QStringLiteral("/rest/v1/rpc/cancel_pending_email_change");
const QString recoverPath = QStringLiteral("/auth/v1/recover");

class AccountProfileTest : public AccountTest {
protected:
    // Keeps only PUT requests, so that a read of the same path is not counted as an update. The
    // list covers the whole log since it was last cleared; a test that makes several updates has
    // to clear it in between to expect a size of 1.
    QList<AccountTestServer::Request> userUpdates() const
    {
        QList<AccountTestServer::Request> updates;
        for (const AccountTestServer::Request &request : server.requests(userPath)) {
            if (request.method == "PUT")
                updates.append(request);
        }
        return updates;
    }
};

// Each row installs one reply, makes one call and compares the resulting error. Success depends on
// the exact status: cancel accepts 202 and 204, while sign-in refuses 201. For a refused status
// the error text comes from the body when it is readable, and from a fixed sentence for that
// endpoint when the bytes are not UTF-8.
TEST_F(AccountProfileTest, ClientProfileEndpointsAcceptOnlyTheirStatuses)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    struct Case {
        const char *name;
        // Held as a function and not as a started future, because the canned reply has to be in
        // place before the request leaves.
        std::function<QFuture<void>()> call;
        QString path;
        Reply reply;
        // No value means the future must finish without an exception.
        std::optional<AuthError> error;
    };
    const auto cancel = [&] { return client.cancelPendingEmailChange(grant.accessToken); };
    // The continuation drops the session so that all three calls share the type QFuture<void>.
    const auto signIn = [&] {
        return client.signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("pw"))
            .then([](const SupabaseSession &) {});
    };
    const auto reset = [&] {
        return client.resetPasswordForEmail(QStringLiteral("ada@example.com"), QUrl(QStringLiteral("https://p/r")));
    };
    // A complete grant, so the 201 row can fail only because of its status. The same text is then
    // expected back as the error message.
    const QByteArray grantBody = R"({"access_token":"a","refresh_token":"r","expires_in":3600})";
    // The bytes ff, fe and fd never occur in UTF-8, and a lone c3 starts a two-byte sequence that
    // is not finished. These rows therefore reach the fixed texts, whereas "slow down" is passed
    // on as it came.
    const Case cases[] = {
        {"cancel 204 without a body", cancel, cancelPath, Reply{204, {}, {}, 0, true}, std::nullopt},
        {"cancel 202", cancel, cancelPath, Reply::json(202, {}), std::nullopt},
        {"cancel 400 not UTF-8", cancel, cancelPath, Reply{400, "\xff\xfe\xfd", {}, 0, true},
         AuthError::serverError(400, QStringLiteral("Could not cancel email change"))},
        {"sign-in 201 is no grant", signIn, tokenPath, Reply{201, grantBody, {}, 0, true},
         AuthError::serverError(201, QString::fromUtf8(grantBody))},
        {"sign-in 400 not UTF-8", signIn, tokenPath, Reply{400, "\xff", {}, 0, true},
         AuthError::serverError(400, QStringLiteral("Email or password is incorrect."))},
        {"reset 204", reset, recoverPath, Reply{204, {}, {}, 0, true}, std::nullopt},
        {"reset 429 plain text", reset, recoverPath, Reply::text(429, "slow down"),
         AuthError::serverError(429, QStringLiteral("slow down"))},
        {"reset 500 not UTF-8", reset, recoverPath, Reply{500, "\xc3", {}, 0, true},
         AuthError::serverError(500, QStringLiteral("Could not send reset email"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault(c.path, c.reply, 1);
        const std::exception_ptr failure = failureOf(c.call());
        EXPECT_EQ(errorOf<AuthError>(failure), c.error);
        // Looks at the exception itself, so an exception of a type other than AuthError cannot
        // pass in a row that expects success.
        EXPECT_EQ(bool(failure), bool(c.error));
    }

    // The loop above filled the log; the index checks below need exactly the next two requests.
    server.clearRequests();
    // Only the request matters here. The empty failure handler absorbs a refused sign-in, whose
    // address and password carry extra spaces on purpose.
    awaitResult(client.signInWithPassword(QStringLiteral("Ada@Example.com "), QStringLiteral(" pw ")).then([](const SupabaseSession &) {})
                    .onFailed([] {}));
    awaitResult(reset());
    const QList<AccountTestServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/auth/v1/token?grant_type=password");
    // Neither call has a user's token yet, so the anonymous key serves as the bearer.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer test-anon-key");
    // Sent as given: the manager prepares the texts, the client does not.
    EXPECT_EQ(requests[0].json(), (QJsonObject{{QStringLiteral("email"), QStringLiteral("Ada@Example.com ")},
                                              {QStringLiteral("password"), QStringLiteral(" pw ")}}));
    // The redirect address keeps its colon and slashes unescaped in the query.
    EXPECT_EQ(requests[1].target, "/auth/v1/recover?redirect_to=https://p/r");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer test-anon-key");
}

// Covers a refused blank, a saved name and a refusal by the service, in that order on one manager,
// so each step also shows that the message left by the previous one is gone.
TEST_F(AccountProfileTest, DisplayNameIsTrimmedAndBlanksSendNothing)
{
    signedInManager();
    EXPECT_FALSE(awaitResult(manager->updateDisplayName(QStringLiteral(" \t\n "))));
    EXPECT_EQ(manager->profileError(), "Enter a name.");
    // Holds only if signing in leaves the request log empty, so the harness must not leave its own
    // traffic there.
    EXPECT_TRUE(server.requests().isEmpty());

    EXPECT_TRUE(awaitResult(manager->updateDisplayName(QStringLiteral("  Ada King\n"))));
    const QList<AccountTestServer::Request> updates = userUpdates();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].json(),
              (QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Ada King")}}}}));
    // The "Enter a name." error from the blank attempt must not survive the success.
    EXPECT_EQ(manager->profileError(), std::nullopt);
    EXPECT_EQ(manager->profileSuccessMessage(), "Name updated.");
    EXPECT_FALSE(manager->isUpdatingProfile());
    // The new name has to reach both the user in memory and the stored copy.
    EXPECT_EQ(manager->currentUser()->displayName(), "Ada King");
    EXPECT_EQ(stored(Key::userFullName), "Ada King");

    server.setFault(userPath, Reply::json(422, {{QStringLiteral("error"), QStringLiteral("Name too long")}}), 1);
    EXPECT_FALSE(awaitResult(manager->updateDisplayName(QStringLiteral("Ada"))));
    EXPECT_EQ(manager->profileError(), "Name too long");
    // The failed update also removes "Name updated." from before, so an error and a success are
    // not shown together.
    EXPECT_EQ(manager->profileSuccessMessage(), std::nullopt);
    EXPECT_FALSE(manager->isUpdatingProfile());
}

// The typed text is trimmed and lowercased before it is checked, compared and sent. The address
// check is loose: "@." passes, while a text lacking either the at sign or the dot is refused.
TEST_F(AccountProfileTest, EmailChangeChecksNormalisesAndAsksForConfirmation)
{
    struct Case {
        const char *typed;
        std::optional<QString> sent;  // none: refused before any request
        const char *error = nullptr;
    };
    const Case cases[] = {
        {"  NEW@Example.COM \n", QStringLiteral("new@example.com")},
        {"@.", QStringLiteral("@.")},
        {"no-dot@example", std::nullopt, "Enter a valid email address."},
        {"example.com", std::nullopt, "Enter a valid email address."},
        {" ADA@example.COM", std::nullopt, "That is already your sign-in email."},
    };
    signedInManager();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Without this, the second row would find two updates in the log, and the refused rows
        // would not find it empty.
        server.clearRequests();
        manager->clearProfileMessages();
        const bool changed = awaitResult(manager->updateEmailAddress(QString::fromUtf8(c.typed)));
        EXPECT_EQ(changed, bool(c.sent));
        if (!c.sent) {
            EXPECT_EQ(manager->profileError(), c.error);
            EXPECT_TRUE(server.requests().isEmpty());
            continue;
        }
        const QList<AccountTestServer::Request> updates = userUpdates();
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates[0].json(), (QJsonObject{{QStringLiteral("email"), *c.sent}}));
        EXPECT_EQ(updates[0].queryItem(QStringLiteral("redirect_to")), server.url().toString() + "/auth/callback");
        // The redirect is the only query item; the new address travels in the body alone.
        EXPECT_EQ(QUrlQuery(updates[0].query).queryItems().size(), 1);
        EXPECT_EQ(manager->pendingEmailChange(), c.sent);
        EXPECT_EQ(manager->profileSuccessMessage(),
                  "Verification email sent to " + *c.sent
                      + ". Open that inbox and confirm. If Secure Email Change is on, your current inbox may also get "
                        "an approval link — both are required.");
    }

    // A reply without the pending address: the typed one is shown.
    AccountTestServer::User plain = *server.user(QStringLiteral("user-1"));
    // The server still holds "@." as pending from the second row. It is removed from this copy
    // only, so that the reply names no pending address.
    plain.newEmail.reset();
    server.setFault(userPath, Reply::json(200, plain.json()), 1);
    EXPECT_TRUE(awaitResult(manager->updateEmailAddress(QStringLiteral("Other@Example.com"))));
    EXPECT_EQ(manager->pendingEmailChange(), "other@example.com");
}

// A change stays pending until the service confirms it, and the manager learns of that only by
// refreshing. The same call is made before and after confirmation: first it reports the waiting
// address as an error, then it adopts the new one.
TEST_F(AccountProfileTest, ConfirmationCheckReportsPendingThenDone)
{
    signedInManager();
    ASSERT_TRUE(awaitResult(manager->updateEmailAddress(QStringLiteral("new@example.com"))));

    awaitResult(manager->refreshProfileAfterEmailChange());
    EXPECT_EQ(manager->pendingEmailChange(), "new@example.com");
    EXPECT_EQ(manager->profileSuccessMessage(), std::nullopt);
    EXPECT_EQ(manager->profileError(),
              "Still pending for new@example.com. Confirm the new-inbox link, and if you also received an approval "
              "email at your current address, confirm that too — then refresh again. Or cancel and try a different "
              "address.");

    // Changes the server's side only; the manager still shows the pending address until the next
    // refresh.
    server.confirmEmailChange(QStringLiteral("user-1"));
    awaitResult(manager->refreshProfileAfterEmailChange());
    EXPECT_EQ(manager->pendingEmailChange(), std::nullopt);
    // The "Still pending" text was stored as an error, so the successful refresh has to remove it.
    EXPECT_EQ(manager->profileError(), std::nullopt);
    EXPECT_EQ(manager->profileSuccessMessage(), "Email updated. You can sign in with your new address.");
    EXPECT_EQ(manager->currentUser()->email, "new@example.com");
    EXPECT_EQ(stored(Key::userEmail), "new@example.com");
    EXPECT_FALSE(manager->isUpdatingProfile());
}

// Three attempts on the same pending change: accepted without effect, refused, and carried out.
// The result is true only when the pending address is really gone.
TEST_F(AccountProfileTest, CancellingAPendingChange)
{
    signedInManager();
    ASSERT_TRUE(awaitResult(manager->updateEmailAddress(QStringLiteral("new@example.com"))));

    // The service answers but keeps the change.
    server.setFault(cancelPath, Reply{204, {}, {}, 0, true}, 1);
    // The canned 204 takes the place of the real handling, so the server keeps the new address. A
    // success status is therefore not enough for the manager to report the change as cancelled.
    EXPECT_FALSE(awaitResult(manager->cancelPendingEmailChange()));
    EXPECT_EQ(manager->pendingEmailChange(), "new@example.com");
    EXPECT_EQ(manager->profileError(),
              "Could not clear the pending change. Try again or email " + LocalizedStrings::supportEmailAddress() + ".");

    server.setFault(cancelPath, Reply{400, "\xff\xfe", {}, 0, true}, 1);
    EXPECT_FALSE(awaitResult(manager->cancelPendingEmailChange()));
    // The body is not UTF-8, so the client's fixed text for this endpoint reaches the user.
    EXPECT_EQ(manager->profileError(), "Could not cancel email change");
    EXPECT_EQ(manager->pendingEmailChange(), "new@example.com");
    EXPECT_FALSE(manager->isUpdatingProfile());

    // Both canned replies are used up, so this request gets the server's real handling.
    EXPECT_TRUE(awaitResult(manager->cancelPendingEmailChange()));
    EXPECT_EQ(server.user(QStringLiteral("user-1"))->newEmail, std::nullopt);
    EXPECT_EQ(manager->pendingEmailChange(), std::nullopt);
    EXPECT_EQ(manager->profileError(), std::nullopt);
    EXPECT_EQ(manager->profileSuccessMessage(), "Email change cancelled. You are still signed in as ada@example.com.");
    EXPECT_FALSE(manager->isUpdatingProfile());
}

// Changing a password has up to three steps: verify the current password if one was given, update
// it on the service, then sign in again with the new one. The rows stop this sequence at different
// points. A stop before the update leaves password and session as they were; a stop after it
// leaves the new password in force but signs this computer out.
TEST_F(AccountProfileTest, PasswordChanges)
{
    // A user without an address, who can neither verify a password nor sign in again by email.
    server.addUser({QStringLiteral("user-3"), std::nullopt, QJsonObject{}, std::nullopt, std::nullopt});
    // Looks like one character but is three emoji joined by two zero-width joiners, eight UTF-16
    // units in all. With "abcdefg" it makes eight visible characters, and the password is
    // accepted.
    const QString emoji = QString::fromUtf8("👩‍👩‍👧");
    struct Case {
        const char *name;
        QString user = QStringLiteral("user-1");
        QString newPassword;
        // None and an empty string both mean that no current password was given: verification is
        // skipped and the success text says "set" instead of "updated".
        std::optional<QString> current;
        // Installed after the initial sign-in. In the row that uses it no current password is
        // given, so the first token request is the sign-in that follows the update.
        std::optional<Reply> tokenFault; // on the first token request
        bool changed;                    // on the service
        // Can be false although the password changed, namely when the new sign-in fails or is
        // impossible. Callers must not read false as "old password still valid".
        bool result;
        QString message; // success text, or the error text
        bool signedIn = true;
    };
    // " spaced out " has to match with its outer spaces, so unlike names and addresses a new
    // password is not trimmed. The wrong current password yields the service's own "invalid_grant"
    // text and stops before the update.
    const Case cases[] = {
        {"seven characters", QStringLiteral("user-1"), QStringLiteral("abcdefg"), std::nullopt, std::nullopt, false,
         false, QStringLiteral("Password must be at least 8 characters.")},
        {"seven letters and an emoji, first set", QStringLiteral("user-1"), "abcdefg" + emoji, std::nullopt,
         std::nullopt, true, true, QStringLiteral("Password set. You stayed signed in as ada@example.com.")},
        {"empty current password counts as none", QStringLiteral("user-1"), QStringLiteral(" spaced out "),
         QString(), std::nullopt, true, true, QStringLiteral("Password set. You stayed signed in as ada@example.com.")},
        {"right current password", QStringLiteral("user-1"), QStringLiteral("new password"),
         QStringLiteral("old password"), std::nullopt, true, true,
         QStringLiteral("Password updated. You stayed signed in on this computer.")},
        {"wrong current password", QStringLiteral("user-1"), QStringLiteral("new password"),
         QStringLiteral("old passwort"), std::nullopt, false, false, QStringLiteral("invalid_grant")},
        {"re-sign-in answered 201", QStringLiteral("user-1"), QStringLiteral("new password"), std::nullopt,
         Reply::json(201, {{QStringLiteral("access_token"), QStringLiteral("a")},
                           {QStringLiteral("refresh_token"), QStringLiteral("r")}}),
         true, false,
         QString::fromUtf8("Password was changed, but this computer could not keep you signed in. Sign in with your "
                           "account email and the new password. We couldn\u2019t complete this request. Please try "
                           "again."),
         false},
        {"no account address", QStringLiteral("user-3"), QStringLiteral("new password"), std::nullopt, std::nullopt,
         true, false,
         QStringLiteral("Password was changed. Sign in with your account email and the new password."), false},
        {"no account address to verify with", QStringLiteral("user-3"), QStringLiteral("new password"),
         QStringLiteral("old password"), std::nullopt, false, false,
         QStringLiteral("Your account email is required to verify the current password.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows may have signed out or replaced the tokens, so each row starts with a new
        // manager, an empty keychain and the old password.
        manager.reset();
        keychain.clearAll();
        server.setPassword(c.user, QStringLiteral("old password"));
        signedInManager(c.user);
        // Read before the change, to tell later whether the session was replaced or left alone.
        const QString oldAccess = *stored(Key::accessToken);
        const QString oldRefresh = *stored(Key::refreshToken);
        if (c.tokenFault)
            server.setFault(tokenPath, *c.tokenFault, 1);

        EXPECT_EQ(awaitResult(manager->updatePassword(c.newPassword, c.current)), c.result);
        EXPECT_EQ(server.passwordMatches(c.user, c.newPassword), c.changed);
        // Together with the line above this shows that exactly one of the two passwords works.
        EXPECT_EQ(server.passwordMatches(c.user, QStringLiteral("old password")), !c.changed);
        EXPECT_EQ(manager->isAuthenticated(), c.signedIn);
        EXPECT_FALSE(manager->isUpdatingProfile());
        if (c.result) {
            EXPECT_EQ(manager->profileSuccessMessage(), c.message);
            EXPECT_EQ(manager->profileError(), std::nullopt);
            // The new sign-in's tokens replace the old ones.
            ASSERT_TRUE(stored(Key::accessToken));
            EXPECT_NE(*stored(Key::accessToken), oldAccess);
            EXPECT_NE(*stored(Key::refreshToken), oldRefresh);
            EXPECT_TRUE(server.isAccessTokenValid(*stored(Key::accessToken)));
        } else {
            EXPECT_EQ(manager->profileError(), c.message);
            if (c.signedIn) {
                // A refusal before the update must not disturb the running session.
                EXPECT_EQ(stored(Key::accessToken), oldAccess);
                EXPECT_EQ(stored(Key::refreshToken), oldRefresh);
            } else {
                // When the new sign-in fails, the old session is not kept either: everything
                // stored is removed.
                EXPECT_TRUE(keychainIsEmpty());
            }
        }
        if (!c.changed) {
            // Refused changes must end before any PUT. Earlier rows did send some, so this also
            // needs the sign-in of each row to leave the log empty.
            EXPECT_TRUE(userUpdates().isEmpty());
        }
        server.setPassword(c.user, QStringLiteral("old password"));
        // A reply that was not used up would otherwise hit the next row.
        server.clearFaults();
    }
}

// Asking for a reset link needs no session, just an address in the stored items. Without one the
// call fails before any request.
TEST_F(AccountProfileTest, ResetMailNeedsOnlyAStoredAddress)
{
    startManager();
    EXPECT_FALSE(awaitResult(manager->requestPasswordReset()));
    EXPECT_EQ(manager->profileError(), "No email on this account. Sign in again, then try Forgot password.");
    EXPECT_TRUE(server.requests().isEmpty());

    // Only the address is stored, no tokens, and that is enough for the request to go out.
    manager->sessionItems().save(QStringLiteral("ada@example.com"), Key::userEmail);
    EXPECT_TRUE(awaitResult(manager->requestPasswordReset()));
    ASSERT_EQ(server.resetMails().size(), 1);
    EXPECT_EQ(server.resetMails()[0].email, "ada@example.com");
    EXPECT_EQ(server.resetMails()[0].redirectTo, server.url().toString() + "/auth/reset-password");
    EXPECT_EQ(manager->passwordResetSentMessage(),
              "If an account exists for ada@example.com, we sent a reset link. Open it in your browser to choose a new "
              "password, then return here.");
    EXPECT_EQ(manager->profileError(), std::nullopt);
    EXPECT_FALSE(manager->isSendingPasswordReset());

    server.setFault(recoverPath, Reply::json(400, {{QStringLiteral("error"), QStringLiteral("Email rate limit")}}), 1);
    EXPECT_FALSE(awaitResult(manager->requestPasswordReset()));
    EXPECT_EQ(manager->profileError(), "Email rate limit");
    // The failed attempt also removes the earlier "we sent a reset link" text, which would
    // contradict the error.
    EXPECT_EQ(manager->passwordResetSentMessage(), std::nullopt);
    EXPECT_FALSE(manager->isSendingPasswordReset());
}

// With the local build check answering true, changes to name and email and the cancelling of an
// email change are refused before any request. Password change and reset mail still work.
TEST_F(AccountProfileTest, LocalReviewBuildRefusesCloudProfileChangesOnly)
{
    signedInManager();
    manager->setLocalReviewBuildCheck([] { return true; });
    EXPECT_FALSE(awaitResult(manager->updateDisplayName(QStringLiteral("Ada"))));
    EXPECT_EQ(manager->profileError(), "Local review build cannot update a cloud profile.");
    // All three refusals use the same text, so a message left over from the previous call would
    // satisfy the next check.
    manager->clearProfileMessages();
    EXPECT_FALSE(awaitResult(manager->updateEmailAddress(QStringLiteral("new@example.com"))));
    EXPECT_EQ(manager->profileError(), "Local review build cannot update a cloud profile.");
    manager->clearProfileMessages();
    EXPECT_FALSE(awaitResult(manager->cancelPendingEmailChange()));
    EXPECT_EQ(manager->profileError(), "Local review build cannot update a cloud profile.");
    EXPECT_TRUE(server.requests().isEmpty());

    server.setPassword(QStringLiteral("user-1"), QStringLiteral("old password"));
    EXPECT_TRUE(awaitResult(manager->updatePassword(QStringLiteral("new password"), std::nullopt)));
    EXPECT_TRUE(awaitResult(manager->requestPasswordReset()));

    // The decision is made from the program's path: the one with a Build.noindex directory counts
    // as a local build, the one under /usr/bin does not.
    EXPECT_TRUE(AuthManager::isLocalReviewBuild(QStringLiteral("/home/ada/Build.noindex/Quilvo/quilvo")));
    EXPECT_FALSE(AuthManager::isLocalReviewBuild(QStringLiteral("/usr/bin/quilvo")));
}

// Messages can be set from outside the manager, and one call clears the error, the success text
// and the reset notice together.
TEST_F(AccountProfileTest, MessageHelpers)
{
    startManager();
    manager->reportProfileError(QStringLiteral("Passwords do not match."));
    EXPECT_EQ(manager->profileError(), "Passwords do not match.");
    EXPECT_EQ(manager->profileSuccessMessage(), std::nullopt);
    // Without a stored address the reset would be refused and there would be no notice to clear.
    manager->sessionItems().save(QStringLiteral("ada@example.com"), Key::userEmail);
    awaitResult(manager->requestPasswordReset());
    // Makes sure that the check for its absence below proves something.
    ASSERT_TRUE(manager->passwordResetSentMessage());
    manager->clearProfileMessages();
    EXPECT_EQ(manager->profileError(), std::nullopt);
    EXPECT_EQ(manager->profileSuccessMessage(), std::nullopt);
    EXPECT_EQ(manager->passwordResetSentMessage(), std::nullopt);
}

} // namespace
