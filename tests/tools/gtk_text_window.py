#!/usr/bin/env python3
"""A GTK 3 window with one text field and one password field, as most
applications on a Linux desktop are built: its accessibility goes through
GTK's own bridge, whose events and direct connections differ from Qt's.

  gtk_text_window.py [--class NAME]

NAME is the window's WM_CLASS (default QuilvoGtkWindow). Commands arrive as
one JSON object per line on standard input; each gets one JSON line back:
  {"op":"state"}                          text, password, clipboard, active, focus
  {"op":"focus","field":"text"|"password"} brings the window forward, focuses the field
  {"op":"set","text":...}                 the text, caret at its end
  {"op":"copy","text":...}                owns the clipboard with the text
  {"op":"grab"} / {"op":"ungrab"}         the keyboard
  {"op":"freeze","while":PATH}            answers {"frozen":true}, then its UI thread
                                          stops while the file exists (a minute at most)
  {"op":"quit"}
Once shown and focused it prints {"ready":true,"pid":...}.
"""

import argparse
import json
import os
import sys
import time
import warnings

# Read before GTK is imported: GTK takes "--class" from the command line as
# its own option and sets the program class from it only partly.
_parser = argparse.ArgumentParser()
_parser.add_argument("--class", dest="window_class", default="QuilvoGtkWindow")
OPTIONS = _parser.parse_args()
sys.argv = sys.argv[:1]

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402


def main():
    options = OPTIONS
    window = Gtk.Window(title="Quilvo GTK test window")
    # WM_CLASS names the application. GTK is initialised on import, too
    # early for the program class, so the window gets it itself.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        window.set_wmclass(options.window_class.lower(), options.window_class)
    window.set_default_size(420, 120)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    text = Gtk.Entry()
    password = Gtk.Entry()
    password.set_visibility(False)
    box.pack_start(text, False, False, 0)
    box.pack_start(password, False, False, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    text.grab_focus()
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def reply(obj):
        sys.stdout.write(json.dumps(obj, separators=(",", ":")) + "\n")
        sys.stdout.flush()

    def state():
        focus = "password" if password.has_focus() else "text" if text.has_focus() else "none"
        return {
            "text": text.get_text(),
            "password": password.get_text(),
            "clipboard": clipboard.wait_for_text() or "",
            "active": window.is_active(),
            "focus": focus,
        }

    def present():
        # A fresh server time, so the window manager does not take the
        # request for a stale one and refuse it (X11 only: a Wayland
        # compositor decides by itself).
        gdk_window = window.get_window()
        if isinstance(gdk_window, GdkX11.X11Window):
            window.present_with_time(GdkX11.x11_get_server_time(gdk_window))
        else:
            window.present()

    def quit_soon():
        # The accessibility bridge may still hold the last keys it was sent.
        GLib.timeout_add(250, Gtk.main_quit)

    def freeze(path):
        end = time.monotonic() + 60
        while path and os.path.exists(path) and time.monotonic() < end:
            time.sleep(0.05)
        return False

    pending = b""

    def on_input(fd, condition):
        nonlocal pending
        chunk = os.read(fd, 65536)
        if not chunk:
            quit_soon()
            return False
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            try:
                command = json.loads(line)
            except ValueError:
                reply({"error": "not JSON"})
                continue
            op = command.get("op")
            if op == "focus":
                present()
                (password if command.get("field") == "password" else text).grab_focus()
            elif op == "set":
                text.set_text(command.get("text", ""))
                text.set_position(-1)
            elif op == "copy":
                clipboard.set_text(command.get("text", ""), -1)
            elif op == "grab":
                seat = Gdk.Display.get_default().get_default_seat()
                seat.grab(window.get_window(), Gdk.SeatCapabilities.KEYBOARD, False, None, None, None, None)
            elif op == "ungrab":
                Gdk.Display.get_default().get_default_seat().ungrab()
            elif op == "freeze":
                # Answered first: reading the state's clipboard would run
                # the main loop, and the freeze with it.
                reply({"frozen": True})
                GLib.idle_add(freeze, command.get("while", ""))
                continue
            elif op == "quit":
                reply(state())
                quit_soon()
                return False
            reply(state())
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)

    def announce_when_focused():
        if window.is_active() and text.has_focus():
            reply({"ready": True, "pid": os.getpid()})
            return False
        return True

    GLib.timeout_add(20, announce_when_focused)
    Gtk.main()


if __name__ == "__main__":
    main()
