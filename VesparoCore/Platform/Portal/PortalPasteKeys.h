#pragma once

#include <functional>

class PortalRemoteKeyboard;

// The paste chord through the portal's remote keyboard, the keystroke backend
// of Wayland sessions without a writable /dev/uinput. A paste that finds no
// grant asks the desktop for one, unless the user refused before, and fails:
// the text of that take stays on the clipboard, later takes paste. Main
// thread only.
class PortalPasteKeys {
public:
    // `keyboard` answers the keyboard to use, or none (no portals made).
    explicit PortalPasteKeys(std::function<PortalRemoteKeyboard *()> keyboard);
    // With the shared portals' keyboard.
    PortalPasteKeys();

    // False when nothing was sent.
    bool postPaste();

private:
    std::function<PortalRemoteKeyboard *()> m_keyboard;
};
