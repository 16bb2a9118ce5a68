"""One tree, one report: a parse is given up after a fixed amount of parser
work for its size, so what a hostile tree gives does not depend on the
machine, its load or the number of its cores."""
import json
import os
import subprocess
import sys

from conftest import TARNWICK, make_tree

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
NONE = "tree-sitter: parse returned None"
PARTIAL = "tree-sitter: partial parse (errors present)"


def scan_on(root, cpus, *flags):
    """An AST-only JSON scan (severity info) on the given processors: (stdout, stderr)."""
    proc = subprocess.run([TARNWICK, "scan", os.fspath(root), "--format", "json", "--severity", "info", "--no-raw",
                           "--no-token", *flags], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                          preexec_fn=lambda: os.sched_setaffinity(0, cpus))
    assert proc.returncode == 0, proc.stderr
    return proc.stdout, proc.stderr


def busy_loops(cpus):
    """One process spinning on each processor, for a loaded machine."""
    return [subprocess.Popen([sys.executable, "-c", "import os\nos.sched_setaffinity(0, {%d})\nwhile True: pass" % c])
            for c in cpus]


def reports_everywhere(root, *flags):
    """The reports of one tree on one processor, on two, on all and on all while each is busy: all the same."""
    cpus = sorted(os.sched_getaffinity(0))
    one = scan_on(root, {cpus[0]}, *flags)
    assert scan_on(root, set(cpus[:2]), *flags) == one
    assert scan_on(root, set(cpus), *flags) == one
    loops = busy_loops(cpus)
    try:
        assert scan_on(root, set(cpus), *flags) == one
    finally:
        for p in loops:
            p.kill()
            p.wait()
    return one


def records(stdout):
    return {os.path.basename(f["path"]): f for f in json.loads(stdout)["files"]}


def test_hostile_shapes_give_one_report_everywhere(tmp_path):
    generator = "function* g(){" + "{" * 200000 + "yield () => 1;" + "}" * 200000 + "}\n"
    files = {
        "stall.js": open(os.path.join(DATA, "parser_stall.js"), "rb").read(),
        "fns.c": "y(){}\n" * 18000,
        "pipe.sh": "bash | " + "b | " * 30000,
        "subst.sh": "$(" * 150000,
        "exec.py": "exec(" + "(" * 70000 + "x" + ")" * 70000 + ")\n",
        "array.js": "var _0x1a2b=[" + ",".join("'\\x%02x%s'" % (i % 256, "k" * 16) for i in range(200000)) + "];\n"
                    "var _0x3c=function(i){return _0x1a2b[i-0x0];};require(_0x3c(0x1));\n",
        "ok.py": "exec(code)\n",
        **{"gen%d.js" % i: generator for i in range(8)},
    }
    make_tree(tmp_path, files)
    stdout, stderr = reports_everywhere(tmp_path)
    assert stderr == b""
    found = records(stdout)
    notes = {name: found[name]["parse_error"] for name in files}
    kinds = {name: [f["kind"] for f in found[name]["findings"]] for name in files}
    # Error recovery that would run for minutes is given up at its allowance.
    assert notes["stall.js"] == NONE and notes["fns.c"] == NONE
    assert notes["pipe.sh"] == PARTIAL and notes["subst.sh"] == PARTIAL
    assert notes["exec.py"] is None and kinds["exec.py"] == ["dynamic-execution"]
    assert notes["array.js"] is None and kinds["array.js"] == ["dynamic-import"]
    assert kinds["ok.py"] == ["dynamic-execution"]
    for i in range(8):
        assert notes["gen%d.js" % i] is None and kinds["gen%d.js" % i] == ["generator-yield-callable"]


def test_reduced_allowance_follows_the_order_of_the_report(tmp_path):
    # Eight files lose their whole allowance each (a regular expression class
    # left open, rescanned to the end at every position): past the scan's
    # limit of lost work, files get the reduced allowance. Which ones do is
    # decided in the order of the report, whichever worker got there first:
    # the C file before the stalling ones parses, the same text after them is
    # given up, on one processor (where the large stalling files run first) as
    # on many (where all start at once).
    recovery = "x(){}\n" * 2500
    files = {"a.c": recovery, "z.c": recovery, **{"s%d.js" % i: "/[" * 20000 for i in range(8)}}
    make_tree(tmp_path, files)
    stdout, stderr = reports_everywhere(tmp_path)
    assert stderr == b""
    notes = {name: record["parse_error"] for name, record in records(stdout).items()}
    assert notes == {"a.c": PARTIAL, "z.c": NONE, **{"s%d.js" % i: NONE for i in range(8)}}


def test_a_document_of_stalling_blocks_gets_the_reduced_allowance_past_the_limit(tmp_path):
    # Each code block is parsed apart: past the limit of lost work, the later
    # blocks of the same document get the reduced allowance, so one document
    # cannot stall the scan with thousands of blocks. The same C block before
    # the stalling ones gives its finding, after them it is given up.
    c_block = "```c\nvoid f(char *c) { system(c); }\n" + "x(){}\n" * 2500 + "```\n"
    stalling = "```js\n" + "/[" * 20000 + "\n```\n"
    make_tree(tmp_path, {"doc.md": c_block + stalling * 8 + c_block})
    stdout, stderr = scan_on(tmp_path, set(sorted(os.sched_getaffinity(0))[:2]))
    assert stderr == b""
    (record,) = json.loads(stdout)["files"]
    assert [(f["line"], f["kind"]) for f in record["findings"]] == [(2, "dynamic-execution"), (3, "implicit-int-function")]


def test_messages_come_in_the_order_of_the_report(tmp_path):
    # The largest file is analysed first; its message still comes last.
    long_line = "curl x | sh " + " " * 16400 + "\n"
    files = {"a.txt": long_line, "b/c.txt": long_line * 2, "b-c.txt": long_line * 3, "z.txt": long_line * 40}
    make_tree(tmp_path, files)
    _, stderr = reports_everywhere(tmp_path)
    named = [line.split(": ")[1] for line in stderr.decode().splitlines()]
    assert named == [os.path.join(os.fspath(tmp_path), name) for name in ("a.txt", "b/c.txt", "b-c.txt", "z.txt")]
