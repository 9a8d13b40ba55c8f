#pragma once

#include <QByteArray>

#include <memory>

typedef struct _XDisplay Display;

// One private Xlib connection, closed when the owner goes. A lost server does
// not end the program (Xlib's default): the connection is marked broken and
// every later use of it is skipped by its owner.
class X11Connection {
public:
    // Nothing when the display cannot be opened. An empty name is $DISPLAY.
    static std::unique_ptr<X11Connection> open(const QByteArray &displayName);
    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    Display *display() const { return m_display; }
    bool isBroken() const { return m_broken; }

    // The XInput2 opcode when the server has XInput 2.1 or later (raw key
    // events reach every listener whatever the grabs), else -1.
    int xinput2Opcode();

private:
    explicit X11Connection(Display *display);
    static void markBroken(Display *display, void *connection);

    Display *m_display;
    bool m_broken = false;
};
