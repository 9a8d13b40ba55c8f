// Paste keys through the portal's remote keyboard, against a fake portal on
// a private bus: the grant, its restore token, refusals, a portal that goes
// away, and a chord sent to a portal that is slow, frozen, failing or gone:
// what it reports, what reached the desktop in what order, and how long a
// key stayed down.
#include "FakeDesktopPortal.h"
#include "FrozenProcess.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalPasteKeys.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

// Results by name in failure messages.
void PrintTo(PortalRemoteKeyboard::ChordResult result, std::ostream *out)
{
    *out << QMetaEnum::fromType<PortalRemoteKeyboard::ChordResult>().valueToKey(int(result));
}

namespace {

using namespace std::chrono_literals;
using KeyboardState = PortalRemoteKeyboard::State;
using ChordResult = PortalRemoteKeyboard::ChordResult;
using Chord = PortalRemoteKeyboard::Chord;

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

// The paste backend on this keyboard, waiting as the application does:
// serving the event loop.
PortalPasteKeys pasteKeysOf(PortalRemoteKeyboard &keyboard)
{
    return PortalPasteKeys([&keyboard] { return &keyboard; }, serveFor);
}

// The two steps as the application takes them, with its look in between.
KeyPost preparedPost(PortalPasteKeys &paste, const std::function<bool()> &look,
                     const Chord &chord = PortalRemoteKeyboard::pasteChord())
{
    if (const KeyPost ready = paste.prepare(); ready != KeyPost::posted)
        return ready;
    return paste.post(look, chord);
}

const auto stillTheTarget = [] { return true; };

// The keys the portal carried out, without their times.
QStringList keysSent(const FakeDesktopPortal &portal)
{
    QStringList keys;
    for (const QString &line : portal.linesStartingWith(QStringLiteral("keysym ")))
        keys.append(line.section(QStringLiteral(" at="), 0, 0));
    return keys;
}

// When the portal carried out `key` ("keysym 76 0"), or -1.
qint64 carriedOutAt(const FakeDesktopPortal &portal, const QString &key)
{
    for (const QString &line : portal.linesStartingWith(key + QStringLiteral(" at=")))
        return line.section(QStringLiteral(" at="), 1).toLongLong();
    return -1;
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

TEST(PortalRemoteKeyboard, AskedOnceAKeyboardOnlySessionPastesAndKeepsItsToken)
{
    // Also where the answer overtakes the method's reply.
    for (const QStringList &options : {QStringList{}, QStringList{QStringLiteral("--respond-first")}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        PortalTestBus rig(options);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keyboard(rig.client, preferences);
        EXPECT_EQ(keyboard.postPaste(), ChordResult::notSent) << "nothing is sent before the grant";

        keyboard.request();
        ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")),
                  QStringList{QStringLiteral("select types=1 persist=2 token=-")});
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("dialog")).size(), 1);
        EXPECT_EQ(keptToken(preferences), QStringLiteral("token-1"));

        ASSERT_EQ(keyboard.postPaste(), ChordResult::sent);
        ASSERT_TRUE(serveEventsUntil([&] { return rig.portal->linesStartingWith(QStringLiteral("keysym ")).size() == 4; }));
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("keysym ")), pasteChord);
    }
}

TEST(PortalRemoteKeyboard, PressesTheChordItIsGivenModifiersFirst)
{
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
        ASSERT_EQ(preparedPost(paste, stillTheTarget, c.chord), KeyPost::posted);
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

    EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::failed) << "the first paste asks, and is refused";
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::declined));
    EXPECT_TRUE(keptToken(preferences).isEmpty());
    EXPECT_TRUE(preferences.boolean(PortalRemoteKeyboard::declinedKey));

    PortalRemoteKeyboard nextRun(rig.client, preferences);
    PortalPasteKeys nextPaste = pasteKeysOf(nextRun);
    EXPECT_TRUE(nextRun.hasDeclined());
    EXPECT_EQ(preparedPost(nextPaste, stillTheTarget), KeyPost::failed);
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
        EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::failed);
        ASSERT_TRUE(settlesIn(keyboard, c.settled));
        EXPECT_FALSE(keyboard.hasDeclined());
        EXPECT_FALSE(preferences.boolean(PortalRemoteKeyboard::declinedKey));
        EXPECT_EQ(keptToken(preferences), QStringLiteral("kept")) << "the grant may still be restored";
        EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("closed ")).has_value());
        if (c.settled == KeyboardState::failed) {
            EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::failed);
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
    EXPECT_EQ(keyboard.postPaste(), ChordResult::notSent) << "no keys into a closed session";
    // The portal refuses keys into the closed session: these went into a new one.
    EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::posted);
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
    EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::failed);
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::unavailable));
    EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::failed);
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
        EXPECT_EQ(keyboard.postPaste(), ChordResult::notSent);

        const qsizetype sessionsBefore = rig.portal->linesStartingWith(QStringLiteral("session ")).size();
        ASSERT_TRUE(rig.portal->command("return"));
        ASSERT_TRUE(settlesIn(keyboard, c.afterReturn));
        if (c.afterReturn == KeyboardState::granted) {
            EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")).last(), c.lastSelect);
            EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("dialog")).size(), c.dialogs);
            EXPECT_EQ(keptToken(preferences), c.token);
            ASSERT_EQ(preparedPost(paste, stillTheTarget), KeyPost::posted);
            EXPECT_TRUE(serveEventsUntil(
                [&] { return rig.portal->linesStartingWith(QStringLiteral("keysym ")) == pasteChord; }));
        } else {
            EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::failed);
            EXPECT_TRUE(serveEventsUntil(
                [&] { return rig.portal->linesStartingWith(QStringLiteral("session ")).size() > sessionsBefore; }))
                << "that paste asked again";
        }
    }
}

// The presses leave while the caller waits, each once the portal answered
// the key before it, and the releases once every press was answered, with
// no event of the GUI thread served in between: nothing that happens
// meanwhile (a click, Alt+Tab) gets between the caller's look and the keys.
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
    ASSERT_EQ(keyboard.postPaste(), ChordResult::sent);
    // The portal rejects a press sent before the key before it was
    // answered, and a release sent before the presses were.
    asked.rig.portal->takeInPrintedLines();
    EXPECT_EQ(keysSent(*asked.rig.portal), pasteChord);
    EXPECT_FALSE(timerRan);
    EXPECT_FALSE(postedRan);
    EXPECT_TRUE(serveEventsUntil([&] { return timerRan && postedRan; }));
}

// A portal that answers late, refuses a key or ends: the call returns
// within its bound and says whether the paste key left (a key that left may
// still paste); no key is pressed once the bound passed; and every key
// comes up as soon as the portal answered all the presses, never before
// (the portal rejects a release sent earlier, as it could overtake its
// press).
TEST(PortalRemoteKeyboard, AChordSaysWhetherItsKeyLeftAndReleasesTheKeysAsSoonAsThePressesAreAnswered)
{
    struct Case {
        const char *name;
        QStringList options;
        ChordResult result;
        QStringList lines; // the portal's key lines once everything settled
        qint64 releasedFromMs; // into the chord, the releases were carried out (within slackMs), -1 unchecked
    };
    const QStringList ctrlOnly{QStringLiteral("keysym ffe3 1"), QStringLiteral("keysym ffe3 0")};
    const Case cases[] = {
        {"answered in time", {}, ChordResult::sent, pasteChord, 0},
        {"Ctrl-down answered at 300 ms, V-down at 520 ms",
         {"--key-delay-at", "1=300", "--key-delay-at", "2=220"},
         ChordResult::sentUnconfirmed,
         pasteChord,
         520},
        {"Ctrl-down answered past the bound: V never leaves", {"--key-delay-at", "1=600"}, ChordResult::notSent, ctrlOnly,
         600},
        {"V-down refused",
         {"--fail-key", "2"},
         ChordResult::notSent,
         {"keysym ffe3 1", "key-refused 2", "keysym 76 0", "keysym ffe3 0"},
         0},
        {"V-up refused",
         {"--fail-key", "3"},
         ChordResult::sentUnconfirmed,
         {"keysym ffe3 1", "keysym 76 1", "key-refused 3", "keysym ffe3 0"},
         0},
        {"Ctrl-up answered past the bound", {"--key-delay-at", "4=700"}, ChordResult::sentUnconfirmed, pasteChord, 0},
        {"ends at V-up", {"--exit-on-key", "3"}, ChordResult::sentUnconfirmed,
         {"keysym ffe3 1", "keysym 76 1", "crashed"}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskedKeyboard asked(c.options + QStringList{QStringLiteral("--key-times")});
        QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
        FakeDesktopPortal &portal = *asked.rig.portal;
        ASSERT_TRUE(settlesIn(asked.keyboard, KeyboardState::granted));

        QElapsedTimer took;
        took.start();
        const qint64 began = monotonicMs();
        EXPECT_EQ(asked.keyboard.postPaste(), c.result);
        EXPECT_LT(took.elapsed(), PortalRemoteKeyboard::chordTimeoutMs + slackMs);
        const auto keyLines = [&] {
            QStringList lines;
            for (const QString &line : portal.lines()) {
                if (line.startsWith(QLatin1String("keysym ")) || line.startsWith(QLatin1String("key-refused "))
                    || line == QLatin1String("crashed"))
                    lines.append(line.section(QStringLiteral(" at="), 0, 0));
            }
            return lines;
        };
        serveEventsUntil([&] { return keyLines().size() >= c.lines.size(); }, 3s);
        EXPECT_TRUE(serveEventsUntil([&] { return !asked.keyboard.isReleasing(); }));
        serveFor(100); // nothing more comes
        EXPECT_EQ(keyLines(), c.lines);
        if (c.releasedFromMs < 0)
            continue;
        for (const QString &release : {QStringLiteral("keysym 76 0"), QStringLiteral("keysym ffe3 0")}) {
            if (!c.lines.contains(release))
                continue;
            SCOPED_TRACE(release.toStdString());
            const qint64 at = carriedOutAt(portal, release) - began;
            EXPECT_GE(at, c.releasedFromMs);
            EXPECT_LT(at, c.releasedFromMs + slackMs);
        }
    }
}

// A paste key the portal has not answered when the bound runs out went
// out, so the paste is reported as sent, unconfirmed. Ctrl stays down
// until the portal answers V-down, as a release sent before could reach
// the desktop first; then V and Ctrl come up at once, also while the GUI
// thread is busy (a key held past the desktop's repeat delay repeats).
// Until then, a new paste sends nothing and says why.
TEST(PortalRemoteKeyboard, AnUnansweredPasteKeyIsReportedSentAndTheKeysComeUpTheMomentItIsAnswered)
{
    AskedKeyboard asked({QStringLiteral("--hold-key"), QStringLiteral("2"), QStringLiteral("--key-times")});
    QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
    PortalRemoteKeyboard &keyboard = asked.keyboard;
    FakeDesktopPortal &portal = *asked.rig.portal;
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    PortalPasteKeys paste = pasteKeysOf(keyboard);

    QElapsedTimer took;
    took.start();
    EXPECT_EQ(paste.post(stillTheTarget), KeyPost::postedUnconfirmed);
    EXPECT_LT(took.elapsed(), PortalRemoteKeyboard::chordTimeoutMs + slackMs);
    EXPECT_TRUE(portal.waitForLine(QStringLiteral("key-held 2")).has_value());
    serveFor(200);
    EXPECT_TRUE(keyboard.isReleasing());
    EXPECT_EQ(paste.post(stillTheTarget), KeyPost::busy);
    EXPECT_EQ(keysSent(portal), QStringList{QStringLiteral("keysym ffe3 1")}) << "nothing went out behind V-down";

    ASSERT_TRUE(portal.command("answer-key"));
    QThread::msleep(300); // busy: no event served
    portal.takeInPrintedLines();
    EXPECT_EQ(keysSent(portal), pasteChord);
    const qint64 pasted = carriedOutAt(portal, QStringLiteral("keysym 76 1"));
    for (const QString &release : {QStringLiteral("keysym 76 0"), QStringLiteral("keysym ffe3 0")}) {
        SCOPED_TRACE(release.toStdString());
        EXPECT_LT(carriedOutAt(portal, release) - pasted, slackMs);
    }
    EXPECT_TRUE(serveEventsUntil([&] { return !keyboard.isReleasing(); }));
    EXPECT_EQ(paste.post(stillTheTarget), KeyPost::posted) << "it pastes again";
}

// A frozen portal (stopped, swapped out) holds the GUI thread only for the
// chord's bound, and carries out nothing until it runs again: the press
// it has not answered gets its release after its answer. The next paste's
// waits come before its look: prepare() waits for those releases.
TEST(PortalRemoteKeyboard, AFrozenPortalHoldsTheCallerOnlyForTheBoundAndGetsTheReleaseAfterThePress)
{
    AskedKeyboard asked;
    QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
    PortalRemoteKeyboard &keyboard = asked.keyboard;
    FakeDesktopPortal &portal = *asked.rig.portal;
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    auto frozen = std::make_optional<FrozenProcess>(portal.processId());
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(keyboard.postPaste(), ChordResult::notSent) << "Ctrl-down unanswered: V never left";
    EXPECT_LT(took.elapsed(), PortalRemoteKeyboard::chordTimeoutMs + slackMs);
    serveFor(300);
    EXPECT_EQ(keyboard.postPaste(), ChordResult::busy) << "no new press while a release waits";

    // Thawed 200 ms into the next paste's waits.
    QElapsedTimer clock;
    clock.start();
    PortalPasteKeys paste([&keyboard] { return &keyboard; },
                          [&](int ms) {
                              serveFor(ms);
                              if (clock.elapsed() >= 200)
                                  frozen.reset();
                          });
    EXPECT_EQ(paste.prepare(), KeyPost::posted);
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_LT(clock.elapsed(), PortalPasteKeys::waitMs);
    EXPECT_FALSE(keyboard.isReleasing());
    EXPECT_EQ(paste.post(stillTheTarget), KeyPost::posted);
    // The rig fails the test if the portal saw the release before answering the press.
    const QStringList released{QStringLiteral("keysym ffe3 1"), QStringLiteral("keysym ffe3 0")};
    EXPECT_TRUE(serveEventsUntil([&] { return keysSent(portal) == released + pasteChord; }));
}

// The caller's look comes right before every press, the first included,
// once the portal answered the key before it; a look that says no presses
// nothing more, and what was pressed comes up. Nor does a press leave once
// the bound has passed, however long the look took.
TEST(PortalRemoteKeyboard, TheCallersLookComesBeforeEveryPressAndANoStopsTheChord)
{
    const Chord ctrlShiftV{{PortalRemoteKeyboard::controlKeysym, PortalRemoteKeyboard::shiftKeysym},
                           PortalRemoteKeyboard::vKeysym};
    struct Case {
        const char *name;
        Chord chord;
        int noAtLook; // 1 for the first; 0 never
        ChordResult result;
        QStringList keys;
        int slowLook = 0; // this look takes past the bound
    };
    const Case cases[] = {
        {"Ctrl+V, every look yes", PortalRemoteKeyboard::pasteChord(), 0, ChordResult::sent, pasteChord},
        {"Ctrl+Shift+V, every look yes",
         ctrlShiftV,
         0,
         ChordResult::sent,
         {"keysym ffe3 1", "keysym ffe1 1", "keysym 76 1", "keysym 76 0", "keysym ffe1 0", "keysym ffe3 0"}},
        {"no before the first key", PortalRemoteKeyboard::pasteChord(), 1, ChordResult::withheld, {}},
        {"no between Ctrl and V",
         PortalRemoteKeyboard::pasteChord(),
         2,
         ChordResult::withheld,
         {"keysym ffe3 1", "keysym ffe3 0"}},
        {"no before V of Ctrl+Shift+V",
         ctrlShiftV,
         3,
         ChordResult::withheld,
         {"keysym ffe3 1", "keysym ffe1 1", "keysym ffe1 0", "keysym ffe3 0"}},
        {"yes before V, but past the bound",
         PortalRemoteKeyboard::pasteChord(),
         0,
         ChordResult::notSent,
         {"keysym ffe3 1", "keysym ffe3 0"},
         2},
    };
    AskedKeyboard asked;
    QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
    FakeDesktopPortal &portal = *asked.rig.portal;
    ASSERT_TRUE(settlesIn(asked.keyboard, KeyboardState::granted));
    qsizetype sentBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The keys the portal had carried out at each look.
        QList<qsizetype> carriedAtLook;
        EXPECT_EQ(asked.keyboard.postChord(c.chord,
                                           [&] {
                                               portal.takeInPrintedLines();
                                               carriedAtLook.append(keysSent(portal).size() - sentBefore);
                                               if (carriedAtLook.size() == c.slowLook)
                                                   QThread::msleep(PortalRemoteKeyboard::chordTimeoutMs + 50);
                                               return carriedAtLook.size() != c.noAtLook;
                                           }),
                  c.result);
        const qsizetype presses = c.noAtLook ? c.noAtLook : c.slowLook ? c.slowLook : c.chord.modifiers.size() + 1;
        QList<qsizetype> expectedLooks;
        for (qsizetype look = 0; look < presses; ++look)
            expectedLooks.append(look);
        EXPECT_EQ(carriedAtLook, expectedLooks);
        EXPECT_TRUE(serveEventsUntil([&] { return !asked.keyboard.isReleasing(); }));
        serveFor(50);
        EXPECT_EQ(keysSent(portal).mid(sentBefore), c.keys);
        sentBefore = keysSent(portal).size();
    }
}

// Keys left down where the portal did not take their releases (the session
// ended first) come up through the next session: the desktop's portal
// presses every session's keys on one keyboard.
TEST(PortalRemoteKeyboard, KeysWhoseReleasesAnEndedSessionRefusedComeUpThroughTheNextOne)
{
    AskedKeyboard asked({QStringLiteral("--hold-key"), QStringLiteral("2")});
    QUILVO_REQUIRE_PORTAL_BUS(asked.rig);
    // The releases that went into the ended session.
    asked.rig.rejectionsExpected = true;
    PortalRemoteKeyboard &keyboard = asked.keyboard;
    FakeDesktopPortal &portal = *asked.rig.portal;
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    EXPECT_EQ(keyboard.postPaste(), ChordResult::sentUnconfirmed);
    ASSERT_TRUE(portal.command("close-remote"));
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::notAsked));
    ASSERT_TRUE(portal.command("answer-key"));
    EXPECT_TRUE(serveEventsUntil([&] { return !keyboard.isReleasing(); }));
    EXPECT_TRUE(serveEventsUntil(
        [&] { return portal.linesStartingWith(QStringLiteral("rejected NotifyKeyboardKeysym")).size() == 2; }))
        << "its releases went into the ended session";

    PortalPasteKeys paste = pasteKeysOf(keyboard);
    EXPECT_EQ(preparedPost(paste, stillTheTarget), KeyPost::posted);
    const QStringList downAndUp{QStringLiteral("keysym ffe3 1"), QStringLiteral("keysym 76 1"),
                                QStringLiteral("keysym 76 0"), QStringLiteral("keysym ffe3 0")};
    EXPECT_TRUE(serveEventsUntil([&] { return keysSent(portal).size() >= 8; }));
    EXPECT_EQ(keysSent(portal), downAndUp + pasteChord) << "the left keys came up before the next paste";
}

// The first paste after a start finds no grant: prepare() asks and waits
// for the answer a while (serving the event loop); post() then looks and
// pastes.
TEST(PortalPasteKeys, APasteThatFindsNoGrantAsksAndPastesWhenTheAnswerComesInTime)
{
    struct Case {
        const char *name;
        QStringList options;
        KeyPost prepared;
        qint64 atLeastMs; // prepare() waited this long at least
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
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(paste.prepare(), c.prepared);
        EXPECT_GE(took.elapsed(), c.atLeastMs);
        EXPECT_LT(took.elapsed(), PortalPasteKeys::waitMs + slackMs);
        if (c.prepared == KeyPost::posted) {
            int looks = 0;
            EXPECT_EQ(paste.post([&] {
                ++looks;
                return true;
            }),
                      KeyPost::posted);
            EXPECT_EQ(looks, 2) << "before Ctrl and before V";
        }
        serveFor(100);
        EXPECT_EQ(keysSent(*rig.portal), c.prepared == KeyPost::posted ? pasteChord : QStringList());
    }
}

// post() serves no event: a timer or posted event armed at the first look
// has not run when the last key was answered; and a look that names another
// window sends nothing.
TEST(PortalPasteKeys, NothingRunsBetweenTheLookAndTheLastKeyAndAnotherWindowGetsNone)
{
    PortalTestBus rig({QStringLiteral("--key-delay"), QStringLiteral("30")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste = pasteKeysOf(keyboard);

    EXPECT_EQ(preparedPost(paste, [] { return false; }), KeyPost::windowChanged) << "asked, granted, and another window";
    EXPECT_TRUE(keyboard.isGranted());
    serveFor(100);
    EXPECT_TRUE(keysSent(*rig.portal).isEmpty());

    QObject context;
    bool timerRan = false;
    bool postedRan = false;
    bool armed = false;
    EXPECT_EQ(paste.post([&] {
        if (!std::exchange(armed, true)) {
            QTimer::singleShot(0, &context, [&] { timerRan = true; });
            QMetaObject::invokeMethod(&context, [&] { postedRan = true; }, Qt::QueuedConnection);
        }
        return true;
    }),
              KeyPost::posted);
    rig.portal->takeInPrintedLines();
    EXPECT_EQ(keysSent(*rig.portal), pasteChord);
    EXPECT_FALSE(timerRan);
    EXPECT_FALSE(postedRan);
}

} // namespace
