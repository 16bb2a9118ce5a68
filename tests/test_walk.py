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
    # A root named on the command line is followed when it is a link.
    os.symlink(path, outside_git / "link.py")
    assert scan(outside_git / "link.py", env) == (1, "")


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


PASSED_OVER = "tarnwick: passed over "


def test_metadata_the_tree_points_at_is_bounded(outside_git, env):
    # Ignore files and git metadata are regular files of a bounded size, read
    # without following links; anything else is named on standard error and
    # the walk goes on without it.
    root = outside_git / "proj"
    put(root, "a.py")
    put(root, "sub/b.py")
    os.symlink("/proc/self/pagemap", root / "sub/.git")
    put(root, "big/c.py")
    with open(root / "big/.ignore", "wb") as f:
        f.truncate(6 << 30)  # sparse
    put(root, "fifo/d.py")
    os.mkfifo(root / "fifo/.tarnwickignore")
    put(root, "linked/e.py")
    put(outside_git, "rules", b"*.py\n")
    os.symlink(outside_git / "rules", root / "linked/.ignore")
    count, err = scan(root, env)
    assert count == 5
    assert sorted(err.splitlines()) == [
        f"{PASSED_OVER}{root}/big/.ignore: larger than 4194304 bytes",
        f"{PASSED_OVER}{root}/fifo/.tarnwickignore: not a regular file",
        f"{PASSED_OVER}{root}/linked/.ignore: a symbolic link",
        f"{PASSED_OVER}{root}/sub/.git: a symbolic link",
    ]


def test_excludes_file_named_by_the_repository_is_bounded(outside_git, env):
    repo = outside_git / "repo"
    git_init(repo, env)
    put(repo, "a.py")
    with open(repo / ".git/config", "a") as f:
        f.write("[core]\n\texcludesFile = /proc/self/pagemap\n")
    count, err = scan(repo, env)
    assert count == 1
    assert err == f"{PASSED_OVER}/proc/self/pagemap: larger than 4194304 bytes\n"


def test_ignore_file_within_the_limit_still_applies(outside_git, env):
    root = outside_git / "proj"
    put(root, "a.py")
    put(root, "keep.py")
    put(root, ".ignore", b"".join(b"x%d.py\n" % i for i in range(300000)) + b"a.py\n")
    assert os.path.getsize(root / ".ignore") > 2 << 20
    assert scan(root, env) == (1, "")


def test_names_on_standard_error_are_escaped(outside_git, env):
    root = outside_git / "proj"
    put(root, "a.py")
    odd = "d\x1b[2J\u202e\u200f"
    put(root, f"{odd}/b.py")
    os.mkfifo(root / odd / ".ignore")
    count, err = scan(root, env)
    assert count == 2
    assert err == f"{PASSED_OVER}{root}/d\\u{{1b}}[2J\\u{{202e}}\\u{{200f}}/.ignore: not a regular file\n"


def test_nested_ignore_files_share_one_allowance(outside_git, env):
    # The ignore files that apply in a directory are held together; past
    # 8 MiB in all, a deeper one is passed over (siblings are not affected).
    root = outside_git / "proj"
    filler = b"#" * (3 << 20) + b"\n"
    put(root, "d1/.ignore", filler + b"x1.py\n")
    put(root, "d1/d2/.ignore", filler + b"x2.py\n")
    put(root, "d1/d2/d3/.ignore", filler + b"x3.py\n")
    put(root, "d1/other/.ignore", filler + b"y.py\n")
    for rel in ["d1/x1.py", "d1/d2/x2.py", "d1/d2/d3/x3.py", "d1/d2/d3/x1.py", "d1/other/y.py", "d1/other/z.py"]:
        put(root, rel)
    count, err = scan(root, env)
    assert count == 2  # d1/d2/d3/x3.py and d1/other/z.py
    assert err == (f"{PASSED_OVER}{root}/d1/d2/d3/.ignore: "
                   "the ignore files that apply here would exceed 8388608 bytes\n")


def test_nested_repositories_share_the_allowance(outside_git, env):
    # Each nested repository brings its exclude file and may name an excludes
    # file of its own; they are held with the directory's ignore files and
    # count against the same allowance, so that a deep chain of repositories
    # cannot hold gigabytes of patterns at once.
    root = outside_git / "proj"
    filler = b"#" * (3 << 20) + b"\n"
    git_init(root, env)
    git_init(root / "s", env)
    git_init(root / "s/s", env)
    put(root, ".git/info/exclude", filler + b"x1.py\n")
    put(root, "s/rules", filler + b"x2.py\n")
    with open(root / "s/.git/config", "a") as f:
        f.write(f"[core]\n\texcludesFile = {root}/s/rules\n")
    put(root, "s/s/.git/info/exclude", filler + b"x3.py\n")
    for rel in ["x1.py", "s/x2.py", "s/s/x3.py", "s/s/x2.py"]:
        put(root, rel)
    count, err = scan(root, env)
    assert count == 2  # s/s/x3.py and s/s/x2.py (s/rules is not code)
    real = os.path.realpath(root)
    assert err == (f"{PASSED_OVER}{real}/s/s/.git/info/exclude: "
                   "the ignore files that apply here would exceed 8388608 bytes\n")
