# SPDX-License-Identifier: GPL-3.0-or-later
"""The preview delivered by real sz to real rz on every kind of line a BBS hands the door: a
telnet connection given by DOOR32.SYS (rz behind a telnet-decoding caller), a raw socket as
fd:N, a TCP connection the door makes (tcp:), the door's own standard input/output (a pty),
and a socket under the door's own UART driver (/I). A caller hanging up in the middle of a
transfer, and the drop files today's hosts write."""
import os
import socket
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, Screen, connected_pair, door32  # noqa: E402
from telnet_caller import TelnetCaller  # noqa: E402
from test_preview import (PREPARE, RZ, THREE, door, dorinfo, pictures, tag,  # noqa: E402,F401
                          work_dir)
from transfer_relay import receive  # noqa: E402


class Line:
    """The door started for one caller on one kind of line; `run.caller` reads its screens."""

    def __init__(self, door, kind):
        self.kind = kind
        self.telnet = None
        self._keep = []
        args, env, pass_fds = ["DORINFO1.DEF"], {}, ()
        if kind == "telnet":
            client, served = connected_pair()
            (door / "door32.sys").write_bytes(door32(served.fileno()))
            args, pass_fds = ["door32.sys"], (served.fileno(),)
            self._keep = [served]
            self.telnet = TelnetCaller(client)
        elif kind in ("fd", "uart"):
            ours, theirs = socket.socketpair()
            env["TORBAN_COM1"] = f"fd:{theirs.fileno()}"
            pass_fds = (theirs.fileno(),)
            self._keep = [theirs]
            self.connection = ours
            if kind == "uart":
                args = ["DORINFO1.DEF", "/I"]
        elif kind == "tcp":
            listener = socket.create_server(("127.0.0.1", 0))
            listener.settimeout(10)
            env["TORBAN_COM1"] = "tcp:127.0.0.1:%d" % listener.getsockname()[1]
        self.run = DoorRun(door, args, env=env, pass_fds=pass_fds)
        for kept in self._keep:  # the door has its own copy now, as from a BBS
            kept.close()
        if kind == "tcp":
            self.connection, _ = listener.accept()
            listener.close()
        if kind != "stdio":
            self.run.caller.close()
            fd = self.telnet.fd if self.telnet else self.connection.fileno()
            self.run.caller = Screen(fd, utf8=False)

    def ask_for_download(self):
        """Three pictures tagged and a download asked for: the protocol prompt is showing."""
        tag(self.run, THREE)
        self.run.caller.send("D")
        self.run.caller.wait_for("Select your download protocol", timeout=60)
        return self.run

    def hang_up(self):
        self.run.caller.close()
        if self.telnet:
            self.telnet.hang_up()
        elif self.kind == "stdio":
            self.run.hang_up()
        else:
            self.connection.close()

    def close(self):
        self.run.close()
        if self.telnet:
            self.telnet.close()
        elif self.kind != "stdio":
            self.connection.close()


KINDS = ["telnet", "fd", "tcp", "stdio", "uart"]


@pytest.mark.parametrize("key", ["Z", "Y", "X"])
@pytest.mark.parametrize("kind", KINDS)
def test_preview_reaches_rz_byte_for_byte(door, tmp_path, kind, key):
    target = tmp_path / "caller"
    target.mkdir()
    line = Line(door, kind)
    try:
        run = line.ask_for_download()
        original = (work_dir(door) / "TORBAN01.GIF").read_bytes()
        run.caller.send(key)
        got = receive(run, RZ[key] + (["TORBAN01.GIF"] if key == "X" else []), target, PREPARE)
        assert "Transfer completed" in run.caller.wait_for("Press any key", timeout=30), (
            got.stderr, run.stderr())
        delivered = (target / "TORBAN01.GIF").read_bytes()
        if key == "X":
            assert got.returncode == 0, got.stderr
            padding = len(delivered) - len(original)
            assert 0 <= padding < 128 and delivered == original + b"\x1a" * padding
        else:
            assert got.returncode == 0 or got.ended_at_zfin, got.stderr
            assert delivered == original
        if line.telnet:
            # The preview holds 0xFF bytes: the door doubled each, or rz could not have
            # checked the blocks; and nothing of the caller's telnet reached sz.
            assert b"\xff" in original
        assert run.log()[-1].endswith(" ! Download completed")
        # The keys after the transfer reach the door again.
        run.caller.wait_for("Press any key to continue")
        run.caller.send(" ")
        run.caller.wait_for("(T)agging")
        run.caller.send("QY")
        assert run.wait_exit() == 0
        assert run.log()[-1].endswith(" Closing Torban")
        assert not [p for p in door.iterdir() if p.name.endswith(".WRK")]
    finally:
        line.close()


def children(pid):
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            found += [int(c) for c in f.read().split()]
    return found


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode()
    except OSError:
        return ""


@pytest.mark.parametrize("kind", ["telnet", "fd", "uart"])
def test_caller_hanging_up_mid_transfer_ends_the_door(door, kind):
    line = Line(door, kind)
    try:
        run = line.ask_for_download()
        run.caller.send("Z")
        run.caller.wait_raw(PREPARE)
        run.caller.wait_raw(b"rz\r**\x18B00")  # sz's ZRQINIT: sz is running
        senders = [c for c in children(run.process.pid) if command_of(c).endswith("sz")]
        assert len(senders) == 1, [command_of(c) for c in children(run.process.pid)]
        line.hang_up()
        start = time.monotonic()
        run.wait_exit(timeout=10)
        assert time.monotonic() - start < 2
        assert not os.path.exists(f"/proc/{senders[0]}") or not command_of(senders[0])
        log = run.log()
        assert log[-1].endswith(" Closing Torban"), log
        assert not [p for p in door.iterdir() if p.name.endswith(".WRK")]
    finally:
        line.close()


def test_enigma_dorinfo_speed_alone_is_a_remote_caller(door):
    """ENiGMA writes line 5 as the digits alone. Read as a local session, the caller on the
    door's standard input/output would get the sysop's console (its status line, its keys);
    as the caller they get the caller's screens and nothing of the sysop's."""
    lines = dorinfo().split("\r\n")
    lines[4] = "57600"
    (door / "DORINFO1.DEF").write_bytes("\r\n".join(lines).encode())
    with DoorRun(door, ["DORINFO1.DEF"], console=False, env={"TORBAN_CONSOLE": ""}) as run:
        run.caller.wait_for("Area:")
        run.caller.send("1\r")
        run.caller.wait_for("(T)agging")
        run.caller.send("QY")
        assert run.wait_exit() == 0
        assert b"ANN CALLER" not in run.caller.raw  # no sysop status line, ever


def test_wwiv_door_sys_com1_without_colon_opens_the_first_port(door):
    lines = ["COM1", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "ANN CALLER"] + ["0"] * 8
    lines += ["60", "GR"]
    (door / "DOOR.SYS").write_bytes(("\r\n".join(lines) + "\r\n").encode())
    with DoorRun(door, ["DOOR.SYS"]) as run:
        run.caller.wait_for("Area:")
        run.caller.send("1\r")
        run.caller.wait_for("(T)agging")
        run.caller.send("QY")
        assert run.wait_exit() == 0
