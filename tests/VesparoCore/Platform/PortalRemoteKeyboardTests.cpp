// Paste keys through the portal's remote keyboard, against a fake portal on
// a private bus: the grant, its restore token, refusals, a portal that goes
// away, and a chord sent whole to a portal that is slow, frozen, failing or
// gone.
#include "FakeDesktopPortal.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalPasteKeys.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using KeyboardState = PortalRemoteKeyboard::State;

// Ctrl+V as key symbols: found on whatever layout the user types with.
const QStringList pasteChord{QStringLiteral("keysym ffe3 1"), QStringLiteral("keysym 76 1"),
                             QStringLiteral("keysym 76 0"), QStringLiteral("keysym ffe3 0")};

QString keptToken(const InMemoryPreferencesStore &preferences)
{
    return preferences.string(PortalRemoteKeyboard::restoreTokenKey).value_or(QString());
}

bool settlesIn(const PortalRemoteKeyboard &keyboard, KeyboardState state)
{
    return serveEventsUntil([&] { return keyboard.state() == state; });
}

void serveFor(int ms)
{
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// The paste backend on this keyboard (and these shortcuts), waiting as the
// application does: serving the event loop.
PortalPasteKeys pasteKeysOf(PortalRemoteKeyboard &keyboard, const PortalGlobalShortcuts *shortcuts = nullptr)
{
    return PortalPasteKeys([&keyboard] { return &keyboard; }, [shortcuts] { return shortcuts; }, serveFor);
}

const auto stillTheTarget = [] { return true; };

KeyPost prepareAndPost(PortalPasteKeys &paste, const std::function<bool()> &stillTarget,
                       const PortalRemoteKeyboard::Chord &chord = PortalRemoteKeyboard::pasteChord())
{
    const KeyPost ready = paste.prepare();
    return ready == KeyPost::posted ? paste.post(stillTarget, chord) : ready;
}

QStringList keysSent(const FakeDesktopPortal &portal)
{
    return portal.linesStartingWith(QStringLiteral("keysym "));
}

// Slack for a loaded machine and a checked build on top of a bound.
constexpr qint64 slackMs = 150;

// A keyboard that asked the fake portal (with these options) for the keys.
struct AskedKeyboard {
    explicit AskedKeyboard(const QStringList &options = {}) : rig(options), keyboard(rig.client, preferences)
    {
        keyboard.request();
    }
    PortalTestBus rig;
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard;
};

// Freezes the process (SIGSTOP) until this ends.
class Frozen {
public:
    explicit Frozen(qint64 pid) : m_pid(pid)
    {
        ::kill(pid_t(pid), SIGSTOP);
        // Stopped once its state says so.
        serveEventsUntil([this] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            const qsizetype closing = line.lastIndexOf(')');
            return closing >= 0 && line.mid(closing + 2, 1) == "T";
        });
    }
    ~Frozen() { ::kill(pid_t(m_pid), SIGCONT); }
    Frozen(const Frozen &) = delete;
    Frozen &operator=(const Frozen &) = delete;

private:
    qint64 m_pid;
};

TEST(PortalRemoteKeyboard, AskedOnceAKeyboardOnlySessionPastesAndKeepsItsToken)
{
    // Also where the answer overtakes the method's reply.
    for (const QStringList &options : {QStringList{}, QStringList{QStringLiteral("--respond-first")}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        PortalTestBus rig(options);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keyboard(rig.client, preferences);
        EXPECT_FALSE(keyboard.postPaste()) << "nothing is sent before the grant";

        keyboard.request();
        ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")),
                  QStringList{QStringLiteral("select types=1 persist=2 token=-")});
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("dialog")).size(), 1);
        EXPECT_EQ(keptToken(preferences), QStringLiteral("token-1"));

        ASSERT_TRUE(keyboard.postPaste());
        ASSERT_TRUE(serveEventsUntil([&] { return rig.portal->linesStartingWith(QStringLiteral("keysym ")).size() == 4; }));
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("keysym ")), pasteChord);
    }
}

TEST(PortalRemoteKeyboard, PressesTheChordItIsGivenModifiersFirst)
{
    using Chord = PortalRemoteKeyboard::Chord;
    struct Case {
        const char *name;
        Chord chord;
        QStringList keys;
    };
    const Case cases[] = {
        {"Ctrl+Shift+V",
         {{PortalRemoteKeyboard::controlKeysym, PortalRemoteKeyboard::shiftKeysym}, PortalRemoteKeyboard::vKeysym},
         {"keysym ffe3 1", "keysym ffe1 1", "keysym 76 1", "keysym 76 0", "keysym ffe1 0", "keysym ffe3 0"}},
        {"Shift+Insert",
         {{PortalRemoteKeyboard::shiftKeysym}, PortalRemoteKeyboard::insertKeysym},
         {"keysym ffe1 1", "keysym ff63 1", "keysym ff63 0", "keysym ffe1 0"}},
    };
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste = pasteKeysOf(keyboard);
    keyboard.request();
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    qsizetype sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(prepareAndPost(paste, stillTheTarget, c.chord), KeyPost::posted);
        ASSERT_TRUE(serveEventsUntil(
            [&] { return rig.portal->linesStartingWith(QStringLiteral("keysym ")).size() == sent + c.keys.size(); }));
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("keysym ")).mid(sent), c.keys);
        sent += c.keys.size();
    }
}

TEST(PortalRemoteKeyboard, AKeptTokenRestoresTheGrantWithoutADialogAndIsReplaced)
{
    PortalTestBus rig({QStringLiteral("--token"), QStringLiteral("saved-7")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    preferences.seed(PortalRemoteKeyboard::restoreTokenKey, PreferenceValue(QStringLiteral("saved-7")));
    PortalRemoteKeyboard keyboard(rig.client, preferences);

    keyboard.restore();
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")),
              QStringList{QStringLiteral("select types=1 persist=2 token=saved-7")});
    EXPECT_TRUE(rig.portal->linesStartingWith(QStringLiteral("dialog")).isEmpty());
    // Spent: the next start must offer the new one.
    EXPECT_EQ(keptToken(preferences), QStringLiteral("token-1"));
}

TEST(PortalRemoteKeyboard, RestoringWithoutATokenAsksNothing)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    keyboard.restore();
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(keyboard.state(), KeyboardState::notAsked);
    EXPECT_TRUE(rig.portal->linesStartingWith(QStringLiteral("session ")).isEmpty());
}

TEST(PortalRemoteKeyboard, ARefusalIsKeptAndThePasteBackendDoesNotAskAgain)
{
    PortalTestBus rig({QStringLiteral("--decline-remote")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    // A token the desktop no longer honours: it asks, and the user refuses.
    preferences.seed(PortalRemoteKeyboard::restoreTokenKey, PreferenceValue(QStringLiteral("stale")));
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste = pasteKeysOf(keyboard);

    EXPECT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::failed) << "the first paste asks, and is refused";
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::declined));
    EXPECT_TRUE(keptToken(preferences).isEmpty());
    EXPECT_TRUE(preferences.boolean(PortalRemoteKeyboard::declinedKey));

    PortalRemoteKeyboard nextRun(rig.client, preferences);
    PortalPasteKeys nextPaste = pasteKeysOf(nextRun);
    EXPECT_TRUE(nextRun.hasDeclined());
    EXPECT_EQ(prepareAndPost(nextPaste, stillTheTarget), KeyPost::failed);
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")).size(), 1) << "asked only once";

    // Asking on purpose (the permission centre) still asks.
    nextRun.request();
    EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("select ")).has_value());
}

TEST(PortalRemoteKeyboard, ARequestTheDesktopEndsWithoutTheUsersRefusalIsNeverKeptAsOne)
{
    struct Case {
        const char *name;
        QStringList options;
        KeyboardState settled;
    };
    const Case cases[] = {
        {"start ended by an error", {"--fail", "Start"}, KeyboardState::failed},
        {"device selection ended by an error", {"--fail", "SelectDevices"}, KeyboardState::failed},
        {"granted without a keyboard", {"--no-keyboard"}, KeyboardState::unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig(c.options);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        InMemoryPreferencesStore preferences;
        preferences.seed(PortalRemoteKeyboard::restoreTokenKey, PreferenceValue(QStringLiteral("kept")));
        PortalRemoteKeyboard keyboard(rig.client, preferences);
        PortalPasteKeys paste = pasteKeysOf(keyboard);
        EXPECT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::failed);
        ASSERT_TRUE(settlesIn(keyboard, c.settled));
        EXPECT_FALSE(keyboard.hasDeclined());
        EXPECT_FALSE(preferences.boolean(PortalRemoteKeyboard::declinedKey));
        EXPECT_EQ(keptToken(preferences), QStringLiteral("kept")) << "the grant may still be restored";
        EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("closed ")).has_value());
        if (c.settled == KeyboardState::failed) {
            EXPECT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::failed);
            EXPECT_TRUE(serveEventsUntil([&] { return rig.portal->linesStartingWith(QStringLiteral("session ")).size() == 2; }))
                << "the next paste asks again";
        }
    }
}

TEST(PortalRemoteKeyboard, ADialogLeftUnansweredIsWithdrawnWhenAskedAgain)
{
    PortalTestBus rig({QStringLiteral("--hold"), QStringLiteral("Start")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    keyboard.request();
    ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("held Start")));
    keyboard.request();
    EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("request-closed Start")).has_value());
    ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("held Start")));
    ASSERT_TRUE(rig.portal->command("answer Start 0"));
    EXPECT_TRUE(settlesIn(keyboard, KeyboardState::granted));
}

TEST(PortalRemoteKeyboard, APortalWithoutPersistenceIsOfferedNoTokenAndKeepsTheOneKept)
{
    PortalTestBus rig({QStringLiteral("--remote-version"), QStringLiteral("1")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    // From a desktop that had the second version.
    preferences.seed(PortalRemoteKeyboard::restoreTokenKey, PreferenceValue(QStringLiteral("kept")));
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    keyboard.request();
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")),
              QStringList{QStringLiteral("select types=1 persist=- token=-")});
    EXPECT_EQ(keptToken(preferences), QStringLiteral("kept"));
}

TEST(PortalRemoteKeyboard, ASessionTheDesktopEndsIsAskedForAgainByTheNextPaste)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste = pasteKeysOf(keyboard);
    keyboard.request();
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));

    ASSERT_TRUE(rig.portal->command("close-remote"));
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::notAsked));
    EXPECT_FALSE(keyboard.postPaste()) << "no keys into a closed session";
    // The portal refuses keys into the closed session: these went into a new one.
    EXPECT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::posted);
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("session remote ")).size(), 2);
    serveEventsUntil([&] { return keysSent(*rig.portal).size() == pasteChord.size(); });
    EXPECT_EQ(keysSent(*rig.portal), pasteChord);
}

TEST(PortalRemoteKeyboard, WithoutARemoteDesktopNothingIsSent)
{
    PortalTestBus rig({QStringLiteral("--no-remote")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste = pasteKeysOf(keyboard);
    EXPECT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::failed);
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::unavailable));
    EXPECT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::failed);
    EXPECT_FALSE(preferences.boolean(PortalRemoteKeyboard::declinedKey)) << "nobody refused anything";
}

// A portal that restarts (an update, a crash) takes the session with it.
// The grant comes back without a paste spent on asking: from the new token,
// or, from a portal that keeps none, by asking again at once. A request it
// dropped is asked again at the next paste.
TEST(PortalRemoteKeyboard, APortalThatComesBackGivesTheKeyboardBack)
{
    struct Case {
        const char *name;
        QStringList options;
        bool grantedBefore;
        KeyboardState afterReturn;
        QString lastSelect;
        qsizetype dialogs; // a dialog each time it was asked without a token
        QString token;
    };
    const Case cases[] = {
        {"kept by its token", {}, true, KeyboardState::granted, QStringLiteral("select types=1 persist=2 token=token-1"),
         1, QStringLiteral("token-2")},
        {"without persistence", {QStringLiteral("--remote-version"), QStringLiteral("1")}, true, KeyboardState::granted,
         QStringLiteral("select types=1 persist=- token=-"), 2, QString()},
        {"while its dialog waited", {QStringLiteral("--hold"), QStringLiteral("Start")}, false, KeyboardState::notAsked,
         QString(), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig(c.options);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keyboard(rig.client, preferences);
        PortalPasteKeys paste = pasteKeysOf(keyboard);
        keyboard.request();
        if (c.grantedBefore)
            ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
        else
            ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("held Start")));

        ASSERT_TRUE(rig.portal->command("vanish"));
        ASSERT_TRUE(settlesIn(keyboard, KeyboardState::unavailable));
        EXPECT_FALSE(keyboard.postPaste());

        const qsizetype sessionsBefore = rig.portal->linesStartingWith(QStringLiteral("session ")).size();
        ASSERT_TRUE(rig.portal->command("return"));
        ASSERT_TRUE(settlesIn(keyboard, c.afterReturn));
        if (c.afterReturn == KeyboardState::granted) {
            EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")).last(), c.lastSelect);
            EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("dialog")).size(), c.dialogs);
            EXPECT_EQ(keptToken(preferences), c.token);
            ASSERT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::posted);
            EXPECT_TRUE(serveEventsUntil(
                [&] { return rig.portal->linesStartingWith(QStringLiteral("keysym ")) == pasteChord; }));
        } else {
            EXPECT_EQ(prepareAndPost(paste, stillTheTarget), KeyPost::failed);
            EXPECT_TRUE(serveEventsUntil(
                [&] { return rig.portal->linesStartingWith(QStringLiteral("session ")).size() > sessionsBefore; }))
                << "that paste asked again";
        }
    }
}


// The whole chord leaves while the caller waits, each key once the portal
// answered the one before, with no event of the GUI thread served between
// them: nothing that happens meanwhile (a click, Alt+Tab) gets between the
// caller's look at the focused window and the last key.
TEST(PortalRemoteKeyboard, AChordLeavesWholeBeforePostChordReturnsWithNoEventServedInBetween)
{
    // Slow, but within the bound.
    AskedKeyboard asked({QStringLiteral("--key-delay"), QStringLiteral("40")});
    QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
    PortalRemoteKeyboard &keyboard = asked.keyboard;
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));

    QObject context;
    bool timerRan = false;
    bool postedRan = false;
    QTimer::singleShot(0, &context, [&] { timerRan = true; });
    QMetaObject::invokeMethod(&context, [&] { postedRan = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(keyboard.postPaste());
    // Each answered before the next left: the portal rejects any other order.
    asked.rig.portal->takeInPrintedLines();
    EXPECT_EQ(keysSent(*asked.rig.portal), pasteChord);
    EXPECT_FALSE(timerRan);
    EXPECT_FALSE(postedRan);
    EXPECT_TRUE(serveEventsUntil([&] { return timerRan && postedRan; }));
}

// A portal that does not take the chord whole: the call still returns within
// its bound, reports the paste as not sent, and whatever may be down is
// released, each release once the portal answered the key before it.
TEST(PortalRemoteKeyboard, AChordThePortalDoesNotTakeWholeEndsInTimeAndReleasesWhatWasPressed)
{
    struct Case {
        const char *name;
        QStringList options;
        QStringList lines; // the portal's key lines once everything settled
    };
    const Case cases[] = {
        {"answers slower than the bound", {"--key-delay", "700"}, {"keysym ffe3 1", "keysym ffe3 0"}},
        {"refuses the key", {"--fail-key", "2"}, {"keysym ffe3 1", "key-refused 2", "keysym 76 0", "keysym ffe3 0"}},
        {"ends at the key", {"--exit-on-key", "3"}, {"keysym ffe3 1", "keysym 76 1", "crashed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskedKeyboard asked(c.options);
        QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
        ASSERT_TRUE(settlesIn(asked.keyboard, KeyboardState::granted));

        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(asked.keyboard.postPaste());
        EXPECT_LT(took.elapsed(), PortalRemoteKeyboard::chordTimeoutMs + slackMs);
        const auto keyLines = [&] {
            QStringList lines;
            for (const QString &line : asked.rig.portal->lines()) {
                if (line.startsWith(QLatin1String("keysym ")) || line.startsWith(QLatin1String("key-refused "))
                    || line == QLatin1String("crashed"))
                    lines.append(line);
            }
            return lines;
        };
        serveEventsUntil([&] { return keyLines().size() >= c.lines.size(); }, 3s);
        serveFor(200); // nothing more comes
        EXPECT_EQ(keyLines(), QStringList(c.lines));
    }
}

// A frozen portal (stopped, swapped out) holds the GUI thread only for the
// chord's bound. The press it has not answered may still be carried out when
// it comes back, so its release goes out only after its answer: a release
// handled first would leave the key down.
TEST(PortalRemoteKeyboard, AFrozenPortalHoldsTheCallerOnlyForTheBoundAndGetsTheReleaseAfterThePress)
{
    AskedKeyboard asked;
    QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
    PortalRemoteKeyboard &keyboard = asked.keyboard;
    FakeDesktopPortal &portal = *asked.rig.portal;
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    {
        Frozen frozen(portal.processId());
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(keyboard.postPaste());
        EXPECT_LT(took.elapsed(), PortalRemoteKeyboard::chordTimeoutMs + slackMs);
        serveFor(300);
        EXPECT_FALSE(keyboard.postPaste()) << "no new press while a release waits";
    }
    const QStringList released{QStringLiteral("keysym ffe3 1"), QStringLiteral("keysym ffe3 0")};
    EXPECT_TRUE(serveEventsUntil([&] { return keysSent(portal) == released; }));
    // The rig fails the test if the portal saw the release before answering the press.
    EXPECT_TRUE(serveEventsUntil([&] { return keyboard.postPaste(); })) << "it pastes again once it answers";
    EXPECT_TRUE(serveEventsUntil([&] { return keysSent(portal) == released + pasteChord; }));
}

// The first paste after a start finds no grant: it asks, and waits for the
// answer a while (serving the event loop), then looks and pastes.
TEST(PortalPasteKeys, APasteThatFindsNoGrantAsksAndPastesWhenTheAnswerComesInTime)
{
    struct Case {
        const char *name;
        QStringList options;
        KeyPost post;
        qint64 atLeastMs; // the paste waited this long at least
    };
    const Case cases[] = {
        // Each of the three requests answered a moment late.
        {"granted after a while", {"--answer-delay", "150"}, KeyPost::posted, 450},
        {"refused", {"--decline-remote"}, KeyPost::failed, 0},
        {"never answered (a dialog nobody answers)", {"--hold", "Start"}, KeyPost::failed, PortalPasteKeys::waitMs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig(c.options);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keyboard(rig.client, preferences);
        PortalPasteKeys paste = pasteKeysOf(keyboard);
        int looks = 0;
        bool grantedAtTheLook = false;
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(prepareAndPost(paste, [&] {
            ++looks;
            grantedAtTheLook = keyboard.isGranted();
            return true;
        }),
                  c.post);
        EXPECT_GE(took.elapsed(), c.atLeastMs);
        EXPECT_LT(took.elapsed(), PortalPasteKeys::waitMs + PortalRemoteKeyboard::chordTimeoutMs + slackMs);
        EXPECT_EQ(looks, c.post == KeyPost::posted ? 1 : 0);
        EXPECT_EQ(grantedAtTheLook, c.post == KeyPost::posted);
        serveFor(100);
        EXPECT_EQ(keysSent(*rig.portal), c.post == KeyPost::posted ? pasteChord : QStringList());
    }
}

// The look is the last thing before the keys: a timer or posted event armed
// at the look has not run when the last key was answered; and a look that
// names another window sends nothing.
TEST(PortalPasteKeys, NothingRunsBetweenTheLookAndTheLastKeyAndAnotherWindowGetsNone)
{
    PortalTestBus rig({QStringLiteral("--key-delay"), QStringLiteral("30")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste = pasteKeysOf(keyboard);

    EXPECT_EQ(prepareAndPost(paste, [] { return false; }), KeyPost::windowChanged) << "asked, granted, and another window";
    EXPECT_TRUE(keyboard.isGranted());
    serveFor(100);
    EXPECT_TRUE(keysSent(*rig.portal).isEmpty());

    QObject context;
    bool timerRan = false;
    bool postedRan = false;
    EXPECT_EQ(prepareAndPost(paste, [&] {
        QTimer::singleShot(0, &context, [&] { timerRan = true; });
        QMetaObject::invokeMethod(&context, [&] { postedRan = true; }, Qt::QueuedConnection);
        return true;
    }),
              KeyPost::posted);
    rig.portal->takeInPrintedLines();
    EXPECT_EQ(keysSent(*rig.portal), pasteChord);
    EXPECT_FALSE(timerRan);
    EXPECT_FALSE(postedRan);
}

} // namespace
