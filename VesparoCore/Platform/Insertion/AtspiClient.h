#pragma once

#include "Platform/InsertionPlatform.h"

#include <QDBusConnection>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>

class QDBusMessage;

// One object of another application's accessibility tree: the application's
// name on the accessibility bus and the object's path there. Plain data, so
// it crosses threads freely.
struct AtspiObject {
    QString service;
    QString path;

    bool operator==(const AtspiObject &) const = default;
};

// An application's answer about its focus (see FocusAnswer), as plain data.
struct AtspiFocus {
    FocusAnswer::Kind kind = FocusAnswer::Kind::unanswered;
    std::optional<AtspiObject> object; // for Kind::element only
};

// The AT-SPI 2 protocol spoken directly over the accessibility bus (QtDBus).
// Lives on a thread of its own and is used there only: every call blocks that
// thread, never the GUI thread. Each call waits at most 800 ms and never past
// the deadline of the job at hand. An application that let a whole 800 ms
// call time out counts as hung, and later calls to it fail at once, until it
// answers a call that its UI thread must serve (a ping would be answered by
// its bus library's thread, frozen UI or not). No tree or state is cached:
// every read goes to the application.
//
// libatspi is not used: it attaches the direct connections it opens to GTK
// applications to the default GLib context, which Qt's GUI thread serves, so
// its replies (and the synchronous calls libatspi makes while handling them)
// would run on the GUI thread whatever thread made the call.
//
// Offsets are converted between the units of the application's bridge and
// the UTF-16 units the inserter counts in: Qt's bridge counts UTF-16 units
// (offsets, and the length of an inserted text, to which it cuts or pads the
// text); the ATK bridges (GTK, Chromium, LibreOffice) and GTK 4 count
// characters (code points) and take that length in bytes of UTF-8. Gecko
// (Firefox, Thunderbird) counts UTF-16 units too, and to make its characters
// line up with them it hands text out with a U+FEFF after each character
// outside the Basic Multilingual Plane (an emoji), which is taken out again
// here. A password field (the password-text role, or an element whose role
// cannot be read) is never read or written.
class AtspiClient : public QObject {
    Q_OBJECT
public:
    explicit AtspiClient(QObject *parent = nullptr);
    ~AtspiClient() override;

    // Calls made from now on end by this deadline. Forever: 800 ms each.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }

    // Connects to the accessibility bus and follows focus changes from then
    // on; tried again after the connection was lost.
    bool connectToBus();
    // Assistive technologies are on (org.a11y.Status) and the registry answers.
    bool enabled();

    // The focused element of the application: the element of its newest
    // focus event that still holds the focus, else a bounded search of its
    // tree.
    // A search that a silent call, the deadline or its own time limit cut
    // short, without finding the focus, is unanswered: the application was
    // too slow to tell. One that ran out of its budget of elements found
    // nothing focused.
    AtspiFocus focusedElement(qint64 pid);
    FieldProtection protection(const AtspiObject &object);
    std::optional<QString> value(const AtspiObject &object);
    std::optional<TextRange> selection(const AtspiObject &object);
    std::optional<QString> selectedText(const AtspiObject &object);
    bool isTextLike(const AtspiObject &object);
    // Unknown when the role could not be read.
    YesNo isTerminal(const AtspiObject &object);
    WriteOutcome replaceText(const AtspiObject &object, TextRange range, const QString &text);
    void focus(const AtspiObject &object);
    // The latest focus event's element, of any application but this one,
    // while it keeps the focus; unanswered when it did not say in time
    // whether it still does.
    AtspiFocus keyboardFocusElement();
    // Moves on whenever a focus or window activation event names another
    // element or application than the one before. Any thread may read it.
    quint64 focusMoves() const { return m_focusMoves.load(); }
    // The name of a running application's accessibility root.
    std::optional<QString> applicationName(qint64 pid);
    // The toolkit its root names ("Chromium", "gtk", "Qt", ...); unanswered
    // when the registry or the application did not answer.
    ToolkitAnswer toolkitName(qint64 pid);

    // The process whose window activations and focused elements are not
    // followed: this one,
    // unless a test names another.
    void setOwnProcessId(qint64 pid) { m_ownPid = pid; }

    // enabled() and applicationName(), answered by the signals below.
    void reportEnabled() { emit enabledReported(enabled()); }
    void reportApplicationName(qint64 pid);

signals:
    // An element of an application (this process's too) took the focus;
    // the name of its accessibility root comes along (empty: unknown, and
    // always for this process, whose bridge answers on the GUI thread).
    void focusMovedToApplication(qint64 pid, const QString &name);
    // The window of the application that had the focus was deactivated, and
    // no other window has reported taking it since.
    void focusLeftApplication(qint64 pid);
    void enabledReported(bool enabled);
    // Also when the name could not be had (then empty).
    void applicationNamed(qint64 pid, const QString &name);

private slots:
    void onStateChanged(const QDBusMessage &message);
    void onWindowActivated(const QDBusMessage &message);
    void onWindowDeactivated(const QDBusMessage &message);

private:
    struct Reply {
        QList<QVariant> arguments;
        bool ok = false;
        bool silent = false; // timed out, or the application counts as hung
        bool sent = false;   // the call went out (it was not refused unsent)
    };
    struct CodePointRange {
        int start = 0;
        int end = 0;
    };

    Reply call(const QString &service, const QString &path, const QString &interface, const QString &method,
               const QList<QVariant> &arguments = {});
    Reply property(const AtspiObject &object, const QString &interface, const QString &name);
    int callTimeoutMs() const;
    void markHung(const QString &service);
    std::optional<qint64> processOf(const QString &service);
    void windowActivation(const QString &service, bool active);
    // The application's root; none with `silent` set when the registry did
    // not answer, none alone when the application is not on the bus.
    std::optional<AtspiObject> findApplication(qint64 pid, bool *silent = nullptr);
    std::optional<quint64> states(const AtspiObject &object);
    std::optional<uint> role(const AtspiObject &object);
    std::optional<QList<AtspiObject>> children(const AtspiObject &object);
    std::optional<QString> fullText(const AtspiObject &object);
    std::optional<CodePointRange> selectionOf(const AtspiObject &object);
    bool mayTouch(const AtspiObject &object);
    // How the application's bridge counts text (see the class comment).
    enum class TextUnits { characters, utf16, paddedUtf16 };
    // None when it did not answer.
    std::optional<TextUnits> textUnits(const QString &service);

    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_connected = false;
    QDeadlineTimer m_deadline = QDeadlineTimer::Forever;
    // Calls that got no answer (timed out, or not sent to a hung
    // application), ever: a job compares it before and after.
    int m_silentCalls = 0;
    // Applications that let a call time out, until they answer a ping.
    QSet<QString> m_hung;
    QHash<QString, qint64> m_processes;
    QHash<qint64, QString> m_names;
    QHash<QString, TextUnits> m_textUnits;
    qint64 m_ownPid = QCoreApplication::applicationPid();
    std::optional<AtspiObject> m_lastFocus;
    std::optional<qint64> m_lastFocusPid;
    // The latest few elements that focus events named, newest first.
    struct FocusEvent {
        AtspiObject object;
        qint64 pid = 0;
    };
    QList<FocusEvent> m_focusEvents;
    std::atomic<quint64> m_focusMoves = 0;
};
