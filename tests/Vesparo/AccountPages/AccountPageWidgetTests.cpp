// The Account page as the user sees it: which content, cards and
// confirmations show for the account's state.
#include "AccountPagesTestSupport.h"

#include "AccountPages/AccountPage.h"
#include "AccountPages/DeleteAccountSheet.h"
#include "Theme/QuilvoPageChrome.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Drives a real AccountPage over the fixture's AuthManager and account test service, finding
// buttons and cards by object name. Tests begin with show(), since the lookups go through the page
// it builds. After a click or an account change they usually let the event loop run before looking
// again, because the page may follow only then. The page's callback is counted in `toggles`, so a
// test can tell how often it was called.
class AccountPageWidgetTest : public AccountPagesTest {
protected:
    AccountPage &show(AuthManager &auth)
    {
        page = std::make_unique<AccountPage>(auth, settings, dictionary, [this] { ++toggles; });
        page->resize(1000, 800);
        page->show();
        spinEventLoop(30);
        return *page;
    }

    bool showsButton(const char *name) const
    {
        auto *button = page->findChild<QPushButton *>(QLatin1String(name));
        // isVisibleTo() asks whether the button would show once the page does, so the answer
        // depends on what the page hides and not on the window. A button that does not exist
        // counts as not shown, which makes the check work for hidden and for removed buttons
        // alike.
        return button && button->isVisibleTo(page.get());
    }

    // The cards' names, top to bottom.
    QStringList cards() const
    {
        QStringList names;
        QVBoxLayout *column = page->findChild<QuilvoThemePage *>()->contentLayout();
        for (int i = 0; i < column->count(); ++i) {
            // widget() is null for spacers and nested layouts, and qobject_cast passes null on, so
            // such items are skipped like any widget that is not a card.
            if (auto *card = qobject_cast<QuilvoThemeCard *>(column->itemAt(i)->widget()))
                names.append(card->objectName());
        }
        return names;
    }

    // As a member of the derived class it is destroyed before the settings and the dictionary of
    // the base fixture, which the page was built with.
    std::unique_ptr<AccountPage> page;
    int toggles = 0;
};

TEST_F(AccountPageWidgetTest, SignedOutTheWaitingRowReplacesAllThreeButtons)
{
    AccountPage &shown = show(startManager());
    EXPECT_TRUE(showsButton("signInWithWeb"));
    EXPECT_TRUE(showsButton("copyLoginURL"));
    EXPECT_TRUE(showsButton("listenNow"));
    EXPECT_FALSE(showsButton("cancelSignIn"));

    shown.findChild<QPushButton *>(QStringLiteral("signInWithWeb"))->click();
    EXPECT_TRUE(waitUntil([&] { return showsButton("cancelSignIn"); }, 3000));
    EXPECT_FALSE(showsButton("signInWithWeb"));
    EXPECT_FALSE(showsButton("copyLoginURL"));
    EXPECT_FALSE(showsButton("listenNow"));

    shown.findChild<QPushButton *>(QStringLiteral("cancelSignIn"))->click();
    EXPECT_TRUE(waitUntil([&] { return showsButton("listenNow"); }, 3000));
    // Connected after the sign-in was cancelled, so only the click below can count. click() and
    // the connected lambda run at once in this thread, hence no waiting before the checks.
    // `toggles` has counted since the page was built, so its 1 also shows that starting and
    // cancelling the sign-in left the callback alone.
    int homes = 0;
    QObject::connect(&shown, &AccountPage::homeRequested, [&] { ++homes; });
    shown.findChild<QPushButton *>(QStringLiteral("listenNow"))->click();
    EXPECT_EQ(homes, 1);
    EXPECT_EQ(toggles, 1);
}

TEST_F(AccountPageWidgetTest, SignedInTheCardsComeInTheirOrder)
{
    AuthManager &auth = signedInManager();
    show(auth);
    EXPECT_EQ(cards(), (QStringList{"profileCard", "passwordCard", "devicesCard", "dictionaryCard", "sessionCard"}));

    // The error is reported again after the address change, so a notice stands whatever that
    // request did to the first one.
    auth.reportProfileError(QStringLiteral("Oops"));
    ASSERT_TRUE(awaitResult(auth.updateEmailAddress(QStringLiteral("ada@new.example"))));
    auth.reportProfileError(QStringLiteral("Oops"));
    // The result is dropped on purpose: if the two extra cards never join the five, the comparison
    // below fails and prints the names that are there.
    waitUntil([&] { return cards().size() == 7; }, 3000);
    EXPECT_EQ(cards(), (QStringList{"noticeCard", "pendingEmailCard", "profileCard", "passwordCard", "devicesCard",
                                    "dictionaryCard", "sessionCard"}));

    // Signing out elsewhere brings the invitation back at once.
    auth.signOut();
    EXPECT_TRUE(waitUntil([&] { return showsButton("signInWithWeb"); }, 3000));
    EXPECT_FALSE(showsButton("signOut"));
}

TEST_F(AccountPageWidgetTest, SignOutIsConfirmedInADialogThatCanBeCancelled)
{
    AuthManager &auth = signedInManager();
    AccountPage &shown = show(auth);
    shown.findChild<QPushButton *>(QStringLiteral("signOut"))->click();
    spinEventLoop(30);
    QMessageBox *box = shown.openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Are you sure you want to sign out?");
    box->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    spinEventLoop(30);
    // Cancelling must undo the model's signing-out state as well as close the box; otherwise the
    // second click below would start from a confirmation that is still pending.
    EXPECT_FALSE(shown.model().isSigningOut());
    EXPECT_TRUE(auth.isAuthenticated());
    EXPECT_EQ(shown.openConfirmation(), nullptr);

    shown.findChild<QPushButton *>(QStringLiteral("signOut"))->click();
    spinEventLoop(30);
    ASSERT_NE(shown.openConfirmation(), nullptr);
    shown.openConfirmation()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    // Checked without running the event loop: the session has to end within the click itself,
    // while the page is given time to follow.
    EXPECT_FALSE(auth.isAuthenticated());
    EXPECT_TRUE(waitUntil([&] { return showsButton("signInWithWeb"); }, 3000));
}

TEST_F(AccountPageWidgetTest, TheDeleteSheetOpensAndItsCancelClosesIt)
{
    AccountPage &shown = show(signedInManager());
    shown.findChild<QPushButton *>(QStringLiteral("deleteAccount"))->click();
    spinEventLoop(30);
    ASSERT_NE(shown.deleteSheet(), nullptr);
    EXPECT_TRUE(shown.deleteSheet()->isVisible());
    shown.deleteSheet()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    spinEventLoop(30);
    EXPECT_EQ(shown.deleteSheet(), nullptr);
    // The sheet and the model's flag have to agree after the cancel, since both say whether the
    // sheet is open.
    EXPECT_FALSE(shown.model().isShowingDeleteAccount());
}

TEST_F(AccountPageWidgetTest, TypingIsNotInterruptedWhenTheAccountChanges)
{
    AuthManager &auth = signedInManager();
    AccountPage &shown = show(auth);
    shown.model().editProfile();
    spinEventLoop(30);
    auto *field = shown.findChild<QLineEdit *>(QStringLiteral("profileNameField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->setText(QStringLiteral("Ada L"));
    // setText() emits textChanged but not textEdited, which Qt keeps for input by the user, so the
    // signal is sent by hand to make the text count as typed.
    emit field->textEdited(field->text());
    auth.reportProfileError(QStringLiteral("redraw"));
    spinEventLoop(30);
    // Looked up anew because the error may have made the page rebuild its widgets, and `field`
    // could then point to a deleted one. What counts is that the typed text is still there, in the
    // old field or a new one.
    auto *again = shown.findChild<QLineEdit *>(QStringLiteral("profileNameField"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), "Ada L");
}

} // namespace
