# SPDX-License-Identifier: GPL-3.0-or-later
"""The preview's building and delivery through the built door, with real rz on the caller's
side of the line and the real picture arranger."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, build_dir, door_directory  # noqa: E402
from transfer_relay import receive  # noqa: E402

PREPARE = b"Prepare to receive now, or press Ctrl-X to abort."
SPEED = 38400
CPS = 1100 * SPEED // 10000  # the door's estimate: 4224 characters a second


def dorinfo(port="COM1", speed=SPEED, minutes=60):
    lines = ["Test BBS", "Sam", "Sysop", port, f"{speed} BAUD,N,8,1", "0", "ANN", "CALLER",
             "Here", "1", "100", str(minutes)]
    return "\r\n".join(lines) + "\r\n"


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    """The demo generator's pictures; the tests use its fractals and tilings."""
    out = tmp_path_factory.mktemp("pictures")
    subprocess.run([str(build_dir() / "tools" / "demo_pictures"), str(out)], check=True,
                   stdout=subprocess.DEVNULL)
    return out


def demo_transfer_lines():
    """The shipped sample's #X, #Y and #Z lines: the deliveries below prove them."""
    source = (pathlib.Path(os.environ.get("TORBAN_SOURCE_DIR", ".")) / "packaging" / "door"
              / "TORBAN.CFG")
    lines = [line for line in source.read_text().splitlines() if line[:2] in ("#X", "#Y", "#Z")]
    assert len(lines) == 3, lines
    return lines


def background():
    # Where the build makes it; a search of the whole tree would race with the SyncTERM
    # build that other tests run in it.
    made = build_dir() / "TORBAN.GIF"
    assert made.exists(), "TORBAN.GIF is not in the build tree"
    return made


@pytest.fixture
def door(pictures):
    # The door keeps its own directory in DOS form. A host name that is not a valid 8.3 name
    # is seen through an alias that depends on its siblings, and pytest's temporary tree gains
    # and loses siblings while other runs go on: so the door lives where every name is 8.3.
    root = pathlib.Path(tempfile.mkdtemp(prefix="", dir="/tmp"))
    assert re.fullmatch(r"[a-z0-9_]{1,8}", root.name), root
    d = door_directory(root)
    shutil.copy2(background(), d / "TORBAN.GIF")
    # Area paths are absolute: the door's current directory is the work directory while it
    # copies the pictures.
    config = ["Torban test", "header", "header", "DSZ",
              f"@Fractals|{pictures / 'fractals'}", f"@Tilings|{pictures / 'tilings'}",
              *demo_transfer_lines()]
    (d / "TORBAN.CFG").write_bytes(("\r\n".join(config) + "\r\n").encode())
    (d / "DORINFO1.DEF").write_bytes(dorinfo().encode())
    yield d
    shutil.rmtree(root, ignore_errors=True)


def work_dir(door):
    dirs = [p for p in door.iterdir() if re.fullmatch(r"\$T\$\d+\.WRK", p.name)]
    assert len(dirs) == 1, dirs
    return dirs[0]


def tag(run, names, mode=None, local=False):
    """From the area prompt: area 1, the picture mode, then every name by the tagging menu.
    The local keyboard is a BIOS buffer of 15 keys, so there each name waits for its count."""
    caller = run.caller
    caller.wait_for("Area:")
    caller.send("1\r")
    caller.wait_for("(T)agging")
    if mode:
        caller.send("M" + mode + "M")
    caller.send("T")
    for count, name in enumerate(names, 1):
        caller.send("A" + name + "\r")
        if local:
            caller.wait_for(f"{count:>2} Tagged")
    caller.send("M")
    caller.wait_for("(D)ownload")


THREE = ["JULIA01.GIF", "MANDEL01.GIF", "TILES01.GIF"]
EIGHT = ["JULIA02.GIF", "MANDEL02.GIF", "PLASMA02.GIF", "FERN01.GIF", "GRAD01.GIF",
         "TILES02.GIF", "JULIA03.GIF", "MANDEL03.GIF"]
SQUISH = ([f"JULIA{i:02d}.GIF" for i in range(4, 14)] + [f"MANDEL{i:02d}.GIF" for i in range(4, 14)]
          + [f"PLASMA{i:02d}.GIF" for i in range(3, 8)] + ["FERN02.GIF", "GRAD02.GIF",
                                                          "TILES03.GIF", "TILES04.GIF"])


def total_size(pictures, names):
    def where(name):
        area = "tilings" if name[:4] in ("FERN", "GRAD", "TILE") else "fractals"
        return pictures / area / name
    return sum(where(n).stat().st_size for n in names)


def gif_size(path):
    out = subprocess.run(["identify", "-regard-warnings", "-format", "%w %h\n", str(path)],
                         check=True, capture_output=True, text=True).stdout
    return tuple(int(v) for v in out.splitlines()[0].split())


def expect_size_lines(screen, total, count, size, cps):
    saving = 100 - size * 100 // total
    seconds = size // cps if cps else 0
    assert f" ■ Original files size: {total // 1024:>4}k ({count} files)" in screen
    assert f" ■     Previewing size: {size // 1024:>4}k (Saving {saving}%)" in screen
    time = f"{seconds // 60:>2}:{seconds % 60:02d}"
    assert f" ■    Downloading time: {time} (Approximate)" in screen


def build(run, names, mode=None, again=False):
    """Tags names, presses D and waits for the protocol prompt; the screen at that point."""
    if again:
        caller = run.caller
        caller.send("T" + "".join("A" + n + "\r" for n in names) + "M")
        caller.wait_for("(D)ownload")
    else:
        tag(run, names, mode)
    run.caller.send("D")
    return run.caller.wait_for("Select your download protocol", timeout=60)


RZ = {"Z": ["-b"], "Y": ["--ymodem", "-b"], "X": ["-X", "-b"]}


@pytest.mark.parametrize("names,mode,key", [
    (THREE, None, "Z"), (EIGHT, "E", "Y"), (SQUISH, "S", "X")], ids=["three-Z", "eight-Y",
                                                                   "squish-X"])
def test_remote_delivery_with_rz(door, pictures, tmp_path, names, mode, key):
    target = tmp_path / "caller"
    target.mkdir()
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        screen = build(run, names, mode)
        preview = work_dir(door) / "TORBAN01.GIF"
        # The other files of the work directory are gone before the delivery.
        assert sorted(p.name for p in work_dir(door).iterdir()) == ["TORBAN01.GIF"]
        original = preview.read_bytes()
        expect_size_lines(screen, total_size(pictures, names), len(names), len(original), CPS)
        run.caller.send(key)
        run.caller.wait_for(f" ■ {key}modem selected")
        got = receive(run, RZ[key] + (["TORBAN01.GIF"] if key == "X" else []), target, PREPARE)
        run.caller.wait_for("Transfer completed", timeout=30)
        run.caller.wait_for("Press any key to continue")
        delivered = (target / "TORBAN01.GIF").read_bytes()
        if key == "X":
            assert got.returncode == 0, got.stderr
            padding = len(delivered) - len(original)
            assert 0 <= padding < 128 and len(delivered) % 128 == 0
            assert delivered == original + b"\x1a" * padding
        else:
            assert got.returncode == 0 or got.ended_at_zfin, got.stderr
            assert delivered == original
        assert gif_size(target / "TORBAN01.GIF") == gif_size(door / "TORBAN.GIF")
        log = [line[23:] for line in run.log()]
        assert log[1:] == [" + " + n for n in names] + [" ! Download completed"]
        # The tags are cleared: the menu no longer offers the download.
        run.caller.send(" ")
        menu = run.caller.wait_for("(T)agging")
        assert "(D)ownload" not in menu
        if key == "Z":
            # The next preview of the run takes the next number.
            build(run, names[:2], again=True)
            assert (work_dir(door) / "TORBAN02.GIF").exists()
            run.caller.send("Z")
            receive(run, RZ["Z"], target, PREPARE)
            run.caller.wait_for("Transfer completed", timeout=30)
            run.caller.wait_for("Press any key to continue")
            assert (target / "TORBAN02.GIF").read_bytes() == (
                work_dir(door) / "TORBAN02.GIF").read_bytes()
        run.caller.send(" ")
        run.caller.wait_for("(T)agging")
        run.caller.send("Q")
        run.caller.wait_for("are you sure?")
        run.caller.send("Y")
        assert run.wait_exit() == 0
        assert run.log()[-1].endswith(" Closing Torban")
        assert not [p for p in door.iterdir() if p.name.endswith(".WRK")]


def test_abort_keeps_the_tags_and_uses_the_number(door, tmp_path):
    target = tmp_path / "caller"
    target.mkdir()
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        build(run, THREE)
        run.caller.send("qA")  # other keys are ignored
        run.caller.wait_for("Transfer aborted")
        run.caller.wait_for("Press any key to continue")
        assert run.log()[-1].endswith(" ! Download aborted")
        run.caller.send(" ")
        assert "(D)ownload" in run.caller.wait_for("(T)agging")
        # Same tags, next number.
        run.caller.send("D")
        run.caller.wait_for("Select your download protocol", timeout=60)
        run.caller.send("Z")
        receive(run, RZ["Z"], target, PREPARE)
        run.caller.wait_for("Transfer completed", timeout=30)
        assert [p.name for p in target.iterdir()] == ["TORBAN02.GIF"]
        assert [line[23:] for line in run.log()][-1:] == [" ! Download completed"]


def test_cancelled_transfer_keeps_the_tags(door):
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        build(run, THREE)
        run.caller.send("Z")
        run.caller.wait_raw(PREPARE)
        run.caller.wait_raw(b"rz\r**\x18B00")  # sz's ZRQINIT
        run.caller.send(b"\x18" * 10)  # the caller's Ctrl-X
        screen = run.caller.wait_for(" ■ Error in transfer", timeout=30)
        assert "Transfer completed" not in screen
        run.caller.wait_for("Press any key to continue")
        # The door's line, then sz's own reason (lrzsz ends with 128 when cancelled).
        logged = [line[23:] for line in run.log()][-2:]
        assert logged[0] == " ! Error in download" and logged[1].startswith(" ! "), logged
        assert "sz" in logged[1], logged
        run.caller.send(" ")
        assert "(D)ownload" in run.caller.wait_for("(T)agging")


def test_too_few_minutes_refuses_before_naming(door, pictures):
    (door / "DORINFO1.DEF").write_bytes(dorinfo(speed=300, minutes=5).encode())
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        tag(run, THREE)
        run.caller.send("D")
        screen = run.caller.wait_for("Sorry, you do not have enough time to download this "
                                     "preview.", timeout=60)
        work = work_dir(door)
        size = (work / "ZEMBRL00.GIF").stat().st_size
        expect_size_lines(screen, total_size(pictures, THREE), 3, size, 950 * 300 // 10000)
        run.caller.wait_for("Press any key to continue")
        # Not named, nothing cleared out, nothing more logged; the tags stay.
        assert not list(work.glob("TORBAN*.GIF")) and (work / "ZEMBRAL.CMD").exists()
        assert [line[23:] for line in run.log()][-3:] == [" + " + n for n in THREE]
        run.caller.send(" ")
        assert "(D)ownload" in run.caller.wait_for("(T)agging")


def test_failing_converter_is_reported_and_nothing_is_sent(door):
    (door / "zembral").unlink()
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        tag(run, THREE)
        run.caller.send("D")
        screen = run.caller.wait_for("Press any key to continue", timeout=60)
        assert " ■ Error running converter, report to sysop" in screen
        assert "Select your download protocol" not in screen
        assert run.log()[-2].endswith(" ! Error running converter")
        assert run.log()[-1].endswith(f" ! {door}/ZEMBRAL.EXE: no such file"), run.log()
        run.caller.send(" ")
        assert "(D)ownload" in run.caller.wait_for("(T)agging")


def test_local_delivery_copies_to_the_typed_directory(door, pictures, tmp_path):
    (door / "DORINFO1.DEF").write_bytes(dorinfo(port="COM0", speed=0).encode())
    drive = tmp_path / "drive_d"
    (drive / "PICS" / "NESTED" / "DEEPER").mkdir(parents=True)
    with DoorRun(door, ["DORINFO1.DEF"], env={"TORBAN_DRIVE_D": str(drive)}) as run:
        con = run.console
        run.caller = con  # a local session: the sysop's console is the only screen
        tag(run, THREE, local=True)
        outcomes = []
        # Each answer goes in one write, as a paste arrives; the last is longer than the
        # keyboard buffer's 15 keys.
        for answer in ("", "D:\\NOPE", "d:\\pics\\nested\\deeper"):
            con.send("D")
            screen = con.wait_for("Destination directory:", timeout=60)
            work = work_dir(door)
            size = len((work / f"TORBAN{len(outcomes) + 1:02d}.GIF").read_bytes())
            expect_size_lines(screen, total_size(pictures, THREE), 3, size, 0)
            con.send(answer + "\r")
            screen = con.wait_for("Press any key to continue")
            outcomes.append((screen, run.log()[-1][23:], run.log()[-2][23:]))
            con.send(" ")
            con.wait_for("(T)agging")
        assert " ■ Download aborted" in outcomes[0][0]
        assert outcomes[0][1] == " ! Local transfer aborted"
        # The sysop is told why: the directory typed is not there.
        why = f"{drive}/NOPE: no such directory"
        # A long reason wraps on the screen: compared without the blanks a wrap may take.
        flat = "".join(outcomes[1][0].split())
        assert "■Movefailed" + "".join(why.split()) in flat, outcomes[1][0]
        assert outcomes[1][2] == " ! Local transfer failed"
        assert outcomes[1][1] == " ! " + why
        assert " ■ Move completed" in outcomes[2][0]
        assert outcomes[2][1] == " ! Local transfer completed"
        assert (drive / "PICS" / "NESTED" / "DEEPER" / "TORBAN03.GIF").read_bytes() == (
            work_dir(door) / "TORBAN03.GIF").read_bytes()
        assert "(D)ownload" not in con.text()
