#pragma once

#include "Platform/InsertionPlatform.h"

#include <functional>
#include <optional>
#include <vector>

// A virtual keyboard through /dev/uinput, for Wayland sessions where no other
// way to post keys exists. It presses keys, not characters: the compositor's
// keyboard map decides what they mean, so each key of a paste chord is looked
// up there first (on Dvorak, Ctrl+V is the key that is "." on QWERTY). It
// offers the paste keys only; typing text is not possible with it. It waits
// for nothing: keys of another device cannot be lifted from here, so the
// caller waits for them first (WaylandPasteKeys). Main thread only.
class UinputKeyboard {
public:
    // The evdev code of the key that gives a key symbol on the session's
    // keyboard map; none when that cannot be known.
    using KeyLookup = std::function<std::optional<int>(quint32 keysym)>;

    explicit UinputKeyboard(KeyLookup lookup);
    // Writes its events to `fd` (taken over) instead of a device of its own.
    UinputKeyboard(int fd, KeyLookup lookup);
    ~UinputKeyboard();
    UinputKeyboard(const UinputKeyboard &) = delete;
    UinputKeyboard &operator=(const UinputKeyboard &) = delete;

    // /dev/uinput was writable and the device was made.
    bool isAvailable() const { return m_fd >= 0; }
    // Every key of the chord is found on the keyboard map.
    bool canPost(PasteKeys keys) const;
    // Failed when the device is missing, a key of the chord is not found on
    // the keyboard map (then nothing was posted) or the device refused a
    // write. `stillTarget` is asked right before the first key, and nothing
    // goes out unless it says yes.
    KeyPost postPaste(PasteKeys keys, const std::function<bool()> &stillTarget);

private:
    // Key codes, modifiers first, the last one the key they modify.
    std::optional<std::vector<int>> chord(PasteKeys keys) const;
    bool emitEvent(int type, int code, int value);

    KeyLookup m_lookup;
    int m_fd = -1;
};
