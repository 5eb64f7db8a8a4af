# SPDX-License-Identifier: GPL-3.0-or-later
"""Sysop keys, watchdogs and chat through the built binary."""
import os
import re
import shutil
import signal
import subprocess
import sys
import termios
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, door_directory, wait_until  # noqa: E402
from test_spine import CONFIG, dorinfo, work_dirs  # noqa: E402

UP, DOWN, ALT_H, ALT_C, ESC = b"\x1b[A", b"\x1b[B", b"\x1bh", b"\x1bc", b"\x1b"
ESCAPE_WAIT = 0.1  # seconds the door waits for the rest of a key sequence after an Esc


@pytest.fixture
def door(tmp_path):
    d = door_directory(tmp_path)
    (d / "TORBAN.CFG").write_bytes(CONFIG.encode())
    (d / "pics").mkdir()
    return d


def start(door, env=None, **drop):
    (door / "DORINFO1.DEF").write_bytes(dorinfo(**drop).encode())
    return DoorRun(door, ["DORINFO1.DEF"], env=env)


def minutes_on_status(screen):
    return int(re.search(r"│ *(\d+) │DS│", screen.row(25)).group(1))


def ended_in_order(run, door):
    assert run.wait_exit() == 0, run.stderr()
    assert run.log()[-1].endswith("Closing Torban"), (run.log(), os.listdir(door), run.stderr())
    assert work_dirs(door) == []


def test_arrow_keys_change_minutes(door):
    with start(door, minutes="60") as run:
        run.console.wait_for("Area:")
        run.console.send(UP)
        run.console.wait_for("  62 │DS")
        run.console.send(DOWN + DOWN)
        run.console.wait_for("  58 │DS")
        # Modified arrows are other keys: dropped, as is F1; the plain Down after them counts
        # (taken for Up, the three would have given 64 before it).
        run.console.send(b"\x1b[1;5A\x1b[1;3A\x1b[1;2A\x1bOP" + DOWN)
        run.console.wait_for("  56 │DS")
        run.console.send("Q\r")
        ended_in_order(run, door)


def test_down_arrow_at_two_minutes_ends_with_time_limit(door):
    with start(door, minutes="2") as run:
        run.console.wait_for("Area:")
        run.console.send(DOWN)
        run.console.wait_seen("Sorry, you have exceeded your time limit for today.")
        ended_in_order(run, door)


def test_idle_remote_caller_warned_then_disconnected(door):
    # A minute passes every second.
    env = {"TORBAN_TEST_CLOCK_SPEED": "60"}
    with start(door, env=env, port="COM1", speed="38400 BAUD,N,8,1") as run:
        run.caller.wait_for("Area:")
        run.caller.wait_raw(b"\a" * 6, timeout=15)
        assert b"\a" not in run.console.raw  # the sysop hears nothing with a caller on
        run.caller.wait_for("Sorry, you have been disconnected due to excessive idle time.")
        # The sysop's screen shows it for the 3-second pause, which the fast clock shortens.
        run.console.wait_seen("Sorry, you have been disconnected due to excessive idle time.")
        ended_in_order(run, door)
        # Warning at the 4th minute step, disconnection at the 5th.
        assert run.caller.raw.index(b"\a" * 6) < run.caller.raw.index(b"Sorry")


def test_alt_h_hangs_up(door):
    with start(door, port="COM1", speed="38400 BAUD,N,8,1") as run:
        run.caller.wait_for("Area:")
        run.console.send(ALT_H)
        ended_in_order(run, door)


def test_chat_in_ansi_restores_the_caller_screen(door):
    with start(door, port="COM1", speed="38400 BAUD,N,8,1") as run:
        run.caller.wait_for("Area:")
        before = run.caller.text()
        cursor = run.caller.cursor()
        run.console.send(ALT_C)
        run.caller.wait_for(" * Sysop chat started")
        run.caller.send("hi there")
        run.caller.wait_for("hi there")
        run.console.send("yo\r")
        run.console.wait_for("yo")
        # The caller's Esc does not end the chat: what they type after it is still chat. (The
        # pause is a person's, so that the Esc stands alone and begins no key sequence.)
        run.caller.send(ESC)
        time.sleep(3 * ESCAPE_WAIT)
        run.caller.send("!")
        run.caller.wait_for("!")
        assert "Sysop chat ended" not in run.caller.text()
        run.console.send(ESC)
        run.caller.wait_raw(b"DM6000  \x1b[0m\x1b[2J\x0c")
        run.console.wait_seen(" * Redrawing remote screen")  # brief: the copy comes back

        # Rows 1-24, columns 1-79 as they were, the cursor where it was.
        def rows(text):
            return [row[:79] for row in text.split("\n")[:24]]

        wait_until(lambda: rows(run.caller.text()) == rows(before)
                   and run.caller.cursor() == cursor,
                   lambda: f"not redrawn as before:\n{run.caller.text()}\n{run.caller.cursor()}")
        cell = run.caller.cell(1, 1)
        assert cell.bold and cell.fg == "white"
        # The sysop's screen, status line included, is back too.
        run.console.wait_for("Area:")
        assert "Sysop chat" not in run.console.text()
        assert "│Local│" not in run.console.row(25) and "38400" in run.console.row(25)
        run.caller.send("Q\r")
        ended_in_order(run, door)


def test_chat_in_ascii_sends_plain_rows_after_a_clear(door):
    with start(door, port="COM1", speed="38400 BAUD,N,8,1", graphics="0") as run:
        run.caller.wait_for("Area:")
        run.console.send(ALT_C)
        run.caller.wait_for(" * Sysop chat started")
        run.console.send(ESC)
        run.caller.wait_raw(b"DM6000  \x0c")
        run.caller.wait_for("Area:")
        run.caller.send("Q\r")
        ended_in_order(run, door)
        # From the redraw to the end: no colours, no cursor moves.
        redraw = run.caller.raw[run.caller.raw.index(b"DM6000  \x0c") + 9:]
        assert b"\x1b" not in redraw
        assert redraw.startswith(b"Torban 2.0, Quick graphic file previewer\n\r" + b"-" * 79)


@pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")
def test_keys_from_tmux(door):
    """The door in a tmux pane as its own terminal: tmux's key sequences decode too."""
    (door / "DORINFO1.DEF").write_bytes(dorinfo(minutes="60").encode())
    name = f"torban{os.getpid()}"
    env = dict(os.environ)
    env.pop("TORBAN_CONSOLE", None)
    cmd = f"cd {door} && ./torban DORINFO1.DEF; echo EXIT=$? > exit.txt"
    subprocess.run(["tmux", "new-session", "-d", "-s", name, "-x", "80", "-y", "25", cmd],
                   check=True, env=env)
    try:
        def pane():
            return subprocess.run(["tmux", "capture-pane", "-t", name, "-p"],
                                  capture_output=True, text=True).stdout

        def wait(text):
            end = time.monotonic() + 10
            while text not in pane():
                assert time.monotonic() < end, pane()
                time.sleep(0.05)

        wait("Area:")
        subprocess.run(["tmux", "send-keys", "-t", name, "Up"], check=True)
        wait("  62 │DS")
        subprocess.run(["tmux", "send-keys", "-t", name, "Down", "Down", "Down"], check=True)
        wait("  56 │DS")
        subprocess.run(["tmux", "send-keys", "-t", name, "F1", "M-h"], check=True)
        end = time.monotonic() + 10
        while not (door / "exit.txt").exists():
            assert time.monotonic() < end, pane()
            time.sleep(0.05)
        assert (door / "exit.txt").read_text().strip() == "EXIT=0"
        assert (door / "TORBAN.LOG").read_bytes().decode().split("\r\n")[-2].endswith(
            "Closing Torban")
    finally:
        subprocess.run(["tmux", "kill-session", "-t", name], capture_output=True)


def test_carrier_loss_in_the_running_phase(door):
    with start(door, port="COM1", speed="38400 BAUD,N,8,1") as run:
        run.caller.wait_for("Area:")
        run.hang_up()
        run.console.wait_seen("CARRIER LOST. Program Exiting.")
        ended_in_order(run, door)


def test_idle_warning_beeps_locally_in_a_local_session(door):
    with start(door, env={"TORBAN_TEST_CLOCK_SPEED": "60"}) as run:
        run.console.wait_raw(b"\a" * 6, timeout=15)
        run.console.wait_seen("excessive idle time")
        ended_in_order(run, door)


def test_console_hang_up_in_a_local_session_ends_in_order(door):
    # The sysop's terminal going away is no reason to leave the work directory behind: the
    # door puts the terminal back and ends in order.
    with start(door, env={"TORBAN_TEST_CLOCK_SPEED": "60"}) as run:
        run.console.wait_for("Area:")
        before = len(run.console.raw)
        run.process.send_signal(signal.SIGHUP)
        run.console.wait_raw(b"\x1b[?1049l")
        assert b"\x1b[?1049l" in run.console.raw[before:]
        assert termios.tcgetattr(run.console_tty)[3] & termios.ICANON
        ended_in_order(run, door)
