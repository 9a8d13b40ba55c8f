#include "X11KeySource.h"

#include "X11Connection.h"
#include "X11KeyboardLayout.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace {

// The modifier bit that Num Lock sets on this display (usually Mod2), 0 when none.
unsigned int numLockMask(Display *display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    if (numLock == 0)
        return 0;
    unsigned int mask = 0;
    if (XModifierKeymap *map = XGetModifierMapping(display)) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                    mask = 1u << modifier;
            }
        }
        XFreeModifiermap(map);
    }
    return mask;
}

} // namespace

X11KeySource::X11KeySource(QByteArray displayName) : m_displayName(std::move(displayName)) {}

X11KeySource::~X11KeySource()
{
    stop();
}

bool X11KeySource::isUsable(const QByteArray &displayName)
{
    const std::unique_ptr<X11Connection> connection = X11Connection::open(displayName);
    return connection && connection->xinput2Opcode() >= 0;
}

bool X11KeySource::start(EventHandler handler)
{
    m_handler = std::move(handler);
    if (isRunning())
        return true;
    stop();

    std::unique_ptr<X11Connection> connection = X11Connection::open(m_displayName);
    if (!connection)
        return false;
    const int opcode = connection->xinput2Opcode();
    if (opcode < 0)
        return false;

    Display *display = connection->display();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    if (connection->isBroken())
        return false;

    m_layout = std::make_unique<X11KeyboardLayout>(display);
    m_connection = std::move(connection);
    m_xinputOpcode = opcode;
    m_tracker.reset();
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readEvents(); });
    // XSync may already have queued events that no socket activity will announce.
    scheduleRead();
    return true;
}

void X11KeySource::stop()
{
    ++*m_generation;
    releaseEscape();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_layout.reset();
    m_connection.reset();
    m_xinputOpcode = -1;
    m_tracker.reset();
}

bool X11KeySource::isRunning() const
{
    return m_connection && !m_connection->isBroken();
}

void X11KeySource::scheduleRead()
{
    if (m_notifier)
        QTimer::singleShot(0, m_notifier, [this] { readEvents(); });
}

void X11KeySource::readEvents()
{
    if (!m_connection)
        return;
    Display *display = m_connection->display();
    std::vector<ShortcutKeyEvent> events;
    // Read everything first: the handler may stop this source.
    while (!m_connection->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (m_layout->handleEvent(event))
            continue;
        // Everything else (the core events of a grabbed Escape) is dropped.
        if (event.type != GenericEvent || event.xcookie.extension != m_xinputOpcode)
            continue;
        if (!XGetEventData(display, &event.xcookie))
            continue;
        const int type = event.xcookie.evtype;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
            const int linuxCode = raw->detail - LinuxKeyCodes::x11KeycodeOffset;
            if (auto translated = m_tracker.translate(linuxCode, type == XI_RawKeyPress)) {
                if (translated->type == ShortcutKeyEvent::Type::flagsChanged)
                    translated->isAltGr = m_layout->isAltGr(raw->detail);
                events.push_back(*translated);
            }
        }
        XFreeEventData(display, &event.xcookie);
    }
    if (m_connection->isBroken() && m_notifier)
        m_notifier->setEnabled(false);

    const std::shared_ptr<quint64> generation = m_generation;
    const quint64 current = *generation;
    for (const ShortcutKeyEvent &event : events) {
        // Checked first: stop() and the destructor bump it before `this` changes.
        if (*generation != current || !m_handler)
            return;
        const EventHandler handler = m_handler; // the handler may replace itself
        handler(event);
    }
}

void X11KeySource::changeEscapeGrab(bool grab, bool *allSucceeded)
{
    Display *display = m_connection->display();
    xcb_connection_t *connection = XGetXCBConnection(display);
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    if (escape == 0) {
        *allSucceeded = false;
        return;
    }
    const unsigned int numLock = numLockMask(display);
    std::vector<uint16_t> variants{0, uint16_t(LockMask)};
    if (numLock != 0) {
        variants.push_back(uint16_t(numLock));
        variants.push_back(uint16_t(numLock | LockMask));
    }
    const xcb_window_t root = xcb_window_t(DefaultRootWindow(display));
    XFlush(display);
    *allSucceeded = true;
    for (const uint16_t modifiers : variants) {
        const xcb_void_cookie_t cookie = grab
            ? xcb_grab_key_checked(connection, 0, root, modifiers, escape, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
            : xcb_ungrab_key_checked(connection, escape, root, modifiers);
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            std::free(error);
            *allSucceeded = false;
        }
    }
    // Replies were read past Xlib's queue; look at it again.
    scheduleRead();
}

bool X11KeySource::grabEscape()
{
    if (!isRunning())
        return false;
    if (m_escapeGrabbed)
        return true;
    bool succeeded = false;
    changeEscapeGrab(true, &succeeded);
    if (!succeeded) {
        // Another client holds Escape (BadAccess): take none of it.
        bool ignored = false;
        changeEscapeGrab(false, &ignored);
        return false;
    }
    m_escapeGrabbed = true;
    return true;
}

void X11KeySource::releaseEscape()
{
    if (!m_escapeGrabbed)
        return;
    m_escapeGrabbed = false;
    if (isRunning()) {
        bool ignored = false;
        changeEscapeGrab(false, &ignored);
    }
}
