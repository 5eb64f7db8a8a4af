# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up failures tell the sysop why: on the door's error output unless that is the
caller's line, and in the activity log when it can be written; screen texts and exit codes
stay as they were."""
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import door_directory  # noqa: E402

CONFIG = "Torban test\r\nheader\r\nheader\r\nDSZ\r\n@Pictures|pics\r\n"
LOCAL = "BBS\r\nS\r\nO\r\nCOM0\r\n0 BAUD\r\n0\r\nSAM\r\nSYSOP\r\nX\r\n1\r\n9\r\n60\r\n"
REMOTE = LOCAL.replace("COM0\r\n0 BAUD", "COM1\r\n38400 BAUD")


def run_door(door, args, env=None):
    full = dict(os.environ, TORBAN_CONSOLE="none", **(env or {}))
    return subprocess.run([str(door / "torban"), *args], cwd=door, env=full,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)


def log_lines(door):
    path = door / "TORBAN.LOG"
    return path.read_bytes().decode("cp437").split("\r\n")[:-1] if path.exists() else []


@pytest.fixture
def door():
    d = door_directory()
    (d / "TORBAN.CFG").write_bytes(CONFIG.encode())
    (d / "pics").mkdir()
    return d


# (what is set up, command line, extra environment, exit code, the line, words of the reason)
CASES = [
    ("nothing", [], {}, 1004 & 0xFF, "Missing drop file.", "torban DROPFILE"),
    ("nothing", ["NODE7/DORINFO1.DEF"], {}, 1005 & 0xFF, 'Cannot open "NODE7/DORINFO1.DEF".',
     "{door}/NODE7/DORINFO1.DEF: no such directory {door}/NODE7"),
    ("directory", ["DOOR.SYS"], {}, 1005 & 0xFF, 'Cannot open "DOOR.SYS".',
     "DOOR.SYS: is a directory"),
    ("remote", ["DORINFO1.DEF"], {"TORBAN_COM1": "/nonexistent/ttyS9"}, 1002 & 0xFF,
     "Fossil Driver not loaded or requested port is unavailable",
     'COM1 is "/nonexistent/ttyS9" (TORBAN_COM1): No such file or directory'),
    ("no configuration", ["DORINFO1.DEF"], {}, 0, "Cannot open configuration file",
     "{door}/TORBAN.CFG: no such file"),
]


@pytest.mark.parametrize("setup,args,env,code,line,reason", CASES,
                         ids=[c[4] + " " + c[0] for c in CASES])
def test_failure_goes_to_stderr_and_log(door, setup, args, env, code, line, reason):
    if setup == "directory":
        (door / "DOOR.SYS").mkdir()
    elif setup == "remote":
        (door / "DORINFO1.DEF").write_bytes(REMOTE.encode())
    elif setup == "no configuration":
        (door / "DORINFO1.DEF").write_bytes(LOCAL.encode())
        (door / "TORBAN.CFG").unlink()
    done = run_door(door, args, env)
    assert done.returncode == code, done
    said = done.stderr.decode()
    reason = reason.format(door=door)
    told = [s for s in said.splitlines() if s.startswith(f"torban: {line} (")]
    assert len(told) == 1 and reason in told[0], said
    logged = [entry for entry in log_lines(door) if f" {line} (" in entry]
    assert len(logged) == 1 and reason in logged[0], log_lines(door)


def test_nothing_on_the_callers_line(door):
    """A caller on the door's standard input/output with the error output on the same line
    (a telnet BBS's door) sees no reasons; the log still has them."""
    master, slave = os.openpty()
    try:
        done = subprocess.run([str(door / "torban"), "MISSING.DEF"], cwd=door,
                              env=dict(os.environ, TORBAN_CONSOLE="none"), stdin=slave,
                              stdout=slave, stderr=slave, timeout=30)
        assert done.returncode == 1005 & 0xFF
        os.close(slave)
        slave = -1
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the pty's other side is closed: all read
                break
            if not chunk:
                break
            seen += chunk
        assert b"torban:" not in seen, seen
    finally:
        os.close(master)
        if slave >= 0:
            os.close(slave)
    assert any('Cannot open "MISSING.DEF". (' in entry for entry in log_lines(door)), log_lines(door)


@pytest.mark.skipif(os.geteuid() != 0, reason="mounts a read-only file system (root only)")
def test_work_directory_refused_names_the_directory(door):
    """A door directory on a read-only file system: the caller's text and exit 0 as before,
    and the sysop reads which directory and why."""
    mount = door.parent / "RO"
    mount.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs", str(mount)], check=True)
    try:
        for name in ("torban", "TORBAN.CFG"):
            subprocess.run(["cp", "-p", str(door / name), str(mount / name)], check=True)
        (mount / "pics").mkdir()
        (mount / "DORINFO1.DEF").write_bytes(LOCAL.encode())
        subprocess.run(["mount", "-o", "remount,ro", str(mount)], check=True)
        done = run_door(mount, ["DORINFO1.DEF"])
        assert done.returncode == 0, done
        said = done.stderr.decode()
        assert f"torban: Cannot create work directory ({mount}/$T$" in said, said
        assert f"read-only file system at {mount})" in said, said
    finally:
        subprocess.run(["umount", "-l", str(mount)], check=False)
