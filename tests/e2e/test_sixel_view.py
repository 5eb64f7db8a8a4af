# SPDX-License-Identifier: GPL-3.0-or-later
"""The preview on the caller's own screen: a real xterm, started as a VT340 under Xvfb, is the
caller's terminal; the door runs on its tty as a remote session. A screenshot of the window
must hold the preview sheet."""
import fcntl
import os
import pathlib
import re
import shutil
import socket
import struct
import subprocess
import sys
import termios
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (DoorRun, Screen, door_directory, start_display, start_on_socket,  # noqa: E402
                     stop_process, wait_until)
from telnet_caller import TelnetCaller  # noqa: E402
from test_preview import THREE, background, build, dorinfo, pictures  # noqa: E402,F401

ROWS = 25
BORDER = 2  # xterm's internal border, in pixels
TITLE = "TorbanSixelCaller"

pytestmark = pytest.mark.skipif(
    not all(shutil.which(p) for p in ("Xvfb", "xterm", "xdotool", "import", "xwininfo")),
    reason="needs Xvfb, xterm, xdotool, ImageMagick and x11-utils")


class XtermCaller:
    """Xvfb with one xterm (VT340, sixel) running the door on its own tty."""

    def __init__(self, door, console_tty):
        self.xvfb, self.env = start_display("1024x768")
        script = door / "caller.sh"
        script.write_text(f"cd {door}\nTORBAN_CONSOLE={console_tty} exec ./torban DORINFO1.DEF "
                          f"2>stderr.txt\n")
        self.door = door
        self.xterm_errors = door / "xterm-stderr.txt"
        with self.xterm_errors.open("wb") as errors:
            self.xterm = subprocess.Popen(
                ["xterm", "-ti", "vt340", "-T", TITLE, "-geometry", f"80x{ROWS}+0+0", "-fn",
                 "fixed", "-bg", "black", "-fg", "white", "-xrm", "XTerm*allowSendEvents: true",
                 "-e", "/bin/sh", str(script)],
                env=self.env, stderr=errors)
        self.window = self._find_window()

    def _x(self, *args, **kwargs):
        return subprocess.run(list(args), env=self.env, check=True, capture_output=True,
                              **kwargs).stdout

    def _find_window(self):
        # Under a loaded machine xterm can take many seconds to map its window.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--name", TITLE], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            if self.xterm.poll() is not None:
                break
            time.sleep(0.05)
        self.close()
        door_errors = self.door / "stderr.txt"
        raise AssertionError(
            f"the xterm window did not appear (xterm exit {self.xterm.poll()}); xterm said: "
            f"{self.xterm_errors.read_text(errors='replace')!r}; the door said: "
            f"{door_errors.read_text(errors='replace') if door_errors.exists() else ''!r}")

    def type(self, keys):
        self._x("xdotool", "type", "--window", self.window, "--delay", "30", keys)

    def size(self):
        info = self._x("xwininfo", "-id", self.window, text=True)
        values = dict(line.strip().split(": ", 1) for line in info.splitlines()
                      if line.strip().startswith(("Width:", "Height:")))
        return int(values["Width"]), int(values["Height"])

    def screenshot(self, path):
        self._x("import", "-window", self.window, str(path))

    def close(self):
        for process in (self.xterm, self.xvfb):
            stop_process(process)


def rgb(path, width, height, geometry=None):
    """The pixels of an image (or of its region WxH+X+Y) scaled to width x height."""
    args = ["convert", str(path) + "[0]"]
    if geometry:
        args += ["-crop", geometry, "+repage"]
    args += ["-filter", "point", "-resize", f"{width}x{height}!", "-depth", "8", "rgb:-"]
    return subprocess.run(args, check=True, capture_output=True).stdout


@pytest.fixture
def sixel_door(pictures, tmp_path):  # noqa: F811
    door = door_directory(tmp_path)
    shutil.copy2(background(), door / "TORBAN.GIF")
    config = ["Torban test", "header", "header", "DSZ", f"@Fractals|{pictures / 'fractals'}",
              f"@Tilings|{pictures / 'tilings'}"]
    (door / "TORBAN.CFG").write_bytes(("\r\n".join(config) + "\r\n").encode())
    (door / "DORINFO1.DEF").write_bytes(dorinfo().encode())
    return door


def view_three(caller, console):
    """From the area prompt, typed in the caller's terminal: three tagged and viewed, until
    the prompt below the picture."""
    console.wait_for("Area:", timeout=60)
    caller.type("1\r")
    console.wait_for("(T)agging")
    caller.type("T" + "".join("A" + name + "\r" for name in THREE) + "M")
    console.wait_for(" 3 Tagged")
    caller.type("D")
    console.wait_for("or (V)iew the preview on your screen", timeout=60)
    caller.type("v")
    console.wait_for("Press any key to continue", timeout=60)


def test_preview_is_shown_on_a_sixel_terminal(sixel_door, tmp_path):
    console_master, console_slave = os.openpty()
    console = Screen(console_master, utf8=True)
    caller = XtermCaller(sixel_door, os.ttyname(console_slave))
    try:
        view_three(caller, console)
        console.wait_for("The caller is viewing the preview on screen")
        sheet = next(pathlib.Path(sixel_door).glob("$T$*.WRK/TORBAN01.GIF"))

        # The door fits the sheet to the text area the terminal reported, less the last row.
        width, height = caller.size()
        area_width, area_height = width - 2 * BORDER, height - 2 * BORDER
        box_height = (ROWS - 1) * (area_height // ROWS)
        box_height -= box_height % 6
        sheet_width, sheet_height = (int(v) for v in subprocess.run(
            ["identify", "-format", "%w %h", str(sheet) + "[0]"], check=True,
            capture_output=True, text=True).stdout.split())
        shown_width = area_width
        shown_height = sheet_height * area_width // sheet_width
        if shown_height > box_height:
            shown_height = box_height
            shown_width = sheet_width * box_height // sheet_height

        # Compare at a quarter of the size: the nearest-neighbour steps of the two scalings
        # then fall on the same pixels.
        shot = tmp_path / "xterm.png"
        expected = rgb(sheet, shown_width // 4, shown_height // 4)
        for _ in range(150):  # xterm draws the picture as the bytes come
            caller.screenshot(shot)
            seen = rgb(shot, shown_width // 4, shown_height // 4,
                       f"{shown_width}x{shown_height}+{BORDER}+{BORDER}")
            close = sum(1 for i in range(0, len(seen), 3)
                        if max(abs(seen[i + k] - expected[i + k]) for k in range(3)) <= 24)
            if close >= 0.9 * len(seen) // 3:
                break
            time.sleep(0.1)
        keep = os.environ.get("TORBAN_KEEP_SCREENSHOT")
        if keep:
            shutil.copy2(shot, keep)
        assert close >= 0.9 * len(seen) // 3, f"{close} of {len(seen) // 3} pixels match"

        # A key leaves the picture: the browser again, the tags kept.
        caller.type(" ")
        console.wait_for("(D)ownload")
        assert " 3 Tagged" in console.row(25)
        if keep:
            time.sleep(0.5)
            caller.screenshot(keep + ".after.png")
        caller.type("QY")
        for _ in range(250):
            if caller.xterm.poll() is not None:
                break
            time.sleep(0.02)
        log = (sixel_door / "TORBAN.LOG").read_bytes().decode("cp437")
        assert " ! Viewed on screen" in log
        assert log.splitlines()[-1].endswith("Closing Torban")
    finally:
        caller.close()
        console.close()
        os.close(console_master)
        os.close(console_slave)


def test_without_sixel_the_protocol_choice_is_unchanged(sixel_door):
    # pyte answers the device attributes without sixel ("?6c").
    with DoorRun(sixel_door, ["DORINFO1.DEF"], caller_answers=True) as run:
        screen = build(run, THREE)
        lines = [line.rstrip() for line in screen.splitlines()]
        prompt = lines.index(
            " ■ Select your download protocol (X)modem, (Y)modem, (Z)modem or (A)bort")
        assert lines[prompt + 1] == ""
        assert "(V)iew" not in screen
        run.caller.send("V")  # no answer here: still asked
        run.caller.send("A")
        run.caller.wait_for("Transfer aborted")
        run.caller.wait_for("Press any key to continue")
        run.caller.send(" QY")
        assert run.wait_exit() == 0
        assert not any("Viewed" in line for line in run.log())
        assert any(line.endswith(" ! Download aborted") for line in run.log())


def unread(fd):
    """Bytes waiting to be read on a pty's master."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


@pytest.mark.parametrize("line", ["pty", "telnet-socket"])
def test_stop_request_during_a_view_the_caller_does_not_read(sixel_door, line):
    # A sixel caller who stops reading once the picture has begun: the door is asleep in its
    # wait for the line, and SIGTERM ends it at once, without waiting to drain output nobody
    # takes. On the socket the caller's window is small, so the line is full at once.
    telnet = None
    if line == "pty":
        run = DoorRun(sixel_door, ["DORINFO1.DEF"])
        caller = run.caller
    else:
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(10)
        client = socket.socket()
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.connect(listener.getsockname())
        served, _ = listener.accept()
        listener.close()
        # The door's end takes less than a piece: what the caller leaves unread stays in the
        # door's own buffer.
        served.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1)
        run = start_on_socket(sixel_door, served)
        telnet = TelnetCaller(client)
        caller = Screen(telnet.fd, utf8=False)
        run.caller.close()
        run.caller = caller
    try:
        caller.wait_raw(b"\033[c")
        caller.send("\033[?62;4c")
        build(run, THREE)
        caller.send("V")
        caller.wait_raw(b"\033P", timeout=60)
        caller.close()  # reads nothing from here on
        if telnet:
            telnet._closed = True  # nor does the telnet program
        else:
            # A pty tells the door nothing of a reader that stalls: it writes on until the
            # pty is full, and the rest waits in the door's own buffer.
            wait_until(lambda: unread(caller.fd) >= 4000,
                       lambda: f"the pty holds only {unread(caller.fd)} bytes", 30)
        run.console.wait_for("The caller is viewing the preview on screen")
        started = time.monotonic()
        run.process.terminate()
        assert run.wait_exit(timeout=5) == 0, run.stderr()
        ended = time.monotonic() - started
        print(f"{line}: door ended {ended:.2f} s after SIGTERM")
        assert ended < 2, f"the door took {ended:.2f} s to end"
        assert "Press any key" not in run.console.text(), "the picture was not held up"
        assert run.log()[-1].endswith("Closing Torban"), run.log()
        assert not [p for p in sixel_door.iterdir() if p.name.endswith(".WRK")]
    finally:
        run.close()
        if telnet:
            telnet.close()


@pytest.mark.parametrize("claim", [
    "\033[4;65535;65535t\033[?2;0;65535;65535S",  # the window and the sixel area
    "\033[6;65535;65535t\033[8;255;255t",  # cells of any size, many of them
], ids=["pixels", "cells"])
def test_a_terminal_claiming_a_huge_window_gets_a_bounded_picture(sixel_door, claim):
    # Once the picture was enlarged to the claim: 3 GB and most of a minute for one view.
    with DoorRun(sixel_door, ["DORINFO1.DEF"]) as run:
        run.caller.wait_raw(b"\033[c")
        run.caller.send(claim + "\033[?62;4c")
        build(run, THREE)
        run.caller.send("V")
        run.console.wait_for("Press any key to continue", timeout=60)
        sent = run.caller.raw
        start = sent.rindex(b"\033P")
        width, height = map(int, re.search(rb'"1;1;(\d+);(\d+)', sent[start:]).groups())
        sheet = next(pathlib.Path(sixel_door).glob("$T$*.WRK/TORBAN01.GIF"))
        sheet_width, sheet_height = (int(v) for v in subprocess.run(
            ["identify", "-format", "%w %h", str(sheet) + "[0]"], check=True,
            capture_output=True, text=True).stdout.split())
        assert width <= sheet_width and height <= sheet_height, (width, height)
        run.caller.send(" QY")
        assert run.wait_exit() == 0
