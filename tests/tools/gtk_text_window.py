#!/usr/bin/env python3
"""A GTK 3 window with one text field and one password field, as most
applications on a Linux desktop are built: its accessibility goes through
GTK's own bridge, whose events and direct connections differ from Qt's.

  gtk_text_window.py [--class NAME] [--view] [--terminal]

NAME is the window's WM_CLASS (default QuilvoGtkWindow). With --view the text
field is a view that shows its text to the accessibility service but takes no
writes through it (as KDE's editor view does), so text reaches it only by
keys. With --terminal the window also holds a VTE terminal, as an editor's
terminal panel, whose program takes its keys raw and shows them; the state's
"terminal" is every byte it received. Commands arrive as one JSON object per
line on standard input; each gets one JSON line back:
  {"op":"state"}                          text, password, clipboard, active, focus
                                          (text, password, terminal or none), terminal
  {"op":"focus","field":"text"|"password"|"terminal"[,"ms":N]}
                                          brings the window forward, focuses the field
                                          (N ms later, when given)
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
import shutil
import sys
import tempfile
import time
import warnings

# Read before GTK is imported: GTK takes "--class" from the command line as
# its own option and sets the program class from it only partly.
_parser = argparse.ArgumentParser()
_parser.add_argument("--class", dest="window_class", default="QuilvoGtkWindow")
_parser.add_argument("--view", action="store_true")
_parser.add_argument("--terminal", action="store_true")
OPTIONS = _parser.parse_args()
sys.argv = sys.argv[:1]

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

# The terminal's program: takes the keys raw, shows them (so the screen shows
# a paste) and writes them to a file, which exists once keys are taken (raw
# mode throws away what came before).
TERMINAL_PROGRAM = """import os, sys, tty
tty.setraw(0)
with open(sys.argv[1], 'ab', buffering=0) as log:
    while True:
        data = os.read(0, 4096)
        if not data:
            break
        log.write(data)
        os.write(1, data)
"""


def terminal_widget(log_path):
    gi.require_version("Vte", "2.91")
    from gi.repository import Vte

    terminal = Vte.Terminal()
    terminal.set_size(60, 6)
    terminal.spawn_async(Vte.PtyFlags.DEFAULT, None, [sys.executable, "-c", TERMINAL_PROGRAM, log_path], None,
                         GLib.SpawnFlags.DEFAULT, None, None, -1, None, None)

    # VTE itself pastes only the primary selection (Shift+Insert); terminal
    # applications bind Ctrl+Shift+V to the clipboard.
    def on_key(widget, event):
        mask = Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK
        if (event.state & mask) == mask and event.keyval in (Gdk.KEY_V, Gdk.KEY_v):
            widget.paste_clipboard()
            return True
        return False

    terminal.connect("key-press-event", on_key)
    return terminal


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
    if options.view:
        text = Gtk.Label(label="")
        text.set_selectable(True)
    else:
        text = Gtk.Entry()
    password = Gtk.Entry()
    password.set_visibility(False)
    box.pack_start(text, False, False, 0)
    box.pack_start(password, False, False, 0)
    terminal = None
    terminal_log = ""
    if options.terminal:
        folder = tempfile.mkdtemp(prefix="quilvo-gtk-terminal-")
        terminal_log = os.path.join(folder, "terminal.log")
        terminal = terminal_widget(terminal_log)
        box.pack_start(terminal, True, True, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    text.grab_focus()
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def reply(obj):
        sys.stdout.write(json.dumps(obj, separators=(",", ":")) + "\n")
        sys.stdout.flush()

    def terminal_input():
        try:
            with open(terminal_log, "rb") as log:
                return log.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def state():
        focus = "none"
        for name, field in (("text", text), ("password", password), ("terminal", terminal)):
            if field is not None and field.has_focus():
                focus = name
        return {
            "text": text.get_text(),
            "password": password.get_text(),
            "terminal": terminal_input(),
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
                fields = {"password": password, "terminal": terminal}
                chosen = fields.get(command.get("field")) or text

                def focus_field(chosen=chosen):
                    present()
                    chosen.grab_focus()
                    return False

                if command.get("ms"):
                    GLib.timeout_add(int(command["ms"]), focus_field)
                else:
                    focus_field()
            elif op == "set":
                text.set_text(command.get("text", ""))
                if not options.view:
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
        # The terminal's program takes keys once its file exists.
        terminal_ready = terminal is None or os.path.exists(terminal_log)
        if window.is_active() and text.has_focus() and terminal_ready:
            reply({"ready": True, "pid": os.getpid()})
            return False
        return True

    GLib.timeout_add(20, announce_when_focused)
    Gtk.main()
    if terminal_log:
        shutil.rmtree(os.path.dirname(terminal_log), ignore_errors=True)


if __name__ == "__main__":
    main()
