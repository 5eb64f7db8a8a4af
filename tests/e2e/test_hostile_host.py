# SPDX-License-Identifier: GPL-3.0-or-later
"""What a failing or hostile host does to the door: a DOOR32.SYS handle that is no line, a
caller or a sysop's console that reads nothing, a telnet peer that floods requests and never
reads, a hang-up told by SIGHUP while a transfer runs, the sysop's Alt-H during a transfer.
The door must refuse what is no line, never be held up by what nobody reads, keep what it
queues bounded, and end an outside program at once when the session ends."""
import fcntl
import os
import signal
import socket
import sys
import termios
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, Screen, connected_pair, door32, start_on_socket  # noqa: E402
from telnet_caller import TelnetCaller  # noqa: E402
from test_lines import Line, children, command_of  # noqa: E402
from test_orderly_end import alive, ended_in_order, wait_until  # noqa: E402
from test_preview import PREPARE, THREE, door, pictures, tag  # noqa: E402,F401

ALT_H = b"\x1bh"
UNAVAILABLE = "Fossil Driver not loaded or requested port is unavailable"
BBS_LOG = b"BBS log: node 1 up\n" * 20


def handle_for(kind, tmp_path):
    """A descriptor of the kind a confused BBS could name, and a check that nothing wrote
    into what it stands for."""
    log = tmp_path / "bbs.log"
    log.write_bytes(BBS_LOG)
    if kind == "read-only file":
        return os.open(log, os.O_RDONLY), lambda: log.read_bytes() == BBS_LOG
    if kind == "log on stderr":
        return os.open(log, os.O_WRONLY | os.O_APPEND), lambda: log.read_bytes() == BBS_LOG
    if kind == "pipe":
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)

        def untouched():
            try:
                return os.read(read_end, 100) == b""
            except BlockingIOError:
                return True
        return write_end, untouched
    return os.open("/dev/null", os.O_RDWR), lambda: True


@pytest.mark.parametrize("kind", ["read-only file", "log on stderr", "pipe", "/dev/null"])
def test_door32_handle_that_is_no_line_is_refused(door, tmp_path, kind):
    handle, untouched = handle_for(kind, tmp_path)
    (door / "door32.sys").write_bytes(door32(handle))
    with DoorRun(door, ["door32.sys"], pass_fds=(handle,)) as run:
        run.console.wait_for(UNAVAILABLE)
        assert run.wait_exit() == 1002 & 0xFF
    os.close(handle)
    assert untouched()
    assert not [p for p in door.iterdir() if p.name.endswith(".WRK")]


def unread_bytes(fd):
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")


def fill_until_held(run, fd, keys):
    """Types keys that each draw whole screens until the door's output stops coming out: the
    reader of `fd` reads nothing, so its queue fills up and stays as it is."""
    end = time.monotonic() + 30
    last, steady_since = -1, time.monotonic()
    while time.monotonic() - steady_since < 1.0:
        assert time.monotonic() < end, "the door's output never filled the line"
        run.caller.send(keys)
        wait_until(lambda: unread_bytes(fd) != last or time.monotonic() - steady_since > 1, 5)
        if unread_bytes(fd) != last:
            last, steady_since = unread_bytes(fd), time.monotonic()


def test_sigterm_while_the_caller_reads_nothing(door):
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        run.caller.wait_for("Area:")
        run.caller.send("1\r")
        run.caller.wait_for("(T)agging")
        run.caller.close()  # the caller's program stops reading
        fill_until_held(run, run.caller.fd, "A1\rA2\r")
        signalled = time.monotonic()
        run.process.send_signal(signal.SIGTERM)
        assert run.wait_exit(timeout=5) == 0, run.stderr()
        print(f"door ended {time.monotonic() - signalled:.2f} s after SIGTERM")
        assert run.log()[-1].endswith("Closing Torban")
        assert not [p for p in door.iterdir() if p.name.endswith(".WRK")]


def test_console_nobody_reads_holds_nobody_up(door):
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        run.caller.wait_for("Area:")
        run.caller.send("1\r")
        run.caller.wait_for("(T)agging")
        console_fd = run.console.fd
        run.console.close()  # nobody reads the sysop's console from here on
        screens_answered(run, console_fd)
        # Someone reads the console again: once the door draws, it shows the whole screen
        # as it is now, status line included.
        run.console = Screen(console_fd, utf8=True)
        run.caller.send("A1\r")
        run.console.wait_for("Fractals (page")
        run.console.wait_for("ANN CALLER")  # the status line, drawn once before the stall
        assert "Tilings" not in run.console.text()
        run.console.close()
        # And a stop is acted on while the console is stalled again.
        screens_answered(run, console_fd)
        signalled = time.monotonic()
        run.process.send_signal(signal.SIGTERM)
        assert run.wait_exit(timeout=5) == 0, run.stderr()
        print(f"door ended {time.monotonic() - signalled:.2f} s after SIGTERM")
        assert run.log()[-1].endswith("Closing Torban")


def screens_answered(run, console_fd):
    """Far more screens than the console's pty holds, each answered to the caller: the two
    areas in turn, so that every screen differs from the one before."""
    for i in range(40):
        area, name = ("1", "Fractals (page") if i % 2 else ("2", "Tilings (page")
        run.caller.send("A" + area + "\r")
        run.caller.wait_for(name)
    assert unread_bytes(console_fd) > 0


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


FLOOD_BYTES = 100 * 1024 * 1024


def test_telnet_option_flood_from_a_peer_that_never_reads(door):
    peer, served = connected_pair()
    run = start_on_socket(door, served)
    try:
        # Requests the door refuses, each answered anew: 3 bytes of answer per 3 sent.
        chunk = bytes([255, 253, 5]) * 21845
        sent = 0
        peer.settimeout(3)
        try:
            while sent < FLOOD_BYTES:
                sent += peer.send(chunk)
        except socket.timeout:
            pass  # the door stopped taking requests: its answers wait for us to read
        print(f"flood taken: {sent / 1e6:.1f} MB of {FLOOD_BYTES / 1e6:.0f} MB; "
              f"door's peak memory {peak_memory_kb(run.process.pid) / 1024:.1f} MB")
        assert sent < FLOOD_BYTES // 4
        assert run.process.poll() is None
        # A peer that reads again gets its answers and then the door's screens.
        peer.settimeout(None)
        caller = TelnetCaller(peer)
        screen = Screen(caller.fd, utf8=False)
        screen.wait_for("Area:", timeout=60)
        screen.send("Q\r")
        assert run.wait_exit() == 0
        screen.close()
        caller.close()
    finally:
        run.close()
        peer.close()


def transfer_running(run):
    run.caller.send("Z")
    run.caller.wait_raw(PREPARE)
    run.caller.wait_raw(b"rz\r**\x18B00")  # sz's ZRQINIT: it waits for a receiver
    senders = [c for c in children(run.process.pid) if command_of(c).endswith("sz")]
    assert len(senders) == 1, [command_of(c) for c in children(run.process.pid)]
    return senders[0]


def test_alt_h_during_a_transfer_ends_it_at_once(door):
    line = Line(door, "fd")
    try:
        run = line.ask_for_download()
        sender = transfer_running(run)
        pressed = time.monotonic()
        run.console.send(ALT_H)
        wait_until(lambda: not alive(sender), 5)
        print(f"sz ended {time.monotonic() - pressed:.2f} s after Alt-H")
        ended_in_order(run, door)
    finally:
        line.close()


def test_sighup_during_a_transfer_on_a_pty_kept_open(door):
    # A BBS with the caller on the door's pty that tells of the hang-up by SIGHUP and keeps
    # the pty open: sz on the pty sees nothing of it.
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        tag(run, THREE)
        run.caller.send("D")
        run.caller.wait_for("Select your download protocol", timeout=60)
        sender = transfer_running(run)
        signalled = time.monotonic()
        run.process.send_signal(signal.SIGHUP)
        wait_until(lambda: not alive(sender), 5)
        run.console.wait_seen("CARRIER LOST. Program Exiting.")
        ended_in_order(run, door)
        print(f"door ended {time.monotonic() - signalled:.2f} s after SIGHUP")
