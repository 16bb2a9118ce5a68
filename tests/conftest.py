import os
import re
import shutil
import subprocess
import sys

import pytest

TARNWICK = shutil.which("tarnwick") or "tarnwick"
SUMMARY = re.compile(r"^(\d+) findings \((\d+) critical, (\d+) warn, (\d+) info\) in (\d+) files$", re.M)


def run_tarnwick(*args, cwd=None, env=None, input=None):
    """Runs the installed command; returns the completed process (bytes output)."""
    return subprocess.run([TARNWICK, *map(os.fsdecode, args)], cwd=cwd, env=env, input=input,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def summary(stdout):
    """The counts of the human report's summary line: total, critical, warn, info, files."""
    text = stdout.decode() if isinstance(stdout, bytes) else stdout
    m = SUMMARY.search(text)
    assert m, text
    return tuple(int(g) for g in m.groups())


def make_tree(root, files):
    """Writes {relative path: str or bytes} below root and returns root."""
    for rel, content in files.items():
        path = os.path.join(os.fsencode(root), os.fsencode(rel))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
    return root


def git_env(home):
    env = dict(os.environ)
    env.update(GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1", HOME=str(home),
               GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.invalid",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.invalid")
    env.pop("XDG_CONFIG_HOME", None)
    return env


@pytest.fixture
def tree(tmp_path):
    def build(files):
        return make_tree(tmp_path / "proj", files)
    return build
