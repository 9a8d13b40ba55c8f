#pragma once

#include <QPoint>

class QWidget;
struct org_kde_plasma_surface;

// A floating overlay (the pill, the mascot) on a Wayland compositor, where a
// window of its own must never take the keyboard focus from the app being
// dictated into. A plain toplevel cannot refuse it: KWin and GNOME's mutter
// focus every new one. So the window's surface gets the role of a
// notification from Plasma's shell protocol (org_kde_plasma_shell), which
// KWin never focuses, not even on a click, keeps above other windows on
// every desktop, out of the task bar and the switcher, and places where it
// is told. A compositor that offers no such role (GNOME) gets no overlay
// window at all.
//
// Qt gives a window a new surface each time it is shown, so the role is
// given after each show() and dropped when the window hides. One per
// window; main thread only.
class WaylandOverlayRole {
public:
    // Whether Qt draws on a Wayland compositor.
    static bool isWayland();
    // Whether the compositor offers the role (asked once, on the first call).
    static bool isOffered();

    explicit WaylandOverlayRole(QWidget &window);
    ~WaylandOverlayRole();
    WaylandOverlayRole(const WaylandOverlayRole &) = delete;
    WaylandOverlayRole &operator=(const WaylandOverlayRole &) = delete;

    // Gives the window's surface the role and its position. Called right
    // after show(), before the event loop draws the first frame: the
    // compositor decides about the focus when the window maps. False when
    // the role cannot be had; the window must not stay shown then.
    bool attach();
    // Drops the role (the window hid: its surface is gone or unmapped).
    void detach();
    bool isAttached() const { return m_role != nullptr; }
    // Where the window's top left corner goes, in the compositor's
    // coordinates (Qt's on Wayland).
    void setPosition(const QPoint &position);

private:
    QWidget &m_window;
    org_kde_plasma_surface *m_role = nullptr;
};
