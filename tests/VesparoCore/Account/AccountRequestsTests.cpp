/*
 * Exercises three account operations, namely cloud deletion, dictionary snippet backup and support
 * tickets, against a test server that records the requests it gets and can be told to answer with
 * planted replies. Backup and tickets are tested twice: directly on the client, to pin down the
 * request and the reading of replies, and through the manager, which adds the session and token
 * refresh. Deletion goes through the manager, because its effect on the keychain and on the
 * published state is what matters there. The tests mostly follow one order: prepare a session,
 * plant a reply if needed, wait for the call, then compare the recorded request and the state left
 * behind.
 */
#include "AccountHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

using Reply = AccountTestServer::Reply;

// These paths serve both for planting a reply and for looking up recorded requests, so a path that
// no longer matches the client's would leave the fault unused and the lookup empty.
const QString deletePath = QStringLiteral("/functions/v1/delete-account");
const QString snippetsPath = QStringLiteral("/rest/v1/dictionary_snippets");
const QString ticketPath = QStringLiteral("/rest/v1/rpc/submit_support_ticket");

class AccountRequestsTest : public AccountTest {
protected:
    // The origin is set to automatic although the backup test expects no key for it in the
    // uploaded rows. The texts are decoded as UTF-8, so non-ASCII literals would work too.
    static DictionaryEntry entry(const char *id, const char *spoken, const char *replacement, bool snippet)
    {
        DictionaryEntry made;
        made.id = QUuid(QLatin1String(id));
        made.spoken = QString::fromUtf8(spoken);
        made.replacement = QString::fromUtf8(replacement);
        made.origin = DictionaryOrigin::automatic;
        made.isSnippet = snippet;
        return made;
    }

    // The values are positional, so their order must follow the fields of the request. The empty
    // first value, the empty seventh and the nullopt eighth are deliberate input for the body
    // test: the first is still sent as an empty string, while the other two produce no key at all.
    static SupportTicketRequest ticket()
    {
        return SupportTicketRequest{QString(),
                                    QStringLiteral("ada@example.com"),
                                    QStringLiteral("bug"),
                                    QStringLiteral("Dictation stops"),
                                    QStringLiteral("It stops after a minute."),
                                    QStringLiteral("1.2.0"),
                                    QString(),
                                    std::nullopt,
                                    QStringLiteral("high"),
                                    QStringLiteral("mac_app")};
    }

    // The ids are written in upper case with braces, whereas the upload must carry them in lower
    // case without braces. One entry is a plain replacement and the other a snippet with a line
    // break, so both values of the flag and multi-line text are covered.
    const QList<DictionaryEntry> entries{
        entry("{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "quill vo", "Quilvo", false),
        entry("{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}", "my sig", "Best,\nAda", true),
    };
};

// Runs one deletion per case and checks how the reply is judged. The body outranks the status: a
// true "ok" or a true "deleted" means success, even with status 500.
TEST_F(AccountRequestsTest, DeletionReplies)
{
    struct Case {
        const char *name;
        std::optional<Reply> reply; // none: the service's own answer
        QString typed;
        bool deleted;
        QString description; // when not deleted
    };
    // For failures the table fixes the order in which a description is chosen: "error" wins over
    // "message", so the 400 reply with both gives "E"; a plain text body is used as it is; a body
    // with none of these gives "Delete failed". The 403 case shows a fixed sentence instead of the
    // server's "no".
    const Case cases[] = {
        {"500 with ok", Reply::json(500, {{QStringLiteral("ok"), true}}), QStringLiteral("x"), true, {}},
        {"ok false but deleted", Reply::json(200, {{QStringLiteral("ok"), false}, {QStringLiteral("deleted"), true}}),
         QStringLiteral("x"), true, {}},
        {"200 with {}", Reply::json(200, {}), QStringLiteral("x"), false, QStringLiteral("Delete failed")},
        {"400 with error and message",
         Reply::json(400, {{QStringLiteral("error"), QStringLiteral("E")}, {QStringLiteral("message"), QStringLiteral("M")}}),
         QStringLiteral("x"), false, QStringLiteral("E")},
        {"400 with message only", Reply::json(400, {{QStringLiteral("message"), QStringLiteral("M")}}),
         QStringLiteral("x"), false, QStringLiteral("M")},
        {"403", Reply::json(403, {{QStringLiteral("error"), QStringLiteral("no")}}), QStringLiteral("x"), false,
         QStringLiteral("Your session could not be verified. Please sign in again and retry.")},
        {"plain text", Reply::text(404, "Function not found"), QStringLiteral("x"), false,
         QStringLiteral("Function not found")},
        {"another address", std::nullopt, QStringLiteral("grace@example.com"), false,
         QStringLiteral("The confirmation email does not match.")},
        {"typed with blanks and capitals", std::nullopt, QStringLiteral("  ADA@Example.com "), true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A failed deletion keeps the session and its tokens, so both the manager and the stored
        // items have to go before the next case signs in.
        manager.reset();
        keychain.clearAll();
        // A deletion carried out by the service itself removes the account, as the check after the
        // loop shows. The guard lets such a case stand before others without adding the same user
        // twice.
        if (!server.user(QStringLiteral("user-1")))
            server.addUser({QStringLiteral("user-1"), QStringLiteral("ada@example.com"), QJsonObject{}, std::nullopt,
                            std::nullopt});
        signedInManager();
        // The count of 1 limits the planted reply to a single request. Cases without a reply reach
        // the service's own comparison of the typed address.
        if (c.reply)
            server.setFault(deletePath, *c.reply, 1);
        // Connected after the sign-in, so changes made by signing in are not counted. The deletion
        // itself has to switch loading on and off again, hence at least two signals.
        SignalCounter loading(manager.get(), &AuthManager::isLoadingChanged);
        // Copied before the call, because a successful deletion empties the keychain and the token
        // could no longer be compared with the one sent.
        const QString token = *stored(Key::accessToken);

        const AccountOutcome outcome = awaitResult(manager->deleteCloudAccount(c.typed));
        const QList<AccountTestServer::Request> sent = server.requests(deletePath);
        ASSERT_EQ(sent.size(), 1);
        // Sent exactly as typed.
        EXPECT_EQ(sent[0].json(), (QJsonObject{{QStringLiteral("confirm_email"), c.typed},
                                              {QStringLiteral("acknowledge_local_data"), true}}));
        EXPECT_EQ(sent[0].bearer(), token);
        EXPECT_EQ(outcome.succeeded(), c.deleted);
        EXPECT_FALSE(manager->isLoading());
        EXPECT_GE(loading.count(), 2);
        // Success ends the local session as well and leaves no error behind. A failure must leave
        // the user signed in with the token still stored, and the same text appears in the outcome
        // and in the published error.
        if (c.deleted) {
            EXPECT_FALSE(manager->isAuthenticated());
            EXPECT_TRUE(keychainIsEmpty());
            EXPECT_EQ(manager->authError(), std::nullopt);
        } else {
            EXPECT_EQ(outcome.errorDescription(), c.description);
            EXPECT_EQ(manager->authError(), c.description);
            EXPECT_TRUE(manager->isAuthenticated());
            EXPECT_TRUE(stored(Key::accessToken));
        }
    }
    // The last case got the service's own answer, so the account is really gone: the address typed
    // with blanks and capitals was accepted although it was sent unchanged.
    EXPECT_FALSE(server.user(QStringLiteral("user-1")));
}

// Without a session the call fails before any request. The error is found in the outcome alone;
// the published authError stays empty.
TEST_F(AccountRequestsTest, DeletionWithoutATokenSendsNothing)
{
    startManager();
    // Records the values instead of counting signals, so that a signal repeating false is
    // tolerated while even a brief true fails the test.
    QList<bool> loading;
    QObject::connect(manager.get(), &AuthManager::isLoadingChanged, manager.get(),
                     [&] { loading.append(manager->isLoading()); });
    const AccountOutcome outcome = awaitResult(manager->deleteCloudAccount(QStringLiteral("ada@example.com")));
    EXPECT_FALSE(loading.contains(true));
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.authError(), AuthError::unauthenticated());
    EXPECT_TRUE(server.requests(deletePath).isEmpty());
    EXPECT_FALSE(manager->isLoading());
    EXPECT_EQ(manager->authError(), std::nullopt);
}

TEST_F(AccountRequestsTest, BackupSendsEveryEntryAsTheUsersRow)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    // An empty list finishes successfully without a request.
    awaitResult(client.backupSnippets({}, QStringLiteral("user-1"), grant.accessToken));
    EXPECT_TRUE(server.requests().isEmpty());

    awaitResult(client.backupSnippets(entries, QStringLiteral("user-1"), grant.accessToken));
    ASSERT_EQ(server.requests().size(), 1);
    const AccountTestServer::Request request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    // In PostgREST this preference turns the insert into an upsert, which is what lets a repeated
    // backup succeed.
    EXPECT_EQ(request.header("Prefer"), "resolution=merge-duplicates");
    EXPECT_EQ(request.bearer(), grant.accessToken);
    const QJsonArray rows = QJsonDocument::fromJson(request.body).array();
    ASSERT_EQ(rows.size(), 2);
    // Whole seconds in UTC, such as 2024-01-02T03:04:05Z. Fractions of a second or an offset like
    // +00:00 do not match.
    const QRegularExpression utcSeconds(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QJsonObject row = rows[i].toObject();
        // Six keys including updated_at, counted before take() removes that one. Its value depends
        // on the time of the run, so it is checked by pattern, and the remaining five are then
        // compared exactly.
        EXPECT_EQ(row.keys().size(), 6);
        EXPECT_TRUE(utcSeconds.match(row.take(QStringLiteral("updated_at")).toString()).hasMatch());
        EXPECT_EQ(row, (QJsonObject{{QStringLiteral("id"), entries[i].id.toString(QUuid::WithoutBraces).toLower()},
                                    {QStringLiteral("user_id"), QStringLiteral("user-1")},
                                    {QStringLiteral("spoken"), entries[i].spoken},
                                    {QStringLiteral("replacement"), entries[i].replacement},
                                    {QStringLiteral("is_snippet"), entries[i].isSnippet}}));
    }
    // The loop builds its expected id with the same Qt conversion a client might use; this literal
    // pins the form independently.
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("id")), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(server.snippetRows().size(), 2);

    // Again: merged by id, not refused as duplicates.
    awaitResult(client.backupSnippets(entries, QStringLiteral("user-1"), grant.accessToken));
    EXPECT_EQ(server.snippetRows().size(), 2);

    // Another user's row with the same id is never overwritten.
    const QString foreignId = QStringLiteral("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0");
    // The id is that of the second entry in its uploaded form. The row has no replacement or
    // is_snippet, so even a partial merge would show up in the whole-row comparison at the end.
    QJsonObject foreign{{QStringLiteral("id"), foreignId},
                        {QStringLiteral("user_id"), QStringLiteral("user-2")},
                        {QStringLiteral("spoken"), QStringLiteral("grace")}};
    server.putSnippetRow(foreign);
    const std::optional<AuthError> refused =
        errorOf<AuthError>(failureOf(client.backupSnippets(entries, QStringLiteral("user-1"), grant.accessToken)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status(), 403);
    EXPECT_EQ(server.snippetRows().value(foreignId), foreign);
}

// Shows that the backup goes by the status alone: the 201 reply succeeds although its body is not
// valid UTF-8.
TEST_F(AccountRequestsTest, BackupReplies)
{
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    const QByteArray conflict = R"({"code":"23505","message":"duplicate key"})";
    struct Case {
        const char *name;
        Reply reply;
        std::optional<AuthError> error;
    };
    // An error body becomes the message as a whole, so the 409 keeps its raw JSON instead of only
    // "duplicate key". Bytes that are not UTF-8 give the fixed text "Snippet sync failed", and a
    // redirect is reported as a 302 with an empty message.
    const Case cases[] = {
        {"201", Reply{201, "ignored \xff", {}, 0, true}, std::nullopt},
        {"204", Reply{204, {}, {}, 0, true}, std::nullopt},
        {"409 body as message", Reply{409, conflict, {}, 0, true},
         AuthError::serverError(409, QString::fromUtf8(conflict))},
        {"401 plain text", Reply::text(401, "JWT expired"), AuthError::serverError(401, QStringLiteral("JWT expired"))},
        {"400 not UTF-8", Reply{400, "\xff", {}, 0, true},
         AuthError::serverError(400, QStringLiteral("Snippet sync failed"))},
        {"302 not followed", Reply::redirect(QStringLiteral("/elsewhere")), AuthError::serverError(302, QString())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault(snippetsPath, c.reply, 1);
        const std::exception_ptr failure =
            failureOf(client.backupSnippets(entries, QStringLiteral("user-1"), grant.accessToken));
        EXPECT_EQ(errorOf<AuthError>(failure), c.error);
        // For the success cases this also rules out a failure of some type other than AuthError.
        EXPECT_EQ(bool(failure), bool(c.error));
    }
}

TEST_F(AccountRequestsTest, ManagerBackupRefreshesAnExpiredTokenOnceFirst)
{
    startManager();
    // With nothing stored, the manager refuses the backup itself and the server sees no request.
    EXPECT_EQ(errorOf<AuthError>(failureOf(manager->backupDictionarySnippets(entries))), AuthError::unauthenticated());
    EXPECT_TRUE(server.requests(snippetsPath).isEmpty());
    manager.reset();

    signedInManager(QStringLiteral("user-1"));
    const QString old = *stored(Key::accessToken);
    // An hour later the stored token is stale, so the manager has to refresh before uploading. The
    // upload must then carry the new token, which is also the one now stored.
    clock.advance(3600);
    awaitResult(manager->backupDictionarySnippets(entries));
    EXPECT_EQ(tokenRequests(), 1);
    const QList<AccountTestServer::Request> sent = server.requests(snippetsPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_NE(sent[0].bearer(), old);
    EXPECT_EQ(sent[0].bearer(), stored(Key::accessToken));
    EXPECT_EQ(server.snippetRows().size(), 2);
}

// Without an access token the client key stands in: it is sent as the apikey header and as the
// bearer token.
TEST_F(AccountRequestsTest, TicketBody)
{
    const SupportTicketSubmitResult result = awaitResult(client.submitSupportTicket(ticket(), std::nullopt));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.referenceCode, "QV-000001");
    ASSERT_EQ(server.requests().size(), 1);
    const AccountTestServer::Request request = server.requests()[0];
    EXPECT_EQ(request.header("apikey"), "test-anon-key");
    EXPECT_EQ(request.header("Authorization"), "Bearer test-anon-key");
    // Compared as a whole object, so an additional key fails the test just as a missing one does.
    // Ten values went into the ticket and eight keys come out.
    EXPECT_EQ(request.json(), (QJsonObject{{QStringLiteral("p_requester_name"), QString()},
                                          {QStringLiteral("p_requester_email"), QStringLiteral("ada@example.com")},
                                          {QStringLiteral("p_category"), QStringLiteral("bug")},
                                          {QStringLiteral("p_subject"), QStringLiteral("Dictation stops")},
                                          {QStringLiteral("p_message"), QStringLiteral("It stops after a minute.")},
                                          {QStringLiteral("p_priority"), QStringLiteral("high")},
                                          {QStringLiteral("p_source"), QStringLiteral("mac_app")},
                                          {QStringLiteral("p_app_version"), QStringLiteral("1.2.0")}}));
}

TEST_F(AccountRequestsTest, TicketReplies)
{
    // The last three fields have defaults, so a case that expects an exception can stop after its
    // error.
    struct Case {
        const char *name;
        Reply reply;
        std::optional<AuthError> error;
        bool ok = false;
        std::optional<QString> errorText = std::nullopt;
        std::optional<QString> reference = std::nullopt;
    };
    // A body with a readable "ok" is a result whatever the status, so the 500 reply returns "Rate
    // limited" without throwing. Without "ok" even a 200 is an error that carries the whole body
    // as its message.
    const Case cases[] = {
        {"500 with ok false", Reply::json(500, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Rate limited")}}),
         std::nullopt, false, QStringLiteral("Rate limited")},
        {"200 without ok", Reply{200, R"({"message":"thanks"})", {}, 0, true},
         AuthError::serverError(200, QStringLiteral(R"({"message":"thanks"})"))},
        {"401 plain text", Reply::text(401, "Invalid API key"), AuthError::serverError(401, QStringLiteral("Invalid API key"))},
        {"400 not UTF-8", Reply{400, "\xff", {}, 0, true},
         AuthError::serverError(400, QStringLiteral("Support request failed"))},
        {"ok without reference", Reply::json(200, {{QStringLiteral("ok"), true}}), std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault(ticketPath, c.reply, 1);
        QFuture<SupportTicketSubmitResult> call = client.submitSupportTicket(ticket(), std::nullopt);
        const std::exception_ptr failure = failureOf(call);
        EXPECT_EQ(errorOf<AuthError>(failure), c.error);
        // When a QFuture holds an exception, result() throws it again, so the result is read only
        // for cases that expect none.
        if (c.error)
            continue;
        ASSERT_FALSE(failure);
        EXPECT_EQ(call.result().ok, c.ok);
        EXPECT_EQ(call.result().error, c.errorText);
        EXPECT_EQ(call.result().referenceCode, c.reference);
    }
}

// A signed-out user can still submit a ticket, which is then stored without a user id and causes
// no token refresh. With a session, a stale token is refreshed first and the ticket belongs to the
// user.
TEST_F(AccountRequestsTest, ManagerTicketUsesTheSessionOrTheClientKey)
{
    startManager();
    SupportTicketSubmitResult result = awaitResult(manager->submitSupportTicket(ticket()));
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(server.tickets().size(), 1);
    EXPECT_EQ(server.tickets()[0].userId, std::nullopt);
    EXPECT_EQ(tokenRequests(), 0);
    manager.reset();

    signedInManager(QStringLiteral("user-1"));
    const QString old = *stored(Key::accessToken);
    clock.advance(3600);
    result = awaitResult(manager->submitSupportTicket(ticket()));
    // The server numbers tickets across both managers, so this second one continues the count.
    EXPECT_EQ(result.referenceCode, "QV-000002");
    EXPECT_EQ(tokenRequests(), 1);
    ASSERT_EQ(server.tickets().size(), 2);
    EXPECT_EQ(server.tickets()[1].userId, "user-1");
    EXPECT_NE(server.requests(ticketPath)[0].bearer(), old);
}

} // namespace
