# SPDX-License-Identifier: GPL-3.0-or-later
"""The file services between real processes: a log held by another program, the open-retry
marker on the sysop's screen, and many nodes appending to one log."""
import os
import pathlib
import re
import subprocess
import time

from harness import DoorRun, build_dir, door_directory

DORINFO = "\r\n".join(["Torban Test BBS", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0",
                       "ANNE", "CALLER", "Linux", "1", "100", "60"]) + "\r\n"
CONFIG = "\r\n".join(["Torban test", "-", "-", "DSZ", "@Pictures|pics"]) + "\r\n"
MARKER = "\u25a0"  # code page 437 FEh
# Attribute 8Bh as the local console draws it: blinking, bright cyan on black.
MARKER_DRAWN = "\033[0;5;1;40;36m\u25a0".encode()


def tool():
    return str(build_dir() / "tests" / "file_tool")


def tool_env(tmp_path):
    env = dict(os.environ)
    env["TORBAN_CONSOLE"] = "none"
    env["TORBAN_SHARE_DIR"] = str(tmp_path / "share")
    return env


class Holder:
    """Another program holding a file open with a DOS open-mode byte."""

    def __init__(self, tmp_path, cwd, path, mode):
        self.process = subprocess.Popen([tool(), "hold", path, mode], cwd=cwd,
                                        env=tool_env(tmp_path), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "held"

    def release(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "released"
        assert self.process.wait(timeout=10) == 0


def make_door(tmp_path):
    door = door_directory(tmp_path)
    (door / "DORINFO1.DEF").write_bytes(DORINFO.encode())
    (door / "TORBAN.CFG").write_bytes(CONFIG.encode())
    (door / "pics").mkdir()
    (door / "pics" / "one.gif").write_bytes(b"GIF89a")
    return door


def marker_shown(run):
    return run.console.cell(80, 1).data == MARKER


def quit_door(run):
    run.console.wait_for("Area:")
    run.console.send("Q\r")
    assert run.wait_exit() == 0


def start_door(tmp_path, door):
    # A fast clock: the 26 pauses of a refused open take a few real seconds.
    env = {"TORBAN_SHARE_DIR": str(tmp_path / "share"), "TORBAN_TEST_CLOCK_SPEED": "8"}
    return DoorRun(door, ["DORINFO1.DEF"], env=env)


def test_log_held_deny_all_shows_marker_and_loses_the_line(tmp_path):
    door = make_door(tmp_path)
    (door / "TORBAN.LOG").write_bytes(b"")
    holder = Holder(tmp_path, door, "TORBAN.LOG", "12")
    with start_door(tmp_path, door) as run:
        run.console.wait_for("Torban 2.0")
        end = time.monotonic() + 15
        while not marker_shown(run):
            assert time.monotonic() < end, run.console.text()
            time.sleep(0.01)
        cell = run.console.cell(80, 1)
        assert cell.fg == "cyan" and cell.bold and cell.bg == "black", cell
        assert MARKER_DRAWN in run.console.raw
        assert MARKER.encode("utf-8") not in run.caller.raw  # the caller never sees it
        shown_at = time.monotonic()
        # Blanked when the open gives up (26 pauses of a door second each).
        while marker_shown(run):
            assert time.monotonic() < shown_at + 15
            time.sleep(0.01)
        assert time.monotonic() - shown_at > 26 / 8 * 0.8
        assert run.console.cell(80, 1).data == " "
        run.console.wait_for("Torban 2.0")
        holder.release()
        quit_door(run)
    lines = (door / "TORBAN.LOG").read_bytes().split(b"\r\n")
    assert not any(b"(ANNE CALLER)" in line for line in lines), lines
    assert any(line.endswith(b"Closing Torban") for line in lines), lines


def test_log_freed_during_the_retry_is_written(tmp_path):
    door = make_door(tmp_path)
    (door / "TORBAN.LOG").write_bytes(b"")
    holder = Holder(tmp_path, door, "torban.log", "10")
    with start_door(tmp_path, door) as run:
        end = time.monotonic() + 15
        while not marker_shown(run):
            assert time.monotonic() < end, run.console.text()
            time.sleep(0.01)
        holder.release()
        end = time.monotonic() + 5
        while marker_shown(run):
            assert time.monotonic() < end
            time.sleep(0.01)
        quit_door(run)
    log = (door / "TORBAN.LOG").read_bytes()
    assert b"(ANNE CALLER)" in log


def test_free_log_opens_without_marker(tmp_path):
    door = make_door(tmp_path)
    with start_door(tmp_path, door) as run:
        run.console.wait_for("Torban 2.0")
        seen = False
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            seen = seen or marker_shown(run)
            time.sleep(0.01)
        quit_door(run)
    assert not seen
    assert b"(ANNE CALLER)" in (door / "TORBAN.LOG").read_bytes()


def test_parallel_appends_lose_and_tear_nothing(tmp_path):
    log = tmp_path / "TORBAN.LOG"
    processes = [subprocess.Popen([tool(), "append", "TORBAN.LOG", "1000", f"P{n:02d}"],
                                  cwd=tmp_path, env=tool_env(tmp_path))
                 for n in range(32)]
    assert [p.wait(timeout=300) for p in processes] == [0] * 32
    data = log.read_bytes()
    assert data.endswith(b"\r\n")
    lines = data[:-2].split(b"\r\n")
    assert len(lines) == 32000
    seen = set()
    pattern = re.compile(rb"(P\d\d) (\d+) ([a-z]+)")
    for line in lines:
        match = pattern.fullmatch(line)
        assert match, line
        i = int(match.group(2))
        assert match.group(3) == bytes([ord("a") + i % 26]) * (60 + i % 50), line
        seen.add((match.group(1), i))
    assert len(seen) == 32000


def test_sharing_modes_hold_between_processes(tmp_path):
    (tmp_path / "shared.dat").write_bytes(b"x")
    rows = [("12", "40", "error 5"),  # deny all keeps out even a reader
            ("20", "40", "held"),     # deny write lets readers in
            ("20", "41", "error 5"),  # ... but no writer
            ("40", "20", "held"),
            ("41", "20", "error 5"),  # deny write refused while another writes
            ("00", "42", "held")]     # compatibility mode counts as deny none
    for first, second, expected in rows:
        holder = Holder(tmp_path, tmp_path, "SHARED.DAT", first)
        other = subprocess.run([tool(), "hold", "C:" + str(tmp_path / "SHARED.DAT"), second],
                               cwd=tmp_path, env=tool_env(tmp_path), input="\n",
                               capture_output=True, text=True, timeout=10)
        assert other.stdout.splitlines()[0] == expected, (first, second, other.stdout)
        holder.release()
