# SPDX-License-Identifier: GPL-3.0-or-later
"""torban --check: a good door directory passes; each fault a sysop meets gives one line
saying what to fix, and exit code 1."""
import os
import pathlib
import secrets
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import build_dir, door_directory  # noqa: E402

AREAS = "@Pictures|pics\r\n*Listed|LIST.LST\r\n"
TRANSFERS = "#X sz -X -q -b\r\n#Y sz --ymodem -q -b\r\n#Z sz -q -b\r\n"
CONFIG = "Torban\r\nheader\r\nheader\r\nDSZ\r\n" + AREAS + TRANSFERS
DOOR_SYS = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Lee\r\n" + \
    "Town\r\n" * 8 + "30\r\n45\r\nGR\r\n" + "\r\n" * 32


def gif(width=40, height=30):
    """A small GIF of one colour, written by hand (the header, a 2-colour table, one image)."""
    header = b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little")
    data = bytes([0x02, 0x02, 0x44, 0x01, 0x00])  # LZW: clear, a few pixels, end
    return (header + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff" + b"," +
            b"\x00\x00\x00\x00" + width.to_bytes(2, "little") + height.to_bytes(2, "little") +
            b"\x00" + data + b"\x00;")


@pytest.fixture
def door():
    d = door_directory()
    shutil.copy2(build_dir() / "TORBAN.GIF", d / "TORBAN.GIF")
    (d / "TORBAN.CFG").write_bytes(CONFIG.encode())
    (d / "pics").mkdir()
    for name in ("ONE.GIF", "TWO.GIF", "THREE.GIF"):
        (d / "pics" / name).write_bytes(gif())
    (d / "LIST.LST").write_bytes(f"{d}/pics\r\nONE.GIF\r\nTWO.GIF\r\n".encode())
    return d


def check(door, *words, env=None):
    done = subprocess.run([str(door / "torban"), "--check", *words], cwd=door,
                          env=dict(os.environ, **(env or {})), capture_output=True, timeout=120,
                          stdin=subprocess.DEVNULL)
    lines = done.stdout.decode().splitlines()
    return done.returncode, [l for l in lines if l.startswith("fix: ")], lines


def test_good_door_directory(door):
    (door / "DOOR.SYS").write_bytes(DOOR_SYS.encode())
    code, fixes, lines = check(door, "DOOR.SYS")
    assert (code, fixes) == (0, []), lines
    text = "\n".join(lines)
    for expected in (f"configuration {door}/TORBAN.CFG", '"Pictures" (line 5): 3 pictures',
                     '"Listed" (line 6): 2 pictures', "#X #Y #Z: /usr/bin/sz runs",
                     "a preview of 3 pictures of area 1", f"door directory {door} is writable",
                     f'drop file {door}/DOOR.SYS: "Ann Lee", a caller at 38400 bps on COM1'):
        assert expected in text, text
    assert lines[-1] == "All well: the door is ready for callers."
    # The check leaves nothing behind.
    assert sorted(p.name for p in door.iterdir()) == [
        "DOOR.SYS", "LIST.LST", "TORBAN.CFG", "TORBAN.GIF", "pics", "torban", "zembral"]


def long_area(door):
    (door / "TORBAN.CFG").write_bytes(CONFIG.replace(
        "@Pictures|pics", "@Pictures|" + str(door / "pics") + "/" + "x/.." * 20).encode())


def list_names_missing(door):
    (door / "LIST.LST").write_bytes(f"{door}/pics\r\nONE.GIF\r\nGONE.GIF\r\nLOST.GIF\r\n".encode())


def missing_area(door):
    (door / "TORBAN.CFG").write_bytes(CONFIG.replace("@Pictures|pics", "@Pictures|gone").encode())


def empty_area(door):
    (door / "empty").mkdir()
    (door / "TORBAN.CFG").write_bytes(CONFIG.replace("@Pictures|pics", "@Pictures|empty").encode())


def break_drop_file(door):
    (door / "DOOR.SYS").mkdir()


# (what is wrong, how it is made, extra words, environment, what the fix line says)
FAULTS = [
    ("no configuration", lambda d: (d / "TORBAN.CFG").unlink(), [], {},
     f"configuration: {{door}}/TORBAN.CFG: no such file"),
    ("area path missing", missing_area, [], {},
     '"Pictures" (line 5): {door}/gone: no such directory: fix the path'),
    ("area empty", empty_area, [], {}, '"Pictures" (line 5): no *.GIF pictures in {door}/empty'),
    ("line too long", long_area, [], {}, "line 5 has"),
    ("list file missing", lambda d: (d / "LIST.LST").unlink(), [], {},
     '"Listed" (line 6): its list file: {door}/LIST.LST: no such file'),
    ("list names missing", list_names_missing, [], {},
     'names 2 pictures not in {door}/pics: "GONE.GIF", "LOST.GIF"'),
    ("no sz", lambda d: None, [], {"PATH": "/nonexistent"},
     "#X #Y #Z: sz is not found along PATH"),
    ("no arranger", lambda d: (d / "zembral").unlink(), [], {},
     "arranger {door}/ZEMBRAL.EXE: a preview of 3 pictures of area 1 did not start"),
    ("no background", lambda d: (d / "TORBAN.GIF").unlink(), [], {},
     "background: {door}/TORBAN.GIF: no such file"),
    ("leftover work directory", lambda d: (d / "$T$1234.WRK").mkdir(), [], {},
     "1 work directory in {door} ($T$1234.WRK)"),
    ("unreadable drop file", break_drop_file, ["DOOR.SYS"], {},
     "drop file {door}/DOOR.SYS: is a directory"),
]


@pytest.mark.parametrize("what,make,words,env,expected", FAULTS, ids=[f[0] for f in FAULTS])
def test_each_fault_says_what_to_fix(door, what, make, words, env, expected):
    make(door)
    code, fixes, lines = check(door, *words, env=env)
    assert code == 1, lines
    expected = expected.format(door=door)
    assert any(expected in fix for fix in fixes), "\n".join(lines)
    # Only the fault made (an arranger that cannot be tried follows from a missing area or
    # background; a missing configuration leaves nothing to try).
    assert len(fixes) <= 2, "\n".join(lines)


def test_installed_program_hands_over_to_the_door_directory_copy(door, tmp_path):
    """Run as the installed program (PREFIX/lib/torban beside PREFIX/share/torban/door), the
    door starts the current directory's own copy, or says what to do."""
    prefix = tmp_path / "usr"
    (prefix / "lib" / "torban").mkdir(parents=True)
    (prefix / "share" / "torban" / "door").mkdir(parents=True)
    (prefix / "share" / "torban" / "door" / "TORBAN.CFG").write_bytes(CONFIG.encode())
    installed = prefix / "lib" / "torban" / "torban"
    shutil.copy2(door / "torban", installed)
    done = subprocess.run([str(installed), "--check"], cwd=door, capture_output=True,
                          timeout=120, stdin=subprocess.DEVNULL)
    assert done.returncode == 0 and f"door directory {door} is writable" in done.stdout.decode()
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    done = subprocess.run([str(installed), "DOOR.SYS"], cwd=elsewhere, capture_output=True,
                          timeout=30, stdin=subprocess.DEVNULL)
    assert done.returncode == 1
    assert "not a door directory" in done.stderr.decode() and "torban-setup DIR" in \
        done.stderr.decode(), done.stderr


@pytest.mark.skipif(os.geteuid() != 0, reason="runs the check as another user")
def test_directory_left_to_root(door):
    """What `sudo torban-setup DIR` without --user used to leave: the BBS's user can read the
    door directory but make nothing in it."""
    user = "tc" + secrets.token_hex(4)
    subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                    user], check=True)
    try:
        os.chmod(door.parent, 0o755)
        done = subprocess.run(["runuser", "-u", user, "--", str(door / "torban"), "--check"],
                              cwd=door, capture_output=True, text=True, timeout=120,
                              stdin=subprocess.DEVNULL)
        fixes = [line for line in done.stdout.splitlines() if line.startswith("fix: ")]
        assert done.returncode == 1, done.stdout
        owner = f"{door} belongs to root:root (mode 0755) and the door runs as {user}"
        assert any(f"door directory {door} takes no work directory" in f and owner in f
                   for f in fixes), done.stdout
        assert any(f"log {door}/TORBAN.LOG cannot be made" in f for f in fixes), done.stdout
        assert any("not tried" in f for f in fixes), done.stdout
    finally:
        subprocess.run(["userdel", user], check=False)
