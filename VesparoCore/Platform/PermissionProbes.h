#pragma once

// The three questions the permission centre asks the system, and the one
// grant it can make itself. Called on the main thread; each answer must come
// quickly (a bounded D-Bus call at most), since the centre polls.
class PermissionProbes {
public:
    virtual ~PermissionProbes() = default;

    // A default audio input exists.
    virtual bool microphoneAvailable() = 0;
    // Assistive technologies are on and their bus answers.
    virtual bool accessibilityEnabled() = 0;
    // Keys of other applications can be read (what the shortcut monitor needs).
    virtual bool inputMonitoringAvailable() = 0;
    // Turns assistive technologies on; best effort, the next probe tells.
    virtual void enableAccessibility() = 0;
    // Keys can be posted to other applications without anyone's approval
    // (XTest on X11, a writable /dev/uinput on Wayland).
    virtual bool keyboardControlAvailable() { return true; }
};
