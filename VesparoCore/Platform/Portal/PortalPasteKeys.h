#pragma once

#include "Platform/InsertionPlatform.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <functional>

class PortalGlobalShortcuts;

// The paste chord through the portal's remote keyboard, the keystroke backend
// of Wayland sessions without a writable /dev/uinput. A paste that finds no
// grant asks the desktop for one, unless the user refused before, and waits
// a while for the answer (Plasma grants without a dialog within
// milliseconds); a desktop that shows a dialog answers for a later take.
// Ctrl+V unless the caller names another chord (terminals paste with
// Ctrl+Shift+V or Shift+Insert). Main thread only.
class PortalPasteKeys {
public:
    using KeyboardOf = std::function<PortalRemoteKeyboard *()>;
    using ShortcutsOf = std::function<const PortalGlobalShortcuts *()>;
    // Serves the event loop for this many milliseconds.
    using Wait = std::function<void(int ms)>;

    // What the waits before the look (for the grant, then for the
    // shortcut's keys to come up) may take together.
    static constexpr int waitMs = 1500;

    // `keyboard` answers the keyboard to use, or none (no portals made);
    // `shortcuts` the desktop's shortcuts whose keys must be up first, or none.
    PortalPasteKeys(KeyboardOf keyboard, ShortcutsOf shortcuts, Wait wait);
    // With the shared portals' keyboard and shortcuts.
    explicit PortalPasteKeys(Wait wait);

    // Waits for the grant (serving the event loop). Failed without one in
    // time.
    KeyPost prepare();
    // With nothing in between that waits, looks (`stillTarget`) and sends
    // the whole chord.
    KeyPost post(const std::function<bool()> &stillTarget,
                 const PortalRemoteKeyboard::Chord &chord = PortalRemoteKeyboard::pasteChord());

private:
    KeyboardOf m_keyboard;
    ShortcutsOf m_shortcuts;
    Wait m_wait;
};
