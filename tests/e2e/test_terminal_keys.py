# SPDX-License-Identifier: GPL-3.0-or-later
"""The editing and cursor keys of real terminals under Xvfb, pressed on the X keyboard: xterm
and mlterm running the door on their own pseudo-terminal, and PuTTY reaching it over telnet
(the door started on the socket with a DOOR32.SYS). Whatever each terminal sends for Home,
End, PgUp, PgDn and the arrows, the bar goes where the keypad digits take it; the sysop's
screen, which mirrors the caller's, shows where."""
import os
import shutil
import socket
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (Screen, many_pictures_door, start_display, stop_process,  # noqa: E402
                     start_on_socket, wait_until)
from test_caller_terminal import bar_position  # noqa: E402

TITLE = "Torban keys caller"
ON_PTY = {
    "xterm": ["xterm", "-T", TITLE, "-geometry", "80x25+0+0", "-fn", "fixed", "-e"],
    "mlterm": ["mlterm", "-T", TITLE, "-g", "80x25+0+0", "-e"],
}
# The X keys, and where each leaves the bar starting from the centre (cell 48): the keypad
# digit's move.
KEYS = [("End", 90), ("Home", 1), ("Down", 53), ("Right", 49), ("Up", 43), ("Left", 47)]


@pytest.fixture
def door(tmp_path):
    return many_pictures_door(tmp_path)


class Keyboard:
    """The X keyboard of a display, typing into the one window of a title."""

    def __init__(self, env, find):
        self._env = env
        wait_until(lambda: self._search(find), lambda: f"no window {find}", timeout=60)
        self._window = self._search(find)[0]

    def _search(self, find):
        return subprocess.run(["xdotool", "search", *find], env=self._env, capture_output=True,
                              text=True).stdout.split()

    def press(self, *keys):
        # Focused and pressed through the X test extension: real key events, which every
        # terminal takes (sent events are refused by some).
        subprocess.run(["xdotool", "windowfocus", "--sync", self._window], env=self._env,
                       check=True, capture_output=True)
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], env=self._env, check=True,
                       capture_output=True)


def browse_with_keys(console, keyboard):
    keyboard.press("1", "Return")
    console.wait_for("(page 1 of 2)", timeout=30)
    for key, cell in KEYS:
        keyboard.press("5")
        wait_until(lambda: bar_position(console) == 48, lambda: console.text())
        keyboard.press(key)
        wait_until(lambda: bar_position(console) == cell,
                   lambda: f"{key}: bar on {bar_position(console)}, not {cell}:\n"
                           f"{console.text()}")
    keyboard.press("Next")
    console.wait_for("(page 2 of 2)")
    keyboard.press("Prior")
    console.wait_for("(page 1 of 2)")
    keyboard.press("q", "y")


@pytest.mark.parametrize("terminal", sorted(ON_PTY))
def test_keys_of_a_terminal_on_the_door_pty(door, terminal):
    if not all(shutil.which(p) for p in (terminal, "Xvfb", "xdotool")):
        pytest.skip(f"needs {terminal}, Xvfb and xdotool")
    console_master, console_slave = os.openpty()
    console = Screen(console_master, utf8=True)
    script = door / "caller.sh"
    script.write_text(f"cd {door}\nTORBAN_CONSOLE={os.ttyname(console_slave)} exec ./torban "
                      f"DORINFO1.DEF 2>stderr.txt\n")
    xvfb, env = start_display("1024x768")
    caller = subprocess.Popen(ON_PTY[terminal] + ["/bin/sh", str(script)], env=env,
                              stderr=subprocess.DEVNULL)
    try:
        console.wait_for("Area:", timeout=60)
        browse_with_keys(console, Keyboard(env, ["--name", TITLE]))
        wait_until(lambda: caller.poll() is not None, lambda: "the door did not end")
    finally:
        stop_process(caller)
        stop_process(xvfb)
        console.close()
        for fd in (console_master, console_slave):
            os.close(fd)


def test_keys_of_putty_over_telnet(door, tmp_path):
    if not all(shutil.which(p) for p in ("putty", "Xvfb", "xdotool")):
        pytest.skip("needs putty, Xvfb and xdotool")
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(60)
    xvfb, env = start_display("1024x768")
    home = tmp_path / "home"
    home.mkdir()
    putty = subprocess.Popen(["putty", "-telnet", "-P", str(listener.getsockname()[1]),
                              "127.0.0.1"], env={**env, "HOME": str(home)},
                             stderr=subprocess.DEVNULL)
    run = None
    try:
        served, _ = listener.accept()
        run = start_on_socket(door, served)
        run.console.wait_for("Area:", timeout=60)
        browse_with_keys(run.console, Keyboard(env, ["--onlyvisible", "--class", "putty"]))
        assert run.wait_exit() == 0
    finally:
        if run:
            run.close()
        stop_process(putty)
        stop_process(xvfb)
        listener.close()
