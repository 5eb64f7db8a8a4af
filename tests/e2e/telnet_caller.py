# SPDX-License-Identifier: GPL-3.0-or-later
"""A caller's telnet program for tests that read the door's screens or run rz behind it.

    caller = TelnetCaller(connection)     # the caller's end of a telnet connection
    screen = Screen(caller.fd, utf8=False)  # clean bytes both ways on caller.fd
    caller.resize(100, 30)                # the window changes size (NAWS)
    caller.hang_up()

A thread copies between the connection and a socket pair: what the door sends loses its
commands and subnegotiations (IAC IAC is one 0xFF), what goes to the door has 0xFF doubled.
It agrees to binary, echo and go-ahead suppression, tells an 80x25 window when asked and
refuses every other option, answering each request once (no negotiation loops). Given a
terminal type (`TelnetCaller(connection, terminal_type="ansi")`) it also agrees to TTYPE and
names that type when asked, as a BBS host expects. Every command the door sent is kept in
`commands` as (command, option) pairs.
"""
import select
import socket
import threading

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31


class TelnetCaller:
    def __init__(self, connection: socket.socket, columns=80, rows=25, terminal_type=None):
        self.connection = connection
        self.terminal_type = terminal_type
        self._subnegotiation = bytearray()
        self.columns, self.rows = columns, rows
        self.commands = []
        self._local, self._inner = socket.socketpair()
        self.fd = self._local.fileno()
        self._state = "data"
        self._command = 0
        self._answered = set()
        self._naws = False
        self._closed = False
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _send(self, data: bytes):
        try:
            self.connection.sendall(data)
        except OSError:
            pass

    def _naws_bytes(self):
        size = bytes([self.columns >> 8, self.columns & 255, self.rows >> 8, self.rows & 255])
        return bytes([IAC, SB, NAWS]) + size.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])

    def _answer(self, command, option):
        self.commands.append((command, option))
        if (command, option) in self._answered:
            return
        self._answered.add((command, option))
        if command == DO:
            if option in (BINARY, SGA):
                self._send(bytes([IAC, WILL, option]))
            elif option == TTYPE and self.terminal_type:
                self._send(bytes([IAC, WILL, TTYPE]))
            elif option == NAWS:
                self._naws = True
                self._send(bytes([IAC, WILL, NAWS]) + self._naws_bytes())
            else:
                self._send(bytes([IAC, WONT, option]))
        elif command == WILL:
            agree = option in (BINARY, SGA, ECHO)
            self._send(bytes([IAC, DO if agree else DONT, option]))

    def decode(self, data: bytes) -> bytes:
        out = bytearray()
        for byte in data:
            if self._state == "data":
                if byte == IAC:
                    self._state = "iac"
                else:
                    out.append(byte)
            elif self._state == "iac":
                if byte == IAC:
                    out.append(IAC)
                    self._state = "data"
                elif byte in (DO, DONT, WILL, WONT):
                    self._command = byte
                    self._state = "option"
                elif byte == SB:
                    self._state = "sb"
                else:
                    self.commands.append((byte, None))
                    self._state = "data"
            elif self._state == "option":
                self._answer(self._command, byte)
                self._state = "data"
            elif self._state == "sb":
                if byte == IAC:
                    self._state = "sb-iac"
                else:
                    self._subnegotiation.append(byte)
            elif self._state == "sb-iac":
                if byte == SE:
                    self._subnegotiated(bytes(self._subnegotiation))
                    self._subnegotiation.clear()
                    self._state = "data"
                else:
                    self._subnegotiation.append(byte)
                    self._state = "sb"
        return bytes(out)

    def _subnegotiated(self, body: bytes):
        if body == bytes([TTYPE, 1]) and self.terminal_type:  # SEND: answer IS <type>
            self._send(bytes([IAC, SB, TTYPE, 0]) + self.terminal_type.encode() +
                       bytes([IAC, SE]))

    def _pump(self):
        while not self._closed:
            try:
                ready, _, _ = select.select([self.connection, self._inner], [], [], 0.05)
                if self.connection in ready:
                    data = self.connection.recv(65536)
                    if not data:
                        break
                    clean = self.decode(data)
                    if clean:
                        self._inner.sendall(clean)
                if self._inner in ready:
                    data = self._inner.recv(65536)
                    if not data:
                        break
                    self._send(data.replace(b"\xff", b"\xff\xff"))
            except OSError:
                break
        self._inner.close()

    def resize(self, columns, rows):
        self.columns, self.rows = columns, rows
        if self._naws:
            self._send(self._naws_bytes())

    def hang_up(self):
        self._closed = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()
        self._thread.join(timeout=2)

    def close(self):
        if not self._closed:
            self.hang_up()
        self._local.close()
