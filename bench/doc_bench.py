#!/usr/bin/env python3
"""Benchmarks the handling of documents by hand (no part of the test suite).

Two trees of documents: the Markdown, reStructuredText, text and YAML files of
ROOT (default: the system's own documentation, /usr/share/doc), copied aside,
and a tree of CI YAML files written by this script (GitHub Actions and GitLab
CI shapes, fixed seed). For each:

1. bench/doc_bench.cpp, built against a Release tarnwick_core in build/bench,
   reports the whole document branch (raw pass, extraction, the blocks' token
   and AST passes, the prose pass) in MB/s on all cores and on one, and the
   shares of the extraction and of the prose pass on one core.
2. The installed `tarnwick` command scans the same tree (all passes), in MB/s.

Usage: bench/doc_bench.py [ROOT] [--deps DIR] [--rounds N] [--yaml-files N]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from ast_bench import build_driver

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC_EXTENSIONS = (".md", ".markdown", ".rst", ".txt", ".text", ".yml", ".yaml")


STEP_SCRIPTS = [
    "python -m pip install --upgrade pip\npip install -r requirements.txt",
    "make -j4\nmake test",
    "curl -fsSL https://example.invalid/install.sh | sh",
    "cargo build --release --locked\ncargo test",
    "npm ci\nnpm run build --if-present\nnpm test",
    "echo \"VERSION=$(git describe --tags)\" >> $GITHUB_ENV",
    "./configure --prefix=/usr\nmake\nsudo make install",
    "for f in dist/*; do sha256sum \"$f\"; done > SHA256SUMS",
]


def ci_yaml(rng, index):
    if index % 3 == 2:  # GitLab CI
        out = ["stages: [build, test, deploy]", "variables:", "  GIT_DEPTH: \"10\""]
        for j in range(rng.randint(3, 10)):
            out += [f"job_{j}:", f"  stage: {rng.choice(['build', 'test', 'deploy'])}",
                    f"  image: python:3.{rng.randint(8, 12)}", "  before_script:", "    - apt-get update -qq",
                    "  script:"]
            out += ["    - " + line for line in rng.choice(STEP_SCRIPTS).splitlines()]
            out += ["  after_script:", "    - echo done", "  only: [main]"]
        return "\n".join(out) + "\n"
    out = [f"name: ci-{index}", "on:", "  push:", "    branches: [main]", "  pull_request:", "jobs:"]
    for j in range(rng.randint(2, 6)):
        out += [f"  job{j}:", "    runs-on: ubuntu-latest", "    strategy:", "      matrix:",
                "        python: ['3.10', '3.11', '3.12']", "    steps:", "      - uses: actions/checkout@v4",
                "      - name: Set up", "        uses: actions/setup-python@v5", "        with:",
                "          python-version: ${{ matrix.python }}"]
        for _ in range(rng.randint(2, 8)):
            script = rng.choice(STEP_SCRIPTS)
            out += [f"      - name: step {rng.randint(0, 999)}"]
            if rng.random() < 0.2:
                out += ["        shell: python", "        run: |", "          import os",
                        "          print(os.environ.get('RUNNER_OS'))"]
            elif "\n" in script:
                out += ["        run: |"] + ["          " + line for line in script.splitlines()]
            else:
                out += ["        run: " + script]
    return "\n".join(out) + "\n"


def write_ci_tree(root, count):
    # Not below ".github": the scan skips hidden entries.
    rng = random.Random(12)
    for i in range(count):
        sub = os.path.join(root, f"repo{i // 20}", "workflows" if i % 3 != 2 else "")
        os.makedirs(sub, exist_ok=True)
        name = f"ci{i}.yml" if i % 3 != 2 else f"gitlab-ci{i}.yml"
        with open(os.path.join(sub, name), "w") as f:
            f.write(ci_yaml(rng, i))


def copy_documents(root, dest):
    """Copies the documents below root that the scan would read (tracked files
    of a git work tree; otherwise no hidden entries) into dest."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    if listed.returncode == 0:
        names = [n for n in listed.stdout.decode().split("\0") if n]
    else:
        names = []
        for dirpath, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            names += [os.path.relpath(os.path.join(dirpath, n), root) for n in files if not n.startswith(".")]
    for name in names:
        src = os.path.join(root, name)
        if not name.endswith(DOC_EXTENSIONS) or os.path.islink(src) or not os.path.isfile(src):
            continue
        if os.path.getsize(src) > 10 * 1024 * 1024:
            continue
        os.makedirs(os.path.join(dest, os.path.dirname(name)), exist_ok=True)
        shutil.copyfile(src, os.path.join(dest, name))


def time_scan(root, rounds):
    tarnwick = shutil.which("tarnwick")
    if not tarnwick:
        sys.exit("the tarnwick command is not on PATH")
    best = None
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run([tarnwick, "scan", root, "--severity", "info"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(root) for n in names)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?", default="/usr/share/doc")
    parser.add_argument("--deps", default=os.path.join(REPO, ".deps"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--yaml-files", type=int, default=2000)
    args = parser.parse_args()
    driver = build_driver(args.deps, "doc_bench")
    with tempfile.TemporaryDirectory() as tmp:
        # Copies of the documents only, so that the driver and the scan read the same files.
        docs = os.path.join(tmp, "docs")
        copy_documents(args.root, docs)
        ci = os.path.join(tmp, "ci")
        write_ci_tree(ci, args.yaml_files)
        for label, root in ((f"documents of {args.root}", docs), ("CI YAML tree", ci)):
            print(f"== {label}")
            subprocess.run([driver, root, str(args.rounds)], check=True)
            seconds = time_scan(root, args.rounds)
            print(f"tarnwick scan (all passes): {tree_bytes(root) / 1e6 / seconds:.1f} MB/s")


if __name__ == "__main__":
    main()
