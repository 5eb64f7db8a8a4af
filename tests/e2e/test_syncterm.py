# SPDX-License-Identifier: GPL-3.0-or-later
"""A caller with the real SyncTERM (built from its source, curses mode in a tmux window of
its own) reaching the door over telnet, the door started on the socket with a DOOR32.SYS as
socket BBSes start doors: in SyncTERM's 80x25 mode and in its 132x37 mode. SyncTERM's own keys
(Home, End, PgUp, PgDn) move the bar and turn the pages, the rows of names stand where they
belong on both screen widths, tags show on the caller's screen, and a preview arrives by
SyncTERM's own Zmodem byte for byte."""
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (Tmux, build_dir, door_directory, drawn_on, names_row,  # noqa: E402
                     syncterm_program)
from test_telnet_client import serve  # noqa: E402

RULE = "\u2500" * 79
MENU = "(N)ext, (A)rea, (T)agging, (M)ode, (H)elp, (Q)uit."
MENU_TAGGED = "(N)ext, (A)rea, (T)agging, (D)ownload, (M)ode, (H)elp, (Q)uit."


@pytest.fixture(scope="module")
def syncterm():
    return syncterm_program()


@pytest.fixture
def door(tmp_path):
    """93 copies of one demo picture in an area of two pages, and the shipped Zmodem line."""
    d = door_directory()
    pictures = tmp_path / "pictures"
    subprocess.run([str(build_dir() / "tools" / "demo_pictures"), str(pictures)], check=True,
                   stdout=subprocess.DEVNULL)
    one = sorted((pictures / "fractals").iterdir())[0]
    many = d.parent / "MANY"
    many.mkdir()
    for i in range(1, 94):
        shutil.copy(one, many / f"P{i:03d}.GIF")
    shutil.copy2(build_dir() / "TORBAN.GIF", d / "TORBAN.GIF")
    source = pathlib.Path(os.environ.get("TORBAN_SOURCE_DIR", ".")) / "packaging/door/TORBAN.CFG"
    zmodem = next(line for line in source.read_text().splitlines() if line.startswith("#Z"))
    (d / "TORBAN.CFG").write_bytes(("Torban test\r\nheader\r\nheader\r\nDSZ\r\n"
                                    f"@Many pictures|{many}\r\n{zmodem}\r\n").encode())
    return d


def start(syncterm, door, tmp_path, mode, columns, rows):
    """SyncTERM dialling the door from its directory file, in a window of its screen mode."""
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(30)
    home = tmp_path / "home"
    downloads = home / "downloads"
    downloads.mkdir(parents=True)
    (home / "list.lst").write_text(
        f"[Torban]\nAddress=127.0.0.1\nPort={listener.getsockname()[1]}\n"
        f"ConnectionType=Telnet\nScreenMode={mode}\nDownloadPath={downloads}\n"
        "HidePopups=true\n")
    tmux = Tmux(f"{syncterm} -iC -B{home / 'list.lst'} Torban", tmp_path / "raw.bin",
                columns, rows, env={"HOME": str(home), "TERM": "xterm-256color"})
    try:
        run = serve(listener, door)
    except Exception:
        tmux.close()
        raise
    finally:
        listener.close()
    return tmux, run, downloads


def work_file(door, name):
    dirs = [p for p in door.iterdir() if re.fullmatch(r"\$T\$\d+\.WRK", p.name)]
    assert len(dirs) == 1, dirs
    return dirs[0] / name


@pytest.mark.parametrize("mode,columns,rows", [("80x25", 80, 25), ("132x37", 132, 37)])
def test_syncterm_keys_rows_tags_and_zmodem(syncterm, door, tmp_path, mode, columns, rows):
    tmux, run, downloads = start(syncterm, door, tmp_path, mode, columns, rows)
    try:
        # The door learns SyncTERM's screen (telnet's window size) and tells the sysop;
        # nothing of the start-up questions shows on the caller's screen.
        screen = tmux.wait_for("Area:", timeout=20)
        # SyncTERM's status line takes the last row of its screen mode.
        assert drawn_on(run.console, f" * The caller's screen is {columns}x{rows - 1}")
        assert screen[0].rstrip() == "Torban 2.0, Quick graphic file previewer", screen
        assert screen[1].rstrip() == RULE
        assert [r.rstrip() for r in screen[2:9]] == [
            "", "        Name                     Files", "", "     1) Many pictures"
            "               93", "", "        Area:", ""]
        assert all(not r.strip() for r in screen[9:rows - 1]), screen

        tmux.keys("1", "Enter")
        screen = tmux.wait_for("(page 1 of 2)")
        # Five names a row at the top left, on either width; the rest of a wide row blank.
        for row in range(18):
            assert screen[2 + row].rstrip() == names_row(row * 5 + 1, row * 5 + 5), screen
        assert screen[20].rstrip() == RULE
        assert screen[21].rstrip() == "Many pictures (page 1 of 2)"
        assert screen[22].rstrip() == MENU

        # SyncTERM's End (ESC [ K) takes the bar to the last name, Home (ESC [ H) to the
        # first; "+" tags the name under the bar, which then carries its mark.
        tmux.keys("End")
        tmux.keys("+")
        screen = tmux.wait_for(" 1 Tagged")
        assert screen[19].rstrip() == names_row(86, 90, marks={90}), screen
        tmux.keys("Home")
        tmux.keys("+")
        screen = tmux.wait_for(" 2 Tagged")
        assert screen[2].rstrip() == names_row(1, 5, marks={1}), screen
        assert screen[21].rstrip() == "Many pictures (page 1 of 2)".ljust(70) + " 2 Tagged"
        assert screen[22].rstrip() == MENU_TAGGED
        # Down and Right from the first name: the bar on the seventh.
        tmux.keys("Down", "Right", "+")
        screen = tmux.wait_for(" 3 Tagged")
        assert screen[3].rstrip() == names_row(6, 10, marks={7}), screen

        # PgDn (ESC [ U) and PgUp (ESC [ V) turn the pages.
        tmux.keys("PgDn")
        screen = tmux.wait_for("(page 2 of 2)")
        assert screen[2].rstrip() == names_row(91, 93)
        tmux.keys("PgUp")
        screen = tmux.wait_for("(page 1 of 2)")
        assert screen[19].rstrip() == names_row(86, 90, marks={90})

        # The preview of the three, by SyncTERM's own Zmodem (it starts by itself).
        tmux.keys("D")
        tmux.wait_for("Select your download protocol", timeout=60)
        preview = work_file(door, "TORBAN01.GIF").read_bytes()
        tmux.keys("Z")
        tmux.wait_for("Transfer completed", timeout=60)
        tmux.wait_for("Press any key to continue")
        assert (downloads / "TORBAN01.GIF").read_bytes() == preview
        log = [line[23:] for line in run.log()]
        assert log[1:] == [" + P090.GIF", " + P001.GIF", " + P007.GIF", " ! Download completed"]

        tmux.keys("Space")
        screen = tmux.wait_for("(T)agging")
        assert screen[2].rstrip() == names_row(1, 5)  # the tags went with the download
        tmux.keys("Q")
        tmux.wait_for("are you sure?")
        tmux.keys("Y")
        assert run.wait_exit() == 0
    finally:
        run.close()
        tmux.close()
