# SPDX-License-Identifier: GPL-3.0-or-later
"""The door under a real BBS host, ENiGMA½ (../shared/hosts/enigma-bbs), with the README's own
door entries: `io: stdio` and `io: socket`, each with DOOR32.SYS and DOOR.SYS. A scripted
telnet caller with a code page 437 terminal type signs up, opens the door, browses with the
arrow keys, tags three pictures, takes the preview by Zmodem with real rz (sz -e, as the
README says for ENiGMA½), leaves the door back to ENiGMA½'s menu, and in each mode hangs up
in the middle of the door: the door must be gone within two seconds, with no work directory
left, and ENiGMA½ still serving."""
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Screen, build_dir, door_directory, wait_until  # noqa: E402
from telnet_caller import TelnetCaller  # noqa: E402
from transfer_relay import receive  # noqa: E402

SOURCE = pathlib.Path(os.environ.get("TORBAN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
HOSTS = [SOURCE.parent / "shared" / "hosts" / "enigma-bbs", pathlib.Path("/work/shared/hosts/enigma-bbs")]
ARCHIVE = next((h / "enigma-bbs-built.tar.xz" for h in HOSTS
                if (h / "enigma-bbs-built.tar.xz").exists()), None)

pytestmark = pytest.mark.skipif(ARCHIVE is None or shutil.which("node") is None,
                                reason="ENiGMA½ (../shared/hosts/enigma-bbs) or node missing")

PASSWORD = "Zq7-torban-Pw4"
PREPARE = b"Prepare to receive now, or press Ctrl-X to abort."
MAIN_MENU = "MAIN MENU"
PROMPT = "...cmd:"
DOORS_MENU = "Doors Menu"  # the menu's name on its prompt line


def readme_door_entries(door):
    """The README's ENiGMA½ door entries (its hjson block), pointed at this door directory."""
    text = (SOURCE / "README.md").read_text()
    section = text[text.index("### ENiGMA"):]
    block = re.search(r"```hjson\n(.*?)```", section, re.S).group(1)
    names = re.findall(r"^(\w+): \{", block, re.M)
    assert len(names) == 4, names
    return block.replace("/opt/torban", str(door)), names


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def doors_menu(entries, names):
    """ENiGMA½'s doors menu with one command per README entry (D1..D4)."""
    submits = "\n".join(
        f'{{\nvalue: {{ command: "D{i}" }}\naction: @menu:{name}\n}}'
        for i, name in enumerate(names, 1))
    return ("{\nmenus: {\ndoorsMainMenu: {\ndesc: Doors Menu\nart: DOORMNU\nprompt: menuCommand\n"
            "config: {\ninterrupt: realtime\n}\nsubmit: [\n"
            '{\nvalue: { command: "Q" }\naction: @systemMethod:prevMenu\n}\n'
            f"{submits}\n]\n}}\n{entries}\n}}\n}}\n")


class Enigma:
    def __init__(self, top, door):
        with tarfile.open(ARCHIVE) as archive:
            archive.extractall(top)
        self.home = top / "enigma-bbs"
        shutil.copytree(self.home / "config-example", self.home / "config")
        for sub in ("db", "logs", "drop"):
            (self.home / sub).mkdir(exist_ok=True)
        self.port = free_port()
        self.calls = 0
        config = self.home / "config" / "config.hjson"
        text = config.read_text().replace("/opt/bbs/enigma-bbs", str(self.home))
        config.write_text(text.replace("port: 18823", f"port: {self.port}"))
        entries, self.names = readme_door_entries(door)
        menu = self.home / "config" / "menus" / "test_board-doors.hjson"
        menu.write_text(doors_menu(entries, self.names))
        self.output = open(top / "enigma.out", "wb")
        self.process = subprocess.Popen(["node", "main.js"], cwd=self.home, stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        wait_until(lambda: b"System started!" in (top / "enigma.out").read_bytes()
                   or self.process.poll() is not None, timeout=60, what=lambda: "ENiGMA½ to start")
        assert self.process.poll() is None, (top / "enigma.out").read_text(errors="replace")

    def call(self):
        # A caller's earlier session must be over: ENiGMA½ refuses a user on two nodes.
        wait_until(lambda: self.log().count("Client disconnected") >= self.calls, timeout=30,
                   what=lambda: "ENiGMA½ to end the earlier sessions")
        self.calls += 1
        connection = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        connection.settimeout(None)
        return Caller(connection)

    def log(self):
        path = self.home / "logs" / "enigma-bbs.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.output.close()


class Caller:
    """A telnet caller with a code page 437 terminal type, and its screen."""

    def __init__(self, connection):
        self.telnet = TelnetCaller(connection, terminal_type="ansi")
        self.caller = Screen(self.telnet.fd, utf8=False, answers=True)

    @property
    def screen(self):
        return self.caller

    def since(self, mark):
        return self.caller.raw[mark:].decode("cp437")

    def answer_until(self, goal, answers, timeout=60):
        """Answers ENiGMA½'s screens by what they show until goal is shown: each screen is
        answered once, the next answer waits for the screen to change."""
        end = time.monotonic() + timeout
        answered = None
        while True:
            shown = self.caller.text()
            if goal in shown:
                return
            if shown != answered:
                for text, keys in answers:
                    if text in shown:
                        answered = shown
                        self.caller.send(keys)
                        break
            if time.monotonic() > end:
                raise AssertionError(f"{goal!r} not shown:\n{shown}")
            time.sleep(0.1)

    def hang_up(self):
        self.telnet.hang_up()
        self.caller.close()


# What ENiGMA½'s screens between a login and the main menu want.
ON_THE_WAY = [("smash your keyboard", " "), ("oneliner?", "\x1b"), ("newscan? yes / no", "\x1b[C\r")]


def sign_up(enigma):
    caller = enigma.call()
    caller.screen.wait_for("log off", timeout=30)
    caller.screen.send("\x1b[B\r")  # the matrix: "apply"
    caller.answer_until("NEW USER APPLICATION", ON_THE_WAY)
    # A field at a time, each seen in place before the next: keys sent in one burst can
    # reach a field before ENiGMA½ has moved the focus to it.
    for typed, shown in (("anncaller", "anncaller"), ("Ann Caller", "Ann Caller"),
                         ("19800101", "1980/01/01"), ("F", "F   "), ("Town", "Town"),
                         ("none", "none"), ("ann@example.com", "ann@example.com"), ("x", "x  "),
                         (PASSWORD, "*" * len(PASSWORD)), (PASSWORD, "*" * len(PASSWORD))):
        before = caller.screen.text().count(shown)
        caller.screen.send(typed)
        wait_until(lambda: caller.screen.text().count(shown) > before, timeout=20,
                   what=lambda: f"{shown!r} typed:\n{caller.screen.text()}")
        where = caller.screen.cursor()
        caller.screen.send("\t")
        wait_until(lambda: caller.screen.cursor() != where, timeout=20,
                   what=lambda: f"the next field after {shown!r}")
    caller.screen.send("\r")
    caller.answer_until(PROMPT, ON_THE_WAY)
    return caller


def log_in(enigma):
    caller = enigma.call()
    caller.screen.wait_for("log off", timeout=30)
    caller.screen.send("\r")  # the matrix: "login"
    caller.screen.wait_for("PASSW", timeout=30)
    caller.screen.send("anncaller")
    caller.screen.wait_for("anncaller", timeout=20)
    where = caller.screen.cursor()
    caller.screen.send("\r")
    wait_until(lambda: caller.screen.cursor() != where, timeout=20,
               what=lambda: "the password field")
    caller.screen.send(PASSWORD + "\r")
    caller.answer_until(PROMPT, ON_THE_WAY)
    return caller


def typed_at_prompt(caller):
    """What the caller has typed so far at the menu prompt on the screen."""
    lines = [line for line in caller.screen.text().splitlines() if PROMPT in line]
    return lines[-1].split(PROMPT, 1)[1].strip() if lines else None


def menu_command(caller, command):
    """Types a command at ENiGMA½'s menu prompt and submits it once it is echoed. Keys that
    arrive while a menu is still being drawn, before its prompt has the focus, are dropped:
    then the prompt stays empty and the command is typed again."""
    for _ in range(5):
        caller.screen.send(command)
        try:
            wait_until(lambda: typed_at_prompt(caller) == command, timeout=5,
                       what=lambda: f"{command!r} echoed")
            break
        except AssertionError:
            if typed_at_prompt(caller) != "":
                raise
    else:
        raise AssertionError(f"{command!r} never reached the prompt:\n{caller.screen.text()}")
    caller.screen.send("\r")


def open_door(caller, number):
    menu_command(caller, "D")
    caller.answer_until(DOORS_MENU, [], timeout=20)
    menu_command(caller, f"D{number}")
    caller.screen.wait_for("Area:", timeout=30)


def wait_bar(screen, position):
    """Waits for the browser's bar (bright on red) on name cell `position`."""
    column, row = (position - 1) % 5 * 16 + 2, (position - 1) // 5 + 3

    def on_it():
        cell = screen.cell(column, row)
        return cell.bg == "red" and cell.bold
    wait_until(on_it, timeout=20, what=lambda: f"the bar on cell {position}:\n{screen.text()}")


def door_processes(door):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") == str(door / "torban"):
                found.append(int(pid))
        except OSError:
            continue
    return found


def work_dirs(door):
    return [p.name for p in door.iterdir() if re.fullmatch(r"\$T\$\d+\.WRK", p.name)]


def end_leftover_doors(door):
    """A door that outlived its caller (a failed case) must not spoil the next one."""
    for pid in door_processes(door):
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not door_processes(door), timeout=5, what=lambda: "the door killed")
    for name in work_dirs(door):
        shutil.rmtree(door / name)


@pytest.fixture(scope="module")
def board(tmp_path_factory):
    door = door_directory()
    shutil.copy2(build_dir() / "TORBAN.GIF", door / "TORBAN.GIF")
    shutil.copytree(build_dir() / "sample-pictures", door / "pics")
    config = (SOURCE / "packaging" / "door" / "TORBAN.CFG").read_text()
    config = config.replace("@Sample pictures|pics", f"@Sample pictures|{door}/pics")
    # ENiGMA½ passes only code page 437 text: the transfer escapes control characters.
    config = config.replace("sz -", "sz -e -")
    (door / "TORBAN.CFG").write_text(config)
    top = tmp_path_factory.mktemp("enigma")
    enigma = Enigma(top, door)
    try:
        yield enigma, door
    finally:
        enigma.stop()
        shutil.rmtree(top / "enigma-bbs", ignore_errors=True)  # 180 MB unpacked


def test_sign_up_browse_tag_download_and_leave(board, tmp_path):
    enigma, door = board
    caller = sign_up(enigma)
    try:
        for number, name in enumerate(enigma.names, 1):
            open_door(caller, number)
            screen = caller.screen
            screen.send("1\r")
            screen.wait_for("Sample pictures (page 1 of 1)")
            # Arrows move the bar; "+" tags the picture under it: the first, the one below
            # it and the one to its right.
            wait_bar(screen, 1)
            for keys, position in (("+\x1b[B", 6), ("+\x1b[A", 1), ("\x1b[C", 2)):
                screen.send(keys)
                wait_bar(screen, position)
            screen.send("+")
            screen.wait_for("(D)ownload")
            screen.send("D")
            screen.wait_for("(3 files)", timeout=60)
            screen.wait_for("Select your download protocol", timeout=60)
            screen.send("Z")
            target = tmp_path / name
            target.mkdir()
            got = receive(caller, ["-b", "-e"], target, PREPARE, timeout=60)
            assert got.returncode == 0 or got.ended_at_zfin, (name, got.stderr)
            caller.caller.wait_for("Transfer completed", timeout=30)
            [sheet] = list(target.iterdir())
            assert sheet.name == "TORBAN01.GIF" and sheet.read_bytes()[:4] == b"GIF8", name
            [work] = [door / w for w in work_dirs(door)]
            assert sheet.read_bytes() == (work / "TORBAN01.GIF").read_bytes(), name
            caller.caller.wait_for("Press any key to continue")
            caller.caller.send(" ")
            caller.caller.wait_for("(T)agging")
            caller.caller.send("QY")
            # Back in ENiGMA½'s doors menu; the door has ended in order.
            caller.answer_until(DOORS_MENU, [], timeout=20)
            wait_until(lambda: not door_processes(door), timeout=5, what=lambda: "the door to end")
            assert work_dirs(door) == [], name
            log = (door / "TORBAN.LOG").read_bytes().decode("cp437").split("\r\n")
            assert log[-2].endswith(" Closing Torban"), log[-6:]
            assert " ! Download completed" in "\n".join(log[-6:]), log[-6:]
            caller.caller.send("Q\r")  # the doors menu back to the main menu
            caller.answer_until(MAIN_MENU, [], timeout=20)
    finally:
        caller.hang_up()
        end_leftover_doors(door)


# In io: stdio ENiGMA½ keeps the pty master open when the caller hangs up and sends the door
# SIGHUP, which must end it in order; in io: socket the line closes.
@pytest.mark.parametrize("io", ["stdio", "socket"])
def test_hang_up_in_the_door(board, io):
    enigma, door = board
    number = next(i for i, name in enumerate(enigma.names, 1)
                  if ("Socket" in name) == (io == "socket"))
    caller = log_in(enigma)
    try:
        open_door(caller, number)
        assert len(door_processes(door)) == 1
        caller.hang_up()
        started = time.monotonic()
        wait_until(lambda: not door_processes(door), timeout=2, what=lambda: "the door to end")
        assert time.monotonic() - started <= 2
        assert work_dirs(door) == []
        assert enigma.running()
        again = log_in(enigma)  # ENiGMA½ still serves callers
        again.hang_up()
    finally:
        end_leftover_doors(door)
