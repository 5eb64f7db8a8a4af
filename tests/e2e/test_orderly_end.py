# SPDX-License-Identifier: GPL-3.0-or-later
"""Ends that come from outside while an outside program runs: the caller hanging up on a hung
arranger, the BBS stopping the node with SIGTERM during the arranger or during a real `sz`.
Each must end the program (and whatever it started) and the door in order."""
import os
import pathlib
import signal
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun  # noqa: E402
from test_preview import PREPARE, THREE, door, pictures, tag, work_dir  # noqa: E402,F401

# A hung arranger that starts a program of its own, as a wrapper script would; one that
# ignores the hang-up signal needs the kill after the grace. Both note their process ids.
HUNG = {
    "sleeps": "#!/bin/sh\necho $$ >> \"$PIDS\"\nsleep 600 &\necho $! >> \"$PIDS\"\nwait\n",
    "ignores-hang-up": "#!/bin/sh\ntrap '' HUP\necho $$ >> \"$PIDS\"\nsleep 600 &\n"
                       "echo $! >> \"$PIDS\"\nwait\n",
}


def alive(pid):
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):  # gone, or going between open and read
        return False
    return state != "Z"


def wait_until(condition, timeout):
    end = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < end
        time.sleep(0.02)


def children_of(pid):
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except (FileNotFoundError, ProcessLookupError):
                continue
            if int(fields[1]) == pid:
                found.append(int(entry.name))
    return found


def hung_arranger(door, tmp_path, script):
    (door / "zembral").unlink()
    (door / "zembral").write_text(script)
    (door / "zembral").chmod(0o755)
    return tmp_path / "pids"


def start_hung_preview(run, pids):
    tag(run, THREE)
    run.caller.send("D")
    wait_until(lambda: pids.exists() and len(pids.read_text().split()) == 2, 30)
    return [int(p) for p in pids.read_text().split()]


def ended_in_order(run, door):
    assert run.wait_exit(timeout=10) == 0, run.stderr()
    assert run.log()[-1].endswith("Closing Torban"), run.log()
    assert not [p for p in door.iterdir() if p.name.endswith(".WRK")]


# Under a telnet daemon the caller's pty is the door's controlling terminal, and the program
# runs in the foreground of it.
@pytest.mark.parametrize("script,controlling_tty", [
    (HUNG["sleeps"], False), (HUNG["ignores-hang-up"], False), (HUNG["sleeps"], True)],
    ids=["sleeps", "ignores-hang-up", "controlling-terminal"])
def test_hung_arranger_ends_when_the_caller_hangs_up(door, tmp_path, script, controlling_tty):
    pids = hung_arranger(door, tmp_path, script)
    with DoorRun(door, ["DORINFO1.DEF"], env={"PIDS": str(pids)},
                 controlling_tty=controlling_tty) as run:
        programs = start_hung_preview(run, pids)
        hung_up = time.monotonic()
        run.hang_up()
        wait_until(lambda: not any(alive(p) for p in programs), 2)
        ended = time.monotonic() - hung_up
        run.console.wait_seen("CARRIER LOST. Program Exiting.")
        ended_in_order(run, door)
        print(f"arranger ended {ended:.2f} s, door {time.monotonic() - hung_up:.2f} s "
              "after the hang-up")


def test_sigterm_during_the_arranger_ends_it_and_the_door(door, tmp_path):
    pids = hung_arranger(door, tmp_path, HUNG["ignores-hang-up"])
    with DoorRun(door, ["DORINFO1.DEF"], env={"PIDS": str(pids)}) as run:
        programs = start_hung_preview(run, pids)
        signalled = time.monotonic()
        run.process.send_signal(signal.SIGTERM)
        ended_in_order(run, door)
        print(f"door ended {time.monotonic() - signalled:.2f} s after SIGTERM")
        assert not any(alive(p) for p in programs)


@pytest.mark.parametrize("controlling_tty", [False, True], ids=["stdio", "controlling-terminal"])
def test_sigterm_during_sz_ends_it_and_the_door(door, controlling_tty):
    with DoorRun(door, ["DORINFO1.DEF"], controlling_tty=controlling_tty) as run:
        tag(run, THREE)
        run.caller.send("D")
        run.caller.wait_for("Select your download protocol", timeout=60)
        run.caller.send("Z")
        run.caller.wait_raw(PREPARE)
        run.caller.wait_raw(b"rz\r**\x18B00")  # sz waits for a receiver that never answers
        programs = children_of(run.process.pid)
        assert programs
        assert work_dir(door).exists()
        signalled = time.monotonic()
        run.process.send_signal(signal.SIGTERM)
        ended_in_order(run, door)
        print(f"door ended {time.monotonic() - signalled:.2f} s after SIGTERM")
        assert not any(alive(p) for p in programs)
