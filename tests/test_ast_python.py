import json
import os
import subprocess
import sys

import pytest

from conftest import TARNWICK, make_tree, parse_notes, run_tarnwick, summary


def ast_findings(root, *paths):
    """{relative path: [(severity, kind), ...]} from the human report of an AST-only scan."""
    proc = run_tarnwick("scan", root, "--severity", "info", "--no-raw", "--no-token", *paths)
    assert proc.returncode == 0, proc.stderr
    found = {}
    lines = proc.stdout.decode().splitlines()
    for head, body in zip(lines, lines[1:]):
        if head.split(" ", 1)[0] not in ("CRITICAL", "WARN", "INFO"):
            continue
        rel = os.path.relpath(head.split()[1].rsplit(":", 2)[0], root)
        found.setdefault(rel, []).append((head.split()[0].lower(), body.split()[0]))
    return found, proc


RULE_FILES = {
    "module_exec.py": ("exec(code)\n", [("critical", "dynamic-execution")]),
    "guarded_exec.py": ("def f():\n    eval(code)\n", [("warn", "dynamic-execution")]),
    "literal_exec.py": ("exec('print(1)')\n", []),
    "computed_import.py": ("__import__(name)\n", [("critical", "dynamic-import")]),
    "builtins_write.py": ("import builtins\nbuiltins.open = f\n", [("critical", "builtins-write")]),
    "namespace.py": ("globals()[name]\n", [("warn", "dynamic-attribute")]),
    "marshal_load.py": ("marshal.loads(data)\n", [("warn", "dynamic-execution")]),
    "shell.py": ("subprocess.run(cmd, shell=True)\n", [("critical", "dynamic-execution")]),
    "payload.py": ("x = b'" + "\\x41" * 32 + "'\n", [("warn", "payload-bytes-literal")]),
    "decoders.py": ("import base64\nexec('1')\n", [("warn", "decoder-import-with-exec")]),
    "decompress.py": ("import zlib\nzlib.decompress(d)\n", [("warn", "decoder-decompress-payload")]),
    "numeric.py": ("bytes([104, 105]).decode()\n", [("critical", "numeric-literal-payload")]),
    "frame.py": ("sys._getframe(1)\nsys.exit(0)\n", [("critical", "frame-introspection")]),
}


def test_rules_reach_the_report(tmp_path):
    make_tree(tmp_path, {name: text for name, (text, _) in RULE_FILES.items()})
    found, proc = ast_findings(tmp_path)
    for name, (_, expected) in RULE_FILES.items():
        assert sorted(found.get(name, [])) == sorted(expected), name
    assert summary(proc.stdout)[4] == len(RULE_FILES)


def test_hostile_files_finish_and_report(tmp_path):
    concat = "eval('a'" + " + x" * 50000 + ")\n"
    make_tree(tmp_path, {
        "nested.py": "eval(" + "(" * 200000 + "x" + ")" * 200000 + ")\n",
        "concat.py": concat,
        "flat.py": "(" * (1 << 20),
        "names.py": b"glob\xffals()[n]\nos.syst\xe9m(c)\nexec(code)\n",
    })
    found, _ = ast_findings(tmp_path)
    partial = "tree-sitter: partial parse (errors present)"
    assert parse_notes(tmp_path) == {"nested.py": None, "concat.py": None, "flat.py": partial, "names.py": partial}
    assert found["nested.py"] == [("critical", "dynamic-execution")]
    assert found["concat.py"] == [("critical", "dynamic-execution")]
    assert "flat.py" not in found
    # Only the call whose name is valid UTF-8 is seen.
    assert found["names.py"] == [("critical", "dynamic-execution")]


def test_parse_budget_leaves_results_unchanged(tmp_path):
    # Files above the unmetered size, nested and flat, each with findings:
    # scanned together they wait for each other's share of the budget.
    files = {}
    for i in range(10):
        depth = 30000 + 5000 * i
        files[f"deep{i}.py"] = "exec(" + "(" * depth + "code" + ")" * depth + ")\n" + "sys._getframe()\n"
        files[f"wide{i}.py"] = "import zlib\n" + "x = zlib.decompress(d)\n" * (4000 + 500 * i)
    make_tree(tmp_path, files)
    together, _ = ast_findings(tmp_path)
    for name in files:
        alone, _ = ast_findings(tmp_path / name)
        assert alone.get(".", []) == together[name], name
    assert len(together) == len(files)


def peak_rss_kib(root, cpus):
    """Peak resident size of one AST-only scan of root on the given processors, measured in a helper process."""
    probe = (
        "import os, resource, subprocess, sys\n"
        "os.sched_setaffinity(0, {int(c) for c in sys.argv[1].split(',')})\n"
        "subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, check=True)\n"
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
    )
    out = subprocess.run([sys.executable, "-c", probe, ",".join(map(str, cpus)), TARNWICK, "scan", os.fspath(root),
                          "--no-raw", "--no-token"], stdout=subprocess.PIPE, check=True, timeout=300)
    return int(out.stdout)


def test_large_trees_parsed_in_turn_do_not_pile_up_memory(tmp_path):
    # Deeply nested files take hundreds of bytes of memory per byte of source.
    # On two processors two of them are parsed at a time; the memory of a
    # finished tree must go back to the system (and not stay with the
    # worker's parser) before the next ones are parsed, or the peak grows with
    # every file that took its turn.
    cpus = sorted(os.sched_getaffinity(0))[:2]
    if len(cpus) < 2:
        pytest.skip("needs two processors")
    depth = 1 << 20
    text = "exec(" + "(" * depth + "x" + ")" * depth + ")\n"
    two = make_tree(tmp_path / "two", {f"d{i}.py": text for i in range(2)})
    many = make_tree(tmp_path / "many", {f"d{i}.py": text for i in range(6)})
    alone = peak_rss_kib(two, cpus)
    together = peak_rss_kib(many, cpus)
    assert together < alone * 1.5, (alone, together)


def test_parse_that_would_stall_is_cancelled(tmp_path):
    """A text on which the grammar's error recovery runs for minutes is cut off
    and reported like a parse that gave no tree; the scan goes on."""
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "parser_stall.js")
    make_tree(tmp_path, {"stall.js": open(data, "rb").read(), "ok.py": "exec(x)\n"})
    proc = run_tarnwick("scan", tmp_path, "--format", "json", "--severity", "info")
    assert proc.returncode == 0, proc.stderr
    files = {os.path.basename(f["path"]): f for f in json.loads(proc.stdout)["files"]}
    assert files["stall.js"]["parse_error"] == "tree-sitter: parse returned None"
    assert any(f["kind"] == "dynamic-execution" for f in files["ok.py"]["findings"])
