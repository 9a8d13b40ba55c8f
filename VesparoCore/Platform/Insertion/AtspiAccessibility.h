#pragma once

#include "Platform/InsertionPlatform.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <optional>

class AtspiClient;

// Other applications' elements through AT-SPI 2, for the GUI thread. All
// accessibility work runs on a thread of its own (AtspiClient); a read here
// posts it there and waits for the answer, at most about a second, while the
// GUI thread keeps serving posted events: D-Bus calls to this process (the
// accessibility bridge of our own windows among them) and queued results.
// Input, timers and socket notifiers wait meanwhile, as during any
// synchronous call, so the shortcut never re-enters the caller (unless the
// caller asks for the whole event loop: setServesEventLoop). An answer that
// did not come in time is "none" (or false), and for a field's protection
// "unanswered". The enabled flag, the focused application and
// application names are kept up to date in the background. GUI thread only.
class AtspiAccessibility : public QObject {
    Q_OBJECT
public:
    explicit AtspiAccessibility(QObject *parent = nullptr);
    ~AtspiAccessibility() override;

    // Connects in the background; focus changes are followed from then on.
    void start();
    // Assistive technologies are on and the registry answers: a "yes" is the
    // latest answer, asked again in the background at every read; a "no" (or
    // no answer yet) is asked again and waited for.
    bool enabled();

    // The focused element of the application: the latest focus event's
    // element while it keeps the focus, else a bounded search of its tree.
    FocusAnswer focusedElement(qint64 pid);
    // Same application's connection, same object path; nothing is asked.
    static bool sameElement(const AccessibleElement &a, const AccessibleElement &b);
    FieldProtection protection(const AccessibleElement &element);
    std::optional<QString> value(const AccessibleElement &element);
    std::optional<TextRange> selection(const AccessibleElement &element);
    std::optional<QString> selectedText(const AccessibleElement &element);
    bool isTextLike(const AccessibleElement &element);
    YesNo isTerminal(const AccessibleElement &element);
    WriteOutcome replaceText(const AccessibleElement &element, TextRange range, const QString &text);
    void focus(const AccessibleElement &element);
    FocusAnswer keyboardFocusElement();
    // See AtspiClient::focusMoves; asks nobody.
    quint64 focusGeneration() const;
    // Kept once an application named one.
    ToolkitAnswer toolkitName(qint64 pid);

    // What the waits that serve posted events only may add up to from now
    // on (see InsertionPlatform::setAnswerBudget); none: no common bound.
    void setAnswerBudget(std::optional<qint64> totalMs) { m_budgetLeftMs = totalMs; }
    std::optional<qint64> answerBudgetLeft() const { return m_budgetLeftMs; }
    // The time spent in such waits since this object was made.
    qint64 blockingWaitMs() const { return m_blockingWaitMs; }

    // While on, reads serve the whole event loop while they wait, the window
    // system included: for a caller that serves it between reads anyway and
    // offers the clipboard to the application it reads.
    void setServesEventLoop(bool serve) { m_servesEventLoop = serve; }

    // The application of the latest focus or window activation event while
    // its window keeps the focus (the front one on Wayland).
    std::optional<qint64> focusedApplicationPid() const { return m_focusPid; }
    // The toolkit's name of an application's accessibility root, as last
    // learnt; an unknown one is asked for in the background.
    std::optional<QString> applicationName(qint64 pid);

signals:
    // An element of an application (this process's too) took the focus.
    void focusMovedToApplication(qint64 pid);

private:
    // `unanswered` when no answer came in time; `notAsked` (if given) when
    // the question was never put to the application.
    template <typename T, typename Work>
    T ask(int budgetMs, T unanswered, Work work, std::optional<T> notAsked = std::nullopt);
    void onFocusMoved(qint64 pid, const QString &name);
    void askForName(qint64 pid);

    QThread m_thread;
    AtspiClient *m_client; // lives on m_thread, deleted when it ends
    std::optional<bool> m_enabled;
    bool m_enabledAsked = false;
    bool m_servesEventLoop = false;
    std::optional<qint64> m_budgetLeftMs;
    qint64 m_blockingWaitMs = 0;
    std::optional<qint64> m_focusPid;
    QHash<qint64, QString> m_names;
    QHash<qint64, QString> m_toolkits;
    QSet<qint64> m_namesAsked;
};
