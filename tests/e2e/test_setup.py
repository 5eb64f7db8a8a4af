# SPDX-License-Identifier: GPL-3.0-or-later
"""torban-setup from an installed tree: the door directory and its files belong to the BBS's
user (named, or the one who ran sudo), the sample area has pictures, and the door's own
check runs as that user at the end."""
import os
import pathlib
import pwd
import secrets
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from harness import build_dir  # noqa: E402

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="gives directories to other users")


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    top = tmp_path_factory.mktemp("installed")
    subprocess.run(["cmake", "--install", str(build_dir()), "--prefix", str(top)], check=True,
                   stdout=subprocess.DEVNULL)
    return top


@pytest.fixture
def bbs_user():
    name = "tb" + secrets.token_hex(4)
    subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                    name], check=True)
    yield name
    subprocess.run(["userdel", name], check=False)


def fresh_dir():
    return pathlib.Path("/tmp") / ("S" + secrets.token_hex(3).upper()) / "DOOR"


@pytest.mark.parametrize("how", ["--user", "sudo"])
def test_door_directory_belongs_to_the_bbs_user(prefix, bbs_user, how):
    door = fresh_dir()
    args = [str(prefix / "bin" / "torban-setup")]
    env = dict(os.environ)
    if how == "--user":
        args += ["--user", bbs_user]
    else:
        env["SUDO_USER"] = bbs_user  # as sudo leaves it for the command it runs
    done = subprocess.run(args + [str(door)], capture_output=True, text=True, env=env,
                          timeout=180)
    try:
        assert done.returncode == 0, done.stderr
        assert f"Owner: {bbs_user}." in done.stdout
        uid = pwd.getpwnam(bbs_user).pw_uid
        for path in [door, *door.rglob("*")]:
            assert path.stat().st_uid == uid, path
        pictures = sorted(p.name for p in (door / "pics").iterdir())
        assert len(pictures) >= 3 and all(p.endswith(".GIF") for p in pictures), pictures
        # The check ran as the BBS's user and found the door ready.
        assert "All well: the door is ready for callers." in done.stdout, done.stdout
        assert f'"Sample pictures" (line 26): {len(pictures)} pictures' in done.stdout
        assert f"door directory {door} is writable by this user" in done.stdout
    finally:
        subprocess.run(["rm", "-rf", str(door.parent)], check=False)


def test_root_without_a_user_is_warned(prefix):
    door = fresh_dir()
    env = {k: v for k, v in os.environ.items() if k != "SUDO_USER"}
    done = subprocess.run([str(prefix / "bin" / "torban-setup"), str(door)], capture_output=True,
                          text=True, env=env, timeout=180)
    try:
        assert done.returncode == 0, done.stderr
        assert "Owner: root." in done.stdout and "Warning: a door run as root" in done.stdout
    finally:
        subprocess.run(["rm", "-rf", str(door.parent)], check=False)


def test_unknown_user_is_refused(prefix):
    door = fresh_dir()
    done = subprocess.run([str(prefix / "bin" / "torban-setup"), "--user", "no-such-user-x",
                           str(door)], capture_output=True, text=True)
    assert done.returncode == 2 and "no user no-such-user-x" in done.stderr
    assert not door.exists()
