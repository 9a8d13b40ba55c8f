#pragma once

// What kind of desktop session the program runs in, decided once from the
// environment: Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says
// "wayland" (an X11 DISPLAY there is XWayland, which sees only the keys of
// X11 windows), else X11 when DISPLAY is set, else none.
enum class DesktopSessionKind { none, x11, wayland };

DesktopSessionKind desktopSessionKind();
