#pragma once

#include <functional>

// The questions the permission centre asks the system, and the one
// grant it can make itself. Called on the main thread; each answer comes at
// once, since the centre polls. An answer that needs another process (the
// accessibility bus) is the one last learnt, asked again in the background;
// when a background answer changes, the change handler runs.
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
    // The same, then `done` runs on the main thread, at once or later, with
    // whether they are on afterwards (by default: the probe right after).
    virtual void turnOnAccessibility(std::function<void(bool enabled)> done)
    {
        enableAccessibility();
        done(accessibilityEnabled());
    }
    // Runs on the main thread after a background answer changed.
    virtual void setChangeHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    // Keys can be posted to other applications without anyone's approval
    // (XTest on X11, a writable /dev/uinput on Wayland).
    virtual bool keyboardControlAvailable() { return true; }

protected:
    void announceChange()
    {
        if (m_changed)
            m_changed();
    }

private:
    std::function<void()> m_changed;
};
