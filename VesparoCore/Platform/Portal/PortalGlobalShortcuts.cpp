#include "Platform/Portal/PortalGlobalShortcuts.h"

#include "Platform/Portal/PortalRequest.h"
#include "Platform/Portal/PortalShortcutList.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

PortalShortcutList entries(const QList<PortalGlobalShortcuts::Shortcut> &shortcuts)
{
    PortalShortcutList list;
    for (const auto &shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        list.append({shortcut.id, properties});
    }
    return list;
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus),
      m_watcher(new QDBusServiceWatcher(DesktopPortal::service, bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    registerPortalShortcutList();
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                portalOwnerChanged(oldOwner, newOwner);
            });
    m_bus.connect(DesktopPortal::service, DesktopPortal::path, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusMessage)));
    m_bus.connect(DesktopPortal::service, DesktopPortal::path, shortcutsInterface, QStringLiteral("Deactivated"), this,
                  SLOT(onDeactivated(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    close(m_main);
    close(m_transient);
}

void PortalGlobalShortcuts::bind(const QList<Shortcut> &shortcuts)
{
    if (shortcuts == m_main.shortcuts && m_main.state != State::idle && m_main.state != State::unavailable)
        return;
    close(m_main);
    m_main.shortcuts = shortcuts;
    open(m_main);
}

void PortalGlobalShortcuts::retry()
{
    if (m_main.shortcuts.isEmpty() || m_main.state == State::asking || m_main.state == State::bound)
        return;
    close(m_main);
    open(m_main);
}

void PortalGlobalShortcuts::unbind()
{
    close(m_main);
    m_main.shortcuts.clear();
    setState(m_main, State::idle);
}

void PortalGlobalShortcuts::setTransientShortcuts(const QList<Shortcut> &shortcuts)
{
    if (shortcuts.isEmpty()) {
        close(m_transient);
        m_transient.shortcuts.clear();
        setState(m_transient, State::idle);
        return;
    }
    if (m_transient.shortcuts == shortcuts
        && (m_transient.state == State::asking || m_transient.state == State::bound))
        return;
    close(m_transient);
    m_transient.shortcuts = shortcuts;
    open(m_transient);
}

void PortalGlobalShortcuts::open(Session &session)
{
    const int generation = ++session.generation;
    setState(session, State::asking);
    const QString token = DesktopPortal::newToken();
    PortalRequest::send(
        m_bus, shortcutsInterface, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), token}}, this,
        [this, &session, generation](DesktopPortal::Response response, const QVariantMap &results) {
            const QString handle = DesktopPortal::objectPathText(results.value(QStringLiteral("session_handle")));
            if (generation != session.generation) {
                // Asked for by an earlier open: not ours to keep.
                if (!handle.isEmpty())
                    DesktopPortal::closeSession(m_bus, handle);
                return;
            }
            if (response != DesktopPortal::Response::success || handle.isEmpty()) {
                setState(session, State::unavailable);
                return;
            }
            session.handle = handle;
            m_bus.connect(DesktopPortal::service, handle, DesktopPortal::sessionInterface, QStringLiteral("Closed"),
                          this, SLOT(onSessionClosed(QDBusMessage)));
            bindIn(session, generation);
        });
}

void PortalGlobalShortcuts::bindIn(Session &session, int generation)
{
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(session.handle)),
                                 QVariant::fromValue(entries(session.shortcuts)), QString()};
    PortalRequest::send(
        m_bus, shortcutsInterface, QStringLiteral("BindShortcuts"), arguments, {}, this,
        [this, &session, generation](DesktopPortal::Response response, const QVariantMap &results) {
            if (generation != session.generation)
                return;
            if (response == DesktopPortal::Response::failed) {
                close(session);
                setState(session, State::unavailable);
                return;
            }
            QStringList bound;
            if (response == DesktopPortal::Response::success) {
                for (const PortalShortcutEntry &entry : portalShortcutList(results.value(QStringLiteral("shortcuts")))) {
                    const bool asked = std::any_of(session.shortcuts.cbegin(), session.shortcuts.cend(),
                                                   [&](const Shortcut &shortcut) { return shortcut.id == entry.id; });
                    if (asked)
                        bound.append(entry.id);
                }
            }
            if (bound.isEmpty()) {
                close(session);
                setState(session, State::declined);
                return;
            }
            session.boundIds = bound;
            setState(session, State::bound);
        });
}

void PortalGlobalShortcuts::close(Session &session)
{
    ++session.generation;
    session.boundIds.clear();
    if (session.handle.isEmpty())
        return;
    m_bus.disconnect(DesktopPortal::service, session.handle, DesktopPortal::sessionInterface, QStringLiteral("Closed"),
                     this, SLOT(onSessionClosed(QDBusMessage)));
    DesktopPortal::closeSession(m_bus, session.handle);
    session.handle.clear();
}

void PortalGlobalShortcuts::setState(Session &session, State state)
{
    if (session.state == state)
        return;
    const bool wasBound = session.state == State::bound;
    session.state = state;
    if (&session == &m_main)
        emit stateChanged(state);
    else if (wasBound != (state == State::bound))
        emit transientBoundChanged(state == State::bound);
}

void PortalGlobalShortcuts::end(Session &session)
{
    const bool wasBound = session.state == State::bound;
    const bool wasOpen = session.state == State::bound || session.state == State::asking;
    session.handle.clear(); // nothing left to close
    close(session);
    if (!wasOpen)
        return;
    setState(session, State::unavailable);
    if (wasBound && &session == &m_main)
        emit lost();
}

void PortalGlobalShortcuts::portalOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty()) {
        end(m_main);
        end(m_transient);
    }
    if (newOwner.isEmpty())
        return;
    // A portal that (re)started binds what was wanted, without a new dialog
    // for shortcuts the user already agreed to.
    for (Session *session : {&m_main, &m_transient}) {
        if (!session->shortcuts.isEmpty() && session->state == State::unavailable)
            open(*session);
    }
}

// Read from the message itself: the session handle and id are all that
// matter, and a typed slot would silently miss a signal whose trailing
// arguments differ from ours.
void PortalGlobalShortcuts::onActivated(const QDBusMessage &message)
{
    if (const auto id = shortcutOf(message))
        emit activated(*id);
}

void PortalGlobalShortcuts::onDeactivated(const QDBusMessage &message)
{
    if (const auto id = shortcutOf(message))
        emit deactivated(*id);
}

std::optional<QString> PortalGlobalShortcuts::shortcutOf(const QDBusMessage &message) const
{
    const QVariantList arguments = message.arguments();
    const QString handle = DesktopPortal::objectPathText(arguments.value(0));
    const QString id = arguments.value(1).toString();
    for (const Session *session : {&m_main, &m_transient}) {
        if (session->state == State::bound && session->handle == handle && session->boundIds.contains(id))
            return id;
    }
    return std::nullopt;
}

void PortalGlobalShortcuts::onSessionClosed(const QDBusMessage &message)
{
    for (Session *session : {&m_main, &m_transient}) {
        if (!session->handle.isEmpty() && session->handle == message.path())
            end(*session);
    }
}
