#pragma once

// Xlib types without the Xlib header (its macros clash with Qt's names).
struct _XDisplay;
union _XEvent;
struct _XkbDesc;

// Which keys the display's current keyboard layout makes AltGr (a level-3
// or group shift: ISO_Level3_Shift or Mode_switch as the key's own symbol),
// followed through layout and group changes. Lives on a connection of its
// owner's and reads only events it selected there; used on that
// connection's thread. Without the XKB extension no key is AltGr.
class X11KeyboardLayout {
public:
    explicit X11KeyboardLayout(_XDisplay *display);
    ~X11KeyboardLayout();
    X11KeyboardLayout(const X11KeyboardLayout &) = delete;
    X11KeyboardLayout &operator=(const X11KeyboardLayout &) = delete;

    // Takes in a layout, group or mapping change; false for any other event.
    bool handleEvent(const _XEvent &event);
    bool isAltGr(int x11Keycode) const;

private:
    void loadKeymap();

    _XDisplay *m_display;
    int m_eventBase = -1;
    _XkbDesc *m_keymap = nullptr;
    int m_group = 0;
};
