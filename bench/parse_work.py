#!/usr/bin/env python3
"""Calibration of the parse allowance (run by hand).

Builds bench/parse_work.cpp against a Release tarnwick_core (with the AST
bench's builder) and runs it over the trees the allowance is calibrated on:
every text a scan would parse (code files, the extraction parse of Markdown
and YAML, embedded code blocks, parsed prose lines) with the parser work it
did, the highest share of its allowance any parse used and the texts that
came closest. The work counts are the same on every machine.

Default trees: the Python 3.11 standard library with site-packages,
/usr/include, the JavaScript tree of bench/fetch_js_tree.sh, /usr/share/doc
and the directories holding this system's shell scripts.

Usage: bench/parse_work.py [ROOT...] [--deps DIR]
"""
import argparse
import os
import subprocess

from ast_bench import DEFAULT_ROOT, REPO, build_driver

TREES = [DEFAULT_ROOT, "/usr/include", "/tmp/tarnwick-bench/js", "/usr/share/doc", "/usr/bin", "/usr/sbin",
         "/usr/lib/git-core", "/etc"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("roots", nargs="*", default=[t for t in TREES if os.path.isdir(t)])
    parser.add_argument("--deps", default=os.path.join(REPO, ".deps"))
    args = parser.parse_args()
    driver = build_driver(args.deps, "parse_work")
    subprocess.run([driver, *args.roots], check=True)


if __name__ == "__main__":
    main()
