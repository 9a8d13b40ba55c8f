#pragma once

#include <QByteArray>

#include <optional>

// Where a key symbol sits on the keyboard of a Wayland session: a compositor
// gives every key event, a virtual keyboard's too, the meaning its keyboard
// map gives that key position, so a key for "v" must be looked up there (on
// Dvorak the V position types "k"). The map is XKB's text form, as the
// compositor sends it to its clients.
class WaylandKeymap {
public:
    // An empty or unreadable map finds no key.
    explicit WaylandKeymap(const QByteArray &text);
    ~WaylandKeymap();
    WaylandKeymap(const WaylandKeymap &) = delete;
    WaylandKeymap &operator=(const WaylandKeymap &) = delete;

    bool isValid() const { return m_keymap != nullptr; }
    // The evdev code of the key that gives this key symbol without any
    // modifier in every layout of the map (which one is active is told only
    // to the focused client); none when no key does.
    std::optional<int> evdevCodeOf(quint32 keysym) const;

private:
    struct xkb_context *m_context = nullptr;
    struct xkb_keymap *m_keymap = nullptr;
};
