// The paste keys of a Wayland session wait, before the caller's last look,
// for every key the user is known to hold, whichever source tells of it and
// whichever route the keys take: a uinput keyboard (here writing into a pipe)
// or the portal's remote keyboard (against the fake portal).
#include "FakeDesktopPortal.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Insertion/UinputKeyboard.h"
#include "Platform/Insertion/WaylandPasteKeys.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalPasteKeys.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

namespace {

void serveHeldKeysWait(int ms)
{
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// Every key event written into the pipe so far, as "code down|up".
QStringList uinputKeysWritten(int fd)
{
    QStringList keys;
    input_event event{};
    while (::read(fd, &event, sizeof event) == ssize_t(sizeof event)) {
        if (event.type == EV_KEY)
            keys << QStringLiteral("%1 %2").arg(event.code).arg(event.value ? "down" : "up");
    }
    return keys;
}

} // namespace

// A take in toggle mode ends on the press of the shortcut: with its keys
// still down, the paste would reach the application as another shortcut
// (Ctrl+Alt+V). The wait ends with the release (or the end of the desktop's
// shortcut session), or at the bound, past which the keys go all the same.
// Nothing of the paste leaves during the wait.
TEST(WaylandPasteKeys, KeysWaitForTheShortcutReleaseFromEverySourceOnEitherRoute)
{
    enum class Route { uinput, portal };
    enum class Source { desktopShortcut, readableKeyboard };
    struct Case {
        const char *name;
        Route route;
        Source held;
        QByteArray releaseAt200Ms; // the portal's command; for a keyboard, any text releases
        qint64 readyFromMs;
        qint64 readyBeforeMs;
    };
    constexpr qint64 slack = 600;
    const qint64 bound = WaylandPasteKeys::heldKeysWaitMs;
    const Case cases[] = {
        // /dev/uinput writable, no keyboard readable: only the desktop tells.
        {"uinput, the desktop's shortcut released", Route::uinput, Source::desktopShortcut, "deactivate dictation",
         200, bound},
        {"uinput, the desktop's shortcut session ended", Route::uinput, Source::desktopShortcut, "close-shortcuts",
         200, bound},
        {"uinput, the desktop's shortcut held on", Route::uinput, Source::desktopShortcut, "", bound, bound + slack},
        // The portal's keyboard, with the shortcut read from a keyboard.
        {"portal, a modifier on a readable keyboard released", Route::portal, Source::readableKeyboard, "up", 200,
         bound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig;
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard remote(rig.client, preferences);
        PortalGlobalShortcuts shortcuts(rig.client);
        shortcuts.bind({{QStringLiteral("dictation"), QStringLiteral("Dictate"), QStringLiteral("CTRL+ALT+space")}});
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));

        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        std::unique_ptr<UinputKeyboard> uinput;
        if (c.route == Route::uinput)
            uinput = std::make_unique<UinputKeyboard>(fds[1], [](quint32 keysym) -> std::optional<int> {
                return keysym == 0x76 ? KEY_V : KEY_LEFTCTRL;
            });
        else
            ::close(fds[1]);

        bool keyboardModifierDown = c.held == Source::readableKeyboard;
        if (c.held == Source::desktopShortcut) {
            ASSERT_TRUE(rig.portal->command("activate dictation"));
            ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.isAnyHeld(); }));
        }
        QElapsedTimer clock;
        bool released = c.releaseAt200Ms.isEmpty();
        const auto wait = [&](int ms) {
            serveHeldKeysWait(ms);
            if (!released && clock.elapsed() >= 200) {
                if (c.held == Source::readableKeyboard) {
                    keyboardModifierDown = false;
                    released = true;
                } else {
                    released = rig.portal->command(c.releaseAt200Ms);
                }
            }
        };
        WaylandPasteKeys keys(std::move(uinput),
                              std::make_unique<PortalPasteKeys>([&remote] { return &remote; }, wait),
                              {[&] { return keyboardModifierDown; }, [&] { return shortcuts.isAnyHeld(); }}, wait);
        clock.start();
        ASSERT_EQ(keys.prepare(PasteKeys::controlV), KeyPost::posted);
        const qint64 readyAt = clock.elapsed();
        EXPECT_GE(readyAt, c.readyFromMs);
        EXPECT_LT(readyAt, c.readyBeforeMs);
        if (c.route == Route::uinput) {
            EXPECT_EQ(uinputKeysWritten(fds[0]), QStringList()) << "nothing leaves while the keys are made ready";
        }
        rig.portal->takeInPrintedLines();
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("keysym ")), QStringList());

        EXPECT_EQ(keys.post(PasteKeys::controlV, [] { return true; }), KeyPost::posted);
        if (c.route == Route::uinput) {
            EXPECT_EQ(uinputKeysWritten(fds[0]), (QStringList{"29 down", "47 down", "47 up", "29 up"}));
        } else {
            EXPECT_TRUE(serveEventsUntil(
                [&] { return rig.portal->linesStartingWith(QStringLiteral("keysym ")).size() == 4; }));
        }
        ::close(fds[0]);
    }
}
