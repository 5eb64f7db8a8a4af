# SPDX-License-Identifier: GPL-3.0-or-later
"""A caller with Debian's own telnet program against a listener of ours that accepts the
connection and starts the door with DOOR32.SYS type 2 and the socket's descriptor, as Mystic
and WWIV start socket doors: a whole session in an 80x25 tmux window, where every byte telnet
writes to its terminal is kept (tmux pipe-pane) so stray bytes are seen as they arrive; and
telnet on a plain code page 437 terminal, which gets the byte 0xFF of an area name."""
import os
import shutil
import socket
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Screen, Tmux, door_directory, start_on_socket, wait_until  # noqa: E402

pytestmark = pytest.mark.skipif(shutil.which("telnet") is None, reason="telnet not installed")

AREA_FF = b"Caf\xff pictures"
AREA_UTF8 = AREA_FF.replace(b"\xff", "\u00a0".encode())


def make_door():
    door = door_directory()
    pics = door / "pics"
    for sub, count in (("many", 93), ("cafe", 4)):
        (pics / sub).mkdir(parents=True)
        for i in range(1, count + 1):
            (pics / sub / f"P{i:03d}.GIF").write_bytes(b"GIF89a")
    (door / "TORBAN.CFG").write_bytes(b"Torban test\r\nheader\r\nheader\r\nDSZ\r\n"
                                      b"@Many pictures|pics/many\r\n@" + AREA_FF +
                                      b"|pics/cafe\r\n")
    return door


def serve(listener, door):
    """The door started on the next connection, handed the socket in a DOOR32.SYS."""
    served, _ = listener.accept()
    return start_on_socket(door, served)


def prompt_row(rows, prompt):
    return next(row for row in rows if prompt in row)


def test_session_with_real_telnet(tmp_path):
    door = make_door()
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(10)
    port = listener.getsockname()[1]
    tmux = Tmux(f"telnet 127.0.0.1 {port}", tmp_path / "raw.bin")
    run = None
    try:
        run = serve(listener, door)

        rows = tmux.wait_for("Area:")
        # Nothing of the negotiation on the screen: the prompt line holds the prompt alone.
        assert prompt_row(rows, "Area:").rstrip() == "        Area:"
        assert "Caf" in tmux.text() and "Many pictures" in tmux.text()
        # tmux is a UTF-8 terminal (the door found out so): byte 0xFF of the name is its
        # glyph, a no-break space, and no telnet byte ever reached the screen.
        raw = tmux.raw()
        assert AREA_UTF8 in raw and b"\xff" not in raw

        tmux.keys("1", "Enter")
        rows = tmux.wait_for("(page 1 of 2)")
        assert prompt_row(rows, "(N)ext").rstrip() == (
            "(N)ext, (A)rea, (T)agging, (M)ode, (H)elp, (Q)uit.")
        # The window grows while the page is shown (telnet tells the door the new size):
        # the door draws the page again, the bar where it was, and takes none of the size's
        # bytes for keys; every row is whole in the wider window.
        wait_until(lambda: tmux.raw().endswith(b" P001.GIF     \x1b[23;1H"),
                   lambda: f"the page did not end with the bar: {tmux.raw()[-200:]!r}")
        sent = len(tmux.raw())
        tmux.resize(100, 30)
        wait_until(lambda: b"\x1b[2J" in tmux.raw()[sent:]
                   and tmux.raw().endswith(b" P001.GIF     \x1b[23;1H"),
                   lambda: f"no redraw after the resize: {tmux.raw()[sent:][-300:]!r}")
        rows = tmux.rows()
        assert rows[2].rstrip() == "  " + "        ".join(f"P{i:03d}.GIF" for i in range(1, 6))
        assert rows[19].rstrip() == "  " + "        ".join(f"P{i:03d}.GIF" for i in range(86, 91))
        assert rows[21].startswith("Many pictures (page 1 of 2)")
        # The next key moves the bar by one cell, as on a page never resized: the bytes
        # after the page are the move alone.
        sent = len(tmux.raw())
        tmux.keys("6")
        end = time.monotonic() + 5
        while b"P002.GIF     \x1b[23;1H" not in tmux.raw()[sent:] and time.monotonic() < end:
            time.sleep(0.05)
        moved = tmux.raw()[sent:]
        assert moved == (b"\x1b[3;2H\x1b[0;40;37m P001.GIF     \x1b[23;1H"
                         b"\x1b[3;18H\x1b[0;1;41;37m P002.GIF     \x1b[23;1H"), moved
        tmux.resize(80, 25)
        tmux.wait_for("(page 1 of 2)")

        tmux.keys("+")
        rows = tmux.wait_for("(D)ownload")
        assert prompt_row(rows, "(N)ext").rstrip() == (
            "(N)ext, (A)rea, (T)agging, (D)ownload, (M)ode, (H)elp, (Q)uit.")
        tmux.keys("H")
        tmux.wait_for("Press any key to continue")
        tmux.keys(" ")
        tmux.wait_for("Help, Navigation")
        tmux.keys(" ")
        tmux.wait_for("(page 1 of 2)")
        # Another area: the one whose name holds 0xFF, chosen by its number.
        tmux.keys("A")
        rows = tmux.wait_for("Area:")
        assert prompt_row(rows, "Area:").rstrip() == "        Area:"
        tmux.keys("2", "Enter")
        rows = tmux.wait_for("(page 1 of 1)")
        line = next(row for row in rows if "(page 1 of 1)" in row)
        # The tag made on the first area counts here too, at the end of the line.
        assert line.startswith("Caf") and "pictures (page 1 of 1)  " in line, line
        assert line.endswith(" 1 Tagged") and len(line) == 79, line
        assert b"\xff" not in tmux.raw()
        tmux.keys("Q")
        rows = tmux.wait_for("are you sure?")
        assert prompt_row(rows, "are you sure?").rstrip().endswith("are you sure?")
        tmux.keys("Y")
        assert run.wait_exit() == 0
        end = time.monotonic() + 5
        while b"Connection closed by foreign host." not in tmux.raw():
            assert time.monotonic() < end, tmux.raw()[-200:]
            time.sleep(0.05)
        log = run.log()
        assert log[-1].endswith(" Closing Torban")
        assert any("Ann Caller" in line for line in log), log
    finally:
        if run:
            run.close()
        tmux.close()
        listener.close()


def test_ff_in_an_area_name_arrives_as_one_ff(tmp_path):
    """A terminal that answers no questions is taken for code page 437: the door sends 0xFF
    itself, doubled on the wire, and telnet writes the one byte to its terminal."""
    door = make_door()
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(10)
    master, slave = os.openpty()
    telnet = subprocess.Popen(["telnet", "127.0.0.1", str(listener.getsockname()[1])],
                              stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    run = None
    try:
        run = serve(listener, door)
        screen = Screen(master, utf8=False)
        screen.wait_for("Area:")
        assert AREA_FF in screen.raw and b"\xff\xff" not in screen.raw
        screen.send("1\r")
        screen.wait_for("(T)agging")
        screen.send("QY")
        assert run.wait_exit() == 0
        screen.close()
    finally:
        if run:
            run.close()
        telnet.kill()
        telnet.wait()
        os.close(master)
        listener.close()


def test_small_window_is_told_the_size_needed(tmp_path):
    """A 60x20 window (telnet tells the door its size) gets one line saying what Torban
    needs, then the usual screens."""
    door = make_door()
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(10)
    tmux = Tmux(f"telnet 127.0.0.1 {listener.getsockname()[1]}", tmp_path / "raw.bin", 60, 20)
    run = None
    try:
        run = serve(listener, door)
        rows = tmux.wait_for("Torban needs")
        assert "Torban needs a screen of at least 80x24 (yours is 60x20)." in rows, rows
        tmux.wait_for("Area:")
        tmux.keys("Q", "Enter")
        assert run.wait_exit() == 0
    finally:
        if run:
            run.close()
        tmux.close()
        listener.close()
