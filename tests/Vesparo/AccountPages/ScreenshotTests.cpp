// Renders the pages and sheets in light and dark and keeps the images under
// <build>/screenshots/AccountPages/ for a look after a run.
#include "AccountPagesTestSupport.h"

#include "AccountPages/AccountPage.h"
#include "AccountPages/DeleteAccountSheet.h"
#include "AccountPages/LegalPage.h"
#include "AccountPages/PrivacyPage.h"
#include "AccountPages/SupportTicketSheet.h"
#include "Integration/PermissionCenter.h"
#include "Integration/RepeatingTimer.h"
#include "Platform/PermissionProbes.h"
#include "TestConfig.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/DesktopColorScheme.h"

#include <QDir>
#include <QImage>

namespace {

// Accessibility is the one missing permission, so the privacy image shows granted rows and a
// missing one together. The request does nothing, which keeps the state the same in both passes.
struct SomeGranted final : PermissionProbes {
    bool microphoneAvailable() override { return true; }
    bool accessibilityEnabled() override { return false; }
    bool inputMonitoringAvailable() override { return true; }
    void enableAccessibility() override {}
};

class ScreenshotTest : public AccountPagesTest {
protected:
    // The desktop scheme and the appearance are shared by the whole process. Without this reset,
    // tests that run later would inherit the dark look.
    void TearDown() override
    {
        DesktopColorScheme::installShared(std::make_unique<DesktopColorScheme>(ColorScheme::light));
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    }

    // Saves the widget as <state>-<mode>.png and returns the image.
    QImage capture(QWidget &widget, const QString &state, const char *mode)
    {
        // The widget is shown and the event loop runs for a while before the grab, so that layout
        // and pending updates are finished in the image.
        widget.show();
        spinEventLoop(60);
        const QImage image = widget.grab().toImage();
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/AccountPages");
        QDir().mkpath(folder);
        // An image from an earlier run is overwritten, since the name depends only on state and
        // mode, as in privacy-dark.png. A failed save fails the test, but the image is still
        // returned.
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + state + QLatin1Char('-') + QLatin1String(mode) + ".png"));
        widget.hide();
        return image;
    }
};

TEST_F(ScreenshotTest, PagesAndSheetsInLightAndDark)
{
    AuthManager &auth = signedInManager();
    // The second device is added on the server side, so the manager knows of it only after the
    // refresh below.
    server.addDevice(QStringLiteral("user-1"), QStringLiteral("other"), QStringLiteral("Grace’s Desk"));
    awaitResult(auth.refreshDeviceSessionsOnly());
    PermissionCenter permissions(std::make_unique<SomeGranted>(), std::make_unique<NoTimer>());
    QColor backgrounds[2];
    const char *modes[] = {"light", "dark"};
    for (int i = 0; i < 2; ++i) {
        const ColorScheme scheme = i == 0 ? ColorScheme::light : ColorScheme::dark;
        // Both the desktop scheme and the app's appearance are set before the pages are built, so
        // each page starts out in the mode being captured.
        DesktopColorScheme::installShared(std::make_unique<DesktopColorScheme>(scheme));
        ColorThemeBridge::applyAppearance(i == 0 ? AppAppearanceMode::light : AppAppearanceMode::dark);

        AccountPage account(auth, settings, dictionary, {});
        account.resize(1000, 1500);
        const QImage signedIn = capture(account, QStringLiteral("account-signed-in"), modes[i]);
        // A pixel close to the corner shows the page's background and not its content.
        backgrounds[i] = signedIn.pixelColor(2, 2);

        PrivacyPage privacy(settings, permissions);
        privacy.resize(1000, 1100);
        capture(privacy, QStringLiteral("privacy"), modes[i]);

        // The region callback answers true so that the stamp is in the image.
        LegalPage legal(settings, nullptr, QStringLiteral("1.0.0"), [] { return true; }, [](const QUrl &) { return true; });
        legal.resize(1000, 1100);
        capture(legal, QStringLiteral("legal"), modes[i]);

        DeleteAccountSheet remove(auth, settings, [] {});
        capture(remove, QStringLiteral("delete-account"), modes[i]);

        SupportTicketSheet support(auth, settings, SupportSheetMode::issue,
                                   {QStringLiteral("1.0.0"), QStringLiteral("Debian GNU/Linux 12"), QStringLiteral("ACME Box")},
                                   [] {});
        capture(support, QStringLiteral("support-issue"), modes[i]);
    }
    // Saved files alone would not prove that the theme reached the page, so the light background
    // must be the lighter of the two.
    EXPECT_GT(backgrounds[0].lightness(), backgrounds[1].lightness());

    // Signing out waits until the loop is done, because the account page and the sheets in it use
    // the signed-in user.
    auth.signOut();
    AccountPage signedOut(auth, settings, dictionary, {});
    signedOut.resize(1000, 800);
    EXPECT_FALSE(capture(signedOut, QStringLiteral("account-signed-out"), "light").isNull());
}

} // namespace
