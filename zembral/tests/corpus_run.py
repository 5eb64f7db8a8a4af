#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the built zembral as the door does over every file of a corpus directory.

usage: corpus_run.py ZEMBRAL BACKGROUND DIR

Files go 29 at a time into a work directory (as NNNN.GIF, links to the originals) beside a
copy of the background, with the 6x5 command file. Every run must end with exit code 0,
nothing on standard output and a valid GIF of the background's size. A failing batch is run
again file by file to name the culprit. Exit 77 (skip) when DIR does not exist.
"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BATCH = 29
COMMANDS = b"4ARRANGE\r\nREDRAW\r\nWRITE\r\nESC\r\n"


def screen_size(data):
    if len(data) < 10 or data[:3] != b"GIF":
        return None
    return struct.unpack("<HH", data[6:10])


def run(zembral, background, files):
    """Runs one batch; returns None on success or a description of the failure."""
    with tempfile.TemporaryDirectory(prefix="zembral-corpus-") as tmp:
        root = pathlib.Path(tmp)
        shutil.copy(background, root / "TORBAN.GIF")
        work = root / "WORK"
        work.mkdir()
        (work / "ZEMBRAL.CMD").write_bytes(COMMANDS)
        for i, f in enumerate(files):
            os.symlink(f.resolve(), work / ("%04d.GIF" % i))
        try:
            done = subprocess.run([zembral, "*.GIF", "..\\TORBAN.GIF"], cwd=work,
                                  capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            return "timed out"
        if done.returncode != 0:
            return "exit %d: %s" % (done.returncode, done.stderr.decode(errors="replace")[-2000:])
        if done.stdout:
            return "wrote %d bytes to standard output" % len(done.stdout)
        out = work / "ZEMBRL00.GIF"
        if not out.exists():
            return "no ZEMBRL00.GIF"
        data = out.read_bytes()
        want = screen_size((root / "TORBAN.GIF").read_bytes())
        if screen_size(data) != want or data[-1:] != b";":
            return "ZEMBRL00.GIF is not a %dx%d GIF" % want
    return None


def main():
    zembral = os.path.abspath(sys.argv[1])
    background = os.path.abspath(sys.argv[2])
    corpus = pathlib.Path(sys.argv[3])
    if not corpus.is_dir():
        print("corpus %s not present: skipped" % corpus, file=sys.stderr)
        return 77
    files = sorted(p for p in corpus.rglob("*")
                   if p.is_file() and p.name not in ("MANIFEST.tsv", "README.md"))
    failures = []
    started = time.monotonic()
    for at in range(0, len(files), BATCH):
        batch = files[at:at + BATCH]
        problem = run(zembral, background, batch)
        if problem is None:
            continue
        for f in batch:
            alone = run(zembral, background, [f])
            if alone is not None:
                failures.append("%s: %s" % (f, alone))
        if not any(str(f) in x for f in batch for x in failures):
            failures.append("batch from %s: %s" % (batch[0], problem))
    print("%d files of %s in %.1f s" % (len(files), corpus, time.monotonic() - started),
          file=sys.stderr)
    for failure in failures:
        print("FAILED " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
