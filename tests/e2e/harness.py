# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end harness: runs the built door as a BBS would and reads both screens.

    from harness import DoorRun, door_directory

    door = door_directory(tmp_path)            # temp door dir with torban (and zembral) copied
    (door / "DORINFO1.DEF").write_text(...)     # whatever the test needs
    run = DoorRun(door, ["DORINFO1.DEF"], env={"TORBAN_TEST_CLOCK_SPEED": "60"})
    run.console.wait_for("Torban 2.0")          # local console (TORBAN_CONSOLE=/dev/pts/N)
    run.caller.send("Q")                        # caller side: the door's stdin/stdout
    assert run.wait_exit() == 0
    assert run.log()[-1].endswith("Closing Torban")

Screen (run.caller, run.console):
    send(data)                 str (encoded as CP437) or bytes, to the door
    wait_for(text, timeout=10) waits until text is on the screen; returns the screen text,
                               raises AssertionError with the screen on timeout
    wait_seen(text, timeout=10) waits until text has been on the screen at any moment since
                               the start (for lines shown only briefly before a clear)
    wait_raw(data, timeout=10) waits until the raw byte stream holds data
    text() / row(n)            the screen as text (rows 1-25, trailing blanks kept)
    cursor()                   (column, row), 1-based
    cell(column, row)          the pyte character (data, fg, bg, bold, blink)
    raw                        every byte received so far
Tmux(command, raw_path, columns=80, rows=25, env=None)  a program in a tmux window of its own
    rows() / text() / wait_for(text) / keys(*tmux_keys) / resize(columns, rows) / raw() / close()
DoorRun(door, args, env=None, console=True, caller_is_tty=True, controlling_tty=False,
        caller_utf8=False, caller_answers=False, caller_homes=True, cwd=None, pass_fds=())
    cwd                        the directory the door starts in (default: the door directory)
    caller_utf8                the caller's terminal decodes UTF-8 instead of code page 437
    caller_answers             it answers cursor-position and device-attribute requests
    caller_homes               it homes the cursor on ESC[2J, as ANSI-BBS terminals do
                               (xterm-class terminals do not)
    pass_fds                   descriptors the door inherits, as a BBS hands over a socket
    controlling_tty            the caller's pty becomes the door's controlling terminal, as
                               under a telnet daemon: closing it sends the door SIGHUP
    wait_exit(timeout=20)      the exit code (AssertionError on timeout)
    log()                      lines of TORBAN.LOG without CR LF
    stderr()                   what the door wrote to standard error
    console_tty                the console's terminal (slave side, cooked until the door runs)
    hang_up()                  the caller drops the line (the caller's side is closed)
    kill()                     ends the door (done automatically by close())
door32(handle, speed=38400)  a DOOR32.SYS for a caller on a telnet socket (comm type 2)
start_on_socket(door, served, speed=38400, **door_run)  the door started as a BBS starts it
                           for a caller on socket `served`: handed it in DOOR32.SYS, our copy
                           closed once the door has its own
connected_pair()           (caller's end, door's end) of a fresh TCP connection on 127.0.0.1

Bytes are read as an ANSI-BBS terminal reads them: the caller's as code page 437 with the
glyphs of 01h-1Fh, form feed and ESC[2J clearing and homing; the console's as UTF-8.
Environment: TORBAN_BUILD_DIR (the build tree holding torban), TORBAN_SOURCE_DIR.
"""
import atexit
import codecs
import fcntl
import os
import pathlib
import re
import select
import shutil
import secrets
import socket
import subprocess
import threading
import time
import termios
import tty

import pyte

COLUMNS, ROWS = 80, 25


def syncterm_program():
    """The real SyncTERM, built once per build tree from the bundled source."""
    build = pathlib.Path(os.environ.get("TORBAN_BUILD_DIR", "build/test"))
    source = pathlib.Path(os.environ.get("TORBAN_SOURCE_DIR", "."))
    out = subprocess.run(["bash", str(source / "scripts/build-syncterm.sh"), str(build / "syncterm")],
                         check=True, capture_output=True, text=True)
    return out.stdout.strip().splitlines()[-1]


# Glyphs of the control range as a PC shows them; the controls a terminal acts on stay.
_LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
_KEEP = {0x07, 0x08, 0x0A, 0x0D, 0x1B}


def _cp437_to_text(data: bytes) -> str:
    out = []
    for b in data:
        if b < 0x20 and b not in _KEEP:
            out.append("\x0c" if b == 0x0C else _LOW_GLYPHS[b])
        elif b == 0x7F:
            out.append("⌂")
        else:
            out.append(bytes([b]).decode("cp437"))
    return "".join(out)


class _BbsScreen(pyte.Screen):
    """pyte with the ANSI-BBS habit of homing the cursor on a full clear (when homes), and
    with its answers to the door's questions written back on the line (when answer_fd)."""

    def __init__(self, columns, rows, homes=True, answer_fd=None):
        super().__init__(columns, rows)
        self._homes = homes
        self._answer_fd = answer_fd

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2 and self._homes:
            self.cursor_position()

    # A BBS host's screens send cursor moves with a second parameter that ANSI-BBS terminals
    # ignore (ENiGMA½'s "ESC [ n ; m D"); pyte's would otherwise stop reading at them.
    def cursor_back(self, count=None, *ignored):
        super().cursor_back(count)

    def cursor_forward(self, count=None, *ignored):
        super().cursor_forward(count)

    def cursor_up(self, count=None, *ignored):
        super().cursor_up(count)

    def cursor_down(self, count=None, *ignored):
        super().cursor_down(count)

    def write_process_input(self, data):
        if self._answer_fd is not None:
            os.write(self._answer_fd, data.encode())


class Screen:
    def __init__(self, master_fd: int, utf8: bool, answers=False, homes=True):
        self.fd = master_fd
        self.raw = b""
        self._utf8 = codecs.getincrementaldecoder("utf-8")("replace") if utf8 else None
        self._homes = homes
        self._screen = _BbsScreen(COLUMNS, ROWS, homes, master_fd if answers else None)
        self._stream = pyte.Stream(self._screen)
        self._lock = threading.Lock()
        self._history = []  # every distinct screen shown, in order
        self._closed = False
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        while not self._closed:
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.05)
                if not ready:
                    continue
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if not data:
                time.sleep(0.02)  # no slave open yet, or the door has gone
                continue
            self.take(data)

    def take(self, data: bytes):
        """Shows bytes of this line as if the reader had read them (bytes another reader
        took from the line before this one started)."""
        with self._lock:
            self.raw += data
            text = self._utf8.decode(data) if self._utf8 else _cp437_to_text(data)
            # A form feed clears and homes on an ANSI-BBS terminal; xterm takes it as a
            # line feed.
            text = text.replace("\x0c", "\x1b[2J" if self._homes else "\n")
            # Line by line: a brief line and what replaces it can arrive in one read, and
            # the history should still have seen it.
            for piece in text.splitlines(keepends=True):
                self._stream.feed(piece)
                shown = "\n".join(self._screen.display)
                if not self._history or self._history[-1] != shown:
                    self._history.append(shown)

    def close(self):
        self._closed = True
        self._thread.join(timeout=1)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.fd, data)

    def text(self) -> str:
        with self._lock:
            return "\n".join(self._screen.display)

    def row(self, n: int) -> str:
        with self._lock:
            return self._screen.display[n - 1]

    def cursor(self):
        with self._lock:
            return self._screen.cursor.x + 1, self._screen.cursor.y + 1

    def cell(self, column: int, row: int):
        with self._lock:
            return self._screen.buffer[row - 1][column - 1]

    def wait_for(self, text: str, timeout: float = 10) -> str:
        end = time.monotonic() + timeout
        while True:
            screen = self.text()
            if text in screen:
                return screen
            if time.monotonic() > end:
                raise AssertionError(f"{text!r} not on screen after {timeout}s:\n{screen}")
            time.sleep(0.02)

    def wait_seen(self, text: str, timeout: float = 10) -> None:
        end = time.monotonic() + timeout
        while True:
            with self._lock:
                if any(text in shown for shown in self._history):
                    return
            if time.monotonic() > end:
                raise AssertionError(f"{text!r} never on screen in {timeout}s:\n{self.text()}")
            time.sleep(0.02)

    def wait_raw(self, data: bytes, timeout: float = 10) -> bytes:
        end = time.monotonic() + timeout
        while data not in self.raw:
            if time.monotonic() > end:
                raise AssertionError(f"{data!r} not received after {timeout}s: {self.raw[-400:]!r}")
            time.sleep(0.02)
        return self.raw


def wait_until(check, what, timeout: float = 10) -> None:
    """Polls check() until it holds; fails after timeout with what() as the reason."""
    end = time.monotonic() + timeout
    while not check():
        if time.monotonic() > end:
            raise AssertionError(what())
        time.sleep(0.02)


class Tmux:
    """A tmux server of our own (its own socket) running one program in a window of its own
    size (80x25 unless told), every byte the program writes kept in raw_path."""

    def __init__(self, command, raw_path, columns=80, rows=25, env=None):
        self.socket = f"torban-{os.getpid()}-{time.monotonic_ns()}"
        self._env = {**os.environ, "LC_ALL": "C.UTF-8", **(env or {})}
        self._tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "caller",
                   command)
        self._tmux("pipe-pane", "-t", "caller", "-o", f"cat >> {raw_path}")
        self.raw_path = pathlib.Path(raw_path)

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True,
                              capture_output=True, env=self._env).stdout

    def rows(self):
        return self._tmux("capture-pane", "-p", "-t", "caller").decode(errors="replace").split("\n")

    def text(self):
        return "\n".join(self.rows())

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > end:
                raise AssertionError(f"{text!r} not in the window:\n{self.text()}")
            time.sleep(0.05)
        return self.rows()

    def keys(self, *keys):
        self._tmux("send-keys", "-t", "caller", *keys)

    def resize(self, columns, rows):
        self._tmux("resize-window", "-t", "caller", "-x", str(columns), "-y", str(rows))

    def raw(self):
        return self.raw_path.read_bytes() if self.raw_path.exists() else b""

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def drawn_on(screen, text):
    """Whether text was drawn on a screen at some moment, however briefly: its glyphs in the
    bytes sent, cursor moves and colours taken out (the local console redraws only the cells
    that change, so blanks between words may be skipped)."""
    drawn = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen.raw.decode(errors="replace"))
    return text.replace(" ", "") in drawn.replace(" ", "")


def names_row(first, last, marks=(), stem="P"):
    """A row of the browser's grid of names stemNNN.GIF as the caller sees it, trailing
    blanks taken off: a mark before each tagged name."""
    return "".join((" \u221a" if n in marks else "  ") + f"{stem}{n:03d}.GIF".ljust(14)
                   for n in range(first, last + 1)).rstrip()


def build_dir() -> pathlib.Path:
    return pathlib.Path(os.environ.get("TORBAN_BUILD_DIR", "build/dev")).resolve()


CALLER_DORINFO = ["Test BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "ANN", "CALLER",
                  "Here", "1", "100", "60"]


def many_pictures_door(tmp_path) -> pathlib.Path:
    """A door directory with one area of 93 pictures (a page and a bit) and a caller's
    DORINFO1.DEF at 38400 bps."""
    d = door_directory(tmp_path)
    pictures = d.parent / "MANY"
    pictures.mkdir()
    for i in range(1, 94):
        (pictures / f"P{i:03d}.GIF").write_bytes(b"GIF89a")
    (d / "TORBAN.CFG").write_bytes(f"Torban test\r\nheader\r\nheader\r\nDSZ\r\n"
                                   f"@Many pictures|{pictures}\r\n".encode())
    (d / "DORINFO1.DEF").write_bytes(("\r\n".join(CALLER_DORINFO) + "\r\n").encode())
    return d


def door_directory(tmp_path=None) -> pathlib.Path:
    """A fresh door directory holding the built programs (the door's own directory is that of
    its executable, so they are copied, not linked). Its path has only 8.3 names: the door
    sees a long name as an alias numbered among its siblings, and pytest's own directories
    (pytest-of-root/pytest-NN) come and go while other test runs start, which would renumber
    the aliases under a running door. tmp_path is accepted for symmetry and not used."""
    while True:
        top = pathlib.Path("/tmp") / ("T" + secrets.token_hex(3).upper())
        try:
            top.mkdir()
            break
        except FileExistsError:
            continue
    atexit.register(shutil.rmtree, top, True)
    door = top / "DOOR"
    door.mkdir()
    shutil.copy2(build_dir() / "torban", door / "torban")
    zembral = build_dir() / "zembral" / "zembral"
    if zembral.exists():
        shutil.copy2(zembral, door / "zembral")
    return door


def _take_controlling_tty():
    fcntl.ioctl(1, termios.TIOCSCTTY, 0)


def door32(handle, speed=38400):
    """A DOOR32.SYS for a caller on a telnet socket (comm type 2) with descriptor `handle`."""
    lines = ["2", str(handle), str(speed), "Test BBS", "7", "Ann Caller", "ann", "20", "60",
             "1", "1"]
    return ("\r\n".join(lines) + "\r\n").encode()


def connected_pair():
    """Both ends of a fresh TCP connection on 127.0.0.1: (the caller's, the door's)."""
    listener = socket.create_server(("127.0.0.1", 0))
    client = socket.create_connection(listener.getsockname())
    served, _ = listener.accept()
    listener.close()
    return client, served


def start_on_socket(door, served, speed=38400, **door_run):
    """The door started as a BBS starts it for a caller on socket `served`: named in
    DOOR32.SYS and inherited; our copy is closed once the door has its own."""
    (door / "door32.sys").write_bytes(door32(served.fileno(), speed))
    run = DoorRun(door, ["door32.sys"], pass_fds=(served.fileno(),), **door_run)
    served.close()
    return run


class DoorRun:
    def __init__(self, door, args, env=None, console=True, caller_is_tty=True,
                 controlling_tty=False, caller_utf8=False, caller_answers=False,
                 caller_homes=True, cwd=None, pass_fds=()):
        self.door = pathlib.Path(door)
        caller_master, caller_slave = os.openpty()
        tty.setraw(caller_slave)  # a BBS hands the door a raw line
        self._fds = [caller_master, caller_slave]
        self.caller = Screen(caller_master, utf8=caller_utf8, answers=caller_answers,
                             homes=caller_homes)
        full_env = dict(os.environ)
        full_env.pop("TORBAN_CONSOLE", None)
        self.console = None
        self.console_tty = None
        if console:
            console_master, console_slave = os.openpty()
            self.console_tty = console_slave  # left in cooked mode: the door must restore it
            self._fds += [console_master, console_slave]
            self.console = Screen(console_master, utf8=True)
            full_env["TORBAN_CONSOLE"] = os.ttyname(console_slave)
        else:
            full_env["TORBAN_CONSOLE"] = "none"
        full_env.update(env or {})
        self._stderr_path = self.door / "stderr.txt"
        self._stderr = open(self._stderr_path, "wb")
        stdin = caller_slave if caller_is_tty else subprocess.DEVNULL
        self.process = subprocess.Popen(
            [str(self.door / "torban"), *args], cwd=cwd or self.door, env=full_env,
            stdin=stdin, stdout=caller_slave, stderr=self._stderr, start_new_session=True,
            pass_fds=pass_fds, preexec_fn=_take_controlling_tty if controlling_tty else None)

    def wait_exit(self, timeout: float = 20) -> int:
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            screen = self.console.text() if self.console else self.caller.text()
            raise AssertionError(f"door still running after {timeout}s:\n{screen}")

    def log(self):
        path = self.door / "TORBAN.LOG"
        if not path.exists():
            return []
        return path.read_bytes().decode("cp437").split("\r\n")[:-1]

    def stderr(self) -> str:
        self._stderr.flush()
        return self._stderr_path.read_text(errors="replace")

    def hang_up(self):
        self.caller.close()
        os.close(self._fds[0])
        self._fds[0] = -1

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        self.kill()
        for screen in (self.caller, self.console):
            if screen:
                screen.close()
        for fd in self._fds:
            if fd < 0:
                continue
            try:
                os.close(fd)
            except OSError:
                pass
        self._stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def start_display(size="1280x1024"):
    """An Xvfb of its own on a free display: (the process, an environment naming it)."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
        pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        assert chunk, "Xvfb did not start"
        number += chunk
    os.close(read_fd)
    return xvfb, dict(os.environ, DISPLAY=":" + number.decode().strip())


def stop_process(process):
    """Ends a program the test started: asked first, killed when it does not go."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
