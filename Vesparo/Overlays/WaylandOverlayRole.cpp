#include "WaylandOverlayRole.h"

#include "plasma-shell-client-protocol.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace {

// Plasma's shell global, bound once on a queue of our own so that nothing of
// it mixes with Qt's events.
struct PlasmaShell {
    bool asked = false;
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    org_kde_plasma_shell *shell = nullptr;
    uint32_t version = 0;
};

PlasmaShell &plasmaShell()
{
    static PlasmaShell shell;
    return shell;
}

// Qt's own objects by name: its wl_display, a window's wl_surface.
void *nativeResource(const char *name, QWindow *window = nullptr)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return window ? native->nativeResourceForWindow(name, window) : native->nativeResourceForIntegration(name);
}

void announced(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *plasma = static_cast<PlasmaShell *>(data);
    if (plasma->shell || std::strcmp(interface, org_kde_plasma_shell_interface.name) != 0)
        return;
    plasma->version = std::min(version, uint32_t(org_kde_plasma_shell_interface.version));
    plasma->shell = static_cast<org_kde_plasma_shell *>(
        wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, plasma->version));
}

void removed(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener{announced, removed};

PlasmaShell &boundShell()
{
    PlasmaShell &plasma = plasmaShell();
    if (plasma.asked)
        return plasma;
    plasma.asked = true;
    if (!WaylandOverlayRole::isWayland())
        return plasma;
    plasma.display = static_cast<wl_display *>(nativeResource("wl_display"));
    if (!plasma.display)
        return plasma;
    plasma.queue = wl_display_create_queue(plasma.display);
    // The registry is made on our queue from the start, so Qt's thread never
    // reads its events into its own.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(plasma.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), plasma.queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &registryListener, &plasma);
    // The compositor's list of globals: one round on the local socket.
    if (wl_display_roundtrip_queue(plasma.display, plasma.queue) < 0)
        plasma.shell = nullptr;
    wl_registry_destroy(registry);
    return plasma;
}

} // namespace

bool WaylandOverlayRole::isWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool WaylandOverlayRole::isOffered()
{
    return boundShell().shell != nullptr;
}

WaylandOverlayRole::WaylandOverlayRole(QWidget &window) : m_window(window) {}

WaylandOverlayRole::~WaylandOverlayRole()
{
    detach();
}

bool WaylandOverlayRole::attach()
{
    detach();
    PlasmaShell &plasma = boundShell();
    QWindow *window = m_window.windowHandle();
    auto *surface = window ? static_cast<wl_surface *>(nativeResource("surface", window)) : nullptr;
    if (!plasma.shell || !surface)
        return false;
    m_role = org_kde_plasma_shell_get_surface(plasma.shell, surface);
    org_kde_plasma_surface_set_role(m_role, ORG_KDE_PLASMA_SURFACE_ROLE_NOTIFICATION);
    if (plasma.version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_TASKBAR_SINCE_VERSION)
        org_kde_plasma_surface_set_skip_taskbar(m_role, 1);
    if (plasma.version >= ORG_KDE_PLASMA_SURFACE_SET_PANEL_TAKES_FOCUS_SINCE_VERSION)
        org_kde_plasma_surface_set_panel_takes_focus(m_role, 0);
    if (plasma.version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_SWITCHER_SINCE_VERSION)
        org_kde_plasma_surface_set_skip_switcher(m_role, 1);
    setPosition(m_window.pos());
    return true;
}

void WaylandOverlayRole::detach()
{
    if (!m_role)
        return;
    org_kde_plasma_surface_destroy(m_role);
    m_role = nullptr;
    wl_display_flush(plasmaShell().display);
}

void WaylandOverlayRole::setPosition(const QPoint &position)
{
    if (!m_role)
        return;
    org_kde_plasma_surface_set_position(m_role, position.x(), position.y());
    wl_display_flush(plasmaShell().display);
}
