#include "PermissionCenter.h"

#include "Integration/RepeatingTimer.h"
#include "Platform/PermissionProbes.h"
#include "Integration/DesktopShortcutFeed.h"
#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"
#include "Platform/SystemPermissionProbes.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

using namespace std::chrono_literals;

namespace {

constexpr auto pollInterval = 800ms;

} // namespace

PermissionCenter::PermissionCenter(QObject *parent)
    : PermissionCenter(std::make_unique<SystemPermissionProbes>(), std::make_unique<QtRepeatingTimer>(), parent)
{
}

PermissionCenter::PermissionCenter(std::unique_ptr<PermissionProbes> probes, std::unique_ptr<RepeatingTimer> pollTimer,
                                   QObject *parent)
    : QObject(parent), m_probes(std::move(probes)), m_pollTimer(std::move(pollTimer))
{
    // An answer learnt in the background is published when it arrives.
    m_probes->setChangeHandler([this] { refresh(); });
    refresh();
    startLivePolling();
    observeAppLifecycle();
}

PermissionCenter::~PermissionCenter()
{
    m_pollTimer->stop(); // the lifecycle connections end with this object
}

bool PermissionCenter::isPolling() const
{
    return m_pollTimer->isActive();
}

void PermissionCenter::refresh()
{
    const bool microphone = m_probes->microphoneAvailable();
    if (microphone != m_microphoneGranted) {
        m_microphoneGranted = microphone;
        emit microphoneGrantedChanged(microphone);
    }
    const bool accessibility = m_probes->accessibilityEnabled();
    if (accessibility != m_accessibilityGranted) {
        m_accessibilityGranted = accessibility;
        emit accessibilityGrantedChanged(accessibility);
    }
    // The monitor reads no keys through the accessibility bus, so that grant
    // does not count for input monitoring.
    const bool inputMonitoring = m_probes->inputMonitoringAvailable()
        || (m_portals && m_portals->shortcuts().state() == PortalGlobalShortcuts::State::bound);
    if (inputMonitoring != m_inputMonitoringGranted) {
        m_inputMonitoringGranted = inputMonitoring;
        emit inputMonitoringGrantedChanged(inputMonitoring);
    }
    const bool needsKey = m_portals && m_portals->shortcuts().state() == PortalGlobalShortcuts::State::bound
        && m_portals->shortcuts().boundIds().contains(DesktopShortcutFeed::dictationId)
        && m_portals->shortcuts().triggerDescription(DesktopShortcutFeed::dictationId).isEmpty();
    if (needsKey != m_desktopShortcutNeedsKey) {
        m_desktopShortcutNeedsKey = needsKey;
        emit desktopShortcutNeedsKeyChanged(needsKey);
    }
    const bool keyboardControl = m_probes->keyboardControlAvailable() || (m_portals && m_portals->keyboard().isGranted());
    if (keyboardControl != m_keyboardControlGranted) {
        m_keyboardControlGranted = keyboardControl;
        emit keyboardControlGrantedChanged(keyboardControl);
    }
    if (isAllGranted())
        m_pollTimer->stop();
}

void PermissionCenter::startLivePolling()
{
    if (isAllGranted())
        return;
    m_pollTimer->stop();
    m_pollTimer->start(pollInterval, [this] { refresh(); });
}

void PermissionCenter::observeAppLifecycle()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationActivity();
    });
    connect(application, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window)
            applicationActivity();
    });
}

void PermissionCenter::applicationActivity()
{
    // Later on the main thread, as the activation itself is still being handled.
    QTimer::singleShot(0, this, [this] {
        refresh();
        if (!isAllGranted())
            startLivePolling();
    });
}

void PermissionCenter::requestMicrophoneAccess()
{
    m_microphoneGranted = m_probes->microphoneAvailable();
    emit microphoneGrantedChanged(m_microphoneGranted);
    refresh();
}

void PermissionCenter::openAccessibilitySettingsIfNeeded()
{
    if (m_probes->accessibilityEnabled()) {
        refresh();
        return;
    }
    // The probes die with the centre, and with them any answer still due.
    m_probes->turnOnAccessibility([this](bool enabled) {
        if (!enabled)
            emit settingsGuidanceRequested(Permission::accessibility);
        refresh();
    });
}

void PermissionCenter::setDesktopPortals(DesktopPortals *portals)
{
    if (m_portals) {
        disconnect(&m_portals->shortcuts(), nullptr, this, nullptr);
        disconnect(&m_portals->keyboard(), nullptr, this, nullptr);
    }
    m_portals = portals;
    if (m_portals) {
        // Grants arrive when the user answers the desktop's dialog.
        connect(&m_portals->shortcuts(), &PortalGlobalShortcuts::stateChanged, this, &PermissionCenter::refresh);
        connect(&m_portals->shortcuts(), &PortalGlobalShortcuts::triggersChanged, this, &PermissionCenter::refresh);
        connect(&m_portals->keyboard(), &PortalRemoteKeyboard::stateChanged, this, &PermissionCenter::refresh);
    }
    refresh();
}

void PermissionCenter::requestInputMonitoringAccess()
{
    if (!m_inputMonitoringGranted) {
        const auto portalState = m_portals ? m_portals->shortcuts().state() : PortalGlobalShortcuts::State::unavailable;
        // Asked again after a decline or a failure, and while a dialog waits
        // (it may be hidden): that one is withdrawn.
        if (portalState == PortalGlobalShortcuts::State::declined || portalState == PortalGlobalShortcuts::State::failed
            || portalState == PortalGlobalShortcuts::State::asking)
            m_portals->shortcuts().retry();
        else
            emit settingsGuidanceRequested(Permission::inputMonitoring);
    }
    refresh();
}

void PermissionCenter::requestKeyboardControlAccess()
{
    if (!m_keyboardControlGranted) {
        const auto portalState = m_portals ? m_portals->keyboard().state() : PortalRemoteKeyboard::State::unavailable;
        if (portalState == PortalRemoteKeyboard::State::unavailable)
            emit settingsGuidanceRequested(Permission::keyboardControl);
        else
            m_portals->keyboard().request(); // a dialog still up is withdrawn and shown anew
    }
    refresh();
}
