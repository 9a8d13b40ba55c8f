#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRect>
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
// neither is one whose application did not answer in time (then nobody knows).
enum class FieldProtection { none, password, unanswered };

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
    // The application with this process id while it runs.
    virtual std::optional<DesktopApplication> runningApplication(qint64 pid) = 0;
    // Asks the window manager to bring the application's window to the front;
    // whether it did shows later in frontApplication().
    virtual void activate(qint64 pid) = 0;

    // The accessibility bus is on and answers.
    virtual bool accessibilityTrusted() = 0;
    virtual AccessibleElementRef focusedElement(qint64 pid) = 0;
    virtual FieldProtection protection(const AccessibleElement &element) = 0;
    bool isSecure(const AccessibleElement &element) { return protection(element) != FieldProtection::none; }
    virtual std::optional<QString> value(const AccessibleElement &element) = 0;
    virtual std::optional<TextRange> selection(const AccessibleElement &element) = 0;
    virtual std::optional<QRect> bounds(const AccessibleElement &element) = 0;
    virtual std::optional<QString> selectedText(const AccessibleElement &element) = 0;
    // A text field or area, or anything that shows text with a caret.
    virtual bool isTextLike(const AccessibleElement &element) = 0;
    // Replaces the range of the value with the text. False when the element
    // refused or the call failed; nothing is known about the value then.
    virtual bool replaceText(const AccessibleElement &element, TextRange range, const QString &text) = 0;
    // Gives the element the keyboard focus (results ignored).
    virtual void focus(const AccessibleElement &element) = 0;

    // Another program holds the keyboard, so synthetic keys would not arrive.
    virtual bool secureInputActive() = 0;
    // False when no key could be posted at all (no XTest, no uinput).
    virtual bool postPasteKeystroke() = 0;
    // Types one run of text (at most a few code points). False when the run
    // cannot be typed; then nothing of it was posted.
    virtual bool postTypingRun(const QString &run) = 0;

    virtual ClipboardBackup backupClipboard() = 0;
    // Clears the clipboard once, then offers every format of the backup.
    virtual void restoreClipboard(const ClipboardBackup &backup) = 0;
    // Replaces whatever the clipboard held with this text alone.
    virtual void setClipboardText(const QString &text) = 0;
    // Moves on with every change of the clipboard, ours included.
    virtual quint64 clipboardChangeCount() = 0;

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
