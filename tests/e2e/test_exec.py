# SPDX-License-Identifier: GPL-3.0-or-later
"""Outside programs through RunProgram on the host machine: a local session of the exec
probe (tests/tools/exec_probe.cpp) runs a small shell-script child."""
import os
import pathlib
import shutil
import subprocess
import sys
import time
import tty

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Screen, build_dir  # noqa: E402

CHILD = """#!/usr/bin/python3
import os, sys, time
# The descriptors open at start; listing them takes the lowest free one for itself.
fds = sorted(int(fd) for fd in os.listdir("/proc/self/fd"))
with open(os.environ["EXEC_REPORT"] + ".part", "w") as report:
    for arg in sys.argv[1:]:
        print("ARG:" + arg, file=report)
    print("CWD:" + os.getcwd(), file=report)
    print("MARK:" + os.environ.get("EXEC_MARK", ""), file=report)
    print("IN:" + ("" if sys.stdin.isatty() else sys.stdin.read().strip()), file=report)
    print("FDS:" + " ".join(map(str, fds)), file=report)
os.rename(os.environ["EXEC_REPORT"] + ".part", os.environ["EXEC_REPORT"])
print("child stdout", flush=True)
while not os.path.exists(os.environ["EXEC_GO"]):
    time.sleep(0.05)
sys.exit(3)
"""


def dorinfo(first="SAM"):
    lines = ["Test BBS", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", first, "CALLER", "Here",
             "1", "100", "60"]
    return "\r\n".join(lines) + "\r\n"


class Probe:
    """The probe on a caller pty (its standard streams) with the console on a second pty."""

    def __init__(self, door, sandbox, command, env=None, first="SAM"):
        (door / "DORINFO1.DEF").write_bytes(dorinfo(first).encode())
        caller_master, caller_slave = os.openpty()
        console_master, console_slave = os.openpty()
        tty.setraw(caller_slave)
        tty.setraw(console_slave)
        self._fds = [caller_master, caller_slave, console_master, console_slave]
        self.caller = Screen(caller_master, utf8=False)
        self.console = Screen(console_master, utf8=True)
        self.report = door / "REPORT.TXT"
        self.go = door / "GO"
        full_env = {k: v for k, v in os.environ.items()
                    if k not in ("TMP", "TEMP", "TORBAN_XMS", "TORBAN_EMS")}
        full_env.update({
            "TORBAN_CONSOLE": os.ttyname(console_slave),
            "TORBAN_DRIVE_C": str(sandbox),
            "TORBAN_DRIVE_D": str(door),
            "EXEC_PROBE_COMMAND": command,
            "EXEC_REPORT": str(self.report),
            "EXEC_GO": str(self.go),
            "EXEC_MARK": "inherited",
        })
        full_env.update(env or {})
        self.process = subprocess.Popen(
            [str(door / "exec_probe"), "DORINFO1.DEF"], cwd=door, env=full_env,
            stdin=caller_slave, stdout=caller_slave, stderr=subprocess.DEVNULL,
            start_new_session=True)

    def lines(self):
        end = time.monotonic() + 10
        while not self.report.exists():
            assert time.monotonic() < end, "the child wrote no report"
            time.sleep(0.05)
        return self.report.read_text().splitlines()

    def release(self):
        self.go.write_text("")

    def finish(self):
        self.console.wait_for("RESULT")
        self.console.send("x")
        return self.process.wait(timeout=10)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for screen in (self.caller, self.console):
            screen.close()
        for fd in self._fds:
            os.close(fd)


@pytest.fixture
def door(tmp_path):
    d = tmp_path / "door"
    (d / "DATA").mkdir(parents=True)
    shutil.copy2(build_dir() / "tests" / "exec_probe", d / "exec_probe")
    child = d / "child"
    child.write_text(CHILD)
    child.chmod(0o755)
    (d / "IN.TXT").write_text("input line\n")
    return d


@pytest.fixture
def sandbox(tmp_path):
    s = tmp_path / "c"
    s.mkdir()
    return s


def test_child_sees_arguments_environment_and_redirections(door, sandbox):
    command = 'CHILD one "two words" D:\\DATA\\X.GIF *.GIF ..\\TORBAN.GIF <IN.TXT >OUT.TXT'
    probe = Probe(door, sandbox, command, {"TORBAN_XMS": "4096"})
    try:
        probe.console.wait_for("■ Allocated XMS Memory")
        probe.console.wait_for("■ Swapping D:\\CHILD.COM one \"two words\" D:\\DATA\\X.GIF")
        lines = probe.lines()
        assert lines[:5] == ["ARG:one", "ARG:two words", f"ARG:{door}/DATA/X.GIF",
                             "ARG:*.GIF", "ARG:..\\TORBAN.GIF"]
        assert f"CWD:{door}" in lines
        assert "MARK:inherited" in lines
        assert "IN:input line" in lines
        assert lines[-1] == "FDS:0 1 2 3"  # nothing of the door's but the standard streams
        probe.release()
        screen = probe.console.wait_for("RESULT 3")
        assert "Door screen before the program" in screen
        assert "Swapping" not in screen
        assert (door / "OUT.TXT").read_text() == "child stdout\n"
        assert b"child stdout" not in probe.caller.raw
        assert probe.finish() == 3
    finally:
        probe.close()


def test_disk_swap_file_exists_only_during_the_child(door, sandbox):
    swap = sandbox / "swap"
    swap.mkdir()
    probe = Probe(door, sandbox, "CHILD", {"TMP": str(swap)})
    try:
        probe.console.wait_for("■ Allocated Disk Swapfile")
        probe.lines()
        files = list(swap.iterdir())
        assert len(files) == 1
        assert files[0].stat().st_size > 100_000
        assert int(os.getxattr(files[0], "user.DOSATTRIB"), 16) & 0x02  # hidden
        probe.release()
        probe.console.wait_for("RESULT 3")
        assert list(swap.iterdir()) == []
        assert probe.finish() == 3
    finally:
        probe.close()


@pytest.mark.parametrize("env,medium", [
    ({"TORBAN_EMS": "2048"}, "EMS Memory"),
    ({"TORBAN_EMS": "2048,3.2", "TORBAN_XMS": "2048"}, "XMS Memory"),
    ({"TORBAN_EMS": "2048,2.0"}, "Disk Swapfile"),  # too old a driver
    ({"TORBAN_XMS": "64"}, "Disk Swapfile"),  # too small for the door
])
def test_medium_follows_the_drivers(door, sandbox, env, medium):
    probe = Probe(door, sandbox, "CHILD", env)
    try:
        probe.console.wait_for(f"■ Allocated {medium}")
        probe.lines()
        probe.release()
        assert probe.finish() == 3
    finally:
        probe.close()


@pytest.mark.parametrize("swap,command,report", [
    ("0", "NOSUCH.EXE x", "■ Dos Error ══► 3-2, File not found"),
    ("599", "NOSUCH x", "■ System Error ══► 2-0"),
])
def test_missing_program_is_reported(door, sandbox, swap, command, report):
    probe = Probe(door, sandbox, command, {"EXEC_PROBE_SWAP": swap})
    try:
        screen = probe.console.wait_for(report)
        assert f"■ Called ({command})" in screen
        probe.console.wait_for("RESULT", timeout=15)
    finally:
        probe.close()


def test_hostile_first_name_changes_nothing_on_disk(door, sandbox):
    probe = Probe(door, sandbox, "CHILD *1 *2", first="Bob >C:\\AUTOEXEC.BAT | rm")
    try:
        lines = probe.lines()
        probe.release()
        assert probe.finish() == 3
        args = [line[4:] for line in lines if line.startswith("ARG:")]
        assert args == ["Bob _C__AUTOEXEC.BAT _ rm", "CALLER"]
        assert list(sandbox.iterdir()) == []
        assert sorted(p.name for p in door.iterdir()) == \
            ["DATA", "DORINFO1.DEF", "GO", "IN.TXT", "REPORT.TXT", "child", "exec_probe"]
    finally:
        probe.close()


def test_callers_name_is_one_argument_and_brings_no_file_marker(door, sandbox):
    # As in a transfer line: the preview goes where the sysop wrote "*F".
    probe = Probe(door, sandbox, "CHILD *1 *2 -b *F", first="-Mary *F Ann",
                  env={"EXEC_PROBE_FILE": "D:\\DATA\\PREVIEW.GIF"})
    try:
        lines = probe.lines()
        probe.release()
        assert probe.finish() == 3
        args = [line[4:] for line in lines if line.startswith("ARG:")]
        assert args == ["_Mary _F Ann", "CALLER", "-b", str(door / "DATA" / "PREVIEW.GIF")]
    finally:
        probe.close()
