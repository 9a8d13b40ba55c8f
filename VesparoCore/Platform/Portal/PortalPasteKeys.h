#pragma once

#include "Platform/InsertionPlatform.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <functional>

// The paste chord through the portal's remote keyboard, the keystroke backend
// of Wayland sessions without a writable /dev/uinput, in two steps: prepare()
// does the waiting, post() sends with nothing in between, so the caller can
// look at the window and the field that get the keys between the two. A
// paste that finds no grant asks the desktop for one, unless the user
// refused before, and waits a while for the answer (Plasma grants without a
// dialog within milliseconds); a desktop that shows a dialog answers for a
// later take. Ctrl+V unless the caller names another chord (terminals paste
// with Ctrl+Shift+V or Shift+Insert). Main thread only.
class PortalPasteKeys {
public:
    using KeyboardOf = std::function<PortalRemoteKeyboard *()>;
    // Serves the event loop for this many milliseconds.
    using Wait = std::function<void(int ms)>;

    // What prepare() may wait, for the grant and for the releases of an
    // earlier paste.
    static constexpr int waitMs = 1500;

    // `keyboard` answers the keyboard to use, or none (no portals made).
    PortalPasteKeys(KeyboardOf keyboard, Wait wait);
    // With the shared portals' keyboard.
    explicit PortalPasteKeys(Wait wait);

    // Asks for the grant where there is none (unless the user refused), and
    // waits for it, serving the event loop, up to waitMs; within the same
    // bound, for an earlier paste's keys to be released. Posted when the
    // keyboard is granted, failed otherwise.
    KeyPost prepare();
    // Serves no event and waits for nothing before the first key: asks
    // `stillTarget` right before every press, and sends the chord. Posted
    // when every key went out and was answered; postedUnconfirmed when the
    // chord's key went out but not every answer came in time (the paste may
    // still land); failed when that key never left; windowChanged when
    // `stillTarget` said no (whatever was pressed is released); busy when an
    // earlier paste's keys are still being released (nothing was sent).
    KeyPost post(const std::function<bool()> &stillTarget,
                 const PortalRemoteKeyboard::Chord &chord = PortalRemoteKeyboard::pasteChord());

private:
    KeyboardOf m_keyboard;
    Wait m_wait;
};
