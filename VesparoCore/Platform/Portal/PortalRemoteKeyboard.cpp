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
#include <QThread>

#include <utility>

namespace {

const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr uint keyboardDevice = 1;
// The grant lasts until the user withdraws it.
constexpr uint persistUntilRevoked = 2;
// The interface version that keeps grants (persist_mode, restore_token).
constexpr uint persistentVersion = 2;
constexpr int versionTimeoutMs = 10000;
// The releases after a key left unanswered wait this long for its answer,
// as a portal that comes back may still carry the key out: a release
// handled before its press would leave the key down.
constexpr int keyTimeoutMs = 10000;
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

} // namespace

const QString PortalRemoteKeyboard::restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");
const QString PortalRemoteKeyboard::declinedKey = QStringLiteral("remoteDesktopDeclined");

PortalRemoteKeyboard::PortalRemoteKeyboard(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_bus(bus), m_preferences(preferences),
      m_watcher(new QDBusServiceWatcher(DesktopPortal::service, bus, QDBusServiceWatcher::WatchForOwnerChange, this))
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
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       remoteDesktopInterface, QStringLiteral("NotifyKeyboardKeysym"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << keysym << uint(down ? 1 : 0);
    return m_bus.asyncCall(call, keyTimeoutMs);
}

void PortalRemoteKeyboard::releaseAfter(const QDBusPendingCall &call)
{
    m_keySent = true;
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        m_keySent = false;
        sendNextKey();
    });
}

void PortalRemoteKeyboard::sendNextKey()
{
    if (m_keySent || m_releases.isEmpty())
        return;
    if (m_state != State::granted || m_session.isEmpty()) {
        m_releases.clear();
        return;
    }
    releaseAfter(sendKey(m_releases.takeFirst(), false));
}

bool PortalRemoteKeyboard::postChord(const Chord &chord)
{
    if (m_state != State::granted || m_session.isEmpty() || chord.key == 0)
        return false;
    // A release still on its way could reach the desktop after these presses.
    if (m_keySent || !m_releases.isEmpty())
        return false;
    // Down in order, up in reverse.
    QList<std::pair<int, bool>> keys;
    for (const int modifier : chord.modifiers)
        keys.append({modifier, true});
    keys.append({chord.key, true});
    keys.append({chord.key, false});
    for (auto modifier = chord.modifiers.crbegin(); modifier != chord.modifiers.crend(); ++modifier)
        keys.append({*modifier, false});

    const QDeadlineTimer deadline(chordTimeoutMs);
    // The keys that may be down: pressed, and not released with an answer.
    QList<int> down;
    for (const auto &[keysym, press] : keys) {
        if (press)
            down.append(keysym);
        const QDBusPendingCall call = sendKey(keysym, press);
        if (answeredBy(call, deadline)) {
            if (!press)
                down.removeOne(keysym);
            continue;
        }
        // Refused or not answered yet: everything that may be down is
        // released, the first key once the portal answered this one (which
        // it may still carry out), so no release overtakes its press.
        for (auto key = down.crbegin(); key != down.crend(); ++key)
            m_releases.append(*key);
        if (call.isFinished()) {
            qWarning().noquote() << "Quilvo: the desktop portal answered a paste key with an error ("
                    + call.error().name() + "); the paste was not sent whole.";
            sendNextKey();
        } else {
            qWarning().noquote() << "Quilvo: the desktop portal did not answer a paste key within" << chordTimeoutMs
                                 << "ms; the paste was not sent whole.";
            releaseAfter(call);
        }
        return false;
    }
    return true;
}
