// The real app in a virtual desktop session: a key held on the keyboard,
// speech into the microphone, text in another application's field.
#include "DesktopRig.h"

#include "Stores/TranscriptHistoryStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr unsigned rightAlt = 100; // Linux KEY_RIGHTALT
constexpr unsigned escape = 1;     // Linux KEY_ESC
// Recognition runs at the machine's speed; a busy one is slow.
constexpr auto recognitionTime = std::chrono::seconds(120);

// What the scripted model hears, as the cleanup writes it.
bool isPhrase(const QString &text)
{
    static const QRegularExpression phrase(QStringLiteral("^Hello world[.!]?$"));
    return phrase.match(text.trimmed()).hasMatch();
}

QString fieldText(DesktopRig &rig, const char *field = "text")
{
    return rig.targetState().value(QLatin1String(field)).toString();
}

QStringList pendingEntries(const DesktopRig &rig)
{
    return QDir(rig.pendingDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

class WholeTake : public ::testing::Test {
protected:
    // Starts the session, the target window and the app with `preferences`.
    bool start(const QJsonObject &preferences = {}, const QString &targetClass = QStringLiteral("QuilvoTestWindow"),
               bool withBystander = false)
    {
        if (!rig.failure().isEmpty())
            return false;
        if (withBystander && !rig.startBystander()) {
            ADD_FAILURE() << "the second window did not start";
            return false;
        }
        QJsonObject values{{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("hold"))},
                           {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}};
        for (auto it = preferences.begin(); it != preferences.end(); ++it)
            values.insert(it.key(), it.value());
        rig.writePreferences(values);
        // The app first: its main window comes up at launch and would take
        // the focus from a window opened before it.
        if (!rig.startApp()) {
            ADD_FAILURE() << "the app did not start:\n" << rig.appLog().toStdString();
            return false;
        }
        if (!rig.startTarget(targetClass)) {
            ADD_FAILURE() << "the target window did not start or get the focus";
            return false;
        }
        return true;
    }

    // Holds Right Alt while `speech` plays, then lets go.
    void holdAndSpeak(const QByteArray &speech)
    {
        rig.press(rightAlt);
        // The recorder starts after the key goes down: a short lead of
        // silence keeps the first word from being cut.
        rig.play(DesktopRig::silence(0.6) + speech + DesktopRig::silence(0.5));
        rig.waitUntilPlayed(30s);
        rig.release(rightAlt);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "--- app output ---\n%s\n", rig.appLog().constData());
    }

    DesktopRig rig;
    const QByteArray phrase = DesktopRig::speech(QStringLiteral("Hello world."));
};

struct ActivationCase {
    const char *name;
    const char *mode;
    const char *presence; // which floating indicators are shown
};

class WholeTakeActivation : public WholeTake, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(WholeTakeActivation, ThePhraseArrivesOnceInTheFocusedField)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_FALSE(phrase.isEmpty()) << "espeak-ng and sox make the speech";
    ASSERT_TRUE(start({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QLatin1String(GetParam().mode))},
                       {QStringLiteral("listeningPresenceMode"), DesktopRig::string(QLatin1String(GetParam().presence))}}));

    QElapsedTimer sinceRelease;
    if (QLatin1String(GetParam().mode) == QLatin1String("hold")) {
        holdAndSpeak(phrase);
    } else {
        rig.press(rightAlt);
        rig.release(rightAlt);
        rig.play(DesktopRig::silence(0.6) + phrase + DesktopRig::silence(0.5));
        rig.waitUntilPlayed(30s);
        rig.press(rightAlt);
        rig.release(rightAlt);
    }
    sinceRelease.start();

    qint64 firstCharacter = -1;
    ASSERT_TRUE(DesktopRig::waitFor(
        [&] {
            const QString text = fieldText(rig);
            if (!text.isEmpty() && firstCharacter < 0)
                firstCharacter = sinceRelease.elapsed();
            return isPhrase(text);
        },
        recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
    const qint64 whole = sinceRelease.elapsed();
    std::printf("[ %s ] key release -> first character %lld ms, -> whole phrase %lld ms\n", GetParam().name,
                static_cast<long long>(firstCharacter), static_cast<long long>(whole));

    // Nothing more arrives later, and the focus never left the target.
    DesktopRig::waitFor([] { return false; }, 1500ms);
    const QJsonObject state = rig.targetState();
    EXPECT_TRUE(isPhrase(state.value(QStringLiteral("text")).toString()))
        << state.value(QStringLiteral("text")).toString().toStdString();
    EXPECT_TRUE(state.value(QStringLiteral("password")).toString().isEmpty());
    EXPECT_TRUE(state.value(QStringLiteral("active")).toBool());
    EXPECT_EQ(rig.activeWindowClass(), QStringLiteral("QuilvoTestWindow"));
    EXPECT_TRUE(pendingEntries(rig).isEmpty()) << pendingEntries(rig).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeTakeActivation,
                         ::testing::Values(ActivationCase{"PushToTalk", "hold", "listeningHUD"},
                                           ActivationCase{"Toggle", "toggle", "listeningHUD"},
                                           ActivationCase{"PushToTalkWithMascot", "hold", "both"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WholeTake, EscapeDuringATakeInsertsNothingAndKeepsNothing)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start());
    rig.press(rightAlt);
    rig.play(DesktopRig::silence(0.6) + phrase);
    rig.waitUntilPlayed(30s);
    rig.press(escape);
    rig.release(escape);
    rig.release(rightAlt);

    DesktopRig::waitFor([] { return false; }, 4s);
    EXPECT_TRUE(fieldText(rig).isEmpty()) << fieldText(rig).toStdString();
    EXPECT_TRUE(pendingEntries(rig).isEmpty()) << pendingEntries(rig).join(QLatin1Char(' ')).toStdString();
}

TEST_F(WholeTake, APasswordFieldGetsNothingAndTheTextIsOnTheClipboard)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start());
    ASSERT_TRUE(rig.target({{QStringLiteral("op"), QStringLiteral("focus")}, {QStringLiteral("field"), QStringLiteral("password")}}));
    holdAndSpeak(phrase);

    ASSERT_TRUE(DesktopRig::waitFor(
        [&] { return isPhrase(rig.targetState().value(QStringLiteral("clipboard")).toString()); },
                             recognitionTime))
        << "clipboard holds: " << rig.targetState().value(QStringLiteral("clipboard")).toString().toStdString();
    const QJsonObject state = rig.targetState();
    EXPECT_TRUE(state.value(QStringLiteral("password")).toString().isEmpty());
    EXPECT_TRUE(state.value(QStringLiteral("text")).toString().isEmpty());
}

TEST_F(WholeTake, TwoTakesInARowArriveInOrder)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start());
    holdAndSpeak(phrase);
    // The next take starts the moment the first one's text is in: a press
    // while a take is still finishing is ignored.
    ASSERT_TRUE(DesktopRig::waitFor([&] { return isPhrase(fieldText(rig)); }, recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
    holdAndSpeak(phrase);

    static const QRegularExpression twice(QStringLiteral("^Hello world[.!]?\\s*Hello world[.!]?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(DesktopRig::waitFor([&] { return twice.match(fieldText(rig).trimmed()).hasMatch(); }, recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
}

TEST_F(WholeTake, TheTargetClosingDuringTranscriptionTypesNothingElsewhere)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    // A second window stays behind: it gets the focus when the target goes.
    ASSERT_TRUE(start({}, QStringLiteral("QuilvoTestWindow"), /*withBystander=*/true));
    holdAndSpeak(phrase);
    rig.stopTarget();

    DesktopRig::waitFor([] { return false; }, 5s);
    EXPECT_TRUE(rig.appRunning());
    const QJsonObject bystander = rig.bystanderState();
    EXPECT_TRUE(bystander.value(QStringLiteral("text")).toString().isEmpty())
        << bystander.value(QStringLiteral("text")).toString().toStdString();
}

struct EndCase {
    const char *name;
    int signal;
};

class WholeTakeEnded : public WholeTake, public ::testing::WithParamInterface<EndCase> {};

// Logout (SIGTERM) or a crash (SIGKILL) while recording: the take is kept as
// a pending recording, and the next start keeps it and types nothing.
TEST_P(WholeTakeEnded, WhileRecordingLeavesThePendingRecordingForTheNextStart)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start());
    rig.press(rightAlt);
    rig.play(DesktopRig::silence(0.6) + phrase);
    rig.waitUntilPlayed(30s);
    rig.stopApp(GetParam().signal);
    rig.release(rightAlt);

    const QStringList pending = pendingEntries(rig);
    ASSERT_EQ(pending.size(), 1) << pending.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(pending.first().startsWith(QStringLiteral("session-")));
    const QString session = rig.pendingDirectory() + QLatin1Char('/') + pending.first();
    EXPECT_FALSE(QDir(session).entryList({QStringLiteral("segment-*.wav")}, QDir::Files).isEmpty());

    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    DesktopRig::waitFor([] { return false; }, 3s);
    EXPECT_EQ(pendingEntries(rig), pending);
    EXPECT_TRUE(fieldText(rig).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, WholeTakeEnded,
                         ::testing::Values(EndCase{"Sigterm", SIGTERM}, EndCase{"Sigkill", SIGKILL}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WholeTake, ATargetThatNeedsPastingGetsThePasteAndItsClipboardBack)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    // A browser's window class: such targets get the text by paste.
    ASSERT_TRUE(start({}, QStringLiteral("firefox")));
    const QString earlier = QStringLiteral("copied before the take");
    ASSERT_TRUE(rig.target({{QStringLiteral("op"), QStringLiteral("copy")}, {QStringLiteral("text"), earlier}}));
    holdAndSpeak(phrase);

    ASSERT_TRUE(DesktopRig::waitFor([&] { return isPhrase(fieldText(rig)); }, recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
    // A paste the app read back in the field gives the earlier clipboard
    // back; one it could not confirm in time (a busy machine) leaves the
    // text there, as the app then tells the user. Anything else is a fault.
    const bool restored = DesktopRig::waitFor(
        [&] { return rig.targetState().value(QStringLiteral("clipboard")).toString() == earlier; }, 10s);
    const QString clipboard = rig.targetState().value(QStringLiteral("clipboard")).toString();
    if (!restored)
        std::printf("[ paste ] not confirmed in time: the text stays on the clipboard\n");
    EXPECT_TRUE(restored || isPhrase(clipboard)) << "clipboard holds: " << clipboard.toStdString();
}

struct HistoryCase {
    const char *name;
    bool saveHistory;
};

class WholeTakeHistory : public WholeTake, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(WholeTakeHistory, TheTakeIsStoredWithItsAudioOnlyWhenHistoryIsOn)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start({{QStringLiteral("saveTranscriptHistory"), DesktopRig::boolean(GetParam().saveHistory)},
                       {QStringLiteral("keepHistoryAudio"), DesktopRig::boolean(true)}}));
    holdAndSpeak(phrase);
    ASSERT_TRUE(DesktopRig::waitFor([&] { return isPhrase(fieldText(rig)); }, recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
    DesktopRig::waitFor([] { return false; }, 1s);

    // The store opens the database where the app keeps it: below the
    // session's data folder.
    const std::optional<QByteArray> savedDataHome =
        qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt;
    qputenv("XDG_DATA_HOME", QFileInfo(rig.dataDirectory()).path().toLocal8Bit());
    const TranscriptHistoryStore history;
    if (savedDataHome)
        qputenv("XDG_DATA_HOME", *savedDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    const QStringList audio =
        QDir(rig.dataDirectory() + QStringLiteral("/HistoryAudio")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (GetParam().saveHistory) {
        ASSERT_EQ(history.entries().size(), 1);
        EXPECT_TRUE(isPhrase(history.entries().first().text)) << history.entries().first().text.toStdString();
        EXPECT_EQ(audio.size(), 1) << audio.join(QLatin1Char(' ')).toStdString();
    } else {
        EXPECT_TRUE(history.entries().isEmpty());
        EXPECT_TRUE(audio.isEmpty()) << audio.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(pendingEntries(rig).isEmpty()) << pendingEntries(rig).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Settings, WholeTakeHistory,
                         ::testing::Values(HistoryCase{"HistoryOn", true}, HistoryCase{"HistoryOff", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
