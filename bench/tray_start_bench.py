#!/usr/bin/env python3
"""Times Quilvo from its start to its tray item docked in a tray host.

Starts a display of its own (Xvfb, no window manager), a private session bus
and Debian's trayer as the tray host, then starts the built program
(Scripts/build) --rounds times. Each time it measures from the start of the
process until one of the program's windows has been taken into the tray
(reparented away from the root window), then ends the program with SIGTERM.
Prints each time and the median. Target: under 500 ms.

    bench/tray_start_bench.py [--build build] [--rounds 7]

Standard library only (the display is read through libX11 with ctypes);
everything it starts stops when it ends.
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find(*candidates):
    for candidate in candidates:
        path = shutil.which(candidate) or (candidate if os.access(candidate, os.X_OK) else None)
        if path:
            return path
    sys.exit("missing program: " + candidates[0])


class X11:
    """The few Xlib calls needed to see the tray and the program's windows."""

    def __init__(self, display_name):
        self.lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)
        self.root = lib.XDefaultRootWindow(self.display)
        self.pid_atom = lib.XInternAtom(self.display, b"_NET_WM_PID", 0)
        self.tray_atom = lib.XInternAtom(self.display, b"_NET_SYSTEM_TRAY_S0", 0)

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def has_tray(self):
        return self.lib.XGetSelectionOwner(self.display, self.tray_atom) != 0

    def pid_of(self, window):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, remaining = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        status = self.lib.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 6,  # XA_CARDINAL
                                             ctypes.byref(actual_type), ctypes.byref(actual_format),
                                             ctypes.byref(count), ctypes.byref(remaining), ctypes.byref(data))
        pid = None
        if status == 0 and data and count.value == 1 and actual_format.value == 32:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data:
            self.lib.XFree(data)
        return pid

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        result = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        return result

    def docked(self, pid):
        """A window of the process below a window other than the root."""
        stack = [(child, self.root) for child in self.children(self.root)]
        while stack:
            window, parent = stack.pop()
            if parent != self.root and self.pid_of(window) == pid:
                return True
            stack.extend((child, window) for child in self.children(window))
        return False


class Desktop:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quilvo-tray-bench-")
        self.processes = []
        home = os.path.join(self.dir, "home")
        run = os.path.join(self.dir, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        self.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, GSETTINGS_BACKEND="memory",
                        XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        QT_QPA_PLATFORM="xcb", QUILVO_MODEL_HOST="http://127.0.0.1:9/")
        for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "SESSION_MANAGER"):
            self.env.pop(name, None)

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def start(self):
        read_end, write_end = os.pipe()
        self.spawn([find("Xvfb"), "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                    "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            sys.exit("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                    '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    '<busconfig><type>session</type><listen>unix:path=%s/run/bus</listen><auth>EXTERNAL</auth>'
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % self.dir)
        bus = self.spawn([find("dbus-daemon"), "--config-file=" + config, "--nofork", "--nopidfile",
                          "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

        self.x11 = X11(self.env["DISPLAY"])
        self.spawn([find("trayer"), "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                    "--SetDockType", "true", "--transparent", "false"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not self.x11.has_tray():
            if time.monotonic() > deadline:
                sys.exit("trayer did not take the tray")
            time.sleep(0.02)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(3)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def one_round(desktop, program):
    started = time.monotonic()
    app = subprocess.Popen([program], env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not desktop.x11.docked(app.pid):
            if app.poll() is not None:
                raise RuntimeError("Quilvo ended with status %d" % app.returncode)
            if time.monotonic() - started > 15:
                raise RuntimeError("the tray item did not dock within 15 s")
            time.sleep(0.002)
        return (time.monotonic() - started) * 1000
    finally:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    program = os.path.join(args.build, "bin", "Quilvo")
    if not os.access(program, os.X_OK):
        sys.exit("build Quilvo first (Scripts/build): " + program)

    desktop = Desktop()
    try:
        desktop.start()
        times = []
        for index in range(args.rounds):
            elapsed = one_round(desktop, program)
            times.append(elapsed)
            print("round %d: %.0f ms" % (index + 1, elapsed))
        print("median start to tray docked: %.0f ms (target under 500 ms)" % statistics.median(times))
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
