#include "Platform/Portal/PortalRemoteKeyboard.h"

#include "Platform/Portal/PortalRegistry.h"
#include "Platform/PreferencesStore.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace {

const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr uint keyboardDevice = 1;
// The grant lasts until the user withdraws it.
constexpr uint persistUntilRevoked = 2;
// The interface version that keeps grants (persist_mode, restore_token).
constexpr uint persistentVersion = 2;
constexpr int versionTimeoutMs = 10000;
// A key's answer is waited for as long as it takes: a release sent before
// its press was answered could overtake it, and a portal that ends answers
// with an error from the bus at once.
constexpr int keyTimeoutMs = std::numeric_limits<int>::max();
// How often the wait for a key's answer looks.
constexpr unsigned long answerPollUs = 500;

// Waits for the portal's answer to a key until the deadline, serving no
// event: the bus connection's own thread takes the answer in. True when it
// came without an error.
bool answeredBy(const QDBusPendingCall &call, const QDeadlineTimer &deadline)
{
    while (!call.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(answerPollUs);
    }
    return !call.isError();
}

QDBusPendingCall sendKeysym(const QDBusConnection &bus, const QString &session, int keysym, bool down)
{
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       remoteDesktopInterface, QStringLiteral("NotifyKeyboardKeysym"));
    call << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap() << keysym << uint(down ? 1 : 0);
    return bus.asyncCall(call, keyTimeoutMs);
}

} // namespace

// Jobs run one after the other on a thread that lives while there are jobs.
// A job waits for a press's answer (if any), sends its releases all at
// once (every press before them was answered, and releases in any order
// leave the same keys up), then waits for their answers and for those of
// releases sent before. A release the portal answered with an error (it
// ended, the session went) is kept for the next session.
class PortalRemoteKeyboard::Releaser {
public:
    struct Sent {
        int keysym;
        QDBusPendingCall call;
    };

    explicit Releaser(const QDBusConnection &bus) : m_bus(bus) {}
    ~Releaser()
    {
        // A portal that never answers would hold the thread for ever.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    Releaser(const Releaser &) = delete;
    Releaser &operator=(const Releaser &) = delete;

    bool isBusy() const
    {
        const std::lock_guard lock(m_mutex);
        return m_running;
    }

    void add(const QString &session, std::optional<QDBusPendingCall> after, const QList<int> &keys,
             const QList<Sent> &sent)
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back({session, std::move(after), keys, sent});
        if (m_running)
            return;
        // The last thread said it was done under the lock: it only returns now.
        if (m_thread.joinable())
            m_thread.join();
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    void keepUntaken(int keysym)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_untaken.contains(keysym))
            m_untaken.append(keysym);
    }

    QList<int> takeUntaken()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_untaken, {});
    }

private:
    struct Job {
        QString session;
        std::optional<QDBusPendingCall> after;
        QList<int> keys;
        QList<Sent> sent;
    };

    void run()
    {
        for (;;) {
            Job job;
            {
                const std::lock_guard lock(m_mutex);
                if (m_jobs.empty() || m_stop) {
                    m_running = false;
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            QElapsedTimer waited;
            waited.start();
            if (job.after && !answered(*job.after))
                continue;
            if (job.after)
                qInfo().noquote() << "Quilvo: the desktop portal answered a key of the paste chord" << waited.elapsed()
                                  << "ms past the chord's bound; the chord's keys were released then.";
            for (const int keysym : std::as_const(job.keys))
                job.sent.append({keysym, sendKeysym(m_bus, job.session, keysym, false)});
            for (const Sent &sent : std::as_const(job.sent)) {
                if (!answered(sent.call))
                    break;
                if (sent.call.isError()) {
                    qWarning().noquote() << "Quilvo: the desktop portal did not take a key release ("
                            + sent.call.error().name() + "); it goes out again in the next session.";
                    keepUntaken(sent.keysym);
                }
            }
        }
    }

    // False when the keyboard ends first.
    bool answered(const QDBusPendingCall &call) const
    {
        using namespace std::chrono_literals;
        QElapsedTimer waited;
        waited.start();
        while (!call.isFinished()) {
            if (m_stop)
                return false;
            // Finely while a key may be down and about to repeat, then at rest.
            std::this_thread::sleep_for(waited.elapsed() < 2000 ? 1ms : 20ms);
        }
        return true;
    }

    QDBusConnection m_bus;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    bool m_running = false;
    std::deque<Job> m_jobs;
    QList<int> m_untaken;
};

const QString PortalRemoteKeyboard::restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");
const QString PortalRemoteKeyboard::declinedKey = QStringLiteral("remoteDesktopDeclined");

PortalRemoteKeyboard::PortalRemoteKeyboard(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_bus(bus), m_preferences(preferences),
      m_watcher(new QDBusServiceWatcher(DesktopPortal::service, bus, QDBusServiceWatcher::WatchForOwnerChange, this)),
      m_releaser(std::make_unique<Releaser>(bus))
{
    // Queued: the application id is registered with a new portal first.
    connect(
        m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &oldOwner, const QString &newOwner) {
            portalOwnerChanged(oldOwner, newOwner);
        },
        Qt::QueuedConnection);
}

PortalRemoteKeyboard::~PortalRemoteKeyboard()
{
    if (m_pending)
        m_pending->close();
    closeSession();
}

bool PortalRemoteKeyboard::hasDeclined() const
{
    return m_state == State::declined || m_preferences.boolean(declinedKey);
}

void PortalRemoteKeyboard::restore()
{
    if (m_preferences.string(restoreTokenKey).value_or(QString()).isEmpty())
        return;
    if (m_state == State::asking || m_state == State::granted)
        return;
    start(++m_generation);
}

void PortalRemoteKeyboard::request()
{
    if (m_state == State::granted)
        return;
    start(++m_generation);
}

void PortalRemoteKeyboard::start(int generation)
{
    if (m_pending) {
        // A dialog nobody answered: withdrawn, so it does not linger.
        m_pending->close();
        m_pending = nullptr;
    }
    closeSession();
    setState(State::asking);
    // The version says whether the portal keeps grants; read before the
    // session, through the same wait for the application's registration.
    const auto readVersion = [this, generation] {
        QDBusMessage get = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << remoteDesktopInterface << QStringLiteral("version");
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, versionTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, generation](QDBusPendingCallWatcher *finished) {
                    finished->deleteLater();
                    if (generation != m_generation)
                        return;
                    const QDBusMessage reply = finished->reply();
                    // Unknown: treated as the first version, which keeps nothing.
                    uint version = 1;
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                        version = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt();
                    createSession(generation, version);
                });
    };
    if (PortalRegistry *registry = PortalRegistry::of(m_bus))
        registry->whenSettled(this, readVersion);
    else
        readVersion();
}

void PortalRemoteKeyboard::createSession(int generation, uint version)
{
    m_pending = PortalRequest::send(
        m_bus, remoteDesktopInterface, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), DesktopPortal::newToken()}}, this,
        [this, generation, version](DesktopPortal::Response response, const QVariantMap &results) {
            const QString handle = DesktopPortal::objectPathText(results.value(QStringLiteral("session_handle")));
            if (generation != m_generation) {
                if (!handle.isEmpty())
                    DesktopPortal::closeSession(m_bus, handle);
                return;
            }
            if (response != DesktopPortal::Response::success || handle.isEmpty()) {
                fail(response == DesktopPortal::Response::ended ? response : DesktopPortal::Response::failed);
                return;
            }
            m_session = handle;
            m_bus.connect(DesktopPortal::service, m_session, DesktopPortal::sessionInterface, QStringLiteral("Closed"),
                          this, SLOT(onSessionClosed(QDBusMessage)));
            selectDevices(generation, version);
        });
}

void PortalRemoteKeyboard::selectDevices(int generation, uint version)
{
    QVariantMap options{{QStringLiteral("types"), keyboardDevice}};
    if (version >= persistentVersion) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        const QString token = m_preferences.string(restoreTokenKey).value_or(QString());
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    m_pending = PortalRequest::send(
        m_bus, remoteDesktopInterface, QStringLiteral("SelectDevices"),
        {QVariant::fromValue(QDBusObjectPath(m_session))}, options, this,
        [this, generation, version](DesktopPortal::Response response, const QVariantMap &) {
            if (generation != m_generation)
                return;
            if (response != DesktopPortal::Response::success) {
                fail(response);
                return;
            }
            startSession(generation, version);
        });
}

void PortalRemoteKeyboard::startSession(int generation, uint version)
{
    m_pending = PortalRequest::send(
        m_bus, remoteDesktopInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {}, this,
        [this, generation, version](DesktopPortal::Response response, const QVariantMap &results) {
            if (generation != m_generation)
                return;
            m_pending = nullptr;
            if (response != DesktopPortal::Response::success) {
                fail(response);
                return;
            }
            if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
                // Granted, but this desktop has no keyboard to give.
                closeSession();
                setState(State::unavailable);
                return;
            }
            // The old token is spent; the new one (if the grant persists)
            // replaces it. A portal that keeps nothing spent nothing.
            if (version >= persistentVersion)
                m_preferences.setString(restoreTokenKey, results.value(QStringLiteral("restore_token")).toString());
            m_preferences.setBool(declinedKey, false);
            // Keys an ended session left down come up through this one: the
            // desktop's portal presses them all on one keyboard.
            if (const QList<int> untaken = m_releaser->takeUntaken(); !untaken.isEmpty()) {
                qInfo().noquote() << "Quilvo: releasing paste keys the desktop portal did not take before its session "
                                     "ended.";
                m_releaser->add(m_session, std::nullopt, untaken, {});
            }
            setState(State::granted);
        });
}

void PortalRemoteKeyboard::fail(DesktopPortal::Response response)
{
    m_pending = nullptr;
    // A call refused before there was a session: no remote desktop here.
    const bool noSession = m_session.isEmpty();
    closeSession();
    switch (response) {
    case DesktopPortal::Response::cancelled:
        // The user refused in the dialog: a kept token was not honoured.
        m_preferences.setBool(declinedKey, true);
        m_preferences.setString(restoreTokenKey, QString());
        setState(State::declined);
        return;
    case DesktopPortal::Response::ended:
        setState(State::failed);
        return;
    case DesktopPortal::Response::failed:
    case DesktopPortal::Response::success:
        setState(noSession ? State::unavailable : State::failed);
        return;
    }
}

void PortalRemoteKeyboard::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void PortalRemoteKeyboard::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(DesktopPortal::service, m_session, DesktopPortal::sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    DesktopPortal::closeSession(m_bus, m_session);
    m_session.clear();
}

void PortalRemoteKeyboard::onSessionClosed(const QDBusMessage &message)
{
    if (message.path() != m_session)
        return;
    // Ended by the desktop (the user stopped it): asked again at the next need.
    m_session.clear();
    m_pending = nullptr;
    ++m_generation;
    setState(State::notAsked);
}

void PortalRemoteKeyboard::portalOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty() && (m_state == State::granted || m_state == State::asking)) {
        m_lostGrant = m_state == State::granted;
        m_session.clear();
        m_pending = nullptr;
        ++m_generation;
        setState(State::unavailable);
    }
    if (newOwner.isEmpty() || m_state != State::unavailable)
        return;
    // A restarted portal restores the grant from the token, without asking;
    // without one, a grant held until it went away is asked for again, and
    // a request it dropped is asked again at the next need.
    const bool lostGrant = std::exchange(m_lostGrant, false);
    if (!m_preferences.string(restoreTokenKey).value_or(QString()).isEmpty())
        restore();
    else if (lostGrant)
        request();
    else
        setState(State::notAsked);
}

QDBusPendingCall PortalRemoteKeyboard::sendKey(int keysym, bool down)
{
    return sendKeysym(m_bus, m_session, keysym, down);
}

bool PortalRemoteKeyboard::isReleasing() const
{
    return m_releaser->isBusy();
}

bool PortalRemoteKeyboard::release(const std::optional<QDBusPendingCall> &after, const QList<int> &keys,
                                   const QDeadlineTimer &deadline)
{
    if (keys.isEmpty())
        return true;
    if (after && !after->isFinished()) {
        m_releaser->add(m_session, after, keys, {});
        return false;
    }
    QList<Releaser::Sent> sent;
    for (const int keysym : keys)
        sent.append({keysym, sendKey(keysym, false)});
    bool confirmed = true;
    QList<Releaser::Sent> unanswered;
    for (const Releaser::Sent &key : std::as_const(sent)) {
        if (answeredBy(key.call, deadline))
            continue;
        confirmed = false;
        if (!key.call.isFinished()) {
            unanswered.append(key);
        } else {
            qWarning().noquote() << "Quilvo: the desktop portal did not take a key release (" + key.call.error().name()
                    + "); it goes out again in the next session.";
            m_releaser->keepUntaken(key.keysym);
        }
    }
    if (!unanswered.isEmpty())
        m_releaser->add(m_session, std::nullopt, {}, unanswered);
    return confirmed;
}

PortalRemoteKeyboard::ChordResult PortalRemoteKeyboard::postChord(const Chord &chord,
                                                                  const std::function<bool()> &mayPress)
{
    if (chord.key == 0)
        return ChordResult::notSent;
    if (m_state != State::granted || m_session.isEmpty()) {
        qWarning().noquote() << "Quilvo: no paste key left: the desktop portal has not granted the keyboard.";
        return ChordResult::notSent;
    }
    // A release still on its way could reach the desktop after these presses.
    if (isReleasing()) {
        qWarning().noquote() << "Quilvo: no paste key left: the keys of an earlier paste are still being released.";
        return ChordResult::busy;
    }
    const QDeadlineTimer deadline(chordTimeoutMs);
    const QList<int> presses = chord.modifiers + QList<int>{chord.key};
    // Pressed, in order: each answered, but the last maybe not.
    QList<int> pressed;
    std::optional<QDBusPendingCall> unanswered;
    std::optional<ChordResult> stopped;
    for (qsizetype i = 0; i < presses.size(); ++i) {
        const bool pasteKey = i == presses.size() - 1;
        if (mayPress && !mayPress()) {
            qWarning().noquote() << "Quilvo: no paste key left: the window or the field that gets the keys changed "
                                    "right before a key; the keys pressed were released.";
            stopped = ChordResult::withheld;
            break;
        }
        // Past the bound the look is old news.
        if (deadline.hasExpired()) {
            qWarning().noquote() << "Quilvo: no paste key left: the chord's" << chordTimeoutMs
                                 << "ms had passed before it.";
            stopped = ChordResult::notSent;
            break;
        }
        const QDBusPendingCall call = sendKey(presses.at(i), true);
        pressed.append(presses.at(i));
        if (answeredBy(call, deadline))
            continue;
        if (!call.isFinished()) {
            unanswered = call;
            if (pasteKey) {
                qWarning().noquote() << "Quilvo: the paste key went out but the desktop portal did not confirm it "
                                        "within"
                                     << chordTimeoutMs << "ms; the paste may still land.";
                stopped = ChordResult::sentUnconfirmed;
            } else {
                qWarning().noquote() << "Quilvo: no paste key left: the desktop portal did not answer a key before it "
                                        "within"
                                     << chordTimeoutMs << "ms.";
                stopped = ChordResult::notSent;
            }
        } else {
            // A key the portal refused was not passed on.
            qWarning().noquote() << "Quilvo: no paste key left: the desktop portal refused "
                    + QString::fromLatin1(pasteKey ? "it" : "a key before it") + " (" + call.error().name() + ").";
            stopped = ChordResult::notSent;
        }
        break;
    }
    // Whatever may be down comes up, last pressed first; a refused press
    // too, which does no harm.
    const QList<int> releases(pressed.crbegin(), pressed.crend());
    const bool released = release(unanswered, releases, deadline);
    if (stopped)
        return *stopped;
    if (released)
        return ChordResult::sent;
    qWarning().noquote() << "Quilvo: the paste key went out but the desktop portal did not confirm every release within"
                         << chordTimeoutMs << "ms.";
    return ChordResult::sentUnconfirmed;
}
