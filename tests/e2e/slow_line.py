# SPDX-License-Identifier: GPL-3.0-or-later
"""A line between a caller's terminal and the door that can be made as slow as a modem: what
the door sends is passed on at the line's speed and read from the door no faster, so the
door meets a full line as it would on a real one; what the caller sends goes at once.

    python3 slow_line.py PIDFILE -- PROGRAM ARGS...
        runs PROGRAM on a pty of its own, this program's terminal being the caller's (the
        terminal's size is handed on); SIGUSR1 makes the line slow (38,400 bps), SIGUSR2
        fast again. Its process id goes to PIDFILE, what the door sent to PIDFILE.out.
    SlowSocket(connection)
        a socket pair end for the door (its fileno() goes into a DOOR32.SYS), joined to the
        caller's connection; .slow(True/False); .sent holds what the door sent.
"""
import fcntl
import os
import select
import signal
import socket
import sys
import termios
import threading
import time
import tty

SLOW_BYTES_PER_SECOND = 3840  # 38,400 bps, ten bits a byte


class Throttle:
    def __init__(self):
        self.rate = None  # bytes a second; None: as fast as the reader takes them
        self._tokens = 0.0
        self._last = time.monotonic()

    def allowance(self):
        """Bytes that may pass now, and how long to wait when none may."""
        now = time.monotonic()
        if self.rate is None:
            self._last = now
            return 65536, None
        self._tokens = min(self._tokens + (now - self._last) * self.rate, self.rate / 10)
        self._last = now
        if self._tokens >= 1:
            return int(self._tokens), None
        return 0, (1 - self._tokens) / self.rate

    def spent(self, count):
        if self.rate is not None:
            self._tokens -= count


def relay(door_fd, caller_read_fd, caller_write_fd, throttle, stop=lambda: False, record=None):
    """Copies both ways until either side closes; what the door sent is also given to
    record."""
    while not stop():
        allowed, wait = throttle.allowance()
        watch = [caller_read_fd] + ([door_fd] if allowed else [])
        try:
            ready, _, _ = select.select(watch, [], [], wait if wait is not None else 0.2)
        except InterruptedError:
            continue
        try:
            if door_fd in ready:
                data = os.read(door_fd, allowed)
                if not data:
                    return
                throttle.spent(len(data))
                if record:
                    record(data)
                if isinstance(caller_write_fd, socket.socket):
                    caller_write_fd.sendall(data)
                else:
                    os.write(caller_write_fd, data)
            if caller_read_fd in ready:
                data = (caller_read_fd.recv(65536) if isinstance(caller_read_fd, socket.socket)
                        else os.read(caller_read_fd, 65536))
                if not data:
                    return
                os.write(door_fd, data)
        except OSError:
            return


class SlowSocket:
    """The door's end of a socket pair, relayed to the caller's connection."""

    def __init__(self, connection):
        self._door, self._ours = socket.socketpair()
        self._connection = connection
        self._throttle = Throttle()
        self._closed = False
        self.sent = bytearray()  # everything the door sent
        self._thread = threading.Thread(
            target=relay, args=(self._ours.fileno(), connection, connection, self._throttle,
                                lambda: self._closed, self.sent.extend), daemon=True)
        self._thread.start()

    def fileno(self):
        return self._door.fileno()

    def slow(self, on):
        self._throttle.rate = SLOW_BYTES_PER_SECOND if on else None

    def close_door_end(self):
        self._door.close()

    def close(self):
        self._closed = True
        self._thread.join(timeout=2)
        for s in (self._ours, self._connection):
            s.close()


def main():
    pidfile, program = sys.argv[1], sys.argv[3:]
    master, slave = os.openpty()
    if os.isatty(0):
        size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, size)
        tty.setraw(0)
    throttle = Throttle()
    signal.signal(signal.SIGUSR1, lambda *_: setattr(throttle, "rate", SLOW_BYTES_PER_SECOND))
    signal.signal(signal.SIGUSR2, lambda *_: setattr(throttle, "rate", None))
    child = os.fork()
    if child == 0:
        os.setsid()
        os.close(master)
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1):
            os.dup2(slave, fd)
        os.execvp(program[0], program)
    os.close(slave)
    with open(pidfile + ".tmp", "w") as f:
        f.write(str(os.getpid()))
    os.rename(pidfile + ".tmp", pidfile)
    with open(pidfile + ".out", "wb", buffering=0) as out:
        relay(master, 0, 1, throttle, record=out.write)
    os.waitpid(child, 0)


if __name__ == "__main__":
    main()
