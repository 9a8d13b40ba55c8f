#!/usr/bin/python3
"""Times Quilvo's start: to its tray item docked, and its main thread's longest stall.

Starts a display of its own (Xvfb, no window manager), a private session bus
and Debian's trayer as the tray host, then starts the built program
(Scripts/build) --rounds times. Each time it measures from the start of the
process until one of the program's windows has been taken into the tray
(reparented away from the root window). Meanwhile it asks the program over
D-Bus for its introspection data every 10 ms (the program answers on its
main thread) until --watch seconds after the start: the longest wait for an
answer is the longest time the main thread was busy. Then it ends the program
with SIGTERM and times how long it takes to go. Prints each round and the
medians. Targets: docked within 300 ms, no wait over 100 ms.

    bench/tray_start_bench.py [--build build] [--rounds 7] [--watch 3] [--here]

--here uses the display, tray and session bus it runs in instead of its own,
e.g. inside ../shared/tools/desktop-session, whose window manager and
accessibility bus the program then also meets.

The display is read through libX11 with ctypes, the bus through GLib's
Python bindings (python3-gi, which Scripts/install-deps installs). Everything
it starts stops when it ends, however it ends: each program runs in a process
group of its own, which is ended whole on the way out (also after an error or
SIGTERM, SIGINT or SIGHUP), and is killed by the kernel should this script be
killed outright. A window that goes away while the tree is read is passed over.
"""

import argparse
import ctypes
import threading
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

try:
    from gi.repository import Gio, GLib
except ImportError:
    # The bindings come with Debian's own Python.
    if sys.executable != "/usr/bin/python3" and os.access("/usr/bin/python3", os.X_OK):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("GLib's Python bindings are missing (python3-gi)")


# prctl(PR_SET_PDEATHSIG, SIGKILL) in each child before it starts its program:
# resolved here, since the child of a threaded parent must not load anything.
_LIBC = ctypes.CDLL(None, use_errno=True)
_PRCTL = _LIBC.prctl
_PRCTL.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _PRCTL(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def find(*candidates):
    for candidate in candidates:
        path = shutil.which(candidate) or (candidate if os.access(candidate, os.X_OK) else None)
        if path:
            return path
    sys.exit("missing program: " + candidates[0])


# Xlib's default handlers end the process on any error: a window that went
# away between two requests (BadWindow) would end the benchmark and leave what
# it started running. Errors are counted instead (the request that failed
# returns its failure), and a lost display first ends what was started (Xlib
# then ends the process).
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_X_IO_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_on_display_lost = []


@_X_ERROR_HANDLER
def _x_error(display, event):
    X11.errors += 1
    return 0


@_X_IO_ERROR_HANDLER
def _x_io_error(display):
    sys.stderr.write("tray_start_bench: the connection to the display broke\n")
    for cleanup in _on_display_lost:
        cleanup()
    return 0


class X11:
    """The few Xlib calls needed to see the tray and the program's windows."""

    errors = 0

    def __init__(self, display_name):
        self.lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        lib.XSetIOErrorHandler.argtypes = [_X_IO_ERROR_HANDLER]
        lib.XSetIOErrorHandler.restype = ctypes.c_void_p
        lib.XSetErrorHandler(_x_error)
        lib.XSetIOErrorHandler(_x_io_error)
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
        """None when the window is gone."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return None
        result = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        return result

    def docked(self, pid):
        """A window of the process below a window other than the root. A
        window gone while the tree is read is passed over."""
        stack = [(child, self.root) for child in self.children(self.root) or []]
        while stack:
            window, parent = stack.pop()
            if parent != self.root and self.pid_of(window) == pid:
                return True
            stack.extend((child, window) for child in self.children(window) or [])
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
        """Starts a program in a process group of its own, which `end` and
        `stop` end whole (the program's own children too); the kernel kills
        the program should this script die without cleaning up."""
        process = subprocess.Popen(args, env=self.env, start_new_session=True, preexec_fn=_die_with_parent,
                                   **kwargs)
        self.processes.append(process)
        return process

    @staticmethod
    def exited(process, timeout):
        """Waits up to `timeout` seconds for the process to end, leaving it
        unreaped: until it is reaped, its id (its group's) is no one else's."""
        deadline = time.monotonic() + timeout
        while process.returncode is None:
            try:
                if os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG):
                    return True
            except ChildProcessError:
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.001)
        return True

    def end(self, process, grace=3.0):
        """SIGTERM to the process's group, SIGKILL to whatever of it is left
        after `grace` seconds or once the process itself has gone."""
        if process.returncode is not None:
            return
        for number, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, None)):
            try:
                os.killpg(process.pid, number)
            except ProcessLookupError:
                pass
            if wait is not None:
                self.exited(process, wait)
        process.wait()

    def join(self):
        """Uses the display and the session bus of the environment."""
        for name in ("HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY",
                     "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_CLIENTCONFIG"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.env.pop("GSETTINGS_BACKEND", None)
        self.x11 = X11(self.env["DISPLAY"])
        if not self.x11.has_tray():
            sys.exit("no tray on this display")

    def start(self):
        read_end, write_end = os.pipe()
        self.spawn([find("Xvfb"), "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                    "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        # Nothing interrupts the cleanup once it runs; it runs once.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        processes, self.processes = self.processes, []
        for process in reversed(processes):
            self.end(process)
        shutil.rmtree(self.dir, ignore_errors=True)


class StallProbe(threading.Thread):
    """Asks the program for an answer every 10 ms, without waiting for the
    answers in between; keeps the longest wait of any question."""

    def __init__(self, address, until):
        super().__init__(daemon=True)
        self.address = address
        self.until = until
        self.longest = 0.0
        self.at = 0.0
        self.answers = 0

    def run(self):
        context = GLib.MainContext.new()
        context.push_thread_default()
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        bus = Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)
        started = time.monotonic()
        loop = GLib.MainLoop.new(context, False)
        outstanding = [0]

        def answered(connection, result, asked):
            outstanding[0] -= 1
            try:
                connection.call_finish(result)
            except GLib.Error:
                return  # not on the bus yet
            waited = (time.monotonic() - asked) * 1000
            self.answers += 1
            if waited > self.longest:
                self.longest, self.at = waited, (asked - started) * 1000

        def ask():
            if time.monotonic() >= self.until:
                # Every question has an answer or its time-out by then.
                if outstanding[0] == 0 or time.monotonic() >= self.until + 11:
                    loop.quit()
                    return False
                return True
            outstanding[0] += 1
            bus.call("com.orvane.quilvo", "/com/orvane/quilvo", "org.freedesktop.DBus.Introspectable",
                     "Introspect", None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None, answered,
                     time.monotonic())
            return True

        source = GLib.timeout_source_new(10)
        source.set_callback(lambda *unused: ask())
        source.attach(context)
        loop.run()
        bus.close_sync(None)
        context.pop_thread_default()


def main_thread_cpu_ms(pid):
    """The processor time the program's main thread has used so far: what a
    busy machine does not change much."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def one_round(desktop, program, watch):
    started = time.monotonic()
    app = desktop.spawn([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    probe = StallProbe(desktop.env["DBUS_SESSION_BUS_ADDRESS"], started + watch)
    probe.start()
    try:
        while not desktop.x11.docked(app.pid):
            if app.poll() is not None:
                raise RuntimeError("Quilvo ended with status %d" % app.returncode)
            if time.monotonic() - started > 15:
                raise RuntimeError("the tray item did not dock within 15 s")
            time.sleep(0.002)
        docked = (time.monotonic() - started) * 1000
        cpu = main_thread_cpu_ms(app.pid)
        probe.join()
        # SIGTERM to the program alone, as a session's end sends it.
        asked = time.monotonic()
        app.send_signal(signal.SIGTERM)
        desktop.exited(app, 10)
        gone = (time.monotonic() - asked) * 1000
    finally:
        # Its helpers too, and the program itself if it did not go.
        desktop.end(app)
        desktop.processes.remove(app)
    return docked, cpu, probe.longest, probe.at, gone, app.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--watch", type=float, default=3.0, help="seconds of each start to watch the main thread")
    parser.add_argument("--here", action="store_true", help="use this environment's display, tray and bus")
    args = parser.parse_args()
    program = os.path.join(args.build, "bin", "Quilvo")
    if not os.access(program, os.X_OK):
        sys.exit("build Quilvo first (Scripts/build): " + program)

    desktop = Desktop()
    _on_display_lost.append(desktop.stop)

    def interrupted(number, frame):
        raise SystemExit("tray_start_bench: ended by signal %d" % number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, interrupted)
    try:
        if args.here:
            desktop.join()
        else:
            desktop.start()
        docked, cpus, stalls, ends = [], [], [], []
        for index in range(args.rounds):
            took, cpu, stall, at, end, status = one_round(desktop, program, args.watch)
            docked.append(took)
            cpus.append(cpu)
            stalls.append(stall)
            ends.append(end)
            print("round %d: docked in %.0f ms (main thread busy %.0f ms of it); longest wait for the main thread "
                  "%.0f ms (at %.0f ms); SIGTERM to gone %.0f ms, status %d"
                  % (index + 1, took, cpu, stall, at, end, status))
        print("load average: %.1f" % os.getloadavg()[0])
        print("median start to tray docked: %.0f ms (target 300 ms); main thread busy %.0f ms of it"
              % (statistics.median(docked), statistics.median(cpus)))
        print("median longest main-thread wait in the first %g s: %.0f ms, worst %.0f ms (target 100 ms)"
              % (args.watch, statistics.median(stalls), max(stalls)))
        print("median SIGTERM to gone: %.0f ms" % statistics.median(ends))
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
