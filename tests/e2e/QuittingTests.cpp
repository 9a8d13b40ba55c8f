// The real app ended in the middle of a take, the ways a desktop ends it:
// SIGTERM (logout, shutdown) and the session manager. Every end
// is clean (status 0), gives the output and the players back as they were,
// and comes within the bound even when the main thread stops answering.
#include "DesktopRig.h"
#include "TestSessionManager.h"

#include "Audio/HistoryAudioArchive.h"
#include "Platform/PactlAudioOutput.h"
#include "Platform/TakeTiming.h"
#include "Shell/ShutdownWatchdog.h"
#include "Stores/TranscriptHistoryStore.h"
#include "TestConfig.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr unsigned rightAlt = 100; // Linux KEY_RIGHTALT
const QString playerName = QStringLiteral("org.mpris.MediaPlayer2.quilvotest");
// The app with hooks a test switches on: a history take that plays, a main
// thread that stops answering.
const QString hookedApp = QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-hooked-app");

// A media player on the session's bus that plays until it is paused.
class Player {
public:
    explicit Player(DesktopRig &rig) : m_address(rig.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
    {
        m_started = m_process.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-stub-media-player"),
                                    {QStringLiteral("--address"), m_address, QStringLiteral("--name"), playerName,
                                     QStringLiteral("--log"), m_folder.filePath(QStringLiteral("commands.log"))},
                                    rig.environment(), {}, true)
            && m_process.readLine(15000).contains("ready");
    }
    bool isRunning() const { return m_started && m_process.isRunning(); }

    // "Playing", "Paused", or empty when it does not answer.
    QString status() const
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("quilvo-e2e-player"));
        QDBusMessage get = QDBusMessage::createMethodCall(playerName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        QDBusConnection::disconnectFromBus(QStringLiteral("quilvo-e2e-player"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }

private:
    QTemporaryDir m_folder;
    QString m_address;
    DaemonProcess m_process;
    bool m_started = false;
};

std::optional<bool> outputMuted(const DesktopRig &rig)
{
    PactlAudioOutput output(QString(), rig.environment());
    const std::optional<QString> sink = output.defaultOutput();
    return sink ? output.isMuted(*sink) : std::nullopt;
}

// Streams the app plays into the sound server.
int appStreams(const DesktopRig &rig, qint64 pid)
{
    QProcess pactl;
    pactl.setProcessEnvironment(rig.environment());
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("--format=json"), QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000))
        return 0;
    int streams = 0;
    for (const QJsonValue &input : QJsonDocument::fromJson(pactl.readAllStandardOutput()).array()) {
        const QJsonObject properties = input.toObject().value(QStringLiteral("properties")).toObject();
        streams += properties.value(QStringLiteral("application.process.id")).toString() == QString::number(pid);
    }
    return streams;
}

// Our own recording format: 16 kHz mono 16-bit.
QByteArray toneWav(double seconds)
{
    const qint32 frames = qint32(seconds * 16000);
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav.append("RIFF");
    u32(36 + frames * 2);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(frames * 2);
    for (qint32 i = 0; i < frames; ++i)
        u16(quint16(qint16(6000 * std::sin(2 * M_PI * 330 * i / 16000.0))));
    return wav;
}

// One take in the app's history, with a long recording to play back.
bool seedHistory(const DesktopRig &rig)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("segment-0000.wav"));
    QFile file(wav);
    if (!file.open(QIODevice::WriteOnly) || file.write(toneWav(20)) <= 0)
        return false;
    file.close();
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFileInfo(rig.dataDirectory()).path().toLocal8Bit());
    bool seeded = false;
    {
        TranscriptHistoryStore history(QString(), std::nullopt,
                                       HistoryAudioArchive(rig.dataDirectory() + QStringLiteral("/HistoryAudio")));
        const QUuid id = QUuid::createUuid();
        seeded = history.add(QStringLiteral("A take to play back"), QDateTime::currentDateTime(), id)
            && history.preserveFileAudio(wav, id);
    }
    qputenv("XDG_DATA_HOME", savedDataHome);
    return seeded;
}

void removePendingRecordings(const DesktopRig &rig)
{
    QDir(rig.pendingDirectory()).removeRecursively();
}

enum class End { sigterm, sessionEnd };

const char *nameOf(End end)
{
    switch (end) {
    case End::sigterm:
        return "SIGTERM";
    case End::sessionEnd:
        break;
    }
    return "session end";
}

class Quitting : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure() || qEnvironmentVariableIsSet("QUILVO_E2E_APP_LOG"))
            std::fprintf(stderr, "--- app output ---\n%s\n", rig.appLog().constData());
    }

    bool start()
    {
        rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                              {QStringLiteral("pauseMediaWhileRecording"), DesktopRig::boolean(true)},
                              {QStringLiteral("saveTranscriptHistory"), DesktopRig::boolean(true)},
                              {QStringLiteral("keepHistoryAudio"), DesktopRig::boolean(true)}});
        if (!rig.startApp()) {
            ADD_FAILURE() << "the app did not start:\n" << rig.appLog().toStdString();
            return false;
        }
        return true;
    }

    // Taps Right Alt and waits until the take has silenced the output and the
    // player. A tap, not a hold: no key goes to the app while it ends (its
    // accessibility bridge keeps a key event it has not heard back about).
    bool beginTake(const Player &player)
    {
        rig.press(rightAlt);
        rig.release(rightAlt);
        return DesktopRig::waitFor(
            [&] { return outputMuted(rig) == true && player.status() == QLatin1String("Paused"); }, 15s);
    }

    DesktopRig rig;
};

} // namespace

TEST_F(Quitting, EveryEndDuringATakeIsCleanAndGivesTheMediaBack)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    TestSessionManager session;
    ASSERT_TRUE(session.failure().isEmpty()) << session.failure().toStdString();
    Player player(rig);
    ASSERT_TRUE(player.isRunning());
    ASSERT_EQ(player.status(), QStringLiteral("Playing"));
    ASSERT_TRUE(seedHistory(rig));
    QElapsedTimer whole;
    whole.start();

    // Each end twice without and twice with a history take playing: enough
    // to show a crash at exit that came in 2 of 4 runs, at a cost CI can carry.
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        const End end = std::array{End::sigterm, End::sessionEnd}[round % 2];
        const bool withPlayback = round >= 4;
        SCOPED_TRACE(QStringLiteral("round %1: %2%3")
                         .arg(round + 1)
                         .arg(QLatin1String(nameOf(end)), withPlayback ? QStringLiteral(", history playing") : QString())
                         .toStdString());
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("SESSION_MANAGER"), session.address());
        if (withPlayback)
            variables.insert(QStringLiteral("QUILVO_TEST_PLAY_HISTORY"), QStringLiteral("1"));
        rig.setAppProgram(withPlayback ? hookedApp : QString(), variables);
        ASSERT_TRUE(start());
        if (withPlayback) {
            ASSERT_TRUE(DesktopRig::waitFor([&] { return appStreams(rig, rig.appProcessId()) > 0; }, 10s))
                << "the history take does not play";
        }
        ASSERT_TRUE(beginTake(player)) << "muted: " << outputMuted(rig).value_or(false) << ", player "
                                       << player.status().toStdString();

        switch (end) {
        case End::sigterm:
            rig.stopApp(SIGTERM);
            break;
        case End::sessionEnd:
            ASSERT_TRUE(DesktopRig::waitFor([&] { return session.clientCount() > 0; }, 10s)) << "no session client";
            session.endSession(5s);
            break;
        }
        ASSERT_TRUE(DesktopRig::waitFor([&] { return !rig.appRunning(); }, 30s)) << "still running";
        EXPECT_EQ(rig.appExitCode(), 0) << "crashed or failed";
        EXPECT_EQ(outputMuted(rig), false);
        EXPECT_TRUE(DesktopRig::waitFor([&] { return player.status() == QLatin1String("Playing"); }, 5s))
            << "the player was left " << player.status().toStdString();
        if (HasFailure())
            return;
        removePendingRecordings(rig);
    }
    std::printf("[ quitting ] %d rounds in %lld s\n", rounds, static_cast<long long>(whole.elapsed() / 1000));
}

// The sound server stops answering before the key goes down: the take ends
// within its bound saying so, the app keeps answering, and SIGTERM still ends
// it cleanly while a microphone thread waits on the server (opened past the
// server's check, as when the server stops between the check and the stream).
TEST_F(Quitting, ATakeOnAStoppedSoundServerEndsSayingSoAndTheEndIsStillClean)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    QTemporaryDir folder;
    const QString microphone = folder.filePath(QStringLiteral("microphone"));
    QProcessEnvironment variables;
    variables.insert(QStringLiteral("QUILVO_TEST_MICROPHONE_FILE"), microphone);
    rig.setAppProgram(hookedApp, variables);
    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}});
    rig.setActivity(QStringLiteral("starting the app"));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    rig.setActivity(QStringLiteral("taking with the sound server stopped"));
    const pid_t server = pid_t(rig.soundServerProcessId());
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    rig.press(rightAlt);
    rig.release(rightAlt);
    const QByteArray said = "Quilvo: Failed to start recording: The sound server is not answering";
    const bool ended = DesktopRig::waitFor([&] { return rig.appLog().contains(said); }, 10s);
    const qint64 endedMs = clock.elapsed();
    QFile(microphone).open(QIODevice::WriteOnly);
    DesktopRig::waitFor([] { return false; }, 500ms);
    const double longestMs = rig.responsiveness()->longestAfterStart().ms;
    rig.stopApp(SIGTERM);
    ::kill(server, SIGCONT);
    EXPECT_TRUE(ended) << "no word of the server after " << endedMs << " ms";
    EXPECT_LT(endedMs, 5000);
    EXPECT_EQ(rig.appExitCode(), 0) << "crashed, failed or ended by the watchdog";
    EXPECT_TRUE(rig.appLog().contains("ending without waiting for it")) << "no microphone thread was held";
    EXPECT_LE(longestMs, 250) << "the app stopped answering";
    std::printf("[ stopped server ] the take ended after %lld ms\n", static_cast<long long>(endedMs));
}

struct StallCase {
    const char *name;
    const char *variable; // how the test program is made to stop answering
};

class QuittingStalled : public Quitting, public ::testing::WithParamInterface<StallCase> {};

// The main thread stops answering (as in a call that never returns), before
// the signal or in the middle of the shutdown: SIGTERM still ends the app
// within 3 s, with a status that says it did not end cleanly, the output
// given back and the take's journal kept for the next start.
TEST_P(QuittingStalled, SigtermStillEndsTheAppWithinTheGracePeriod)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    Player player(rig);
    ASSERT_TRUE(player.isRunning());
    QTemporaryDir folder;
    const QString stall = folder.filePath(QStringLiteral("stall"));
    QProcessEnvironment variables;
    variables.insert(QLatin1String(GetParam().variable), stall);
    // The grace users get, also in an instrumented build: nothing here waits
    // for a shutdown that would finish.
    variables.insert(QStringLiteral("QUILVO_TEST_SHUTDOWN_GRACE_MS"),
                     QString::number(ShutdownWatchdog::Timing().grace.count()));
    rig.setAppProgram(hookedApp, variables);
    ASSERT_TRUE(start());
    ASSERT_TRUE(beginTake(player)) << "muted: " << outputMuted(rig).value_or(false);
    // The take's journal is written once the recorder runs, after the silence.
    const auto journals = [&] {
        QStringList found;
        for (const QString &take : QDir(rig.pendingDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(rig.pendingDirectory() + QLatin1Char('/') + take + QStringLiteral("/journal.json")))
                found.append(take);
        }
        return found;
    };
    ASSERT_TRUE(DesktopRig::waitFor([&] { return !journals().isEmpty(); }, 10s)) << "the take has no journal";
    QFile(stall).open(QIODevice::WriteOnly);
    DesktopRig::waitFor([] { return false; }, 500ms);

    QElapsedTimer ending;
    ending.start();
    rig.stopApp(SIGTERM);
    const qint64 took = ending.elapsed();

    EXPECT_LT(took, 3000) << "ms from SIGTERM to the end";
    EXPECT_EQ(rig.appExitCode(), 128 + SIGTERM);
    EXPECT_EQ(outputMuted(rig), false);
    EXPECT_EQ(journals().size(), 1) << "the take's journal was not left for the next start";
    EXPECT_TRUE(rig.appLog().contains("Quilvo: the main thread was here:")) << "no word of where it was stuck";
    std::printf("[ %s ] SIGTERM -> gone in %lld ms\n", GetParam().name, static_cast<long long>(took));
}

INSTANTIATE_TEST_SUITE_P(MainThread, QuittingStalled,
                         ::testing::Values(StallCase{"StuckBeforeTheSignal", "QUILVO_TEST_STALL_FILE"},
                                           StallCase{"StuckInTheShutdown", "QUILVO_TEST_STALL_AT_QUIT"}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// How far the process `pid` has read `file` through a descriptor it holds
// open on it; none when it holds none.
std::optional<qint64> readingPosition(qint64 pid, const QString &file)
{
    const QString canonical = QFileInfo(file).canonicalFilePath();
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(descriptors).entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(descriptors + QLatin1Char('/') + fd).symLinkTarget() != canonical)
            continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("pos:"))
                return line.mid(4).trimmed().toLongLong();
        }
    }
    return std::nullopt;
}

} // namespace

// SIGTERM (a logout) within a second of the start, while the start's
// background work is queued or under way: the dictionaries, the look at the
// model files, and the check of the speech model against its digest, which
// the setup card starts (the voice detector is damaged, so setup is not
// done) and which for a large model takes longer than the whole grace period
// (a sparse file stands in for one). The app drops what has not begun, stops
// what has, and ends cleanly within its grace, not by the watchdog.
TEST_F(Quitting, AQuitRightAfterTheStartDoesNotWaitForTheBackgroundWork)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    const QString models = rig.dataDirectory() + QStringLiteral("/Models");
    const QString speechModel = models + QStringLiteral("/ggml-base.en.bin");
    ASSERT_TRUE(QFile(speechModel).resize(qint64(8) << 30));
    QFile vad(models + QStringLiteral("/ggml-silero-v6.2.0.bin"));
    ASSERT_TRUE(vad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    vad.write(QByteArray(4096, 'x'));
    vad.close();

    // Starts the app and ends it with SIGTERM, from the app itself `afterMs`
    // after its launch, or from here once it is hashing the model.
    const auto quitAfterStart = [&](std::optional<int> afterMs) {
        QProcessEnvironment variables;
        if (afterMs)
            variables.insert(QStringLiteral("QUILVO_TEST_SIGTERM_AFTER_MS"), QString::number(*afterMs));
        rig.setAppProgram(hookedApp, variables);
        const qsizetype logBefore = rig.appLog().size();
        const auto log = [&] { return rig.appLog().mid(logBefore); };
        // It may end before it counts as started.
        const bool started = rig.startApp();
        double signalledAt = 0;
        if (!afterMs) {
            ASSERT_TRUE(started) << log().toStdString();
            ASSERT_TRUE(DesktopRig::waitFor(
                [&] { return readingPosition(rig.appProcessId(), speechModel).value_or(0) > (16 << 20); }, 20s))
                << "the app does not hash the model";
            signalledAt = TakeTiming::nowMs();
            ::kill(pid_t(rig.appProcessId()), SIGTERM);
        }
        ASSERT_TRUE(DesktopRig::waitFor([&] { return !rig.appRunning(); }, 60s)) << "still running";
        const double goneAt = TakeTiming::nowMs();
        if (afterMs) {
            const QRegularExpressionMatch said =
                QRegularExpression(QStringLiteral("SIGTERM at ([0-9.]+)")).match(QString::fromUtf8(log()));
            ASSERT_TRUE(said.hasMatch()) << "it ended before the signal:\n" << log().toStdString();
            signalledAt = said.captured(1).toDouble();
        }
        EXPECT_FALSE(log().contains("the shutdown did not finish")) << "the watchdog ended it";
        EXPECT_EQ(rig.appExitCode(), 0) << "crashed, failed or ended by the watchdog";
        std::printf("[ SIGTERM %s ] gone in %.0f ms\n",
                    afterMs ? qPrintable(QStringLiteral("%1 ms after the launch").arg(*afterMs)) : "while hashing",
                    goneAt - signalledAt);
    };
    // At the first turn of the event loop every job is queued; later some run.
    for (const int afterMs : {0, 400, 900}) {
        SCOPED_TRACE(QStringLiteral("SIGTERM %1 ms after the launch").arg(afterMs).toStdString());
        quitAfterStart(afterMs);
        if (HasFailure())
            return;
    }
    SCOPED_TRACE("SIGTERM while the model is hashed");
    quitAfterStart(std::nullopt);
}
