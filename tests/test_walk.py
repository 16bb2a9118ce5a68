"""Which files a scan visits: pruning, hidden entries, ignore files, symbolic
links, odd roots and walk errors, observed through the summary line's file
count and the messages on standard error."""

import os
import re
import shutil
import subprocess
import sys

import pytest

SUMMARY = re.compile(
    rb"^(\d+) findings \((\d+) critical, (\d+) warn, (\d+) info\) in (\d+) files$", re.M
)
WALK_ERROR = "tarnwick: walk error: "
LOAD_ERROR = "tarnwick: could not load ignore file "


def tarnwick_command():
    found = shutil.which("tarnwick")
    if found:
        return found
    beside = os.path.join(os.path.dirname(sys.executable), "tarnwick")
    return beside if os.path.exists(beside) else "tarnwick"


@pytest.fixture
def env(tmp_path):
    """An environment in which neither the host's git configuration nor its
    global excludes file can change what is walked."""
    home = tmp_path / "home"
    home.mkdir()
    e = dict(os.environ)
    e.update(
        HOME=str(home),
        XDG_CONFIG_HOME=str(tmp_path / "xdg"),
        GIT_CONFIG_GLOBAL=os.devnull,
        GIT_CONFIG_NOSYSTEM="1",
    )
    for name in ("GIT_DIR", "GIT_WORK_TREE", "GIT_CONFIG_SYSTEM"):
        e.pop(name, None)
    return e


def scan(root, env, *options):
    """Runs a scan and returns (number of files analysed, standard error)."""
    proc = subprocess.run(
        [tarnwick_command(), "scan", os.fsencode(root), "--format", "human", "--severity", "info", *options],
        capture_output=True,
        env=env,
        timeout=300,
    )
    assert proc.returncode == 0, (proc.returncode, proc.stdout, proc.stderr)
    found = SUMMARY.findall(proc.stdout)
    assert len(found) == 1, proc.stdout
    return int(found[0][4]), proc.stderr.decode("utf-8", "replace")


def put(root, rel, content=b"x = 1\n"):
    path = os.path.join(os.fsencode(root), os.fsencode(rel))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    return path


def inside_git(path):
    path = os.path.abspath(path)
    while True:
        if os.path.exists(os.path.join(path, ".git")):
            return True
        parent = os.path.dirname(path)
        if parent == path:
            return False
        path = parent


def git_init(path, env):
    if shutil.which("git") is None:
        pytest.skip("git is not installed")
    subprocess.run(["git", "init", "-q", os.fsencode(path)], env=env, check=True)


@pytest.fixture
def outside_git(tmp_path):
    if inside_git(tmp_path):
        pytest.skip("the temporary directory lies inside a git repository")
    return tmp_path


def test_pruned_hidden_and_minified_entries(outside_git, env):
    root = outside_git / "proj"
    for rel in ["src/a.py", "node_modules/x/index.js", "dist/app.min.js", "build/target/b.py",
                ".hidden/c.py", "lib/__pycache__/d.py", ".e.py"]:
        put(root, rel)
    assert scan(root, env) == (1, "")
    # Names that only resemble pruned ones are kept.
    put(root, "target2/f.py")
    put(root, "g.min.jsx", b"let x = 1;\n")
    assert scan(root, env)[0] == 3


def test_symbolic_links_are_neither_followed_nor_counted(outside_git, env):
    root = outside_git / "proj"
    put(root, "a.py")
    put(outside_git, "elsewhere/b.py")
    put(outside_git, "elsewhere/c.py")
    os.symlink(root / "a.py", root / "link.py")
    os.symlink(outside_git / "elsewhere", root / "linkdir")
    os.symlink(outside_git / "elsewhere/c.py", root / "outside.py")
    os.symlink(root, root / "loop")
    os.symlink(outside_git / "missing.py", root / "dangling.py")
    assert scan(root, env) == (1, "")


@pytest.mark.parametrize("name", [".tarnwickignore", ".ignore"])
def test_own_ignore_files_apply_outside_git(outside_git, env, name):
    root = outside_git / "proj"
    put(root, "top.py")
    put(root, f"sub/{name}", b"*.py\n")
    put(root, "sub/x.py")
    put(root, "sub/deep/y.py")
    assert scan(root, env)[0] == 1


def test_gitignore_applies_only_inside_git(outside_git, env):
    root = outside_git / "proj"
    put(root, "top.py")
    put(root, "sub/.gitignore", b"*.py\n")
    put(root, "sub/x.py")
    put(root, "sub/deep/y.py")
    assert scan(root, env)[0] == 3
    git_init(root, env)
    assert scan(root, env)[0] == 1


def test_repository_rules_reach_an_inner_root(outside_git, env):
    repo = outside_git / "repo"
    git_init(repo, env)
    put(repo, ".gitignore", b"sub/skip.py\n*.gen.py\n")
    put(repo, "sub/keep.py")
    put(repo, "sub/skip.py")
    put(repo, "sub/deep/x.gen.py")
    put(repo, ".git/info/exclude", b"excluded.py\n")
    put(repo, "sub/excluded.py")
    put(outside_git, "xdg/git/ignore", b"global.py\n")
    put(repo, "sub/global.py")
    assert scan(repo / "sub", env)[0] == 1


def test_missing_extra_ignore_file_is_reported_and_changes_nothing(outside_git, env):
    root = outside_git / "proj"
    put(root, "a.py")
    put(root, "sub/b.py")
    missing = outside_git / "no-such-rules"
    without, _ = scan(root, env)
    count, err = scan(root, env, "--ignore", str(missing))
    assert count == without == 2
    lines = err.splitlines()
    assert len(lines) == 1, err
    assert lines[0].startswith(f"{LOAD_ERROR}{missing}: "), err


def test_extra_ignore_file_is_relative_to_the_root(outside_git, env):
    root = outside_git / "proj"
    put(root, "a.py")
    put(root, "sub/b.py")
    put(root, "x/sub/c.py")
    put(root, "x/d.py")
    rules = put(outside_git, "rules", b"/sub/\nd.py\n")
    assert scan(root, env, "--ignore", rules) == (2, "")


@pytest.mark.parametrize("name", ["target", ".hidden", ".git", "node_modules", "ignored"])
def test_root_itself_is_never_filtered(outside_git, env, name):
    put(outside_git, ".ignore", b"ignored/\n")
    root = outside_git / name
    put(root, "a.py")
    put(root, "b.py")
    assert scan(root, env)[0] == 2


def test_file_root_counts_as_one_file(outside_git, env):
    put(outside_git, "proj/other.py")
    path = put(outside_git, "proj/a.py")
    assert scan(path, env) == (1, "")


def test_missing_root_gives_one_walk_error(outside_git, env):
    missing = outside_git / "nope"
    count, err = scan(missing, env)
    assert count == 0
    errors = [line for line in err.splitlines() if line.startswith(WALK_ERROR)]
    assert len(errors) == 1, err
    assert str(missing) in errors[0]


@pytest.mark.skipif(os.geteuid() == 0, reason="permissions do not restrict the superuser")
def test_unreadable_directory_is_reported_and_skipped(outside_git, env):
    root = outside_git / "proj"
    put(root, "a.py")
    put(root, "locked/b.py")
    os.chmod(root / "locked", 0)
    try:
        count, err = scan(root, env)
    finally:
        os.chmod(root / "locked", 0o755)
    assert count == 1
    errors = [line for line in err.splitlines() if line.startswith(WALK_ERROR)]
    assert len(errors) == 1, err
    assert "locked" in errors[0]


def test_names_that_are_not_utf8(outside_git, env):
    root = outside_git / "proj"
    put(root, b"\xff\xfe.py")
    put(root, b"d\xe9/a.py")
    put(root, b"ign\xe9/b.py")
    put(root, b".ignore", b"ign\xe9/\n")
    assert scan(root, env)[0] == 2
