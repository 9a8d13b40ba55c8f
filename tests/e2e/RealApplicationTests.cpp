// One whole take into each kind of application people dictate into, as
// Debian ships it: two browsers, a GTK 3 and a GTK 4 editor, a KDE (Qt 5)
// editor, two word processors, a VTE terminal and xterm. Accented letters, an
// emoji and CJK; afterwards the field holds exactly the text, the clipboard
// holds what the message says, and the message names the key that pastes
// there. Then text of two lines into the terminal, which must not run. One
// application at a time, all in one session with one Quilvo.
#include "DesktopRig.h"
#include "LeftoverProcesses.h"
#include "ProcessTable.h"

#include "TestConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr unsigned rightAlt = 100; // Linux KEY_RIGHTALT
constexpr auto recognitionTime = std::chrono::seconds(120);

// What the scripted model hears, word by word (at most eight: the model is
// that small), and what the field must hold afterwards: the cleanup may
// capitalise it and end it with a full stop.
const QStringList heardWords{QStringLiteral(" the"),    QString::fromUtf8(" café"),   QStringLiteral(" serves"),
                             QString::fromUtf8(" crème"), QString::fromUtf8(" brûlée"), QStringLiteral(" today"),
                             QString::fromUtf8(" 😀 東京"), QStringLiteral(" ok")};

bool isDictatedText(const QString &text)
{
    static const QRegularExpression dictated(QString::fromUtf8("^the café serves crème brûlée today 😀 東京 ok[.!]?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return dictated.match(text).hasMatch();
}

// Two commands said with "new line" between them.
const QStringList twoLines{QStringLiteral(" cd"), QStringLiteral(" build"), QStringLiteral(" new"),
                           QStringLiteral(" line"), QStringLiteral(" make"), QStringLiteral(" install")};

// A page with one empty text area that has the focus; every change of its
// value comes back here, so the field is read without the browser's
// accessibility tree.
class PageServer {
public:
    PageServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    QString value() const { return m_value; }
    void clear() { m_value.clear(); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_pending[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        static const QRegularExpression length(QStringLiteral("content-length: *([0-9]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const auto match = length.match(QString::fromLatin1(buffer.left(headerEnd)));
        const qsizetype bodyLength = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (buffer.size() < headerEnd + 4 + bodyLength)
            return;
        QByteArray reply;
        if (buffer.startsWith("POST /value")) {
            m_value = QString::fromUtf8(buffer.mid(headerEnd + 4, bodyLength));
        } else if (buffer.startsWith("GET / ")) {
            reply = "<!doctype html><meta charset=utf-8><title>Dictation page</title>"
                    "<textarea id=t autofocus></textarea><script>const t=document.getElementById('t');t.focus();"
                    "t.addEventListener('input',()=>fetch('/value',{method:'POST',body:t.value}));</script>";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: "
                      + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
        socket->disconnectFromHost();
        m_pending.remove(socket);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QString m_value;
};

// Run in a terminal: takes the keys raw, shows them (so the terminal's own
// screen shows the paste) and writes them to a file, which exists once keys
// are taken (raw mode throws away what came before).
const char terminalField[] = "import os, sys, tty\n"
                             "tty.setraw(0)\n"
                             "with open(sys.argv[1], 'ab', buffering=0) as log:\n"
                             "    while True:\n"
                             "        data = os.read(0, 4096)\n"
                             "        if not data:\n"
                             "            break\n"
                             "        log.write(data)\n"
                             "        os.write(1, data)\n";

// An application of the session in a process group of its own, ended with
// everything it started when the object goes.
class ApplicationProcess {
public:
    ~ApplicationProcess() { stop(); }

    // Its output goes to the file.
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               const QString &output)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(output);
        m_process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        m_process.start();
        return m_process.waitForStarted(10000);
    }
    qint64 pid() const { return m_process.processId(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const pid_t group = pid_t(m_process.processId());
        ::kill(-group, SIGTERM);
        if (!m_process.waitForFinished(5000))
            ::kill(-group, SIGKILL);
        m_process.waitForFinished(3000);
        // Helpers that outlived the main process (a browser's renderers).
        ::kill(-group, SIGKILL);
    }

private:
    QProcess m_process;
};

// How the test reads the field: the page reports it, the accessibility
// service shows it, the terminal's program logs it, or the application's own
// copy of everything (Ctrl+A, Ctrl+C) holds it.
enum class FieldReader { page, accessibility, terminal, copy };

constexpr unsigned leftControl = 29; // Linux KEY_LEFTCTRL
constexpr unsigned keyA = 30;
constexpr unsigned keyC = 46;

struct RealApplication {
    const char *name;
    const char *package;
    QString program;
    // Arguments; "{page}", "{file}", "{dir}", "{log}" and "{field}" are filled in.
    QStringList arguments;
    QString windowClass;
    // Whether it shows its field to the accessibility service.
    bool accessible;
    FieldReader reader;
    // How the take ends there, the key its message names and what the
    // message says after that.
    const char *result; // "inserted" or "sent"
    const char *pasteKeys;
    const char *messageEnd = "";
    // The role of the element that holds the text, read by accessibility.
    const char *fieldRole = "text";
    // The process that shows the windows, when the program starts it.
    const char *windowProcess = nullptr;
    // A second take follows, of two lines, which must stay on the clipboard.
    bool twoLinesAfter = false;
};

// One desktop session, the bystander and Quilvo for every application's
// take: their start-up is the larger part of a take's cost.
struct SharedSession {
    // Quilvo runs, hearing these words; it is started again only when it
    // heard others.
    bool hear(const QStringList &words)
    {
        if (rig.appRunning() && words == heard)
            return true;
        if (rig.appRunning())
            rig.stopApp(SIGTERM);
        heard = words;
        if (!rig.setHeardWords(words))
            return false;
        rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("hold"))},
                              {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}});
        // It serves the tests after the one that started it.
        const LeftoverProcesses::KeptForTheRun kept;
        return rig.startApp();
    }

    DesktopRig rig;
    PageServer page;
    QString failure;
    QStringList heard;
};

int occurrences(const QByteArray &log, const char *line)
{
    return int(log.count(line));
}

class RealApplicationTake : public ::testing::TestWithParam<RealApplication> {
public:
    static void SetUpTestSuite()
    {
        session = new SharedSession;
        DesktopRig &rig = session->rig;
        if (!rig.failure().isEmpty())
            return;
        if (!rig.startBystander()) {
            session->failure = QStringLiteral("the bystander window did not start");
            return;
        }
        if (!session->hear(heardWords))
            session->failure = QStringLiteral("the test models, or Quilvo, did not start: ")
                + QString::fromUtf8(rig.appLog());
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }

protected:
    void TearDown() override
    {
        if (!HasFailure())
            return;
        std::fprintf(stderr, "--- app output ---\n%s\n", rig.appLog().constData());
        QFile output(folder.filePath(QStringLiteral("application.out")));
        if (output.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "--- %s output ---\n%s\n", GetParam().name, output.readAll().right(4000).constData());
    }

    QString fieldText()
    {
        switch (GetParam().reader) {
        case FieldReader::page:
            return session->page.value();
        case FieldReader::terminal: {
            QFile log(folder.filePath(QStringLiteral("terminal.log")));
            return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        }
        case FieldReader::copy:
            return copiedByTheApplication();
        case FieldReader::accessibility:
            break;
        }
        QStringList texts;
        for (const QJsonValue &value : rig.elementsOf(windowPid()).value_or(QJsonArray())) {
            const QJsonObject element = value.toObject();
            if (element.value(QStringLiteral("role")).toString() == QLatin1String(GetParam().fieldRole)
                && !element.value(QStringLiteral("text")).toString().isEmpty())
                texts << element.value(QStringLiteral("text")).toString();
        }
        return texts.join(QLatin1Char('|'));
    }

    // Everything the application holds, as its own copy of it puts it on the
    // clipboard (which it replaces).
    QString copiedByTheApplication()
    {
        const auto chord = [&](unsigned key) {
            rig.press(leftControl);
            rig.press(key);
            rig.release(key);
            rig.release(leftControl);
        };
        chord(keyA);
        chord(keyC);
        DesktopRig::waitFor([] { return false; }, 500ms);
        QString copied = clipboard();
        // AbiWord ends every copy of its text with a NUL that its document
        // does not hold (a letter typed at the end comes before it).
        if (copied.endsWith(QChar(0)))
            copied.chop(1);
        return copied;
    }

    QString clipboard()
    {
        return rig.bystander({{QStringLiteral("op"), QStringLiteral("state")}})
            .value_or(QJsonObject())
            .value(QStringLiteral("clipboard"))
            .toString();
    }

    // The app shows a text that begins with the message, in its pill or on Home.
    bool appShows(const QString &message)
    {
        for (const QJsonValue &value : rig.appElements().value_or(QJsonArray())) {
            for (const char *key : {"name", "text"}) {
                if (value.toObject().value(QLatin1String(key)).toString().startsWith(message))
                    return true;
            }
        }
        return false;
    }

    QString appShown()
    {
        QStringList texts;
        for (const QJsonValue &value : rig.appElements().value_or(QJsonArray())) {
            for (const char *key : {"name", "text"})
                texts << value.toObject().value(QLatin1String(key)).toString();
        }
        texts.removeAll(QString());
        return texts.join(QLatin1Char('|'));
    }

    // Holds the shortcut while the speech plays; true once the take was
    // delivered.
    bool take()
    {
        const int deliveredBefore = occurrences(rig.appLog(), "take timing: delivered");
        rig.press(rightAlt);
        rig.play(DesktopRig::silence(0.6) + DesktopRig::speech(QStringLiteral("The cafe serves creme brulee today."))
                 + DesktopRig::silence(0.5));
        rig.waitUntilPlayed(30s);
        rig.release(rightAlt);
        return DesktopRig::waitFor(
            [&] { return occurrences(rig.appLog(), "take timing: delivered") > deliveredBefore; }, recognitionTime);
    }

    // -1 until the program has started that process (0 would ask about Quilvo).
    qint64 windowPid() const
    {
        if (!GetParam().windowProcess)
            return application.pid();
        for (const ProcessTable::Process &child : ProcessTable::childrenOf(pid_t(application.pid()))) {
            if (child.name == GetParam().windowProcess)
                return child.pid;
        }
        return -1;
    }

    QStringList filledIn(const QStringList &arguments) const
    {
        QStringList filled;
        for (QString argument : arguments) {
            argument.replace(QLatin1String("{page}"), session->page.address());
            argument.replace(QLatin1String("{file}"), folder.filePath(QStringLiteral("notes.txt")));
            argument.replace(QLatin1String("{dir}"), folder.filePath(QStringLiteral("profile")));
            argument.replace(QLatin1String("{log}"), folder.filePath(QStringLiteral("terminal.log")));
            argument.replace(QLatin1String("{field}"), folder.filePath(QStringLiteral("field.py")));
            filled << argument;
        }
        return filled;
    }

    static SharedSession *session;
    DesktopRig &rig = session->rig;
    QTemporaryDir folder;
    ApplicationProcess application;
};

SharedSession *RealApplicationTake::session = nullptr;

TEST_P(RealApplicationTake, TheDictatedTextArrivesOnceWithEveryLetter)
{
    const RealApplication &app = GetParam();
    QUILVO_REQUIRE_DESKTOP(rig);
    ASSERT_TRUE(session->failure.isEmpty()) << session->failure.toStdString();
    ASSERT_TRUE(session->hear(heardWords)) << rig.appLog().toStdString();
    const QString program = QStandardPaths::findExecutable(app.program);
    if (program.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("%1 is not installed (Debian package %2; Scripts/install-deps)")
                                        .arg(app.program, QLatin1String(app.package)));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("profile"))));
    QFile(folder.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
    QFile field(folder.filePath(QStringLiteral("field.py")));
    ASSERT_TRUE(field.open(QIODevice::WriteOnly) && field.write(terminalField) > 0);
    field.close();
    session->page.clear();

    const QString earlier = QStringLiteral("copied before the take");
    ASSERT_TRUE(rig.bystander({{QStringLiteral("op"), QStringLiteral("copy")}, {QStringLiteral("text"), earlier}}));

    QProcessEnvironment environment = rig.environment();
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    ASSERT_TRUE(application.start(program, filledIn(app.arguments), environment,
                                  folder.filePath(QStringLiteral("application.out"))))
        << app.name;
    // The field takes the focus after the window, later still on a busy
    // machine: the user waits for the caret.
    const auto fieldFocused = [&] {
        const auto elements = rig.elementsOf(windowPid()).value_or(QJsonArray());
        return std::any_of(elements.begin(), elements.end(), [](const QJsonValue &value) {
            static const QStringList fieldRoles{QStringLiteral("text"), QStringLiteral("entry"),
                                                QStringLiteral("terminal"), QStringLiteral("paragraph")};
            return value.toObject().value(QStringLiteral("focused")).toBool()
                && fieldRoles.contains(value.toObject().value(QStringLiteral("role")).toString());
        });
    };
    const auto terminalReady = [&] { return QFile::exists(folder.filePath(QStringLiteral("terminal.log"))); };
    const auto ready = [&] {
        if (app.reader == FieldReader::terminal && !DesktopRig::waitFor(terminalReady, 30s))
            return false;
        if (app.accessible)
            return DesktopRig::waitFor(fieldFocused, 30s);
        DesktopRig::waitFor([] { return false; }, 1s);
        return true;
    };
    // A browser's first start takes a while on a busy machine; the user
    // waits until the application is up, clicks another window and then
    // back into the application.
    ASSERT_TRUE(rig.focusWindowOfClass(app.windowClass, 60s)) << app.name << " did not come up with the focus";
    ASSERT_TRUE(ready()) << app.name << " shows no field with the focus";
    ASSERT_TRUE(rig.focusWindowOfClass(QStringLiteral("QuilvoBystander"), 30s));
    ASSERT_TRUE(rig.focusWindowOfClass(app.windowClass, 30s));
    ASSERT_TRUE(ready()) << app.name << " shows no field with the focus";
    // An empty document leaves nothing to copy.
    if (app.reader != FieldReader::copy) {
        ASSERT_TRUE(fieldText().isEmpty()) << fieldText().toStdString();
    }

    ASSERT_TRUE(take()) << "the take did not end";

    const bool inserted = QLatin1String(app.result) == QLatin1String("inserted");
    const QString message =
        inserted ? QStringLiteral("Your text was inserted into the original field.")
                 : QStringLiteral("Quilvo sent the text and left a copy on the clipboard because this app does not "
                                  "allow verification. Please verify that it appeared; if it is missing, press %1 "
                                  "once.%2")
                       .arg(QLatin1String(app.pasteKeys), QLatin1String(app.messageEnd));
    EXPECT_TRUE(DesktopRig::waitFor([&] { return appShows(message); }, 10s))
        << "the app does not say: " << message.toStdString() << "\nit shows: " << appShown().toStdString();

    // A confirmed paste gives the earlier clipboard back; an unconfirmed one
    // leaves the text there, as the message says.
    if (inserted) {
        EXPECT_TRUE(DesktopRig::waitFor([&] { return clipboard() == earlier; }, 5s))
            << "the clipboard holds: " << clipboard().toStdString();
    } else {
        EXPECT_TRUE(isDictatedText(clipboard().trimmed())) << "the clipboard holds: " << clipboard().toStdString();
    }

    EXPECT_TRUE(DesktopRig::waitFor([&] { return isDictatedText(fieldText().trimmed()); }, 10s))
        << "the field holds: " << fieldText().toStdString();
    // Nothing more comes later (a second delivery, a typed copy).
    DesktopRig::waitFor([] { return false; }, 1s);
    const QString text = fieldText();
    EXPECT_TRUE(isDictatedText(text.trimmed())) << "the field holds: " << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0))) << "no control characters";
    if (!app.twoLinesAfter)
        return;

    // Two commands said with "new line" between them: a shell without
    // bracketed paste would run the first one at the line break, so the
    // terminal gets nothing and the text stays on the clipboard.
    ASSERT_TRUE(session->hear(twoLines)) << rig.appLog().toStdString();
    ASSERT_TRUE(rig.focusWindowOfClass(app.windowClass, 30s));
    ASSERT_TRUE(ready());
    const QString before = fieldText();
    ASSERT_TRUE(take()) << "the two-line take did not end";
    const QString refusal = QStringLiteral("Text with several lines is not pasted into a terminal, where each line "
                                           "could run as a command — text is on the clipboard. Press %1 to paste it "
                                           "where that is safe.")
                                .arg(QLatin1String(app.pasteKeys));
    EXPECT_TRUE(DesktopRig::waitFor([&] { return appShows(refusal); }, 10s))
        << "the app does not say: " << refusal.toStdString() << "\nit shows: " << appShown().toStdString();
    static const QRegularExpression lines(QStringLiteral("^cd build\\s*\\n\\s*make install[.!]?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(lines.match(clipboard().trimmed()).hasMatch()) << "the clipboard holds: " << clipboard().toStdString();
    DesktopRig::waitFor([] { return false; }, 1s);
    EXPECT_EQ(fieldText(), before) << "the terminal got keys";
}

const RealApplication applications[] = {
    {"Chromium", "chromium", QStringLiteral("chromium"),
     {QStringLiteral("--no-sandbox"), QStringLiteral("--password-store=basic"), QStringLiteral("--user-data-dir={dir}"),
      QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
      QStringLiteral("{page}")},
     QStringLiteral("Chromium"), false, FieldReader::page, "sent", "Ctrl+V",
     " Quilvo can check it once the app is started with --force-renderer-accessibility."},
    {"FirefoxEsr", "firefox-esr", QStringLiteral("firefox-esr"),
     {QStringLiteral("--no-remote"), QStringLiteral("--profile"), QStringLiteral("{dir}"), QStringLiteral("{page}")},
     QStringLiteral("firefox-esr"), true, FieldReader::page, "inserted", "Ctrl+V"},
    {"Mousepad", "mousepad", QStringLiteral("mousepad"), {QStringLiteral("{file}")}, QStringLiteral("Mousepad"), true,
     FieldReader::accessibility, "inserted", "Ctrl+V"},
    {"GnomeTextEditor", "gnome-text-editor", QStringLiteral("gnome-text-editor"),
     {QStringLiteral("--standalone"), QStringLiteral("{file}")}, QStringLiteral("gnome-text-editor"), true,
     FieldReader::accessibility, "inserted", "Ctrl+V"},
    {"KWrite", "kwrite", QStringLiteral("kwrite"), {QStringLiteral("{file}")}, QStringLiteral("kwrite"), true,
     FieldReader::accessibility, "inserted", "Ctrl+V"},
    // A document's paragraphs, below a view that manages its descendants.
    {"LibreOfficeWriter", "libreoffice-writer", QStringLiteral("libreoffice"),
     {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
      QStringLiteral("-env:UserInstallation=file://{dir}")},
     QStringLiteral("libreoffice-writer"), true, FieldReader::accessibility, "inserted", "Ctrl+V", "", "paragraph",
     "soffice.bin"},
    {"LXTerminal", "lxterminal", QStringLiteral("lxterminal"),
     {QStringLiteral("-e"), QStringLiteral("python3 {field} {log}")}, QStringLiteral("Lxterminal"), true,
     FieldReader::terminal, "inserted", "Ctrl+Shift+V"},
    // Its document shows no text to the accessibility service.
    {"AbiWord", "abiword", QStringLiteral("abiword"), {QStringLiteral("--nosplash"), QStringLiteral("{file}")},
     QStringLiteral("Abiword"), false, FieldReader::copy, "sent", "Ctrl+V"},
    // Last: the two-line take starts Quilvo again with other words.
    {"XTerm", "xterm", QStringLiteral("xterm"),
     {QStringLiteral("-e"), QStringLiteral("python3"), QStringLiteral("{field}"), QStringLiteral("{log}")},
     QStringLiteral("XTerm"), false, FieldReader::terminal, "sent", "Shift+Insert", "", "text", nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Applications, RealApplicationTake, ::testing::ValuesIn(applications),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
