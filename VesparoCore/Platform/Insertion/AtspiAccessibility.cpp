/*
 * Puts questions about other applications' elements to an AtspiClient on its own thread and hands
 * the answers back as plain return values on the GUI thread. The questions that wait go through
 * ask(), which posts the work, serves events until the answer or a time limit comes, and falls
 * back to a value the caller chose. Signals from the client keep the focused process, the names
 * and the enabled flag current without a wait. start() queues the bus connection, so questions
 * posted after it run behind it.
 */
#include "Platform/Insertion/AtspiAccessibility.h"

#include "Platform/Insertion/AtspiClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What one question may take, waiting its turn included. A search walks a
// whole window; the others are a few calls.
constexpr int kReadBudgetMs = 1000;
constexpr int kSearchBudgetMs = 1500;
// The client reports a little after the deadline of its last call.
constexpr int kReportMarginMs = 100;
// An answer ends this sleep at once; a newly posted event waits until the slice is over.
constexpr auto kWaitSlice = std::chrono::milliseconds(2);

class AtspiElement : public AccessibleElement {
public:
    explicit AtspiElement(AtspiObject object) : object(std::move(object)) {}
    const AtspiObject object;
};

const AtspiObject &objectOf(const AccessibleElement &element)
{
    // The cast is unchecked, so only elements handed out by focusedElement or keyboardFocusElement
    // of this class may be passed in.
    return static_cast<const AtspiElement &>(element).object;
}

// One answer, handed from the client's thread to the GUI thread.
template <typename T>
struct Answer {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    std::optional<T> value;
};

} // namespace

AtspiAccessibility::AtspiAccessibility(QObject *parent) : QObject(parent), m_client(new AtspiClient)
{
    m_thread.setObjectName(QStringLiteral("quilvo-atspi"));
    // An object with a parent cannot move to another thread, so the client has none and is deleted
    // through the thread's finished signal instead.
    m_client->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_client, &QObject::deleteLater);
    // The handlers run on the GUI thread as queued calls, so the members they change need no lock.
    // They can run in the middle of ask(), which serves posted events.
    connect(m_client, &AtspiClient::focusMovedToApplication, this, &AtspiAccessibility::onFocusMoved);
    connect(m_client, &AtspiClient::focusLeftApplication, this, [this](qint64 pid) {
        // If the focus already went from process 10 to 20, a late report that 10 lost it must
        // leave 20 in place.
        if (m_focusPid == pid)
            m_focusPid.reset();
    });
    connect(m_client, &AtspiClient::enabledReported, this, [this](bool enabled) {
        m_enabled = enabled;
        m_enabledAsked = false;
    });
    connect(m_client, &AtspiClient::applicationNamed, this, [this](qint64 pid, const QString &name) {
        // Cleared even when the name is empty, so the next applicationName call can ask again.
        m_namesAsked.remove(pid);
        if (!name.isEmpty())
            m_names.insert(pid, name);
    });
    m_thread.start();
}

AtspiAccessibility::~AtspiAccessibility()
{
    // A call in progress ends by its own timeout.
    m_thread.quit();
    // A QThread must not be destroyed while it runs, so this blocks until the client's current
    // work is over.
    m_thread.wait();
}

void AtspiAccessibility::start()
{
    m_enabledAsked = true;
    QMetaObject::invokeMethod(
        m_client,
        [client = m_client] {
            client->connectToBus();
            client->reportEnabled();
        },
        Qt::QueuedConnection);
}

template <typename T, typename Work>
T AtspiAccessibility::ask(int budgetMs, T unanswered, Work work, std::optional<T> notAsked)
{
    // Waits that serve posted events only share the caller's budget; a
    // question past it is not asked.
    const bool counted = !m_servesEventLoop;
    if (counted && m_budgetLeftMs) {
        if (*m_budgetLeftMs <= 0)
            return notAsked.value_or(unanswered);
        // With 300 ms left in the common budget, a 1000 ms question gets 300. The report margin
        // comes on top, so a wait of 400 ms leaves -100 and the next question is turned down
        // without being posted.
        budgetMs = int(std::min<qint64>(budgetMs, *m_budgetLeftMs));
    }
    QElapsedTimer waited;
    waited.start();
    // Shared by both threads because the wait may give up first: a late answer then still has
    // somewhere valid to go.
    auto answer = std::make_shared<Answer<T>>();
    const QDeadlineTimer deadline(budgetMs);
    QMetaObject::invokeMethod(
        m_client,
        [client = m_client, answer, deadline, work = std::move(work), notAsked] {
            // Stays as it is when the deadline passed in the queue; if empty, ask() returns
            // unanswered.
            std::optional<T> value = notAsked;
            // A question nobody waits for any more is not asked.
            if (!deadline.hasExpired()) {
                client->setDeadline(deadline);
                value = work(*client);
                // Lifted again so that background reports queued later do not run under this
                // question's spent deadline.
                client->setDeadline(QDeadlineTimer::Forever);
            }
            const std::lock_guard lock(answer->mutex);
            answer->value = std::move(value);
            answer->done = true;
            answer->arrived.notify_all();
        },
        Qt::QueuedConnection);

    // Posted events only, unless asked otherwise: see the class comment.
    const QDeadlineTimer waitEnd(budgetMs + kReportMarginMs);
    std::unique_lock lock(answer->mutex);
    while (!answer->done && !waitEnd.hasExpired()) {
        // Released while events run, so the client can store its answer without waiting for a slow
        // handler.
        lock.unlock();
        if (m_servesEventLoop)
            QCoreApplication::processEvents();
        else
            QCoreApplication::sendPostedEvents();
        lock.lock();
        // Checked again under the lock: an answer that came while events ran has already sent its
        // notification, and would go unnoticed for a whole slice.
        if (!answer->done)
            answer->arrived.wait_for(lock, kWaitSlice);
    }
    // Uses the mode from the start of the call, even if a handler switched it during the wait.
    if (counted) {
        m_blockingWaitMs += waited.elapsed();
        if (m_budgetLeftMs)
            *m_budgetLeftMs -= waited.elapsed();
    }
    // The lock is still held, so a late answer cannot be written while this one is moved out.
    return answer->value ? std::move(*answer->value) : unanswered;
}

bool AtspiAccessibility::enabled()
{
    // A "no" is asked again before it is believed: one that came from a busy
    // moment would refuse an insertion that could work.
    if (!m_enabled || !*m_enabled) {
        m_enabled = ask(kReadBudgetMs, false, [](AtspiClient &client) { return client.enabled(); });
        return *m_enabled;
    }
    // The flag keeps repeated calls from queueing more than one refresh until the client reports
    // back.
    if (!m_enabledAsked) {
        m_enabledAsked = true;
        QMetaObject::invokeMethod(m_client, &AtspiClient::reportEnabled, Qt::QueuedConnection);
    }
    return *m_enabled;
}

void AtspiAccessibility::onFocusMoved(qint64 pid, const QString &name)
{
    if (!name.isEmpty())
        m_names.insert(pid, name);
    // Set before the signal, so a slot that reads focusedApplicationPid sees the new process.
    m_focusPid = pid;
    emit focusMovedToApplication(pid);
}

void AtspiAccessibility::askForName(qint64 pid)
{
    if (m_namesAsked.contains(pid))
        return;
    m_namesAsked.insert(pid);
    QMetaObject::invokeMethod(
        m_client, [client = m_client, pid] { client->reportApplicationName(pid); }, Qt::QueuedConnection);
}

std::optional<QString> AtspiAccessibility::applicationName(qint64 pid)
{
    const auto known = m_names.constFind(pid);
    if (known != m_names.constEnd())
        return *known;
    askForName(pid);
    return std::nullopt;
}

FocusAnswer AtspiAccessibility::focusedElement(qint64 pid)
{
    const AtspiFocus focus =
        ask(kSearchBudgetMs, AtspiFocus(), [pid](AtspiClient &client) { return client.focusedElement(pid); });
    if (focus.kind == FocusAnswer::Kind::element && focus.object)
        return FocusAnswer::found(std::make_shared<AtspiElement>(*focus.object));
    // An answer that claims an element but carries no object counts as unanswered, so found() is
    // reached only with an object in hand.
    return FocusAnswer::of(focus.kind == FocusAnswer::Kind::element ? FocusAnswer::Kind::unanswered : focus.kind);
}

bool AtspiAccessibility::sameElement(const AccessibleElement &a, const AccessibleElement &b)
{
    return objectOf(a) == objectOf(b);
}

FieldProtection AtspiAccessibility::protection(const AccessibleElement &element)
{
    // The work takes a copy of the object, as in the reads below, because it may still be queued
    // after this call gave up and the caller dropped the element.
    return ask(kReadBudgetMs, FieldProtection::unanswered,
               [object = objectOf(element)](AtspiClient &client) { return client.protection(object); });
}

std::optional<QString> AtspiAccessibility::value(const AccessibleElement &element)
{
    return ask(kReadBudgetMs, std::optional<QString>(),
               [object = objectOf(element)](AtspiClient &client) { return client.value(object); });
}

std::optional<TextRange> AtspiAccessibility::selection(const AccessibleElement &element)
{
    return ask(kReadBudgetMs, std::optional<TextRange>(),
               [object = objectOf(element)](AtspiClient &client) { return client.selection(object); });
}

std::optional<QString> AtspiAccessibility::selectedText(const AccessibleElement &element)
{
    return ask(kReadBudgetMs, std::optional<QString>(),
               [object = objectOf(element)](AtspiClient &client) { return client.selectedText(object); });
}

bool AtspiAccessibility::isTextLike(const AccessibleElement &element)
{
    return ask(kReadBudgetMs, false,
               [object = objectOf(element)](AtspiClient &client) { return client.isTextLike(object); });
}

YesNo AtspiAccessibility::isTerminal(const AccessibleElement &element)
{
    // A timeout stays distinct from "no" here, whereas isTextLike reports both as false.
    return ask(kReadBudgetMs, YesNo::unknown,
               [object = objectOf(element)](AtspiClient &client) { return client.isTerminal(object); });
}

// A refusal also covers a write that was never sent, because the budget was spent or the client
// found it expired in the queue. Unanswered means the text may still appear, so writing it again
// could insert it twice.
WriteOutcome AtspiAccessibility::replaceText(const AccessibleElement &element, TextRange range, const QString &text)
{
    // Not answered in time: the client may still be sending it.
    return ask(
        kReadBudgetMs, WriteOutcome::unanswered,
        [object = objectOf(element), range, text](AtspiClient &client) {
            return client.replaceText(object, range, text);
        },
        std::optional(WriteOutcome::refused));
}

FocusAnswer AtspiAccessibility::keyboardFocusElement()
{
    const AtspiFocus focus =
        ask(kReadBudgetMs, AtspiFocus(), [](AtspiClient &client) { return client.keyboardFocusElement(); });
    if (focus.kind == FocusAnswer::Kind::element && focus.object)
        return FocusAnswer::found(std::make_shared<AtspiElement>(*focus.object));
    return FocusAnswer::of(focus.kind == FocusAnswer::Kind::element ? FocusAnswer::Kind::unanswered : focus.kind);
}

quint64 AtspiAccessibility::focusGeneration() const
{
    // Called directly from the GUI thread without going through the queue, so focusMoves must stay
    // callable while the client's thread is at work.
    return m_client->focusMoves();
}

ToolkitAnswer AtspiAccessibility::toolkitName(qint64 pid)
{
    // The toolkit is the application's: once named, it is not asked again.
    const auto known = m_toolkits.constFind(pid);
    if (known != m_toolkits.constEnd())
        return ToolkitAnswer::named(*known);
    const ToolkitAnswer answer = ask(kReadBudgetMs, ToolkitAnswer::unanswered(),
                                     [pid](AtspiClient &client) { return client.toolkitName(pid); });
    // "None" may change: an application registers on the bus later.
    if (answer.answered && !answer.name.isEmpty())
        m_toolkits.insert(pid, answer.name);
    return answer;
}

void AtspiAccessibility::focus(const AccessibleElement &element)
{
    // The result is dropped; returning true only gives ask() something to wait for, so this
    // returns once the request was handled or its time ran out.
    ask(kReadBudgetMs, false, [object = objectOf(element)](AtspiClient &client) {
        client.focus(object);
        return true;
    });
}
