# SPDX-License-Identifier: GPL-3.0-or-later
"""Disks that refuse: a log that can never be written, a door directory that takes no work
directory (real read-only and inode-less tmpfs mounts), many nodes starting at once, and the
sysop's help file and relative log path after a preview has changed the current directory."""
import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, build_dir, door_directory  # noqa: E402
from test_preview import (PREPARE, RZ, THREE, background, build, demo_transfer_lines,  # noqa: E402,F401
                          dorinfo, pictures)
from transfer_relay import receive  # noqa: E402

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="mounting a tmpfs needs root")


def short_dir():
    """A fresh directory under /tmp with an 8.3 name (see door_directory)."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="", dir="/tmp"))
    assert re.fullmatch(r"[a-z0-9_]{1,8}", root.name), root
    return root


@contextlib.contextmanager
def tmpfs(options="size=4m"):
    """A tmpfs of our own, unmounted and removed afterwards."""
    point = short_dir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(point)], check=True)
    try:
        yield point
    finally:
        subprocess.run(["umount", "-l", str(point)], check=False)
        shutil.rmtree(point, ignore_errors=True)


def use_up_inodes(directory):
    """Fills the file system of directory until it has no inode left."""
    filler = directory / "FILLER"
    filler.mkdir()
    for n in range(100000):
        try:
            (filler / f"F{n}").touch()
        except OSError:
            return
    raise AssertionError("the tmpfs never ran out of inodes")


def write_config(door, pictures, extra=()):
    config = ["Torban test", "header", "header", "DSZ",
              f"@Fractals|{pictures / 'fractals'}", f"@Tilings|{pictures / 'tilings'}",
              *demo_transfer_lines(), *extra]
    (door / "TORBAN.CFG").write_bytes(("\r\n".join(config) + "\r\n").encode())


def make_door(pictures, extra=(), top=None):
    """A door directory: a fresh one under /tmp, or top/DOOR on a file system of the test's."""
    if top is None:
        door = door_directory()
    else:
        door = top / "DOOR"
        door.mkdir()
        shutil.copy2(build_dir() / "torban", door / "torban")
        shutil.copy2(build_dir() / "zembral" / "zembral", door / "zembral")
    shutil.copy2(background(), door / "TORBAN.GIF")
    write_config(door, pictures, extra)
    (door / "DORINFO1.DEF").write_bytes(dorinfo().encode())
    return door


def preview_session(run, target):
    """Area prompt, three tags, a preview delivered by Zmodem, then the caller hangs up.
    The seconds to the area prompt, to the protocol prompt, and from the hang-up to the end."""
    started = time.monotonic()
    run.caller.wait_for("Area:", timeout=60)
    to_area = time.monotonic() - started
    started = time.monotonic()
    build(run, THREE)
    to_protocol = time.monotonic() - started
    run.caller.send("Z")
    receive(run, RZ["Z"], target, PREPARE)
    run.caller.wait_for("Transfer completed", timeout=30)
    assert [p.name for p in target.iterdir()] == ["TORBAN01.GIF"]
    run.caller.wait_for("Press any key to continue")
    started = time.monotonic()
    run.hang_up()
    assert run.wait_exit(timeout=60) == 0
    return to_area, to_protocol, time.monotonic() - started


@needs_root
@pytest.mark.parametrize("log", ["read-only", "directory", "no inodes"])
def test_unwritable_log_session_runs_at_normal_speed(pictures, tmp_path, log):
    with contextlib.ExitStack() as stack:
        if log == "no inodes":
            full = stack.enter_context(tmpfs("size=4m,nr_inodes=64"))
            use_up_inodes(full)
            door = make_door(pictures, [f"${full}/TORBAN.LOG"])
            logged = full / "TORBAN.LOG"
        else:
            door = make_door(pictures)
            logged = door / "TORBAN.LOG"
            if log == "read-only":
                logged.write_bytes(b"> earlier line\r\n")
                logged.chmod(0o444)  # the door refuses to write it, whoever runs it
            else:
                logged.mkdir()
        before = logged.read_bytes() if logged.is_file() else None
        target = tmp_path / "caller"
        target.mkdir()
        with DoorRun(door, ["DORINFO1.DEF"]) as run:
            to_area, to_protocol, to_end = preview_session(run, target)
        print(f"{log}: area prompt {to_area:.2f} s, preview {to_protocol:.2f} s, "
              f"hang-up to end {to_end:.2f} s")
        # Each of the nine log events would have waited 26 s for the log.
        assert to_area < 5
        assert to_protocol < 20
        assert to_end < 5
        if before is not None:
            assert logged.read_bytes() == before
        else:
            assert not logged.is_file()
        assert not any(re.fullmatch(r"\$T\$\d+\.WRK", p.name) for p in door.iterdir())


NOTICE = "Cannot create work directory, report to sysop"


@needs_root
@pytest.mark.parametrize("door_disk", ["read-only", "no inodes"])
def test_no_work_directory_ends_the_session_in_seconds(pictures, tmp_path, door_disk):
    with tmpfs("size=256m,nr_inodes=256") as top:
        door = make_door(pictures, top=top)
        log = door / "TORBAN.LOG"
        log.write_bytes(b"")
        # The harness keeps the door's standard error beside it: on a disk that stays writable.
        (door / "stderr.txt").symlink_to(tmp_path / "stderr.txt")
        if door_disk == "read-only":
            subprocess.run(["mount", "-o", "remount,ro", str(top)], check=True)
        else:
            use_up_inodes(top)
        started = time.monotonic()
        with DoorRun(door, ["DORINFO1.DEF"]) as run:
            screen = run.caller.wait_for(NOTICE, timeout=30)
            shown = time.monotonic() - started
            assert run.wait_exit(timeout=30) == 0
            ended = time.monotonic() - started
        print(f"{door_disk}: notice after {shown:.2f} s, ended after {ended:.2f} s")
        assert "Scanning area" in screen  # the configuration was read first
        assert shown < 5 and ended < 8
        lines = log.read_bytes().decode("cp437").split("\r\n")[:-1]
        if door_disk == "no inodes":
            # The log was there before the disk filled: it says why, and the run's end.
            assert "TB00 Torban 2.0 (ANN CALLER)" in lines[0]
            assert re.search(r"TB00 Cannot create work directory [A-Z]:\\.*\\\$T\$\d+\.WRK$",
                             lines[1]), lines
            assert lines[-1].endswith("Closing Torban")
        else:
            assert lines == []
        assert not any(re.fullmatch(r"\$T\$\d+\.WRK", p.name) for p in door.iterdir())


def test_help_and_relative_log_after_a_preview(pictures, tmp_path):
    door = make_door(pictures, ["$LOGS\\NODE.LOG"])
    (door / "LOGS").mkdir()
    (door / "TORBAN.HLP").write_bytes(b"The sysop's own help\r\n")
    target = tmp_path / "caller"
    target.mkdir()
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        build(run, THREE)
        run.caller.send("Z")
        receive(run, RZ["Z"], target, PREPARE)
        run.caller.wait_for("Transfer completed", timeout=30)
        run.caller.wait_for("Press any key to continue")
        run.caller.send(" ")
        run.caller.wait_for("(T)agging")
        run.caller.send("H")
        screen = run.caller.wait_for("Press any key to continue")
        assert "The sysop's own help" in screen
        assert "This door allows you" not in screen
        run.caller.send(" ")
        run.caller.wait_for("(T)agging")
        run.caller.send("QY")
        assert run.wait_exit() == 0
    lines = [line[23:] for line in
             (door / "LOGS" / "NODE.LOG").read_bytes().decode("cp437").split("\r\n")[:-1]]
    assert lines == ["Torban 2.0 (ANN CALLER)", *[" + " + n for n in THREE],
                     " ! Download completed", "Closing Torban"]
    assert not (door / "TORBAN.LOG").exists()


NODES = 32


def test_nodes_started_at_once_each_keep_their_work_directory(pictures):
    door = make_door(pictures)
    delivered = short_dir()  # configuration lines hold 80 characters
    keys = "1\rT" + "".join("A" + n + "\r" for n in THREE) + "MD"
    for attempt in range(3):
        for node in range(1, NODES + 1):
            # Each node's transfer line puts its preview where the test can find it.
            write_config(door, pictures)
            config = (door / "TORBAN.CFG").read_bytes().decode()
            config = re.sub(r"#Z[^\r]*", f"#Z cp *F {delivered}/R{attempt}N{node}.GIF",
                            config)
            (door / f"NODE{node}.CFG").write_bytes(config.encode())
        started = time.monotonic()
        runs = [DoorRun(door, ["DORINFO1.DEF", f"NODE{node}.CFG"], console=False)
                for node in range(1, NODES + 1)]
        try:
            for run in runs:
                run.caller.send(keys)  # typed ahead, before the door has drawn anything
            for run in runs:
                run.caller.wait_for("Select your download protocol", timeout=120)
                run.caller.send("Z")
            for node, run in enumerate(runs, 1):
                screen = run.caller.wait_for("Press any key to continue", timeout=120)
                assert "Transfer completed" in screen, (node, screen)
                run.caller.send(" ")
                run.caller.wait_for("(T)agging")
                run.caller.send("QY")
            for node, run in enumerate(runs, 1):
                assert run.wait_exit(timeout=60) == 0, node
                assert b"Internal work directory error" not in run.caller.raw, node
        finally:
            for run in runs:
                run.close()
        print(f"run {attempt + 1}: {NODES} nodes done in {time.monotonic() - started:.1f} s")
        for node in range(1, NODES + 1):
            preview = (delivered / f"R{attempt}N{node}.GIF").read_bytes()
            assert preview.startswith(b"GIF8"), (attempt, node)
        log = (door / "TORBAN.LOG").read_bytes().decode("cp437")
        assert log.count(" ! Download completed") == NODES * (attempt + 1)
        assert "Error in work directory" not in log
        assert not any(re.fullmatch(r"\$T\$\d+\.WRK", p.name) for p in door.iterdir())
    shutil.rmtree(delivered, ignore_errors=True)


def work_dirs_of(door):
    return sorted(p.name for p in door.iterdir() if re.fullmatch(r"\$T\$\d+\.WRK", p.name))


AT_ONCE = 32


def test_callers_starting_in_one_second_all_reach_the_area_prompt(pictures):
    """Each start takes the next free work directory at once: none waits for the clock."""
    door = make_door(pictures)
    started = time.monotonic()
    runs = [DoorRun(door, ["DORINFO1.DEF"], console=False) for _ in range(AT_ONCE)]
    try:
        reached = []
        for run in runs:
            run.caller.wait_for("Area:", timeout=60)
            reached.append(time.monotonic() - started)
        print(f"{AT_ONCE} callers at once: the last area prompt after {max(reached):.2f} s")
        # Waiting a second per name would take the last caller at least 31 s.
        assert max(reached) < 20, reached
        assert len(work_dirs_of(door)) == AT_ONCE
        for run in runs:
            run.hang_up()
        for run in runs:
            assert run.wait_exit(timeout=60) == 0
    finally:
        for run in runs:
            run.close()
    assert work_dirs_of(door) == []
    assert "Cannot create work directory" not in (door / "TORBAN.LOG").read_bytes().decode("cp437")


def test_killed_doors_leftovers_go_and_live_ones_stay(pictures):
    door = make_door(pictures)
    with DoorRun(door, ["DORINFO1.DEF"], console=False) as live:
        live.caller.wait_for("Area:")
        live_dirs = work_dirs_of(door)
        with DoorRun(door, ["DORINFO1.DEF"], console=False) as killed:
            killed.caller.wait_for("Area:")
            (leftover,) = set(work_dirs_of(door)) - set(live_dirs)
            (door / leftover / "A.GIF").write_bytes(b"GIF89a a copy")
            (door / leftover / "ZEMBRAL.CMD").write_bytes(b"2ARRANGE\r\n")
            (door / leftover / "SUB").mkdir()
            killed.kill()  # SIGKILL: nothing of its own clean-up runs
        with DoorRun(door, ["DORINFO1.DEF"], console=False) as next_start:
            next_start.caller.wait_for("Area:")
            # Gone with everything in it (its name may be the new run's again, empty).
            assert not (door / leftover / "A.GIF").exists()
            assert not (door / leftover / "SUB").exists()
            assert set(live_dirs) <= set(work_dirs_of(door))  # the live door's stays
            assert len(work_dirs_of(door)) == 2
            log = next_start.log()
            assert any(line.endswith(f"Removed leftover work directory {leftover}")
                       for line in log), log
            next_start.hang_up()
            assert next_start.wait_exit() == 0
        live.caller.send("1\r")
        live.caller.wait_for("(T)agging")  # still at work, its directory untouched
        assert set(live_dirs) <= set(work_dirs_of(door))


@needs_root
def test_pictures_that_are_no_files_or_too_large_keep_a_marked_place(pictures, tmp_path):
    """A link to /dev/zero, a picture over the limit and one the disk has no room for are
    refused before a byte is copied; the preview is made with their places marked."""
    area = short_dir()
    try:
        (area / "fractals").mkdir()
        (area / "tilings").mkdir()
        (area / "fractals" / "ZERO.GIF").symlink_to("/dev/zero")
        with open(area / "fractals" / "HUGE.GIF", "wb") as huge:
            huge.truncate(100 << 20)  # sparse: above the 64 MB limit
        with open(area / "fractals" / "BIG.GIF", "wb") as big:
            big.truncate(60 << 20)  # within the limit, beyond the door's disk
        with tmpfs("size=64m") as top:
            door = make_door(pictures, top=top)
            write_config(door, area)
            (door / "stderr.txt").symlink_to(tmp_path / "stderr.txt")
            before = os.statvfs(top)
            assert before.f_bavail * before.f_frsize < 60 << 20
            with DoorRun(door, ["DORINFO1.DEF"]) as run:
                build(run, ["ZERO.GIF", "HUGE.GIF", "BIG.GIF"])
                screen = run.caller.text()
                for name, why in [("ZERO.GIF", "is not a picture file"),
                                  ("HUGE.GIF", "is too large"),
                                  ("BIG.GIF", "does not fit on the work disk")]:
                    assert f'"{name}" {why}, its place is marked' in screen, screen
                after = os.statvfs(top)
                used = (before.f_bavail - after.f_bavail) * after.f_frsize
                assert used < 1 << 20, used  # nothing filled the disk
                run.caller.send("A")
                run.caller.wait_for("Transfer aborted")
            log = "\r\n".join(run.log())
            assert " ! ZERO.GIF is not a picture file" in log
            assert " ! HUGE.GIF is too large" in log
    finally:
        shutil.rmtree(area, ignore_errors=True)
