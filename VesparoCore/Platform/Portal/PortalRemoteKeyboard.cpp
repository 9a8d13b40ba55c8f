#include "Platform/Portal/PortalRemoteKeyboard.h"

#include "Platform/Portal/PortalRequest.h"
#include "Platform/PreferencesStore.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

#include <linux/input-event-codes.h>

namespace {

const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr uint keyboardDevice = 1;
// The grant lasts until the user withdraws it.
constexpr uint persistUntilRevoked = 2;

} // namespace

const QString PortalRemoteKeyboard::restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");
const QString PortalRemoteKeyboard::declinedKey = QStringLiteral("remoteDesktopDeclined");

PortalRemoteKeyboard::PortalRemoteKeyboard(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_bus(bus), m_preferences(preferences),
      m_watcher(new QDBusServiceWatcher(DesktopPortal::service, bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                portalOwnerChanged(oldOwner, newOwner);
            });
}

PortalRemoteKeyboard::~PortalRemoteKeyboard()
{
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
    if (m_state == State::asking || m_state == State::granted)
        return;
    start(++m_generation);
}

void PortalRemoteKeyboard::start(int generation)
{
    closeSession();
    setState(State::asking);
    const auto stale = [this, generation] { return generation != m_generation; };
    const auto fail = [this](DesktopPortal::Response response) {
        closeSession();
        if (response == DesktopPortal::Response::failed) {
            setState(State::unavailable);
            return;
        }
        // Refused, in the dialog or by the desktop: a kept token is spent.
        m_preferences.setBool(declinedKey, true);
        m_preferences.setString(restoreTokenKey, QString());
        setState(State::declined);
    };
    PortalRequest::send(
        m_bus, remoteDesktopInterface, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), DesktopPortal::newToken()}}, this,
        [this, stale, fail](DesktopPortal::Response response, const QVariantMap &results) {
            const QString handle = DesktopPortal::objectPathText(results.value(QStringLiteral("session_handle")));
            if (stale()) {
                if (!handle.isEmpty())
                    DesktopPortal::closeSession(m_bus, handle);
                return;
            }
            if (response != DesktopPortal::Response::success || handle.isEmpty()) {
                fail(DesktopPortal::Response::failed);
                return;
            }
            m_session = handle;
            m_bus.connect(DesktopPortal::service, m_session, DesktopPortal::sessionInterface, QStringLiteral("Closed"),
                          this, SLOT(onSessionClosed(QDBusMessage)));
            QVariantMap options{{QStringLiteral("types"), keyboardDevice},
                                {QStringLiteral("persist_mode"), persistUntilRevoked}};
            const QString token = m_preferences.string(restoreTokenKey).value_or(QString());
            if (!token.isEmpty())
                options.insert(QStringLiteral("restore_token"), token);
            const QVariantList session{QVariant::fromValue(QDBusObjectPath(m_session))};
            PortalRequest::send(
                m_bus, remoteDesktopInterface, QStringLiteral("SelectDevices"), session, options, this,
                [this, stale, fail, session](DesktopPortal::Response response, const QVariantMap &) {
                    if (stale())
                        return;
                    if (response != DesktopPortal::Response::success) {
                        fail(response);
                        return;
                    }
                    PortalRequest::send(
                        m_bus, remoteDesktopInterface, QStringLiteral("Start"), QVariantList(session) << QString(), {},
                        this, [this, stale, fail](DesktopPortal::Response response, const QVariantMap &results) {
                            if (stale())
                                return;
                            const uint devices = results.value(QStringLiteral("devices")).toUInt();
                            if (response != DesktopPortal::Response::success || !(devices & keyboardDevice)) {
                                fail(response == DesktopPortal::Response::success ? DesktopPortal::Response::cancelled
                                                                                   : response);
                                return;
                            }
                            // The old token is spent; the new one (if the
                            // grant persists) replaces it.
                            m_preferences.setString(restoreTokenKey,
                                                    results.value(QStringLiteral("restore_token")).toString());
                            m_preferences.setBool(declinedKey, false);
                            setState(State::granted);
                        });
                });
        });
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
    ++m_generation;
    setState(State::notAsked);
}

void PortalRemoteKeyboard::portalOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty() && (m_state == State::granted || m_state == State::asking)) {
        m_session.clear();
        ++m_generation;
        setState(State::unavailable);
    }
    // A restarted portal restores the grant from the token, without asking.
    if (!newOwner.isEmpty() && m_state == State::unavailable)
        restore();
}

void PortalRemoteKeyboard::sendKey(int linuxCode, bool down)
{
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       remoteDesktopInterface, QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << linuxCode << uint(down ? 1 : 0);
    m_bus.send(call);
}

bool PortalRemoteKeyboard::postPaste()
{
    if (m_state != State::granted)
        return false;
    sendKey(KEY_LEFTCTRL, true);
    sendKey(KEY_V, true);
    sendKey(KEY_V, false);
    sendKey(KEY_LEFTCTRL, false);
    return true;
}
