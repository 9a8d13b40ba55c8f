// Whole takes of the app as a native Wayland client on Plasma's compositor
// (headless, see KdeDesktopSession), into native Wayland applications: KWrite,
// whose editor shows its text to the accessibility interface but takes no
// writes there, so the text must be pasted, and Alacritty, a terminal that
// tells the accessibility interface nothing. The app never has the keyboard
// focus, so its clipboard and its idea of the front window come from the
// desktop; the user's earlier clipboard is owned by another program (wl-copy)
// and read by another (wl-paste).
#include "DesktopRig.h"
#include "KdeDesktopSession.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto recognitionTime = std::chrono::seconds(120);
// The key the app suggests to the desktop for its default shortcut.
const PortalRemoteKeyboard::Chord shortcutChord{{0xffe3, 0xffe9}, 0x20}; // Ctrl+Alt+Space

bool plasmaHasTheShortcuts(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                                       QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("getComponent"));
    call << PortalGlobalShortcuts::sessionToken;
    return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage;
}

// Run in the terminal: every byte it receives goes to the file.
const char terminalField[] = "import os, sys, tty\n"
                             "tty.setraw(0)\n"
                             "with open(sys.argv[1], 'ab', buffering=0) as log:\n"
                             "    while True:\n"
                             "        data = os.read(0, 4096)\n"
                             "        if not data:\n"
                             "            break\n"
                             "        log.write(data)\n";

} // namespace

TEST(WaylandPaste, TheTextIsPastedIntoTheWindowOfTheTakeAndNeverTheEarlierClipboardNorIntoAnotherWindow)
{
    DesktopRig rig;
    QUILVO_REQUIRE_DESKTOP(rig);
    const QStringList programs{QStringLiteral("kwrite"), QStringLiteral("alacritty"), QStringLiteral("wl-copy"),
                               QStringLiteral("wl-paste")};
    if (const QString why = whyNoPortalTake(programs); !why.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(why);
    KdeDesktopSession plasma(rig.busAddress(), rig.environment());
    if (!plasma.failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(plasma.failure());
    QProcessEnvironment wayland = plasma.clientEnvironment();
    wayland.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    wayland.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}});
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
        rig.setAppVariable(QLatin1String(name), wayland.value(QLatin1String(name)));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();

    const auto pasted = [&] {
        QProcess paste;
        paste.setProcessEnvironment(wayland);
        paste.start(QStringLiteral("wl-paste"), {QStringLiteral("-n")});
        if (!paste.waitForFinished(5000))
            paste.kill();
        return QString::fromUtf8(paste.readAllStandardOutput());
    };
    // The user copied a secret before the take; its owner serves it until
    // another one takes the clipboard.
    DaemonProcess earlierOwner;
    ASSERT_TRUE(earlierOwner.start(QStringLiteral("wl-copy"),
                                   {QStringLiteral("--foreground"), QStringLiteral("earlier secret")}, wayland));
    ASSERT_TRUE(DesktopRig::waitFor([&] { return pasted() == QLatin1String("earlier secret"); }, 10s));

    QTemporaryDir folder;
    const QString notes = folder.filePath(QStringLiteral("notes.txt"));
    QFile(notes).open(QIODevice::WriteOnly);
    DaemonProcess editor;
    ASSERT_TRUE(editor.start(QStringLiteral("kwrite"), {notes}, wayland));
    // The editor's text area (once it had the focus).
    const auto editorText = [&](bool focused = false) -> std::optional<QString> {
        for (const QJsonValue &value : rig.elementsOf(editor.process()->processId()).value_or(QJsonArray())) {
            const QJsonObject element = value.toObject();
            if (element.value(QStringLiteral("role")).toString() == QLatin1String("text")
                && (!focused || element.value(QStringLiteral("focused")).toBool()))
                return element.value(QStringLiteral("text")).toString();
        }
        return std::nullopt;
    };
    ASSERT_TRUE(DesktopRig::waitFor([&] { return editorText(true).has_value(); }, 60s))
        << "KWrite shows no field with the focus\n" << editor.errors().toStdString();

    const QString presserName = QStringLiteral("wayland-paste-key-presser");
    {
        QDBusConnection presser = QDBusConnection::connectToBus(rig.busAddress(), presserName);
        ASSERT_TRUE(DesktopRig::waitFor([&] { return plasmaHasTheShortcuts(presser); }, 20s))
            << "the app bound nothing\n" << rig.appLog().toStdString() << plasma.log().toStdString();
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keys(presser, preferences);
        keys.request();
        ASSERT_TRUE(DesktopRig::waitFor([&] { return keys.isGranted(); }, 20s)) << plasma.log().toStdString();
        const auto take = [&](const std::function<void()> &whileSpeaking) {
            const int delivered = int(rig.appLog().count("take timing: delivered"));
            EXPECT_EQ(keys.postChord(shortcutChord), PortalRemoteKeyboard::ChordResult::sent);
            rig.play(DesktopRig::silence(0.6) + DesktopRig::speech(QStringLiteral("Hello world.")) + DesktopRig::silence(0.5));
            EXPECT_TRUE(rig.waitUntilPlayed(30s));
            if (whileSpeaking)
                whileSpeaking();
            EXPECT_EQ(keys.postChord(shortcutChord), PortalRemoteKeyboard::ChordResult::sent);
            return DesktopRig::waitFor([&] { return int(rig.appLog().count("take timing: delivered")) > delivered; },
                                       recognitionTime);
        };
        const auto shows = [&](const QString &message) {
            return DesktopRig::waitFor(
                [&] {
                    for (const QJsonValue &value : rig.appElements().value_or(QJsonArray())) {
                        for (const char *key : {"name", "text"}) {
                            if (value.toObject().value(QLatin1String(key)).toString().startsWith(message))
                                return true;
                        }
                    }
                    return false;
                },
                10s);
        };
        const auto shown = [&] {
            QStringList texts;
            for (const QJsonValue &value : rig.appElements().value_or(QJsonArray()))
                texts << value.toObject().value(QStringLiteral("name")).toString();
            texts.removeAll(QString());
            return texts.join(QLatin1Char('|')).toStdString();
        };

        static const QRegularExpression phrase(QStringLiteral("^Hello world[.!]?$"));
        // The first take that needs a paste asks the desktop for the keys and
        // waits for the answer (Plasma grants them without a dialog): pasted
        // into KWrite, checked, and the secret comes back afterwards.
        ASSERT_TRUE(take({})) << rig.appLog().toStdString();
        EXPECT_TRUE(DesktopRig::waitFor([&] { return phrase.match(editorText().value_or(QString()).trimmed()).hasMatch(); }, 10s))
            << "KWrite holds: " << editorText().value_or(QString()).toStdString() << "\n" << rig.appLog().toStdString();
        EXPECT_FALSE(editorText().value_or(QString()).contains(QLatin1String("secret")));
        EXPECT_TRUE(shows(QStringLiteral("Your text was inserted into the original field."))) << shown() << rig.appLog().toStdString();
        EXPECT_TRUE(DesktopRig::waitFor([&] { return pasted() == QLatin1String("earlier secret"); }, 5s))
            << "the clipboard holds: " << pasted().toStdString();
        // The portal restarts (an update, a crash): the app binds its
        // shortcut again and gets its keyboard back on its own, and the
        // first take after it is pasted into KWrite, which kept the focus.
        // So does the presser's keyboard.
        {
            const QString before = editorText().value_or(QString());
            bool keysLost = false;
            QObject::connect(&keys, &PortalRemoteKeyboard::stateChanged, &keys,
                             [&](PortalRemoteKeyboard::State state) { keysLost = keysLost || state != PortalRemoteKeyboard::State::granted; });
            ASSERT_TRUE(plasma.restartPortal()) << plasma.log().toStdString();
            ASSERT_TRUE(DesktopRig::waitFor(
                [&] { return plasma.portalHasSession(PortalGlobalShortcuts::sessionToken); }, 15s))
                << "the app made no new session\n" << rig.appLog().toStdString() << plasma.log().toStdString();
            ASSERT_TRUE(DesktopRig::waitFor([&] { return keysLost && keys.isGranted(); }, 20s)) << plasma.log().toStdString();
            ASSERT_TRUE(take({})) << rig.appLog().toStdString();
            const auto added = [&] {
                const QString text = editorText().value_or(QString());
                return text.startsWith(before) ? text.mid(before.size()).trimmed() : text;
            };
            EXPECT_TRUE(DesktopRig::waitFor([&] { return phrase.match(added()).hasMatch(); }, 10s))
                << "KWrite holds: " << editorText().value_or(QString()).toStdString() << "\n" << shown()
                << "\n" << rig.appLog().toStdString() << plasma.log().toStdString();
        }
        const QString inEditor = editorText().value_or(QString());

        // The user moves to a terminal during the next take: it gets nothing,
        // and neither does KWrite.
        QFile field(folder.filePath(QStringLiteral("field.py")));
        ASSERT_TRUE(field.open(QIODevice::WriteOnly) && field.write(terminalField) > 0);
        field.close();
        const QString terminalLog = folder.filePath(QStringLiteral("terminal.log"));
        DaemonProcess terminal;
        ASSERT_TRUE(take([&] {
            ASSERT_TRUE(terminal.start(QStringLiteral("alacritty"),
                                       {QStringLiteral("-e"), QStringLiteral("python3"), field.fileName(), terminalLog},
                                       wayland));
            ASSERT_TRUE(DesktopRig::waitFor([&] { return QFile::exists(terminalLog); }, 20s));
        })) << rig.appLog().toStdString();
        EXPECT_TRUE(shows(QStringLiteral("Window changed — text copied to clipboard. Press Ctrl+V to paste.")))
            << rig.appLog().toStdString();
        DesktopRig::waitFor([] { return false; }, 1500ms);
        QFile received(terminalLog);
        ASSERT_TRUE(received.open(QIODevice::ReadOnly));
        EXPECT_EQ(received.readAll(), QByteArray()) << "the terminal got keys";
        EXPECT_EQ(editorText().value_or(QString()), inEditor);
        EXPECT_TRUE(phrase.match(pasted().trimmed()).hasMatch()) << "the clipboard holds: " << pasted().toStdString();
    }
    QDBusConnection::disconnectFromBus(presserName);
}
