#!/usr/bin/env python3
"""Speed of the raw pass, run by hand (no timed asserts anywhere in the tests).

Builds bench/raw_micro.cpp against a Release build of tarnwick_core, then
  1. times the raw pass alone, single-threaded, over a real tree (by default
     the standard library of this interpreter, site-packages left out) and
     prints MB/s;
  2. times `tarnwick scan --no-token --no-ast` over the same tree when the
     command is on PATH (walk, read, all cores, report included);
  3. writes one 10 MiB file of each adversarial shape and times the raw pass
     on each, so that a shape that goes quadratic shows at once.

    python3 bench/raw_bench.py [--tree DIR] [--build-dir DIR] [--deps-dir DIR] [--shapes-only]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB10 = 10 * 1024 * 1024


def build(build_dir, deps_dir):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        cmd = ["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
               "-DTARNWICK_BUILD_MODULE=OFF", "-DTARNWICK_BUILD_TESTS=OFF"]
        if deps_dir:
            cmd.append("-DTARNWICK_DEPS_DIR=" + deps_dir)
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j4", "--target", "tarnwick_core"], check=True,
                   stdout=subprocess.DEVNULL)
    exe = os.path.join(build_dir, "raw_micro")
    subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-std=c++23", "-I" + os.path.join(ROOT, "src"),
                    os.path.join(HERE, "raw_micro.cpp"), os.path.join(build_dir, "libtarnwick_core.a"),
                    "-licuuc", "-lz", "-o", exe], check=True)
    return exe


def fill(unit, size=MIB10):
    """`unit` (bytes) repeated to exactly `size` bytes, or to the last whole
    unit below it when the unit is not ASCII (a cut character would make the
    file invalid UTF-8 and switch the Unicode checks off)."""
    if max(unit) >= 0x80:
        return unit * (size // len(unit))
    return (unit * (size // len(unit) + 1))[:size]


def rand_bytes(alphabet, n, seed):
    rng = random.Random(seed)
    return bytes(rng.choice(alphabet) for _ in range(n))


def shapes():
    b64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    printable = bytes(c for c in range(0x21, 0x7F) if c not in b"\"'\\")
    rng = random.Random(1)
    hex_run = b"".join(b"\\x%02x" % rng.randrange(256) for _ in range(MIB10 // 4))
    hex16 = b"".join(b"\\x%02x" % b for b in range(16)) + b"\n"
    octal = b"".join(b"\\%o" % rng.randrange(256) for _ in range(MIB10 // 3))
    lit128 = b"".join(b'"' + rand_bytes(printable, 130, i) + b'"\n' for i in range(64))
    b64_64 = b"".join(rand_bytes(b64, 64, i) + b" " for i in range(256))
    return {
        # The literal walk taken naively is quadratic on these.
        "quote-backslash": fill(b'"\\'),
        "both-quotes-backslash": fill(b'"\\\'\\'),
        "quotes-only": fill(b'"'),
        "open-quote-lines": fill(b'"' + b"a" * 98 + b"\n"),
        "literals-130": fill(lit128),
        # Encoding: one compression per qualifying run.
        "base64-one-run": b"Aa0" + rand_bytes(b64, MIB10 - 3, 2),
        "base64-runs-64": fill(b64_64),
        "hex-one-run": fill(hex_run),
        "hex-runs-16": fill(hex16),
        "octal-one-run": fill(octal),
        "backslashes": fill(b"\\"),
        # Structure.
        "one-long-line": fill(b"The quick brown fox jumps over the lazy dog 0123456789; "),
        "line-feeds": fill(b"\n"),
        "tab-space-lines": fill(b"\t\n \n"),
        "nbsp-indent": fill("\u00a0\u00a0x\n".encode()),
        "jsf": fill(b"[]()!+"),
        # Unicode.
        "zero-width": fill("\u200b".encode()),
        "bidi": fill("\u202e".encode()),
        "tags-one-line": fill("".join(chr(0xE0020 + i % 95) for i in range(95)).encode()),
        "tags-three-per-line": fill(("\U000E0041" * 3 + "\n").encode()),
        "one-mixed-identifier": fill("a\u0430".encode()),
        "homoglyph-words": fill("\u0430 ".encode()),
        "cjk-text": fill("\u4e2d\u6587\u5b57".encode()),
        "digits-before-letter": fill(b"9" * 4095 + "\u0430".encode()),
    }


def run_micro(exe, args):
    out = subprocess.run([exe, *args], check=True, stdout=subprocess.PIPE, text=True).stdout
    return out.strip().splitlines()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tree", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--deps-dir", default=os.environ.get("TARNWICK_DEPS_DIR"))
    ap.add_argument("--shapes-only", action="store_true")
    args = ap.parse_args()
    exe = build(args.build_dir, args.deps_dir)

    if not args.shapes_only:
        print("raw pass alone, one thread, best of 3, over", args.tree, "(site-packages left out):")
        line = run_micro(exe, ["--repeat=3", "--skip=site-packages", args.tree])[-1]
        print("  " + line)
        analysed = int(line.split("bytes ")[1].split(",")[0])
        tarnwick = shutil.which("tarnwick")
        if tarnwick:
            with tempfile.NamedTemporaryFile("w", suffix=".ignore") as ignore:
                ignore.write("site-packages/\n")
                ignore.flush()
                best = None
                for _ in range(3):
                    t0 = time.perf_counter()
                    proc = subprocess.run([tarnwick, "scan", args.tree, "--no-token", "--no-ast", "--severity", "info",
                                           "--ignore", ignore.name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                    elapsed = time.perf_counter() - t0
                    best = elapsed if best is None else min(best, elapsed)
            summary = proc.stdout.decode(errors="replace").strip().splitlines()[-1]
            print("tarnwick scan --no-token --no-ast, same files, all cores, start-up, walk, reads and report included:")
            print("  %.3f s, %.0f MB/s; %s" % (best, analysed / 1e6 / best, summary))

    print("adversarial 10 MiB files, raw pass alone:")
    with tempfile.TemporaryDirectory() as tmp:
        worst = (0.0, "")
        for name, data in shapes().items():
            path = os.path.join(tmp, name + ".txt")
            with open(path, "wb") as f:
                f.write(data)
            line = run_micro(exe, ["--each", path])[0]
            print("  " + line)
            seconds = float(line.split(" s ")[0].split()[-1])
            worst = max(worst, (seconds, name))
            os.unlink(path)
        print("slowest shape: %s, %.3f s" % (worst[1], worst[0]))


if __name__ == "__main__":
    sys.exit(main())
