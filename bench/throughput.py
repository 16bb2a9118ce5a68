#!/usr/bin/env python3
"""Whole-scan throughput against the parse-only floor, side by side (run by hand).

For each tree: one JSON scan lists the files the scan parsed (code files but
package.json, with the grammar their language and extension choose); then,
round after round, the installed `tarnwick scan` and bench/parse_floor.cpp
over exactly those files run one after the other. Prints the medians of wall
time, the ratio scan/floor, the scan's CPU use (user+system over wall), the
processor time of both (which a machine busy with other work disturbs less
than wall time) and the scan's user and system time apart (system time
spent on page faults and lock contention in the allocator shows there).
With --baseline OTHER_TARNWICK the reports of both commands are compared
byte for byte (JSON, severity info) and OTHER's times are shown beside.

Trees: the Python standard library with site-packages, /usr/include, the
JavaScript tree of bench/fetch_js_tree.sh, and all three together (copied
under /tmp once). `taskset -c 0,1 bench/throughput.py` measures on 2 cores.

Usage: bench/throughput.py [--trees stdlib,include,js,all] [--rounds N]
                           [--threads N] [--baseline PATH] [--deps DIR]
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import time

from ast_bench import build_driver

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = "/tmp/tarnwick-bench"
CODE = {"bash", "c", "python", "rust", "typescript", "javascript"}


def trees():
    stdlib = sysconfig.get_paths()["stdlib"]
    return {
        "stdlib": stdlib,  # site-packages lies below it
        "include": "/usr/include",
        "js": os.path.join(WORK, "js"),
        "all": os.path.join(WORK, "all"),
    }


def build_floor(deps):
    return build_driver(deps, "parse_floor")


def grammar(path, language):
    if language in ("typescript", "javascript"):
        name = os.path.basename(path)
        dot = name.rfind(".")
        return "tsx" if dot > 0 and name[dot + 1:] in ("tsx", "jsx") else "typescript"
    return language


def timed(cmd):
    """Wall seconds, user and system CPU seconds of one command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trees", default="stdlib,include,js,all")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--baseline", help="another tarnwick command to compare reports and times with")
    parser.add_argument("--deps", default=os.path.join(REPO, ".deps"))
    args = parser.parse_args()

    tarnwick = shutil.which("tarnwick")
    if not tarnwick:
        sys.exit("the tarnwick command is not on PATH")
    paths = trees()
    if "all" in args.trees and not os.path.isdir(paths["all"]):
        os.makedirs(paths["all"])
        for name in ("stdlib", "include", "js"):
            subprocess.run(["cp", "-r", paths[name], os.path.join(paths["all"], name)], check=True)
    floor = build_floor(args.deps)
    print(f"{args.threads} threads, {os.cpu_count()} processors, load {os.getloadavg()[0]:.1f}")
    for name in args.trees.split(","):
        root = paths[name]
        report = subprocess.run([tarnwick, "scan", root, "--format", "json", "--severity", "info"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        files = json.loads(report)["files"]
        if args.baseline:
            other = subprocess.run([args.baseline, "scan", root, "--format", "json", "--severity", "info"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            print(f"{name}: reports {'identical' if other == report else 'DIFFER'} ({len(report)} bytes)")
        parsed = [(grammar(f["path"], f["language"]), f["path"]) for f in files
                  if f["language"] in CODE and os.path.basename(f["path"]) != "package.json"]
        with tempfile.NamedTemporaryFile("w", suffix=".list") as listing:
            listing.writelines(f"{g}\t{p}\n" for g, p in parsed)
            listing.flush()
            scan_wall, scan_user, scan_sys, floor_wall, floor_cpu = [], [], [], [], []
            base_wall, base_user, base_sys = [], [], []
            for _ in range(args.rounds):
                wall, user, system = timed([tarnwick, "scan", root, "--format", "json", "--severity", "info"])
                scan_wall.append(wall)
                scan_user.append(user)
                scan_sys.append(system)
                wall, user, system = timed([floor, listing.name, str(args.threads)])
                floor_wall.append(wall)
                floor_cpu.append(user + system)
                if args.baseline:
                    wall, user, system = timed([args.baseline, "scan", root, "--format", "json", "--severity", "info"])
                    base_wall.append(wall)
                    base_user.append(user)
                    base_sys.append(system)
        med = statistics.median
        s, f = med(scan_wall), med(floor_wall)
        cpu_use = 100 * med((u + y) / w for u, y, w in zip(scan_user, scan_sys, scan_wall))
        line = (f"{name}: {len(files)} files analysed, {len(parsed)} parsed; scan {s:.2f} s, floor {f:.2f} s, "
                f"ratio {s / f:.2f}, scan CPU {cpu_use:.0f}%; processor time scan "
                f"{med(u + y for u, y in zip(scan_user, scan_sys)):.1f} s (user {med(scan_user):.1f} s, system "
                f"{med(scan_sys):.1f} s), floor {med(floor_cpu):.1f} s")
        if base_wall:
            line += (f"; baseline scan {med(base_wall):.2f} s, user {med(base_user):.1f} s, "
                     f"system {med(base_sys):.1f} s")
        print(line, flush=True)


if __name__ == "__main__":
    main()
