import json
import os
import re
import shutil
import subprocess
import sys

import pytest

TARNWICK = shutil.which("tarnwick") or "tarnwick"
SUMMARY = re.compile(r"^(\d+) findings \((\d+) critical, (\d+) warn, (\d+) info\) in (\d+) files$", re.M)


# Set by hand (TARNWICK_TEST_ONE_REPORT=1) to check that no fixture's report
# depends on the machine: every scan through run_tarnwick runs again on one
# processor and on two, and must print the same bytes with the same status.
# Run the suite so once on an idle machine and once with a busy loop on every
# processor.
ONE_REPORT = bool(os.environ.get("TARNWICK_TEST_ONE_REPORT"))


def run_tarnwick(*args, cwd=None, env=None, input=None):
    """Runs the installed command; returns the completed process (bytes output)."""
    argv = [TARNWICK, *map(os.fsdecode, args)]
    proc = subprocess.run(argv, cwd=cwd, env=env, input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)
    if ONE_REPORT and "scan" in argv and "--llm" not in argv:
        cpus = sorted(os.sched_getaffinity(0))
        for subset in ({cpus[0]}, set(cpus[:2])):
            again = subprocess.run(argv, cwd=cwd, env=env, input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=600, preexec_fn=lambda: os.sched_setaffinity(0, subset))
            assert (again.returncode, again.stdout, again.stderr) == (proc.returncode, proc.stdout, proc.stderr), \
                (argv, sorted(subset))
    return proc


def parse_notes(root, *flags):
    """{relative path: parse note or None} of the files of an AST-only JSON scan."""
    proc = run_tarnwick("scan", root, "--format", "json", "--severity", "info", "--no-raw", "--no-token", *flags)
    assert proc.returncode == 0, proc.stderr
    return {os.path.relpath(f["path"], root): f["parse_error"] for f in json.loads(proc.stdout)["files"]}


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
