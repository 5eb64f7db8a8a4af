# SPDX-License-Identifier: GPL-3.0-or-later
"""The area list, the pages and the bar, tagging, the mode menu and help, as a caller on the
line sees them (pyte reading the door's output) and as the sysop's console mirrors them."""
import os
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DoorRun, door_directory  # noqa: E402

RULE = "─" * 79
MENU_FIRST = "(N)ext, (A)rea, (T)agging, (M)ode, (H)elp, (Q)uit."


def dorinfo(graphics="1"):
    lines = ["Test BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "ANNE", "CALLER",
             "Here", graphics, "100", "60"]
    return "\r\n".join(lines) + "\r\n"


def make_door(tmp_path, graphics="1"):
    door = door_directory(tmp_path)
    pics = door / "pics"
    for sub, names in [("many", [f"P{i:03d}.GIF" for i in range(1, 94)]),
                       ("Long", ["Sunset Over Cedar Ridge.gif", "Blue Hour.gif", "small.gif"]),
                       ("empty", [])]:
        (pics / sub).mkdir(parents=True)
        for name in names:
            (pics / sub / name).write_bytes(b"GIF89a")
    (door / "PICKS.LST").write_bytes(b"pics\\many\r\nP007.GIF\r\nP002.GIF\r\n")
    (door / "TORBAN.CFG").write_bytes(
        b"Torban test\r\nheader\r\nheader\r\nDSZ\r\n; areas\r\n"
        b"@Many pictures|pics/many\r\n@Long names|pics\\Long\\\r\n@Nothing here|pics/empty\r\n"
        b"*Picks|PICKS.LST\r\n")
    (door / "DORINFO1.DEF").write_bytes(dorinfo(graphics).encode())
    return door


def area_entry(number, name, count):
    return f"{number:>6}) {name:<25}{count:>5}"


def rows(screen, first, last):
    return [screen.row(n).rstrip() for n in range(first, last + 1)]


def is_bar(screen, column, row):
    cell = screen.cell(column, row)
    return cell.bg == "red" and cell.bold


def wait_bar(screen, position):
    """Waits for the bar on name cell `position` (1-90) and no other cell."""
    column, row = (position - 1) % 5 * 16 + 2, (position - 1) // 5 + 3
    for _ in range(250):
        if is_bar(screen, column, row) and is_bar(screen, column + 13, row):
            others = [(c, r) for r in range(3, 21) for c in range(2, 80, 16)
                      if (c, r) != (column, row) and is_bar(screen, c, r)]
            if not others:
                return
        time.sleep(0.02)
    raise AssertionError(f"bar not on cell {position}:\n{screen.text()}")


@pytest.fixture
def ansi_run(tmp_path):
    with DoorRun(make_door(tmp_path), ["DORINFO1.DEF"]) as run:
        yield run


def test_area_list_pages_and_bar(ansi_run):
    caller, console = ansi_run.caller, ansi_run.console
    caller.wait_for("Area:")
    assert caller.row(1).rstrip() == "Torban 2.0, Quick graphic file previewer"
    assert caller.row(2).rstrip() == RULE
    assert rows(caller, 4, 11) == [
        "        Name                     Files", "",
        area_entry(1, "Many pictures", 93), area_entry(2, "Long names", 3),
        area_entry(3, "Nothing here", 0), area_entry(4, "Picks", 2), "",
        "        Area:"]
    assert caller.cell(6, 6).bold and not caller.cell(7, 6).bold  # 15 and 7

    caller.send("9\r")  # refused, asked again on the same line
    caller.wait_for("Area:")
    caller.send("1\r")
    caller.wait_for("(page 1 of 2)")
    assert caller.row(3).rstrip() == "  " + "".join(f"P{i:03d}.GIF".ljust(16) for i in range(1, 6)).rstrip()
    assert caller.row(20).rstrip() == "  " + "".join(f"P{i:03d}.GIF".ljust(16) for i in range(86, 91)).rstrip()
    assert caller.row(21).rstrip() == RULE
    assert caller.row(22).rstrip() == "Many pictures (page 1 of 2)"
    assert caller.cell(1, 22).fg in ("yellow", "brown") and caller.cell(1, 22).bold
    assert caller.cell(15, 22).fg == "white" and not caller.cell(15, 22).bold
    assert caller.row(23).rstrip() == MENU_FIRST
    wait_bar(caller, 1)
    assert caller.row(3)[1:15] == " P001.GIF     "
    # The sysop's console mirrors the page and shows the tag count in the status line.
    console.wait_for("Many pictures (page 1 of 2)")
    assert console.row(3).rstrip() == caller.row(3).rstrip()
    assert " 0 Tagged" in console.row(25)

    # A bar move sends the two cells and nothing else: the cell left in colour 7, the new
    # one in 79 (bright white on red), the cursor back on the menu line after each.
    sent = len(caller.raw)
    caller.send("6")
    caller.wait_raw(b" P002.GIF     \x1b[23;1H")
    assert caller.raw[sent:] == (b"\x1b[3;2H\x1b[0;40;37m P001.GIF     \x1b[23;1H"
                                 b"\x1b[3;18H\x1b[0;1;41;37m P002.GIF     \x1b[23;1H")
    caller.send("4")
    wait_bar(caller, 1)

    for key, position in [("6", 2), ("2", 7), ("1", 90), ("8", 85), ("4", 84), ("7", 1),
                          ("5", 48)]:
        caller.send(key)
        wait_bar(caller, position)
        assert caller.row(23).rstrip() == MENU_FIRST

    caller.send("3")  # PgDn: the next page; the bar is cut to its count
    caller.wait_for("(page 2 of 2)")
    assert rows(caller, 3, 4) == ["  P091.GIF        P092.GIF        P093.GIF", ""]
    assert caller.row(21).rstrip() == RULE
    assert caller.row(23).rstrip() == "(P)revious, (A)rea, (T)agging, (M)ode, (H)elp, (Q)uit."
    wait_bar(caller, 3)

    caller.send("+")
    caller.wait_for("(D)ownload, ")
    assert caller.row(23).rstrip() == ("(P)revious, (A)rea, (T)agging, (D)ownload, (M)ode, "
                                       "(H)elp, (Q)uit.")
    console.wait_for(" 1 Tagged")
    wait_bar(caller, 3)

    caller.send("9")
    caller.wait_for("(page 1 of 2)")
    wait_bar(caller, 3)

    caller.send("Q")
    caller.wait_for("Exit the program, are you sure?")
    caller.send("N")
    caller.wait_for("(Q)uit.")
    caller.send("QY")
    caller.wait_for("Exiting to the board...")
    assert ansi_run.wait_exit() == 0


def test_long_names_empty_area_and_list_file(ansi_run):
    caller = ansi_run.caller
    caller.wait_for("Area:")
    caller.send("2\r")
    caller.wait_for("Long names (page 1 of 1)")
    # Host names that are not 8.3 names show as their aliases.
    assert caller.row(3).rstrip() == "  BLUEHO~1.GIF    SMALL.GIF       SUNSET~1.GIF"
    caller.send("A3\r")
    caller.wait_for("Nothing here (page 1 of 1)")
    assert caller.row(23).rstrip() == "(A)rea, (T)agging, (M)ode, (H)elp, (Q)uit."
    caller.send("+6")
    caller.send("A4\r")
    caller.wait_for("Picks (page 1 of 1)")
    assert caller.row(3).rstrip() == "  P002.GIF        P007.GIF"
    caller.send("q")
    caller.wait_for("are you sure?")
    caller.send("y")
    assert ansi_run.wait_exit() == 0


def test_tagging_menu_list_screen_and_modes(ansi_run):
    caller = ansi_run.caller
    caller.wait_for("Area:")
    caller.send("1\r")
    caller.wait_for("(page 1 of 2)")
    caller.send("T")
    caller.wait_for("(A)dd, (M)enu.")
    caller.send("Ap005\r")
    caller.wait_for("(A)dd, (C)lear, (R)emove, (L)ist, (M)enu.")
    ansi_run.console.wait_for(" 1 Tagged")
    caller.send("Anothere\r")
    caller.wait_for("Add: NOTHERE, Not found on disk")
    caller.wait_for("(A)dd, (C)lear, (R)emove, (L)ist, (M)enu.", timeout=5)
    caller.send("D")  # the list, not the download
    caller.wait_for("Files currently tagged:")
    assert rows(caller, 4, 14) == [
        'Remember to use the "Download" function to receive your previews.', "",
        "Currently you can only hold 3 picutures in the tagging list.",
        "Switching modes will give you more pictures available, but",
        "then the pictures will be smaller in size.", "",
        "Files currently tagged:", "", "   P005.GIF", "", "Press any key to continue"]
    assert caller.cell(1, 4).fg == "cyan" and caller.cell(1, 4).bold
    caller.send(" ")
    caller.wait_for("(page 1 of 2)")
    caller.wait_for("(A)dd, (C)lear, (R)emove, (L)ist, (M)enu.")
    caller.send("\r")  # CR leaves the menu
    caller.wait_for("(A)rea, (T)agging, (D)ownload, (M)ode, (H)elp, (Q)uit.")

    caller.send("M")
    caller.wait_for("(E)ight picture mode, (S)quish picture mode, (M)enu.")
    caller.send("S")
    caller.wait_for("(T)hree picture mode, (E)ight picture mode, (M)enu.")
    caller.send("\x1b")
    caller.wait_for("(D)ownload, (M)ode")
    for key in "6+6+6+6+6+6+6+6+6+":
        caller.send(key)
    ansi_run.console.wait_for("10 Tagged")
    caller.send("TL")
    caller.wait_for("Files currently tagged:")
    names = [f"P{i:03d}.GIF" for i in [5, 2, 3, 4, 5, 6, 7, 8, 9, 10]]
    cell = lambda n: ("   " + n).ljust(18)  # noqa: E731
    assert caller.row(8).rstrip() == (cell(names[0]) + " " * 10 + cell(names[1]) + " " * 10
                                      + "   " + names[2])
    assert caller.row(11).rstrip() == "   " + names[9]
    assert rows(caller, 12, 13) == ["", "Press any key to continue"]
    caller.send(" M")
    caller.wait_for("(D)ownload, (M)ode")
    caller.send("ME\r")  # Eight keeps the first eight tags
    ansi_run.console.wait_for(" 8 Tagged")
    caller.send("QY")
    assert ansi_run.wait_exit() == 0


def test_help_pages_built_in(ansi_run):
    caller = ansi_run.caller
    caller.wait_for("Area:")
    caller.send("1\rH")
    caller.wait_for("Help")
    caller.wait_for("Press any key to continue")
    assert caller.row(3).rstrip() == " ■ Help"
    assert caller.row(5).rstrip() == ("   This door allows you to combine a number of GIF files "
                                      "together into a")
    assert caller.row(14).rstrip() == ("   and sent to you without effecting your download "
                                       "ratio. Usually, 8 GIF")
    assert caller.row(21).rstrip() == "   using the files you selected and then send it to you."
    caller.send(" ")
    caller.wait_for("Help, Navigation")
    assert rows(caller, 5, 10) == [
        "   If you are using ANSI graphics mode, you can take advantge of the bar",
        "   tagging system.  Move the bar with the arrow keys, Home, End, PgUp and",
        "   PgDn, or with the number pad keys (NumLock on): 8 up, 2 down, 4 left,",
        "   6 right, 7 first, 1 last, 9 and 3 the previous and next page, 5 the",
        "   middle.  When you want to select a file, simply press the plus symbol",
        "   [+] or Enter."]
    caller.send(" ")
    caller.wait_for("(page 1 of 2)")
    caller.send("QY")
    assert ansi_run.wait_exit() == 0


def test_help_file_pauses_every_17_lines(tmp_path):
    door = make_door(tmp_path)
    (door / "TORBAN.HLP").write_bytes(b"".join(b"Help line %d\r\n" % i for i in range(1, 35)))
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        caller = run.caller
        caller.wait_for("Area:")
        caller.send("1\rH")
        caller.wait_for("Paused, press any key to continue")
        assert caller.row(5).rstrip() == "Help line 1"
        assert caller.row(21).rstrip() == "Help line 17"
        caller.send(" ")
        caller.wait_for("Help, Continued")
        caller.wait_for("Help line 34")
        # 34 lines: a second pause right after the last line, then an empty page.
        caller.wait_for("Paused, press any key to continue")
        caller.send(" ")
        caller.wait_for("Help, Continued")
        caller.wait_for("Press any key to continue")
        assert "Help line" not in caller.text()
        caller.send(" ")
        caller.wait_for("(page 1 of 2)")
        caller.send("QY")
        assert run.wait_exit() == 0


def test_ascii_mode(tmp_path):
    with DoorRun(make_door(tmp_path, graphics="0"), ["DORINFO1.DEF"]) as run:
        caller = run.caller
        caller.wait_for("Area:")
        assert caller.row(2).rstrip() == "-" * 79
        assert b"\x1b[" not in caller.raw
        caller.send("1\r")
        caller.wait_for("(page 1 of 2)")
        caller.send("6+=\r3")  # no bar: digits, "+", "=" and CR do nothing
        caller.send("H")
        caller.wait_for("Press any key to continue")
        caller.send(" ")
        caller.wait_for("(page 1 of 2)")
        assert caller.row(21).rstrip() == "-" * 79
        assert caller.row(23).rstrip() == MENU_FIRST
        assert b"\x1b[" not in caller.raw
        assert "Tagged" not in run.console.row(25)
        caller.send("n")
        caller.wait_for("(page 2 of 2)")
        caller.send("QY")
        assert run.wait_exit() == 0


@pytest.mark.parametrize("config,notices,shown", [
    (None, [b"Cannot open configuration file"], None),
    (b"", [b"Loading configuration"], "Area:"),
    (b"h\r\nh\r\nh\r\nDSZ\r\n@No bar at all\r\n@x|" + b"p" * 200 + b"\r\n",
     [b'Scanning area ""', b'Scanning area "x"'], area_entry(2, "x", 0)),
    (bytes(range(256)) * 40, [b"Loading configuration"], "Area:"),
    (b"h\r\nh\r\nh\r\nDSZ\r\n" + b"".join(b"@Area %d|pics/many\r\n" % i for i in range(1, 34)),
     [b"Configuration exceeds limits, limiting number of areas.", b'Not scanning area "Area 31"',
      b'Not scanning area "Area 33"'], area_entry(29, "Area 29", 93) + area_entry(30, "Area 30", 93)),
])
def test_bad_configurations(tmp_path, config, notices, shown):
    door = make_door(tmp_path)
    if config is None:
        (door / "TORBAN.CFG").unlink()
    else:
        (door / "TORBAN.CFG").write_bytes(config)
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        for notice in notices:  # notices flash by before the area list: read the stream
            run.caller.wait_raw(notice)
        if shown:
            run.caller.wait_for(shown)
        if config is None:
            assert run.wait_exit() == 0
            assert not any("Closing Torban" in line for line in run.log())
        else:
            run.caller.send("Q\r")
            assert run.wait_exit() == 0
            assert run.log()[-1].endswith("Closing Torban")


def test_more_than_12000_pictures(tmp_path):
    door = make_door(tmp_path)
    (door / "BIG.LST").write_bytes(b"pics\r\n" + b"".join(b"N%05d.GIF\r\n" % i for i in range(12003)))
    (door / "TORBAN.CFG").write_bytes(b"h\r\nh\r\nh\r\nDSZ\r\n*Big|BIG.LST\r\n@Many|pics/many\r\n")
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        caller = run.caller
        caller.wait_raw(b'Not scanning the remainder of area "Big"')
        caller.wait_raw(b'Not scanning the remainder of area "Many"')
        caller.wait_for("Area:")
        assert area_entry(1, "Big", 12000) in caller.text()
        assert area_entry(2, "Many", 0) in caller.text()
        caller.send("1\r")
        caller.wait_for("Big (page 1 of 134)")
        caller.send("QY")
        assert run.wait_exit() == 0


def test_page_of_full_rows_keeps_its_layout(tmp_path):
    # Ten names fill two rows to the last column; a terminal that holds the cursor there
    # instead of wrapping still gets the rule on row 21.
    door = make_door(tmp_path)
    (door / "pics" / "ten").mkdir()
    for i in range(1, 11):
        (door / "pics" / "ten" / f"T{i:02d}.GIF").write_bytes(b"GIF89a")
    (door / "TORBAN.CFG").write_bytes(b"h\r\nh\r\nh\r\nDSZ\r\n@Ten|pics/ten\r\n")
    with DoorRun(door, ["DORINFO1.DEF"]) as run:
        caller = run.caller
        caller.wait_for("Area:")
        caller.send("1\r")
        caller.wait_for("Ten (page 1 of 1)")
        wait_bar(caller, 1)
        assert rows(caller, 20, 23) == ["", RULE, "Ten (page 1 of 1)",
                                        "(A)rea, (T)agging, (M)ode, (H)elp, (Q)uit."]
        # The sysop's screen follows at the door's next wait, not byte for byte.
        for _ in range(100):
            if rows(run.console, 20, 23) == rows(caller, 20, 23):
                break
            time.sleep(0.02)
        assert rows(run.console, 20, 23) == rows(caller, 20, 23)
        caller.send("QY")
        assert run.wait_exit() == 0
