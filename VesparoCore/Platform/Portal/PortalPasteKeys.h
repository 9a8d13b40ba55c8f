#pragma once

#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <functional>

// The paste chord through the portal's remote keyboard, the keystroke backend
// of Wayland sessions without a writable /dev/uinput. A paste that finds no
// grant asks the desktop for one, unless the user refused before, and fails:
// the text of that take stays on the clipboard, later takes paste. Ctrl+V
// unless the caller names another chord (terminals paste with
// Ctrl+Shift+V or Shift+Insert). Main thread only.
class PortalPasteKeys {
public:
    // `keyboard` answers the keyboard to use, or none (no portals made).
    explicit PortalPasteKeys(std::function<PortalRemoteKeyboard *()> keyboard);
    // With the shared portals' keyboard.
    PortalPasteKeys();

    // False when nothing was sent.
    bool postPaste(const PortalRemoteKeyboard::Chord &chord = PortalRemoteKeyboard::pasteChord());

private:
    std::function<PortalRemoteKeyboard *()> m_keyboard;
};
