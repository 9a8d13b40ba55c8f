#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Xlib types without the Xlib header (its macros clash with Qt's names).
struct _XDisplay;
using XDisplay = _XDisplay;
using XWindowId = unsigned long;
using XAtomId = unsigned long;

// Our own connection to the X display named by DISPLAY, apart from Qt's, so
// the layers work whatever Qt platform plugin runs. Closed with the object.
// Main thread only. X errors (a window that vanished meanwhile) never end the
// process: every call runs with errors trapped and reads as "none".
class X11Connection {
public:
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    XDisplay *display() const { return m_display; }
    XWindowId root() const { return m_root; }
    int fileDescriptor() const;

    XAtomId atom(const char *name);
    std::optional<QList<unsigned long>> cardinals(XWindowId window, XAtomId property, XAtomId type);
    // A text property (STRING or UTF8_STRING); the raw bytes, NULs kept.
    std::optional<QByteArray> bytes(XWindowId window, XAtomId property);
    // The server's current time, for requests that want a real timestamp.
    unsigned long serverTime();

    // Runs Xlib calls with errors trapped; true when none happened.
    class ErrorTrap {
    public:
        explicit ErrorTrap(X11Connection &connection);
        ~ErrorTrap();
        // Waits for the server's answers, then tells whether any call failed.
        bool failed();

    private:
        X11Connection &m_connection;
        bool m_synced = false;
    };

private:
    XDisplay *m_display = nullptr;
    XWindowId m_root = 0;
    XWindowId m_timeWindow = 0;
};
