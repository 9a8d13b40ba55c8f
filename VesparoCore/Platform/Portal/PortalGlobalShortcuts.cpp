#include "Platform/Portal/PortalGlobalShortcuts.h"

#include "Platform/Portal/PortalRegistry.h"
#include "Platform/Portal/PortalRequest.h"
#include "Platform/Portal/PortalShortcutList.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString shortcutsKey = QStringLiteral("shortcuts");
// Every desktop's portal backend owns a name in this namespace.
const QString backendNames = QStringLiteral("org.freedesktop.impl.portal.desktop*");
constexpr int shortcutsCallTimeoutMs = 10000;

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

// Plasma lists the shortcuts under the token (after the application id,
// where the portal knows one), so it reads as the application's name.
const QString PortalGlobalShortcuts::sessionToken = QStringLiteral("Quilvo");
const QList<int> PortalGlobalShortcuts::recoveryDelaysMs{500, 2000, 5000, 10000};

PortalGlobalShortcuts::PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent)
    : PortalGlobalShortcuts(bus, Connector(), parent)
{
}

PortalGlobalShortcuts::PortalGlobalShortcuts(const QDBusConnection &bus, Connector connector, QObject *parent)
    : QObject(parent), m_home(bus), m_bus(bus), m_connector(std::move(connector)),
      m_watcher(new QDBusServiceWatcher(DesktopPortal::service, bus, QDBusServiceWatcher::WatchForOwnerChange, this)),
      m_backends(new QDBusServiceWatcher(backendNames, bus, QDBusServiceWatcher::WatchForOwnerChange, this)),
      m_recovery(new QTimer(this))
{
    registerPortalShortcutList();
    m_recovery->setSingleShot(true);
    connect(m_recovery, &QTimer::timeout, this, &PortalGlobalShortcuts::recover);
    // Queued: the application id is registered with a new portal first.
    connect(
        m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &oldOwner, const QString &newOwner) {
            portalOwnerChanged(oldOwner, newOwner);
        },
        Qt::QueuedConnection);
    connect(
        m_backends, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &oldOwner, const QString &newOwner) {
            backendOwnerChanged(oldOwner, newOwner);
        },
        Qt::QueuedConnection);
    listen(true);
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    close();
    listen(false);
    m_registry.reset();
    if (!m_ownConnection.isEmpty()) {
        m_bus = m_home;
        // The portal closes what that connection still had.
        QDBusConnection::disconnectFromBus(m_ownConnection);
    }
}

void PortalGlobalShortcuts::listen(bool on)
{
    for (const auto &[signal, slot] : {std::pair{"Activated", SLOT(onActivated(QDBusMessage))},
                                       std::pair{"Deactivated", SLOT(onDeactivated(QDBusMessage))},
                                       std::pair{"ShortcutsChanged", SLOT(onShortcutsChanged(QDBusMessage))}}) {
        if (on)
            m_bus.connect(DesktopPortal::service, DesktopPortal::path, shortcutsInterface, QLatin1String(signal), this,
                          slot);
        else
            m_bus.disconnect(DesktopPortal::service, DesktopPortal::path, shortcutsInterface, QLatin1String(signal),
                             this, slot);
    }
}

void PortalGlobalShortcuts::bind(const QList<Shortcut> &shortcuts)
{
    if (shortcuts == m_shortcuts
        && (m_state == State::asking || m_state == State::bound || m_state == State::declined))
        return;
    close();
    m_shortcuts = shortcuts;
    m_recoveryAttempt = 0;
    m_recovering = false;
    open();
}

void PortalGlobalShortcuts::retry()
{
    if (m_shortcuts.isEmpty() || m_state == State::bound)
        return;
    close();
    m_recoveryAttempt = 0;
    m_recovering = false;
    open();
}

void PortalGlobalShortcuts::unbind()
{
    close();
    m_shortcuts.clear();
    setState(State::idle);
}

void PortalGlobalShortcuts::recover()
{
    m_recovery->stop();
    if (m_shortcuts.isEmpty() || m_state == State::bound || m_state == State::declined || m_state == State::idle)
        return;
    m_recovering = true;
    close();
    useNewConnection();
    open();
}

bool PortalGlobalShortcuts::scheduleRecovery()
{
    if (m_shortcuts.isEmpty() || m_recoveryAttempt >= recoveryDelaysMs.size())
        return false;
    m_recovery->start(recoveryDelaysMs.at(m_recoveryAttempt++));
    return true;
}

void PortalGlobalShortcuts::useNewConnection()
{
    if (!m_connector)
        return;
    QDBusConnection fresh = m_connector();
    if (!fresh.isConnected())
        return;
    // A registration of the first connection's kind comes first on the new
    // one: the portal takes the id only before any other call.
    const PortalRegistry *homeRegistry = PortalRegistry::of(m_home);
    const QString applicationId = homeRegistry ? homeRegistry->applicationId() : QString();
    const int answerTimeoutMs = homeRegistry ? homeRegistry->answerTimeoutMs() : 0;
    listen(false);
    m_registry.reset();
    const QString previous = std::exchange(m_ownConnection, fresh.name());
    m_bus = fresh;
    if (!applicationId.isEmpty())
        m_registry = std::make_unique<PortalRegistry>(m_bus, applicationId, answerTimeoutMs);
    listen(true);
    // The portal closes what the old connection still had.
    if (!previous.isEmpty())
        QDBusConnection::disconnectFromBus(previous);
}

void PortalGlobalShortcuts::open()
{
    m_recovery->stop();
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
                const bool failed = response == DesktopPortal::Response::ended;
                setState(failed ? State::failed : State::unavailable);
                // A portal without the interface (or that refused this
                // application) is asked again only after a loss.
                if (failed || m_recovering)
                    scheduleRecovery();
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
            if (!userDeclined)
                scheduleRecovery();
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
    m_held.clear();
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
    const bool couldConfigure = canConfigure();
    m_state = state;
    if (m_state == State::bound) {
        m_recovering = false;
        readInterfaceVersion();
    }
    emit stateChanged(state);
    if (canConfigure() != couldConfigure)
        emit configurableChanged();
}

void PortalGlobalShortcuts::readInterfaceVersion()
{
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << shortcutsInterface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, shortcutsCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() != QDBusMessage::ReplyMessage)
            return;
        const uint version = reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
        if (version == m_interfaceVersion)
            return;
        const bool couldConfigure = canConfigure();
        m_interfaceVersion = version;
        if (canConfigure() != couldConfigure)
            emit configurableChanged();
    });
}

bool PortalGlobalShortcuts::configure()
{
    if (!canConfigure())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path, shortcutsInterface,
                                                       QStringLiteral("ConfigureShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_handle)) << QString() << QVariantMap();
    // Answered at once; the desktop's settings window lives on its own.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, shortcutsCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    return true;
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
    m_interfaceVersion = 0;
    // A portal that (re)started binds what was wanted, without a new dialog
    // for shortcuts the user already agreed to.
    if (!newOwner.isEmpty() && (m_state == State::unavailable || m_state == State::failed)) {
        m_recoveryAttempt = 0;
        recover();
    }
}

void PortalGlobalShortcuts::backendOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    // The portal (1.16) neither closes the sessions of a backend that went
    // away nor tells a new one of them: ours is dead, though its handle
    // still answers.
    if (!oldOwner.isEmpty() && (m_state == State::bound || m_state == State::asking)) {
        end();
        m_recoveryAttempt = 0;
        recover();
        return;
    }
    // One that starts (again) may take what failed before.
    if (oldOwner.isEmpty() && !newOwner.isEmpty() && (m_state == State::unavailable || m_state == State::failed)) {
        m_recoveryAttempt = 0;
        recover();
    }
}

// Read from the message itself: the session handle and id are all that
// matter, and a typed slot would silently miss a signal whose trailing
// arguments differ from ours.
void PortalGlobalShortcuts::onActivated(const QDBusMessage &message)
{
    if (const auto id = shortcutOf(message)) {
        m_held.insert(*id);
        emit activated(*id);
    }
}

void PortalGlobalShortcuts::onDeactivated(const QDBusMessage &message)
{
    if (const auto id = shortcutOf(message)) {
        m_held.remove(*id);
        emit deactivated(*id);
    }
}

// Counted for the bound session only: while a binding is asked for, its
// answer carries the keys, and a session the user declined was closed.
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
        m_held.clear();
        setState(State::declined);
        return;
    }
    // No release comes for a shortcut no longer bound.
    m_held.intersect(QSet<QString>(m_boundIds.cbegin(), m_boundIds.cend()));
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
    if (m_handle.isEmpty() || m_handle != message.path())
        return;
    end();
    // Made again a moment later, a few times at most: a desktop that keeps
    // closing it is not asked without end.
    scheduleRecovery();
}
