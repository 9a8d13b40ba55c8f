#include "Platform/X11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {

// Errors of trapped calls land here (main thread only). Traps may nest; the
// outermost one installs the handler and puts the earlier one back.
int g_trappedErrors = 0;
int g_trapDepth = 0;
XErrorHandler g_previousHandler = nullptr;

int countError(Display *, XErrorEvent *)
{
    ++g_trappedErrors;
    return 0;
}

} // namespace

std::unique_ptr<X11Connection> X11Connection::open(const QByteArray &displayName)
{
    Display *display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display)
        return nullptr;
    return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display *display) : m_display(display)
{
    XSetIOErrorExitHandler(m_display, &X11Connection::markBroken, this);
    m_root = DefaultRootWindow(m_display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_timeWindow = XCreateWindow(m_display, m_root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                 &attributes);
}

X11Connection::~X11Connection()
{
    if (m_timeWindow && !m_broken)
        XDestroyWindow(m_display, m_timeWindow);
    XCloseDisplay(m_display);
}

void X11Connection::markBroken(Display *, void *connection)
{
    static_cast<X11Connection *>(connection)->m_broken = true;
}

int X11Connection::fileDescriptor() const
{
    return ConnectionNumber(m_display);
}

int X11Connection::xinput2Opcode()
{
    if (m_broken)
        return -1;
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &opcode, &firstEvent, &firstError))
        return -1;
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(m_display, &major, &minor) != Success || m_broken)
        return -1;
    if (major < 2 || (major == 2 && minor < 1))
        return -1;
    return opcode;
}

XAtomId X11Connection::atom(const char *name)
{
    return m_broken ? 0 : XInternAtom(m_display, name, False);
}

std::optional<QList<unsigned long>> X11Connection::cardinals(XWindowId window, XAtomId property, XAtomId type)
{
    if (m_broken || !window)
        return std::nullopt;
    ErrorTrap trap(*this);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(m_display, window, property, 0, 4096, False, type, &actualType, &format,
                                          &count, &after, &data);
    std::optional<QList<unsigned long>> result;
    if (status == Success && actualType == type && format == 32 && data) {
        // Xlib hands 32-bit items over as longs.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        result = QList<unsigned long>(items, items + count);
    }
    if (data)
        XFree(data);
    if (trap.failed())
        return std::nullopt;
    return result;
}

std::optional<QByteArray> X11Connection::bytes(XWindowId window, XAtomId property)
{
    if (m_broken || !window)
        return std::nullopt;
    ErrorTrap trap(*this);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(m_display, window, property, 0, 4096, False, AnyPropertyType, &actualType,
                                          &format, &count, &after, &data);
    std::optional<QByteArray> result;
    if (status == Success && format == 8 && data)
        result = QByteArray(reinterpret_cast<const char *>(data), qsizetype(count));
    if (data)
        XFree(data);
    if (trap.failed())
        return std::nullopt;
    return result;
}

unsigned long X11Connection::serverTime()
{
    if (m_broken || !m_timeWindow)
        return CurrentTime;
    // A zero-length append changes nothing but makes the server report its time.
    const Atom property = atom("_QUILVO_TIME");
    unsigned char nothing = 0;
    XChangeProperty(m_display, m_timeWindow, property, XA_STRING, 8, PropModeAppend, &nothing, 0);
    XEvent event;
    XWindowEvent(m_display, m_timeWindow, PropertyChangeMask, &event);
    return event.xproperty.time;
}

X11Connection::ErrorTrap::ErrorTrap(X11Connection &connection) : m_connection(connection)
{
    XSync(m_connection.m_display, False);
    g_trappedErrors = 0;
    if (g_trapDepth++ == 0)
        g_previousHandler = XSetErrorHandler(countError);
}

bool X11Connection::ErrorTrap::failed()
{
    XSync(m_connection.m_display, False);
    m_synced = true;
    return g_trappedErrors > 0;
}

X11Connection::ErrorTrap::~ErrorTrap()
{
    if (!m_synced)
        XSync(m_connection.m_display, False);
    if (--g_trapDepth == 0)
        XSetErrorHandler(g_previousHandler);
}
