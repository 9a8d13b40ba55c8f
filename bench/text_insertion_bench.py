#!/usr/bin/env python3
"""Measures one direct accessibility write of a 200-character text.

Starts a desktop of its own (Xvfb with openbox, a private session bus with
the accessibility bus turned on), the test window and the insertion driver
from an existing build (Scripts/build), then inserts the text into the
window's empty field --rounds times and prints each time and the median, as
the inserter measured it (capture excluded). Target: under 150 ms.

    bench/text_insertion_bench.py [--build build] [--rounds 10]

Standard library only; everything it starts stops when it ends.
"""

import argparse
import json
import os
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXT = ("The quarterly review is moved to Thursday at ten, please bring the updated figures, the customer notes "
        "and a short summary of open risks so we can decide on next steps before the end of the month. " * 2)[:200]


def find(*candidates):
    for candidate in candidates:
        path = shutil.which(candidate) or (candidate if os.access(candidate, os.X_OK) else None)
        if path:
            return path
    sys.exit("missing program: " + candidates[0])


class Desktop:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quilvo-bench-")
        self.processes = []
        home = os.path.join(self.dir, "home")
        run = os.path.join(self.dir, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        os.makedirs(os.path.join(self.dir, "share"))
        self.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, GSETTINGS_BACKEND="memory")
        self.applications = os.path.join(self.dir, "share")
        for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "SESSION_MANAGER"):
            self.env.pop(name, None)

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def start(self):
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
        self.spawn([find("/usr/libexec/at-spi-bus-launcher", "at-spi-bus-launcher"), "--launch-immediately"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        enable = [find("gdbus"), "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                  "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"]
        for _ in range(100):
            if subprocess.run(enable, env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        else:
            sys.exit("the accessibility bus did not come up")

        authority = os.path.join(self.dir, "Xauthority")
        cookie = secrets.token_hex(16)
        subprocess.run([find("xauth"), "-q", "-f", authority, "add", ":0", ".", cookie], check=True)
        xvfb = self.spawn([find("Xvfb"), "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                           "-auth", authority, "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = ":" + xvfb.stdout.readline().decode().strip()
        subprocess.run([find("xauth"), "-q", "-f", authority, "add", display, ".", cookie], check=True)
        self.env.update(DISPLAY=display, XAUTHORITY=authority, QT_QPA_PLATFORM="xcb")
        self.spawn([find("openbox"), "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            check = subprocess.run([find("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                   capture_output=True)
            if b"window id" in check.stdout:
                return
            time.sleep(0.05)
        sys.exit("openbox did not take over the display")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(3)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class JsonProcess:
    def __init__(self, desktop, args, extra_env=None):
        env = dict(desktop.env, **(extra_env or {}))
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        desktop.processes.append(self.process)
        self.ready = self.read()

    def read(self):
        line = self.process.stdout.readline()
        if not line:
            sys.exit("a helper program ended early")
        return json.loads(line)

    def send(self, **command):
        self.process.stdin.write((json.dumps(command) + "\n").encode())
        self.process.stdin.flush()
        return self.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("QUILVO_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--rounds", type=int, default=10)
    options = parser.parse_args()
    programs = os.path.join(options.build, "test-bin")

    desktop = Desktop()
    try:
        desktop.start()
        window = JsonProcess(desktop, [os.path.join(programs, "quilvo-test-text-window")],
                             {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        driver = JsonProcess(desktop, [os.path.join(programs, "quilvo-test-insertion-driver")],
                             {"XDG_DATA_DIRS": desktop.applications})
        times = []
        for _ in range(options.rounds):
            window.send(op="set", text="")
            driver.send(op="capture")
            result = driver.send(op="insert", text=TEXT)
            if result["kind"] != "inserted":
                sys.exit("not inserted: " + result["message"])
            if window.send(op="state")["text"] != TEXT:
                sys.exit("the field does not hold the text")
            times.append(result["ms"])
            print("direct write of %d characters: %.1f ms" % (len(TEXT), result["ms"]))
        print("median: %.1f ms (target: under 150 ms)" % statistics.median(times))
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
