# SPDX-License-Identifier: GPL-3.0-or-later
"""The caller's terminal as today's callers have it: cursor keys sent as escape sequences, a
terminal that does not home the cursor on a clear, line ends of every kind, UTF-8 screens."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, wait_until  # noqa: E402
from test_browser import MENU_FIRST, RULE, make_door, wait_bar  # noqa: E402

# Each VT/ANSI form of a key, plain and with modifiers, beside the keypad digit it stands for.
BAR_KEYS = [
    ("\x1b[A", "8"), ("\x1bOA", "8"), ("\x1b[1;5A", "8"),
    ("\x1b[B", "2"), ("\x1bOB", "2"), ("\x1b[1;2B", "2"),
    ("\x1b[D", "4"), ("\x1bOD", "4"), ("\x1b[1;3D", "4"),
    ("\x1b[C", "6"), ("\x1bOC", "6"), ("\x1b[1;5C", "6"),
    ("\x1b[H", "7"), ("\x1bOH", "7"), ("\x1b[1~", "7"), ("\x1b[7~", "7"), ("\x1b[1;5H", "7"),
    ("\x1b[F", "1"), ("\x1bOF", "1"), ("\x1b[4~", "1"), ("\x1b[8~", "1"), ("\x1b[1;2F", "1"),
    ("\x1b[K", "1"),
    ("\x1b[E", "5"), ("\x1bOu", "5"), ("\x1b[1;5E", "5"),
]
PAGE_DOWN = ["\x1b[6~", "\x1b[6;5~", "\x1b[U", "3"]
PAGE_UP = ["\x1b[5~", "\x1b[5;2~", "\x1b[V", "9"]
START = 49  # a cell every bar key moves away from


def bar_position(screen):
    """The one name cell (1-90) under the bar, or None while there is not exactly one."""
    found = [(r - 3) * 5 + (c - 2) // 16 + 1 for r in range(3, 21) for c in range(2, 80, 16)
             if screen.cell(c, r).bg == "red" and screen.cell(c, r).bold]
    return found[0] if len(found) == 1 else None


def moved_to(screen, away_from, timeout=5):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        position = bar_position(screen)
        if position is not None and position != away_from:
            return position
        time.sleep(0.02)
    raise AssertionError(f"the bar did not leave cell {away_from}:\n{screen.text()}")


def wait_field(screen, prompt, typed):
    """Waits until the field after prompt holds typed (and nothing else)."""
    def field():
        row = next((r for r in screen.text().split("\n") if prompt in r), "")
        return row.split(prompt, 1)[-1].strip()
    wait_until(lambda: field() == typed, lambda: f"{typed!r} not after {prompt!r}:\n{screen.text()}")


def to_start(caller):
    caller.send("5")
    wait_bar(caller, 48)
    caller.send("6")
    wait_bar(caller, START)


def test_cursor_keys_move_the_bar_as_keypad_digits_on_a_terminal_that_does_not_home(tmp_path):
    with DoorRun(make_door(tmp_path), ["DORINFO1.DEF"], caller_homes=False) as run:
        caller = run.caller
        caller.wait_for("Area:")
        assert caller.row(1).rstrip() == "Torban 2.0, Quick graphic file previewer"
        caller.send("1\r")
        caller.wait_for("(page 1 of 2)")
        assert caller.row(1).rstrip() == "Torban 2.0, Quick graphic file previewer"
        assert caller.row(21).rstrip() == RULE
        assert caller.row(23).rstrip() == MENU_FIRST
        for sequence, digit in BAR_KEYS:
            to_start(caller)
            caller.send(digit)
            expected = moved_to(caller, START)
            to_start(caller)
            caller.send(sequence)
            assert moved_to(caller, START) == expected, repr(sequence)
            assert caller.row(23).rstrip() == MENU_FIRST
        for down, up in zip(PAGE_DOWN, PAGE_UP):
            caller.send(down)
            caller.wait_for("(page 2 of 2)")
            assert caller.row(1).rstrip() == "Torban 2.0, Quick graphic file previewer"
            caller.send(up)
            caller.wait_for("(page 1 of 2)")
            assert caller.row(22).rstrip() == "Many pictures (page 1 of 2)"

        # Unknown sequences (function keys, Insert, Delete, a mouse report) do nothing at
        # all: no letter of theirs reaches the browser.
        to_start(caller)
        caller.send("\x1b[15~\x1bOP\x1b[2~\x1b[3~\x1b[@\x1b[99;5~\x1b[<0;3;4M\x1b[M !!")
        caller.send("6")
        wait_bar(caller, START + 1)
        assert caller.row(23).rstrip() == MENU_FIRST
        assert caller.row(22).rstrip() == "Many pictures (page 1 of 2)"

        # Help and the area list are drawn from the top, too.
        caller.send("H")
        caller.wait_for("Press any key to continue")
        assert caller.row(1).rstrip() == "Torban 2.0, Quick graphic file previewer"
        assert caller.row(3).rstrip() == " ■ Help"
        caller.send(" ")
        caller.wait_for("Help, Navigation")
        assert caller.row(3).rstrip() == " ■ Help, Navigation"
        caller.send("\x1b[A")  # any key, here a cursor key, goes on
        caller.wait_for("(page 1 of 2)")
        caller.send("A")
        caller.wait_for("Area:")
        assert caller.row(2).rstrip() == RULE
        assert caller.row(4).rstrip() == "        Name                     Files"
        caller.send("Q\r")
        assert run.wait_exit() == 0


def test_lone_escape_line_ends_and_del_at_prompts(tmp_path):
    with DoorRun(make_door(tmp_path), ["DORINFO1.DEF"]) as run:
        caller = run.caller
        caller.wait_for("Area:")
        # Escape alone still empties the field; a cursor key types nothing; DEL takes back.
        caller.send("3")
        wait_field(caller, "Area:", "3")
        caller.send("\x1b")
        wait_field(caller, "Area:", "")
        # Escape and a digit in one write are Escape, then the digit: no Alt key.
        caller.send("3\x1b4")
        wait_field(caller, "Area:", "4")
        caller.send("\x7f")
        wait_field(caller, "Area:", "")
        caller.send("\x1b[A\x1b[D4\x7f2\r\n")
        caller.wait_for("Long names (page 1 of 1)")
        caller.send("A")
        caller.wait_for("Area:")
        # CR NUL, as telnet clients send it, is one Enter: the NUL joins no answer.
        caller.send("1\r\x00")
        caller.wait_for("Many pictures (page 1 of 2)")
        caller.send("A")
        caller.wait_for("Area:")
        # "Q" Enter with CR LF leaves at once, not asked again and again.
        caller.send("Q\r\n")
        assert run.wait_exit() == 0
        assert run.log()[-1].endswith("Closing Torban")


BOX = ["┌──────┐", "│ Box  │", "└──────┘", "░▒▓█ ■ ╔═╗ é"]


def charset_door(tmp_path):
    door = make_door(tmp_path)
    (door / "TORBAN.HLP").write_bytes(b"".join(line.encode("cp437") + b"\r\n" for line in BOX))
    return door


def screens_seen(run):
    """The area list, a page and the help file as the caller's screen shows them."""
    caller, shown = run.caller, []
    caller.wait_for("Area:")
    shown.append(caller.text())
    caller.send("1\r")
    caller.wait_for("(page 1 of 2)")
    wait_bar(caller, 1)
    shown.append(caller.text())
    caller.send("H")
    caller.wait_for("Press any key to continue")
    shown.append(caller.text())
    caller.send(" ")
    caller.wait_for("(page 1 of 2)")
    caller.send("QY")
    assert run.wait_exit() == 0
    return shown


def test_every_caller_sees_the_same_screens_in_its_own_character_set(tmp_path):
    door = charset_door(tmp_path)
    callers = {
        "utf8": dict(caller_utf8=True, caller_answers=True),
        "cp437": dict(caller_answers=True),
        "silent": dict(),
    }
    seen, raw = {}, {}
    for name, terminal in callers.items():
        with DoorRun(door, ["DORINFO1.DEF"], **terminal) as run:
            seen[name] = screens_seen(run)
            raw[name] = run.caller.raw
    area_list, page, help_screen = ([line.rstrip() for line in screen.splitlines()]
                                    for screen in seen["utf8"])
    assert area_list[1] == RULE
    assert page[20] == RULE
    assert help_screen[4:8] == BOX
    assert help_screen[2] == " ■ Help"
    assert seen["cp437"] == seen["utf8"]
    assert seen["silent"] == seen["utf8"]

    # The glyphs go as UTF-8 only to the terminal that showed it reads UTF-8; the others get
    # today's code page 437 bytes.
    assert "─".encode() * 79 in raw["utf8"] and b"\xc4" * 79 not in raw["utf8"]
    assert "■".encode() in raw["utf8"] and b" \xfe " not in raw["utf8"]
    for name in ("cp437", "silent"):
        assert b"\xc4" * 79 in raw[name] and b" \xfe " in raw[name], name
        assert "─".encode() not in raw[name] and "■".encode() not in raw[name], name


def test_utf8_caller_types_what_it_sees(tmp_path):
    with DoorRun(make_door(tmp_path), ["DORINFO1.DEF"], caller_utf8=True,
                 caller_answers=True) as run:
        caller = run.caller
        caller.wait_for("Area:")
        caller.send(b"1\r")
        caller.wait_for("(page 1 of 2)")
        caller.send("TAxé░\r".encode())
        # Read back as code page 437 bytes (82h, B0h) and shown again as the same glyphs.
        caller.wait_for("Add: Xé░, Not found on disk")
        run.console.wait_for("Add: Xé░, Not found on disk")
        caller.send(b"M")
        caller.wait_for("(Q)uit.")
        caller.send(b"QY")
        assert run.wait_exit() == 0
