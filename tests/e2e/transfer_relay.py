# SPDX-License-Identifier: GPL-3.0-or-later
"""The caller's side of a file transfer: real lrzsz `rz` behind the caller's pty.

    result = receive(run, ["-b"], target_dir, after=b"Prepare to receive now")

rz never gets the pty itself: its X/Ymodem flushes its input after each ACK, which on a pty
throws away the next block. It talks on a socketpair instead, and this module relays bytes
between that socket and the pty master. While the relay runs, the caller's screen reader is
stopped (it would take the protocol's bytes); afterwards run.caller is a fresh screen reader
on the same pty, so the test can go on reading the door's screens.

A ZMODEM relay ends once rz has answered the sender's ZFIN: sz flushes its terminal as it
ends, which on a pty can throw away its closing "OO", and rz would wait for it.
"""
import os
import select
import socket
import subprocess
import time
from dataclasses import dataclass

from harness import Screen

_ZFIN_HEADER = b"**\x18B08"


@dataclass
class Received:
    returncode: int  # rz's exit code (a ZMODEM relay that ended at ZFIN leaves it meaningless)
    ended_at_zfin: bool
    stderr: str
    to_caller: bytes  # every byte the door sent during the relay


def receive(run, rz_args, target_dir, after: bytes, timeout: float = 60) -> Received:
    old = run.caller
    # Wait until the prompt before the transfer is in, then stop the screen reader and take
    # whatever it read beyond the prompt: those bytes are the protocol's.
    old.wait_raw(after, timeout=timeout)
    old.close()
    start = old.raw.index(after)
    line_end = old.raw.find(b"\n\r", start)
    pending = old.raw[line_end + 2:] if line_end >= 0 else b""

    ours, theirs = socket.socketpair()
    rz = subprocess.Popen(["rz", *rz_args], cwd=target_dir, stdin=theirs, stdout=theirs,
                          stderr=subprocess.PIPE)
    theirs.close()
    master = old.fd
    to_caller = bytearray(pending)
    from_rz = bytearray()
    # The door's bytes since rz last said something. rz ends right after its last answer, so
    # when it has gone these are the door's screens after the transfer (rz may have taken
    # them into its input unread): they go to the screen reader.
    since_rz = bytearray()
    ended_at_zfin = False
    try:
        if pending:
            ours.sendall(pending)
        end = time.monotonic() + timeout
        while True:
            if time.monotonic() > end:
                raise AssertionError(f"transfer still running after {timeout}s")
            ready, _, _ = select.select([master, ours], [], [], 0.1)
            if ours in ready:
                try:
                    data = ours.recv(65536)
                except ConnectionResetError:  # rz ended with bytes unread
                    data = b""
                if not data:
                    break  # rz has ended (X and Y modem)
                os.write(master, data)
                from_rz += data
                since_rz.clear()
                if _ZFIN_HEADER in from_rz:
                    ended_at_zfin = True
                    break
            if master in ready:
                data = os.read(master, 65536)
                if data:
                    to_caller += data
                    since_rz += data
                    try:
                        ours.sendall(data)
                    except (BrokenPipeError, ConnectionResetError):
                        break  # rz ended between the select and the send
            if not ready and rz.poll() is not None:
                break
    finally:
        ours.close()
    try:
        rz.wait(timeout=15)
    except subprocess.TimeoutExpired:
        rz.kill()
        rz.wait()
    stderr = rz.stderr.read().decode(errors="replace")
    rz.stderr.close()
    run.caller = Screen(master, utf8=False)
    if not ended_at_zfin:
        run.caller.take(bytes(since_rz))
    return Received(rz.returncode, ended_at_zfin, stderr, bytes(to_caller))
