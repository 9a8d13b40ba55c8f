// The symbols of the account, privacy and support pages are our own drawings
// in the colours the pages give them (never a style's stock icon), and the
// pages' pictures are kept under <build>/screenshots/AccountKeyringAndIcons/.
#include "AccountPagesTestSupport.h"

#include "AccountPages/AccountPage.h"
#include "AccountPages/AccountWidgets.h"
#include "AccountPages/DeleteAccountSheet.h"
#include "AccountPages/PrivacyPage.h"
#include "AccountPages/PrivacyPageModel.h"
#include "AccountPages/SupportTicketSheet.h"
#include "Integration/PermissionCenter.h"
#include "Integration/RepeatingTimer.h"
#include "Platform/PermissionProbes.h"
#include "TestConfig.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/DesktopColorScheme.h"
#include "Theme/SystemSymbols.h"

#include <QDir>
#include <QSet>
#include <QImage>
#include <QLabel>

namespace {

using AccountWidgets::SymbolView;

// Puts the account, support, delete and privacy pages into many states and looks at the symbols
// they hold. The first test collects each symbol's name and colour from the widgets, paints every
// distinct pair on an empty image and examines the pixels. The second shows the pages in light and
// dark, saves their pictures and checks the labels beside the symbols. Both bring the manager, the
// settings and the permissions into the wanted state first and build the page afterwards. The
// colour scheme is shared beyond one test, so it is put back at the end.
struct MicrophoneOnly final : PermissionProbes {
    bool microphoneAvailable() override { return true; }
    bool accessibilityEnabled() override { return false; }
    bool inputMonitoringAvailable() override { return false; }
    void enableAccessibility() override {}
};

struct Drawn {
    QString symbol;
    // May be invalid when the view was given no colour; the drawing test then uses black.
    QColor tint;
};

class PageSymbolsTest : public AccountPagesTest {
protected:
    void TearDown() override
    {
        // Both are set through static calls and outlive the fixture, so without this the next test
        // would start in the dark scheme this one ended with.
        DesktopColorScheme::installShared(std::make_unique<DesktopColorScheme>(ColorScheme::light));
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
        AccountPagesTest::TearDown();
    }

    // The symbol views below `root` (the class has no meta-object of its own).
    static QList<const SymbolView *> symbolViews(const QWidget &root)
    {
        QList<const SymbolView *> views;
        // The search goes through all levels below `root` and includes hidden widgets, so a page
        // need not be shown for its symbols to be found.
        for (const QWidget *widget : root.findChildren<QWidget *>()) {
            if (const auto *view = dynamic_cast<const SymbolView *>(widget))
                views.append(view);
        }
        return views;
    }

    // The symbols a widget tree shows, with the colour each is given.
    static QList<Drawn> symbolsOf(const QWidget &root)
    {
        QList<Drawn> found;
        for (const SymbolView *view : symbolViews(root))
            found.append({view->symbol(), view->color()});
        return found;
    }

    // Needs a manager that startManager() has made. The sign-in is started first because the
    // completed callback belongs to a sign-in under way.
    void signIn()
    {
        manager->startWebAuth();
        completeWebSignIn(QStringLiteral("user-1"));
    }

    // Shows the widget, saves it as <state>-<mode>.png, and checks that no
    // symbol stands beside an empty text (a blank error line).
    void capture(QWidget &widget, const QString &state, const char *mode)
    {
        widget.show();
        // The Account page registers this computer when it appears.
        spinEventLoop(100);
        // The picture should show the devices and not their loading state. Without a manager there
        // is nothing to wait for.
        EXPECT_TRUE(waitUntil([&] { return !manager || !manager->isLoadingDeviceSessions(); }));
        // Lets the page redraw with what has just been loaded before the picture is taken.
        spinEventLoop(50);
        const QImage image = widget.grab().toImage();
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/AccountKeyringAndIcons");
        // QImage::save() does not create folders, so the path has to exist first; mkpath() also
        // succeeds when it already does.
        QDir().mkpath(folder);
        // The state "privacy" in the mode "dark" becomes privacy-dark.png; a later run overwrites
        // it.
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + state + QLatin1Char('-') + QLatin1String(mode) + ".png"));
        for (const SymbolView *view : symbolViews(widget)) {
            // Hidden symbols do not count, so an error line may stay blank as long as its symbol
            // is hidden with it.
            if (!view->isVisibleTo(&widget) || !view->parentWidget())
                continue;
            // Only labels with the same direct parent count as standing beside the symbol. Deeper
            // ones belong to other parts of the page.
            for (const QLabel *words : view->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
                if (words->isVisibleTo(&widget)) {
                    EXPECT_FALSE(words->text().trimmed().isEmpty())
                        << state.toStdString() << ": " << view->symbol().toStdString();
                }
            }
        }
        widget.hide();
    }
};

TEST_F(PageSymbolsTest, EverySymbolIsOurOwnDrawingInTheColourItIsGiven)
{
    QList<Drawn> drawn;
    startManager();
    // One sign-in is cancelled and another answered with an error before the page is built, so the
    // signed-out page is collected with that history behind it.
    manager->startWebAuth();
    manager->cancelWebAuth();
    manager->handleCallback(QStringLiteral("quilvo://auth/callback#error=denied"));
    {
        // Lives only in this block, so the page is gone before the sign-in changes the account;
        // the collected names and colours are copies.
        AccountPage signedOut(*manager, settings, dictionary, {});
        drawn += symbolsOf(signedOut);
    }
    signIn();
    // Gives the account a second device besides this computer, so the devices card has another
    // entry to draw.
    server.addDevice(QStringLiteral("user-1"), QStringLiteral("other"), QStringLiteral("Desk"));
    awaitResult(manager->refreshDeviceSessionsOnly());
    // The new address, the requested password reset and the error are all in place before the
    // signed-in page is built, so the symbols that depend on them can be collected too.
    awaitResult(manager->updateEmailAddress(QStringLiteral("ada@new.example")));
    awaitResult(manager->requestPasswordReset());
    manager->reportProfileError(QStringLiteral("Something failed."));
    {
        AccountPage signedIn(*manager, settings, dictionary, {});
        drawn += symbolsOf(signedIn);
    }
    for (SupportSheetMode mode : {SupportSheetMode::issue, SupportSheetMode::feedback}) {
        SupportTicketSheet sheet(*manager, settings, mode, {QStringLiteral("1.0"), QString(), QString()}, [] {});
        drawn += symbolsOf(sheet);
    }
    DeleteAccountSheet remove(*manager, settings, [] {});
    drawn += symbolsOf(remove);
    // The microphone is allowed and the other two permissions are not, so the page has both
    // outcomes to draw. The timer never fires, so refresh() has to be called before the page is
    // built.
    PermissionCenter permissions(std::make_unique<MicrophoneOnly>(), std::make_unique<NoTimer>());
    permissions.refresh();
    PrivacyPage privacy(settings, permissions);
    drawn += symbolsOf(privacy);
    // The statements' tiles are drawn in the accent colour, in both rewrite states.
    for (bool rewrite : {false, true}) {
        // The statements are asked for in both states because they may differ with rewriting on
        // and off. The setting stays on afterwards.
        settings.setRewriteEnabled(rewrite);
        for (const PrivacyPageModel::Statement &statement : PrivacyPageModel(settings, permissions).statements())
            drawn.append({statement.symbol, settings.effectiveAccentColor()});
    }

    QSet<QString> seen;
    for (const Drawn &each : drawn) {
        const QColor tint = each.tint.isValid() ? each.tint : QColor(Qt::black);
        const QString name = tint.name(QColor::HexArgb);
        // Each symbol is painted once per colour. The key holds the colour with its alpha, so the
        // same tint at another opacity is tested separately.
        if (seen.contains(each.symbol + name))
            continue;
        seen.insert(each.symbol + name);
        SCOPED_TRACE(each.symbol.toStdString() + " in " + name.toStdString());
        EXPECT_TRUE(SystemSymbols::hasDrawing(each.symbol));
        QImage image(48, 48, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; clearing it makes sure that whatever is counted
        // below was painted.
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read.
            QPainter painter(&image);
            AccountWidgets::paintSymbol(painter, QRectF(0, 0, 48, 48), each.symbol, tint, QPalette());
        }
        int covered = 0;
        int offTint = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Smoothed edges are only partly covered and their colour is less exact, so they
                // are left out. An opaque tint has alpha 255 and the limit is 204; for a tint with
                // alpha 100 it is 80.
                const QColor pixel = image.pixelColor(x, y);
                // Fully inside the shape (a tint may be translucent itself).
                if (pixel.alpha() < tint.alpha() * 4 / 5)
                    continue;
                ++covered;
                // A difference of up to 3 in each channel allows for rounding when colours are
                // blended: a red of 200 passes from 197 to 203. A stock icon with colours of its
                // own would fall outside.
                if (std::abs(pixel.red() - tint.red()) > 3 || std::abs(pixel.green() - tint.green()) > 3
                    || std::abs(pixel.blue() - tint.blue()) > 3)
                    ++offTint;
            }
        }
        // Of the 2304 pixels more than 20 must be covered, since an empty drawing would pass the
        // colour check below with nothing off the tint.
        EXPECT_GT(covered, 20) << "something is drawn";
        EXPECT_EQ(offTint, 0) << "every pixel is in the tint";
    }
    // The pages name their colours: accent, green, orange.
    const auto tintOf = [&](const char *symbol) {
        // The first match counts, so for a symbol used in several colours the order in which the
        // pages were collected decides. A symbol that was never collected gives an invalid colour,
        // which fails the comparison.
        for (const Drawn &each : drawn) {
            if (each.symbol == QLatin1String(symbol))
                return each.tint;
        }
        return QColor();
    };
    EXPECT_EQ(tintOf("person.crop.circle.badge.plus"), settings.effectiveAccentColor());
    EXPECT_EQ(tintOf("lock.shield.fill"), AccountWidgets::green());
    EXPECT_EQ(tintOf("key.fill"), AccountWidgets::orange());
    EXPECT_EQ(tintOf("laptopcomputer"), settings.effectiveAccentColor());
    EXPECT_EQ(tintOf("exclamationmark.circle.fill"), AccountWidgets::orange());
    EXPECT_EQ(tintOf("checkmark.circle.fill"), AccountWidgets::green());
}

TEST_F(PageSymbolsTest, AccountAndPrivacyPagesInLightAndDark)
{
    // Switched off before the manager starts, so the sign-in further down happens with a keyring
    // that cannot take the session.
    secrets.setAvailable(false);
    startManager();
    manager->handleCallback(QStringLiteral("quilvo://auth/callback#error=denied"));
    PermissionCenter permissions(std::make_unique<MicrophoneOnly>(), std::make_unique<NoTimer>());
    permissions.refresh();
    const char *modes[] = {"light", "dark"};
    for (int i = 0; i < 2; ++i) {
        // The desktop's scheme and the program's own appearance are set to the same mode before
        // the pages are built, and each pass builds new pages.
        DesktopColorScheme::installShared(
            std::make_unique<DesktopColorScheme>(i == 0 ? ColorScheme::light : ColorScheme::dark));
        ColorThemeBridge::applyAppearance(i == 0 ? AppAppearanceMode::light : AppAppearanceMode::dark);
        AccountPage signedOut(*manager, settings, dictionary, {});
        signedOut.resize(1000, 800);
        capture(signedOut, QStringLiteral("account-signed-out"), modes[i]);
        PrivacyPage privacy(settings, permissions);
        privacy.resize(1000, 1100);
        capture(privacy, QStringLiteral("privacy"), modes[i]);
    }

    // Signed in while the keyring is locked, then once it has opened.
    signIn();
    // The session works but is not stored, and that is the state the keyring card is about. The
    // following pictures would be pointless without it, so the test stops here if it is not so.
    ASSERT_FALSE(manager->isSessionRemembered());
    server.addDevice(QStringLiteral("user-1"), QStringLiteral("other"), QStringLiteral("Grace’s Desk"));
    // Loaded before the fault is set below, so the manager already knows both devices when the
    // page's own request gets the empty answer.
    awaitResult(manager->refreshDeviceSessionsOnly());
    // The devices call answers 204 with nothing: the card still says something.
    server.setFault(QStringLiteral("/functions/v1/manage-device-sessions"), AccountTestServer::Reply::text(204, ""));
    settings.setDictionaryCloudSyncEnabled(true);
    for (int i = 0; i < 2; ++i) {
        DesktopColorScheme::installShared(
            std::make_unique<DesktopColorScheme>(i == 0 ? ColorScheme::light : ColorScheme::dark));
        ColorThemeBridge::applyAppearance(i == 0 ? AppAppearanceMode::light : AppAppearanceMode::dark);
        AccountPage signedIn(*manager, settings, dictionary, {});
        signedIn.resize(1000, 1900);
        capture(signedIn, QStringLiteral("account-no-keyring"), modes[i]);
        // findChild() also finds hidden widgets, so these checks still work after capture() has
        // hidden the page. They show that the card and the device error were built.
        EXPECT_NE(signedIn.findChild<QWidget *>(QStringLiteral("keyringCard")), nullptr);
        EXPECT_NE(signedIn.findChild<QWidget *>(QStringLiteral("deviceError")), nullptr);
    }
    // The devices call must answer normally again, or the last picture would still show the device
    // error.
    server.clearFaults();
    secrets.setAvailable(true);
    // The store looks at a locked keyring again only after this interval. Moving the test clock on
    // by exactly that much replaces the real wait, and keyringSettled() then lets the store
    // finish.
    clock.advance(AccountSessionStore::unlockProbeInterval.count() / 1000.0);
    keyringSettled();
    ASSERT_TRUE(manager->isSessionRemembered());
    AccountPage signedIn(*manager, settings, dictionary, {});
    signedIn.resize(1000, 1800);
    // Now that the session is remembered, a newly built page must not contain the card at all; a
    // hidden one would fail here too.
    EXPECT_EQ(signedIn.findChild<QWidget *>(QStringLiteral("keyringCard")), nullptr);
    capture(signedIn, QStringLiteral("account-signed-in"), "light");
}

} // namespace
