#include "Integration/SystemTextInserter.h"
#include "Integration/TypingRuns.h"
#include "Platform/InMemoryInsertionPlatform.h"

#include "InsertionMessages.h"
#include "QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failures show the kind and the message.
void PrintTo(const InsertionResult &result, std::ostream *out)
{
    *out << int(result.kind()) << " \"" << result.message().toStdString() << '"';
}

namespace {

using Field = InMemoryInsertionPlatform::Field;

constexpr qint64 kEditor = 100;
constexpr qint64 kBrowser = 200;
constexpr qint64 kOther = 300;

// A desktop with an editor in front, a browser and a chat application, and a
// clipboard that holds two formats.
struct Desktop {
    Desktop()
    {
        editor = platform.addApplication(kEditor, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
        editor->value = QStringLiteral("Hello");
        editor->selection = TextRange{5, 0};
        browser = platform.addApplication(kBrowser, QStringLiteral("firefox"), QStringLiteral("Firefox"));
        other = platform.addApplication(kOther, QStringLiteral("org.example.Chat"), QStringLiteral("Chat"));
        platform.clipboard = ClipboardBackup{{{QStringLiteral("text/plain"), QByteArray("earlier copy")},
                                              {QStringLiteral("text/html"), QByteArray("<b>earlier</b>")}}};
        platform.bringToFront(kEditor);
    }

    // Captures the application in front, then inserts.
    InsertionResult captureAndInsert(const QString &text)
    {
        inserter.captureTarget();
        return inserter.insert(text);
    }

    InMemoryInsertionPlatform platform;
    std::shared_ptr<Field> editor;
    std::shared_ptr<Field> browser;
    std::shared_ptr<Field> other;
    SystemTextInserter inserter{platform};
};

// The message of a take that was sent but could not be checked.
InsertionResult sentWith(const char *keys)
{
    return InsertionResult::unverified(
        QString::fromUtf8("Quilvo sent the text and left a copy on the clipboard because this app does not allow "
                          "verification. Please verify that it appeared; if it is missing, press %1 once.")
            .arg(QLatin1String(keys)));
}

QStringList g_logLines;

void keepQuilvoLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("Quilvo: ")))
        g_logLines.append(message);
}

// The process's "Quilvo: " lines while it exists.
class QuilvoLog {
public:
    QuilvoLog()
    {
        g_logLines.clear();
        m_previous = qInstallMessageHandler(keepQuilvoLine);
    }
    ~QuilvoLog() { qInstallMessageHandler(m_previous); }
    QuilvoLog(const QuilvoLog &) = delete;
    QuilvoLog &operator=(const QuilvoLog &) = delete;
    QStringList lines() const { return g_logLines; }

private:
    QtMessageHandler m_previous = nullptr;
};

class SystemTextInserterTest : public ::testing::Test, public Desktop {
protected:
    void settleEvents() { QCoreApplication::processEvents(); }
};

TEST_F(SystemTextInserterTest, FailsClosedWithTheTextOnTheClipboardAndNoTargetLeft)
{
    struct Case {
        const char *name;
        std::function<void(Desktop &)> beforeCapture;
        std::function<void(Desktop &)> beforeInsert;
        QString message;
        QString clipboard = QStringLiteral("dictated text");
    };
    const Case cases[] = {
        {"accessibility off", {}, [](auto &t) { t.platform.trusted = false; }, kAccessibilityOff},
        {"third window in front", {}, [](auto &t) { t.platform.bringToFront(kOther); }, kWindowChanged},
        {"target quit", {}, [](auto &t) { t.platform.quitApplication(kEditor); }, kAppClosed},
        {"focus moved to a password field",
         {},
         [](auto &t) {
             auto password = std::make_shared<Field>();
             password->secure = true;
             t.platform.setFocusedField(kEditor, password);
         },
         kPassword},
        {"captured field became secure", {}, [](auto &t) { t.editor->secure = true; }, kPassword},
        // A field that does not answer may be a password field: nothing is
        // typed into it, and the message says it did not answer.
        {"captured field stopped answering", {}, [](auto &t) { t.editor->answers = false; }, kEditorSilent},
        {"captured field never answered", [](auto &t) { t.editor->answers = false; }, {}, kEditorSilent},
        {"focus moved to a field that does not answer",
         {},
         [](auto &t) {
             auto silent = std::make_shared<Field>();
             silent->answers = false;
             t.platform.setFocusedField(kEditor, silent);
         },
         kEditorSilent},
        {"no key can be posted",
         {},
         [](auto &t) {
             t.editor->acceptsWrites = false;
             t.platform.keystrokes = false;
         },
         kNoKeystrokes},
        {"no key can be posted for a blind paste", [](auto &t) { t.editor->selection.reset(); },
         [](auto &t) { t.platform.keystrokes = false; }, kNoKeystrokes},
        {"keyboard grabbed before pasting",
         {},
         [](auto &t) {
             t.editor->acceptsWrites = false;
             t.platform.secureInput = true;
         },
         kSecureInput},
        {"target cannot be brought to the front",
         {},
         [](auto &t) {
             t.editor->acceptsWrites = false;
             t.platform.bringToFront(t.platform.ownPid);
             t.platform.setActivatable(kEditor, false);
         },
         QString::fromUtf8("Could not focus Editor for automatic insert — text is on the clipboard if needed.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        if (c.beforeCapture)
            c.beforeCapture(t);
        t.inserter.captureTarget();
        ASSERT_TRUE(t.inserter.target().has_value());
        if (c.beforeInsert)
            c.beforeInsert(t);
        EXPECT_EQ(t.inserter.insert(QStringLiteral("dictated text")), InsertionResult::readyForCopy(c.message));
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
        EXPECT_FALSE(t.inserter.target().has_value());
        // No restore of the earlier clipboard comes later.
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

// A Wayland desktop may tell nobody where the keyboard focus went (a
// terminal without accessibility reports nothing), and may keep the clipboard
// from a window without the focus: keys then paste into an unknown window, or
// paste the user's earlier clipboard. Neither happens: no key goes out, and
// the message says why and where the text is.
TEST_F(SystemTextInserterTest, NoKeyGoesOutWhileTheFocusCannotBeToldOrTheClipboardDoesNotHoldTheText)
{
    const QString frontUnknown = QString::fromUtf8(
        "Quilvo cannot tell which window has the keyboard focus, so it sent no keys — text is on the clipboard. "
        "Click the field and press Ctrl+V once.");
    const QString noClipboard = QString::fromUtf8(
        "this desktop keeps the clipboard from Quilvo, so the text is not on it: copy it from the last "
        "transcription on Quilvo’s Home page.");
    struct Case {
        const char *name;
        std::function<void(Desktop &)> beforeCapture;
        std::function<void(Desktop &)> beforeInsert;
        InsertionResult result;
        QString clipboard;
    };
    const auto pasteOnly = [](Desktop &t) { t.editor->acceptsWrites = false; };
    const Case cases[] = {
        {"the focus was in a window that reports nothing when the take began",
         [](auto &t) { t.platform.frontKnown = false; }, {}, InsertionResult::readyForCopy(frontUnknown),
         QStringLiteral("dictated text")},
        {"the focus went to such a window before the insertion", {}, [](auto &t) { t.platform.frontKnown = false; },
         InsertionResult::readyForCopy(frontUnknown), QStringLiteral("dictated text")},
        {"the focus went to such a window right before the paste key", {},
         [&](auto &t) {
             pasteOnly(t);
             t.platform.after(100, [&t] { t.platform.frontKnown = false; });
         },
         InsertionResult::readyForCopy(frontUnknown), QStringLiteral("dictated text")},
        {"another program took the clipboard right before the paste key", {},
         [&](auto &t) {
             pasteOnly(t);
             t.platform.after(100, [&t] { t.platform.writeClipboardElsewhere(QStringLiteral("earlier secret")); });
         },
         InsertionResult::readyForCopy(QString::fromUtf8("The clipboard did not take the text, so Quilvo sent no keys "
                                                         "— text is on the clipboard. Click the field and press "
                                                         "Ctrl+V once.")),
         QStringLiteral("dictated text")},
        {"the clipboard ignores our writes", {},
         [&](auto &t) {
             pasteOnly(t);
             t.platform.clipboardWritable = false;
         },
         InsertionResult::readyForCopy(
             QString::fromUtf8("The clipboard did not take the text, so Quilvo sent no keys — ") + noClipboard),
         QStringLiteral("earlier copy")},
        {"the clipboard ignores our writes and another window came up", {},
         [](auto &t) {
             t.platform.clipboardWritable = false;
             t.platform.bringToFront(kOther);
         },
         InsertionResult::readyForCopy(QString::fromUtf8("Window changed — ") + noClipboard),
         QStringLiteral("earlier copy")},
        {"the clipboard ignores our writes and a direct write is not confirmed", {},
         [](auto &t) {
             t.platform.clipboardWritable = false;
             t.editor->writesTakeEffect = false;
         },
         InsertionResult::unverified(QString::fromUtf8("Quilvo sent the text, but this app does not allow "
                                                       "verification. Please verify that it appeared; if it is "
                                                       "missing, ")
                                     + noClipboard),
         QStringLiteral("earlier copy")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        if (c.beforeCapture)
            c.beforeCapture(t);
        t.inserter.captureTarget();
        if (c.beforeInsert)
            c.beforeInsert(t);
        EXPECT_EQ(t.inserter.insert(QStringLiteral("dictated text")), c.result);
        EXPECT_EQ(t.platform.pasteKeystrokes, 0);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

TEST_F(SystemTextInserterTest, WithoutACaptureOrASecondTimeTheTextGoesToTheClipboard)
{
    EXPECT_EQ(inserter.insert(QStringLiteral("first")), InsertionResult::readyForCopy(kNoTarget));
    EXPECT_EQ(platform.clipboardText(), "first");

    EXPECT_EQ(captureAndInsert(QStringLiteral("world")), InsertionResult::inserted());
    EXPECT_EQ(inserter.insert(QStringLiteral("again")), InsertionResult::readyForCopy(kNoTarget));
    EXPECT_EQ(platform.clipboardText(), "again");
    EXPECT_EQ(editor->value, "Hello world");
}

TEST_F(SystemTextInserterTest, WhitespaceOnlyTextIsDoneWithoutTouchingAnything)
{
    inserter.captureTarget();
    const quint64 changes = platform.clipboardChangeCount();
    EXPECT_EQ(inserter.insert(QStringLiteral(" \n\t ")), InsertionResult::inserted());
    EXPECT_FALSE(inserter.target().has_value());
    EXPECT_EQ(platform.clipboardChangeCount(), changes);
    EXPECT_EQ(editor->writes, 0);
    EXPECT_EQ(platform.pasteKeystrokes, 0);
}

TEST_F(SystemTextInserterTest, DirectWriteSpacesTheTextAgainstWhatPrecedesTheCaret)
{
    struct Case {
        QString value;
        TextRange selection;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"Hello", {5, 0}, "world", "Hello world"},
        {"Hello there", {6, 5}, "world", "Hello world"},
        {"Hello there", {5, 6}, "world", "Hello world"},
        {"Hello", {0, 0}, "Oh", "OhHello"},
        {"Hello ", {6, 0}, "world", "Hello world"},
        {"Hello\n", {6, 0}, "world", "Hello\nworld"},
        {"call (", {6, 0}, "maybe", "call (maybe"},
        {"say \"", {5, 0}, "hi", "say \"hi"},
        {"Hello", {5, 0}, " world", "Hello world"},
        {"Hello", {5, 0}, "\nworld", "Hello\nworld"},
        {QString::fromUtf8("ok 😀"), {5, 0}, "yes", QString::fromUtf8("ok 😀 yes")},
        {QString::fromUtf8("ok \U0001F4AC"), {5, 0}, "(yes", QString::fromUtf8("ok \U0001F4AC (yes")},
        {"", {0, 0}, "first", "first"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString() + " | " + c.text.toStdString());
        Desktop t;
        t.editor->value = c.value;
        t.editor->selection = c.selection;
        const quint64 changes = t.platform.clipboardChangeCount();
        EXPECT_EQ(t.captureAndInsert(c.text), InsertionResult::inserted());
        EXPECT_EQ(t.editor->value, c.expected);
        EXPECT_EQ(t.platform.clipboardChangeCount(), changes);
        EXPECT_EQ(t.platform.pasteKeystrokes, 0);
    }
}

// The result's message says a copy is on the clipboard, so there is one. A
// busy application that shows the write a moment after answering it is
// looked at again for a while.
TEST_F(SystemTextInserterTest, DirectWriteThatReadsBackDifferentlyIsUnverifiedWithTheTextOnTheClipboard)
{
    struct Case {
        bool takesEffect;
        int showsAfterMs;
        InsertionResult result;
        QString clipboard;
        int answerMs = 0;
    };
    const Case cases[] = {
        {false, 0, InsertionResult::unverified(), " world"},
        {true, 300, InsertionResult::inserted(), "earlier copy"},
        {true, 2000, InsertionResult::unverified(), " world"},
        // Slow to answer too: the questions before the write use up the
        // take's answer budget, and the text is still looked for.
        {true, 600, InsertionResult::inserted(), "earlier copy", 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.showsAfterMs);
        Desktop t;
        t.editor->writesTakeEffect = c.takesEffect;
        t.editor->writeShowsAfterMs = c.showsAfterMs;
        t.editor->answerMs = c.answerMs;
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("world")), c.result);
        EXPECT_EQ(t.editor->writes, 1);
        EXPECT_EQ(t.platform.pasteKeystrokes, 0);
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

// The write went out but its answer did not come: the application may still
// carry it out, so nothing else is sent, and the copy is on the clipboard.
TEST_F(SystemTextInserterTest, ADirectWriteThatTimesOutIsNeitherPastedNorTypedAfterwards)
{
    editor->writeTimesOut = true;
    EXPECT_EQ(captureAndInsert(QStringLiteral("world")),
              InsertionResult::unverified(QString::fromUtf8(
                  "Editor did not confirm the text in time — it may still appear. A copy is on the clipboard; if the "
                  "text is missing, click the field and press Ctrl+V once.")));
    EXPECT_EQ(editor->value, "Hello world");
    EXPECT_EQ(platform.pasteKeystrokes, 0);
    EXPECT_TRUE(platform.typedRuns.isEmpty());
    platform.advance(3000);
    EXPECT_EQ(platform.clipboardText(), " world");
}

// Keys go wherever the keyboard focus is by then: right before a paste or
// typed keys, the focus is asked again, also when the captured field was never
// found (a browser without its accessibility tree, a sandboxed application).
TEST_F(SystemTextInserterTest, NoKeysGoOutWhileAPasswordFieldHasTheFocus)
{
    struct Case {
        const char *name;
        std::function<void(Desktop &, std::shared_ptr<Field> password)> setUp;
        int pastes = 0;
        QString message = kPassword;
    };
    const Case cases[] = {
        {"the target's focus moved during the settle",
         [](auto &t, auto password) { t.platform.after(100, [&t, password] { t.platform.setFocusedField(kEditor, password); }); }},
        {"no field was found at the start, the keyboard focus is a password field",
         [](auto &t, auto password) {
             t.platform.setFocusedField(kEditor, nullptr);
             t.platform.after(100, [&t, password] { t.platform.keyboardFocus = password; });
         }},
        {"a slow application whose take ran out of time for answers",
         [](auto &t, auto password) {
             t.editor->answerMs = 800;
             password->answerMs = 800;
             t.platform.after(100, [&t, password] { t.platform.setFocusedField(kEditor, password); });
         }},
        {"the keyboard focus does not answer",
         [](auto &t, auto password) {
             password->secure = false;
             password->answers = false;
             t.platform.after(100, [&t, password] { t.platform.keyboardFocus = password; });
         },
         0,
         QString::fromUtf8("Editor did not answer in time — text is on the clipboard. Click the field and press "
                           "Ctrl+V once.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        auto password = std::make_shared<Field>();
        password->secure = true;
        c.setUp(t, password);
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("secret words")), InsertionResult::readyForCopy(c.message));
        EXPECT_EQ(t.platform.pasteKeystrokes, c.pastes);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        EXPECT_EQ(password->value, QString());
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), "secret words");
    }
}

// Every wait of the keys (a modifier the user still holds, the desktop's
// grant, a remote keyboard's answer to the key before) comes before the last
// look at the field that gets them, or is watched: a field focused meanwhile
// in the same window (a browser's next tab, a form's next field) is judged
// before any key, and a move after that look holds back the keys not sent.
TEST_F(SystemTextInserterTest, TheFieldThatGetsTheKeysIsJudgedAfterEveryWait)
{
    struct Case {
        const char *name;
        std::function<void(Desktop &, std::shared_ptr<Field> password)> setUp;
        InsertionResult result;
        int pastes = 0;
        int runs = 0;
    };
    const Case cases[] = {
        {"a password field of the same window took the focus while a modifier was held",
         [](auto &t, auto password) {
             t.platform.whileKeysWait = [&t, password] { t.platform.setFocusedField(kEditor, password); };
         },
         InsertionResult::readyForCopy(kPassword)},
        // A sandboxed application is matched to its window by nothing but the
        // latest focus event.
        {"a sandboxed application's password field took the keyboard focus meanwhile",
         [](auto &t, auto password) {
             t.platform.setAccessible(kEditor, false);
             t.platform.whileKeysWait = [&t, password] { t.platform.keyboardFocus = password; };
         },
         InsertionResult::readyForCopy(kPassword)},
        {"a sandboxed application's focused field stopped answering meanwhile",
         [](auto &t, auto password) {
             password->secure = false;
             password->answers = false;
             t.platform.setAccessible(kEditor, false);
             t.platform.whileKeysWait = [&t, password] { t.platform.keyboardFocus = password; };
         },
         InsertionResult::readyForCopy(kEditorSilent)},
        {"the focus moved while the desktop answered the paste's first key",
         [](auto &t, auto password) {
             t.platform.betweenPasteKeys = [&t, password] { t.platform.setFocusedField(kEditor, password); };
         },
         InsertionResult::readyForCopy(kWindowChanged)},
        {"a typed run moved the focus to a password field",
         [](auto &t, auto password) {
             t.editor->acceptsPaste = false;
             t.platform.afterTypingRun = [&t, password](int run) {
                 if (run == 0)
                     t.platform.setFocusedField(kEditor, password);
             };
         },
         InsertionResult::readyForCopy(QString::fromUtf8(
             "Only part of the text was typed into Editor — the rest is on the clipboard. Click right after the "
             "typed part and press Ctrl+V once.")),
         1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        t.platform.keysWaitMs = 300;
        auto password = std::make_shared<Field>();
        password->secure = true;
        c.setUp(t, password);
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("secret words of more than one run")), c.result);
        EXPECT_EQ(t.platform.pasteKeystrokes, c.pastes);
        EXPECT_EQ(t.platform.typedRuns.size(), c.runs);
        EXPECT_EQ(password->value, QString());
    }
}

// Once the paste keys went out, the text was sent: whatever keeps it from
// being typed after a paste the field did not show, the take says it was sent
// and left on the clipboard, and no line says its keys were not sent.
TEST_F(SystemTextInserterTest, APasteThatWentOutIsNeverReportedAsUnsent)
{
    struct Case {
        const char *name;
        std::function<void(Desktop &)> setUp;
        const char *reason;
    };
    const Case cases[] = {
        {"another program grabbed the keyboard before typing",
         [](auto &t) { t.platform.after(100, [&t] { t.platform.secureInput = true; }); }, "typing-blocked"},
        {"the focus moved to a password field before typing",
         [](auto &t) {
             auto password = std::make_shared<Field>();
             password->secure = true;
             // After the paste's settle and grace, while the typing settles.
             t.platform.after(1780, [&t, password] { t.platform.setFocusedField(kEditor, password); });
         },
         "password-field"},
        {"no key can be typed", [](auto &t) { t.platform.failTypingAtRun = 0; }, "typing-failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        t.editor->acceptsPaste = false;
        c.setUp(t);
        const QuilvoLog log;
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("dictated text")), sentWith("Ctrl+V"));
        EXPECT_EQ(t.platform.pasteKeystrokes, 1);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().constFirst().startsWith(
            QStringLiteral("Quilvo: paste sent, not seen in the field; typing stopped: ") + QLatin1String(c.reason)))
            << log.lines().constFirst().toStdString();
        // The message promises the copy: it is not given back to the earlier clipboard.
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), "dictated text");
    }
}

// What the desktop made of the paste keys is what the user is told: keys
// that left without an answer may still paste (a stalled portal carries them
// out when it runs again), so nothing is typed after them and the copy stays
// on the clipboard; keys that never left, or were held back behind an
// earlier paste's releases, say so.
TEST_F(SystemTextInserterTest, TheDesktopsAnswerToThePasteKeysIsWhatTheTakeSays)
{
    struct Case {
        const char *name;
        KeyPost answer;
        InsertionResult result;
        int pastes;
        const char *logged; // the line's start, or nothing
    };
    const Case cases[] = {
        {"the key that pastes went out unconfirmed", KeyPost::postedUnconfirmed,
         InsertionResult::unverified(QString::fromUtf8(
             "The desktop did not confirm the paste keys in time — the text may still appear in Editor. A copy is "
             "on the clipboard; if the text is missing, click the field and press Ctrl+V once.")),
         1, nullptr},
        {"the desktop did not take the keys", KeyPost::failed,
         InsertionResult::readyForCopy(QString::fromUtf8(
             "The desktop did not take the paste keys — text is on the clipboard. Press Ctrl+V to paste.")),
         0, "Quilvo: keys not sent: keys-not-taken; "},
        {"an earlier paste's keys were still coming up", KeyPost::busy,
         InsertionResult::readyForCopy(QString::fromUtf8(
             "The keys of the last paste are still on their way to the desktop, so Quilvo sent no keys — text is on "
             "the clipboard. Click the field and press Ctrl+V once.")),
         0, "Quilvo: keys not sent: keys-busy; "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        t.editor->acceptsPaste = false;
        t.platform.pasteAnswer = c.answer;
        const QuilvoLog log;
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("dictated text")), c.result);
        EXPECT_EQ(t.platform.pasteKeystrokes, c.pastes);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty()) << "typed after keys that may still paste";
        if (c.logged) {
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines().constFirst().startsWith(QLatin1String(c.logged)))
                << log.lines().constFirst().toStdString();
        } else {
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
        }
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), "dictated text");
    }
}

// The user clicks another window while the insertion runs, or the target
// quits and the window manager focuses the next one: each key (the paste,
// each typed run) leaves only for the target's window, and nothing more goes
// out once another one has the focus. The outcome says what went where: keys
// that went to the target are no "window changed", and typing that stopped
// midway leaves on the clipboard only what did not arrive.
TEST_F(SystemTextInserterTest, KeysGoOnlyToTheTargetsWindow)
{
    struct Case {
        const char *name;
        std::function<void(Desktop &)> setUp;
        InsertionResult result;
        int pastes;
        int runs;
        QString clipboard;
    };
    const QString text = QStringLiteral("a dictated text of more than one run");
    const Case cases[] = {
        {"another window came up during the settle",
         [](auto &t) { t.platform.after(100, [&t] { t.platform.bringToFront(kOther); }); },
         InsertionResult::readyForCopy(kWindowChanged), 0, 0, text},
        {"the target quit and the next window took the focus",
         [](auto &t) {
             t.platform.after(100, [&t] {
                 t.platform.quitApplication(kEditor);
                 t.platform.bringToFront(kOther);
             });
         },
         InsertionResult::readyForCopy(kWindowChanged), 0, 0, text},
        {"another window came up after the first typed run",
         [](auto &t) {
             t.editor->acceptsPaste = false;
             t.platform.afterTypingRun = [&t](int run) {
                 if (run == 0)
                     t.platform.bringToFront(kOther);
             };
         },
         InsertionResult::readyForCopy(QString::fromUtf8(
             "Only part of the text was typed into Editor — the rest is on the clipboard. Click right after the "
             "typed part and press Ctrl+V once.")),
         1, 1, text.mid(16)},
        {"another window came up after a paste that changed nothing",
         [](auto &t) {
             t.editor->acceptsPaste = false;
             t.platform.after(500, [&t] { t.platform.bringToFront(kOther); });
         },
         InsertionResult::unverified(), 1, 0, text},
        {"another window came up after a blind paste",
         [](auto &t) {
             t.editor->selection.reset();
             t.editor->value.reset();
             t.platform.after(300, [&t] { t.platform.bringToFront(kOther); });
         },
         InsertionResult::unverified(), 1, 0, text},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        c.setUp(t);
        EXPECT_EQ(t.captureAndInsert(text), c.result);
        EXPECT_EQ(t.platform.pasteKeystrokes, c.pastes);
        EXPECT_EQ(t.platform.typedRuns.size(), c.runs);
        EXPECT_EQ(t.other->value, QString()) << "nothing reached the other window";
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

// Keys go only where the application answered: to its focused field, or to
// the captured one while it still answers. A field that vanished, or an
// application that answers that nothing has the focus, gets none; the field
// focused in its place gets the text.
TEST_F(SystemTextInserterTest, KeysGoOnlyWhereTheApplicationNamedAField)
{
    struct Case {
        const char *name;
        std::function<void(Desktop &, std::shared_ptr<Field> note)> beforeCapture;
        std::function<void(Desktop &, std::shared_ptr<Field> note)> beforeInsert;
        InsertionResult result;
        QString note;
    };
    const InsertionResult noField = InsertionResult::readyForCopy(QString::fromUtf8(
        "Editor shows no text field with the keyboard focus — text is on the clipboard. Click the field and press "
        "Ctrl+V once."));
    const Case cases[] = {
        {"the captured field vanished, nothing has the focus", {}, [](auto &t, auto) { t.editor->gone = true; },
         noField, "Note"},
        {"nothing had the focus from the start", [](auto &t, auto) { t.platform.setFocusedField(kEditor, nullptr); },
         {}, noField, "Note"},
        {"the captured field vanished, another one has the focus", {},
         [](auto &t, auto note) {
             t.editor->gone = true;
             t.platform.setFocusedField(kEditor, note);
         },
         InsertionResult::inserted(), "Note world"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        auto note = std::make_shared<Field>();
        note->value = QStringLiteral("Note");
        note->selection = TextRange{4, 0};
        if (c.beforeCapture)
            c.beforeCapture(t, note);
        t.inserter.captureTarget();
        if (c.beforeInsert)
            c.beforeInsert(t, note);
        EXPECT_EQ(t.inserter.insert(QStringLiteral("world")), c.result);
        EXPECT_EQ(note->value, c.note);
        if (c.result.kind() == InsertionResult::Kind::readyForCopy) {
            EXPECT_EQ(t.platform.pasteKeystrokes, 0);
            EXPECT_TRUE(t.platform.typedRuns.isEmpty());
            EXPECT_EQ(t.platform.clipboardText(), "world");
        }
    }
}

// Dictated text never presses Enter in a terminal: a trailing line break is
// dropped, and text of several lines, which a shell without bracketed paste
// runs line by line, is left on the clipboard. An editor takes every line.
TEST_F(SystemTextInserterTest, NoDictatedLineBreakReachesATerminal)
{
    constexpr qint64 kTerminal = 400;
    struct Case {
        QString text;
        bool terminal;
        InsertionResult result;
        QString field;
        QString clipboard;
    };
    const InsertionResult severalLines = InsertionResult::readyForCopy(QString::fromUtf8(
        "Text with several lines is not pasted into a terminal, where each line could run as a command — text is on "
        "the clipboard. Press Ctrl+Shift+V to paste it where that is safe."));
    const Case cases[] = {
        {"make test\n", true, InsertionResult::inserted(), "$ make test", "earlier copy"},
        {"make test\r\n\n", true, InsertionResult::inserted(), "$ make test", "earlier copy"},
        {"cd build\nmake install", true, severalLines, "$ ", "cd build\nmake install"},
        {"cd build\rmake install\n", true, severalLines, "$ ", "cd build\rmake install"},
        {"Dear team\nThanks", false, InsertionResult::inserted(), "$ Dear team\nThanks", "earlier copy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Desktop t;
        auto field = t.platform.addApplication(kTerminal, QStringLiteral("org.example.Shell"), QStringLiteral("Shell"));
        field->value = QStringLiteral("$ ");
        field->selection = TextRange{2, 0};
        field->terminal = c.terminal;
        t.platform.bringToFront(kTerminal);
        EXPECT_EQ(t.captureAndInsert(c.text), c.result);
        EXPECT_EQ(field->value, c.field);
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

// A living but slow application: each question waits its answer, yet the GUI
// thread spends about a second at most on them in the whole take (the
// selection read and the capture at its start, the insertion at its end).
// Questions past that are not asked; the application is not taken for one
// that does not answer, and the paste (whose reads serve the event loop) asks
// for the focus again before its keys.
TEST_F(SystemTextInserterTest, ASlowTargetCostsOneBoundedWaitPerTake)
{
    struct Case {
        int answerMs;
        InsertionResult result;
    };
    const Case cases[] = {
        {0, InsertionResult::inserted()},
        {40, InsertionResult::inserted()},
        {100, InsertionResult::inserted()},
        // The capture's time ran out before the selection was read: the
        // paste is checked by reads that serve the event loop.
        {300, InsertionResult::inserted()},
        {800, InsertionResult::inserted()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answerMs);
        Desktop t;
        t.editor->answerMs = c.answerMs;
        t.inserter.selectedTextInFrontApp();
        t.inserter.captureTarget();
        EXPECT_EQ(t.inserter.insert(QStringLiteral("world")), c.result);
        EXPECT_LE(t.platform.blockingWaitMs, 1000);
        const bool sent = c.result.kind() != InsertionResult::Kind::readyForCopy;
        EXPECT_EQ(t.editor->value->count(QStringLiteral("world")), sent ? 1 : 0);
    }
}

TEST_F(SystemTextInserterTest, AFieldThatDidNotAnswerAtTheStartIsAskedAgainAtInsertion)
{
    editor->answers = false;
    inserter.captureTarget();
    ASSERT_TRUE(inserter.target().has_value());
    EXPECT_FALSE(inserter.target()->element) << "no answer, no field";
    EXPECT_EQ(inserter.target()->selection, TextRange{});
    editor->answers = true;
    EXPECT_EQ(inserter.insert(QStringLiteral("world")), InsertionResult::inserted());
    EXPECT_EQ(editor->value, "Hello world");
}

TEST_F(SystemTextInserterTest, UnusableSelectionOrRefusedWriteFallsBackToPasting)
{
    struct Case {
        const char *name;
        std::function<void(Field &)> setUp;
    };
    const Case cases[] = {
        {"selection past the end", [](Field &f) { f.selection = TextRange{3, 5}; }},
        {"caret past the end", [](Field &f) { f.selection = TextRange{9, 0}; }},
        {"write refused", [](Field &f) { f.acceptsWrites = false; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        c.setUp(*t.editor);
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("world")), InsertionResult::inserted());
        EXPECT_EQ(t.platform.pasteKeystrokes, 1);
        EXPECT_EQ(t.editor->writes, 0);
        EXPECT_TRUE(t.editor->value->contains("world"));
    }
}

TEST_F(SystemTextInserterTest, PasteEventsApplicationsArePastedIntoAndTheClipboardComesBackLater)
{
    platform.bringToFront(kBrowser);
    browser->value = QStringLiteral("Search: ");
    browser->selection = TextRange{8, 0};
    const ClipboardBackup earlier = platform.clipboard;

    EXPECT_EQ(captureAndInsert(QStringLiteral("cats")), InsertionResult::inserted());
    EXPECT_EQ(browser->writes, 0);
    EXPECT_EQ(browser->value, "Search: cats");
    EXPECT_EQ(browser->focusRequests, 1);
    EXPECT_EQ(platform.clipboardText(), "cats");
    // The browser may read the clipboard we offer before it answers: the
    // reads of the paste serve the event loop meanwhile, and only they do.
    ASSERT_GE(platform.valueReadsServing.size(), 2);
    EXPECT_FALSE(platform.valueReadsServing.contains(false));
    EXPECT_FALSE(platform.readsServeEventLoop());

    platform.advance(1350);
    EXPECT_EQ(platform.clipboardText(), "cats");
    platform.advance(100);
    EXPECT_EQ(platform.clipboard, earlier);
}

// A loaded machine: the paste shows up after the settle. It is confirmed,
// never typed a second time, and the earlier clipboard still comes back.
TEST_F(SystemTextInserterTest, APasteThatShowsUpLateIsConfirmedAndNotTypedAgain)
{
    for (const qint64 pid : {kEditor, kBrowser}) {
        SCOPED_TRACE(pid);
        Desktop t;
        const auto field = pid == kEditor ? t.editor : t.browser;
        field->acceptsWrites = false;
        field->pasteDelayMs = 900;
        t.platform.bringToFront(pid);
        const ClipboardBackup earlier = t.platform.clipboard;

        EXPECT_EQ(t.captureAndInsert(QStringLiteral("cats")), InsertionResult::inserted());
        EXPECT_TRUE(field->value->endsWith(QStringLiteral("cats")));
        EXPECT_EQ(field->value->count(QStringLiteral("cats")), 1);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        t.platform.advance(1500);
        EXPECT_EQ(t.platform.clipboard, earlier);
    }
}

// A lone Alt press (the shortcut let go) puts a Qt or KDE window's menu bar in
// keyboard mode: the focus sits on a menu item, while the window's paste
// shortcut still puts the text in the editor. The paste is read back from the
// captured field; nothing is ever typed into the menu, where letters would
// pick its entries.
TEST_F(SystemTextInserterTest, WithTheFocusOnAMenuThePasteIsReadBackFromTheCapturedField)
{
    for (const bool shortcutPastes : {true, false}) {
        SCOPED_TRACE(shortcutPastes);
        Desktop t;
        t.editor->acceptsWrites = false;
        const ClipboardBackup earlier = t.platform.clipboard;
        auto menu = std::make_shared<Field>();
        menu->textLike = false;
        menu->value.reset();
        menu->selection.reset();
        menu->acceptsPaste = false;
        if (shortcutPastes)
            menu->pastesInto = t.editor;
        t.inserter.captureTarget();
        t.platform.setFocusedField(kEditor, menu);

        EXPECT_EQ(t.inserter.insert(QStringLiteral("world")),
                  shortcutPastes ? InsertionResult::inserted() : InsertionResult::unverified());
        EXPECT_EQ(t.editor->value, shortcutPastes ? "Helloworld" : "Hello");
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        t.platform.advance(1500);
        EXPECT_EQ(t.platform.clipboard == earlier, shortcutPastes);
    }
}

TEST_F(SystemTextInserterTest, ClipboardRestoreIsSkippedAfterAnotherWriteOrForAnEmptyBackup)
{
    platform.bringToFront(kBrowser);
    EXPECT_EQ(captureAndInsert(QStringLiteral("cats")), InsertionResult::inserted());
    platform.advance(500);
    platform.writeClipboardElsewhere(QStringLiteral("the user copied this"));
    platform.advance(2000);
    EXPECT_EQ(platform.clipboardText(), "the user copied this");

    Desktop empty;
    empty.platform.clipboard = {};
    empty.platform.bringToFront(kBrowser);
    EXPECT_EQ(empty.captureAndInsert(QStringLiteral("dogs")), InsertionResult::inserted());
    empty.platform.advance(2000);
    EXPECT_EQ(empty.platform.clipboardText(), "dogs");
}

TEST_F(SystemTextInserterTest, ActivatesTheTargetTwiceBeforeGivingUp)
{
    browser->selection = TextRange{0, 0};
    platform.bringToFront(kBrowser);
    inserter.captureTarget();
    platform.bringToFront(platform.ownPid); // the HUD or the menu came up
    platform.setActivatable(kBrowser, false);
    platform.after(700, [this] { platform.bringToFront(kBrowser); });
    EXPECT_EQ(inserter.insert(QStringLiteral("cats")), InsertionResult::inserted());
    EXPECT_EQ(platform.activations, (QList<qint64>{kBrowser, kBrowser}));
}

// Without a selection from the start, the paste is checked when the field
// reads at the insertion (the application was busy at the start), and pasted
// blind otherwise; a paste that changed nothing is never typed as well. A
// Chromium or Electron application started without its flag shows no field
// at all: the message says how to let Quilvo check.
TEST_F(SystemTextInserterTest, WithoutASelectionAtTheStartThePasteIsCheckedOnlyWhereTheFieldReads)
{
    struct Case {
        const char *name;
        QString toolkit;
        std::function<void(Desktop &)> setUp;
        InsertionResult result;
        QString clipboard;
    };
    const QString earlier = QStringLiteral("earlier copy");
    const Case cases[] = {
        {"the field reads at the insertion", "gtk", {}, InsertionResult::inserted(), earlier},
        {"the field reads, the paste changed nothing", "gtk", [](auto &t) { t.editor->acceptsPaste = false; },
         InsertionResult::unverified(), "world"},
        {"the field does not read", "gtk", [](auto &t) { t.editor->value.reset(); }, InsertionResult::unverified(),
         "world"},
        {"Chromium without its pages' fields", "Chromium", [](auto &t) { t.platform.setFocusedField(kEditor, nullptr); },
         InsertionResult::unverified(QString::fromUtf8(
             "Quilvo sent the text and left a copy on the clipboard because this app does not allow verification. "
             "Please verify that it appeared; if it is missing, press Ctrl+V once. Quilvo can check it once the app "
             "is started with --force-renderer-accessibility.")),
         "world"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        t.editor->selection.reset();
        t.platform.toolkits.insert(kEditor, c.toolkit);
        if (c.setUp)
            c.setUp(t);
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("world")), c.result);
        EXPECT_EQ(t.platform.pasteKeystrokes, 1);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

TEST_F(SystemTextInserterTest, PasteThatChangesNothingIsTypedInRunsAndKeepsTheTextOnTheClipboard)
{
    editor->acceptsWrites = false;
    editor->acceptsPaste = false;
    const QString text = QString(33, QLatin1Char('a'));
    EXPECT_EQ(captureAndInsert(text), InsertionResult::unverified());
    EXPECT_EQ(platform.typedRuns, (QStringList{QString(16, 'a'), QString(16, 'a'), QStringLiteral("a")}));
    ASSERT_EQ(platform.typedAtMs.size(), 3);
    EXPECT_GE(platform.typedAtMs[1] - platform.typedAtMs[0], 4);
    EXPECT_GE(platform.typedAtMs[2] - platform.typedAtMs[1], 4);
    EXPECT_EQ(editor->value, "Hello" + text);
    // The result says a copy is on the clipboard, so it stays there.
    platform.advance(3000);
    EXPECT_EQ(platform.clipboardText(), text);
}

// A run that cannot be typed stops the typing: what went out is in the
// field, so the clipboard gets only the rest, and the message says so.
TEST_F(SystemTextInserterTest, TypingThatStopsMidwaySaysSoAndLeavesTheRestOnTheClipboard)
{
    struct Case {
        int failAt;
        QStringList runs;
        InsertionResult result;
        QString clipboard;
    };
    const QString text = QString(20, QLatin1Char('b'));
    const Case cases[] = {
        {1, {QString(16, 'b')},
         InsertionResult::readyForCopy(QString::fromUtf8(
             "Only part of the text was typed into Editor — the rest is on the clipboard. Click right after the "
             "typed part and press Ctrl+V once.")),
         QString(4, 'b')},
        {0, {}, InsertionResult::unverified(), text},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failAt);
        Desktop t;
        t.editor->acceptsWrites = false;
        t.editor->acceptsPaste = false;
        t.platform.failTypingAtRun = c.failAt;
        EXPECT_EQ(t.captureAndInsert(text), c.result);
        EXPECT_EQ(t.platform.typedRuns, c.runs);
        EXPECT_EQ(t.editor->value, "Hello" + c.runs.join(QString()));
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

// Browsers by their identifier, and any application of Chromium's toolkit
// (an Electron editor whose terminal is a web page): their fields report
// writes they ignore, and keys typed after a paste that did not show could
// put the text in twice, or run it line by line in a page's terminal.
TEST_F(SystemTextInserterTest, BrowsersAndChromiumApplicationsAreOnlyPastedInto)
{
    constexpr qint64 kElectron = 500;
    for (const qint64 pid : {kBrowser, kElectron}) {
        SCOPED_TRACE(pid);
        Desktop t;
        auto electron = t.platform.addApplication(kElectron, QStringLiteral("code"), QStringLiteral("Code"));
        t.platform.toolkits.insert(kElectron, QStringLiteral("Chromium"));
        const auto field = pid == kBrowser ? t.browser : electron;
        field->acceptsPaste = false;
        t.platform.bringToFront(pid);
        EXPECT_EQ(t.captureAndInsert(QStringLiteral("cd build")), InsertionResult::unverified());
        EXPECT_EQ(field->writes, 0);
        EXPECT_EQ(t.platform.pasteKeystrokes, 1);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), "cd build");
    }
}

// A paste is confirmed only when the field changed and the text stands where
// it was put, or once more than before: words the field already held do not
// confirm a paste that never arrived, whose text would then be lost with the
// earlier clipboard's return.
TEST_F(SystemTextInserterTest, WordsTheFieldAlreadyHeldDoNotConfirmAPaste)
{
    constexpr qint64 kTerminal = 400;
    struct Case {
        const char *name;
        qint64 pid;
        QString value;
        qint64 caret;
        bool pasteArrives;
        InsertionResult result;
        QString field;
    };
    const QString screen = QStringLiteral("$ git status\nclean\n$ ");
    const Case cases[] = {
        {"a page's field ending with the words, paste lost", kBrowser, "Thanks", 6, false,
         InsertionResult::unverified(), "Thanks"},
        {"a page's field ending with the words, paste arrived", kBrowser, "Thanks", 6, true, InsertionResult::inserted(),
         "ThanksThanks"},
        {"the words after the caret, paste arrived", kBrowser, "Thanks", 0, true, InsertionResult::inserted(),
         "ThanksThanks"},
        {"a terminal's screen showing the command, paste lost", kTerminal, screen, screen.size(), false,
         sentWith("Ctrl+Shift+V"), screen},
        {"a terminal's screen showing the command, paste arrived", kTerminal, screen, screen.size(), true,
         InsertionResult::inserted(), screen + "git status"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        auto terminal = t.platform.addApplication(kTerminal, QStringLiteral("lxterminal"), QStringLiteral("Terminal"));
        terminal->terminal = true;
        const auto field = c.pid == kBrowser ? t.browser : terminal;
        field->value = c.value;
        field->selection = TextRange{c.caret, 0};
        field->acceptsPaste = c.pasteArrives;
        t.platform.bringToFront(c.pid);
        const QString words = c.pid == kBrowser ? QStringLiteral("Thanks") : QStringLiteral("git status");
        EXPECT_EQ(t.captureAndInsert(words), c.result);
        EXPECT_EQ(field->value, c.field);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty());
        // The dictation stays on the clipboard unless the paste was seen.
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.pasteArrives ? "earlier copy" : words);
    }
}

// A terminal's screen shows whatever its programs print: a build printing the
// dictated words after the paste key, while the paste never arrived, confirms
// nothing (the earlier clipboard would come back over the only copy). Only
// the text at the caret, where the paste was put, does.
TEST_F(SystemTextInserterTest, OutputElsewhereOnATerminalsScreenConfirmsNoPaste)
{
    constexpr qint64 kTerminal = 400;
    const QString words = QStringLiteral("git status");
    const QString screen = QStringLiteral("$ make &\n$ ");
    const QString output = QStringLiteral("\n[make] checking git status\n");
    for (const bool pasteArrives : {false, true}) {
        SCOPED_TRACE(pasteArrives);
        Desktop t;
        auto terminal = t.platform.addApplication(kTerminal, QStringLiteral("lxterminal"), QStringLiteral("Terminal"));
        terminal->terminal = true;
        terminal->value = screen;
        terminal->selection = TextRange{screen.size(), 0};
        terminal->acceptsPaste = pasteArrives;
        t.platform.bringToFront(kTerminal);
        // The build prints right after the paste key.
        t.platform.after(400, [&] { terminal->value = *terminal->value + output; });
        EXPECT_EQ(t.captureAndInsert(words), pasteArrives ? InsertionResult::inserted() : sentWith("Ctrl+Shift+V"));
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), pasteArrives ? QStringLiteral("earlier copy") : words);
    }
}

// A slow application spends the take's time for answers before everything
// is asked. Whether it is a terminal and whether it is of Chromium's toolkit
// decide whether a line break may go out, and whether keys may be typed after
// a paste that did not show (a paste that shows late and the typed copy put
// the text in twice): it loses only questions that decide nothing. Left
// unanswered all the same, they count as the unsafe answer.
TEST_F(SystemTextInserterTest, ASlowApplicationLosesNoQuestionThatDecidesWhatMaySend)
{
    constexpr qint64 kSlow = 400;
    struct Case {
        const char *name;
        bool terminal;
        QString toolkit;
        int pasteShowsAfterMs; // 0: never
        QString text;
        InsertionResult result;
        QStringList typed;
        QString field;
        QString clipboard;
        std::function<void(InMemoryInsertionPlatform &, Field &)> unanswered = {};
    };
    const auto roleUnanswered = [](InMemoryInsertionPlatform &, Field &field) { field.roleAnswers = false; };
    const InsertionResult severalLines = InsertionResult::readyForCopy(QString::fromUtf8(
        "Text with several lines is not pasted into a terminal, where each line could run as a command — text is on "
        "the clipboard. Press Ctrl+Shift+V to paste it where that is safe."));
    const Case cases[] = {
        {"a terminal, text of several lines", true, "VTE", 0, "ls -la\nrm -rf build\n", severalLines, {}, "$ ",
         "ls -la\nrm -rf build"},
        {"a terminal, its paste not shown", true, "VTE", 0, "make test", sentWith("Ctrl+Shift+V"), {}, "$ ",
         "make test"},
        {"a Chromium application, its paste shown late", false, "Chromium", 2500, "make test",
         InsertionResult::unverified(), {}, "$ make test", "make test"},
        {"an editor, its paste not shown", false, "gtk", 0, "make test", InsertionResult::unverified(), {"make test"},
         "$ make test", "make test"},
        {"no answer whether it is a terminal, text of several lines", false, "gtk", 0, "ls -la\nrm -rf build\n",
         InsertionResult::readyForCopy(QString::fromUtf8(
             "Text with several lines is not pasted into Slow: it did not say in time whether it is a terminal, "
             "where each line could run as a command — text is on the clipboard. Press Ctrl+V to paste it where "
             "that is safe.")),
         {}, "$ ", "ls -la\nrm -rf build", roleUnanswered},
        {"no answer whether it is a terminal, its paste not shown", false, "gtk", 0, "make test",
         InsertionResult::unverified(), {}, "$ ", "make test", roleUnanswered},
        {"no answer which toolkit it is, its paste not shown", false, "gtk", 0, "make test",
         InsertionResult::unverified(), {}, "$ ", "make test",
         [](InMemoryInsertionPlatform &platform, Field &) { platform.toolkitsUnanswered.insert(qint64(kSlow)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        auto slow = t.platform.addApplication(kSlow, QStringLiteral("org.example.Slow"), QStringLiteral("Slow"));
        slow->answerMs = 160;
        slow->terminal = c.terminal;
        slow->value = QStringLiteral("$ ");
        slow->selection = TextRange{2, 0};
        slow->acceptsWrites = false;
        slow->acceptsPaste = c.pasteShowsAfterMs > 0;
        slow->pasteDelayMs = c.pasteShowsAfterMs;
        t.platform.toolkits.insert(kSlow, c.toolkit);
        if (c.unanswered)
            c.unanswered(t.platform, *slow);
        t.platform.bringToFront(kSlow);
        EXPECT_EQ(t.captureAndInsert(c.text), c.result);
        EXPECT_EQ(t.platform.typedRuns, c.typed);
        EXPECT_LE(t.platform.blockingWaitMs, 1000);
        t.platform.advance(3000);
        EXPECT_EQ(slow->value, c.field);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

TEST_F(SystemTextInserterTest, LeadingSpaceJoinsTakesIntoTheSameApplicationWithinThirtySeconds)
{
    struct Case {
        const char *name;
        qint64 waitMs;
        QString first;
        QString second;
        bool sameApplication;
        bool spaced;
    };
    const Case cases[] = {
        {"10 s later", 10000, "Hello", "world", true, true},
        {"just under 30 s", 29999, "Hello", "world", true, true},
        {"30 s later", 30000, "Hello", "world", true, false},
        {"another application", 10000, "Hello", "world", false, false},
        {"after a space", 10000, "Hello ", "world", true, false},
        {"after a newline", 10000, "Hello\n", "world", true, false},
        {"after a tab", 10000, "Hello\t", "world", true, false},
        {"before a comma", 10000, "Hello", ", world", true, false},
        {"before a full stop", 10000, "Hello", ".", true, false},
        {"before a closing bracket", 10000, "Hello", ") then", true, false},
        {"before a quotation mark", 10000, "Hello", "\" said", true, false},
        {"text with its own space", 10000, "Hello", " world", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        auto chat = t.platform.addApplication(kOther, QStringLiteral("chromium"), QStringLiteral("Chat"));
        t.platform.bringToFront(kBrowser);
        t.browser->value = QString();
        t.browser->selection = TextRange{0, 0};
        ASSERT_EQ(t.captureAndInsert(c.first), InsertionResult::inserted());
        t.platform.advance(c.waitMs);
        if (!c.sameApplication)
            t.platform.bringToFront(kOther);
        const auto &field = c.sameApplication ? t.browser : chat;
        const QString before = field->value.value_or(QString());
        EXPECT_EQ(t.captureAndInsert(c.second), InsertionResult::inserted());
        EXPECT_EQ(field->value, before + (c.spaced ? " " : "") + c.second);
    }
}

// Terminals paste with their own keys, never get a direct write (their screen
// is no field), and the messages name the key that pastes there.
TEST_F(SystemTextInserterTest, TerminalsArePastedIntoWithTheirOwnKeys)
{
    constexpr qint64 kTerminal = 400;
    struct Case {
        const char *name;
        QString identifier;
        QString windowClass;
        bool terminalRole;
        bool accessible;
        std::function<void(Desktop &, Field &)> setUp;
        PasteKeys keys;
        InsertionResult result;
        QString clipboard;
        QString primary;
    };
    const QString earlier = QStringLiteral("earlier copy");
    const auto sentMessage = [](const char *keys) {
        return QString::fromUtf8("Quilvo sent the text and left a copy on the clipboard because this app does not "
                                 "allow verification. Please verify that it appeared; if it is missing, press %1 once.")
            .arg(QLatin1String(keys));
    };
    const Case cases[] = {
        {"a VTE terminal, read back", "lxterminal", "lxterminal", true, true, {}, PasteKeys::controlShiftV,
         InsertionResult::inserted(), earlier, {}},
        {"an unknown terminal known by its role", "org.example.Term", "term", true, true, {}, PasteKeys::controlShiftV, InsertionResult::inserted(),
         earlier, {}},
        {"xterm without accessibility", "debian-xterm", "xterm", false, false, {}, PasteKeys::shiftInsert,
         InsertionResult::unverified(sentMessage("Shift+Insert")), "ls -la", "ls -la"},
        {"a terminal without accessibility", "org.example.Term", "konsole", false, false, {},
         PasteKeys::controlShiftV, InsertionResult::unverified(sentMessage("Ctrl+Shift+V")), "ls -la", {}},
        {"a keyboard that knows only Ctrl+V", "lxterminal", "lxterminal", true, true,
         [](Desktop &t, Field &) { t.platform.onlyControlV = true; }, PasteKeys::controlShiftV,
         InsertionResult::readyForCopy(QString::fromUtf8(
             "Quilvo cannot send keystrokes in this session — text is on the clipboard. Press Ctrl+Shift+V to "
             "paste.")),
         "ls -la", {}},
        {"another window came up", "debian-xterm", "xterm", false, false,
         [](Desktop &t, Field &) { t.platform.bringToFront(kOther); }, PasteKeys::shiftInsert,
         InsertionResult::readyForCopy(
             QString::fromUtf8("Window changed — text copied to clipboard. Press Shift+Insert to paste.")),
         "ls -la", "ls -la"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        auto terminal = t.platform.addApplication(kTerminal, c.identifier, QStringLiteral("Terminal"));
        t.platform.setWindowClass(kTerminal, c.windowClass);
        terminal->value = QStringLiteral("$ ");
        terminal->selection = TextRange{2, 0};
        terminal->terminal = c.terminalRole;
        if (!c.accessible)
            t.platform.setAccessible(kTerminal, false);
        t.platform.bringToFront(kTerminal);
        t.platform.clipboard = ClipboardBackup{{{QStringLiteral("text/plain"), earlier.toUtf8()}}};
        t.inserter.captureTarget();
        ASSERT_TRUE(t.inserter.target().has_value());
        EXPECT_EQ(t.inserter.target()->pasteKeys, c.keys);
        if (c.setUp)
            c.setUp(t, *terminal);
        EXPECT_EQ(t.inserter.insert(QStringLiteral("ls -la")), c.result);
        EXPECT_EQ(terminal->writes, 0) << "a terminal's screen is never written";
        EXPECT_TRUE(t.platform.pasteKeys.isEmpty() || t.platform.pasteKeys == QList<PasteKeys>{c.keys});
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
        EXPECT_EQ(t.platform.primarySelection, c.primary);
    }
}

// A terminal shows a paste only when its program echoes it: one it did not
// show is never typed a second time (and typed keys would run commands).
TEST_F(SystemTextInserterTest, ATerminalIsNeverTypedIntoAfterItsPaste)
{
    editor->terminal = true;
    editor->acceptsPaste = false;
    EXPECT_EQ(captureAndInsert(QStringLiteral("make test")),
              InsertionResult::unverified(QString::fromUtf8(
                  "Quilvo sent the text and left a copy on the clipboard because this app does not allow "
                  "verification. Please verify that it appeared; if it is missing, press Ctrl+Shift+V once.")));
    EXPECT_EQ(platform.pasteKeys, QList<PasteKeys>{PasteKeys::controlShiftV});
    EXPECT_TRUE(platform.typedRuns.isEmpty());
    platform.advance(3000);
    EXPECT_EQ(platform.clipboardText(), "make test");
}

// An editor with a terminal panel, in one application: the take begins in the
// editor, whose view takes no accessibility writes (so its text comes by
// keys), and the user clicks the terminal, which pastes only with its own
// keys. The keys go where the focus is when they leave: what they may carry
// is judged for that field, asked afresh when it is not the captured one.
TEST_F(SystemTextInserterTest, WhatTheKeysMayCarryIsJudgedForTheFieldFocusedWhenTheyLeave)
{
    using Setup = std::function<void(Desktop &, const std::shared_ptr<Field> &terminal)>;
    struct Case {
        const char *name;
        QString text;
        Setup beforeCapture;
        Setup beforeInsert;
        InsertionResult result;
        QList<PasteKeys> keys;
        QString screen;
        QString editor;
        QString clipboard;
    };
    const Setup focusTerminal = [](Desktop &t, const auto &terminal) { t.platform.setFocusedField(kEditor, terminal); };
    const InsertionResult severalLines = InsertionResult::readyForCopy(QString::fromUtf8(
        "Text with several lines is not pasted into a terminal, where each line could run as a command — text is on "
        "the clipboard. Press Ctrl+Shift+V to paste it where that is safe."));
    const QString lines = QStringLiteral("ls -la\nrm -rf build");
    const QString earlier = QStringLiteral("earlier copy");
    const Case cases[] = {
        {"clicked before the text came, one line", "make test", {}, focusTerminal, InsertionResult::inserted(),
         {PasteKeys::controlShiftV}, "$ make test", "Hello", earlier},
        {"clicked before the text came, a line break at its end", "make test\n", {}, focusTerminal,
         InsertionResult::inserted(), {PasteKeys::controlShiftV}, "$ make test", "Hello", earlier},
        {"clicked before the text came, several lines", lines, {}, focusTerminal, severalLines, {}, "$ ", "Hello",
         lines},
        {"its paste not shown (a password prompt)", "make test", {},
         [](Desktop &t, const auto &terminal) {
             terminal->acceptsPaste = false;
             t.platform.setFocusedField(kEditor, terminal);
         },
         sentWith("Ctrl+Shift+V"), {PasteKeys::controlShiftV}, "$ ", "Hello", "make test"},
        {"a terminal that does not say what it is, several lines", lines, {},
         [](Desktop &t, const auto &terminal) {
             terminal->roleAnswers = false;
             t.platform.setFocusedField(kEditor, terminal);
         },
         InsertionResult::readyForCopy(QString::fromUtf8(
             "Text with several lines is not pasted into Editor: it did not say in time whether it is a terminal, "
             "where each line could run as a command — text is on the clipboard. Press Ctrl+V to paste it where "
             "that is safe.")),
         {}, "$ ", "Hello", lines},
        {"a terminal that does not say what it is, one line", "make test", {},
         [](Desktop &t, const auto &terminal) {
             terminal->roleAnswers = false;
             t.platform.setFocusedField(kEditor, terminal);
         },
         InsertionResult::unverified(), {PasteKeys::controlV}, "$ ", "Hello", "make test"},
        {"clicked while the paste settles, a line break at its end", "make test\n", {},
         [](Desktop &t, const auto &terminal) {
             t.platform.after(100, [&t, terminal] { t.platform.setFocusedField(kEditor, terminal); });
         },
         InsertionResult::inserted(), {PasteKeys::controlShiftV}, "$ make test", "Hello", earlier},
        {"clicked while the paste settles, several lines", lines, {},
         [](Desktop &t, const auto &terminal) {
             t.platform.after(100, [&t, terminal] { t.platform.setFocusedField(kEditor, terminal); });
         },
         severalLines, {}, "$ ", "Hello", lines},
        {"clicked while the keys waited for a held modifier, a line break at its end", "make test\n", {},
         [](Desktop &t, const auto &terminal) {
             t.platform.whileKeysWait = [&t, terminal] { t.platform.setFocusedField(kEditor, terminal); };
         },
         InsertionResult::inserted(), {PasteKeys::controlShiftV}, "$ make test", "Hello", earlier},
        {"clicked while the keys waited for a held modifier, several lines", lines, {},
         [](Desktop &t, const auto &terminal) {
             t.platform.whileKeysWait = [&t, terminal] { t.platform.setFocusedField(kEditor, terminal); };
         },
         severalLines, {}, "$ ", "Hello", lines},
        {"clicked after a paste that showed nothing, before typing", "make test", {},
         [](Desktop &t, const auto &terminal) {
             t.editor->acceptsPaste = false;
             // After the paste's settle and grace, while the typing settles.
             t.platform.after(1780, [&t, terminal] { t.platform.setFocusedField(kEditor, terminal); });
         },
         InsertionResult::unverified(), {PasteKeys::controlV}, "$ ", "Hello", "make test"},
        {"only the latest focus event names the terminal", lines, {},
         [](Desktop &t, const auto &terminal) { t.platform.keyboardFocus = terminal; }, severalLines, {}, "$ ",
         "Hello", lines},
        {"a password field focused instead", "secret words", {},
         [](Desktop &t, const auto &) {
             auto password = std::make_shared<Field>();
             password->secure = true;
             t.platform.setFocusedField(kEditor, password);
         },
         InsertionResult::readyForCopy(kPassword), {}, "$ ", "Hello", "secret words"},
        {"begun in the terminal, the editor focused since", "Dear team\nThanks", focusTerminal,
         [](Desktop &t, const auto &) { t.platform.setFocusedField(kEditor, t.editor); }, InsertionResult::inserted(),
         {PasteKeys::controlV}, "$ ", "HelloDear team\nThanks", earlier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        auto terminal = std::make_shared<Field>();
        terminal->terminal = true;
        terminal->pastesOnlyWith = PasteKeys::controlShiftV;
        terminal->value = QStringLiteral("$ ");
        terminal->selection = TextRange{2, 0};
        if (c.beforeCapture)
            c.beforeCapture(t, terminal);
        t.inserter.captureTarget();
        c.beforeInsert(t, terminal);
        EXPECT_EQ(t.inserter.insert(c.text), c.result);
        EXPECT_EQ(t.platform.pasteKeys, c.keys);
        EXPECT_TRUE(t.platform.typedRuns.isEmpty()) << t.platform.typedRuns.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(terminal->value, c.screen);
        EXPECT_EQ(t.editor->value, c.editor);
        t.platform.advance(3000);
        EXPECT_EQ(t.platform.clipboardText(), c.clipboard);
    }
}

// A capture that finds no field, and an insertion that leaves keys unsent,
// each write one line that says why and what the window system and the
// accessibility service answered, so a user's report can tell. Never the
// text; nothing for a take that went in.
TEST_F(SystemTextInserterTest, EachCaptureWithoutAFieldAndEachUnsentKeyWritesOneLineOfWhy)
{
    struct Case {
        const char *name;
        std::function<void(Desktop &)> beforeCapture;
        std::function<void(Desktop &)> beforeInsert;
        QStringList lines;
    };
    const QString editor = QStringLiteral("application: pid 100, class \"org.example.Editor\"; ");
    const QString editorInFront = QStringLiteral("window system: active window of pid 100, class \"org.example.Editor\"; ");
    const Case cases[] = {
        {"inserted", {}, {}, {}},
        {"nothing focused",
         [](Desktop &t) { t.platform.setFocusedField(kEditor, nullptr); },
         {},
         {"Quilvo: capture found no field: nothing-focused; " + editor + editorInFront
              + "accessibility: the application's focus: nothing focused",
          "Quilvo: keys not sent: no-field; " + editor + editorInFront
              + "accessibility: the application's focus: nothing focused"}},
        {"an application not on the accessibility bus, pasted unchecked",
         [](Desktop &t) { t.platform.setAccessible(kEditor, false); },
         {},
         {"Quilvo: capture found no field: not-accessible; " + editor + editorInFront
          + "accessibility: the application's focus: not on the accessibility bus"}},
        {"a password field",
         [](Desktop &t) { t.editor->secure = true; },
         {},
         {"Quilvo: capture found no field: password-field; " + editor + editorInFront
              + "accessibility: the application's focus: a field (a password field)",
          "Quilvo: keys not sent: no-target; application: none; " + editorInFront + "accessibility: not asked"}},
        {"an application that does not answer",
         [](Desktop &t) { t.editor->answers = false; },
         {},
         {"Quilvo: capture found no field: focus-unanswered; " + editor + editorInFront
              + "accessibility: the application's focus: no answer",
          "Quilvo: keys not sent: unanswered; " + editor + editorInFront
              + "accessibility: the application's focus: no answer"}},
        {"no other application",
         [](Desktop &t) {
             t.platform.quitApplication(kEditor);
             t.platform.bringToFront(std::nullopt);
         },
         {},
         {"Quilvo: capture found no field: no-application; application: none; window system: no active window; "
          "accessibility: not asked",
          "Quilvo: keys not sent: no-target; application: none; window system: no active window; accessibility: "
          "not asked"}},
        {"the terminal panel focused since, several lines", {},
         [](Desktop &t) {
             auto terminal = std::make_shared<Field>();
             terminal->terminal = true;
             t.platform.setFocusedField(kEditor, terminal);
         },
         {"Quilvo: keys not sent: terminal-lines; " + editor + editorInFront
          + "accessibility: the application's focus: another field (a terminal)"}},
        {"another window at the paste key", {},
         [](Desktop &t) { t.platform.after(100, [&t] { t.platform.bringToFront(kOther); }); },
         {"Quilvo: keys not sent: key-window-changed; " + editor
          + "window system: active window of pid 300, class \"org.example.Chat\"; accessibility: the application's "
            "focus: the captured field"}},
        {"another window after the first typed run", {},
         [](Desktop &t) {
             t.editor->acceptsPaste = false;
             t.platform.afterTypingRun = [&t](int run) {
                 if (run == 0)
                     t.platform.bringToFront(kOther);
             };
         },
         {"Quilvo: paste sent, not seen in the field; typing stopped: typing-window-changed; " + editor
          + "window system: active window of pid 300, class \"org.example.Chat\"; accessibility: the application's "
            "focus: the captured field"}},
        {"no keys can be typed after a paste that showed nothing", {},
         [](Desktop &t) {
             t.editor->acceptsPaste = false;
             t.platform.failTypingAtRun = 0;
         },
         {"Quilvo: paste sent, not seen in the field; typing stopped: typing-failed; " + editor + editorInFront
          + "accessibility: the application's focus: the captured field"}},
        {"accessibility off", {}, [](Desktop &t) { t.platform.trusted = false; },
         {"Quilvo: keys not sent: accessibility-off; " + editor + editorInFront
          + "accessibility: off or not answering"}},
    };
    const QString text = QStringLiteral("private words\nof the take");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        t.editor->acceptsWrites = false;
        const QuilvoLog log;
        if (c.beforeCapture)
            c.beforeCapture(t);
        t.inserter.captureTarget();
        if (c.beforeInsert)
            c.beforeInsert(t);
        t.inserter.insert(text);
        EXPECT_EQ(log.lines(), c.lines);
        for (const QString &line : log.lines()) {
            EXPECT_FALSE(line.contains(QLatin1String("private"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QLatin1String("of the take"))) << line.toStdString();
        }
    }
}

TEST(SystemTextInserterStatic, TerminalsAreKnownByWindowClassIdentifierOrRole)
{
    struct Case {
        std::optional<QString> identifier;
        std::optional<QString> windowClass;
        bool terminalRole;
        PasteKeys keys;
    };
    const Case cases[] = {
        {"debian-xterm", "xterm", false, PasteKeys::shiftInsert},
        {std::nullopt, "XTerm", false, PasteKeys::shiftInsert},
        {"rxvt-unicode", "urxvt", true, PasteKeys::shiftInsert},
        {"lxterminal", "lxterminal", false, PasteKeys::controlShiftV},
        {"org.gnome.Terminal", "gnome-terminal-server", false, PasteKeys::controlShiftV},
        {"org.kde.konsole", "konsole", true, PasteKeys::controlShiftV},
        {"org.example.Shell", "shell", true, PasteKeys::controlShiftV},
        {"org.gnome.TextEditor", "gnome-text-editor", false, PasteKeys::controlV},
        {"xtermination", "xtermination", false, PasteKeys::controlV},
        {std::nullopt, std::nullopt, false, PasteKeys::controlV},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowClass.value_or("<none>").toStdString());
        EXPECT_EQ(SystemTextInserter::pasteKeysFor(c.identifier, c.windowClass, c.terminalRole), c.keys);
    }
}

TEST(SystemTextInserterStatic, PasteEventsIdentifiersMatchCaseInsensitivelyAndByComponent)
{
    struct Case {
        std::optional<QString> identifier;
        bool required;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {"com.google.chrome", true},
        {"COM.Google.Chrome", true},
        {"com.google.Chrome.beta", true},
        {"com.google.chromebook", false},
        {"com.apple.mail", true},
        {"com.apple.mailer", false},
        {"firefox", true},
        {"Firefox-ESR", true},
        {"google-chrome", true},
        {"chromium-browser", true},
        {"microsoft-edge", true},
        {"brave-browser", true},
        {"vivaldi-stable", true},
        {"org.mozilla.firefox", true},
        {"org.gnome.TextEditor", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier.value_or("<none>").toStdString());
        EXPECT_EQ(SystemTextInserter::requiresPasteEvents(c.identifier), c.required);
    }
}

TEST(TypingRuns, CutsIntoSixteenUnitsWithoutSplittingACodePoint)
{
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        QString text;
        QStringList runs;
    };
    const Case cases[] = {
        {"", {}},
        {QString(33, 'a'), {QString(16, 'a'), QString(16, 'a'), "a"}},
        {QString(15, 'a') + emoji + "b", {QString(15, 'a'), emoji + "b"}},
        {QString(14, 'a') + emoji + "b", {QString(14, 'a') + emoji, "b"}},
        {QString(8, 'x') + emoji + emoji + emoji + emoji + emoji, {QString(8, 'x') + emoji + emoji + emoji + emoji, emoji}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(typingRuns(c.text), c.runs);
        EXPECT_EQ(typingRuns(c.text).join(QString()), c.text);
    }
}

TEST_F(SystemTextInserterTest, EmojiOnARunBoundaryIsTypedWhole)
{
    editor->acceptsWrites = false;
    editor->acceptsPaste = false;
    const QString text = QString(15, QLatin1Char('a')) + QString::fromUtf8("😀") + "b";
    EXPECT_EQ(captureAndInsert(text), InsertionResult::unverified());
    EXPECT_EQ(platform.typedRuns, (QStringList{QString(15, 'a'), QString::fromUtf8("😀b")}));
}

TEST_F(SystemTextInserterTest, CaptureSkipsPasswordFieldsButStillNotesTheApplication)
{
    editor->secure = true;
    inserter.captureTarget();
    EXPECT_FALSE(inserter.target().has_value());
    EXPECT_EQ(inserter.detectedAppName(), "Editor");
    EXPECT_EQ(inserter.insert(QStringLiteral("secret")), InsertionResult::readyForCopy(kNoTarget));
    EXPECT_EQ(editor->writes, 0);
}

TEST_F(SystemTextInserterTest, CaptureRecordsTheFieldAsItWas)
{
    editor->selection = TextRange{1, 3};
    inserter.captureTarget();
    ASSERT_TRUE(inserter.target().has_value());
    const auto &target = *inserter.target();
    EXPECT_EQ(target.pid, kEditor);
    EXPECT_EQ(target.identifier, "org.example.Editor");
    EXPECT_EQ(target.selection, (TextRange{1, 3}));

    editor->value.reset();
    editor->selection.reset();
    inserter.captureTarget();
    EXPECT_EQ(inserter.target()->selection, (TextRange{-1, -1}));
}

TEST_F(SystemTextInserterTest, WhenQuilvoIsInFrontTheLastOtherApplicationIsUsed)
{
    platform.bringToFront(kOther);
    settleEvents();
    platform.bringToFront(platform.ownPid);
    settleEvents();
    EXPECT_EQ(inserter.lastForeignPid(), kOther);

    inserter.noteFrontApp();
    EXPECT_EQ(inserter.detectedAppName(), "Chat");
    inserter.captureTarget();
    ASSERT_TRUE(inserter.target().has_value());
    EXPECT_EQ(inserter.target()->pid, kOther);
    // The target is brought back and written.
    EXPECT_EQ(inserter.insert(QStringLiteral("hi")), InsertionResult::inserted());
    EXPECT_EQ(other->value, "hi");

    platform.quitApplication(kOther);
    inserter.captureTarget();
    EXPECT_FALSE(inserter.target().has_value());
}

TEST_F(SystemTextInserterTest, SelectedTextIsTrimmedAndNeverReadFromPasswordsOrQuilvo)
{
    editor->selectedText = QStringLiteral("  picked words \n");
    EXPECT_EQ(inserter.selectedTextInFrontApp(), "picked words");
    editor->secure = true;
    EXPECT_EQ(inserter.selectedTextInFrontApp(), "");
    editor->secure = false;
    platform.bringToFront(platform.ownPid);
    EXPECT_EQ(inserter.selectedTextInFrontApp(), "");
}

// The capture right after the selection read takes the field it found; one
// that comes later (no take began with that read) looks for the focus again.
TEST_F(SystemTextInserterTest, ACaptureTakesTheFieldOfTheSelectionReadOnlyRightAfterIt)
{
    for (const qint64 laterMs : {0, 2000}) {
        SCOPED_TRACE(laterMs);
        Desktop t;
        t.inserter.selectedTextInFrontApp();
        auto note = std::make_shared<Field>();
        note->value = QStringLiteral("Note");
        note->selection = TextRange{4, 0};
        t.platform.setFocusedField(kEditor, note);
        t.platform.advance(laterMs);
        t.inserter.captureTarget();
        ASSERT_TRUE(t.inserter.target().has_value());
        EXPECT_EQ(t.inserter.target()->element, laterMs ? AccessibleElementRef(note) : AccessibleElementRef(t.editor));
    }
}

TEST(SystemTextInserterContext, WritingContextComesFromTheClassifierOfTheTargetOrTheDetectedApplication)
{
    InMemoryInsertionPlatform platform;
    platform.addApplication(kEditor, QStringLiteral("thunderbird"), QStringLiteral("Thunderbird"));
    platform.addApplication(kOther, QStringLiteral("slack"), QStringLiteral("Slack"));
    SystemTextInserter inserter(platform, [](const std::optional<QString> &identifier, const std::optional<QString> &) {
        return identifier == "thunderbird" ? WritingContext(WritingContext::email)
                                           : WritingContext(WritingContext::workMessage);
    });
    EXPECT_EQ(inserter.detectedWritingContext(), WritingContext::unknown);

    platform.bringToFront(kEditor);
    inserter.captureTarget();
    platform.bringToFront(kOther);
    QCoreApplication::processEvents();
    EXPECT_EQ(inserter.detectedBundleIdentifier(), "slack");
    EXPECT_EQ(inserter.detectedWritingContext(), WritingContext::workMessage);
    EXPECT_EQ(inserter.capturedWritingContext(), WritingContext::email);
    inserter.insert(QStringLiteral("text"));
    EXPECT_EQ(inserter.capturedWritingContext(), WritingContext::workMessage);
}

} // namespace
