"""A desktop of its own for the real program: Xvfb, a session bus with the accessibility bus, openbox, and the
program's window read through AT-SPI. Used by the desktop tests and scripts/screenshot.sh."""

import os
import select
import re
import shutil
import subprocess
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as missing:
    sys.exit(f"desktop: FAILED: AT-SPI for Python is missing (Debian packages python3-gi, gir1.2-atspi-2.0): {missing}")

DEMO_MARKER = ".morvex-demo"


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
        # The session's bus, the accessibility bus it starts and openbox keep their sockets and files in the work
        # folder, not in the user's home or runtime folder.
        home = os.path.join(work, "desktop-home")
        runtime = os.path.join(work, "desktop-runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_CACHE_HOME": os.path.join(home, "cache"),
                         "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_DATA_HOME": os.path.join(home, "data")})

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
    """The demo in a home folder of its own, its output (where its back office says what it received) and its
    window through AT-SPI. `earlier_settings` are settings of an earlier demo run in that folder, which the demo
    keeps where it sets nothing itself."""

    def __init__(self, program, desktop, home, arguments, earlier_settings=None, environment=None):
        self.desktop = desktop
        self.output_path = os.path.join(home, "program.log")
        self.folder = os.path.join(home, "demo")
        os.makedirs(self.folder)
        if earlier_settings is not None:
            open(os.path.join(self.folder, DEMO_MARKER), "wb").close()
            with open(os.path.join(self.folder, "MORVEX.ini"), "wb") as ini:
                ini.write(earlier_settings)
        env = dict(desktop.env)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_RUNTIME_DIR": runtime,
                    "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        env.update(environment or {})
        for name in ("CUPS_SERVER", "CUPS_SERVERROOT", "LPDEST", "PRINTER"):
            env.pop(name, None)
        self.output = open(self.output_path, "wb")
        self.process = subprocess.Popen([program, "--demo", "--program-folder", self.folder] + arguments,
                                        stdout=self.output, stderr=subprocess.STDOUT, env=env)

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

    def main_window(self):
        """Waits for the program on the accessibility bus and its main window, made active by the window manager;
        returns the application and the window."""
        app = wait_until("the program on the accessibility bus", lambda: self.alive() and self.find_application(),
                         40, 0.25)
        window = wait_until("the demo's main window", lambda: next(
            (app.get_child_at_index(i) for i in range(app.get_child_count())
             if app.get_child_at_index(i) is not None and app.get_child_at_index(i).get_name().endswith("(Demo)")),
            None), 20, 0.25)
        wait_until(f"the window manager to activate {describe(window)}",
                   lambda: app.clear_cache() or has(window, Atspi.StateType.ACTIVE), 15)
        return app, window

    def stop(self):
        """Ends the program as the system does (SIGTERM) and returns its exit status; None when it had to be
        killed."""
        status = self.process.poll()
        if status is None:
            self.process.terminate()
            try:
                status = self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()
        return status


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


def tab_bar(app):
    """The main window's tab bar; its name is the title of the page it shows."""
    bars = [n for n in walk(app) if n.get_role_name() == "page tab list"]
    if len(bars) != 1:
        raise Failure(f"{len(bars)} tab bars through AT-SPI, expected one")
    return bars[0]


def next_page(app, desktop, tabs):
    """Ctrl+Tab, and the title of the page it showed."""
    app.clear_cache()
    before = tabs.get_name()
    desktop.run(["xdotool", "key", "--clearmodifiers", "ctrl+Tab"])
    wait_until(f"Ctrl+Tab to move on from the page \"{before}\"",
               lambda: app.clear_cache() or tabs.get_name() != before, 5)
    return tabs.get_name()


def missing_tools():
    """What a desktop run needs and this machine lacks, with the Debian package that brings it."""
    tools = {"Xvfb": "xvfb", "dbus-daemon": "dbus-daemon", "openbox": "openbox", "xdotool": "xdotool",
             "xprop": "x11-utils"}
    return [f"{tool} ({package})" for tool, package in tools.items() if not shutil.which(tool)]


def use_session_of(desktop):
    # The accessibility library asks the session bus of the desktop for the accessibility bus.
    os.environ["DISPLAY"] = desktop.env["DISPLAY"]
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
