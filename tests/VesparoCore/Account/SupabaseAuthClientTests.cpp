/*
 * Runs SupabaseAuthClient against a local test server and checks both what it sends and how each
 * answer ends the returned future. The first tests read the recorded requests for headers, paths
 * and cookies. The reply table then feeds in one faulty answer at a time and follows the failure
 * through to its error type, the text for the user and the decision whether a failed refresh signs
 * out. Failures without any reply form a type of their own and keep the session. The last test
 * looks at error values alone and needs no server.
 */
#include "AccountHarness.h"

#include <QTcpServer>

namespace {

using Reply = AccountTestServer::Reply;

const QString logoutPath = QStringLiteral("/auth/v1/logout");

class AccountClientTest : public AccountTest {};

TEST_F(AccountClientTest, TheThreeBearerFormsAndTheFrameHeaders)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    const SupabaseUser user = awaitResult(client.getUser(grant.accessToken));
    EXPECT_EQ(user.id, "user-1");
    EXPECT_EQ(user.email, "ada@example.com");
    // The outcome does not matter here; the call is made for the header that an empty token
    // produces.
    failureOf(client.getUser(QString()));
    awaitResult(client.refreshToken(grant.refreshToken));

    const QList<AccountTestServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // In the order of the calls: the user's token, an empty token that still sends "Bearer " with
    // nothing after it, and the anon key for the refresh, which is given no access token.
    const QByteArray bearers[] = {"Bearer " + grant.accessToken.toUtf8(), "Bearer ", "Bearer test-anon-key"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].header("Authorization"), bearers[i]);
        EXPECT_EQ(requests[i].header("apikey"), "test-anon-key");
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].header("Cookie"), std::nullopt);
    }
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/auth/v1/user");
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].target, "/auth/v1/token?grant_type=refresh_token");
    // Compared byte for byte, so the JSON has to be compact, without spaces or a line break.
    EXPECT_EQ(requests[2].body, "{\"refresh_token\":\"" + grant.refreshToken.toUtf8() + "\"}");

    // No token and an empty token are different things: the first falls back to the anon key, the
    // second stays empty and does not borrow the key.
    const auto headers = client.defaultHeaders(std::nullopt);
    ASSERT_EQ(headers.size(), 3);
    EXPECT_EQ(headers[2], (QPair<QByteArray, QByteArray>{"Authorization", "Bearer test-anon-key"}));
    EXPECT_EQ(client.defaultHeaders(QString())[2].second, "Bearer ");
}

TEST_F(AccountClientTest, BasesWithAndWithoutTrailingSlashReachTheSamePaths)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    // Joining the path must neither lose the slash nor double it: both bases have to give
    // "/auth/v1/user", not "//auth/v1/user".
    for (const QString &base : {server.url().toString(), server.url().toString() + QLatin1Char('/')}) {
        SCOPED_TRACE(base.toStdString());
        server.clearRequests();
        SupabaseAuthClient other(SupabaseConfig(QUrl(base), server.anonKey(), QUrl(base)));
        awaitResult(other.getUser(grant.accessToken));
        awaitResult(other.signOut(QStringLiteral("x")));
        ASSERT_EQ(server.requests().size(), 2);
        EXPECT_EQ(server.requests()[0].target, "/auth/v1/user");
        EXPECT_EQ(server.requests()[1].target, "/auth/v1/logout");
    }
}

TEST_F(AccountClientTest, CookiesAreNeitherKeptNorSent)
{
    // Path=/ makes the cookie valid for the whole server, so a client with a cookie jar would send
    // it with the second call. The fault covers only the first call.
    server.setFault(userPath, Reply{404, "no", {{"Set-Cookie", "session=secret; Path=/"}}, 0, true}, 1);
    failureOf(client.getUser(QStringLiteral("t")));
    failureOf(client.getUser(QStringLiteral("t")));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("Cookie"), std::nullopt);
}

// How one reply to "auth/v1/user" or "auth/v1/token" ends the operation.
struct ReplyCase {
    const char *name;
    Reply reply;
    // Chooses the operation: true calls refreshToken() on the token path, false calls getUser() on
    // the user path.
    bool refresh = false;
    // Expected failure: an AuthError (status, message, description), else
    // a decoding error.
    std::optional<AuthError> error;
    // Null means that the text follows from the status. An empty string is a real expectation: the
    // description must be empty.
    const char *description = nullptr;
    // Checked for getUser() rows too, because the decision looks at the error and not at the
    // operation. It is true for the 400 and 401 rows and false for 403, which may refuse a request
    // without the session being over.
    bool signOut = false;
};

// Only a 200 with a decodable body counts as success for these two operations, so even 204 is a
// server error. A body that cannot be used after a 200 is a decoding error instead.
TEST_F(AccountClientTest, ReplyTable)
{
    // One byte over the limit, the smallest body that has to be refused.
    const QByteArray oversized(SupabaseAuthClient::maximumBodySize + 1, 'x');
    const QString unavailable = QStringLiteral("The service is temporarily unavailable. Please try again shortly.");
    const QString unverified = QStringLiteral("Your session could not be verified. Please sign in again and retry.");
    // The error keeps the raw body as its message, while the user's text is drawn from it:
    // {"error":"invalid_grant",...} shows "invalid_grant". A JSON object without "error", or
    // broken JSON such as "{oops", gives the general sentence, and other text is shown as it is.
    // For 502 and 503 the body stays hidden. A body that is too long or not UTF-8 is replaced by a
    // fixed text, which for non-UTF-8 differs between refresh and user. The last row sends no
    // length, so the limit must also hold while reading.
    const ReplyCase cases[] = {
        {"204 empty", Reply{204, {}, {}, 0, true}, false, AuthError::serverError(204, QString()), ""},
        {"400 with error", Reply::json(400, {{"error", "invalid_grant"}, {"error_description", "gone"}}), true,
         AuthError::serverError(400, R"({"error":"invalid_grant","error_description":"gone"})"), "invalid_grant",
         true},
        {"400 with empty error", Reply::json(400, {{"error", ""}}), true, AuthError::serverError(400, R"({"error":""})"),
         "", true},
        {"400 not UTF-8 (refresh)", Reply::text(400, "\xff\xfe"), true, AuthError::serverError(400, "Refresh failed"),
         "Refresh failed", true},
        {"400 not UTF-8 (user)", Reply::text(400, "\xff\xfe"), false,
         AuthError::serverError(400, "Unknown server response"), "Unknown server response", true},
        {"401 any body", Reply::json(401, {{"error", "ignored"}}), false,
         AuthError::serverError(401, R"({"error":"ignored"})"), nullptr, true},
        {"403", Reply::text(403, "Forbidden"), false, AuthError::serverError(403, "Forbidden"), nullptr, false},
        {"404 plain text", Reply::text(404, "Not here"), false, AuthError::serverError(404, "Not here"), "Not here"},
        {"422 without error", Reply::json(422, {{"msg", "weak"}}), false, AuthError::serverError(422, R"({"msg":"weak"})"),
         "We couldn\u2019t complete this request. Please try again."},
        {"418 broken JSON", Reply::text(418, "{oops"), false, AuthError::serverError(418, "{oops"),
         "We couldn\u2019t complete this request. Please try again."},
        {"409 array", Reply::text(409, R"(["error"])"), false, AuthError::serverError(409, R"(["error"])"),
         R"(["error"])"},
        {"502", Reply::text(502, "<html>Bad gateway</html>"), false,
         AuthError::serverError(502, "<html>Bad gateway</html>"), nullptr},
        {"503 (refresh)", Reply::json(503, {{"error", "down"}}), true, AuthError::serverError(503, R"({"error":"down"})"),
         nullptr},
        {"404 oversized", Reply::text(404, oversized), false, AuthError::serverError(404, "Unknown server response"),
         "Unknown server response"},
        {"302 not followed", Reply::redirect(QStringLiteral("/auth/v1/user")), false,
         AuthError::serverError(302, QString()), ""},
        {"200 not UTF-8", Reply::text(200, "{\"id\":\"\xff\"}"), false, std::nullopt},
        {"200 malformed JSON", Reply::text(200, "{\"id\":"), false, std::nullopt},
        {"200 empty", Reply::text(200, ""), false, std::nullopt},
        {"200 without id", Reply::json(200, {{"email", "a@example.com"}}), false, std::nullopt},
        {"200 grant without refresh token", Reply::json(200, {{"access_token", "a"}}), true, std::nullopt},
        {"200 oversized", Reply::text(200, oversized), false, std::nullopt},
        {"200 oversized without length", Reply{200, oversized + oversized, {}, 0, false}, false, std::nullopt},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.refresh ? tokenPath : userPath;
        server.clearRequests();
        // No count is given, so the fault is taken away by hand below, before the next row sets
        // its own.
        server.setFault(path, c.reply);
        const std::exception_ptr failure =
            c.refresh ? failureOf(client.refreshToken(QStringLiteral("r"))) : failureOf(client.getUser(QStringLiteral("t")));
        server.clearFaults();
        // Every row describes a failure, those with status 200 included.
        ASSERT_TRUE(failure);
        EXPECT_EQ(server.requests().size(), 1) << "sent once, never retried or redirected";
        const std::optional<AuthError> error = errorOf<AuthError>(failure);
        if (!c.error) {
            EXPECT_FALSE(error);
            EXPECT_TRUE(errorOf<AccountDecodingError>(failure));
            // A garbled answer says nothing about whether the session is still valid, so it must
            // not sign the user out.
            EXPECT_FALSE(AuthError::shouldSignOutAfterRefreshFailure(failure));
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, *c.error);
        const int status = c.error->status();
        // A text in the row wins; without one, 401 and 403 give the sentence about verifying the
        // session and the remaining rows the one about the service.
        const QString expected = c.description ? QString::fromUtf8(c.description)
            : (status == 401 || status == 403) ? unverified
                                               : unavailable;
        EXPECT_EQ(error->errorDescription(), expected);
        // The same text must come out of the bare exception pointer, where the error type is not
        // known beforehand.
        EXPECT_EQ(accountErrorDescription(failure), expected);
        EXPECT_EQ(error->isUnauthorized(), status == 401 || status == 403);
        EXPECT_EQ(AuthError::shouldSignOutAfterRefreshFailure(failure), c.signOut);
    }
}

TEST_F(AccountClientTest, TransportFailuresAreNotAuthErrors)
{
    // A time-out: the reply comes after the client gave up.
    SupabaseAuthClient impatient(server.config(), std::chrono::milliseconds(300));
    // The client waits 300 ms and the reply takes 2000. Had the "{}" arrived in time, it would
    // have been a decoding error, so the two outcomes cannot be confused.
    server.setFault(tokenPath, Reply{200, "{}", {}, 2000, true});
    const std::exception_ptr timedOut = failureOf(impatient.refreshToken(QStringLiteral("r")));
    const auto timeout = errorOf<AccountTransportError>(timedOut);
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(accountErrorDescription(timedOut), "The request timed out.");
    // A time-out leaves open whether the refresh token still works, so the session is kept for a
    // later attempt.
    EXPECT_FALSE(AuthError::shouldSignOutAfterRefreshFailure(timedOut));

    // Nothing listens on a port that was just given up.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Once the probe is closed, connecting there is
    // refused at once and does not have to time out.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    SupabaseAuthClient unreachable(SupabaseConfig(closed, QStringLiteral("k"), closed));
    const std::exception_ptr refused = failureOf(unreachable.refreshToken(QStringLiteral("r")));
    const auto refusal = errorOf<AccountTransportError>(refused);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(refusal->description().isEmpty());
    EXPECT_FALSE(AuthError::shouldSignOutAfterRefreshFailure(refused));

    // The server logout is best effort: nothing is reported.
    EXPECT_FALSE(failureOf(unreachable.signOut(QStringLiteral("t"))));
    // With the refused connection above, this makes three ways to fail: no server, a 500, and a
    // 204 that comes after the 300 ms are over. The future finishes without an exception in each.
    server.setFault(logoutPath, Reply::text(500, "boom"));
    EXPECT_FALSE(failureOf(client.signOut(QStringLiteral("t"))));
    server.setFault(logoutPath, Reply{204, {}, {}, 2000, true});
    EXPECT_FALSE(failureOf(impatient.signOut(QStringLiteral("t"))));
}

TEST(AccountErrors, DescriptionsAndPredicatesOfTheOtherCases)
{
    // The text given to networkError() does not reach the user; two different ones give the same
    // sentence.
    EXPECT_EQ(AuthError::networkError(QStringLiteral("Invalid HTTP response")).errorDescription(),
              AuthError::networkError(QStringLiteral("anything")).errorDescription());
    EXPECT_EQ(AuthError::networkError(QStringLiteral("x")).errorDescription(),
              "Please check your internet connection and try again.");
    EXPECT_EQ(AuthError::invalidURL().errorDescription(), "The service address is invalid. Please contact support.");
    EXPECT_EQ(AuthError::unauthenticated().errorDescription(), "Please sign in to continue.");
    EXPECT_EQ(AuthError::invalidCallbackURL().errorDescription(),
              "This sign-in link is invalid. Please start sign-in again.");
    // This case has no HTTP status from a reply behind it, yet it counts as unauthorized and as a
    // definite end of the session.
    EXPECT_TRUE(AuthError::unauthenticated().isUnauthorized());
    EXPECT_TRUE(AuthError::unauthenticated().isDefinitiveSessionRevoke());
    for (const AuthError &error : {AuthError::networkError(QString()), AuthError::invalidURL(),
                                   AuthError::invalidCallbackURL(), AuthError::serverError(500, QString())}) {
        EXPECT_FALSE(error.isUnauthorized());
        EXPECT_FALSE(error.isDefinitiveSessionRevoke());
    }
    // Exceptions that are not an AuthError, even unknown ones, never sign the user out after a
    // failed refresh.
    EXPECT_FALSE(AuthError::shouldSignOutAfterRefreshFailure(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_FALSE(AuthError::shouldSignOutAfterRefreshFailure(
        std::make_exception_ptr(AccountDecodingError(QStringLiteral("x")))));
}

} // namespace
