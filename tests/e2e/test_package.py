# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package as a sysop meets it: built from scratch, installed with dpkg, a door
directory made by torban-setup, a local session and a remote session with a real rz
download run from it, and the package removed again with the sysop's directory left alone.

Installing needs root and a machine where Torban is not installed already (the test removes
what it installed); elsewhere it is skipped."""
import os
import pathlib
import secrets
import shutil
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, build_dir  # noqa: E402
from transfer_relay import receive  # noqa: E402

SOURCE = pathlib.Path(os.environ.get("TORBAN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
PICTURES = ["JULIA01.GIF", "MANDEL01.GIF", "PLASMA01.GIF"]
PREPARE = b"Prepare to receive now, or press Ctrl-X to abort."


def installed(package):
    got = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                         text=True)
    return "install ok installed" in got.stdout


@pytest.fixture(scope="module")
def package():
    if os.geteuid() != 0 or not shutil.which("dpkg"):
        pytest.skip("installing a package needs root on a Debian machine")
    if installed("torban"):
        pytest.skip("Torban is installed on this machine already; the test would remove it")
    built = subprocess.run([str(SOURCE / "scripts" / "package.sh")], capture_output=True,
                           text=True, timeout=1500)
    assert built.returncode == 0, built.stderr
    deb = pathlib.Path(built.stdout.split()[-1])
    fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], capture_output=True,
                            text=True, check=True).stdout
    for needed in ("lrzsz", "libgif", "libimagequant"):
        assert needed in fields, fields
    got = subprocess.run(["dpkg", "-i", str(deb)], capture_output=True, text=True)
    if got.returncode != 0:  # dependencies the machine lacks come from apt
        fixed = subprocess.run(["apt-get", "install", "-f", "-y", "-qq"],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
        assert fixed.returncode == 0, got.stderr + fixed.stderr
    yield deb
    if installed("torban"):
        subprocess.run(["dpkg", "-r", "torban"], capture_output=True, check=True)


@pytest.fixture(scope="module")
def door(package):
    # Every component an 8.3 name: the door sees long names through aliases (harness.py).
    top = pathlib.Path("/tmp") / ("P" + secrets.token_hex(3).upper())
    top.mkdir()
    door = top / "DOOR"
    setup = subprocess.run(["torban-setup", str(door)], capture_output=True, text=True)
    assert setup.returncode == 0, setup.stderr
    assert f"{door}/torban /path/to/DROPFILE" in setup.stdout
    painted = top / "painted"
    subprocess.run([str(build_dir() / "tools" / "demo_pictures"), str(painted)], check=True,
                   stdout=subprocess.DEVNULL)
    for name in PICTURES:
        shutil.copy2(painted / "fractals" / name, door / "pics" / name)
    yield door
    shutil.rmtree(top, ignore_errors=True)


def test_installed_programs_answer(package):
    for program in ("torban", "zembral"):
        got = subprocess.run([program, "--version"], capture_output=True, text=True)
        assert (got.returncode, got.stdout) == (0, f"{program} 2.0.0\n"), got.stderr
    for page in ("torban", "zembral", "torban-setup"):
        shown = subprocess.run(["man", "--warnings", page], capture_output=True, text=True,
                               env={**os.environ, "MANWIDTH": "80", "MANPAGER": "cat"})
        assert shown.returncode == 0 and shown.stderr == "", shown.stderr
        assert page.upper() + "(1)" in shown.stdout


def test_lintian_finds_no_error_or_warning(package):
    if not shutil.which("lintian"):
        pytest.skip("lintian not installed")
    got = subprocess.run(["lintian", "--tag-display-limit", "0", str(package)],
                         capture_output=True, text=True, timeout=600)
    tags = [line for line in got.stdout.splitlines() if line.startswith(("E:", "W:"))]
    assert tags == [], got.stdout
    # The hardening lintian takes as given is there: bound at start, fortified.
    for program in ("/usr/lib/torban/torban", "/usr/lib/torban/zembral"):
        dynamic = subprocess.run(["readelf", "-d", program], capture_output=True, text=True,
                                 check=True).stdout
        assert "BIND_NOW" in dynamic or "NOW" in dynamic, program
        symbols = subprocess.run(["readelf", "--dyn-syms", "-W", program], capture_output=True,
                                 text=True, check=True).stdout
        assert "_chk@" in symbols, program


def test_documentation_is_installed(package):
    doc = pathlib.Path("/usr/share/doc/torban")
    for name in ("copyright", "changelog.gz", "README.md.gz", "examples/TORBAN.CFG"):
        assert (doc / name).is_file(), name
    readme = subprocess.run(["zcat", str(doc / "README.md.gz")], capture_output=True, text=True,
                            check=True).stdout
    assert "### ENiGMA½" in readme and "TORBAN_REMOTE_ONLY" in readme
    for page in ("torban", "zembral", "torban-setup"):
        assert pathlib.Path(f"/usr/share/man/man1/{page}.1.gz").is_file(), page


def test_setup_keeps_the_sysops_files_and_renews_the_programs(door):
    config = door / "TORBAN.CFG"
    assert f"@Sample pictures|{door}/pics" in config.read_text().splitlines()
    own = config.read_bytes() + b"; the sysop's own line\n"
    config.write_bytes(own)
    (door / "zembral").write_bytes(b"stale")
    got = subprocess.run(["torban-setup", str(door)], capture_output=True, text=True, check=True)
    assert "Kept your own: TORBAN.GIF TORBAN.HLP DORINFO1.DEF TORBAN.CFG" in got.stdout
    assert config.read_bytes() == own
    assert (door / "zembral").read_bytes() == pathlib.Path("/usr/lib/torban/zembral").read_bytes()


def tag_three(run, screen):
    """Tags the pictures from the area prompt on screen; the sysop's status line counts them."""
    screen.wait_for("Area:")
    screen.send("1\r")
    screen.wait_for("(T)agging")
    screen.send("T")
    screen.wait_for("(A)dd")
    for count, name in enumerate(PICTURES, 1):
        screen.send("A" + name + "\r")
        run.console.wait_for(f"{count:>2} Tagged")
    screen.send("M")
    screen.wait_for("(D)ownload")
    screen.send("D")


def quit_door(run, screen):
    screen.wait_for("Press any key to continue")
    screen.send(" ")
    screen.wait_for("(T)agging")
    screen.send("QY")
    assert run.wait_exit() == 0
    assert run.log()[-1].endswith(" Closing Torban")
    assert not [p for p in run.door.iterdir() if p.name.endswith(".WRK")]


def test_local_session_from_the_door_directory(door):
    target = door.parent / "OUT"  # the destination field holds 16 characters
    target.mkdir()
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        con = run.console
        con.wait_for("Sample pictures")
        tag_three(run, con)
        con.wait_for("Destination directory:", timeout=60)
        for key in str(target) + "\r":  # as fast as a sysop types: the BIOS buffer holds 15
            con.send(key)
            time.sleep(0.03)
        con.wait_for("Move completed")
        quit_door(run, con)
    sheet = subprocess.run(["identify", "-format", "%w %h", str(target / "TORBAN01.GIF")],
                           capture_output=True, text=True, check=True).stdout
    assert sheet == "640 480"


def test_remote_session_started_from_the_bbs_directory(door, tmp_path):
    # WWIV starts doors in the BBS's own directory: the door finds its configuration beside
    # itself.
    bbs = door.parent / "BBS"
    bbs.mkdir()
    drop = bbs / "DORINFO1.DEF"
    drop.write_bytes(b"\r\n".join([b"Test BBS", b"Ann", b"Caller", b"COM1", b"38400 BAUD,N,8,1",
                                   b"0", b"ANN", b"CALLER", b"Here", b"1", b"100", b"60"]) + b"\r\n")
    target = tmp_path / "caller"
    target.mkdir()
    with DoorRun(door, [drop.name], cwd=bbs) as run:
        run.caller.wait_for("Sample pictures")
        tag_three(run, run.caller)
        run.caller.wait_for("Select your download protocol", timeout=60)
        run.caller.send("Z")
        got = receive(run, ["-b"], target, PREPARE)
        assert got.returncode == 0 or got.ended_at_zfin, got.stderr
        run.caller.wait_for("Transfer completed", timeout=30)
        [work] = [p for p in door.iterdir() if p.name.endswith(".WRK")]
        assert (target / "TORBAN01.GIF").read_bytes() == (work / "TORBAN01.GIF").read_bytes()
        quit_door(run, run.caller)
    assert not (bbs / "TORBAN.LOG").exists()


def test_removing_the_package_leaves_the_door_directory(package, door):
    before = sorted(p.name for p in door.iterdir())
    subprocess.run(["dpkg", "-r", "torban"], capture_output=True, check=True)
    assert not pathlib.Path("/usr/lib/torban").exists()
    assert shutil.which("torban-setup") is None
    assert sorted(p.name for p in door.iterdir()) == before
    for name in ("torban", "zembral", "TORBAN.CFG", "TORBAN.GIF", "TORBAN.HLP", "TORBAN.LOG"):
        assert (door / name).exists(), name
