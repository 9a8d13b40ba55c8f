#include "X11KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

X11KeyboardLayout::X11KeyboardLayout(Display *display) : m_display(display)
{
    int opcode = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(m_display, &opcode, &m_eventBase, &error, &major, &minor)) {
        m_eventBase = -1;
        return;
    }
    const unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(m_display, XkbUseCoreKbd, changes, changes);
    XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    loadKeymap();
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    if (m_keymap)
        XkbFreeKeyboard(m_keymap, 0, True);
}

void X11KeyboardLayout::loadKeymap()
{
    if (m_keymap)
        XkbFreeKeyboard(m_keymap, 0, True);
    m_keymap = XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success)
        m_group = state.group;
}

bool X11KeyboardLayout::handleEvent(const XEvent &event)
{
    if (event.type == MappingNotify) {
        loadKeymap();
        return true;
    }
    if (m_eventBase < 0 || event.type != m_eventBase)
        return false;
    const auto &xkb = reinterpret_cast<const XkbEvent &>(event);
    switch (xkb.any.xkb_type) {
    case XkbNewKeyboardNotify:
    case XkbMapNotify:
        loadKeymap();
        break;
    case XkbStateNotify:
        m_group = xkb.state.group;
        break;
    default:
        break;
    }
    return true;
}

bool X11KeyboardLayout::isAltGr(int x11Keycode) const
{
    if (!m_keymap || !m_keymap->map || x11Keycode < m_keymap->min_key_code || x11Keycode > m_keymap->max_key_code)
        return false;
    const auto keycode = KeyCode(x11Keycode);
    const int groups = XkbKeyNumGroups(m_keymap, keycode);
    if (groups <= 0)
        return false;
    // A group past the key's own wraps round, the default for such keys.
    const int group = m_group % groups;
    const KeySym symbol = XkbKeySymEntry(m_keymap, keycode, 0, group);
    return symbol == XK_ISO_Level3_Shift || symbol == XK_Mode_switch;
}
