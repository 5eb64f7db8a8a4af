# SPDX-License-Identifier: GPL-3.0-or-later
"""A remote caller through the port layer: on the door's standard input/output as a telnet
BBS starts doors, on a serial device path, over TCP, and through the door's own UART driver
on the emulated UARTs. The caller's terminal and the local console are both read."""
import os
import pathlib
import shutil
import socket
import sys
import tempfile
import termios
import time
import tty

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, Screen, door_directory  # noqa: E402
from test_files import Holder, marker_shown  # noqa: E402
from test_spine import dorinfo, work_dirs  # noqa: E402

TITLE = "Torban 2.0, Quick graphic file previewer"


def config(areas):
    return "Torban test\r\nheader\r\nheader\r\nDSZ\r\n" + "".join(
        f"@Pictures {n}|pics{n}\r\n" for n in range(1, areas + 1))


def make_door(base, areas=1, pictures=100, graphics="1"):
    d = door_directory(base)
    (d / "TORBAN.CFG").write_bytes(config(areas).encode())
    for n in range(1, areas + 1):
        pics = d / f"pics{n}"
        pics.mkdir()
        for i in range(1, pictures + 1):
            (pics / f"PIC{i:05d}.GIF").write_bytes(b"GIF89a")
    (d / "DORINFO1.DEF").write_bytes(
        dorinfo("COM1", "38400 BAUD,N,8,1", graphics=graphics).encode())
    return d


class Caller:
    """Where the caller sits for one run: the door's stdin/stdout, a pty device or TCP."""

    def __init__(self, kind):
        self.kind = kind
        self.env = {}
        self.screen = None
        self._fds = []
        self._listener = self._conn = None
        if kind == "device":
            master, slave = os.openpty()
            tty.setraw(slave)
            self._fds = [master, slave]
            self.env["TORBAN_COM1"] = os.ttyname(slave)
            self.screen = Screen(master, utf8=False)
        elif kind == "tcp":
            self._listener = socket.socket()
            self._listener.bind(("127.0.0.1", 0))
            self._listener.listen(1)
            self._listener.settimeout(10)
            self.env["TORBAN_COM1"] = "tcp:127.0.0.1:%d" % self._listener.getsockname()[1]

    def attach(self, run):
        if self.kind == "stdio":
            self.screen = run.caller
        elif self.kind == "tcp":
            self._conn, _ = self._listener.accept()
            self.screen = Screen(self._conn.fileno(), utf8=False)
        return self.screen

    def hang_up(self, run):
        """Drops the line: the caller's side of the stream is closed."""
        self.screen.close()
        if self.kind == "stdio":
            run._fds.remove(run.caller.fd)
            os.close(run.caller.fd)
        elif self.kind == "device":
            os.close(self._fds.pop(0))
        else:
            self._conn.close()
            self._conn = None

    def close(self):
        if self.screen and self.kind != "stdio":
            self.screen.close()
        for fd in self._fds:
            os.close(fd)
        for s in (self._conn, self._listener):
            if s:
                s.close()


@pytest.fixture
def short_path():
    """A door directory whose every component is an 8.3 name: the DOS names of long host names
    are aliases that change when sibling directories come and go (as pytest's own do while
    other runs are active), which would move the door's directory under it."""
    path = tempfile.mkdtemp(prefix="", dir="/tmp")
    yield pathlib.Path(path)
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def caller_at(request):
    callers = []

    def make(kind):
        callers.append(Caller(kind))
        return callers[-1]
    yield make
    for c in callers:
        c.close()


def walk_every_screen(caller, console, ansi, speed):
    """Title and areas, two picture pages, help, tagging, modes, exit: the caller's keys
    drive each, and the local console mirrors each with the status line below."""
    for screen in (caller, console):
        screen.wait_for("Area:")
        assert screen.row(1).startswith(TITLE)
    assert f"│{speed}│" in console.row(25)
    assert caller.row(25).strip() == ""
    caller.send("1\r")
    for screen in (caller, console):
        screen.wait_for("(page 1 of 2)")
        screen.wait_for("PIC00090.GIF")
    caller.send("N")
    caller.wait_for("(page 2 of 2)")
    caller.wait_for("PIC00100.GIF")
    caller.send("H")
    caller.wait_for("This door allows you to combine")
    console.wait_for("This door allows you to combine")
    caller.wait_for("Press any key to continue")
    caller.send(" ")
    caller.wait_for("Help, Navigation" if ansi else "(page 2 of 2)")
    if ansi:
        caller.send(" ")
    caller.wait_for("(page 2 of 2)")
    caller.send("T")
    caller.wait_for("(A)dd, (M)enu.")
    caller.send("A")
    caller.wait_for("Add:")
    caller.send("pic00095.gif\r")
    caller.wait_for("(C)lear, (R)emove, (L)ist, (M)enu.")
    console.wait_for("(C)lear, (R)emove, (L)ist, (M)enu.")
    caller.send("M")
    caller.wait_for("(D)ownload, ")
    caller.send("M")
    caller.wait_for("(E)ight picture mode, (S)quish picture mode, (M)enu.")
    caller.send("S")
    caller.wait_for("(T)hree picture mode, (E)ight picture mode, (M)enu.")
    caller.send("M")
    caller.wait_for("(D)ownload, ")
    caller.send("Q")
    caller.wait_for("Exit the program, are you sure?")
    caller.send("Y")
    caller.wait_for("Exiting to the board...")
    console.wait_for("Exiting to the board...")
    if ansi:
        assert b"\x1b[0;" in caller.raw and b"\x1b[2J" in caller.raw
        # The bar and the colours reach the caller as attributes, not as text.
        assert caller.cell(1, 1).fg != "default" or caller.cell(1, 1).bold
    else:
        assert b"\x1b" not in caller.raw
        assert b"\x0c" in caller.raw


def ended_in_order(run, door):
    assert run.wait_exit() == 0
    assert run.log()[-1].endswith("Closing Torban"), (run.log(), run.console.text(), run.stderr())
    assert work_dirs(door) == []


@pytest.mark.parametrize("graphics", ["1", "0"], ids=["ansi", "ascii"])
@pytest.mark.parametrize("kind,args,speed", [
    ("stdio", [], "38400"),
    ("device", [], "38400"),
    ("tcp", [], "38400"),
    ("stdio", ["/I"], "38400"),
    ("stdio", ["/I:2F8,3"], "38400"),
    ("stdio", ["/I:2F8,3,57600"], "57600"),
], ids=["fossil-stdio", "fossil-device", "fossil-tcp", "uart", "uart-2f8", "uart-2f8-57600"])
def test_caller_drives_every_screen(short_path, caller_at, graphics, kind, args, speed):
    door = make_door(short_path, graphics=graphics)
    c = caller_at(kind)
    with DoorRun(door, ["DORINFO1.DEF", *args], env=c.env) as run:
        caller = c.attach(run)
        walk_every_screen(caller, run.console, graphics == "1", speed)
        ended_in_order(run, door)
        if kind != "stdio":
            assert run.caller.raw == b"", "the door's own stdout is not the caller's line"


@pytest.mark.parametrize("args", [[], ["/I"]], ids=["fossil", "uart"])
@pytest.mark.parametrize("rate", [300, 1200, 2400, 57600, 115200])
def test_serial_line_runs_at_the_drop_files_rate(short_path, caller_at, args, rate):
    # Two speeds share each of the FOSSIL codes of 300 and 1,200 bps: a slow modem on a real
    # serial line must not be driven at 57,600 or 115,200.
    door = make_door(short_path)
    (door / "DORINFO1.DEF").write_bytes(dorinfo("COM1", f"{rate} BAUD,N,8,1").encode())
    c = caller_at("device")
    with DoorRun(door, ["DORINFO1.DEF", *args], env=c.env) as run:
        c.attach(run).wait_for("Area:")
        mode = termios.tcgetattr(c._fds[1])
        expected = getattr(termios, f"B{rate}")
        assert (mode[4], mode[5]) == (expected, expected)
        c.screen.send("Q\rY")
        ended_in_order(run, door)


@pytest.mark.parametrize("kind,args", [
    ("stdio", []), ("device", []), ("tcp", []), ("stdio", ["/I"])],
    ids=["fossil-stdio", "fossil-device", "fossil-tcp", "uart"])
def test_hang_up_at_key_wait(short_path, caller_at, kind, args):
    door = make_door(short_path)
    c = caller_at(kind)
    with DoorRun(door, ["DORINFO1.DEF", *args], env=c.env) as run:
        caller = c.attach(run)
        caller.wait_for("Area:")
        c.hang_up(run)
        run.console.wait_for("CARRIER LOST. Program Exiting.")
        ended_in_order(run, door)


@pytest.mark.parametrize("args", [[], ["/I"]], ids=["fossil", "uart"])
def test_hang_up_of_the_controlling_terminal_ends_in_order(short_path, args):
    # Under a telnet daemon the caller's pty is the door's controlling terminal: its hang-up
    # is a signal as well as the end of the line, and must not cut the clean-up short.
    door = make_door(short_path)
    with DoorRun(door, ["DORINFO1.DEF", *args], controlling_tty=True) as run:
        run.caller.wait_for("Area:")
        run.hang_up()
        run.console.wait_for("CARRIER LOST. Program Exiting.")
        ended_in_order(run, door)


@pytest.mark.parametrize("kind,args", [("stdio", []), ("tcp", []), ("stdio", ["/I"])],
                         ids=["fossil-stdio", "fossil-tcp", "uart"])
def test_hang_up_during_output(short_path, caller_at, kind, args):
    door = make_door(short_path, graphics="1")
    c = caller_at(kind)
    with DoorRun(door, ["DORINFO1.DEF", *args], env=c.env) as run:
        caller = c.attach(run)
        caller.wait_for("Area:")
        caller.send("1\r")
        caller.wait_for("(page 1 of 2)")
        # The caller stops reading and keeps turning pages until the line is full and the
        # door is left waiting to send; then the line drops.
        caller.close()
        for _ in range(40):
            caller.send("N")
            time.sleep(0.03)
            caller.send("P")
            time.sleep(0.03)
        c.hang_up(run)
        run.console.wait_for("CARRIER LOST. Program Exiting.")
        ended_in_order(run, door)


@pytest.mark.parametrize("kind,args", [("stdio", []), ("stdio", ["/I"])],
                         ids=["fossil-stdio", "uart"])
def test_hang_up_during_startup(short_path, caller_at, kind, args):
    # The second area's list file is held by another program, so the door is still starting
    # up, retrying that open, however fast it scanned the first area. The line drops while it
    # waits; the next notice after the release finds the carrier gone.
    door = make_door(short_path)
    with open(door / "TORBAN.CFG", "ab") as cfg:
        cfg.write(b"*Held|HELD.LST\r\n")
    (door / "HELD.LST").write_bytes(b"pics1\r\nPIC00001.GIF\r\n")
    holder = Holder(short_path, door, "HELD.LST", "12")  # deny all
    c = caller_at(kind)
    c.env["TORBAN_SHARE_DIR"] = str(short_path / "share")
    with DoorRun(door, ["DORINFO1.DEF", *args], env=c.env) as run:
        caller = c.attach(run)
        caller.wait_for('Scanning area "Pictures 1"')
        end = time.monotonic() + 10
        while not marker_shown(run):  # the sysop's sign that the door waits for a file
            assert time.monotonic() < end, run.console.text()
            time.sleep(0.01)
        c.hang_up(run)
        holder.release()
        run.console.wait_for("CARRIER LOST. Program Exiting.")
        assert run.wait_exit() == 1001 & 0xFF
        assert run.log() == []
        assert work_dirs(door) == []


@pytest.mark.parametrize("args", [[], ["/I"]], ids=["fossil", "uart"])
def test_sysop_hang_up_drops_the_connection(short_path, caller_at, args):
    door = make_door(short_path)
    c = caller_at("tcp")
    with DoorRun(door, ["DORINFO1.DEF", *args], env=c.env) as run:
        caller = c.attach(run)
        caller.wait_for("Area:")
        caller.close()
        run.console.send(b"\x1bh")  # Alt-H: the door drops DTR, which closes a connection
        c._conn.settimeout(10)
        rest = b""
        while data := c._conn.recv(4096):  # ends when the door closes the connection
            rest += data
        ended_in_order(run, door)
        # The first DTR drop already ended the call: no modem commands were needed.
        assert b"ATH" not in caller.raw + rest
