// The support sheet's prefill, sending and outcomes, and its diagnostics.
#include "AccountPagesTestSupport.h"

#include "AccountPages/SupportDiagnostics.h"
#include "AccountPages/SupportTicketModel.h"
#include "AccountPages/SupportTicketSheet.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Models and sheets in these tests share one set of diagnostics with fixed values, so a ticket's
// body doesn't depend on the machine that runs the test.
class SupportTicketTest : public AccountPagesTest {
protected:
    std::unique_ptr<SupportTicketModel> sheetFor(AuthManager &auth, SupportSheetMode mode = SupportSheetMode::issue)
    {
        return std::make_unique<SupportTicketModel>(auth, mode, diagnostics);
    }

    // The padding is deliberate: the model keeps what was typed and trims it only for the request.
    // The name is left alone, so a test that needs one sets it itself.
    static void fill(SupportTicketModel &model)
    {
        model.setEmail(QStringLiteral("  me@example.com "));
        model.setSubject(QStringLiteral("\tIt broke\n"));
        model.setMessage(QStringLiteral("  Steps:\n1. dictate\n  "));
    }

    // Sends and waits for the outcome.
    static void send(SupportTicketModel &model)
    {
        // The sending flag is already set when send() returns, so waiting for it to clear means
        // waiting for this attempt. A timeout ends only this helper, and the calling test goes on
        // to its own checks.
        model.send();
        ASSERT_TRUE(waitUntil([&] { return !model.isSending(); }));
    }

    // The order is version, system, machine.
    SupportTicketModel::Diagnostics diagnostics{QStringLiteral("1.4.0"), QStringLiteral("Debian GNU/Linux 12"),
                                                QStringLiteral("ACME Box 9")};
};

TEST_F(SupportTicketTest, SignedOutTheFormStartsEmptyAndNeedsAddressSubjectAndMessage)
{
    // The mode picks the first category: feedback starts as suggestion, an issue starts as bug.
    auto model = sheetFor(startManager(), SupportSheetMode::feedback);
    EXPECT_EQ(model->category(), "suggestion");
    EXPECT_EQ(model->name(), "");
    EXPECT_EQ(model->email(), "");
    EXPECT_FALSE(model->canSend());
    model->setEmail(QStringLiteral("me@example.com"));
    model->setSubject(QStringLiteral("Idea"));
    // Address and subject are already valid, so the message alone decides here. Spaces, tabs and
    // line breaks count as no message.
    model->setMessage(QStringLiteral(" \n\t "));
    EXPECT_FALSE(model->canSend());
    model->setMessage(QStringLiteral("More colours"));
    EXPECT_TRUE(model->canSend());
    // The subject follows the same rule, and a form that could be sent is blocked again once it
    // turns blank.
    model->setSubject(QStringLiteral("   "));
    EXPECT_FALSE(model->canSend());
}

TEST_F(SupportTicketTest, SignedInTheFormStartsWithTheUsersNameAndAddress)
{
    auto model = sheetFor(signedInManager());
    EXPECT_EQ(model->category(), "bug");
    EXPECT_EQ(model->name(), "Ada Lovelace");
    EXPECT_EQ(model->email(), "ada@example.com");

    // Without a user record the stored address stands in.
    manager.reset();
    // This manager starts from what the sign-in above left in storage, without signing in again,
    // and the address is still filled in.
    auto stored = sheetFor(startManager());
    EXPECT_EQ(stored->email(), "ada@example.com");
}

TEST_F(SupportTicketTest, ASignedOutTicketGoesOutTrimmedUnderTheAnonymousKey)
{
    auto model = sheetFor(startManager());
    fill(*model);
    model->setName(QStringLiteral(" Ada "));
    send(*model);
    ASSERT_EQ(server.tickets().size(), 1);
    const AccountTestServer::Ticket ticket = server.tickets().first();
    // The server found no user behind the request, so the ticket was filed as anonymous.
    EXPECT_EQ(ticket.userId, std::nullopt);
    const QJsonObject body = ticket.body;
    // Searching the whole body as text keeps the test free of field names. The quotes are part of
    // each search, so "It broke" matches only a value without the padding around it.
    const QString all = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(all.contains("\"Ada\"")) << all.toStdString();
    EXPECT_TRUE(all.contains("\"me@example.com\""));
    EXPECT_TRUE(all.contains("\"It broke\""));
    // JSON writes a line break as a backslash and an n. The outer spaces and the last break are
    // gone, while the break between the two lines is kept.
    EXPECT_TRUE(all.contains("\"Steps:\\n1. dictate\""));
    EXPECT_TRUE(all.contains("\"1.4.0\""));
    EXPECT_TRUE(all.contains("\"Debian GNU/Linux 12\""));
    EXPECT_TRUE(all.contains("\"ACME Box 9\""));
    EXPECT_TRUE(all.contains("\"mac_app\""));
    EXPECT_TRUE(model->referenceCode().has_value());
}

TEST_F(SupportTicketTest, OnlyIssuesGoOutWithHighPriority)
{
    startManager();
    // The loop takes its values from the model, so a category added there is tested as well and is
    // expected to have normal priority.
    for (const SupportTicketModel::Category &category : SupportTicketModel::categories()) {
        // The sheet is opened for feedback each time, which shows that the priority follows the
        // chosen category and not the mode.
        auto model = sheetFor(*manager, SupportSheetMode::feedback);
        fill(*model);
        model->setCategory(category.value);
        send(*model);
        // Tickets pile up on the one server during the loop, so the newest is the one just sent.
        const QJsonObject body = server.tickets().last().body;
        const QString all = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        EXPECT_TRUE(all.contains(QStringLiteral("\"%1\"").arg(category.value))) << all.toStdString();
        // With bug the body must contain "high", and with any other category "normal".
        const char *priority = category.value == QLatin1String("bug") ? "\"high\"" : "\"normal\"";
        EXPECT_TRUE(all.contains(QLatin1String(priority))) << all.toStdString();
    }
}

TEST_F(SupportTicketTest, ASignedInTicketCarriesNoSecretInItsBody)
{
    auto model = sheetFor(signedInManager());
    // Both tokens are read before sending, so they are the ones the manager held when the ticket
    // went out.
    const QString access = storedAccessToken();
    const QString refresh = stored(Key::refreshToken).value_or(QString());
    ASSERT_FALSE(access.isEmpty());
    fill(*model);
    send(*model);
    ASSERT_EQ(server.tickets().size(), 1);
    EXPECT_EQ(server.tickets().first().userId, QStringLiteral("user-1"));
    // The check uses the request as the server recorded it, so a secret added anywhere on the way
    // into the body would be found.
    const QString body = recorded(QStringLiteral("/rest/v1/rpc/submit_support_ticket"));
    EXPECT_FALSE(body.contains(access));
    EXPECT_FALSE(body.contains(refresh));
    EXPECT_FALSE(model->diagnosticLine().contains(access));
}

TEST_F(SupportTicketTest, TheOutcomeShowsTheReferenceOrWhatWentWrong)
{
    startManager();
    using Reply = AccountTestServer::Reply;
    // The address comes from the model, so the expected text follows if the address changes.
    const QString fallback =
        QStringLiteral("Could not send. Try again or email ") + SupportTicketModel::supportAddress() + QLatin1Char('.');
    // Each row expects either a reference or an error, not both. For a refusal the error text
    // comes before the message, and the general text is used when both are absent. An expired
    // token gets its own wording instead of the server's.
    const struct {
        const char *name;
        Reply reply;
        std::optional<QString> reference;
        std::optional<QString> error;
    } cases[] = {
        {"filed with a code", Reply::json(200, {{"ok", true}, {"reference_code", "QVO-1234"}}), QStringLiteral("QVO-1234"),
         std::nullopt},
        {"filed without a code", Reply::json(200, {{"ok", true}}), QStringLiteral("QVO-TICKET"), std::nullopt},
        {"refused with both texts", Reply::json(200, {{"ok", false}, {"error", "Too many"}, {"message", "Later"}}),
         std::nullopt, QStringLiteral("Too many")},
        {"refused with a message", Reply::json(200, {{"ok", false}, {"message", "Later"}}), std::nullopt,
         QStringLiteral("Later")},
        {"refused without words", Reply::json(200, {{"ok", false}}), std::nullopt, fallback},
        {"expired token", Reply::json(401, {{"message", "JWT expired"}}), std::nullopt,
         QStringLiteral("Your session could not be verified. Please sign in again and retry.")},
        {"refused with an empty body", Reply::text(400, ""), std::nullopt,
         QStringLiteral("We couldn’t complete this request. Please try again.")},
    };
    for (const auto &c : cases) {
        // The count of 1 limits the prepared reply to the next request, so it can't reach the
        // following case.
        server.setFault(QStringLiteral("/rest/v1/rpc/submit_support_ticket"), c.reply, 1);
        // A new model for each case keeps an earlier outcome from showing up in this one.
        auto model = sheetFor(*manager);
        fill(*model);
        send(*model);
        // Both values are compared in each case, so a success also proves that no error is shown,
        // and a failure that there is no reference.
        EXPECT_EQ(model->referenceCode(), c.reference) << c.name;
        EXPECT_EQ(model->errorText(), c.error) << c.name;
        if (c.error) {
            // After a failure the text is still there exactly as typed, with its padding, so the
            // user can try again without writing it anew.
            EXPECT_EQ(model->subject(), "\tIt broke\n") << c.name;
        }
    }
}

TEST_F(SupportTicketTest, ANewAttemptClearsTheOldFailureAtOnce)
{
    auto model = sheetFor(startManager());
    fill(*model);
    server.setFault(QStringLiteral("/rest/v1/rpc/submit_support_ticket"),
                    AccountTestServer::Reply::json(200, {{"ok", false}, {"error", "Nope"}}), 1);
    send(*model);
    ASSERT_EQ(model->errorText(), QStringLiteral("Nope"));
    // The model is called directly instead of through the helper, because the helper would wait
    // and the state right after the press would be gone.
    model->send();
    EXPECT_EQ(model->errorText(), std::nullopt);
    EXPECT_TRUE(model->isSending());
    model->send(); // a second press while sending does nothing
    ASSERT_TRUE(waitUntil([&] { return !model->isSending(); }));
    // The refused attempt filed nothing and the second press was ignored, which leaves the one
    // ticket of the retry.
    EXPECT_EQ(server.tickets().size(), 1);
}

TEST_F(SupportTicketTest, TheSheetShowsTheSuccessViewAtItsSmallerHeight)
{
    // The callback writes to this counter, so it is declared before the sheet and outlives it.
    int closes = 0;
    SupportTicketSheet sheet(startManager(), settings, SupportSheetMode::feedback, diagnostics, [&] { ++closes; });
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(520, 560));
    auto *sendButton = sheet.findChild<QPushButton *>(QStringLiteral("send"));
    ASSERT_TRUE(sendButton);
    // The form is still empty, so there is nothing to send.
    EXPECT_FALSE(sendButton->isEnabled());
    EXPECT_TRUE(sheet.findChild<QPushButton *>(QStringLiteral("category-suggestion"))->isChecked());
    sheet.findChild<QPushButton *>(QStringLiteral("category-bug"))->click();
    EXPECT_EQ(sheet.model().category(), "bug");
    // The text goes into the model and not into the fields, so the button has to follow the
    // model's changes.
    fill(sheet.model());
    EXPECT_TRUE(sendButton->isEnabled());
    // The reply has no reference code, so the success text has to use QVO-TICKET.
    server.setFault(QStringLiteral("/rest/v1/rpc/submit_support_ticket"),
                    AccountTestServer::Reply::json(200, {{"ok", true}}), 1);
    sendButton->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.model().referenceCode().has_value(); }));
    // The width stays at 520, and the height drops from 560 to 320 for the success view.
    EXPECT_EQ(sheet.size(), QSize(520, 320));
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("successText"))->text(),
              "Your message is in the Quilvo support desk. Reference QVO-TICKET. We’ll reply by email.");
    sheet.findChild<QPushButton *>(QStringLiteral("done"))->click();
    EXPECT_EQ(closes, 1);
}

TEST(SupportDiagnostics, TheLineLeavesOutEmptyParts)
{
    EXPECT_EQ(SupportDiagnostics::diagnosticLine("1.2.3", "Debian GNU/Linux 12", "ACME Box"),
              "Attached automatically: Quilvo 1.2.3 · Debian GNU/Linux 12 · ACME Box");
    // An empty part goes together with its separator, so there are never two dots in a row.
    EXPECT_EQ(SupportDiagnostics::diagnosticLine("1.2.3", "", "ACME Box"),
              "Attached automatically: Quilvo 1.2.3 · ACME Box");
}

TEST(SupportDiagnostics, TheHardwareModelComesFromFirmwareThenDeviceTree)
{
    IsolatedFolders folders;
    // Returns the full path, so a source can be pointed at the file in the same statement. The
    // file is closed when the lambda ends, before anything reads it.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folders.path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // None of the three files exists, which leads to the general name.
    SupportDiagnostics::ModelSources sources{folders.path("none1"), folders.path("none2"), folders.path("none3")};
    EXPECT_EQ(SupportDiagnostics::machineModel(sources), "Linux PC");

    // The length is given because a plain C string would end at the zero byte: 22 characters of
    // name, the zero and 4 of junk make 27. The reader must stop at that zero.
    sources.deviceTreeModelPath = write("model", QByteArray("Raspberry Pi 4 Model B\0junk", 27));
    EXPECT_EQ(SupportDiagnostics::machineModel(sources), "Raspberry Pi 4 Model B");

    // The device tree file is still in place, so this also shows that vendor and product win over
    // it. Their line ends are trimmed and the two are joined with a space.
    sources.vendorPath = write("vendor", "LENOVO\n");
    sources.productPath = write("product", "20XW0026GE\n");
    EXPECT_EQ(SupportDiagnostics::machineModel(sources), "LENOVO 20XW0026GE");

    // A vendor of just a line break is empty after trimming, so the product stands alone without a
    // leading space.
    sources.vendorPath = write("vendor-empty", "\n");
    EXPECT_EQ(SupportDiagnostics::machineModel(sources), "20XW0026GE");
}

} // namespace

namespace {

TEST_F(SupportTicketTest, APresentedSheetClosesItselfAfterTellingTheWindow)
{
    QWidget window;
    window.show();
    int closed = 0;
    // The pointer turns null by itself when the sheet is destroyed, which lets the test see the
    // deletion without touching freed memory.
    QPointer<SupportTicketSheet> sheet =
        SupportTicketSheet::present(startManager(), settings, SupportSheetMode::issue, &window, [&] { ++closed; });
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Report an issue");
    EXPECT_EQ(sheet->model().category(), "bug");
    sheet->findChild<QPushButton *>(QStringLiteral("close"))->click();
    EXPECT_EQ(closed, 1);
    // The sheet is hidden but still exists here. Deleting it at once would destroy the button
    // while its click is still being handled.
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isVisible());
    // No event loop is running that would carry out the deferred deletion, so it is delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

} // namespace
