// The Account page's behaviour, driven against the session manager and the
// account test service.
#include "AccountPagesTestSupport.h"

#include "AccountPages/AccountPageModel.h"
#include "Platform/LocaleDates.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>

namespace {

// Drives an AccountPageModel through its public calls and compares what it then shows with the
// session manager, the account test service and the keyring behind it. Tests take the page from
// pageFor, which records copied texts and navigation events, or from shownPage, which also signs
// in and lets the first requests finish; a few build their own model to get its default clipboard
// or an unrecorded toggle. Replies arrive through the event loop, so an expected result is awaited
// with waitUntil, while spinEventLoop gives an unwanted request or sign-in time to show itself
// before its absence is checked.
class AccountPageModelTest : public AccountPagesTest {
protected:
    // Replaces the fixture's page, so a reference from an earlier call dangles once this is called
    // again. A manager has to be started first, since the page is built on it.
    AccountPageModel &pageFor(AuthManager &auth)
    {
        // The toggle callback and the home signal write to the same list, which is what lets a
        // test check their order as well as their number.
        page = std::make_unique<AccountPageModel>(auth, settings, dictionary, [this] { events.append("toggle"); });
        // Takes the place of the page's own copying, so tests that use this page leave the system
        // clipboard alone.
        page->setTextCopier([this](const QString &text) { copied.append(text); });
        QObject::connect(page.get(), &AccountPageModel::homeRequested, [this] { events.append("home"); });
        return *page;
    }

    // Signed in as user-1 with the page shown once and its requests done.
    AccountPageModel &shownPage()
    {
        AccountPageModel &model = pageFor(signedInManager());
        model.pageAppeared();
        // Both halves are needed: the loading flag is also false before the first request has gone
        // out, and a request that has arrived may not have been answered yet.
        EXPECT_TRUE(waitUntil([this] { return !deviceRequests().isEmpty() && !manager->isLoadingDeviceSessions(); }));
        // Later checks read deviceRequests().first(), which has to be a request of the test itself
        // and not one left over from signing in or appearing.
        server.clearRequests();
        return model;
    }

    // Declared in the derived fixture, so it is destroyed before the inherited settings and
    // dictionary it was built with.
    std::unique_ptr<AccountPageModel> page;
    // The texts handed to the copier, oldest first.
    QStringList copied;
    // "home" and "toggle" in the order they happened.
    QStringList events;
};

// Two copies in a row show that each call makes a new state value and thereby retires the one
// before it.
TEST_F(AccountPageModelTest, CopyLoginURLCopiesAFreshSignInAddressWithoutOpeningTheBrowser)
{
    AccountPageModel &model = pageFor(startManager());
    model.copyLoginURL();
    model.copyLoginURL();

    ASSERT_EQ(copied.size(), 2);
    // Copying is no sign-in attempt of this page: it must not put the page into the waiting state
    // that signInWithWeb does.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(model.isWaitingForBrowser());
    const QString first = QUrlQuery(QUrl(copied[0])).queryItemValue(QStringLiteral("state"));
    const QString second = QUrlQuery(QUrl(copied[1])).queryItemValue(QStringLiteral("state"));
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(QUrlQuery(QUrl(copied[1])).queryItemValue(QStringLiteral("redirect_to")), "quilvo://auth/callback");

    // The copied address signs in, and only the latest one does.
    const AccountTestServer::Grant grant = server.signIn(QStringLiteral("user-1"));
    // Both callbacks carry the same valid tokens and differ only in the state, so a refusal of the
    // first can only come from its state.
    const QString callback = QStringLiteral("quilvo://auth/callback#access_token=%1&refresh_token=%2&state=%3");
    manager->handleCallback(callback.arg(grant.accessToken, grant.refreshToken, first));
    // Without this turn of the event loop the next check could pass merely because a wrongly
    // accepted callback had not been worked off yet.
    spinEventLoop();
    EXPECT_FALSE(manager->isAuthenticated());
    manager->handleCallback(callback.arg(grant.accessToken, grant.refreshToken, second));
    EXPECT_TRUE(waitUntil([&] { return manager->isAuthenticated(); }));
}

TEST_F(AccountPageModelTest, TheClipboardKeepsOnlyTheAddressAsPlainText)
{
    // Built without pageFor because that would swap the copier, and the default path to the real
    // clipboard is what is tested here.
    AccountPageModel model(startManager(), settings, dictionary, {});
    // The clipboard takes ownership of this object. It holds HTML as well as text so that a format
    // left behind by the copy would show up in the list of formats.
    auto *earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>earlier</b>"));
    earlier->setText(QStringLiteral("earlier"));
    QGuiApplication::clipboard()->setMimeData(earlier);

    model.copyLoginURL();

    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    // Compares the whole list, so an additional format fails as much as a missing one.
    EXPECT_EQ(now->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_TRUE(now->text().startsWith(server.url().toString()));
}

// Follows one attempt to a failure and a second one to a cancellation, since either way the page
// has to stop waiting.
TEST_F(AccountPageModelTest, WebSignInWaitsForTheBrowserAndShowsThePortalsError)
{
    AccountPageModel &model = pageFor(startManager());
    model.signInWithWeb();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(model.isWaitingForBrowser());

    // The state comes from the address just opened, which ties the callback below to this attempt.
    const QString state = QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
    manager->handleCallback(QStringLiteral("quilvo://auth/callback#error_description=Link+expired&state=") + state);
    EXPECT_FALSE(model.isWaitingForBrowser());
    // The plus sign in the callback stands for a space, so "Link+expired" has to be decoded before
    // it is shown.
    EXPECT_EQ(model.signInError(), QStringLiteral("Link expired"));

    // A new attempt drops the error of the last one at once, before the portal has answered.
    model.signInWithWeb();
    EXPECT_EQ(model.signInError(), std::nullopt);
    model.cancelWebSignIn();
    EXPECT_FALSE(model.isWaitingForBrowser());
}

TEST_F(AccountPageModelTest, ListenNowShowsHomeBeforeTogglingTheTake)
{
    AccountPageModel &model = pageFor(startManager());
    model.listenNow();
    // Home has to come first, and comparing the full list also rules out a second toggle.
    EXPECT_EQ(events, (QStringList{"home", "toggle"}));
}

// Appears twice, first without and then with an email change pending, because only the second case
// may cost a request for the user.
TEST_F(AccountPageModelTest, AppearingFillsTheDraftsRegistersThisComputerAndChecksAPendingEmailChange)
{
    AccountPageModel &model = pageFor(signedInManager());
    // Drops what signing in has sent, so the counts below belong to pageAppeared alone.
    server.clearRequests();
    model.pageAppeared();
    EXPECT_EQ(model.profileNameDraft(), "Ada Lovelace");
    EXPECT_EQ(model.profileEmailDraft(), "ada@example.com");
    ASSERT_TRUE(waitUntil([this] { return !manager->isLoadingDeviceSessions() && !deviceRequests().isEmpty(); }));
    // One more turn, so a user request sent late would be counted before the check for zero.
    spinEventLoop();
    // No pending change: the user is not fetched again.
    EXPECT_EQ(userRequests(), 0);
    EXPECT_EQ(deviceRequests().first().json().value("action").toString(), "register");

    // A change waiting for confirmation: the next appearance looks it up, and
    // the card goes once the service has taken the new address.
    ASSERT_TRUE(awaitResult(manager->updateEmailAddress(QStringLiteral("ada@new.example"))));
    EXPECT_EQ(model.pendingEmail(), QStringLiteral("ada@new.example"));
    // Confirms on the service only. The manager still holds the pending address until the page
    // appears again and asks.
    server.confirmEmailChange(QStringLiteral("user-1"));
    server.clearRequests();
    model.pageAppeared();
    EXPECT_TRUE(waitUntil([&] { return !model.pendingEmail(); }));
    // At least one lookup is required; the exact number is left open.
    EXPECT_GE(userRequests(), 1);
}

// The new user is applied straight to the manager with no further call to the page, so the page
// must notice the change of user by itself.
TEST_F(AccountPageModelTest, AnotherUserRefillsTheDraftsButKeepsTheMessages)
{
    AccountPageModel &model = shownPage();
    // Reported before the switch, so it is there to be lost if refilling the drafts also cleared
    // the messages.
    manager->reportProfileError(QStringLiteral("kept"));
    SupabaseUser grace;
    grace.id = QStringLiteral("user-2");
    grace.email = QStringLiteral("grace@example.com");
    manager->applyUser(grace);
    EXPECT_EQ(model.profileEmailDraft(), "grace@example.com");
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "kept");
}

// The same model is asked three times without pageAppeared in between, so the shown values have to
// follow the keyring's contents and not what was there when the model was built.
TEST_F(AccountPageModelTest, ShownProfileFallsBackToTheKeyringThenToPlaceholders)
{
    // No user record: what the keyring holds, else the placeholders.
    AccountPageModel model(startManager(), settings, dictionary, {});
    EXPECT_EQ(model.shownName(), "Quilvo User");
    EXPECT_EQ(model.shownEmail(), "—");
    EXPECT_EQ(model.shownUserId(), std::nullopt);

    manager->sessionItems().save(QStringLiteral("Ada K."), Key::userFullName);
    manager->sessionItems().save(QStringLiteral("ada@example.com"), Key::userEmail);
    manager->sessionItems().save(QStringLiteral("user-1"), Key::userId);
    EXPECT_EQ(model.shownName(), "Ada K.");
    EXPECT_EQ(model.shownEmail(), "ada@example.com");
    EXPECT_EQ(model.shownUserId(), QStringLiteral("user-1"));

    // A keyring that cannot be read counts as holding nothing.
    keyringSettled();
    secrets.setAvailable(false);
    // The values were readable a moment ago. Reading them again with the keyring gone must bring
    // back the placeholders and not keep the last good values.
    manager->sessionItems().reload(nullptr, {});
    keyringSettled();
    EXPECT_EQ(model.shownName(), "Quilvo User");
    EXPECT_EQ(model.shownUserId(), std::nullopt);
}

TEST_F(AccountPageModelTest, AUserWithoutAFullNameEditsFromTheKeyringOrNothing)
{
    AccountPageModel &model = pageFor(signedInManager(QStringLiteral("user-2")));
    model.pageAppeared();
    EXPECT_EQ(model.shownName(), "grace");
    model.editProfile();
    EXPECT_TRUE(model.isEditingProfile());
    EXPECT_EQ(model.profileNameDraft(), "");
    EXPECT_FALSE(model.canSaveName());
    // Spaces and a line break alone count as no name.
    model.setProfileNameDraft(QStringLiteral("   \n"));
    EXPECT_FALSE(model.canSaveName());
    // Spaces around a real name do not block saving.
    model.setProfileNameDraft(QStringLiteral("  Grace  "));
    EXPECT_TRUE(model.canSaveName());
}

// Saves the same draft twice, first against a failing service and then against a working one, to
// show that a failure costs the user nothing typed.
TEST_F(AccountPageModelTest, SavingTheNameLeavesEditModeOnlyWhenTheServiceTookIt)
{
    AccountPageModel &model = shownPage();
    model.editProfile();
    model.setProfileNameDraft(QStringLiteral("Ada B."));

    AccountTestServer::Reply down = AccountTestServer::Reply::text(500, "down");
    // The delay keeps the update in flight long enough for the checks of the busy state to see it.
    down.delayMs = 150;
    // The last argument limits the fault to one request, so the second saveName reaches the normal
    // service without clearing anything.
    server.setFault(QStringLiteral("/auth/v1/user"), down, 1);
    model.saveName();
    ASSERT_TRUE(waitUntil([&] { return manager->isUpdatingProfile(); }));
    // The name, pending email and password actions are all blocked while a profile update runs, so
    // a second change cannot start on top of it.
    EXPECT_FALSE(model.canSaveName());
    EXPECT_FALSE(model.canUsePendingEmailButtons());
    EXPECT_FALSE(model.canUpdatePassword());
    ASSERT_TRUE(waitUntil([&] { return !manager->isUpdatingProfile(); }));
    // Lets anything that still follows the failed reply run first; leaving edit mode late would
    // otherwise go unseen.
    spinEventLoop(50);
    EXPECT_TRUE(model.isEditingProfile());
    EXPECT_EQ(model.profileNameDraft(), "Ada B.");
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isError);

    model.saveName();
    // Leaving edit mode is the sign of success here. The manager's updating flag would end on a
    // failure as well.
    ASSERT_TRUE(waitUntil([&] { return !model.isEditingProfile(); }));
    EXPECT_EQ(server.user(QStringLiteral("user-1"))->userMetadata.value("full_name").toString(), "Ada B.");
    ASSERT_TRUE(model.notice());
    EXPECT_FALSE(model.notice()->isError);

    // An error reported afterwards wins over the success text.
    manager->reportProfileError(QStringLiteral("Something else"));
    // The success text from the save is still in place at this point, so this shows which of the
    // two the page prefers.
    EXPECT_EQ(model.notice()->text, "Something else");
    EXPECT_TRUE(model.notice()->isError);
}

// The half-typed address is never sent; cancelling takes the draft back from the signed-in user.
TEST_F(AccountPageModelTest, CancellingTheProfileEditRefillsTheDraftsAndClearsMessages)
{
    AccountPageModel &model = shownPage();
    model.editProfile();
    model.setProfileEmailDraft(QStringLiteral("typo@"));
    manager->reportProfileError(QStringLiteral("old"));
    model.cancelProfileEdit();
    EXPECT_FALSE(model.isEditingProfile());
    EXPECT_EQ(model.profileEmailDraft(), "ada@example.com");
    EXPECT_EQ(model.notice(), std::nullopt);
}

// Length is counted in visible characters, not in code units: seven accented letters make 14 code
// units and are still refused. Spaces count too, so eight of them pass, unlike in a name, where
// blanks alone are not enough.
TEST_F(AccountPageModelTest, PasswordUpdateNeedsEightCharactersAsTheUserSeesThem)
{
    AccountPageModel &model = shownPage();
    model.changePassword();
    const struct {
        QString password;
        bool allowed;
    } cases[] = {
        {QStringLiteral("1234567"), false},
        {QStringLiteral("12345678"), true},
        // Seven letters, each an e with a combining accent (14 code units).
        {QString(7, QChar(u'e')).replace(QStringLiteral("e"), QStringLiteral("e\u0301")), false},
        {QStringLiteral("       "), false},
        {QStringLiteral("        "), true},
    };
    // The confirmation draft stays empty throughout, so canUpdatePassword does not depend on it. A
    // mismatch is found only when updatePassword is called.
    for (const auto &c : cases) {
        model.setNewPasswordDraft(c.password);
        // On a failure this prints the length in code units, which for the accented case is 14 and
        // not the 7 that counts.
        EXPECT_EQ(model.canUpdatePassword(), c.allowed) << c.password.size();
    }
}

TEST_F(AccountPageModelTest, AMismatchIsReportedAndNothingIsSent)
{
    AccountPageModel &model = shownPage();
    model.changePassword();
    model.setNewPasswordDraft(QStringLiteral("correct horse"));
    // Differs by one trailing space, so the two drafts must be compared exactly, without trimming.
    model.setConfirmPasswordDraft(QStringLiteral("correct horse "));
    model.updatePassword();
    spinEventLoop();
    // The comparison comes before any request, so the service must not have heard of the attempt.
    EXPECT_TRUE(server.requests(QStringLiteral("/auth/v1/user")).isEmpty());
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "New password and confirmation do not match.");
    EXPECT_TRUE(model.isEditingPassword());
    // The drafts stay as typed, so the user can correct one of them without entering both again.
    EXPECT_EQ(model.confirmPasswordDraft(), "correct horse ");
}

TEST_F(AccountPageModelTest, AnUpdatedPasswordEmptiesTheDraftsAndLeavesEditMode)
{
    AccountPageModel &model = shownPage();
    // Gives the service a password to compare the current password draft with; the second half
    // relies on that comparison failing.
    server.setPassword(QStringLiteral("user-1"), QStringLiteral("old password"));
    model.changePassword();
    model.setCurrentPasswordDraft(QStringLiteral("old password"));
    model.setNewPasswordDraft(QStringLiteral("new password 1"));
    model.setConfirmPasswordDraft(QStringLiteral("new password 1"));
    model.updatePassword();
    ASSERT_TRUE(waitUntil([&] { return !model.isEditingPassword(); }));
    // Asks the service itself, as leaving edit mode alone would not prove that the new password
    // was stored.
    EXPECT_TRUE(server.passwordMatches(QStringLiteral("user-1"), QStringLiteral("new password 1")));
    EXPECT_TRUE(model.currentPasswordDraft().isEmpty());
    EXPECT_TRUE(model.newPasswordDraft().isEmpty());
    EXPECT_TRUE(model.confirmPasswordDraft().isEmpty());

    // A wrong current password keeps the card as it was.
    model.changePassword();
    model.setCurrentPasswordDraft(QStringLiteral("wrong one"));
    model.setNewPasswordDraft(QStringLiteral("newer password"));
    model.setConfirmPasswordDraft(QStringLiteral("newer password"));
    model.updatePassword();
    // Looks for an error and not for just any notice, because a success text from the first update
    // would end the wait too early.
    ASSERT_TRUE(waitUntil([&] { return model.notice() && model.notice()->isError; }));
    spinEventLoop(50);
    EXPECT_TRUE(model.isEditingPassword());
    EXPECT_EQ(model.newPasswordDraft(), "newer password");
}

// Feeds the page a hand-written device list to pin down the fallbacks: an upper-case platform is
// still recognised, an empty label becomes the platform's name, a missing platform counts as a
// Mac, and a date that cannot be read is shown as received.
TEST_F(AccountPageModelTest, DeviceRowsFollowTheServicesList)
{
    // Set before signing in, so the device requests made on the way in already get this list.
    server.route("POST", QStringLiteral("/functions/v1/manage-device-sessions"), [](const AccountTestServer::Request &) {
        auto row = [](const char *id, QJsonObject extra) {
            extra.insert("id", QString::fromLatin1(id));
            extra.insert("device_hash", "h");
            return extra;
        };
        const QJsonArray sessions{
            row("own", {{"platform", "mac"}, {"device_label", "Ada’s Laptop"}, {"is_current", true},
                        {"last_seen_at", "2024-05-01T10:00:00Z"}}),
            row("win", {{"platform", "WINDOWS"}, {"device_label", ""}, {"last_seen_at", "2024-05-01T10:00:00.250Z"}}),
            row("bare", {{"is_current", false}}),
            row("odd", {{"platform", "linux"}, {"device_label", "Box"}, {"last_seen_at", "yesterday"}}),
        };
        return AccountTestServer::Reply::json(200, {{"ok", true}, {"sessions", sessions}});
    });
    AccountPageModel &model = pageFor(signedInManager());
    // A fixed locale and time zone keep the expected texts the same on every machine.
    model.setDateLocale(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    const QString friendly = LocaleDates::mediumDate(QDate(2024, 5, 1), QLocale(QLocale::English, QLocale::UnitedStates))
        + QLatin1Char(' ') + LocaleDates::shortTime(QTime(10, 0), QLocale(QLocale::English, QLocale::UnitedStates));

    // pageAppeared has not been called: the rows are already there from signing in.
    const QList<AccountPageModel::DeviceRow> rows = model.deviceRows();
    ASSERT_EQ(rows.size(), 4);
    // The first row also has a last-seen date, but being this computer takes precedence over it.
    // The row with neither date nor current flag gets no status at all.
    const struct {
        QString symbol, name, platform;
        std::optional<QString> status;
        bool own;
    } expected[] = {
        {"laptopcomputer", "Ada’s Laptop", "Mac", QStringLiteral("This computer"), true},
        {"pc", "Windows PC", "Windows PC", QStringLiteral("Last seen ") + friendly, false},
        {"laptopcomputer", "Mac", "Mac", std::nullopt, false},
        {"laptopcomputer", "Box", "Linux PC", QStringLiteral("Last seen yesterday"), false},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].symbol, expected[i].symbol) << i;
        EXPECT_EQ(rows[i].name, expected[i].name) << i;
        EXPECT_EQ(rows[i].platform, expected[i].platform) << i;
        EXPECT_EQ(rows[i].status, expected[i].status) << i;
        EXPECT_EQ(rows[i].isThisComputer, expected[i].own) << i;
    }
    EXPECT_TRUE(model.showsSignOutOtherDevices());
    EXPECT_FALSE(model.showsDeviceLoadingLine());
}

// A timestamp is turned into a date only if it has a full date, a "T", a time and an offset;
// anything else comes back unchanged, so the user sees what the service sent.
TEST_F(AccountPageModelTest, FriendlyDatesReadInternetTimeStampsOnly)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The readable inputs all name this one instant: 12:00 at +02:00 and 05:30 at -04:30 are both
    // 10:00 UTC. Fractions of a second do not show.
    const QString tenUtc = LocaleDates::mediumDate(QDate(2024, 5, 1), us) + QLatin1Char(' ')
        + LocaleDates::shortTime(QTime(10, 0), us);
    // The unchanged cases each break one thing: no time, a day that February lacks, no offset, a
    // space for the "T", and an offset of three digits.
    const struct {
        const char *timestamp;
        QString shown;
    } cases[] = {
        {"2024-05-01T10:00:00.123Z", tenUtc},
        {"2024-05-01T10:00:00.123456+00:00", tenUtc},
        {"2024-05-01T12:00:00+02:00", tenUtc},
        {"2024-05-01T05:30:00-04:30", tenUtc},
        {"2024-05-01T10:00:00+00:00", tenUtc},
        {"yesterday", "yesterday"},
        {"2024-05-01", "2024-05-01"},
        {"2024-02-30T10:00:00Z", "2024-02-30T10:00:00Z"},
        {"2024-05-01T10:00:00", "2024-05-01T10:00:00"},
        {"2024-05-01 10:00:00Z", "2024-05-01 10:00:00Z"},
        // The letters in lower case, and an offset without its colon.
        {"2024-05-01t10:00:00z", tenUtc},
        {"2024-05-01t10:00:00.5Z", tenUtc},
        {"2024-05-01T10:00:00+0000", tenUtc},
        {"2024-05-01T12:00:00.250+0200", tenUtc},
        {"2024-05-01T10:00:00+000", "2024-05-01T10:00:00+000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccountPageModel::friendlyDeviceDate(QString::fromLatin1(c.timestamp), us, QTimeZone::utc()), c.shown)
            << c.timestamp;
}

TEST_F(AccountPageModelTest, RevokingADeviceAsksFirstAndSendsItsKey)
{
    AccountPageModel &model = shownPage();
    const QString other = server.addDevice(QStringLiteral("user-1"), QStringLiteral("other-session"),
                                           QStringLiteral("Grace’s Desk"));
    Q_UNUSED(other);
    // Brings the new device into the manager's list; the page reads its rows from there.
    awaitResult(manager->refreshDeviceSessionsOnly());
    // The refresh above was a device request too, and the first one recorded below has to be the
    // revocation.
    server.clearRequests();
    std::optional<DeviceSessionInfo> target;
    for (const AccountPageModel::DeviceRow &row : model.deviceRows()) {
        if (!row.isThisComputer)
            target = row.session;
    }
    ASSERT_TRUE(target);

    model.askToRevoke(*target);
    EXPECT_EQ(model.sessionToRevoke(), target);
    model.revokeDismissed();
    EXPECT_EQ(model.sessionToRevoke(), std::nullopt);
    // Dismissing must send nothing, so time is given for a request that should not come.
    spinEventLoop(50);
    EXPECT_TRUE(deviceRequests().isEmpty());

    model.askToRevoke(*target);
    model.revokeConfirmed();
    // The question closes on confirming, without waiting for the service's answer.
    EXPECT_EQ(model.sessionToRevoke(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !deviceRequests().isEmpty() && !manager->isLoadingDeviceSessions(); }));
    const QJsonObject body = deviceRequests().first().json();
    EXPECT_EQ(body.value("action").toString(), "revoke");
    // The request names the session by the key it was added under, not by its label.
    EXPECT_EQ(body.value("target_session_id").toString(), "other-session");
    // With the only other device gone there is nothing left to sign out, so the action is hidden.
    EXPECT_FALSE(model.showsSignOutOtherDevices());
}

// Goes through the question twice, dismissed and then confirmed, so the single request seen at the
// end can only come from confirming.
TEST_F(AccountPageModelTest, SigningOutOtherDevicesAsksFirst)
{
    AccountPageModel &model = shownPage();
    model.askToRevokeOthers();
    EXPECT_TRUE(model.isConfirmingRevokeOthers());
    model.revokeOthersDismissed();
    spinEventLoop(50);
    EXPECT_TRUE(deviceRequests().isEmpty());
    model.askToRevokeOthers();
    model.revokeOthersConfirmed();
    // Checked before the event loop turns: the question is closed by the call itself, not by the
    // reply.
    EXPECT_FALSE(model.isConfirmingRevokeOthers());
    ASSERT_TRUE(waitUntil([&] { return !deviceRequests().isEmpty(); }));
    EXPECT_EQ(deviceRequests().first().json().value("action").toString(), "revoke_others");
}

TEST_F(AccountPageModelTest, DictionaryUploadReportsItsOutcome)
{
    AccountPageModel &model = shownPage();
    model.syncDictionarySnippets();
    // Refused on the spot, so there is nothing to wait for.
    EXPECT_EQ(model.syncStatusMessage(), QStringLiteral("Cloud sync is turned off"));

    model.setCloudSyncEnabled(true);
    EXPECT_TRUE(settings.dictionaryCloudSyncEnabled());
    model.syncDictionarySnippets();
    EXPECT_TRUE(model.isSyncingDictionary());
    // Starting an upload removes the earlier message at once, so an old outcome is not read as the
    // new one.
    EXPECT_EQ(model.syncStatusMessage(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !model.isSyncingDictionary(); }));
    // An empty dictionary is still a successful upload and reports its zero.
    EXPECT_EQ(model.syncStatusMessage(), QStringLiteral("Synced 0 snippets"));

    ASSERT_TRUE(dictionary.upsert(QStringLiteral("q v"), QStringLiteral("Quilvo"), DictionaryOrigin::manual));
    model.syncDictionarySnippets();
    ASSERT_TRUE(waitUntil([&] { return !model.isSyncingDictionary(); }));
    EXPECT_EQ(model.syncStatusMessage(), QStringLiteral("Synced 1 snippets"));
    // The message alone could be wrong; this checks that the row reached the service.
    EXPECT_EQ(server.snippetRows().size(), 1);

    server.setFault(QStringLiteral("/rest/v1/dictionary_snippets"), AccountTestServer::Reply::text(500, "busy"), 1);
    model.syncDictionarySnippets();
    ASSERT_TRUE(waitUntil([&] { return !model.isSyncingDictionary(); }));
    ASSERT_TRUE(model.syncStatusMessage());
    // Only the prefix is fixed here, as the rest depends on how the failure is worded.
    EXPECT_TRUE(model.syncStatusMessage()->startsWith("Sync error: ")) << model.syncStatusMessage()->toStdString();

    // The switch hides the message without forgetting it.
    model.setCloudSyncEnabled(false);
    EXPECT_TRUE(model.syncStatusMessage()->startsWith("Sync error: "));
}

// An error may arrive without any text. The page then has to say something general and not show an
// empty line.
TEST_F(AccountPageModelTest, FailuresWithoutWordsShowTheGenericText)
{
    using Reply = AccountTestServer::Reply;
    AccountPageModel &model = shownPage();
    // A devices call answered 204 with no body.
    server.setFault(QStringLiteral("/functions/v1/manage-device-sessions"), Reply::text(204, ""));
    model.refreshDevices();
    // Waits for the error to be present, not for it to have text: the optional is set and holds an
    // empty string, as the next check shows.
    ASSERT_TRUE(waitUntil([&] { return !manager->isLoadingDeviceSessions() && manager->deviceSessionsError(); }));
    EXPECT_EQ(manager->deviceSessionsError(), QString());
    EXPECT_EQ(model.deviceError(), genericFailureText());
    // This fault was set without a limit, so it would go on answering device calls until removed.
    server.clearFaults();

    model.setCloudSyncEnabled(true);
    ASSERT_TRUE(dictionary.upsert(QStringLiteral("q v"), QStringLiteral("Quilvo"), DictionaryOrigin::manual));
    server.setFault(QStringLiteral("/rest/v1/dictionary_snippets"), Reply::text(400, ""), 1);
    model.syncDictionarySnippets();
    ASSERT_TRUE(waitUntil([&] { return !model.isSyncingDictionary(); }));
    EXPECT_EQ(model.syncStatusMessage(), QStringLiteral("Sync error: ") + genericFailureText());
}

// The change and the new sign-in are separate requests, and only the second fails here. The user
// is signed out with the new password already in force, which the message must make clear.
TEST_F(AccountPageModelTest, APasswordChangeThatSignsOutSaysSoOnTheSignedOutPage)
{
    AccountPageModel &model = shownPage();
    // The password changes, but signing in again with it fails.
    server.setFault(QStringLiteral("/auth/v1/token"), AccountTestServer::Reply::text(503, "down"), 1);
    model.changePassword();
    model.setNewPasswordDraft(QStringLiteral("new password 1"));
    model.setConfirmPasswordDraft(QStringLiteral("new password 1"));
    model.updatePassword();
    ASSERT_TRUE(waitUntil([&] { return !manager->isAuthenticated(); }));
    ASSERT_TRUE(model.signInError());
    EXPECT_TRUE(model.signInError()->startsWith(
        QStringLiteral("Password was changed, but this computer could not keep you signed in.")))
        << model.signInError()->toStdString();

    // Signing in again is the answer: the message has been read.
    model.signInWithWeb();
    EXPECT_EQ(model.signInError(), std::nullopt);
}

TEST_F(AccountPageModelTest, WithoutAKeyringThePageSaysTheSignInIsNotKept)
{
    // Has to come before the manager starts, so that the whole sign-in takes place without a
    // keyring.
    secrets.setAvailable(false);
    AccountPageModel &model = pageFor(startManager());
    EXPECT_EQ(model.keyringNotice(), std::nullopt) << "nothing to keep while signed out";
    int changes = 0;
    QObject::connect(&model, &AccountPageModel::changed, [&] { ++changes; });
    model.signInWithWeb();
    completeWebSignIn(QStringLiteral("user-1"));
    // A missing keyring does not stop the sign-in; it only means that the session is not kept.
    ASSERT_TRUE(manager->isAuthenticated());
    ASSERT_TRUE(model.keyringNotice());
    EXPECT_TRUE(model.keyringNotice()->contains(QStringLiteral("keyring is unavailable or locked")));
    EXPECT_TRUE(model.keyringNotice()->contains(QStringLiteral("Unlock")));
    // The profile and devices came from the session held in memory.
    EXPECT_EQ(model.shownName(), "Ada Lovelace");
    EXPECT_EQ(model.deviceRows().size(), 1);

    // Reset so that only redraws caused by the keyring's return are counted.
    changes = 0;
    secrets.setAvailable(true);
    // Moves the test clock on by one full probe interval, so the keyring is tried again without
    // the test having to wait.
    clock.advance(AccountSessionStore::unlockProbeInterval.count() / 1000.0);
    keyringSettled();
    EXPECT_EQ(model.keyringNotice(), std::nullopt);
    EXPECT_GT(changes, 0) << "the page is drawn again";
}

// The final state alone would not reveal an upload that began and was broken off, so the flag is
// watched at each change.
TEST_F(AccountPageModelTest, DictionaryUploadWithoutASessionNeverStarts)
{
    AccountPageModel &model = pageFor(startManager());
    settings.setDictionaryCloudSyncEnabled(true);
    int syncing = 0;
    // Adds one for each change signalled while the page says it is syncing, so even a brief start
    // leaves a count above zero.
    QObject::connect(&model, &AccountPageModel::changed, [&] { syncing += model.isSyncingDictionary(); });
    model.syncDictionarySnippets();
    EXPECT_EQ(model.syncStatusMessage(), QStringLiteral("Not authenticated"));
    EXPECT_EQ(syncing, 0);
    EXPECT_TRUE(server.requests(QStringLiteral("/rest/v1/dictionary_snippets")).isEmpty());
}

// isSigningOut tells whether the question is open, not whether a sign-out is under way: it is
// false again after dismissing and after confirming alike.
TEST_F(AccountPageModelTest, SigningOutAsksFirst)
{
    AccountPageModel &model = shownPage();
    model.askToSignOut();
    EXPECT_TRUE(model.isSigningOut());
    model.signOutDismissed();
    EXPECT_FALSE(model.isSigningOut());
    EXPECT_TRUE(manager->isAuthenticated());

    model.askToSignOut();
    model.signOutConfirmed();
    EXPECT_FALSE(model.isSigningOut());
    // Holds directly after confirming, with no wait for the service.
    EXPECT_FALSE(manager->isAuthenticated());
    // The stored session must go as well, or the next start could find it again.
    EXPECT_TRUE(keychainIsEmpty());
}

} // namespace
