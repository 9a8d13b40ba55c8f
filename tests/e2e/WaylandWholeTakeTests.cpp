// A whole take of the real app as a Wayland session without special
// permissions sees it: no readable keyboard and no /dev/uinput, only the
// desktop portal's global shortcut and remote keyboard (a fake portal that
// presses the keys it is sent on the test display).
#include "DesktopRig.h"
#include "FakeDesktopPortal.h"
#include "KdeDesktopSession.h"
#include "SessionBus.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

// The app's default trigger, which Plasma takes as it is.
constexpr int rightAltKeysym = 0xffea;

// Plasma files a portal session's shortcuts under a component named after
// the application id (none here) and the session token.
bool plasmaHasTheShortcuts(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                                       QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("getComponent"));
    call << PortalGlobalShortcuts::sessionToken;
    return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage;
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

// The same with Plasma's own portal and compositor (headless): the app
// binds its shortcut there, and a key the desktop matches starts and ends
// the take. The compositor's keys reach no window of this X display, so the
// text goes into a field the accessibility interface writes.
TEST(WaylandWholeTake, OnPlasmasPortalTheShortcutTheAppBoundStartsAndEndsTheTake)
{
    DesktopRig rig;
    QUILVO_REQUIRE_DESKTOP(rig);
    if (::access("/dev/uinput", W_OK) == 0 || ::access("/dev/input", R_OK) == 0)
        QUILVO_SKIP_OR_FAIL_WITHOUT(
            QStringLiteral("this machine lets the app read /dev/input or write /dev/uinput itself"));
    KdeDesktopSession plasma(rig.busAddress(), rig.environment());
    if (!plasma.failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(plasma.failure());

    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}});
    rig.setAppVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    ASSERT_TRUE(rig.startTarget());
    for (const char *field : {"password", "text"})
        ASSERT_TRUE(rig.target({{QStringLiteral("op"), QStringLiteral("focus")}, {QStringLiteral("field"), QLatin1String(field)}}));

    // The test presses the keys through a remote keyboard of its own.
    const QString connectionName = QStringLiteral("plasma-key-presser");
    {
        QDBusConnection presser = QDBusConnection::connectToBus(rig.busAddress(), connectionName);
        ASSERT_TRUE(DesktopRig::waitFor([&] { return plasmaHasTheShortcuts(presser); }, 20s))
            << "the app bound nothing\n" << rig.appLog().toStdString() << plasma.log().toStdString();
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keys(presser, preferences);
        keys.request();
        ASSERT_TRUE(DesktopRig::waitFor([&] { return keys.isGranted(); }, 20s)) << plasma.log().toStdString();

        ASSERT_TRUE(keys.postChord({{}, rightAltKeysym}));
        rig.play(DesktopRig::silence(0.6) + DesktopRig::speech(QStringLiteral("Hello world.")) + DesktopRig::silence(0.5));
        ASSERT_TRUE(rig.waitUntilPlayed(30s));
        ASSERT_TRUE(keys.postChord({{}, rightAltKeysym}));

        static const QRegularExpression phrase(QStringLiteral("^Hello world[.!]?$"));
        const bool inserted = DesktopRig::waitFor(
            [&] { return phrase.match(rig.targetState().value(QStringLiteral("text")).toString().trimmed()).hasMatch(); },
            recognitionTime);
        EXPECT_TRUE(inserted) << "field: " << rig.targetState().value(QStringLiteral("text")).toString().toStdString()
                              << "\n--- app ---\n" << rig.appLog().toStdString();
    }
    QDBusConnection::disconnectFromBus(connectionName);
}
