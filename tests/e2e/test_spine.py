# SPDX-License-Identifier: GPL-3.0-or-later
"""The door's start, screens, log and end through the built binary."""
import os
import re
import signal
import termios
import time
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, door_directory  # noqa: E402

CONFIG = "Torban test\r\nheader\r\nheader\r\nDSZ\r\n@Pictures|pics\r\n"


def dorinfo(port="COM0", speed="0 BAUD,N,8,1", graphics="1", minutes="60",
            first="SAM", last="SYSOP"):
    lines = ["Test BBS", "Sam", "Sysop", port, speed, "0", first, last, "Here", graphics,
             "100", minutes]
    return "\r\n".join(lines) + "\r\n"


@pytest.fixture
def door(tmp_path):
    d = door_directory(tmp_path)
    (d / "TORBAN.CFG").write_bytes(CONFIG.encode())
    (d / "pics").mkdir()
    (d / "DORINFO1.DEF").write_bytes(dorinfo().encode())
    return d


def work_dirs(door):
    return [p for p in os.listdir(door) if re.fullmatch(r"\$T\$\d+\.WRK", p)]


def test_local_session_screens_log_and_quit(door):
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        con = run.console
        con.wait_for("Area:")
        assert con.row(1).startswith("Torban 2.0, Quick graphic file previewer")
        assert con.row(2) == "─" * 79 + " "
        status = con.row(25)
        assert status.startswith(" 0│SAM SYSOP" + " " * 15 + "│Local│  ◄  Torban 2.0  ►  │")
        assert re.fullmatch(r" 0│SAM SYSOP {15}│Local│  ◄  Torban 2\.0  ►  │ {11}│  60 │DS│[ \d]{3}k",
                            status), status
        # Every status-line cell is black on light grey.
        cell = con.cell(40, 25)
        assert (cell.fg, cell.bg) == ("black", "white")
        assert len(work_dirs(door)) == 1
        assert re.fullmatch(r"> \d\d-\w{3} \d\d:\d\d:\d\d TB00 Torban 2\.0 \(SAM SYSOP\)",
                            run.log()[0])
        # In a local session nothing goes to the door's standard output.
        assert run.caller.raw == b""
        con.send("Q\r")
        assert run.wait_exit() == 0
        assert run.log()[-1].endswith(" TB00 Closing Torban")
        assert work_dirs(door) == []
        assert termios.tcgetattr(run.console_tty)[3] & termios.ICANON
        # The terminal got its main screen back.
        assert con.raw.endswith(b"\x1b[?1049l") or b"\x1b[?1049l" in con.raw[-40:]


def test_hostile_name_reaches_the_log_visibly(door):
    """A caller's name full of terminal controls: the log shows them, a tail of it runs none."""
    name = dorinfo(first="\x1b[2J\x1b]0;pwned\x07", last="\x00\x9b\xc2\x9b1m\x7f")
    (door / "DORINFO1.DEF").write_bytes(name.encode("latin-1"))
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        run.console.wait_for("Area:")
        run.console.send("Q\r")
        assert run.wait_exit() == 0
    raw = (door / "TORBAN.LOG").read_bytes().split(b"\r\n")[0]
    assert raw.endswith(b"Torban 2.0 (^[[2J^[]0;pwned^G ^@\x9bM-^[1m^?)"), raw
    assert not [b for b in raw if b < 0x20 or b == 0x7F], raw


@pytest.mark.parametrize("args,files,line,code", [
    ([], {}, "Missing drop file.", 1004),
    (["NOPE.DEF"], {}, 'Cannot open "NOPE.DEF".', 1005),
    (["", "/I"], {}, 'Cannot open "".', 1005),
    (["CALLER.TXT"], {"CALLER.TXT": "x"}, "Unknown type of drop file.", 1006),
    # There, but nothing a door can read: a directory, a named pipe.
    (["DOOR.SYS"], {"DOOR.SYS": os.mkdir}, 'Cannot open "DOOR.SYS".', 1005),
    (["DOOR32.SYS"], {"DOOR32.SYS": os.mkfifo}, 'Cannot open "DOOR32.SYS".', 1005),
    (["DORINFO1.DEF"], {"DORINFO1.DEF": dorinfo("COM1", "2400 BAUD,N,8,1")},
     "Fossil Driver not loaded or requested port is unavailable", 1002),
])
def test_startup_failures(door, args, files, line, code):
    for name, text in files.items():
        if callable(text):
            text(door / name)
        else:
            (door / name).write_bytes(text.encode())
    env = {"TORBAN_COM1": str(door / "no-such-device")}
    with DoorRun(door, args, env=env) as run:
        run.console.wait_for(line)
        assert run.wait_exit() == code & 0xFF
        assert b"Fossil" not in run.caller.raw and b"Cannot" not in run.caller.raw
        # Only the line with its reason, for the sysop who watches no screen.
        assert len(run.log()) == 1 and run.log()[0].endswith(")"), run.log()
        assert f" TB00 {line} (" in run.log()[0], run.log()
        assert work_dirs(door) == []


def test_short_exitinfo_ends_with_100(door):
    (door / "EXITINFO.BBS").write_bytes(b"\0" * 500)
    with DoorRun(door, ["EXITINFO.BBS"]) as run:
        assert run.wait_exit() == 100


# SIGHUP is how a BBS that keeps the door's pty open tells of a hang-up: it ends the door as
# a lost carrier does, the pty left open.
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
@pytest.mark.parametrize("port,speed", [("COM0", "0 BAUD,N,8,1"), ("COM1", "38400 BAUD,N,8,1")],
                         ids=["local", "remote"])
def test_stop_signals_end_in_order(door, sig, port, speed):
    (door / "DORINFO1.DEF").write_bytes(dorinfo(port=port, speed=speed).encode())
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        run.console.wait_for("Area:")
        assert len(work_dirs(door)) == 1
        before = len(run.console.raw)
        signalled = time.monotonic()
        run.process.send_signal(sig)
        assert run.wait_exit(timeout=10) == 0, run.stderr()
        print(f"ended {time.monotonic() - signalled:.2f} s after the signal")
        assert run.log()[-1].endswith("Closing Torban")
        assert work_dirs(door) == []
        run.console.wait_raw(b"\x1b[?1049l")
        assert b"\x1b[?1049l" in run.console.raw[before:]
        assert termios.tcgetattr(run.console_tty)[3] & termios.ICANON


def test_dos_door_sys_remote_caller_sees_both_screens(door):
    lines = ["COM1:", "38400", "8", "4", "38400", "Y", "Y", "Y", "Y", "JANE DOE"] + ["0"] * 8
    lines += ["45", "GR"]
    (door / "DOOR.SYS").write_bytes(("\r\n".join(lines) + "\r\n").encode())
    with DoorRun(door, ["DOOR.SYS"]) as run:
        run.caller.wait_for("Area:")
        run.console.wait_for("Area:")
        assert run.caller.row(1).startswith("Torban 2.0, Quick graphic file previewer")
        assert run.console.row(25).startswith(" 4│JANE DOE" + " " * 16 + "│38400│")
        assert "FOSSIL p=00" in run.console.row(25)
        assert run.caller.row(25).strip() == ""  # the status line is the sysop's alone
        run.caller.send("Q\r")
        assert run.wait_exit() == 0
        assert run.log()[0].endswith(" TB04 Torban 2.0 (JANE DOE)")


def test_own_uart_driver_status_field(door):
    (door / "DORINFO1.DEF").write_bytes(dorinfo("COM1", "19200 BAUD,N,8,1").encode())
    with DoorRun(door, ["DORINFO1.DEF", "/I"]) as run:
        run.caller.wait_for("Area:")
        status = run.console.wait_for("COM 03F8,04").split("\n")[24]
        assert "│19200│" in status
        run.caller.send("Q\r")
        assert run.wait_exit() == 0
