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

import functools
import os
import re
import shutil
import signal
import sys
import tempfile
import time

from desktop_session import Atspi, Desktop, Failure, Program, describe, find, focused, has, missing_tools, \
    next_page, tab_bar, use_session_of, wait_until

# A scanner types a character every few milliseconds and ends with Return.
SCANS = ["JJD0001234567890", "4006381333931"]
KEY_DELAY_MS = "5"
# The demo's settings are the program's own; a folder of an earlier demo keeps what the user set there. The
# scanner sends Return after each barcode, so "Scan Suffix Return" is on, as a packer sets it for such a scanner.
EARLIER_DEMO_SETTINGS = b"[Einstellungen]\r\nSuffix=1\r\n"
# The sizes the build renders the icon in.
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


print = functools.partial(print, flush=True)  # noqa: A001 (in order with the failure on stderr)


def scan(desktop, barcode):
    # The characters at the scanner's pace, then its Return (xdotool types a "\n" as a line feed, which is no Return).
    desktop.run(["xdotool", "type", "--delay", KEY_DELAY_MS, "--", barcode])
    desktop.run(["xdotool", "key", "Return"])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    missing = missing_tools()
    if missing:
        print(f"desktop: FAILED: missing {', '.join(missing)}: scripts/deps.sh installs them", file=sys.stderr)
        return 1
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="morvex-desktop-")
    desktop = Desktop(work)
    app_under_test = None
    try:
        desktop.start(1280, 1024)
        use_session_of(desktop)
        # A long interval: no poll or scripted printer stop of the demo comes between the steps of this test.
        app_under_test = Program(program, desktop, os.path.join(work, "home"), ["--demo-interval", "30"],
                                 earlier_settings=EARLIER_DEMO_SETTINGS)
        app, window = app_under_test.main_window()
        print(f"desktop: {describe(window)} active after {time.monotonic() - started:.1f} s")

        # The icon on X11 comes from the program itself: this build is not installed.
        window_id = desktop.run(["xdotool", "search", "--onlyvisible", "--name", r"Morvex Connector.*\(Demo\)"])
        window_id = window_id.split()[0]
        icon = desktop.run(["xprop", "-id", window_id, "_NET_WM_ICON"])
        sizes = sorted({int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icon) if w == h})
        if not sizes or not set(sizes) <= set(ICON_SIZES):
            raise Failure(f"the window carries no icon of the program's sizes {ICON_SIZES}: {icon[:300].strip()}")
        print(f"desktop: the window's icon in {sizes} px")

        tabs = tab_bar(app)
        for _ in range(12):
            app.clear_cache()
            if tabs.get_name() == "Scanner":
                break
            next_page(app, desktop, tabs)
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
        # SIGTERM closes the window as the user would, with the accessibility bridge up.
        status = app_under_test.stop()
        if status != 0:
            raise Failure(f"the program ended with {status} on SIGTERM, not 0")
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
