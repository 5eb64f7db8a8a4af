# SPDX-License-Identifier: GPL-3.0-or-later
"""The caller's window resized while a page of names is shown, on real terminals under Xvfb:
xterm and mlterm each run the door on their own pseudo-terminal (the caller's line), so the
door learns the new size from the pty's window size. The page is drawn again at the top left
of the larger window, the bar where it was, and the next key moves the bar by one cell. What
the door sent is kept (the door's output passes through tee to the terminal) and read at the
window's new size by an independent emulator."""
import os
import shutil
import subprocess
import sys
import time

import pyte
import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (Screen, _cp437_to_text, many_pictures_door, drawn_on, names_row,  # noqa: E402
                     start_display, stop_process, wait_until)

TITLE = "Torban resize caller"
RULE = "\u2500" * 79
TERMINALS = {
    "xterm": ["xterm", "-T", TITLE, "-geometry", "80x25+0+0", "-fn", "fixed",
              "-xrm", "XTerm*allowSendEvents: true", "-e"],
    "mlterm": ["mlterm", "-T", TITLE, "-g", "80x25+0+0", "-e"],
}


@pytest.fixture
def door(tmp_path):
    return many_pictures_door(tmp_path)


def shown(data, columns, rows):
    """The screen the bytes draw from their last full clear, on a columns x rows terminal."""
    data = data[data.rindex(b"\x1b[2J"):]
    text = data.decode() if b"\xe2\x94\x80" in data else _cp437_to_text(data)
    screen = pyte.Screen(columns, rows)
    pyte.Stream(screen).feed(text)
    return screen


@pytest.mark.parametrize("terminal", sorted(TERMINALS))
def test_resize_mid_browse_redraws_the_page(door, terminal):
    if not all(shutil.which(p) for p in (terminal, "Xvfb", "xdotool", "tee")):
        pytest.skip(f"needs {terminal}, Xvfb and xdotool")
    console_master, console_slave = os.openpty()
    console = Screen(console_master, utf8=True)
    out = door / "out.bin"
    script = door / "caller.sh"
    script.write_text(f"cd {door}\nTORBAN_CONSOLE={os.ttyname(console_slave)} ./torban "
                      f"DORINFO1.DEF 2>stderr.txt | tee {out}\n")
    xvfb, env = start_display("1600x1200")
    caller = subprocess.Popen(TERMINALS[terminal] + ["/bin/sh", str(script)], env=env,
                              stderr=subprocess.DEVNULL)

    def x(*args):
        return subprocess.run(list(args), env=env, check=True, capture_output=True,
                              text=True).stdout

    def sent():
        return out.read_bytes() if out.exists() else b""

    try:
        console.wait_for("Area:", timeout=60)
        # The door knows the window's size from the start.
        assert drawn_on(console, " * The caller's screen is 80x25")
        window = x("xdotool", "search", "--name", TITLE).split()[0]
        x("xdotool", "type", "--window", window, "--delay", "30", "1\r66")
        bar_on = b" P003.GIF     \x1b[23;1H"
        wait_until(lambda: sent().endswith(bar_on), lambda: f"no bar on P003: {sent()[-200:]!r}")
        before = len(sent())

        x("xdotool", "windowsize", "--usehints", window, "132", "50")
        wait_until(lambda: b"\x1b[2J" in sent()[before:] and sent().endswith(bar_on),
                   lambda: f"no redraw after the resize: {sent()[before:][-300:]!r}")
        screen = shown(sent(), 132, 50)
        rows = [row.rstrip() for row in screen.display]
        assert rows[0] == "Torban 2.0, Quick graphic file previewer"
        assert rows[1] == RULE
        for row in range(18):
            assert rows[2 + row] == names_row(row * 5 + 1, row * 5 + 5), rows
        assert rows[20] == RULE
        assert rows[21] == "Many pictures (page 1 of 2)"
        assert rows[22] == "(N)ext, (A)rea, (T)agging, (M)ode, (H)elp, (Q)uit."
        assert all(not row for row in rows[23:]), rows
        # The bar where it was: on the third name, and on it alone.
        bar = [c for c in range(132) if screen.buffer[2][c].bg == "red"]
        assert bar == list(range(33, 47)), bar

        # The next key moves the bar by one cell: only the move is sent.
        before = len(sent())
        x("xdotool", "type", "--window", window, "6")
        moved_to = b" P004.GIF     \x1b[23;1H"
        wait_until(lambda: sent().endswith(moved_to), lambda: f"no move: {sent()[before:]!r}")
        assert b"\x1b[2J" not in sent()[before:]
        x("xdotool", "type", "--window", window, "QY")
        wait_until(lambda: caller.poll() is not None, lambda: "the door did not end")
    finally:
        stop_process(caller)
        stop_process(xvfb)
        console.close()
        for fd in (console_master, console_slave):
            os.close(fd)
