# SPDX-License-Identifier: GPL-3.0-or-later
"""The preview on the caller's own screen in the real terminals callers use, each under Xvfb:
SyncTERM in X11 mode on a telnet connection, xterm as a VT340 and mlterm on a pty. The
door's line runs through slow_line, which can make it as slow as a 38,400 bps modem.

In each: the view is offered and shown, a screenshot holds the sheet at the size the door
sent, the prompt stands below it on the last row; a key leaves it with the tags kept; on the
slow line a key pressed while the picture is on its way stops it at once, and the browser
comes back over it."""
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (DoorRun, Screen, door32, start_display, stop_process,  # noqa: E402
                     syncterm_program, wait_until)
from slow_line import SlowSocket  # noqa: E402
from test_preview import pictures  # noqa: E402,F401
from test_sixel_view import sixel_door, view_three  # noqa: E402,F401

pytestmark = pytest.mark.skipif(
    not all(shutil.which(p) for p in ("Xvfb", "xdotool", "import", "xwininfo", "convert")),
    reason="needs Xvfb, xdotool, ImageMagick and x11-utils")

SLOW_LINE = pathlib.Path(__file__).with_name("slow_line.py")
YELLOW = (180, 180, 110)  # the prompt's text: red and green above, blue below


class Display:
    """An Xvfb of its own."""

    def __init__(self):
        self.xvfb, self.env = start_display()

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def close(self):
        stop_process(self.xvfb)


class Caller:
    """A terminal program under the display, the door behind a slow line."""

    def __init__(self, kind, door, display, tmp_path):
        self.kind, self.door, self.display = kind, door, display
        self.console_master, console_slave = os.openpty()
        self._console_slave = console_slave
        self.console = Screen(self.console_master, utf8=True)
        self.run = None
        self.line = None
        errors = open(tmp_path / "terminal-stderr.txt", "wb")
        if kind == "syncterm":
            listener = socket.create_server(("127.0.0.1", 0))
            listener.settimeout(60)
            home = tmp_path / "home"
            home.mkdir()
            self.terminal = subprocess.Popen(
                [syncterm_program(), "-iXW", f"telnet://127.0.0.1:{listener.getsockname()[1]}"],
                env=dict(display.env, HOME=str(home)), stdout=errors, stderr=errors)
            connection, _ = listener.accept()
            listener.close()
            self.line = SlowSocket(connection)
            (door / "door32.sys").write_bytes(door32(self.line.fileno()))
            self.run = DoorRun(door, ["door32.sys"], pass_fds=(self.line.fileno(),),
                               env={"TORBAN_CONSOLE": os.ttyname(console_slave)}, console=False)
            self.line.close_door_end()
        else:
            self.pidfile = tmp_path / "line.pid"
            script = door / "caller.sh"
            script.write_text(f"cd {door}\nTORBAN_CONSOLE={os.ttyname(console_slave)} "
                              f"exec ./torban DORINFO1.DEF 2>stderr.txt\n")
            program = ["/usr/bin/python3", str(SLOW_LINE), str(self.pidfile), "--", "/bin/sh",
                       str(script)]
            command = {
                "xterm": ["xterm", "-ti", "vt340", "-geometry", "80x25+0+0", "-fn", "fixed",
                          "-bg", "black", "-fg", "white", "-e", *program],
                "mlterm": ["mlterm", "--geometry", "80x25+0+0", "--bg", "black", "--fg", "white",
                           "-e", *program],
            }[kind]
            self.terminal = subprocess.Popen(command, env=display.env, stdout=errors,
                                             stderr=errors)
            wait_until(self.pidfile.exists, lambda: f"{kind} did not start the line", 60)
        self.window = self._window()
        # SyncTERM shows its 80x25 screen of 640x400 pixels in a 640x480 window, as a PC's
        # monitor showed it: every pixel 1.2 times as high as wide.
        self.stretch = 1.2 if kind == "syncterm" else 1.0

    def _window(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", self.kind],
                                   env=self.display.env, capture_output=True,
                                   text=True).stdout.split()
            if found:
                return found[-1]
            assert self.terminal.poll() is None, f"{self.kind} ended"
            time.sleep(0.05)
        raise AssertionError(f"no window of {self.kind}")

    def sent(self):
        """What the door has sent the caller so far."""
        if self.line:
            return bytes(self.line.sent)
        out = pathlib.Path(str(self.pidfile) + ".out")
        return out.read_bytes() if out.exists() else b""

    def slow(self, on):
        if self.line:
            self.line.slow(on)
        else:
            os.kill(int(self.pidfile.read_text()), signal.SIGUSR1 if on else signal.SIGUSR2)

    def type(self, keys):
        self.display.x("xdotool", "windowfocus", "--sync", self.window)
        self.display.x("xdotool", "type", "--delay", "40", keys)

    def screenshot(self, path):
        """The window's pixels: (width, height, rgb bytes)."""
        info = self.display.x("xwininfo", "-id", self.window)
        value = {k.strip(): v.strip() for k, v in
                 (line.split(":", 1) for line in info.splitlines() if ":" in line)}
        x, y = int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"])
        width, height = int(value["Width"]), int(value["Height"])
        self.display.x("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                       "+repage", str(path))
        return width, height, rgb(path)

    def close(self):
        if self.run:
            self.run.close()
        stop_process(self.terminal)
        if self.line:
            self.line.close()
        self.console.close()
        os.close(self.console_master)
        os.close(self._console_slave)


def rgb(path):
    return subprocess.run(["convert", str(path) + "[0]", "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout


def last_picture(sent):
    """The last sixel picture the door sent: its size from the raster attributes and its
    bytes from ESC P to ESC backslash."""
    start = sent.rindex(b"\033P")
    end = sent.index(b"\033\\", start)
    width, height = map(int, re.search(rb'"1;1;(\d+);(\d+)', sent[start:end]).groups())
    return width, height, sent[start:end + 2]


def best_match(shot, sheet, width, height, stretch=1.0):
    """The share of sample points where the window shows the sheet as the door scaled it
    (nearest pixel) at width x height, at the best origin near the top left; the terminal
    shows each pixel `stretch` times as high as wide."""
    shot_width, shot_height, shot_rgb = shot
    sheet_width, sheet_height, sheet_rgb = sheet
    points = [(x, y) for y in range(2, height - 2, 7) for x in range(2, width - 2, 7)]
    want = []
    for x, y in points:
        at = 3 * ((y * sheet_height // height) * sheet_width + x * sheet_width // width)
        want.append(sheet_rgb[at:at + 3])
    best = (0.0, 0, 0)
    for oy in range(0, 9):
        for ox in range(0, 25):  # past a scroll bar
            if ox + width > shot_width or oy + int(height * stretch) > shot_height:
                continue
            close = 0
            for (x, y), colour in zip(points, want):
                at = 3 * ((oy + int((y + 0.5) * stretch)) * shot_width + ox + x)
                if all(abs(shot_rgb[at + k] - colour[k]) <= 24 for k in range(3)):
                    close += 1
            best = max(best, (close / len(points), ox, oy))
            if best[0] >= 0.9:
                return best
    return best


def prompt_top(shot, left, right):
    """The first row of the window with prompt-yellow text between the columns given."""
    width, height, pixels = shot
    for y in range(height):
        for x in range(left, min(right, width)):
            r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
            if r >= YELLOW[0] and g >= YELLOW[1] and b <= YELLOW[2]:
                return y
    return None


@pytest.mark.parametrize("kind", ["syncterm", "xterm", "mlterm"])
def test_view_in_a_real_terminal(sixel_door, tmp_path, kind):
    if kind != "syncterm" and not shutil.which(kind):
        pytest.skip(f"{kind} not installed")
    display = Display()
    caller = None
    try:
        caller = Caller(kind, sixel_door, display, tmp_path)
        console = caller.console
        view_three(caller, console)
        sheet_path = next(pathlib.Path(sixel_door).glob("$T$*.WRK/TORBAN01.GIF"))
        sheet_size = subprocess.run(["identify", "-format", "%w %h", str(sheet_path) + "[0]"],
                                    check=True, capture_output=True, text=True).stdout.split()
        sheet = (int(sheet_size[0]), int(sheet_size[1]), rgb(sheet_path))
        width, height, picture = last_picture(caller.sent())
        assert width <= sheet[0] and height <= sheet[1], "the sheet was enlarged"

        # The terminal draws as the bytes come: look until the picture stands whole.
        shot_path = tmp_path / f"{kind}-view.png"
        deadline = time.monotonic() + 30
        while True:
            shot = caller.screenshot(shot_path)
            share, left, top = best_match(shot, sheet, width, height, caller.stretch)
            if share >= 0.9 or time.monotonic() > deadline:
                break
        keep = os.environ.get("TORBAN_KEEP_SCREENSHOT")
        if keep:
            shutil.copy2(shot_path, f"{keep}-{kind}-view.png")
            shutil.copy2(sheet_path, f"{keep}-{kind}-sheet.gif")
            print(f"{kind}: the picture {width}x{height}, the sheet {sheet[0]}x{sheet[1]}, "
                  f"{len(picture)} bytes of sixel")
        assert share >= 0.9, f"{share:.0%} of the sheet's points shown at {left},{top}"
        # The prompt below the picture, within the window.
        prompt = prompt_top(shot, left + 24, left + 200)
        assert prompt is not None, "no prompt seen"
        assert prompt >= top + height * caller.stretch, f"the prompt ({prompt}) on the picture"

        # A key leaves the view: the browser, the tags kept.
        caller.type(" ")
        console.wait_for("(D)ownload")
        assert " 3 Tagged" in console.text()

        # On a slow line a key stops the picture on its way.
        caller.slow(True)
        caller.type("D")
        console.wait_for("or (V)iew the preview on your screen", timeout=60)
        shown_before = len(caller.sent())
        caller.type("v")
        wait_until(lambda: b"\033P" in caller.sent()[shown_before:],
                   lambda: "the second picture never started", 30)
        caller.type(" ")
        console.wait_for("(D)ownload", timeout=20)
        # What the door had handed the line before the key still comes, then the string's end.
        wait_until(lambda: b"\033\\" in caller.sent()[shown_before:],
                   lambda: "the picture's string was not ended", 30)
        sent = caller.sent()[shown_before:]
        cut = sent[sent.index(b"\033P"):]
        assert cut.index(b"\033\\") < len(picture) // 2, "the picture was not stopped"
        assert " 3 Tagged" in console.text()
        caller.slow(False)
        # The browser stands where the picture was.
        after_path = tmp_path / f"{kind}-after.png"
        wait_until(lambda: best_match(caller.screenshot(after_path), sheet, width, height,
                                      caller.stretch)[0] < 0.3,
                   lambda: "the picture is still on the screen", 20)
        if keep:
            shutil.copy2(after_path, f"{keep}-{kind}-after.png")

        caller.type("QY")
        door = caller.run.process if caller.run else caller.terminal  # it ends with the door
        wait_until(lambda: door.poll() is not None, lambda: "the door did not end", 20)
        log = (sixel_door / "TORBAN.LOG").read_bytes().decode("cp437")
        assert log.count(" ! Viewed on screen") == 2
        assert log.splitlines()[-1].endswith("Closing Torban")
    finally:
        if caller:
            caller.close()
        display.close()
