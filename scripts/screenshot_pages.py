#!/usr/bin/python3
"""Pictures of every page of the main window during the demo, on a desktop of their own (Xvfb with openbox, so the
window is framed and placed as on a desktop), for each screen set-up.

Usage: screenshot_pages.py PROGRAM FOLDER SECONDS SETUP
  SETUP is NAME:WIDTHxHEIGHT[@SCALE], e.g. 1366x768:1366x768 or 2x:1920x1080@2 (SCALE becomes QT_SCALE_FACTOR).
  The pictures go to FOLDER/NAME/NN-page.png; the demo works SECONDS before the first one. One set-up per run: the
  accessibility library stays with the first accessibility bus it reached.
"""

import functools
import os
import re
import shutil
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from desktop_session import Desktop, Failure, Program, missing_tools, next_page, tab_bar, use_session_of  # noqa: E402

print = functools.partial(print, flush=True)  # noqa: A001


def file_name(title):
    """"Druckaufträge" -> "druckauftraege": ASCII, lower case, dashes."""
    title = title.lower().replace("ä", "ae").replace("ö", "oe").replace("ü", "ue").replace("ß", "ss")
    title = unicodedata.normalize("NFKD", title).encode("ascii", "ignore").decode()
    return re.sub(r"[^a-z0-9]+", "-", title).strip("-")


def take_pages(program, folder, seconds, name, width, height, scale):
    work = tempfile.mkdtemp(prefix="morvex-screenshot-")
    desktop = Desktop(work)
    demo = None
    try:
        desktop.start(width, height)
        use_session_of(desktop)
        environment = {"QT_SCALE_FACTOR": scale} if scale != "1" else {}
        demo = Program(program, desktop, os.path.join(work, "home"), ["--demo-interval", "3"],
                       environment=environment)
        app, _ = demo.main_window()
        time.sleep(seconds)
        demo.alive()
        window_id = desktop.run(["xdotool", "search", "--onlyvisible", "--name", r"Morvex Connector.*\(Demo\)"])
        window_id = window_id.split()[0]
        geometry = desktop.run(["xdotool", "getwindowgeometry", window_id])
        size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        position = re.search(r"Position: (-?\d+),(-?\d+)", geometry)
        if size and position and (int(position.group(1)) + int(size.group(1)) > width
                                  or int(position.group(2)) + int(size.group(2)) > height):
            print(f"screenshot: {name}: the window ({size.group(1)}x{size.group(2)} at {position.group(1)},"
                  f"{position.group(2)}) does not fit the screen ({width}x{height}): its pictures end at the "
                  "screen's edge")
        tabs = tab_bar(app)
        app.clear_cache()
        first = tabs.get_name()
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        taken = []
        page = first
        # Ctrl+Tab walks the visible tabs and comes back to the first.
        for number in range(1, 30):
            picture = os.path.join(folder, name, f"{number:02d}-{file_name(page)}.png")
            # -frame: with the window manager's frame, as the desktop shows the window.
            desktop.run(["import", "-frame", "-window", window_id, picture])
            taken.append(page)
            page = next_page(app, desktop, tabs)
            if page == first:
                break
        else:
            raise Failure(f"Ctrl+Tab did not come back to the page \"{first}\" after {taken}")
        print(f"screenshot: {name}: {len(taken)} pages: {', '.join(taken)}")
        return taken
    finally:
        if demo:
            demo.stop()
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    program, folder, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    missing = missing_tools()
    if missing:
        print(f"screenshot: missing {', '.join(missing)}: scripts/deps.sh installs them", file=sys.stderr)
        return 1
    for setup in sys.argv[4:5]:
        match = re.fullmatch(r"([\w.-]+):(\d+)x(\d+)(?:@([\d.]+))?", setup)
        if not match:
            print(f"screenshot: not a set-up: {setup}", file=sys.stderr)
            return 2
        name, width, height, scale = match.group(1), int(match.group(2)), int(match.group(3)), match.group(4) or "1"
        started = time.monotonic()
        try:
            take_pages(program, folder, seconds, name, width, height, scale)
        except Failure as failure:
            print(f"screenshot: {name}: FAILED: {failure}", file=sys.stderr)
            return 1
        print(f"screenshot: {name}: {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
