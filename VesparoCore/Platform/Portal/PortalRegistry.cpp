#include "Platform/Portal/PortalRegistry.h"

#include "Platform/Portal/PortalRequest.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QHash>

namespace {

const QString registryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");

QHash<QString, PortalRegistry *> &registries()
{
    static QHash<QString, PortalRegistry *> byConnection;
    return byConnection;
}

} // namespace

PortalRegistry::PortalRegistry(const QDBusConnection &bus, const QString &applicationId, int answerTimeoutMs,
                               QObject *parent)
    : QObject(parent), m_bus(bus), m_applicationId(applicationId),
      m_watcher(new QDBusServiceWatcher(DesktopPortal::service, bus, QDBusServiceWatcher::WatchForOwnerChange, this)),
      m_answerTimeoutMs(answerTimeoutMs)
{
    registries().insert(m_bus.name(), this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { portalOwnerChanged(newOwner); });
    sendRegister();
}

PortalRegistry::~PortalRegistry()
{
    if (registries().value(m_bus.name()) == this)
        registries().remove(m_bus.name());
    // Nothing waits for an answer that will not come.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[context, work] : waiting) {
        if (context)
            work();
    }
}

PortalRegistry *PortalRegistry::of(const QDBusConnection &bus)
{
    return registries().value(bus.name());
}

void PortalRegistry::sendRegister()
{
    setState(State::registering);
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path, registryInterface,
                                                       QStringLiteral("Register"));
    call << m_applicationId << QVariantMap();
    delete m_pending;
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_answerTimeoutMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        if (finished != m_pending)
            return;
        m_pending = nullptr;
        finished->deleteLater();
        answered(finished->reply());
    });
}

void PortalRegistry::waitForAnswer()
{
    if (!m_pending)
        return;
    m_pending->waitForFinished();
    if (!m_pending)
        return;
    QDBusPendingCallWatcher *finished = std::exchange(m_pending, nullptr);
    finished->deleteLater();
    answered(finished->reply());
}

void PortalRegistry::answered(const QDBusMessage &reply)
{
    m_ownerUnknown = false;
    m_portalOwner = reply.service();
    if (reply.type() != QDBusMessage::ErrorMessage) {
        setState(State::registered);
        return;
    }
    const QString error = reply.errorName();
    if (error == QDBusError::errorString(QDBusError::ServiceUnknown)
        || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        m_portalOwner.clear();
        setState(State::noPortal);
    } else if (error == QDBusError::errorString(QDBusError::NoReply)
               || error == QDBusError::errorString(QDBusError::Timeout)) {
        m_portalOwner.clear();
        m_ownerUnknown = true;
        setState(State::noPortal);
    } else if (error == QDBusError::errorString(QDBusError::UnknownInterface)
               || error == QDBusError::errorString(QDBusError::UnknownMethod)
               || error == QDBusError::errorString(QDBusError::UnknownObject)) {
        setState(State::notOffered);
    } else {
        m_refusal = reply.errorMessage();
        qWarning().noquote() << "Quilvo: The desktop portal refused the application id" << m_applicationId << "("
                             << m_refusal << ")";
        setState(State::refused);
    }
}

void PortalRegistry::portalOwnerChanged(const QString &newOwner)
{
    if (newOwner.isEmpty()) {
        // Gone, and with it what it knew of us.
        if (!m_ownerUnknown)
            m_portalOwner.clear();
        return;
    }
    if (newOwner == m_portalOwner)
        return;
    if (m_ownerUnknown) {
        // The portal our unanswered call started: it has read that call.
        m_ownerUnknown = false;
        m_portalOwner = newOwner;
        return;
    }
    if (m_pending)
        return; // the call on its way reaches the new portal
    sendRegister();
}

void PortalRegistry::whenSettled(QObject *context, std::function<void()> work)
{
    if (m_state != State::registering) {
        work();
        return;
    }
    m_waiting.append({context, std::move(work)});
}

void PortalRegistry::setState(State state)
{
    if (m_state != state) {
        m_state = state;
        emit stateChanged(state);
    }
    if (m_state == State::registering)
        return;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[context, work] : waiting) {
        if (context)
            work();
    }
}
