/*
 * Runs the account session on top of a started manager and checks what it reports: signed in or
 * not, the user's email and the change signal. One test starts from a stored session and signs
 * out. The other starts signed out and feeds in callback URLs until one matches the pending
 * sign-in.
 */
#include "../../VesparoCore/Account/AccountHarness.h"

#include "Shell/AuthManagerAccountSession.h"

#include <QUrlQuery>

namespace {

class AuthManagerAccountSessionTest : public AccountTest {};

} // namespace

TEST_F(AuthManagerAccountSessionTest, ShowsTheRestoredUserAndFollowsSignOut)
{
    // The session has to be stored before startManager() runs, since the manager restores it on
    // starting.
    storeSession(QStringLiteral("user-1"));
    AuthManagerAccountSession session(startManager());
    EXPECT_TRUE(session.isAuthenticated());
    EXPECT_EQ(session.currentUserEmail(), QStringLiteral("ada@example.com"));

    QList<bool> announced;
    QObject::connect(&session, &AccountSession::isAuthenticatedChanged, &session,
                     [&](bool authenticated) { announced << authenticated; });
    manager->signOut();
    EXPECT_FALSE(session.isAuthenticated());
    EXPECT_EQ(session.currentUserEmail(), std::nullopt);
    // Guards last(), which must not be called on an empty list.
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_FALSE(announced.last());
}

TEST_F(AuthManagerAccountSessionTest, OnlyTheCallbackOfThePendingSignInSignsInAndItsUserShows)
{
    AuthManagerAccountSession session(startManager());
    EXPECT_FALSE(session.isAuthenticated());
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-2"));
    const auto callback = [&](const QString &state) {
        return QStringLiteral("quilvo://auth/callback#access_token=%1&refresh_token=%2&state=%3")
            .arg(grant.accessToken, grant.refreshToken, state);
    };

    EXPECT_FALSE(session.handleCallback(QStringLiteral("https://example.org/auth/callback")));
    // Taken (the account page shows why it was refused), but no sign-in was started.
    EXPECT_TRUE(session.handleCallback(callback(QStringLiteral("forged"))));
    spinEventLoop();
    EXPECT_FALSE(session.isAuthenticated());

    // The state is made by beginWebAuth() and travels in its URL's query, so the matching callback
    // can only be built after this call.
    const QString state = QUrlQuery(manager->beginWebAuth()).queryItemValue(QStringLiteral("state"));
    ASSERT_FALSE(state.isEmpty());
    int announcements = 0;
    QObject::connect(&session, &AccountSession::isAuthenticatedChanged, &session, [&] { ++announcements; });
    EXPECT_TRUE(session.handleCallback(callback(state)));
    ASSERT_TRUE(waitUntil([&] { return session.isAuthenticated(); }));
    // The email is awaited separately because it may arrive later than the signed-in flag.
    ASSERT_TRUE(waitUntil([&] { return session.currentUserEmail().has_value(); }));
    EXPECT_EQ(session.currentUserEmail(), QStringLiteral("grace@example.com"));
    EXPECT_GE(announcements, 1);
}
