// A whole take of the real app as a Wayland session without special
// permissions sees it: no readable keyboard and no /dev/uinput, only the
// desktop portal's global shortcut and remote keyboard (a fake portal that
// presses the keys it is sent on the test display).
#include "DesktopRig.h"
#include "FakeDesktopPortal.h"
#include "SessionBus.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Recognition runs at the machine's speed; a busy one is slow.
constexpr auto recognitionTime = std::chrono::seconds(120);

QString keptPreference(const DesktopRig &rig, const QString &key)
{
    QFile file(rig.configDirectory() + QStringLiteral("/preferences.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toObject().value(QStringLiteral("value")).toString();
}

} // namespace

TEST(WaylandWholeTake, TheDesktopsShortcutDrivesTheTakeAndTheTextIsPastedThroughItsRemoteKeyboard)
{
    DesktopRig rig;
    QUILVO_REQUIRE_DESKTOP(rig);
    // The app would take the keys and the paste itself, and the portals
    // would go untested.
    if (::access("/dev/uinput", W_OK) == 0 || ::access("/dev/input", R_OK) == 0)
        QUILVO_SKIP_OR_FAIL_WITHOUT(
            QStringLiteral("this machine lets the app read /dev/input or write /dev/uinput itself"));
    // The grant of an earlier run, which the desktop restores without asking.
    FakeDesktopPortal portal(rig.busAddress(), {QStringLiteral("--xtest"), QStringLiteral("--token"), QStringLiteral("kept")},
                             rig.environment());
    ASSERT_TRUE(portal.isRunning()) << portal.error().toStdString();

    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("hold"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)},
                          {QStringLiteral("remoteDesktopRestoreToken"), DesktopRig::string(QStringLiteral("kept"))}});
    rig.setAppVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    // A browser: its text arrives by paste, never by a direct write.
    ASSERT_TRUE(rig.startTarget(QStringLiteral("firefox")));

    // Registered before anything else asked the portal (else it refuses).
    EXPECT_TRUE(portal.waitForLine(QStringLiteral("registered com.orvane.quilvo")).has_value());
    ASSERT_TRUE(portal.waitForLine(QStringLiteral("bound dictation"), 20s).has_value()) << rig.appLog().toStdString();
    ASSERT_TRUE(portal.waitForLine(QStringLiteral("granted token="), 20s).has_value());
    EXPECT_TRUE(portal.linesStartingWith(QStringLiteral("dialog")).isEmpty()) << "the kept grant asks nothing";
    // On Wayland the front app is known only from focus events: move the
    // focus within the target once the app listens.
    for (const char *field : {"password", "text"})
        ASSERT_TRUE(rig.target({{QStringLiteral("op"), QStringLiteral("focus")}, {QStringLiteral("field"), QLatin1String(field)}}));

    ASSERT_TRUE(portal.command("activate dictation"));
    rig.play(DesktopRig::silence(0.6) + DesktopRig::speech(QStringLiteral("Hello world.")) + DesktopRig::silence(0.5));
    ASSERT_TRUE(rig.waitUntilPlayed(30s));
    ASSERT_TRUE(portal.command("deactivate dictation"));

    static const QRegularExpression phrase(QStringLiteral("^Hello world[.!]?$"));
    const bool inserted = DesktopRig::waitFor(
        [&] { return phrase.match(rig.targetState().value(QStringLiteral("text")).toString().trimmed()).hasMatch(); },
        recognitionTime);
    EXPECT_TRUE(inserted) << "field: " << rig.targetState().value(QStringLiteral("text")).toString().toStdString()
                          << "\n--- portal ---\n" << portal.lines().join(QLatin1Char('\n')).toStdString()
                          << "\n--- app ---\n" << rig.appLog().toStdString();
    // Ctrl+V by key symbol, whatever the layout; each key goes once the one
    // before was answered, so the last may still be on its way.
    DesktopRig::waitFor([&] { return portal.linesStartingWith(QStringLiteral("keysym ")).size() >= 4; }, 5s);
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("keysym ")),
              (QStringList{"keysym ffe3 1", "keysym 76 1", "keysym 76 0", "keysym ffe3 0"}));
    EXPECT_TRUE(portal.linesStartingWith(QStringLiteral("rejected ")).isEmpty())
        << portal.linesStartingWith(QStringLiteral("rejected ")).join(QLatin1Char('\n')).toStdString();
    // The spent token was replaced by the one the desktop gave back.
    EXPECT_EQ(keptPreference(rig, QStringLiteral("remoteDesktopRestoreToken")), QStringLiteral("token-1"));
}
