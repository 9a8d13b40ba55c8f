#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

// Xlib types without the Xlib header (its macros clash with Qt's names).
struct _XDisplay;
using XDisplay = _XDisplay;
using XWindowId = unsigned long;
using XAtomId = unsigned long;

// One private Xlib connection, apart from Qt's, so the layers work whatever Qt
// platform plugin runs; closed with the object. Used on one thread only.
// Neither a lost server (Xlib's default ends the program) nor an X error of a
// trapped call (a window that vanished meanwhile) ends the process: a lost
// server marks the connection broken, and its owner skips it from then on.
class X11Connection {
public:
    // Nothing when the display cannot be opened. An empty name is $DISPLAY.
    static std::unique_ptr<X11Connection> open(const QByteArray &displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    XDisplay *display() const { return m_display; }
    bool isBroken() const { return m_broken; }
    bool isOpen() const { return !m_broken; }
    XWindowId root() const { return m_root; }
    int fileDescriptor() const;

    // The XInput2 opcode when the server has XInput 2.1 or later (raw key
    // events reach every listener whatever the grabs), else -1.
    int xinput2Opcode();

    XAtomId atom(const char *name);
    std::optional<QList<unsigned long>> cardinals(XWindowId window, XAtomId property, XAtomId type);
    // A text property (STRING or UTF8_STRING); the raw bytes, NULs kept.
    std::optional<QByteArray> bytes(XWindowId window, XAtomId property);
    // The server's current time, for requests that want a real timestamp.
    unsigned long serverTime();

    // Runs Xlib calls with errors trapped; failed() tells whether any happened.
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
    explicit X11Connection(XDisplay *display);
    static void markBroken(XDisplay *display, void *connection);

    XDisplay *m_display;
    bool m_broken = false;
    XWindowId m_root = 0;
    XWindowId m_timeWindow = 0;
};
