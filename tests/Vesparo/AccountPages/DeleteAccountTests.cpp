// The delete-account sheet's confirmation and outcome, against the account
// test service.
#include "AccountPagesTestSupport.h"

#include "AccountPages/DeleteAccountModel.h"
#include "AccountPages/DeleteAccountSheet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>

namespace {

using DeleteAccountTest = AccountPagesTest;

// Exercises the deletion first through DeleteAccountModel alone and then through the sheet's own
// widgets. The model compares the typed address with the account's, asks for the acknowledgement,
// and then runs one request whose end is seen when isDeleting() turns false. The outcome is then
// read from didSucceed(), errorText() and the manager's session. The sheet hands closing to a
// callback, which the last test merely counts.
TEST_F(DeleteAccountTest, TheButtonNeedsTheAccountAddressAndTheAcknowledgement)
{
    DeleteAccountModel model(signedInManager(), settings);
    EXPECT_EQ(model.accountEmail(), "ada@example.com");
    const struct {
        const char *typed;
        bool acknowledged;
        bool enabled;
    } cases[] = {
        {"ada@example.com", true, true},
        {"  ADA@Example.COM \n", true, true},
        {"ada@example.com", false, false},
        {"ada@example.org", true, false},
        {"", true, false},
    };
    // One model goes through all the cases, so the answer must also fall back to false after
    // having been true.
    for (const auto &c : cases) {
        model.setConfirmEmail(QString::fromLatin1(c.typed));
        model.setAcknowledgeLocal(c.acknowledged);
        EXPECT_EQ(model.canDelete(), c.enabled) << c.typed << c.acknowledged;
    }
}

TEST_F(DeleteAccountTest, WithoutAUserTheStoredAddressCountsAndWithoutAnyNothingMatches)
{
    DeleteAccountModel model(startManager(), settings);
    // Ticked from the start, so the address alone decides the rest of the test.
    model.setAcknowledgeLocal(true);
    EXPECT_EQ(model.accountEmail(), "");
    // Both the typed and the account's address are empty here. A plain comparison would call them
    // equal, so the model has to refuse an empty address explicitly.
    model.setConfirmEmail(QString());
    EXPECT_FALSE(model.emailMatches());

    // Stored after the model was built: the address has to be read when it is asked for, not kept
    // from the constructor.
    manager->sessionItems().save(QStringLiteral("ada@example.com"), Key::userEmail);
    model.setConfirmEmail(QStringLiteral("ada@example.com"));
    EXPECT_EQ(model.accountEmail(), "ada@example.com");
    EXPECT_TRUE(model.canDelete());
}

TEST_F(DeleteAccountTest, ADeletionSendsTheTextAsTypedAndEndsTheSession)
{
    DeleteAccountModel model(signedInManager(), settings);
    model.setConfirmEmail(QStringLiteral(" Ada@Example.com"));
    model.setAcknowledgeLocal(true);
    model.deleteAccount();
    // Read before the event loop runs, so the state must change within deleteAccount() itself.
    // canDelete() turns false with it, which keeps a second request from starting during the
    // first.
    EXPECT_TRUE(model.isDeleting());
    EXPECT_FALSE(model.canDelete());
    ASSERT_TRUE(waitUntil([&] { return !model.isDeleting(); }));
    EXPECT_TRUE(model.didSucceed());
    EXPECT_EQ(model.errorText(), std::nullopt);
    EXPECT_FALSE(manager->isAuthenticated());
    const auto requests = server.requests(QStringLiteral("/functions/v1/delete-account"));
    ASSERT_EQ(requests.size(), 1);
    // The leading space and the capitals arrive unchanged: trimming and ignoring case serve the
    // comparison only, not the request.
    EXPECT_EQ(requests.first().json().value("confirm_email").toString(), " Ada@Example.com");
}

TEST_F(DeleteAccountTest, AFailureShowsItsTextUntilTheNextAttemptStarts)
{
    DeleteAccountModel model(signedInManager(), settings);
    model.setConfirmEmail(QStringLiteral("ada@example.com"));
    model.setAcknowledgeLocal(true);
    // Only the first attempt meets this 401. The second one gets the service's normal answer
    // without the fault being cleared.
    server.setFault(QStringLiteral("/functions/v1/delete-account"),
                    AccountTestServer::Reply::json(401, {{"error", "Invalid JWT"}}), 1);
    model.deleteAccount();
    ASSERT_TRUE(waitUntil([&] { return !model.isDeleting(); }));
    EXPECT_FALSE(model.didSucceed());
    // The service's own "Invalid JWT" is not shown; the user gets a sentence that says what to do.
    EXPECT_EQ(model.errorText(), QStringLiteral("Your session could not be verified. Please sign in again and retry."));
    // A failed deletion leaves the session, the typed address and the tick in place, so the user
    // can try again at once.
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_TRUE(model.canDelete());

    // The slow reply keeps the second attempt running while the text is checked, so the error must
    // vanish because the attempt started and not because it succeeded.
    server.setLatency(QStringLiteral("/functions/v1/delete-account"), 200);
    model.deleteAccount();
    EXPECT_EQ(model.errorText(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !model.isDeleting(); }));
    EXPECT_TRUE(model.didSucceed());
}

TEST_F(DeleteAccountTest, TheSheetClosesOnlyThroughItsCloseAction)
{
    int closes = 0;
    // The callback only counts and does not close anything, so any hiding seen below would be the
    // sheet's own doing.
    DeleteAccountSheet sheet(signedInManager(), settings, [&] { ++closes; });
    sheet.show();
    auto *field = sheet.findChild<QLineEdit *>(QStringLiteral("confirmEmail"));
    auto *tick = sheet.findChild<QCheckBox *>(QStringLiteral("acknowledgeLocal"));
    auto *remove = sheet.findChild<QPushButton *>(QStringLiteral("deleteCloudAccount"));
    ASSERT_TRUE(field && tick && remove);
    EXPECT_FALSE(remove->isEnabled());
    field->setText(QStringLiteral("ada@example.com"));
    // setText() does not emit textEdited, so the signal is sent by hand as if the user had typed.
    emit field->textEdited(field->text());
    tick->setChecked(true);
    EXPECT_TRUE(remove->isEnabled());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers the key before it returns. Escape must ask for closing through the
    // callback and leave the sheet visible, since hiding it is up to the owner.
    QApplication::sendEvent(&sheet, &escape);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(sheet.isVisible());

    remove->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.model().didSucceed(); }));
    auto *done = sheet.findChild<QPushButton *>(QStringLiteral("done"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->isVisible());
    EXPECT_FALSE(remove->isVisible());
    done->click();
    // One call came from Escape and one from this button; the deletion itself must not ask for
    // closing.
    EXPECT_EQ(closes, 2);
}

} // namespace
