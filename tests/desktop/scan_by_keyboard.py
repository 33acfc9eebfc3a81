#!/usr/bin/python3
"""The real program on a real X server, as a packer with a barcode scanner and a screen reader meets it.

The demo (--demo) runs on Xvfb with a window manager (openbox) and the accessibility bus. The test finds the
barcode field of the page "Scanner" by its accessible name through AT-SPI, gets to the page by keyboard (Ctrl+Tab),
types a scan as a scanner sends it (fast key events ending in Return) and checks that the demo's back office
received exactly that barcode. Then it clicks into the scanner's log pane and scans again: that barcode must arrive
too. It also checks that the window carries the program's icon on X11 (_NET_WM_ICON) without the installed icon
theme.

Usage: scan_by_keyboard.py PROGRAM
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import functools
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as missing:
    sys.exit(f"desktop: FAILED: AT-SPI for Python is missing (Debian packages python3-gi, gir1.2-atspi-2.0): {missing}")

# A scanner types a character every few milliseconds and ends with Return.
SCANS = ["JJD0001234567890", "4006381333931"]
KEY_DELAY_MS = "5"
# The demo's settings are the program's own; a folder of an earlier demo keeps what the user set there. The
# scanner sends Return after each barcode, so "Scan Suffix Return" is on, as a packer sets it for such a scanner.
EARLIER_DEMO_SETTINGS = b"[Einstellungen]\r\nSuffix=1\r\n"
DEMO_MARKER = ".morvex-demo"
# The sizes the build renders the icon in.
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


print = functools.partial(print, flush=True)  # noqa: A001 (in order with the failure on stderr)


class Failure(Exception):
    pass


def wait_until(what, predicate, timeout_s, interval_s=0.1):
    """Polls predicate() until it returns something true; raises Failure naming `what` after timeout_s."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {timeout_s} s")
        time.sleep(interval_s)


class Desktop:
    """Xvfb, a session bus and openbox, each ended by its own process id."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.env = dict(os.environ)

    def start(self, width, height):
        # The first display number free on this machine; another X server taking it meanwhile makes this one end,
        # and the next number is tried.
        xvfb = None
        for number in range(90, 190):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            xvfb = self._spawn(["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                               "xvfb")
            self.env["DISPLAY"] = f":{number}"
            try:
                wait_until("Xvfb", lambda: xvfb.poll() is not None or self.run(["xprop", "-root"], check=False), 15)
            except Failure:
                raise Failure(f"Xvfb did not start (Debian package xvfb): {self._log('xvfb')}")
            if xvfb.poll() is None:
                break
            self.processes.remove(xvfb)
            xvfb = None
        if xvfb is None:
            raise Failure(f"no free X display for Xvfb: {self._log('xvfb')}")
        self.env.pop("WAYLAND_DISPLAY", None)

        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.processes.append(bus)
        ready, _, _ = select.select([bus.stdout], [], [], 15)
        address = bus.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise Failure("the session bus did not start (Debian package dbus)")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        self._spawn(["openbox", "--sm-disable"], "openbox")
        wait_until("openbox to manage the screen (Debian package openbox)",
                   lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                   15)
        xvfb.poll()
        if xvfb.returncode is not None:
            raise Failure(f"Xvfb ended: {self._log('xvfb')}")

    def run(self, command, check=True):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise Failure(f"{' '.join(command)} ended with {done.returncode}: {done.stderr.strip()}")
        return done.stdout

    def _spawn(self, command, name, **kwargs):
        log = open(os.path.join(self.work, name + ".log"), "wb")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def _log(self, name):
        with open(os.path.join(self.work, name + ".log"), errors="replace") as log:
            return log.read()[-2000:]

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Program:
    """The demo, its output (where its back office says what it received) and its window through AT-SPI."""

    def __init__(self, program, desktop, home):
        self.desktop = desktop
        self.output_path = os.path.join(home, "program.log")
        self.folder = os.path.join(home, "demo")
        os.makedirs(self.folder)
        open(os.path.join(self.folder, DEMO_MARKER), "wb").close()
        with open(os.path.join(self.folder, "MORVEX.ini"), "wb") as ini:
            ini.write(EARLIER_DEMO_SETTINGS)
        env = dict(desktop.env)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_RUNTIME_DIR": runtime,
                    "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        for name in ("CUPS_SERVER", "CUPS_SERVERROOT", "LPDEST", "PRINTER"):
            env.pop(name, None)
        self.output = open(self.output_path, "wb")
        # A long interval: no poll or scripted printer stop of the demo comes between the steps of this test.
        self.process = subprocess.Popen([program, "--demo", "--demo-interval", "30", "--program-folder", self.folder],
                                        stdout=self.output, stderr=subprocess.STDOUT, env=env)
        self.app = None

    def text(self):
        with open(self.output_path, errors="replace") as output:
            return output.read()

    def received_barcodes(self):
        return re.findall(r'^Demo-Backoffice: Gewicht \S+ für Barcode "([^"]*)" erhalten', self.text(), re.M)

    def alive(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended with {self.process.returncode}:\n{self.text()[-3000:]}")
        return True

    def find_application(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "Morvex Connector" and app.get_process_id() == self.process.pid:
                return app
        return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()


# Combo boxes, lists and tables hold many items and no inputs of their own: not walked into.
OPAQUE_ROLES = {"combo box", "list", "table", "tree table"}


def walk(node):
    yield node
    if node.get_role_name() in OPAQUE_ROLES:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def has(node, state):
    return node.get_state_set().contains(state)


def describe(node):
    return f"{node.get_role_name()} \"{node.get_name()}\"" if node is not None else "nothing"


def focused(app):
    # Fresh states: the library caches what it read.
    app.clear_cache()
    for node in walk(app):
        if node.get_role_name() != "filler" and has(node, Atspi.StateType.FOCUSED) and has(
                node, Atspi.StateType.SHOWING):
            return node
    return None


def find(app, role, name, within=None):
    matches = [n for n in walk(within or app) if n.get_role_name() == role and n.get_name() == name]
    if len(matches) != 1:
        raise Failure(f"{len(matches)} objects {role} \"{name}\" through AT-SPI, expected one")
    return matches[0]


def scan(desktop, barcode):
    # The characters at the scanner's pace, then its Return (xdotool types a "\n" as a line feed, which is no Return).
    desktop.run(["xdotool", "type", "--delay", KEY_DELAY_MS, "--", barcode])
    desktop.run(["xdotool", "key", "Return"])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    tools = {"Xvfb": "xvfb", "dbus-daemon": "dbus-daemon", "openbox": "openbox", "xdotool": "xdotool",
             "xprop": "x11-utils"}
    missing = [f"{tool} ({package})" for tool, package in tools.items() if not shutil.which(tool)]
    if missing:
        print(f"desktop: FAILED: missing {', '.join(missing)}: scripts/deps.sh installs them", file=sys.stderr)
        return 1
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="morvex-desktop-")
    desktop = Desktop(work)
    app_under_test = None
    try:
        desktop.start(1280, 1024)
        # The accessibility library asks the session bus of this desktop for the accessibility bus.
        os.environ["DISPLAY"] = desktop.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        app_under_test = Program(program, desktop, os.path.join(work, "home"))
        app = wait_until("the program on the accessibility bus",
                         lambda: app_under_test.alive() and app_under_test.find_application(), 40, 0.25)
        window = wait_until("the demo's main window", lambda: next(
            (app.get_child_at_index(i) for i in range(app.get_child_count())
             if app.get_child_at_index(i) is not None and app.get_child_at_index(i).get_name().endswith("(Demo)")),
            None), 20, 0.25)
        # The window manager gives the new window the keyboard.
        wait_until(f"the window manager to activate {describe(window)}",
                   lambda: app.clear_cache() or has(window, Atspi.StateType.ACTIVE), 15)
        print(f"desktop: {describe(window)} active after {time.monotonic() - started:.1f} s")

        # The icon on X11 comes from the program itself: this build is not installed.
        window_id = desktop.run(["xdotool", "search", "--onlyvisible", "--name", r"Morvex Connector.*\(Demo\)"])
        window_id = window_id.split()[0]
        icon = desktop.run(["xprop", "-id", window_id, "_NET_WM_ICON"])
        sizes = sorted({int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icon) if w == h})
        if not sizes or not set(sizes) <= set(ICON_SIZES):
            raise Failure(f"the window carries no icon of the program's sizes {ICON_SIZES}: {icon[:300].strip()}")
        print(f"desktop: the window's icon in {sizes} px")

        lists = [n for n in walk(app) if n.get_role_name() == "page tab list"]
        if len(lists) != 1:
            raise Failure(f"{len(lists)} tab bars through AT-SPI, expected one")
        # Its name is the title of the page it shows.
        tabs = lists[0]
        for _ in range(12):
            app.clear_cache()
            if tabs.get_name() == "Scanner":
                break
            before = tabs.get_name()
            desktop.run(["xdotool", "key", "--clearmodifiers", "ctrl+Tab"])
            wait_until(f"Ctrl+Tab to move on from the page \"{before}\"",
                       lambda: app.clear_cache() or tabs.get_name() != before, 5)
        else:
            raise Failure(f"Ctrl+Tab did not reach the page \"Scanner\" (at \"{tabs.get_name()}\")")
        page = find(app, "filler", "Scanner")
        barcode = find(app, "text", "Barcode", within=page)
        log_pane = find(app, "text", "Scanner-Protokoll", within=page)
        wait_until(f"the focus in the barcode field when the page shows (it is on {describe(focused(app))})",
                   lambda: focused(app) is not None and focused(app).get_name() == "Barcode"
                   and has(barcode, Atspi.StateType.FOCUSED), 5)
        print("desktop: Ctrl+Tab reached the page \"Scanner\", the focus is in \"Barcode\"")

        scan(desktop, SCANS[0])
        wait_until(f"the back office to receive \"{SCANS[0]}\" (it received {app_under_test.received_barcodes()})",
                   lambda: app_under_test.alive() and app_under_test.received_barcodes(), 20)
        if app_under_test.received_barcodes() != SCANS[:1]:
            raise Failure(f"scanned {SCANS[:1]}, the back office received {app_under_test.received_barcodes()}")
        print(f"desktop: the back office received \"{SCANS[0]}\"")

        # A click into the log pane, as a packer reading it does; the next scan must not be lost there.
        extents = log_pane.get_extents(Atspi.CoordType.SCREEN)
        x, y, width, height = extents.x, extents.y, extents.width, extents.height
        if width <= 0 or height <= 0:
            raise Failure(f"the scanner log pane has no place on the screen: {x},{y} {width}x{height}")
        desktop.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "1"])
        time.sleep(0.3)
        print(f"desktop: clicked into the scanner log pane; the focus is on {describe(focused(app))}")
        scan(desktop, SCANS[1])
        wait_until(f"the back office to receive \"{SCANS[1]}\" after the click into the log pane "
                   f"(it received {app_under_test.received_barcodes()})",
                   lambda: app_under_test.alive() and len(app_under_test.received_barcodes()) >= 2, 20)
        if app_under_test.received_barcodes() != SCANS:
            raise Failure(f"scanned {SCANS}, the back office received {app_under_test.received_barcodes()}")
        print(f"desktop: the back office received \"{SCANS[1]}\"")
        # Nothing else came, in a second of quiet.
        time.sleep(1)
        if app_under_test.received_barcodes() != SCANS:
            raise Failure(f"scanned {SCANS}, the back office received {app_under_test.received_barcodes()}")
        print(f"desktop: passed in {time.monotonic() - started:.1f} s")
        return 0
    except Failure as failure:
        output = app_under_test.text()[-3000:] if app_under_test else ""
        print(f"desktop: FAILED: {failure}\n--- the program's output (end) ---\n{output}", file=sys.stderr)
        # The program folder (settings, the day's log) and the logs of Xvfb and openbox, for a look afterwards.
        kept = work + "-failed"
        os.rename(work, kept)
        work = kept
        print(f"desktop: kept {kept}", file=sys.stderr)
        return 1
    finally:
        if app_under_test:
            app_under_test.stop()
        desktop.stop()
        if not work.endswith("-failed"):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
