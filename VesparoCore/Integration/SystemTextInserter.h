#pragma once

#include "Integration/InsertionDiagnostic.h"
#include "Integration/TextInserting.h"
#include "Platform/InsertionPlatform.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Classifies an application (identifier, name; either may be absent) into the
// kind of writing it is used for. Pure and cheap; called on every query.
using WritingContextClassifier =
    std::function<WritingContext(const std::optional<QString> &identifier, const std::optional<QString> &name)>;

// The classifier used when none is given: every application is "unknown".
// The application passes LocalWritingAssistant::context.
WritingContext unclassifiedWritingContext(const std::optional<QString> &identifier,
                                          const std::optional<QString> &name);

// Puts dictated text into the field that had the focus when the take began:
// by a verified accessibility write where the application allows it, else by
// pasting (the clipboard is restored afterwards) and then by typing. When it
// cannot insert safely it leaves the text on the clipboard and says why, and
// what of it was sent where. Keys (the paste, each typed run) wait for all
// they need first (InsertionPlatform::prepareKeys); then the field that will
// get them is judged (protection, terminal), and they leave right after, only
// for the target's window and only while the focus has not moved since (see
// InsertionPlatform::postPasteKeystroke). Once the paste keys went out, the
// text counts as sent, whatever happens after. A capture that finds no field,
// an insertion that leaves keys unsent, and typing after a paste that
// stopped, write one "Quilvo: " line to the log with what the desktop
// answered (see InsertionDiagnostic).
// Main thread only. insert() waits by serving the event loop (up to about
// 1.7 s, plus up to 1.5 s for keys the user still holds or the desktop's
// grant, typing time and a slow target's answers), so other main-thread work
// runs in between; the waits for other applications' answers that serve
// posted events only add up to about a second per take (from the selection
// read and the capture at its start to the end of its insertion).
class SystemTextInserter : public QObject, public TextInserting {
    Q_OBJECT
public:
    // The field a take will be inserted into, as it was at take start.
    struct Target {
        qint64 pid = 0;
        std::optional<QString> identifier;
        std::optional<QString> appName;
        // The lower-cased class of its window: terminals are known by it.
        std::optional<QString> windowClass;
        AccessibleElementRef element;
        TextRange selection;
        // Whether the element is a terminal's screen, as far as the
        // application answered (no element: no, once it answered).
        YesNo terminalRole = YesNo::no;
        PasteKeys pasteKeys = PasteKeys::controlV;
        // What the take may still spend waiting for answers.
        qint64 answerBudgetLeftMs = 0;
    };

    // The platform must outlive the inserter.
    explicit SystemTextInserter(InsertionPlatform &platform,
                                WritingContextClassifier classify = unclassifiedWritingContext,
                                QObject *parent = nullptr);
    // The same, owning its platform.
    explicit SystemTextInserter(std::unique_ptr<InsertionPlatform> platform,
                                WritingContextClassifier classify = unclassifiedWritingContext,
                                QObject *parent = nullptr);
    ~SystemTextInserter() override;

    void noteFrontApp() override;
    void captureTarget() override;
    QString selectedTextInFrontApp() override;
    std::optional<QString> detectedAppName() const override { return m_detectedAppName; }
    std::optional<QString> detectedBundleIdentifier() const override { return m_detectedIdentifier; }
    WritingContext detectedWritingContext() const override { return m_detectedContext; }
    WritingContext capturedWritingContext() const override;
    InsertionResult insert(const QString &text) override;

    // Applications (browsers, mail and chat apps) whose fields report success
    // for accessibility writes they ignore: only pasting is used there.
    static bool requiresPasteEvents(const std::optional<QString> &identifier);
    // The keys that paste in an application: a terminal emulator, known by
    // its element's role or its window, pastes with Ctrl+Shift+V, xterm and
    // its kin with Shift+Insert.
    static PasteKeys pasteKeysFor(const std::optional<QString> &identifier, const std::optional<QString> &windowClass,
                                  bool terminalRole);

    const std::optional<Target> &target() const { return m_target; }
    std::optional<qint64> lastForeignPid() const { return m_lastForeignPid; }

    // Time given to the target after focusing it, before the paste.
    int universalSettleMs = 280;

private:
    using Reason = InsertionDiagnostic::Reason;
    // Why no key may go out, and what the user is told.
    struct Refusal {
        Reason reason;
        QString message;
    };
    // What the look right before keys found: why none may go out, or the
    // elements that will get them (either may be absent).
    struct KeysLook {
        std::optional<Refusal> refusal;
        AccessibleElementRef focused;
        AccessibleElementRef keyboard;
    };
    // What a focused element other than the captured one said of itself.
    struct JudgedField {
        AccessibleElementRef element;
        YesNo terminal = YesNo::unknown;
        bool textLike = false;
    };

    struct TakeStart {
        TakeStart(qint64 budgetMs, qint64 startMs) : budgetLeftMs(budgetMs), atMs(startMs) {}
        qint64 budgetLeftMs;
        qint64 atMs;
        qint64 pid = 0;
        AccessibleElementRef element;
        FieldProtection protection = FieldProtection::none;
    };

    void start();
    void onApplicationActivated(const DesktopApplication &application);
    void remember(const DesktopApplication &application);
    std::optional<DesktopApplication> foreignApplication();
    std::optional<Target> captured(TakeStart &start);
    std::optional<InsertionResult> insertIntoCapturedElement(const AccessibleElement &element, const QString &text,
                                                             const Target &captured, const QString &displayName);
    QString spacedIfNeeded(const QString &text, qint64 targetPid) const;
    // `pasteOnly`: never typed into, also when the paste showed nothing.
    // `hidesFields`: an application known to show no field of its pages
    // (Chromium's toolkit without its accessibility flag). `keysRole`: whether
    // the field focused at the start of the insertion is a terminal's screen.
    InsertionResult insertAutomatically(const QString &text, const Target &captured, const QString &displayName,
                                        bool pasteOnly, bool hidesFields, YesNo keysRole);
    InsertionResult failClosedWithClipboardCopy(const QString &text, Reason reason, const QString &message);
    InsertionResult failClosedWithClipboardCopy(const QString &text, const Refusal &refusal);
    void logCapture(const InsertionDiagnostic &diagnostic, Reason reason);
    void logNotSent(Reason reason);
    void logTypingStopped(Reason reason);
    // Unverified, the message naming the copy of `text` on the clipboard.
    InsertionResult unverified(const QString &text);
    // The message, unless the clipboard does not hold the text it promises
    // there: then one that sends the user to Quilvo's own copy.
    QString honestAboutClipboard(const QString &message, const QString &text);
    // The message with the paste keys of the insertion's target.
    QString keyed(const QString &message) const;
    void putOnClipboard(const QString &text);
    KeysLook lookBeforeKeys(qint64 pid, const QString &displayName, const AccessibleElementRef &captured,
                            bool hidesFields);
    // Whether the field that gets the keys is a terminal's screen, given the
    // elements focused right before them.
    YesNo keysFieldRole(const Target &captured, const AccessibleElementRef &focused,
                        const AccessibleElementRef &keyboard);
    JudgedField judged(const AccessibleElementRef &element);
    // Whether the application is of Chromium's toolkit.
    YesNo chromiumToolkit(qint64 pid);
    void recordInsertion(const QString &text, qint64 targetPid);

    void settle(int ms);
    bool waitUntilFrontmost(qint64 pid, int timeoutMs);
    void focusForPaste(qint64 pid, const AccessibleElementRef &captured);
    // How much of a text went out as typed keys (UTF-16 units), and how the
    // typing ended: posted when all of it went out, else how the first run
    // that did not go out ended, and why.
    struct Typed {
        qsizetype units = 0;
        KeyPost end = KeyPost::posted;
        Reason stopped = Reason::typingFailed;
    };
    // Each run leaves after its own waits and a look at the field that gets
    // it, as a paste does.
    Typed typeUnicodeString(const QString &text, const Target &captured, const QString &displayName,
                            bool hidesFields);
    void scheduleClipboardRestore(const ClipboardBackup &backup, quint64 expectedChangeCount);

    std::unique_ptr<InsertionPlatform> m_ownedPlatform;
    InsertionPlatform &m_platform;
    WritingContextClassifier m_classify;

    std::optional<Target> m_target;
    std::optional<QString> m_detectedAppName;
    std::optional<QString> m_detectedIdentifier;
    WritingContext m_detectedContext = WritingContext::unknown;
    std::optional<qint64> m_lastForeignPid;
    std::optional<qint64> m_lastInsertionMs;
    std::optional<QString> m_lastInsertedText;
    std::optional<qint64> m_lastTargetPid;
    // The paste keys of the target being inserted into.
    PasteKeys m_pasteKeys = PasteKeys::controlV;
    // What the selection read at the start of a take found and left of the
    // take's answer budget, for its capture right after.
    std::optional<TakeStart> m_takeStart;
    // The take's capture found no window that could be told to have the focus.
    bool m_frontUnknownAtCapture = false;
    // What the insertion under way was answered, for its log line.
    InsertionDiagnostic m_diagnostic;
    // Focused elements other than the captured one that the insertion under
    // way asked about, each asked once.
    std::vector<JudgedField> m_judgedFields;
};
