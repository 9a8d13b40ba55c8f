// The Wayland session's clipboard, keyboard map and active window as a
// client without the keyboard focus sees them, against Plasma's compositor
// (kwin_wayland, headless, see KdeDesktopSession) set to a Dvorak layout.
// Other clients are real programs: wl-copy and wl-paste (wl-clipboard) own
// and read the clipboard, a Qt window and a terminal take the focus.
#include "FakeDesktopPortal.h"
#include "KdeDesktopSession.h"
#include "SessionBus.h"

#include "TestConfig.h"

#include "Platform/Insertion/UinputKeyboard.h"
#include "Platform/Wayland/KWinActiveWindow.h"
#include "Platform/Wayland/WaylandClipboard.h"
#include "Platform/Wayland/WaylandKeymap.h"
#include "Platform/Wayland/WaylandSeatConnection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <linux/input.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

void serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One headless Plasma session for the whole suite: starting one costs
// seconds. Its keyboard layout is Dvorak.
class WaylandSeat : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new SessionBus;
        const QString config = s_bus->homeDirectory() + QStringLiteral("/.config");
        QDir().mkpath(config);
        QFile layout(config + QStringLiteral("/kxkbrc"));
        if (layout.open(QIODevice::WriteOnly))
            layout.write("[Layout]\nUse=true\nLayoutList=us\nVariantList=dvorak\n");
        layout.close();
        s_desktop = new KdeDesktopSession(*s_bus);
        if (!s_desktop->failure().isEmpty())
            return;
        const QProcessEnvironment client = s_desktop->clientEnvironment();
        // Our own connection finds the compositor where the programs do.
        s_socket = client.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/')
            + client.value(QStringLiteral("WAYLAND_DISPLAY"));
    }

    static void TearDownTestSuite()
    {
        delete s_desktop;
        delete s_bus;
        s_desktop = nullptr;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        if (!s_desktop->failure().isEmpty())
            QUILVO_SKIP_OR_FAIL_WITHOUT(s_desktop->failure());
        m_previousDisplay = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", s_socket.toUtf8());
        m_connection = WaylandSeatConnection::open();
        ASSERT_TRUE(m_connection);
        ASSERT_TRUE(serveEventsUntil([&] { return m_connection->isReady(); }, 5s));
    }

    void TearDown() override
    {
        m_connection.reset();
        qputenv("WAYLAND_DISPLAY", m_previousDisplay);
    }

    // A wl-clipboard program on the compositor; its standard output.
    static QByteArray runTool(const QString &tool, const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess process;
        process.setProcessEnvironment(s_desktop->clientEnvironment());
        process.start(tool, arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        return process.readAllStandardOutput();
    }

    // What another application would paste.
    static QString pasted() { return QString::fromUtf8(runTool(QStringLiteral("wl-paste"), {QStringLiteral("-n")})); }

    static void copyElsewhere(const QByteArray &text, const QString &type = QStringLiteral("text/plain"))
    {
        runTool(QStringLiteral("wl-copy"), {QStringLiteral("--type"), type}, text);
    }

    WaylandClipboard clipboard() { return WaylandClipboard(*m_connection, serve); }

    static SessionBus *s_bus;
    static KdeDesktopSession *s_desktop;
    static QString s_socket;
    std::unique_ptr<WaylandSeatConnection> m_connection;
    QByteArray m_previousDisplay;
};

SessionBus *WaylandSeat::s_bus = nullptr;
KdeDesktopSession *WaylandSeat::s_desktop = nullptr;
QString WaylandSeat::s_socket;

TEST_F(WaylandSeat, TheClipboardHoldsOurTextWithoutTheFocusAndTheEarlierOneComesBack)
{
    copyElsewhere("earlier secret");
    ASSERT_EQ(pasted(), "earlier secret") << "wl-copy did not take the clipboard";
    WaylandClipboard ours = clipboard();
    ASSERT_TRUE(ours.isAvailable());

    ASSERT_TRUE(serveEventsUntil([&] { return ours.readText() == QStringLiteral("earlier secret"); }, 2s));
    const ClipboardBackup backup = ours.backup();
    ASSERT_FALSE(backup.isEmpty());
    for (const auto &[format, bytes] : backup.formats)
        EXPECT_EQ(bytes, "earlier secret") << format.toStdString();

    const quint64 before = ours.changeCount();
    ours.setText(QStringLiteral("dictated text, ünïcödé ✓"));
    // Our own change is counted once the write returns, so a later count
    // that differs means someone else wrote.
    EXPECT_EQ(ours.changeCount(), before + 1);
    EXPECT_EQ(ours.readText(), QStringLiteral("dictated text, ünïcödé ✓"));
    EXPECT_EQ(pasted(), QStringLiteral("dictated text, ünïcödé ✓")) << "another application pastes the earlier text";

    ours.restore(backup);
    EXPECT_EQ(pasted(), "earlier secret");
    EXPECT_EQ(ours.readText(), QStringLiteral("earlier secret"));

    copyElsewhere("later");
    EXPECT_TRUE(serveEventsUntil([&] { return ours.changeCount() > before + 2; }, 2s));
}

TEST_F(WaylandSeat, AnOwnerThatDoesNotAnswerOrOffersTooMuchCostsTheBackupOnlyItsBound)
{
    WaylandClipboard ours = clipboard();
    ASSERT_TRUE(ours.isAvailable());

    // An owner that stopped: it never writes what it offers.
    DaemonProcess owner;
    ASSERT_TRUE(owner.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("frozen")},
                            s_desktop->clientEnvironment()));
    ASSERT_TRUE(serveEventsUntil([&] { return ours.readText() == QStringLiteral("frozen"); }, 5s));
    ::kill(pid_t(owner.process()->processId()), SIGSTOP);
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(ours.backup().isEmpty());
    EXPECT_FALSE(ours.readText().has_value());
    EXPECT_LT(took.elapsed(), 1500);
    ::kill(pid_t(owner.process()->processId()), SIGCONT);
    owner.stop();

    // More than a format may hold is left out; the other formats stay.
    copyElsewhere(QByteArray(20 * 1024 * 1024, 'x'), QStringLiteral("application/octet-stream"));
    ASSERT_TRUE(serveEventsUntil(
        [&] { return m_connection->selectionFormats().contains(QStringLiteral("application/octet-stream")); }, 5s));
    took.restart();
    EXPECT_TRUE(ours.backup().isEmpty());
    EXPECT_LT(took.elapsed(), 1500);
}

// The keyboard map as the compositor sends it: its key for each paste key,
// and the events a virtual keyboard writes for the chords.
TEST_F(WaylandSeat, PasteKeysAreTheKeysOfTheCompositorsLayout)
{
    ASSERT_TRUE(serveEventsUntil([&] { return m_connection->keymap().has_value(); }, 5s));
    const WaylandKeymap keymap(*m_connection->keymap());
    ASSERT_TRUE(keymap.isValid());
    // Dvorak's "v" is QWERTY's "." key; its V key types "k".
    EXPECT_EQ(keymap.evdevCodeOf(XKB_KEY_v), KEY_DOT);
    EXPECT_EQ(keymap.evdevCodeOf(XKB_KEY_k), KEY_V);
    EXPECT_EQ(keymap.evdevCodeOf(XKB_KEY_Control_L), KEY_LEFTCTRL);
    EXPECT_EQ(keymap.evdevCodeOf(XKB_KEY_Insert), KEY_INSERT);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const auto lookup = [&](quint32 keysym) { return keymap.evdevCodeOf(keysym); };
    UinputKeyboard keyboard(fds[1], lookup);
    const auto keysWritten = [&] {
        QStringList keys;
        input_event event{};
        while (::read(fds[0], &event, sizeof event) == ssize_t(sizeof event)) {
            if (event.type == EV_KEY)
                keys << QStringLiteral("%1 %2").arg(event.code).arg(event.value ? "down" : "up");
        }
        return keys;
    };
    const auto target = [] { return true; };
    ASSERT_EQ(keyboard.postPaste(PasteKeys::controlV, target), KeyPost::posted);
    EXPECT_EQ(keysWritten(), (QStringList{"29 down", "52 down", "52 up", "29 up"}));
    ASSERT_EQ(keyboard.postPaste(PasteKeys::controlShiftV, target), KeyPost::posted);
    EXPECT_EQ(keysWritten(), (QStringList{"29 down", "42 down", "52 down", "52 up", "42 up", "29 up"}));
    // Another window got the focus while the keys waited: none goes out.
    EXPECT_EQ(keyboard.postPaste(PasteKeys::controlV, [] { return false; }), KeyPost::windowChanged);
    EXPECT_EQ(keysWritten(), QStringList());
    ::close(fds[0]);
}

TEST(WaylandKeymap, AKeyIsUsedOnlyWhereEveryLayoutOfTheMapPutsTheSymbolThere)
{
    struct Case {
        const char *layouts;
        const char *variants;
        std::optional<int> v;
    };
    const Case cases[] = {
        {"us", "", KEY_V},
        {"us", "dvorak", KEY_DOT},
        {"fr", "", KEY_V},
        {"us,de", ",", KEY_V},
        // The active layout is told only to the focused client: a symbol on
        // different keys, or missing from one layout, is not guessed.
        {"us,us", ",dvorak", std::nullopt},
        {"us,ru", ",", std::nullopt},
    };
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    ASSERT_TRUE(context);
    for (const Case &c : cases) {
        const xkb_rule_names names{"evdev", "pc105", c.layouts, c.variants, ""};
        xkb_keymap *compiled = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_TRUE(compiled) << c.layouts;
        char *text = xkb_keymap_get_as_string(compiled, XKB_KEYMAP_FORMAT_TEXT_V1);
        const WaylandKeymap keymap{QByteArray(text)};
        EXPECT_EQ(keymap.evdevCodeOf(XKB_KEY_v), c.v) << c.layouts << " " << c.variants;
        std::free(text);
        xkb_keymap_unref(compiled);
    }
    xkb_context_unref(context);
    EXPECT_FALSE(WaylandKeymap(QByteArray()).evdevCodeOf(XKB_KEY_v).has_value());
}

TEST_F(WaylandSeat, KWinTellsWhichWindowIsActiveAndNobodyElseIsBelieved)
{
    const QString connectionName = QStringLiteral("kwin-active-window-client");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(s_bus->address(), connectionName);
        ASSERT_TRUE(bus.isConnected());
        KWinActiveWindow active(bus);
        active.start();
        ASSERT_TRUE(serveEventsUntil([&] { return active.isLive(); }, 10s)) << s_desktop->log().toStdString();

        DaemonProcess window;
        ASSERT_TRUE(window.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-key-window"), {},
                                 s_desktop->clientEnvironment()));
        ASSERT_EQ(window.readLine(10000).trimmed(), QByteArray("focus")) << window.errors().toStdString();
        const qint64 pid = window.process()->processId();
        EXPECT_TRUE(serveEventsUntil([&] { return active.active() && active.active()->pid == pid; }, 5s));
        EXPECT_EQ(active.active().value_or(KWinActiveWindow::Window{}).resourceClass,
                  QStringLiteral("quilvo-test-key-window"));

        // A report from any other program is not taken.
        const QString liarName = QStringLiteral("kwin-active-window-liar");
        {
            QDBusConnection liar = QDBusConnection::connectToBus(s_bus->address(), liarName);
            QDBusMessage lie = QDBusMessage::createMethodCall(bus.baseService(), KWinActiveWindow::reportPath(),
                                                              QStringLiteral("com.orvane.quilvo.ActiveWindow"),
                                                              QStringLiteral("Activated"));
            lie << QStringLiteral("1") << QStringLiteral("liar") << QString();
            EXPECT_EQ(liar.call(lie, QDBus::BlockWithGui, 2000).type(), QDBusMessage::ErrorMessage);
        }
        QDBusConnection::disconnectFromBus(liarName);
        serve(100);
        EXPECT_EQ(active.active().value_or(KWinActiveWindow::Window{}).pid, pid);

        // A terminal without accessibility: only the compositor knows it has the focus.
        DaemonProcess terminal;
        ASSERT_TRUE(terminal.start(QStringLiteral("alacritty"), {QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("30")},
                                   s_desktop->clientEnvironment()));
        EXPECT_TRUE(serveEventsUntil(
            [&] { return active.active() && active.active()->pid == terminal.process()->processId(); }, 10s))
            << terminal.errors().toStdString();
        EXPECT_EQ(active.active().value_or(KWinActiveWindow::Window{}).resourceClass.toLower(), QStringLiteral("alacritty"));
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

} // namespace
