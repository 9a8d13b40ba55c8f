#include "../../VesparoCore/Recognition/RecognitionTestSupport.h"

#include "ProgramRunner.h"
#include "Shell/ShutdownWatchdog.h"
#include "PulseAudioServer.h"
#include "SessionBus.h"
#include "TestConfig.h"
#include "XvfbSession.h"

#include "Audio/WAVAudioChunker.h"
#include "Audio/AudioFileError.h"

#include "Platform/JsonFilePreferencesStore.h"
#include "Recognition/ModelManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The processes whose parent is `parent`, zombies included.
QSet<qint64> childrenOf(qint64 parent)
{
    QSet<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and brackets.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
            children.insert(pid);
    }
    return children;
}

QString commandName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// This process's own view of the test display.
class DisplayReader {
public:
    explicit DisplayReader(const QByteArray &name) : m_display(XOpenDisplay(name.constData())) {}
    ~DisplayReader()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    bool hasTrayHost()
    {
        const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
        return XGetSelectionOwner(m_display, selection) != None;
    }

    struct Window_ {
        Window id;
        Window parent;
        bool viewable;
        QString title;
    };
    // The windows that carry the process id, anywhere in the tree.
    QList<Window_> windowsOf(qint64 pid)
    {
        QList<Window_> found;
        walk(DefaultRootWindow(m_display), DefaultRootWindow(m_display), pid, found);
        return found;
    }

    // Docked: one of the program's windows was taken out of the root by the
    // tray host (no window manager runs here to reparent anything else).
    bool isDocked(qint64 pid)
    {
        for (const Window_ &window : windowsOf(pid)) {
            if (window.parent != DefaultRootWindow(m_display))
                return true;
        }
        return false;
    }

    // The process of the window the window manager names as active.
    std::optional<qint64> activePid()
    {
        const Atom property = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char *data = nullptr;
        std::optional<Window> active;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), property, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &remaining, &data) == Success
            && data && count == 1 && format == 32)
            active = Window(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return active && *active != None ? pidOf(*active) : std::nullopt;
    }

private:
    std::optional<qint64> pidOf(Window window)
    {
        const Atom property = XInternAtom(m_display, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char *data = nullptr;
        std::optional<qint64> pid;
        if (XGetWindowProperty(m_display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &remaining, &data) == Success
            && data && count == 1 && format == 32)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    void walk(Window window, Window parent, qint64 pid, QList<Window_> &found)
    {
        if (pidOf(window) == pid) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, window, &attributes);
            char *name = nullptr;
            XFetchName(m_display, window, &name);
            found << Window_{window, parent, attributes.map_state == IsViewable, QString::fromUtf8(name ? name : "")};
            if (name)
                XFree(name);
        }
        Window root = 0;
        Window up = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &up, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i)
            walk(children[i], window, pid, found);
        if (children)
            XFree(children);
    }

    Display *m_display;
};

class TrayDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { startDesktop(false); }

    // The display (with a window manager when asked) and a private session
    // bus (with the accessibility bus when asked) for the program.
    void startDesktop(bool withWindowManagerAndAccessibility)
    {
        xvfb = std::make_unique<XvfbSession>(XvfbSession::Options{withWindowManagerAndAccessibility});
        QUILVO_REQUIRE_XVFB(*xvfb);
        bus = std::make_unique<SessionBus>(withWindowManagerAndAccessibility);
        if (!bus->isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no private session bus: ") + bus->error());
        environment = bus->environment();
        const QProcessEnvironment display = xvfb->environment();
        for (const char *name : {"DISPLAY", "XAUTHORITY"})
            environment.insert(QLatin1String(name), display.value(QLatin1String(name)));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Nothing may reach the network: downloads go to a closed port.
        environment.insert(QStringLiteral("QUILVO_MODEL_HOST"), QStringLiteral("http://127.0.0.1:9/"));
        // Orphans of the program come to this process, so none can hide.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    // The speech models in the program's data folder, so it starts its worker.
    void installModels()
    {
        const QString models = environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Vesparo/Models");
        ASSERT_TRUE(QDir().mkpath(models));
        const QString model = RecognitionTest::scriptedWhisperModel(QStringLiteral("en"), {" hello"});
        const QString vad = RecognitionTest::speechEverywhereVad();
        ASSERT_FALSE(model.isEmpty());
        ASSERT_FALSE(vad.isEmpty());
        ASSERT_TRUE(QFile::copy(model, models + QStringLiteral("/ggml-small-q5_1.bin")));
        ASSERT_TRUE(QFile::copy(vad, models + u'/' + ModelManager::vadModelFileName));
    }

    bool startTrayHost()
    {
        const QString trayer = findProgram(QStringLiteral("trayer"), {QStringLiteral("/usr/bin/trayer")});
        if (!tray.start(trayer,
                        {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                         "--SetDockType", "true", "--transparent", "false"},
                        environment))
            return false;
        DisplayReader reader(xvfb->displayName());
        return reader.isOpen() && waitUntil([&] { return reader.hasTrayHost(); }, 10000);
    }

    void startProgram()
    {
        before = childrenOf(::getpid());
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(builtProgram(QStringLiteral("Quilvo")), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        pid = program.processId();
    }

    // Ends the program with SIGTERM; true when it left with status 0.
    void terminateProgram()
    {
        ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
        // Past the watchdog's grace, so a late shutdown shows with its report.
        const auto grace = ShutdownWatchdog::defaultTiming().grace;
        ASSERT_TRUE(program.waitForFinished(int(grace.count()) + 5000)) << "SIGTERM did not end the program";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // Anything the program left behind is now this process's child.
        QThread::msleep(300);
        QStringList left;
        for (qint64 child : childrenOf(::getpid()) - before) {
            left << QStringLiteral("%1 (%2)").arg(child).arg(commandName(child));
            // Not left for the next test.
            ::kill(pid_t(child), SIGKILL);
            ::waitpid(pid_t(child), nullptr, 0);
        }
        EXPECT_TRUE(left.isEmpty()) << "left running: " << left.join(u", ").toStdString();
    }

    // The program goes before the daemons it uses.
    std::unique_ptr<XvfbSession> xvfb;
    std::unique_ptr<SessionBus> bus;
    DaemonProcess tray;
    QProcessEnvironment environment;
    QProcess program;
    qint64 pid = 0;
    QSet<qint64> before;
};

} // namespace

TEST_F(TrayDesktopTest, TheTrayItemDocksAndSigtermEndsTheProgramAndItsWorker)
{
    installModels();
    ASSERT_TRUE(startTrayHost()) << "trayer did not take the tray: " << tray.errors().toStdString();
    startProgram();
    DisplayReader reader(xvfb->displayName());
    ASSERT_TRUE(reader.isOpen());

    EXPECT_TRUE(waitUntil([&] { return reader.isDocked(pid); }, 15000)) << "the tray item did not dock";
    qint64 worker = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (qint64 child : childrenOf(pid)) {
                if (commandName(child).startsWith(QLatin1String("quilvo-speech")))
                    worker = child;
            }
            return worker != 0;
        },
        20000))
        << "the speech worker was not started";
    ASSERT_EQ(program.state(), QProcess::Running);

    terminateProgram();
    if (worker != 0) {
        EXPECT_TRUE(RecognitionTest::processIsGone(pid_t(worker)));
    }
}

TEST_F(TrayDesktopTest, WithoutATrayHostTheProgramRunsOnWithItsWindow)
{
    startProgram();
    DisplayReader reader(xvfb->displayName());
    ASSERT_TRUE(reader.isOpen());
    const auto mainWindowShown = [&] {
        for (const auto &window : reader.windowsOf(pid)) {
            if (window.viewable && window.title == QLatin1String("Quilvo"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(mainWindowShown, 15000)) << "no main window came up";
    QThread::msleep(500);
    ASSERT_EQ(program.state(), QProcess::Running) << "the program must not end for want of a tray";
    terminateProgram();
}

namespace {

// Spoken English at 16 kHz mono 16-bit, made by espeak-ng and sox; empty when
// either tool is missing or fails.
QByteArray spokenSamples(const QString &folder)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (espeak.isEmpty() || sox.isEmpty())
        return {};
    const QString raw = folder + QStringLiteral("/raw.wav");
    const QString speech = folder + QStringLiteral("/speech.wav");
    if (runProgram(espeak, {"-v", "en-us", "-s", "150", "-w", raw, "Hello, this is a dictation test."}).exitCode != 0)
        return {};
    if (runProgram(sox, {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", speech}).exitCode
        != 0)
        return {};
    const QByteArray contents = RecognitionTest::readFile(speech);
    try {
        const WAVAudioChunker::PCMPayload payload = WAVAudioChunker::pcmPayloadBounds(contents);
        return contents.mid(payload.offset, payload.byteCount);
    } catch (const AudioFileError &) {
        return {};
    }
}

// The insertion tests' text window: one JSON command per line in, one JSON
// answer per line out.
class TextWindow {
public:
    bool start(QProcessEnvironment environment)
    {
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!m_process.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-text-window"),
                             {QStringLiteral("--class"), QStringLiteral("QuilvoTestWindow")}, environment, {}, true))
            return false;
        const QJsonObject ready = QJsonDocument::fromJson(m_process.readLine(15000)).object();
        pid = ready.value(QStringLiteral("pid")).toInteger();
        return ready.value(QStringLiteral("ready")).toBool();
    }
    QJsonObject state()
    {
        m_process.process()->write("{\"op\":\"state\"}\n");
        m_process.process()->waitForBytesWritten(5000);
        return QJsonDocument::fromJson(m_process.readLine(5000)).object();
    }
    QByteArray errors() { return m_process.errors(); }
    void stop() { m_process.stop(); }

    qint64 pid = 0;

private:
    DaemonProcess m_process;
};

class WholeTakeTest : public TrayDesktopTest {
protected:
    void SetUp() override
    {
        startDesktop(true);
        if (IsSkipped() || HasFatalFailure())
            return;
        pulse = std::make_unique<PulseAudioServer>();
        if (!pulse->isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no PulseAudio daemon: ") + pulse->failure());
        const QProcessEnvironment sound = pulse->clientEnvironment();
        for (const char *name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"})
            environment.insert(QLatin1String(name), sound.value(QLatin1String(name)));
    }

    void TearDown() override
    {
        // The program ends before the sound server it records from.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    std::unique_ptr<PulseAudioServer> pulse;
};

} // namespace

// Right Alt held on the keyboard while speech comes from the microphone:
// the scripted model's word lands in the focused field of another program.
TEST_F(WholeTakeTest, HoldingRightAltDictatesIntoTheFocusedField)
{
    const QByteArray speech = spokenSamples(bus->homeDirectory());
    if (speech.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("espeak-ng and sox are needed to make the spoken recording"));
    installModels();
    const QString preferencesFile =
        environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Quilvo/preferences.json");
    {
        // Held, not toggled.
        JsonFilePreferencesStore preferences(preferencesFile);
        preferences.setString(QStringLiteral("dictationActivationMode"), QStringLiteral("hold"));
    }
    ASSERT_TRUE(RecognitionTest::readFile(preferencesFile).contains("hold"));
    startProgram();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (qint64 child : childrenOf(pid)) {
                if (commandName(child).startsWith(QLatin1String("quilvo-speech")))
                    return true;
            }
            return false;
        },
        20000))
        << "the speech worker was not started";

    DisplayReader reader(xvfb->displayName());
    ASSERT_TRUE(reader.isOpen());
    // The program's own window comes up first, so it cannot take the focus
    // from the text window later.
    ASSERT_TRUE(waitUntil([&] { return reader.activePid() == pid; }, 30000)) << "the main window did not come up";
    // The main window asks to be activated once it is mapped, which a slow
    // start sends late; let that pass before another window opens.
    QElapsedTimer settled;
    settled.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (reader.activePid() != pid)
                settled.restart();
            return settled.elapsed() >= 1000;
        },
        30000))
        << "the main window did not keep the focus";
    TextWindow window;
    ASSERT_TRUE(window.start(environment)) << window.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return reader.activePid() == window.pid; }, 10000)) << "the text window is not in front";
    QThread::msleep(500);
    ASSERT_EQ(reader.activePid(), window.pid) << "the text window lost the focus";

    PipeSourceFeeder feeder(pulse->fifoPath());
    ASSERT_TRUE(feeder.isOpen());
    constexpr unsigned int rightAlt = 100 + 8;
    ASSERT_TRUE(xvfb->sendKey(rightAlt, true));
    QThread::msleep(400);
    feeder.play(speech);
    EXPECT_TRUE(feeder.waitUntilPlayed(30000));
    QThread::msleep(400);
    ASSERT_TRUE(xvfb->sendKey(rightAlt, false));

    QJsonObject state;
    EXPECT_TRUE(waitUntil(
        [&] {
            state = window.state();
            return state.value(QStringLiteral("text")).toString().contains(QLatin1String("hello"), Qt::CaseInsensitive);
        },
        // Recognition runs at the speed of the machine; a busy one is slow.
        200000))
        << "the window: " << QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    window.stop();
    // The accessibility bus starts its registry on demand; only what the
    // program leaves behind counts.
    before = childrenOf(::getpid());
    terminateProgram();
}
