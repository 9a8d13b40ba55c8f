#include "X11OverlaySupport.h"

#include "Platform/X11/X11Connection.h"

#include <QGuiApplication>
#include <QList>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *qtDisplay()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

namespace X11OverlaySupport {

bool isX11()
{
    return qtDisplay() != nullptr;
}

void prepareForMapping(QWidget *window)
{
    Display *display = qtDisplay();
    if (!display || !window)
        return;
    // Qt's own connection, so the properties are in place before its map request.
    const Window id = Window(window->winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom wanted[] = {
        XInternAtom(display, "_NET_WM_STATE_STICKY", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False),
        XInternAtom(display, "_NET_WM_STATE_ABOVE", False),
    };
    XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(wanted), int(std::size(wanted)));
    // Sticky for window managers that read the desktop number instead.
    const unsigned long allDesktops = 0xFFFFFFFFul;
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    XFlush(display);
    setNotificationType(window);
}

void setNotificationType(QWidget *window)
{
    Display *display = qtDisplay();
    if (!display || !window || !window->windowHandle())
        return;
    const Atom types[] = {
        XInternAtom(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False),
        XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False),
    };
    XChangeProperty(display, Window(window->winId()), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<const unsigned char *>(types), int(std::size(types)));
    XFlush(display);
}

bool compositingManagerRunning()
{
    Display *display = qtDisplay();
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
}

} // namespace X11OverlaySupport

X11DesktopWatcher::X11DesktopWatcher(QObject *parent) : QObject(parent)
{
    if (!X11OverlaySupport::isX11())
        return;
    std::unique_ptr<X11Connection> connection = X11Connection::open();
    if (!connection)
        return;
    Display *display = connection->display();
    m_activeWindowAtom = connection->atom("_NET_ACTIVE_WINDOW");
    m_currentDesktopAtom = connection->atom("_NET_CURRENT_DESKTOP");
    XSelectInput(display, connection->root(), PropertyChangeMask);
    XFlush(display);
    m_connection = std::move(connection);
    m_notifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11DesktopWatcher::readEvents);
}

X11DesktopWatcher::~X11DesktopWatcher() = default;

bool X11DesktopWatcher::isWatching() const
{
    return m_connection && m_connection->isOpen();
}

void X11DesktopWatcher::readEvents()
{
    if (!isWatching()) {
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    Display *display = m_connection->display();
    bool changed = false;
    while (!m_connection->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify
            && (event.xproperty.atom == m_activeWindowAtom || event.xproperty.atom == m_currentDesktopAtom))
            changed = true;
    }
    if (m_connection->isBroken() && m_notifier)
        m_notifier->setEnabled(false);
    if (changed)
        emit desktopChanged();
}

std::optional<QPoint> X11DesktopWatcher::activeWindowCenter()
{
    if (!isWatching())
        return std::nullopt;
    const std::optional<QList<unsigned long>> active =
        m_connection->cardinals(m_connection->root(), m_activeWindowAtom, XA_WINDOW);
    if (!active || active->isEmpty() || active->first() == 0)
        return std::nullopt;
    const Window window = Window(active->first());
    Display *display = m_connection->display();
    X11Connection::ErrorTrap trap(*m_connection);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    const Bool translated = XTranslateCoordinates(display, window, m_connection->root(), attributes.width / 2,
                                                  attributes.height / 2, &x, &y, &child);
    if (trap.failed() || !translated)
        return std::nullopt;
    return QPoint(x, y);
}
