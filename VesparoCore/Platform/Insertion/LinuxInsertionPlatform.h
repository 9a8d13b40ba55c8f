#pragma once

#include "Platform/InsertionPlatform.h"

#include <QElapsedTimer>
#include <QHash>

#include <memory>

class AtspiAccessibility;
class KWinActiveWindow;
class DesktopEntries;
class QSocketNotifier;
class SystemClipboard;
class WaylandClipboard;
class WaylandPasteKeys;
class WaylandKeymap;
class WaylandSeatConnection;
class X11Connection;
class X11KeyInjector;

// The inserter's desktop on Linux. X11 sessions: the front application from
// EWMH (_NET_ACTIVE_WINDOW and _NET_WM_PID, followed through the root
// window's property changes), activation by the _NET_ACTIVE_WINDOW message,
// keys through XTest, the clipboard through QClipboard. Wayland sessions: the
// front application is the one KWin reports active (Plasma), else that of the
// latest accessibility focus or window activation while its window keeps the
// focus (unknown once that window lost it to one that reports nothing),
// activation is not possible, and keys go through a uinput keyboard when
// /dev/uinput is writable and the keys are found on the compositor's keyboard
// map, else through the desktop portal's remote keyboard (by key symbol); the
// window that gets them is then the one KWin (or the accessibility service)
// reported last, as Wayland tells no client more. The
// clipboard goes through the compositor's clipboard-manager protocol where it
// offers one (a window without the focus cannot write it otherwise), else
// through QClipboard when this app is an X client (the compositor passes its
// clipboard on), else nowhere: then nothing claims to have written it.
// Accessibility through AT-SPI 2 (answered on a thread of its own, see
// AtspiAccessibility). An application's
// identifier is its desktop-entry id when known, else its lower-cased window
// class. Main thread only; needs a QGuiApplication.
class LinuxInsertionPlatform : public InsertionPlatform {
    Q_OBJECT
public:
    explicit LinuxInsertionPlatform(QObject *parent = nullptr);
    ~LinuxInsertionPlatform() override;

    bool isWaylandSession() const { return m_wayland; }

    qint64 ownProcessId() const override;
    std::optional<DesktopApplication> frontApplication() override;
    bool frontApplicationKnown() override;
    std::optional<DesktopApplication> runningApplication(qint64 pid) override;
    void activate(qint64 pid) override;

    bool accessibilityTrusted() override;
    FocusAnswer focusedElement(qint64 pid) override;
    bool sameElement(const AccessibleElement &a, const AccessibleElement &b) override;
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
    void setAnswerBudget(std::optional<qint64> totalMs) override;
    std::optional<qint64> answerBudgetLeft() const override;
    // The time the GUI thread spent waiting for answers while serving
    // posted events only, since this object was made.
    qint64 blockingWaitMs() const;

    bool secureInputActive() override;
    KeyPost prepareKeys(PasteKeys keys) override;
    KeyPost prepareTypingRun(const QString &run) override;
    quint64 focusGeneration() override;
    KeyPost postPasteKeystroke(PasteKeys keys, qint64 targetPid, quint64 lookedAt) override;
    KeyPost postTypingRun(const QString &run, qint64 targetPid, quint64 lookedAt) override;

    ClipboardBackup backupClipboard() override;
    void restoreClipboard(const ClipboardBackup &backup) override;
    void setClipboardText(const QString &text) override;
    void setPrimarySelectionText(const QString &text) override;
    quint64 clipboardChangeCount() override;
    std::optional<QString> readClipboardText() override;

    qint64 monotonicMs() override { return m_clock.elapsed(); }
    void runEventLoop(int ms) override;
    void runLater(int ms, QObject *context, std::function<void()> function) override;
    void setReadsServeEventLoop(bool serve) override;

private:
    enum class ClipboardRoute { qt, wayland, none };

    ClipboardRoute clipboardRoute();
    std::optional<int> keyOnKeymap(quint32 keysym);
    void readXEvents();
    void readXEventsLater();
    std::optional<DesktopApplication> applicationOfWindow(unsigned long window);
    DesktopApplication applicationOfKWinWindow(qint64 pid, const QString &resourceClass,
                                               const QString &desktopFileName);
    bool kwinTellsFront() const;
    // The process whose window gets the keys posted now, asked afresh of the
    // window system (X11: the server's input focus, no cached event); none
    // when it cannot be told.
    std::optional<qint64> keyboardFocusProcess();
    // Whether keys may leave now for the target and the field looked at.
    bool stillTarget(qint64 targetPid, quint64 lookedAt);
    void activeProcessReported(std::optional<qint64> pid);
    std::optional<unsigned long> windowOfPid(qint64 pid);
    std::optional<unsigned long> activeWindow();
    static bool processRuns(qint64 pid);

    bool m_wayland = false;
    QElapsedTimer m_clock;
    std::unique_ptr<X11Connection> m_x11;
    std::unique_ptr<X11KeyInjector> m_keys;
    std::unique_ptr<WaylandPasteKeys> m_waylandKeys;
    std::unique_ptr<AtspiAccessibility> m_accessibility;
    std::unique_ptr<SystemClipboard> m_clipboard;
    std::unique_ptr<WaylandSeatConnection> m_seat;
    std::unique_ptr<KWinActiveWindow> m_kwin;
    std::unique_ptr<WaylandClipboard> m_waylandClipboard;
    QByteArray m_keymapText;
    std::unique_ptr<WaylandKeymap> m_keymap;
    std::unique_ptr<DesktopEntries> m_entries;
    QSocketNotifier *m_xNotifier = nullptr;
    // Changes of the active window's process that the window system
    // reported (KWin, EWMH), and the latest one.
    quint64 m_windowActivations = 0;
    std::optional<qint64> m_activeProcess;
    // The last window each process had active, to bring back that one.
    QHash<qint64, unsigned long> m_lastActiveWindow;
    // Identities seen, for processes whose windows are gone.
    QHash<qint64, DesktopApplication> m_known;
};
