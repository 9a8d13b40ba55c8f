#pragma once

#include "ShortcutKeyEvent.h"

#include <functional>
#include <memory>

// Every key of the keyboard, whatever window has the focus, as
// ShortcutKeyEvents. Backends: XInput2 raw events on X11, readable evdev
// keyboards on Wayland. Used on the main thread only; events are delivered
// there, one call per event, in the order they happened. A source keeps no
// record of the keys it saw.
class GlobalKeySource {
public:
    using EventHandler = std::function<void(const ShortcutKeyEvent &)>;

    virtual ~GlobalKeySource() = default;

    // Starts reading; false when no key can be read (no display, no XInput2,
    // no readable keyboard). Starting a running source only replaces the handler.
    virtual bool start(EventHandler handler) = 0;
    // Stops reading and releases an Escape grab. Harmless when stopped; may be
    // called from inside the handler.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Withholds Escape from every window until releaseEscape() or stop(); its
    // key events still reach the handler. False when that cannot be done
    // (another client holds the key, or the backend cannot withhold keys).
    virtual bool grabEscape() = 0;
    virtual void releaseEscape() = 0;
};

// The source for this session (see DesktopSession.h), or none when the
// session has no keyboard the program can read.
std::unique_ptr<GlobalKeySource> createGlobalKeySource();
