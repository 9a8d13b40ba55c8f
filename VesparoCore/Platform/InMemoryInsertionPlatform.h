#pragma once

#include "InsertionPlatform.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A desktop held in memory for tests: applications with one focused field
// each, a clipboard, a virtual clock that only moves while the caller waits,
// and a record of every key posted. Fields react to pastes and typing the way
// the test sets them up.
class InMemoryInsertionPlatform : public InsertionPlatform {
    Q_OBJECT
public:
    struct Field : AccessibleElement {
        bool secure = false;
        // False: its application lets every accessibility read time out.
        bool answers = true;
        // The element is gone: its application answers every question about
        // it with an error.
        bool gone = false;
        // Each question about the field takes this long to answer.
        int answerMs = 0;
        bool terminal = false;
        // False: the question whether it is a terminal times out (the
        // application is busy right then), however the others go.
        bool roleAnswers = true;
        bool textLike = true;
        std::optional<QString> value = QString();
        // Absent: not readable. Moves to the end of inserted text.
        std::optional<TextRange> selection = TextRange{0, 0};
        std::optional<QString> selectedText;
        bool acceptsWrites = true;    // replaceText succeeds
        bool writesTakeEffect = true; // ... and changes the value
        // ... this long after it was answered.
        int writeShowsAfterMs = 0;
        // The write takes effect, but its answer never comes.
        bool writeTimesOut = false;
        bool acceptsPaste = true;
        // Only these keys paste here (a terminal's); others show nothing.
        std::optional<PasteKeys> pastesOnlyWith;
        // A busy application takes the paste this long after the keystroke.
        int pasteDelayMs = 0;
        // While this element has the focus, the window's paste shortcut puts
        // the text in that field (a menu bar in keyboard mode, say).
        std::shared_ptr<Field> pastesInto;
        bool acceptsTyping = true;
        int writes = 0;
        int focusRequests = 0;
    };

    explicit InMemoryInsertionPlatform(QObject *parent = nullptr);

    // The desktop.
    std::shared_ptr<Field> addApplication(qint64 pid, const std::optional<QString> &identifier,
                                          const std::optional<QString> &name);
    void setFocusedField(qint64 pid, std::shared_ptr<Field> field);
    // Brings the application to the front and announces it (nullopt: no window).
    void bringToFront(std::optional<qint64> pid);
    void quitApplication(qint64 pid);
    // Whether activate() brings the application to the front.
    void setActivatable(qint64 pid, bool activatable);
    // The window class of an application's window.
    void setWindowClass(qint64 pid, const QString &windowClass);
    // False: the application is not on the accessibility bus at all.
    void setAccessible(qint64 pid, bool accessible);

    // Runs once when the clock has moved on this far (events during waits).
    void after(qint64 ms, std::function<void()> event);

    qint64 ownPid = 4242;
    bool trusted = true;
    bool secureInput = false;
    // False: neither XTest nor uinput, so no key can be posted.
    bool keystrokes = true;
    // Typing fails from this run on (0-based); nothing of that run is posted.
    std::optional<int> failTypingAtRun;
    // Runs after each typed run, with its index.
    std::function<void(int run)> afterTypingRun;
    // How long each post waits before its keys may leave (modifier keys the
    // user still holds, the desktop's keyboard grant), serving the event
    // loop; events set with after() happen meanwhile.
    int keysWaitMs = 0;
    // Runs as each post starts waiting (the user moves the focus while a
    // modifier is still down, say).
    std::function<void()> whileKeysWait;
    // Runs in a post after the check before its first key and before the
    // key that pastes, as a remote keyboard's answer to the first key is
    // awaited: the focus may move meanwhile.
    std::function<void()> betweenPasteKeys;
    // How the desktop answers the paste keys: unconfirmed (they went out,
    // the answer did not come), failed or busy (none went out). None: as
    // the rest of the desktop says.
    std::optional<KeyPost> pasteAnswer;
    // Only Ctrl+V can be posted (a remote keyboard that knows no other keys).
    bool onlyControlV = false;
    // False: the clipboard ignores our writes (a Wayland desktop that lets
    // only the focused window write it).
    bool clipboardWritable = true;
    // False: nothing tells which window has the keyboard focus.
    bool frontKnown = true;
    // Where the latest focus event went, whatever its application.
    std::shared_ptr<Field> keyboardFocus;
    // What applications name as their toolkit (none: not named). The
    // question costs what a question about the application's field costs.
    QHash<qint64, QString> toolkits;
    // Applications whose toolkit question times out however the others go.
    QSet<qint64> toolkitsUnanswered;

    // What happened.
    QStringList typedRuns;
    QList<qint64> typedAtMs;
    int pasteKeystrokes = 0;
    QList<PasteKeys> pasteKeys;
    QString primarySelection;
    // Time spent waiting for answers while serving posted events only.
    qint64 blockingWaitMs = 0;
    QList<qint64> activations;
    // For each read of a field's value: whether it served the event loop.
    QList<bool> valueReadsServing;

    QString clipboardText() const;
    ClipboardBackup clipboard;

    qint64 ownProcessId() const override { return ownPid; }
    std::optional<DesktopApplication> frontApplication() override;
    bool frontApplicationKnown() override { return frontKnown; }
    std::optional<DesktopApplication> runningApplication(qint64 pid) override;
    void activate(qint64 pid) override;

    bool accessibilityTrusted() override { return trusted; }
    FocusAnswer focusedElement(qint64 pid) override;
    FieldProtection protection(const AccessibleElement &element) override;
    std::optional<QString> value(const AccessibleElement &element) override;
    std::optional<TextRange> selection(const AccessibleElement &element) override;
    std::optional<QString> selectedText(const AccessibleElement &element) override;
    bool isTextLike(const AccessibleElement &element) override;
    YesNo isTerminal(const AccessibleElement &element) override;
    WriteOutcome replaceText(const AccessibleElement &element, TextRange range, const QString &text) override;
    void focus(const AccessibleElement &element) override;
    FocusAnswer keyboardFocusElement() override;
    ToolkitAnswer toolkitName(qint64 pid) override;
    void setAnswerBudget(std::optional<qint64> totalMs) override { m_budgetLeftMs = totalMs; }
    std::optional<qint64> answerBudgetLeft() const override { return m_budgetLeftMs; }

    bool secureInputActive() override { return secureInput; }
    KeyPost prepareKeys(PasteKeys keys) override;
    KeyPost prepareTypingRun(const QString &run) override;
    // Moves on with every change of an application's focused field, of the
    // front application and of keyboardFocus.
    quint64 focusGeneration() override;
    // Keys go out only while the target is in front (the window system's
    // answer right before them) and the focus did not move since the look.
    KeyPost postPasteKeystroke(PasteKeys keys, qint64 targetPid, quint64 lookedAt) override;
    KeyPost postTypingRun(const QString &run, qint64 targetPid, quint64 lookedAt) override;
    // Posts prepared with prepareKeys/prepareTypingRun, and of those the
    // ones that left.
    int preparedPosts = 0;

    ClipboardBackup backupClipboard() override { return clipboard; }
    void restoreClipboard(const ClipboardBackup &backup) override;
    void setClipboardText(const QString &text) override;
    void setPrimarySelectionText(const QString &text) override { primarySelection = text; }
    quint64 clipboardChangeCount() override { return m_changeCount; }
    std::optional<QString> readClipboardText() override;
    // Another program writes the clipboard.
    void writeClipboardElsewhere(const QString &text);

    qint64 monotonicMs() override { return m_now; }
    void runEventLoop(int ms) override;
    void runLater(int ms, QObject *context, std::function<void()> function) override;
    void setReadsServeEventLoop(bool serve) override { m_readsServeEventLoop = serve; }
    bool readsServeEventLoop() const { return m_readsServeEventLoop; }
    // Moves the clock on without anyone waiting.
    void advance(qint64 ms) { runEventLoop(int(ms)); }

private:
    // The wait of a real route before its keys: the hooks run, time passes.
    KeyPost waitAsKeysDo();
    struct Application {
        DesktopApplication info;
        std::shared_ptr<Field> field;
        bool activatable = true;
        bool accessible = true;
    };
    struct Timer {
        qint64 due;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> function;
    };

    static Field *asField(const AccessibleElement &element);
    // Waits for the field's answer as the budget allows: false when it did
    // not come.
    bool answered(const Field &field);
    // A field that may be read and written, once it answered.
    bool open(const Field &field) { return answered(field) && !field.secure && !field.gone; }
    void typeIntoFocused(const QString &text);
    void typeInto(Field &field, const QString &text);
    void fireDue();

    QHash<qint64, Application> m_applications;
    std::optional<qint64> m_front;
    quint64 m_changeCount = 0;
    qint64 m_now = 1000000;
    bool m_readsServeEventLoop = false;
    std::optional<qint64> m_budgetLeftMs;
    std::vector<Timer> m_timers;
    quint64 m_focusGeneration = 0;
    const Field *m_seenKeyboardFocus = nullptr;
};
