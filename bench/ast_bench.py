#!/usr/bin/env python3
"""Benchmarks the AST pass by hand (no part of the test suite).

1. Builds a Release tarnwick_core in build/bench and the small C++ driver
   bench/ast_bench.cpp against it, which reports tree-sitter's parse-only
   throughput and the analyser's throughput over the same files.
2. For Python, times the full scan of the same files with the installed
   `tarnwick` command (all passes, raw + AST, AST alone), in MB/s. An ignore
   file that keeps only *.py files makes the scan read exactly the driver's
   files.

With --lang bash the driver takes the shell scripts below ROOT (by extension
or "#!" line, as the scan does; default root /usr) and step 2 is skipped.

Usage: bench/ast_bench.py [ROOT] [--lang python|bash] [--deps DIR] [--threads N] [--rounds N]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_ROOT = "/root/.pyenv/versions/3.11.7/lib/python3.11"
DEFAULT_BASH_ROOT = "/usr"


def build_driver(deps):
    build = os.path.join(REPO, "build", "bench")
    subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTARNWICK_BUILD_MODULE=OFF", "-DTARNWICK_BUILD_TESTS=OFF", f"-DTARNWICK_DEPS_DIR={deps}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j3", "--target", "tarnwick_core"], check=True,
                   stdout=subprocess.DEVNULL)
    include = os.path.join(deps, "tree-sitter-0.25.2", "tree_sitter", "core", "lib", "include")
    driver = os.path.join(build, "ast_bench")
    subprocess.run(["g++", "-std=c++23", "-O2", "-DNDEBUG", f"-I{os.path.join(REPO, 'src')}", f"-I{include}",
                    os.path.join(REPO, "bench", "ast_bench.cpp"), os.path.join(build, "libtarnwick_core.a"),
                    os.path.join(build, "libtarnwick_treesitter.a"), "-ltbb", "-licuuc", "-lcurl", "-lz",
                    "-lpthread", "-o", driver], check=True)
    return driver


def python_bytes(root):
    total = count = 0
    for dirpath, _, names in os.walk(root):
        for name in names:
            if name.endswith(".py"):
                size = os.path.getsize(os.path.join(dirpath, name))
                if size <= 10 * 1024 * 1024:
                    total += size
                    count += 1
    return total, count


def time_scan(root, rounds, ignore, *flags):
    tarnwick = shutil.which("tarnwick")
    if not tarnwick:
        sys.exit("the tarnwick command is not on PATH")
    best = None
    for _ in range(rounds):
        start = time.perf_counter()
        proc = subprocess.run([tarnwick, "scan", root, "--severity", "info", "--ignore", ignore, *flags],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    match = re.search(rb"in (\d+) files", proc.stdout)
    return best, int(match.group(1)) if match else -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?")
    parser.add_argument("--lang", choices=("python", "bash"), default="python")
    parser.add_argument("--deps", default=os.path.join(REPO, ".deps"))
    parser.add_argument("--threads", default=str(os.cpu_count()))
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    if args.root is None:
        args.root = DEFAULT_BASH_ROOT if args.lang == "bash" else DEFAULT_ROOT

    driver = build_driver(args.deps)
    print(subprocess.run([driver, args.root, args.threads, str(args.rounds), args.lang], check=True,
                         stdout=subprocess.PIPE, text=True).stdout, end="")
    if args.lang != "python":
        return

    total, count = python_bytes(args.root)
    mb = total / 1e6
    with tempfile.NamedTemporaryFile("w", suffix=".ignore") as ignore:
        ignore.write("*\n!*/\n!*.py\n")
        ignore.flush()
        for label, flags in (("scan, all passes", ()), ("scan, raw + AST", ("--no-token",)),
                             ("scan, AST only", ("--no-raw", "--no-token"))):
            seconds, files = time_scan(args.root, args.rounds, ignore.name, *flags)
            print(f"{label:20s} {mb / seconds:7.1f} MB/s ({seconds:.2f} s, {files} files analysed, "
                  f"{count} .py files, {mb:.1f} MB)")


if __name__ == "__main__":
    main()
