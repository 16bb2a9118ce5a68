#!/usr/bin/env python3
"""Benchmarks the AST pass by hand (no part of the test suite).

1. Builds a Release tarnwick_core in build/bench and the small C++ driver
   bench/ast_bench.cpp against it, which reports tree-sitter's parse-only
   throughput and the analyser's throughput over the same files of one
   language (Python by default; --lang typescript takes the .js/.ts family,
   --lang rust the .rs files, --lang c the .c/.h files, --lang bash the shell
   scripts by extension or "#!" line, as the scan does).
2. Except for Bash, times the full scan of the same files with the installed
   `tarnwick` command (all passes, raw + AST, AST alone), in MB/s. An ignore
   file that keeps only the language's files makes the scan read the
   driver's files.

Usage: bench/ast_bench.py [ROOT] [--lang python|bash|c|typescript|rust] [--deps DIR] [--threads N] [--rounds N]

Real trees used for the README figures: the Python standard library; the
JavaScript of the npm command's installed package (a copy with its
node_modules directories renamed, since the scan prunes those); the Rust
sources of a Python source distribution with a Rust extension and vendored
crates (`pip download --no-binary NAME --no-deps NAME` into /tmp, unpacked).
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


def build_driver(deps, name="ast_bench"):
    """Builds a Release tarnwick_core and links bench/NAME.cpp against it; returns the program."""
    build = os.path.join(REPO, "build", "bench")
    subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTARNWICK_BUILD_MODULE=OFF", "-DTARNWICK_BUILD_TESTS=OFF", f"-DTARNWICK_DEPS_DIR={deps}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j3", "--target", "tarnwick_core"], check=True,
                   stdout=subprocess.DEVNULL)
    include = os.path.join(deps, "tree-sitter-0.25.2", "tree_sitter", "core", "lib", "include")
    driver = os.path.join(build, name)
    subprocess.run(["g++", "-std=c++23", "-O2", "-DNDEBUG", f"-I{os.path.join(REPO, 'src')}", f"-I{include}",
                    os.path.join(REPO, "bench", name + ".cpp"), os.path.join(build, "libtarnwick_core.a"),
                    os.path.join(build, "libtarnwick_treesitter.a"), "-ltbb", "-licuuc", "-lcurl", "-lz",
                    "-lpthread", "-o", driver], check=True)
    return driver


EXTENSIONS = {
    "python": (".py",),
    "typescript": (".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs"),
    "rust": (".rs",),
    "c": (".c", ".h"),
}


def source_bytes(root, extensions):
    total = count = 0
    for dirpath, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ("node_modules", "target") and not d.startswith(".")]
        for name in names:
            if name.endswith(extensions) and not name.endswith(".min.js"):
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
    parser.add_argument("root", nargs="?", default=DEFAULT_ROOT)
    parser.add_argument("--lang", choices=sorted([*EXTENSIONS, "bash"]), default="python")
    parser.add_argument("--deps", default=os.path.join(REPO, ".deps"))
    parser.add_argument("--threads", default=str(os.cpu_count()))
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    driver = build_driver(args.deps)
    print(subprocess.run([driver, args.root, args.threads, str(args.rounds), args.lang], check=True,
                         stdout=subprocess.PIPE, text=True).stdout, end="")
    if args.lang not in EXTENSIONS:
        return

    extensions = EXTENSIONS[args.lang]
    total, count = source_bytes(args.root, extensions)
    mb = total / 1e6
    with tempfile.NamedTemporaryFile("w", suffix=".ignore") as ignore:
        ignore.write("*\n!*/\n" + "".join(f"!*{ext}\n" for ext in extensions))
        ignore.flush()
        for label, flags in (("scan, all passes", ()), ("scan, raw + AST", ("--no-token",)),
                             ("scan, AST only", ("--no-raw", "--no-token"))):
            seconds, files = time_scan(args.root, args.rounds, ignore.name, *flags)
            print(f"{label:20s} {mb / seconds:7.1f} MB/s ({seconds:.2f} s, {files} files analysed, "
                  f"{count} {args.lang} files, {mb:.1f} MB)")


if __name__ == "__main__":
    main()
