#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A big Zmodem transfer through the real door on a telnet socket (DOOR32.SYS, comm type 2),
beside the same files sent by sz straight to rz on a socket pair, in one run, loopback only.

The door's #Z line sends a big file (16 MB of every byte value unless told) before the
preview; the caller is a telnet program handing the door's bytes to real rz. Each round
times, for the door, the protocol key to the transfer's first byte (sz's "rz\\r") and that
byte to rz's end; for the direct pair, sz's start to rz's end. Prints the medians and the
door's throughput from the first byte as a share of the direct pair's.

  bench/door_relay.py [--bytes 16777216] [--rounds 5]
The door comes from $TORBAN_BUILD_DIR (default build/release)."""
import argparse
import os
import pathlib
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
os.environ.setdefault("TORBAN_BUILD_DIR", "build/release")
from harness import Screen, build_dir, connected_pair, door_directory, start_on_socket  # noqa: E402
from telnet_caller import TelnetCaller  # noqa: E402

IAC = 0xFF
SZ_START = b"rz\r**\x18B0"  # what sz sends first: its command for the caller, then ZRQINIT
PICTURES = ["JULIA01.GIF", "MANDEL01.GIF", "TILES01.GIF"]
TIMEOUT = 120


class FastCaller(TelnetCaller):
    """The tests' telnet caller, with rz attached straight to the connection for a transfer:
    one copy each way, data with doubled 0xFF undone by whole chunks (the byte-wise decoder
    only where a command is in the chunk), so the caller's side costs little next to rz."""

    def __init__(self, connection):
        self.rz = None
        self.first_byte_at = None
        self._tail = b""
        self._held = b""
        super().__init__(connection)

    def decode(self, data):
        data = self._held + data
        self._held = b""
        if self._state == "data":
            trailing = len(data) - len(data.rstrip(b"\xff"))
            if trailing % 2:  # half an IAC IAC, or a command to come: wait for the next byte
                data, self._held = data[:-1], data[-1:]
            if b"\xff" not in data.replace(b"\xff\xff", b""):
                return data.replace(b"\xff\xff", b"\xff")
        return super().decode(data)

    def _pump(self):
        while not self._closed:
            rz = self.rz
            watched = [self.connection, rz if rz else self._inner]
            try:
                ready, _, _ = select.select(watched, [], [], 0.05)
                if self.connection in ready:
                    data = self.connection.recv(1 << 18)
                    if not data:
                        break
                    while rz and len(data) < 1 << 18:  # what else is there, in one piece
                        try:
                            more = self.connection.recv(1 << 18, socket.MSG_DONTWAIT)
                        except BlockingIOError:
                            break
                        if not more:
                            break
                        data += more
                    clean = self.decode(data)
                    if rz and self.first_byte_at is None:
                        seen = self._tail + clean
                        if SZ_START in seen:
                            self.first_byte_at = time.monotonic()
                        self._tail = seen[-len(SZ_START):]
                    if clean:
                        (rz or self._inner).sendall(clean)
                if watched[1] in ready:
                    data = watched[1].recv(1 << 18)
                    if not data:
                        if rz:
                            self.rz = None  # rz has ended: the screens again
                            continue
                        break
                    self._send(data.replace(b"\xff", b"\xff\xff"))
            except OSError:
                if rz and self.rz is None:
                    continue
                break
        self._inner.close()


def wait_exact(process):
    """The process's end as it happens. Popen.wait with a timeout polls with pauses that grow to
    50 ms, which would add up to that much to a time measured; a blocking wait does not, and a
    timer ends a process that hangs."""
    timer = threading.Timer(TIMEOUT, process.kill)
    timer.start()
    try:
        process.wait()
    finally:
        timer.cancel()


def make_door(pictures):
    """The door's directory, and beside it (on a path of short names) the big file."""
    door = door_directory()
    big = door.parent / "BIG.BIN"
    shutil.copy2(build_dir() / "TORBAN.GIF", door / "TORBAN.GIF")
    config = ["Torban bench", "header", "header", "DSZ", f"@Fractals|{pictures / 'fractals'}",
              f"@Tilings|{pictures / 'tilings'}", f"#Z sz -q -b {big}"]
    (door / "TORBAN.CFG").write_bytes(("\r\n".join(config) + "\r\n").encode())
    return door, big


def through_door(door, target):
    """One caller through the door: (key to first byte, first byte to rz's end) in seconds,
    and the preview the door sent."""
    client, served = connected_pair()
    run = start_on_socket(door, served, speed=115200)
    caller = FastCaller(client)
    run.caller.close()
    screen = run.caller = Screen(caller.fd, utf8=False)
    try:
        screen.wait_for("Area:", timeout=TIMEOUT)
        screen.send("1\r")
        screen.wait_for("(T)agging", timeout=TIMEOUT)
        screen.send("T" + "".join("A" + n + "\r" for n in PICTURES) + "M")
        screen.wait_for("(D)ownload", timeout=TIMEOUT)
        screen.send("D")
        screen.wait_for("Select your download protocol", timeout=TIMEOUT)
        ours, theirs = socket.socketpair()
        rz = subprocess.Popen(["rz", "-b", "-q", "-y"], cwd=target, stdin=theirs, stdout=theirs,
                              stderr=subprocess.DEVNULL)
        theirs.close()
        caller.rz = ours
        key_at = time.monotonic()
        caller._send(b"Z")
        wait_exact(rz)
        end_at = time.monotonic()
        ours.close()
        if caller.first_byte_at is None:
            raise SystemExit("the door's transfer never started")
        screen.wait_for("Press any key", timeout=TIMEOUT)
        work = [p for p in door.iterdir() if p.name.endswith(".WRK")]
        preview = (work[0] / "TORBAN01.GIF").read_bytes() if work else b""
        screen.send(" ")
        screen.wait_for("(T)agging", timeout=TIMEOUT)
        screen.send("QY")
        run.wait_exit(timeout=TIMEOUT)
        return caller.first_byte_at - key_at, end_at - caller.first_byte_at, preview
    finally:
        run.close()
        caller.close()


def direct(files, target):
    a, b = socket.socketpair()
    start = time.monotonic()
    rz = subprocess.Popen(["rz", "-b", "-q", "-y"], cwd=target, stdin=b, stdout=b)
    sz = subprocess.Popen(["sz", "-q", "-b", *map(str, files)], stdin=a, stdout=a)
    a.close()
    b.close()
    wait_exact(sz)
    wait_exact(rz)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bytes", type=int, default=16 << 20)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    root = pathlib.Path(tempfile.mkdtemp(prefix="door_relay."))
    try:
        pictures = root / "pictures"
        subprocess.run([str(build_dir() / "tools" / "demo_pictures"), str(pictures)], check=True,
                       stdout=subprocess.DEVNULL)
        door, big = make_door(pictures)
        # Every byte value, 0xFF and the protocol's escapes included, as in a GIF.
        big.write_bytes(os.urandom(args.bytes))
        keys, copies, directs = [], [], []
        for _ in range(args.rounds):
            target = root / "door_to"
            shutil.rmtree(target, ignore_errors=True)
            target.mkdir()
            key, copy, preview = through_door(door, target)
            if (target / "BIG.BIN").read_bytes() != big.read_bytes() or \
                    (target / "TORBAN01.GIF").read_bytes() != preview:
                raise SystemExit("the door's transfer differs from the files")
            (root / "TORBAN01.GIF").write_bytes(preview)
            target = root / "direct_to"
            shutil.rmtree(target, ignore_errors=True)
            target.mkdir()
            directs.append(direct([big, root / "TORBAN01.GIF"], target))
            if (target / "BIG.BIN").read_bytes() != big.read_bytes():
                raise SystemExit("the direct transfer differs from the file")
            keys.append(key)
            copies.append(copy)
        shutil.rmtree(door.parent, ignore_errors=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    key, copy, plain = (statistics.median(v) for v in (keys, copies, directs))
    print(f"Zmodem of {args.bytes} bytes and the preview, median of {args.rounds} rounds")
    print(f"  sz to rz on a socket pair           {plain:.3f} s")
    print(f"  through the door on telnet          {copy:.3f} s from the first byte "
          f"({plain / copy:.2f} of the direct throughput)")
    print(f"  protocol key to the first byte      {key * 1000:.1f} ms")
    print("  rounds (key ms / copy s / direct s): " +
          ", ".join(f"{k * 1000:.0f}/{c:.3f}/{d:.3f}" for k, c, d in zip(keys, copies, directs)))


if __name__ == "__main__":
    main()
