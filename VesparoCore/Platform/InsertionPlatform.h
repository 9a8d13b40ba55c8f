#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// An application of the desktop session as the inserter sees it.
struct DesktopApplication {
    qint64 pid = 0;
    // The desktop-entry id without ".desktop", else the lower-cased window class.
    std::optional<QString> identifier;
    std::optional<QString> name;
    // The lower-cased class of its window (X11), whatever the desktop entry
    // says: terminals are known by it.
    std::optional<QString> windowClass;

    bool operator==(const DesktopApplication &) const = default;
};

// An element of another application's accessibility tree. What it holds is
// the backend's business; the inserter only passes it back.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
};
using AccessibleElementRef = std::shared_ptr<AccessibleElement>;

// A selection in UTF-16 units of the element's value; a caret is a selection
// of length 0. Both -1 stands for "not readable".
struct TextRange {
    qint64 location = -1;
    qint64 length = -1;

    bool operator==(const TextRange &) const = default;
};

// Whether a field may be read and written: a password field never is, and
// neither is one whose application did not answer in time (then nobody knows)
// or answered with an error instead of the field's role (the field is gone,
// say: nobody knows where its keys would go).
enum class FieldProtection { none, password, unanswered, unreadable };

// What an application answered when asked for its focused element. Only an
// answer tells where keys would go: "nothing focused" is an answer, a
// question that timed out is not.
struct FocusAnswer {
    enum class Kind {
        // The element that has the keyboard focus.
        element,
        // The application answered: none of its elements has the focus (or
        // none it shows; a Chromium page without its accessibility tree).
        nothingFocused,
        // The application is not on the accessibility bus: there is nothing
        // to ask (xterm, say).
        notAccessible,
        // No answer came in time (a frozen or busy application, or the
        // take's time for answers ran out).
        unanswered,
    };

    Kind kind = Kind::unanswered;
    AccessibleElementRef element; // set for Kind::element only

    static FocusAnswer found(AccessibleElementRef element) { return {Kind::element, std::move(element)}; }
    static FocusAnswer of(Kind kind) { return {kind, nullptr}; }
    bool answered() const { return kind != Kind::unanswered; }
};

// An answer to a yes-or-no question about another application's element;
// unknown when no answer came in time (or the element cannot tell).
enum class YesNo { no, yes, unknown };

// What an application names as its toolkit to the accessibility service
// ("Chromium" for Chromium and Electron applications, "gtk", "Qt", ...).
struct ToolkitAnswer {
    // False: no answer came in time, and nobody knows.
    bool answered = false;
    // Empty when the application names none, or is not on the
    // accessibility bus.
    QString name;

    static ToolkitAnswer unanswered() { return {}; }
    static ToolkitAnswer named(const QString &name) { return {true, name}; }
    bool operator==(const ToolkitAnswer &) const = default;
};

// How a post of synthetic keys ended. Nothing of it reached the target
// unless posted or postedUnconfirmed.
enum class KeyPost {
    // Every key went out, to the target's window.
    posted,
    // The key that pastes went out, but the desktop did not confirm every key
    // in time: the paste may still land, later.
    postedUnconfirmed,
    // These keys cannot be posted here (no XTest, no uinput, a keyboard that
    // offers only Ctrl+V, a character that cannot be typed, no grant, a
    // desktop that refused or did not answer the keys before the one that
    // pastes).
    failed,
    // The releases of an earlier post are still on their way to the desktop;
    // keys sent now could overtake them.
    busy,
    // Right before a key, the window system named another process's window
    // (or none) as the one that gets keys, or the focus moved since the last
    // look at the field that gets them.
    windowChanged,
};

// How a write into another application's field ended. An unanswered one was
// sent, so the application may still carry it out later.
enum class WriteOutcome { written, refused, unanswered };

// The keys that paste: Ctrl+V in most applications, Ctrl+Shift+V in terminal
// emulators, and Shift+Insert in xterm and its kin, where it pastes the
// primary selection.
enum class PasteKeys { controlV, controlShiftV, shiftInsert };

// Every format of the clipboard, in the order the owner offered them.
struct ClipboardBackup {
    QList<QPair<QString, QByteArray>> formats;

    bool isEmpty() const { return formats.isEmpty(); }
    bool operator==(const ClipboardBackup &) const = default;
};

// Everything the text inserter asks of the desktop: applications and their
// windows, the accessibility tree, synthetic keys, the clipboard and time.
// Used on the main thread only. Reads never fail loudly: an answer that cannot
// be had is "none" (or false). A password field is never read or written:
// value, selection and selected text of a protected element give none.
class InsertionPlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InsertionPlatform() override = default;

    virtual qint64 ownProcessId() const = 0;

    // The application whose window has the keyboard focus.
    virtual std::optional<DesktopApplication> frontApplication() = 0;
    // Whether the desktop tells which window has the keyboard focus now.
    // False where only applications' own focus reports tell it (a Wayland
    // desktop that offers nothing else) and the window that reported last has
    // lost the focus since: the focus is then in a window that reports
    // nothing (a terminal without accessibility, say), and frontApplication()
    // means nothing.
    virtual bool frontApplicationKnown() { return true; }
    // The application with this process id while it runs.
    virtual std::optional<DesktopApplication> runningApplication(qint64 pid) = 0;
    // Asks the window manager to bring the application's window to the front;
    // whether it did shows later in frontApplication().
    virtual void activate(qint64 pid) = 0;

    // The accessibility bus is on and answers.
    virtual bool accessibilityTrusted() = 0;
    virtual FocusAnswer focusedElement(qint64 pid) = 0;
    // Whether two answers name the same element. Answers are made afresh
    // for each question, so their objects differ even then.
    virtual bool sameElement(const AccessibleElement &a, const AccessibleElement &b) { return &a == &b; }
    virtual FieldProtection protection(const AccessibleElement &element) = 0;
    bool isSecure(const AccessibleElement &element) { return protection(element) != FieldProtection::none; }
    virtual std::optional<QString> value(const AccessibleElement &element) = 0;
    virtual std::optional<TextRange> selection(const AccessibleElement &element) = 0;
    virtual std::optional<QString> selectedText(const AccessibleElement &element) = 0;
    // A text field or area, or anything that shows text with a caret.
    virtual bool isTextLike(const AccessibleElement &element) = 0;
    // A terminal emulator's screen; unknown when the application did not
    // answer in time.
    virtual YesNo isTerminal(const AccessibleElement &element) = 0;
    // Replaces the range of the value with the text. Refused: nothing was
    // changed (no editable text, a failed call); unanswered: the write was
    // sent and its effect is unknown.
    virtual WriteOutcome replaceText(const AccessibleElement &element, TextRange range, const QString &text) = 0;
    // Gives the element the keyboard focus (results ignored).
    virtual void focus(const AccessibleElement &element) = 0;
    // The element of the latest focus event in any other application while
    // it keeps the focus: keys go there, also when its application cannot be
    // matched to a window (a sandbox's bus proxy speaks for it). An element
    // that does not say in time whether it still has the focus is
    // unanswered; nothingFocused when there is none (or it lost the focus).
    virtual FocusAnswer keyboardFocusElement() = 0;
    // The toolkit the application names to the accessibility service. A name
    // once answered is kept for the process: a slow application spends no
    // take's time for answers on it again.
    virtual ToolkitAnswer toolkitName(qint64 pid) = 0;
    // From now on, the time spent waiting for other applications' answers
    // while serving posted events only adds up to at most this much; a
    // question asked after that is answered as one that timed out. Reads that
    // serve the event loop do not count. None: each question has its own
    // bound only.
    virtual void setAnswerBudget(std::optional<qint64> totalMs) = 0;
    // What is left of that budget (none while there is none).
    virtual std::optional<qint64> answerBudgetLeft() const = 0;

    // Another program holds the keyboard, so synthetic keys would not arrive.
    virtual bool secureInputActive() = 0;

    // Keys go out in two steps, with the caller's last look at the field
    // that gets them in between. First every wait the keys need, serving the
    // event loop: for the desktop's keyboard grant, and for the keys the user
    // still holds (modifiers, and the dictation shortcut's keys from
    // whichever source reports them) to come up, at most about 1.5 s (a key
    // held longer is held on purpose). Failed: these keys cannot be posted
    // here.
    virtual KeyPost prepareKeys(PasteKeys keys) = 0;
    // The same for a run of typed text (at most a few code points); binds
    // what the run needs on the keyboard map.
    virtual KeyPost prepareTypingRun(const QString &run) = 0;
    // Moves on whenever the desktop reports that the keyboard focus went to
    // another element or window, of any application. Asks nobody.
    virtual quint64 focusGeneration() = 0;
    // Then the keys, with nothing before the first one that waits or serves
    // the event loop. They leave only for the target's window and the field
    // the caller judged: right before each key that goes down, the window
    // system is asked afresh which process's window gets keys, and the focus
    // generation must still be `lookedAt` (read before the look). Otherwise
    // no further key goes down (windowChanged).
    virtual KeyPost postPasteKeystroke(PasteKeys keys, qint64 targetPid, quint64 lookedAt) = 0;
    virtual KeyPost postTypingRun(const QString &run, qint64 targetPid, quint64 lookedAt) = 0;

    virtual ClipboardBackup backupClipboard() = 0;
    // Clears the clipboard once, then offers every format of the backup.
    virtual void restoreClipboard(const ClipboardBackup &backup) = 0;
    // Replaces whatever the clipboard held with this text alone.
    virtual void setClipboardText(const QString &text) = 0;
    // Makes the text the primary selection too (what Shift+Insert pastes in
    // xterm); it is not given back later.
    virtual void setPrimarySelectionText(const QString &text) = 0;
    // Moves on with every change of the clipboard, ours included.
    virtual quint64 clipboardChangeCount() = 0;
    // The text the clipboard holds now, as another application would paste
    // it (read back the way it was written); none when it holds no text or
    // cannot be read. A desktop that ignores our writes shows it here.
    virtual std::optional<QString> readClipboardText() = 0;

    // A monotonic clock in milliseconds.
    virtual qint64 monotonicMs() = 0;
    // Serves events and timers for this long, then returns.
    virtual void runEventLoop(int ms) = 0;
    // Runs the function once after the delay, unless the context is gone.
    virtual void runLater(int ms, QObject *context, std::function<void()> function) = 0;
    // While on, a read of another application serves the event loop as
    // runEventLoop does, not posted events only: on while this process offers
    // the clipboard for a paste, since the target may read it before it
    // answers (Qt does, synchronously), and would otherwise wait on us while
    // we wait on it.
    virtual void setReadsServeEventLoop(bool serve) = 0;

signals:
    // A window of an application became active (this process's too).
    void applicationActivated(const DesktopApplication &application);
};
