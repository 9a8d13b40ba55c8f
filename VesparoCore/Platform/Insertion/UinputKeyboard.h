#pragma once

#include "Platform/InsertionPlatform.h"

#include <functional>

// A virtual keyboard through /dev/uinput, for Wayland sessions where no other
// way to post keys exists. It presses keys, not characters (the compositor's
// layout decides what they mean), so it offers the paste keys only; typing
// text is not possible with it. Main thread only.
class UinputKeyboard {
public:
    // `wait` serves the event loop for the given milliseconds.
    explicit UinputKeyboard(std::function<void(int)> wait);
    ~UinputKeyboard();
    UinputKeyboard(const UinputKeyboard &) = delete;
    UinputKeyboard &operator=(const UinputKeyboard &) = delete;

    // /dev/uinput was writable and the device was made.
    bool isAvailable() const { return m_fd >= 0; }
    // False when the device is missing or refused a write.
    bool postPaste(PasteKeys keys);

private:
    bool emitEvent(int type, int code, int value);
    void waitForModifiersReleased();

    std::function<void(int)> m_wait;
    int m_fd = -1;
};
