#include "Platform/Portal/PortalGlobalShortcuts.h"

#include "Platform/Portal/PortalRequest.h"
#include "Platform/Portal/PortalShortcutList.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString shortcutsKey = QStringLiteral("shortcuts");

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

const QString PortalGlobalShortcuts::sessionToken = QStringLiteral("quilvo_shortcuts");

PortalGlobalShortcuts::PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus),
      m_watcher(new QDBusServiceWatcher(DesktopPortal::service, bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    registerPortalShortcutList();
    // Queued: the application id is registered with a new portal first.
    connect(
        m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &oldOwner, const QString &newOwner) {
            portalOwnerChanged(oldOwner, newOwner);
        },
        Qt::QueuedConnection);
    for (const auto &[signal, slot] : {std::pair{"Activated", SLOT(onActivated(QDBusMessage))},
                                       std::pair{"Deactivated", SLOT(onDeactivated(QDBusMessage))},
                                       std::pair{"ShortcutsChanged", SLOT(onShortcutsChanged(QDBusMessage))}})
        m_bus.connect(DesktopPortal::service, DesktopPortal::path, shortcutsInterface, QLatin1String(signal), this,
                      slot);
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    close();
}

void PortalGlobalShortcuts::bind(const QList<Shortcut> &shortcuts)
{
    if (shortcuts == m_shortcuts
        && (m_state == State::asking || m_state == State::bound || m_state == State::declined))
        return;
    close();
    m_shortcuts = shortcuts;
    open();
}

void PortalGlobalShortcuts::retry()
{
    if (m_shortcuts.isEmpty() || m_state == State::bound)
        return;
    close();
    open();
}

void PortalGlobalShortcuts::unbind()
{
    close();
    m_shortcuts.clear();
    setState(State::idle);
}

void PortalGlobalShortcuts::open()
{
    const int generation = ++m_generation;
    setState(State::asking);
    if (m_closing > 0) {
        m_openWhenClosed = true;
        return;
    }
    createSession(generation);
}

void PortalGlobalShortcuts::createSession(int generation)
{
    // Desktops that implemented an early draft of the interface (Plasma
    // 5.27) take the list with the session and ignore BindShortcuts' list;
    // the others drop this option.
    const QVariantMap options{{QStringLiteral("session_handle_token"), sessionToken},
                              {shortcutsKey, QVariant::fromValue(entries(m_shortcuts))}};
    m_pending = PortalRequest::send(
        m_bus, shortcutsInterface, QStringLiteral("CreateSession"), {}, options, this,
        [this, generation](DesktopPortal::Response response, const QVariantMap &results) {
            if (generation != m_generation)
                return;
            const QString handle = DesktopPortal::objectPathText(results.value(QStringLiteral("session_handle")));
            if (response != DesktopPortal::Response::success || handle.isEmpty()) {
                setState(response == DesktopPortal::Response::ended ? State::failed : State::unavailable);
                return;
            }
            m_handle = handle;
            m_bus.connect(DesktopPortal::service, handle, DesktopPortal::sessionInterface, QStringLiteral("Closed"),
                          this, SLOT(onSessionClosed(QDBusMessage)));
            // Such a draft desktop answers with the shortcuts it already
            // bound; binding again would only open its settings.
            if (results.contains(shortcutsKey) && takeBound(results.value(shortcutsKey))
                && m_boundIds.size() == m_shortcuts.size()) {
                setState(State::bound);
                return;
            }
            bindIn(generation);
        });
}

void PortalGlobalShortcuts::bindIn(int generation)
{
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(m_handle)),
                                 QVariant::fromValue(entries(m_shortcuts)), QString()};
    m_pending = PortalRequest::send(
        m_bus, shortcutsInterface, QStringLiteral("BindShortcuts"), arguments, {}, this,
        [this, generation](DesktopPortal::Response response, const QVariantMap &results) {
            if (generation != m_generation)
                return;
            if (response == DesktopPortal::Response::success && takeBound(results.value(shortcutsKey))) {
                setState(State::bound);
                return;
            }
            // Cancelled, or agreed to with none bound: the user's answer.
            // Anything else is the desktop's failure, asked again later.
            const bool userDeclined =
                response == DesktopPortal::Response::success || response == DesktopPortal::Response::cancelled;
            close();
            setState(userDeclined ? State::declined : State::failed);
        });
}

bool PortalGlobalShortcuts::takeBound(const QVariant &list)
{
    QStringList bound;
    QHash<QString, QString> triggers;
    for (const PortalShortcutEntry &entry : portalShortcutList(list)) {
        const bool asked = std::any_of(m_shortcuts.cbegin(), m_shortcuts.cend(),
                                       [&](const Shortcut &shortcut) { return shortcut.id == entry.id; });
        if (!asked || bound.contains(entry.id))
            continue;
        bound.append(entry.id);
        triggers.insert(entry.id, entry.properties.value(QStringLiteral("trigger_description")).toString());
    }
    if (bound.isEmpty())
        return false;
    m_boundIds = bound;
    m_triggers = triggers;
    return true;
}

void PortalGlobalShortcuts::close()
{
    ++m_generation;
    m_openWhenClosed = false;
    m_boundIds.clear();
    m_triggers.clear();
    if (m_pending) {
        // Takes away a dialog still waiting for the user.
        m_pending->close();
        m_pending = nullptr;
    }
    if (m_handle.isEmpty())
        return;
    m_bus.disconnect(DesktopPortal::service, m_handle, DesktopPortal::sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    ++m_closing;
    DesktopPortal::closeSession(m_bus, m_handle, this, [this] {
        if (--m_closing > 0 || !m_openWhenClosed)
            return;
        m_openWhenClosed = false;
        createSession(m_generation);
    });
    m_handle.clear();
}

void PortalGlobalShortcuts::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void PortalGlobalShortcuts::end()
{
    const bool wasBound = m_state == State::bound;
    const bool wasOpen = wasBound || m_state == State::asking;
    m_handle.clear(); // nothing left to close
    m_pending = nullptr;
    close();
    if (!wasOpen)
        return;
    setState(State::unavailable);
    if (wasBound)
        emit lost();
}

void PortalGlobalShortcuts::portalOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty())
        end();
    // A portal that (re)started binds what was wanted, without a new dialog
    // for shortcuts the user already agreed to.
    if (!newOwner.isEmpty() && !m_shortcuts.isEmpty() && m_state == State::unavailable)
        open();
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

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (m_state != State::bound || DesktopPortal::objectPathText(arguments.value(0)) != m_handle)
        return;
    const QStringList before = m_boundIds;
    const QHash<QString, QString> triggersBefore = m_triggers;
    if (!takeBound(arguments.value(1))) {
        // The desktop no longer lists any of them.
        m_boundIds.clear();
        m_triggers.clear();
        setState(State::declined);
        return;
    }
    if (m_boundIds != before || m_triggers != triggersBefore)
        emit triggersChanged();
}

std::optional<QString> PortalGlobalShortcuts::shortcutOf(const QDBusMessage &message) const
{
    const QVariantList arguments = message.arguments();
    const QString handle = DesktopPortal::objectPathText(arguments.value(0));
    const QString id = arguments.value(1).toString();
    if (m_state == State::bound && !m_handle.isEmpty() && m_handle == handle && m_boundIds.contains(id))
        return id;
    return std::nullopt;
}

void PortalGlobalShortcuts::onSessionClosed(const QDBusMessage &message)
{
    if (!m_handle.isEmpty() && m_handle == message.path())
        end();
}
