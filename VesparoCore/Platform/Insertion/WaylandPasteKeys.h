#pragma once

#include "Platform/InsertionPlatform.h"

#include <QList>

#include <functional>
#include <memory>

class PortalPasteKeys;
class UinputKeyboard;

// The paste keys of a Wayland session: a uinput keyboard where /dev/uinput is
// writable and the chord's keys are on the compositor's keyboard map, else the
// desktop portal's remote keyboard (by key symbol). Made ready before the
// caller's last look at the field: the portal's grant first, then every key
// the user is known to hold, from every source there is (a modifier on a
// keyboard under /dev/input this process can read, a shortcut the desktop
// reports held), so that the paste does not reach the application as another
// shortcut (Ctrl+Alt+V). Neither route can lift another device's keys: a key
// held past heldKeysWaitMs is held on purpose, and the keys go all the same.
// The post then waits for nothing before its first key. Main thread only.
class WaylandPasteKeys {
public:
    // Serves the event loop for this many milliseconds.
    using Wait = std::function<void(int ms)>;
    // Whether one source of key reports tells of a key held now.
    using HeldKeys = std::function<bool()>;

    static constexpr int heldKeysWaitMs = 1500;

    // Either route may be missing (null).
    WaylandPasteKeys(std::unique_ptr<UinputKeyboard> uinput, std::unique_ptr<PortalPasteKeys> portal,
                     QList<HeldKeys> held, Wait wait);
    ~WaylandPasteKeys();
    WaylandPasteKeys(const WaylandPasteKeys &) = delete;
    WaylandPasteKeys &operator=(const WaylandPasteKeys &) = delete;

    // The grant, then the held keys (see the class comment). Failed when no
    // route can post these keys.
    KeyPost prepare(PasteKeys keys);
    // The keys, on the route prepare() chose if it still can; `stillTarget`
    // is asked right before each key that goes down.
    KeyPost post(PasteKeys keys, const std::function<bool()> &stillTarget);

    // A modifier key is down on a keyboard under /dev/input that this
    // process can read; false where it can read none.
    static bool modifierDownOnReadableKeyboard();

private:
    bool uinputCanPost(PasteKeys keys) const;

    std::unique_ptr<UinputKeyboard> m_uinput;
    std::unique_ptr<PortalPasteKeys> m_portal;
    QList<HeldKeys> m_held;
    Wait m_wait;
};
