#include "X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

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
}

X11Connection::~X11Connection()
{
    XCloseDisplay(m_display);
}

void X11Connection::markBroken(Display *, void *connection)
{
    static_cast<X11Connection *>(connection)->m_broken = true;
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
