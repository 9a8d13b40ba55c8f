// The real app in a virtual desktop session: a key held on the keyboard,
// speech into the microphone, text in another application's field. Every
// case runs against a GTK target (as most applications are) and a Qt one,
// with a GTK bystander window that takes and gives back the focus, and the
// app must answer on its GUI thread within a quarter second throughout.
#include "DesktopRig.h"

#include "Audio/AudioFileError.h"
#include "Audio/WAVAudioChunker.h"
#include "Platform/TakeTiming.h"
#include "Stores/TranscriptHistoryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>

using namespace std::chrono_literals;

namespace {

using Toolkit = DesktopRig::Toolkit;

constexpr unsigned rightAlt = 100; // Linux KEY_RIGHTALT
constexpr unsigned escape = 1;     // Linux KEY_ESC
// Recognition runs at the machine's speed; a busy one is slow.
constexpr auto recognitionTime = std::chrono::seconds(120);
// The longest the app may take to answer the desktop at any moment.
constexpr double stallBudgetMs = 250;
// While it starts, the instrumented app builds and draws its main window
// several times slower than the build users get, which
// bench/tray_start_bench.py holds to 100 ms.
#ifdef QUILVO_CHECKED_BUILD
constexpr double startStallBudgetMs = 600;
#else
constexpr double startStallBudgetMs = stallBudgetMs;
#endif

std::string toolkitName(Toolkit toolkit)
{
    return toolkit == Toolkit::gtk ? "Gtk" : "Qt";
}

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

// The app's history, read from its own database below the session's data
// folder.
QList<TranscriptHistoryEntry> historyOf(const DesktopRig &rig)
{
    const std::optional<QByteArray> savedDataHome =
        qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt;
    qputenv("XDG_DATA_HOME", QFileInfo(rig.dataDirectory()).path().toLocal8Bit());
    const TranscriptHistoryStore history;
    if (savedDataHome)
        qputenv("XDG_DATA_HOME", *savedDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    return history.entries();
}

// Bytes of audio in the WAV files of `folder`; -1 when one cannot be read.
qint64 audioBytesIn(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.wav")}, QDir::Files)) {
        QFile wav(file.filePath());
        if (!wav.open(QIODevice::ReadOnly))
            return -1;
        try {
            total += WAVAudioChunker::pcmPayloadBounds(wav.readAll()).byteCount;
        } catch (const AudioFileError &) {
            return -1;
        }
    }
    return total;
}

// The app's stamps of a take's stages at or after `since` (monotonic ms):
// stage, time, and the span it measured when it names one.
struct StageStamp {
    QString stage;
    double at;
    double took;
};

QList<StageStamp> stagesSince(const QByteArray &appLog, double since)
{
    static const QRegularExpression line(
        QStringLiteral("take timing: ([a-z ]+?) ([0-9.]+)(?: took ([0-9.]+))?$"),
        QRegularExpression::MultilineOption);
    QList<StageStamp> stamps;
    for (auto it = line.globalMatch(QString::fromUtf8(appLog)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const double at = match.captured(2).toDouble();
        if (at >= since)
            stamps.append({match.captured(1), at, match.captured(3).isEmpty() ? -1 : match.captured(3).toDouble()});
    }
    return stamps;
}

// What the app's main window shows, through the accessibility bus.
QStringList mainWindowTexts(DesktopRig &rig)
{
    QStringList texts;
    for (const QJsonValue &value : rig.appElements().value_or(QJsonArray())) {
        const QJsonObject element = value.toObject();
        if (element.value(QStringLiteral("window")).toString() != QLatin1String("Quilvo"))
            continue;
        for (const char *key : {"name", "text"}) {
            const QString text = element.value(QLatin1String(key)).toString();
            if (!text.isEmpty())
                texts.append(text);
        }
    }
    return texts;
}

// Every showing element of the app, one per line, for failure messages.
std::string appElementsText(DesktopRig &rig)
{
    const std::optional<QJsonArray> elements = rig.appElements();
    if (!elements)
        return "(the app cannot be read through the accessibility bus)";
    QStringList lines;
    for (const QJsonValue &value : *elements) {
        const QJsonObject element = value.toObject();
        lines.append(QStringList{element.value(QStringLiteral("window")).toString(),
                                 element.value(QStringLiteral("role")).toString(),
                                 element.value(QStringLiteral("name")).toString(),
                                 element.value(QStringLiteral("text")).toString()}
                         .join(QStringLiteral(" | ")));
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

bool mainWindowShows(DesktopRig &rig, const std::function<bool(const QString &)> &matches)
{
    const QStringList texts = mainWindowTexts(rig);
    return std::any_of(texts.cbegin(), texts.cend(), matches);
}

// The take stages the app stamped around a stall (from a second before it
// to its end), for its report.
std::string stagesAround(const QByteArray &appLog, double from, double ms)
{
    QStringList stages;
    for (const StageStamp &stamp : stagesSince(appLog, from - 1000)) {
        if (stamp.at > from + ms)
            break;
        const QString sign = QLatin1String(stamp.at >= from ? "+" : "");
        stages.append(QStringLiteral("%1 at %2%3 ms").arg(stamp.stage, sign).arg(stamp.at - from, 0, 'f', 0));
    }
    return stages.isEmpty() ? std::string("none stamped") : stages.join(QStringLiteral(", ")).toStdString();
}

class WholeTake : public ::testing::Test {
protected:
    // The app's preferences for a take: hold to talk, no cues, and these.
    void writeTakePreferences(const QJsonObject &preferences)
    {
        QJsonObject values{{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("hold"))},
                           {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}};
        for (auto it = preferences.begin(); it != preferences.end(); ++it)
            values.insert(it.key(), it.value());
        rig.writePreferences(values);
    }

    // Starts the bystander window, the app with `preferences` and the target
    // window, then moves the focus to the bystander and back.
    bool start(const QJsonObject &preferences = {}, const QString &targetClass = QStringLiteral("QuilvoTestWindow"))
    {
        if (!rig.failure().isEmpty())
            return false;
        // Before the target: it is the window left when the target closes.
        if (!rig.startBystander()) {
            ADD_FAILURE() << "the bystander window did not start";
            return false;
        }
        writeTakePreferences(preferences);
        // The app before the target: its main window comes up at launch and
        // would take the focus from a window opened before it.
        rig.setActivity(QStringLiteral("starting the app"));
        if (!rig.startApp()) {
            ADD_FAILURE() << "the app did not start:\n" << rig.appLog().toStdString();
            return false;
        }
        // With the mascot on, a user sees it come up as part of the start.
        if (preferences.value(QStringLiteral("listeningPresenceMode")).toObject().value(QStringLiteral("value"))
            == QLatin1String("both"))
            DesktopRig::waitFor([&] { return appElementsText(rig).find("TUVO") != std::string::npos; },
                                std::chrono::seconds(15));
        rig.setActivity(QStringLiteral("opening the target window"));
        if (!rig.startTarget(targetClass, toolkit)) {
            ADD_FAILURE() << "the target window did not start or get the focus";
            return false;
        }
        rig.setActivity(QStringLiteral("moving the focus to the bystander and back"));
        if (!rig.bystanderTakesAndGivesFocus()) {
            ADD_FAILURE() << "the focus did not move to the bystander and back";
            return false;
        }
        rig.setActivity(QStringLiteral("about to take"));
        return true;
    }

    // Holds Right Alt while `speech` plays, then lets go. Answers the
    // monotonic time (ms) just before the key went up.
    double holdAndSpeak(const QByteArray &speech)
    {
        rig.setActivity(QStringLiteral("holding the shortcut while the speech plays"));
        rig.press(rightAlt);
        // The recorder starts after the key goes down: a short lead of
        // silence keeps the first word from being cut.
        rig.play(DesktopRig::silence(0.6) + speech + DesktopRig::silence(0.5));
        rig.waitUntilPlayed(30s);
        const double releasing = TakeTiming::nowMs();
        rig.release(rightAlt);
        rig.setActivity(QStringLiteral("waiting for the take's text after the release"));
        return releasing;
    }

    // Waits until the app stamped a take delivered after `since` (monotonic
    // ms): the take has ended, and a press now starts the next.
    bool waitUntilDelivered(double since)
    {
        return DesktopRig::waitFor(
            [&] {
                const QList<StageStamp> stages = stagesSince(rig.appLog(), since);
                return std::any_of(stages.cbegin(), stages.cend(),
                                   [](const StageStamp &stamp) { return stamp.stage == QLatin1String("delivered"); });
            },
            std::chrono::seconds(10));
    }

    void TearDown() override
    {
        if (const ResponsivenessWatch *watch = rig.responsiveness()) {
            const ResponsivenessWatch::Stall longest = watch->longest();
            const std::optional<double> launch = watch->firstAnswerMs();
            std::printf("[ watch ] %d answers, the slowest %.0f ms (on a CPU %.0f ms, waiting for one %.0f ms more, "
                        "the call's other threads %.0f ms more, while %s); the first %s\n",
                        watch->answers(), longest.ms, longest.ranMs, longest.queuedMs, longest.passingQueuedMs,
                        qPrintable(longest.activity),
                        launch ? qPrintable(QStringLiteral("%1 ms after the start").arg(*launch, 0, 'f', 0))
                               : "never came");
            const auto expectWithin = [&](const ResponsivenessWatch::Stall &stall, double budgetMs) {
                EXPECT_LE(stall.ms, budgetMs)
                    << "the app did not answer for " << stall.ms << " ms while the test was "
                    << stall.activity.toStdString() << "; its GUI thread was on a CPU for " << stall.ranMs
                    << " ms of it (and waited " << stall.queuedMs << " ms more for one; the bus daemon and the D-Bus "
                    << "threads on the call's way waited " << stall.passingQueuedMs
                    << " ms more for one); the app's stages then: "
                    << stagesAround(rig.appLog(), stall.startedAt, stall.ms);
            };
            expectWithin(longest, startStallBudgetMs);
            expectWithin(watch->longestAfterStart(), stallBudgetMs);
        }
        if (HasFailure() && rig.appRunning())
            std::fprintf(stderr, "--- the app shows ---\n%s\n", appElementsText(rig).c_str());
        if (HasFailure() || qEnvironmentVariableIsSet("QUILVO_E2E_APP_LOG"))
            std::fprintf(stderr, "--- app output ---\n%s\n", rig.appLog().constData());
    }

    DesktopRig rig;
    Toolkit toolkit = Toolkit::gtk;
    const QByteArray phrase = DesktopRig::speech(QStringLiteral("Hello world."));
};

// A case on each toolkit's target.
class WholeTakeOn : public WholeTake, public ::testing::WithParamInterface<Toolkit> {
protected:
    void SetUp() override { toolkit = GetParam(); }
};

// A case of a table, on each toolkit's target.
template <typename Case>
class WholeTakeWith : public WholeTake, public ::testing::WithParamInterface<std::tuple<Case, Toolkit>> {
protected:
    void SetUp() override { toolkit = std::get<1>(this->GetParam()); }
    const Case &param() const { return std::get<0>(this->GetParam()); }
};

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<std::tuple<Case, Toolkit>> &info)
{
    return std::string(std::get<0>(info.param).name) + toolkitName(std::get<1>(info.param));
}

const auto bothToolkits = ::testing::Values(Toolkit::gtk, Toolkit::qt);

struct ActivationCase {
    const char *name;
    const char *mode;
    const char *presence; // which floating indicators are shown
};

using WholeTakeActivation = WholeTakeWith<ActivationCase>;

TEST_P(WholeTakeActivation, ThePhraseArrivesOnceInTheFocusedField)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_FALSE(phrase.isEmpty()) << "espeak-ng and sox make the speech";
    ASSERT_TRUE(start({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QLatin1String(param().mode))},
                       {QStringLiteral("listeningPresenceMode"), DesktopRig::string(QLatin1String(param().presence))}}));

    double releasedAt = 0;
    if (QLatin1String(param().mode) == QLatin1String("hold")) {
        releasedAt = holdAndSpeak(phrase);
    } else {
        rig.setActivity(QStringLiteral("toggling a take while the speech plays"));
        rig.press(rightAlt);
        rig.release(rightAlt);
        rig.play(DesktopRig::silence(0.6) + phrase + DesktopRig::silence(0.5));
        rig.waitUntilPlayed(30s);
        // The take ends on this press.
        releasedAt = TakeTiming::nowMs();
        rig.press(rightAlt);
        rig.release(rightAlt);
        rig.setActivity(QStringLiteral("waiting for the take's text after the second press"));
    }

    const auto sinceRelease = [&] { return qint64(TakeTiming::nowMs() - releasedAt); };

    qint64 firstCharacter = -1;
    ASSERT_TRUE(DesktopRig::waitFor(
        [&] {
            const QString text = fieldText(rig);
            if (!text.isEmpty() && firstCharacter < 0)
                firstCharacter = sinceRelease();
            return isPhrase(text);
        },
        recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
    const qint64 whole = sinceRelease();
    std::printf("[ %s ] key release -> first character %lld ms, -> whole phrase %lld ms\n", param().name,
                static_cast<long long>(firstCharacter), static_cast<long long>(whole));

    // Nothing more arrives later, and the focus never left the target.
    rig.setActivity(QStringLiteral("watching the field after the text arrived"));
    DesktopRig::waitFor([] { return false; }, 1500ms);

    // Where the time went, from the app's own stamps; the last recognition
    // before the insertion is the segment the user waited for.
    QStringList stages;
    double lastDecode = -1;
    for (const StageStamp &stamp : stagesSince(rig.appLog(), releasedAt)) {
        QString stage = QStringLiteral("%1 +%2").arg(stamp.stage).arg(stamp.at - releasedAt, 0, 'f', 0);
        if (stamp.took >= 0)
            stage += QStringLiteral(" (took %1)").arg(stamp.took, 0, 'f', 0);
        stages.append(stage);
        if (stamp.stage == QLatin1String("worker decode"))
            lastDecode = stamp.took;
    }
    std::printf("[ %s ] after the release, ms: %s\n", param().name, qPrintable(stages.join(QStringLiteral(", "))));
    if (lastDecode >= 0)
        std::printf("[ %s ] whole phrase minus the last segment's decode (%.0f ms): %.0f ms (target 150 ms)\n",
                    param().name, lastDecode, double(whole) - lastDecode);

    const QJsonObject state = rig.targetState();
    EXPECT_TRUE(isPhrase(state.value(QStringLiteral("text")).toString()))
        << state.value(QStringLiteral("text")).toString().toStdString();
    EXPECT_TRUE(state.value(QStringLiteral("password")).toString().isEmpty());
    EXPECT_TRUE(state.value(QStringLiteral("active")).toBool());
    EXPECT_EQ(rig.activeWindowClass(), QStringLiteral("QuilvoTestWindow"));
    EXPECT_TRUE(pendingEntries(rig).isEmpty()) << pendingEntries(rig).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeTakeActivation,
                         ::testing::Combine(::testing::Values(ActivationCase{"PushToTalk", "hold", "listeningHUD"},
                                                              ActivationCase{"Toggle", "toggle", "listeningHUD"},
                                                              ActivationCase{"PushToTalkWithMascot", "hold", "both"}),
                                            bothToolkits),
                         caseName<ActivationCase>);

// Launched beside a focused GTK window, while the focus moves between
// windows: every answer within the budget for ten seconds (the app once
// stopped answering for good within three).
TEST_F(WholeTake, TheAppStartedBesideAFocusedGtkWindowKeepsAnswering)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(rig.startBystander());
    ASSERT_TRUE(rig.startTarget(QStringLiteral("QuilvoTestWindow"), Toolkit::gtk));
    writeTakePreferences({});
    const double launched = TakeTiming::nowMs();
    rig.setActivity(QStringLiteral("starting the app beside the focused window"));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    rig.setActivity(QStringLiteral("moving the focus between the two GTK windows"));
    while (TakeTiming::nowMs() - launched < 10000) {
        EXPECT_TRUE(rig.bystanderTakesAndGivesFocus());
        DesktopRig::waitFor([] { return false; }, 500ms);
    }
    EXPECT_TRUE(rig.appRunning());
    EXPECT_GE(rig.responsiveness()->answers(), 40);
}

TEST_P(WholeTakeOn, EscapeDuringATakeInsertsNothingAndKeepsNothing)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start());
    rig.setActivity(QStringLiteral("holding the shortcut, then Escape"));
    rig.press(rightAlt);
    rig.play(DesktopRig::silence(0.6) + phrase);
    rig.waitUntilPlayed(30s);
    rig.press(escape);
    rig.release(escape);
    rig.release(rightAlt);

    rig.setActivity(QStringLiteral("watching the field after the cancel"));
    DesktopRig::waitFor([] { return false; }, 4s);
    EXPECT_TRUE(fieldText(rig).isEmpty()) << fieldText(rig).toStdString();
    EXPECT_TRUE(pendingEntries(rig).isEmpty()) << pendingEntries(rig).join(QLatin1Char(' ')).toStdString();
}

TEST_P(WholeTakeOn, APasswordFieldGetsNothingAndTheTextIsOnTheClipboard)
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

    // A password field is never captured as the target, so the take ends
    // without one, and the Home panel says where the text went (a summary
    // of how it was said may follow).
    const QString told = QStringLiteral("No text field was captured — click where you want to type, then dictate "
                                        "again. Text is on the clipboard if needed.");
    rig.setActivity(QStringLiteral("reading the app's window through the accessibility bus"));
    EXPECT_TRUE(DesktopRig::waitFor(
        [&] { return mainWindowShows(rig, [&](const QString &text) { return text.startsWith(told); }); }, 20s))
        << "the app shows:\n" << appElementsText(rig);
}

TEST_P(WholeTakeOn, TwoTakesInARowArriveInOrder)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start());
    const double released = holdAndSpeak(phrase);
    // The next take starts the moment the first one has ended: a press while
    // a take is still finishing (its text may be in already) is ignored.
    ASSERT_TRUE(DesktopRig::waitFor([&] { return isPhrase(fieldText(rig)); }, recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
    ASSERT_TRUE(waitUntilDelivered(released)) << "the first take was never delivered";
    holdAndSpeak(phrase);

    static const QRegularExpression twice(QStringLiteral("^Hello world[.!]?\\s*Hello world[.!]?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(DesktopRig::waitFor([&] { return twice.match(fieldText(rig).trimmed()).hasMatch(); }, recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
}

TEST_P(WholeTakeOn, TheTargetClosingDuringTranscriptionTypesNothingElsewhere)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    // The bystander stays behind: it gets the focus when the target goes.
    ASSERT_TRUE(start());
    holdAndSpeak(phrase);
    rig.setActivity(QStringLiteral("closing the target during the transcription"));
    rig.stopTarget();

    rig.setActivity(QStringLiteral("watching the bystander after the target closed"));
    DesktopRig::waitFor([] { return false; }, 5s);
    EXPECT_TRUE(rig.appRunning());
    const QJsonObject bystander = rig.bystanderState();
    EXPECT_TRUE(bystander.value(QStringLiteral("text")).toString().isEmpty())
        << bystander.value(QStringLiteral("text")).toString().toStdString();
}

// After the release the user clicks another window, and in the next take the
// target is frozen from before the shortcut is pressed until after the text
// was delivered: the text reaches neither window, it stays on the clipboard,
// and the app says why. The frozen target gets no keys to act on once it
// thaws (a focus search that its silence cut short once counted as "nothing
// focused", and a blind paste followed).
TEST_F(WholeTake, TheTextGoesNowhereElseWhenTheFocusMovesOrTheTargetFreezes)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start());
    const auto says = [&](const QString &part) {
        return DesktopRig::waitFor(
            [&] { return mainWindowShows(rig, [&](const QString &text) { return text.contains(part); }); },
            recognitionTime);
    };

    holdAndSpeak(phrase);
    rig.setActivity(QStringLiteral("moving the focus to the bystander after the release"));
    ASSERT_TRUE(rig.focusWindowOfClass(QStringLiteral("QuilvoBystander")));
    rig.setActivity(QStringLiteral("waiting for the take that lost its window"));
    EXPECT_TRUE(says(QString::fromUtf8("Window changed — text copied to clipboard.")))
        << "the app shows:\n" << appElementsText(rig);
    EXPECT_TRUE(isPhrase(fieldText(rig, "clipboard"))) << fieldText(rig, "clipboard").toStdString();
    EXPECT_EQ(rig.bystanderState().value(QStringLiteral("text")).toString(), QString());
    EXPECT_EQ(fieldText(rig), QString());

    ASSERT_TRUE(rig.target({{QStringLiteral("op"), QStringLiteral("focus")}, {QStringLiteral("field"), QStringLiteral("text")}}));
    ASSERT_TRUE(rig.focusWindowOfClass(QStringLiteral("QuilvoTestWindow")));
    QTemporaryDir frozen;
    const QString freezing = frozen.filePath(QStringLiteral("frozen"));
    ASSERT_TRUE(QFile(freezing).open(QIODevice::WriteOnly));
    ASSERT_TRUE(rig.target({{QStringLiteral("op"), QStringLiteral("freeze")}, {QStringLiteral("while"), freezing}}));
    holdAndSpeak(phrase);
    rig.setActivity(QStringLiteral("waiting for the take into the frozen target"));
    EXPECT_TRUE(says(QString::fromUtf8("did not answer in time — text is on the clipboard.")))
        << "the app shows:\n" << appElementsText(rig);
    QFile::remove(freezing);
    rig.setActivity(QStringLiteral("watching the target after it thawed"));
    DesktopRig::waitFor([] { return false; }, 1s);
    EXPECT_EQ(fieldText(rig), QString());
    EXPECT_TRUE(isPhrase(fieldText(rig, "clipboard"))) << fieldText(rig, "clipboard").toStdString();
    EXPECT_EQ(rig.bystanderState().value(QStringLiteral("text")).toString(), QString());
}

struct EndCase {
    const char *name;
    int signal;
};

using WholeTakeEnded = WholeTakeWith<EndCase>;

// Logout (SIGTERM) or a crash (SIGKILL) while recording: the take is kept as
// a pending recording with its journal and audio. The next start types
// nothing and lists it on the Home page; its Retry button gives the phrase
// in the app and in the history, with the same audio, and nowhere else.
TEST_P(WholeTakeEnded, WhileRecordingLeavesATakeThatTheAppWindowRetries)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start({{QStringLiteral("saveTranscriptHistory"), DesktopRig::boolean(true)},
                       {QStringLiteral("keepHistoryAudio"), DesktopRig::boolean(true)}}));
    rig.setActivity(QStringLiteral("holding the shortcut while the speech plays"));
    rig.press(rightAlt);
    rig.play(DesktopRig::silence(0.6) + phrase);
    rig.waitUntilPlayed(30s);
    rig.stopApp(param().signal);
    rig.release(rightAlt);

    const QStringList pending = pendingEntries(rig);
    ASSERT_EQ(pending.size(), 1) << pending.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(pending.first().startsWith(QStringLiteral("session-")));
    const QString session = rig.pendingDirectory() + QLatin1Char('/') + pending.first();
    const QUuid sessionId = QUuid::fromString(pending.first().mid(int(qstrlen("session-"))));
    QFile journalFile(session + QStringLiteral("/journal.json"));
    ASSERT_TRUE(journalFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QUuid::fromString(QJsonDocument::fromJson(journalFile.readAll())
                                    .object()
                                    .value(QStringLiteral("sessionId"))
                                    .toString()),
              sessionId);
    // The speech is all there; only buffers still on their way when the
    // process died may be missing.
    const qint64 recorded = audioBytesIn(session);
    EXPECT_GE(recorded, phrase.size() - WAVAudioChunker::bytesPerSecond / 4) << "bytes of audio kept";

    rig.setActivity(QStringLiteral("starting the app again"));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    rig.setActivity(QStringLiteral("waiting after the second start"));
    DesktopRig::waitFor([] { return false; }, 3s);
    EXPECT_EQ(pendingEntries(rig), pending);
    EXPECT_TRUE(fieldText(rig).isEmpty());

    rig.setActivity(QStringLiteral("retrying the recording from the app's window"));
    ASSERT_TRUE(rig.activateApp());
    ASSERT_TRUE(DesktopRig::waitFor(
        [&] { return rig.pressInApp(QStringLiteral("push button"), QStringLiteral("Retry")); }, 30s))
        << "no Retry button in the app:\n" << appElementsText(rig);
    ASSERT_TRUE(DesktopRig::waitFor([&] { return mainWindowShows(rig, isPhrase); }, recognitionTime))
        << "the app shows:\n" << appElementsText(rig);
    ASSERT_TRUE(DesktopRig::waitFor([&] { return pendingEntries(rig).isEmpty(); }, 10s))
        << pendingEntries(rig).join(QLatin1Char(' ')).toStdString();

    const QList<TranscriptHistoryEntry> history = historyOf(rig);
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(isPhrase(history.first().text)) << history.first().text.toStdString();
    EXPECT_EQ(history.first().id, sessionId);
    EXPECT_EQ(audioBytesIn(rig.dataDirectory() + QStringLiteral("/HistoryAudio/")
                           + sessionId.toString(QUuid::WithoutBraces).toUpper()),
              recorded);
    EXPECT_TRUE(DesktopRig::waitFor(
        [&] { return !mainWindowShows(rig, [](const QString &text) { return text == QLatin1String("Retry"); }); },
        10s))
        << "the retried recording is still listed";
    // A retry is shown and stored, never typed.
    EXPECT_TRUE(fieldText(rig).isEmpty()) << fieldText(rig).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, WholeTakeEnded,
                         ::testing::Combine(::testing::Values(EndCase{"Sigterm", SIGTERM},
                                                              EndCase{"Sigkill", SIGKILL}),
                                            bothToolkits),
                         caseName<EndCase>);

TEST_P(WholeTakeOn, ATargetThatNeedsPastingGetsThePasteAndItsClipboardBack)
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

using WholeTakeHistory = WholeTakeWith<HistoryCase>;

TEST_P(WholeTakeHistory, TheTakeIsStoredWithItsAudioOnlyWhenHistoryIsOn)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(start({{QStringLiteral("saveTranscriptHistory"), DesktopRig::boolean(param().saveHistory)},
                       {QStringLiteral("keepHistoryAudio"), DesktopRig::boolean(true)}}));
    const double released = holdAndSpeak(phrase);
    ASSERT_TRUE(DesktopRig::waitFor([&] { return isPhrase(fieldText(rig)); }, recognitionTime))
        << "field holds: " << fieldText(rig).toStdString();
    // The history and the audio are stored, and the recording dropped, by then.
    ASSERT_TRUE(waitUntilDelivered(released)) << "the take was never delivered";

    const QList<TranscriptHistoryEntry> history = historyOf(rig);
    const QStringList audio =
        QDir(rig.dataDirectory() + QStringLiteral("/HistoryAudio")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (param().saveHistory) {
        ASSERT_EQ(history.size(), 1);
        EXPECT_TRUE(isPhrase(history.first().text)) << history.first().text.toStdString();
        EXPECT_EQ(audio.size(), 1) << audio.join(QLatin1Char(' ')).toStdString();
    } else {
        EXPECT_TRUE(history.isEmpty());
        EXPECT_TRUE(audio.isEmpty()) << audio.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(pendingEntries(rig).isEmpty()) << pendingEntries(rig).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Settings, WholeTakeHistory,
                         ::testing::Combine(::testing::Values(HistoryCase{"HistoryOn", true},
                                                              HistoryCase{"HistoryOff", false}),
                                            bothToolkits),
                         caseName<HistoryCase>);

INSTANTIATE_TEST_SUITE_P(Toolkits, WholeTakeOn, bothToolkits,
                         [](const auto &info) { return toolkitName(info.param); });

} // namespace
