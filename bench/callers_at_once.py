#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Bursts and hang-ups on one door directory, through the real door on ptys (nothing leaves
the machine). Two measurements, each bounded and self-stopping:

  burst: N callers started in the same second; the seconds until the last reaches the area
         prompt, and whether any was refused a work directory.
  soak:  S sessions over K nodes (K doors at once, a new one as each ends); every caller
         hangs up at a random moment (before the menu, at it, inside an area, typing); the
         doors still running 5 s after their caller hung up (must be 0), and the slowest end.

  bench/callers_at_once.py [--burst 96] [--sessions 200] [--nodes 32] [--seed 1]
The door comes from $TORBAN_BUILD_DIR (default build/release)."""
import argparse
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
os.environ.setdefault("TORBAN_BUILD_DIR", "build/release")
from harness import DoorRun, door_directory  # noqa: E402

DORINFO = "\r\n".join(["Bench BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "ANN",
                       "CALLER", "Here", "1", "100", "60"]) + "\r\n"
CONFIG = "Torban bench\r\nheader\r\nheader\r\nDSZ\r\n@Pictures|pics\r\n"


def make_door():
    door = door_directory()
    (door / "TORBAN.CFG").write_bytes(CONFIG.encode())
    (door / "pics").mkdir()
    for n in range(12):
        (door / "pics" / f"PIC{n:02d}.GIF").write_bytes(b"GIF89a" + bytes(64))
    (door / "DORINFO1.DEF").write_bytes(DORINFO.encode())
    return door


def work_dirs(door):
    return [p for p in os.listdir(door) if re.fullmatch(r"\$T\$\d+\.WRK", p)]


def burst(count):
    door = make_door()
    runs = []
    started = time.monotonic()
    try:
        runs = [DoorRun(door, ["DORINFO1.DEF"], console=False) for _ in range(count)]
        last = 0.0
        refused = 0
        for run in runs:
            screen = run.caller.wait_for("Area:", timeout=120)
            last = max(last, time.monotonic() - started)
            refused += "Cannot create work directory" in screen
        dirs = len(work_dirs(door))
        for run in runs:
            run.hang_up()
        for run in runs:
            run.wait_exit(timeout=60)
    finally:
        for run in runs:
            run.close()
    print(f"burst: {count} callers in one second: last area prompt after {last:.2f} s, "
          f"{dirs} work directories, {refused} refused, {len(work_dirs(door))} left after")
    return refused == 0 and dirs == count


def soak(sessions, nodes, seed):
    rng = random.Random(seed)
    door = make_door()
    active = []
    started_sessions = 0
    late = 0
    slowest = 0.0
    deadline = time.monotonic() + 30 * 60
    while (started_sessions < sessions or active) and time.monotonic() < deadline:
        while started_sessions < sessions and len(active) < nodes:
            run = DoorRun(door, ["DORINFO1.DEF"], console=False)
            moment = rng.choice(["start", "menu", "area", "typing"])
            delay = rng.uniform(0, 1.5)
            due = time.monotonic() + delay / 10 if moment == "start" else None
            active.append({"run": run, "moment": moment, "delay": delay, "due": due,
                           "hung": None, "sent": False, "begun": time.monotonic()})
            started_sessions += 1
        now = time.monotonic()
        for s in list(active):
            run = s["run"]
            if s["hung"] is None:
                raw = run.caller.raw
                if s["due"] is None and b"Area:" in raw:
                    if s["moment"] == "menu":
                        s["due"] = now + s["delay"]
                    elif not s["sent"]:
                        run.caller.send("1\r" if s["moment"] == "area" else "1\rTA")
                        s["sent"] = True
                    if s["moment"] == "typing" or b"(T)agging" in raw:
                        s["due"] = now + s["delay"]
                if s["due"] is not None and now >= s["due"]:
                    run.hang_up()
                    s["hung"] = now
                elif now - s["begun"] > 60:
                    raise AssertionError(f"a session never reached its moment: {raw[-200:]!r}")
                continue
            if run.process.poll() is not None:
                slowest = max(slowest, now - s["hung"])
                run.close()
                active.remove(s)
            elif now - s["hung"] > 5:
                late += 1
                slowest = max(slowest, now - s["hung"])
                run.close()
                active.remove(s)
        time.sleep(0.005)
    left = len(work_dirs(door))
    print(f"soak: {started_sessions} sessions on {nodes} nodes: {late} doors still running 5 s "
          f"after their hang-up, slowest end {slowest:.2f} s after it, {left} work directories "
          f"left")
    return late == 0 and left == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--burst", type=int, default=96)
    parser.add_argument("--sessions", type=int, default=200)
    parser.add_argument("--nodes", type=int, default=32)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    ok = burst(args.burst) if args.burst else True
    ok = (soak(args.sessions, args.nodes, args.seed) if args.sessions else True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
