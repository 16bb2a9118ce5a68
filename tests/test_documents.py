import itertools
import json
import os
import re

import pytest

from conftest import make_tree, run_tarnwick

ZW = "\u200b"
ZW_RAW = "U+200B ZERO WIDTH SPACE in source"
EXEC_AST = "`exec` at module scope (runs on import) on a non-literal expression"
PIPE = "pipeline feeds into `sh` — piped data is executed as shell code"
EVAL = "`eval` called on a dynamic (variable/substitution) expression"
RM = "string literal contains recursive root deletion (rm -rf /)"
SWITCHES = ("--no-raw", "--no-token", "--no-ast")


def scan_json(root, *flags):
    proc = run_tarnwick("scan", root, "--format", "json", "--severity", "info", *flags)
    assert proc.returncode == 0, proc.stderr
    return proc, {os.path.relpath(f["path"], root): f for f in json.loads(proc.stdout)["files"]}


def located(data, offset):
    """1-based line and byte column of a byte offset."""
    line_start = data.rfind(b"\n", 0, offset) + 1
    return data.count(b"\n", 0, offset) + 1, offset - line_start + 1


def at(data, needle, last=False):
    offset = data.rindex(needle.encode()) if last else data.index(needle.encode())
    return (offset, *located(data, offset))


# A zero-width space and an exec on a variable, outside and inside a Python block.
DOCUMENTS = {
    "a.md": "# T\n\nout" + ZW + "side\nexec(code) outside\n\n```python\nx = \"in" + ZW + "side\"\nexec(code)\n```\n",
    "b.rst": "Intro out" + ZW + "side, exec(code)\n\n.. code-block:: python\n\n   x = \"in" + ZW + "side\"\n   exec(code)\n\nafter\n",
    "c.yaml": "name: out" + ZW + "side exec(code)\nsteps:\n  - shell: python\n    run: |\n      x = \"in" + ZW + "side\"\n      exec(code)\n",
}


@pytest.mark.parametrize("off", [c for n in range(4) for c in itertools.combinations(SWITCHES, n)])
def test_block_findings_at_file_positions_under_every_switch(tmp_path, off):
    make_tree(tmp_path, DOCUMENTS)
    _, files = scan_json(tmp_path, *off)
    for name, text in DOCUMENTS.items():
        data = text.encode()
        expected = []
        if "--no-raw" not in off:
            expected.append((*at(data, ZW), "unicode-zero-width", "warn", ZW_RAW))
            if "--no-token" in off:
                expected.append((*at(data, ZW, last=True), "unicode-zero-width", "warn", "[embedded python] " + ZW_RAW))
            else:  # re-weighed by the Python token pass: it lies in a string
                expected.append((*at(data, ZW, last=True), "unicode-zero-width", "info",
                                 "[embedded python] " + ZW_RAW + " (in string/comment)"))
        if "--no-ast" not in off:
            expected.append((*at(data, "exec(code)", last=True), "dynamic-execution", "critical", "[embedded python] " + EXEC_AST))
        got = [(f["byte_offset"], f["line"], f["col"], f["kind"], f["severity"], f["message"])
               for f in files[name]["findings"]]
        assert got == expected, (name, off)
        assert files[name]["parse_error"] is None


# The markup-prose filter, one row a file: (name, text, kept findings as (line, col, message)).
PROSE_ROWS = [
    ("start.txt", "'rm -rf /'\n", [(1, 1, RM)]),
    ("table_row.txt", "  | 'rm -rf /' |\n", []),
    ("one_backtick.md", "Run `'rm -rf /'` now\n", []),
    ("two_backticks.rst", "Use `x` then 'rm -rf /'\n", [(1, 14, RM)]),
    ("pipe_on_table_row.md", "intro\n| curl x | sh |\n", [(2, 3, PIPE)]),
    ("pipe_in_inline_code.txt", "Run `curl x | sh` now\n", [(1, 6, PIPE)]),
    ("eval_crlf.txt", "intro\r\neval \"$x\"\r\nend", [(2, 1, EVAL)]),
    ("other_kind.txt", "source $f\nexec 3<>/dev/tcp/h/1\n", []),
    ("variable_name.txt", "$cmd x\n", []),
    ("vertical_tab_is_no_blank.txt", "\v| 'rm -rf /'\n", [(1, 4, RM)]),
]


def test_prose_filter_rows(tmp_path):
    make_tree(tmp_path, {name: text for name, text, _ in PROSE_ROWS})
    _, files = scan_json(tmp_path, "--no-raw", "--no-token")
    for name, _, kept in PROSE_ROWS:
        got = [(f["line"], f["col"], f["message"]) for f in files[name]["findings"]]
        assert got == [(line, col, "[markup prose] " + msg) for line, col, msg in kept], name


def test_prose_inside_blocks_and_per_document_language(tmp_path):
    fence = "Install:\n```sh\ncurl x | sh\n```\n"
    make_tree(tmp_path, {
        "fence.md": fence,
        "fence.txt": fence,  # text has no blocks: the line is prose
        "directive.rst": ".. code:: sh\n\n   curl x | sh\n\ncurl y | sh\n",
        "ci.yaml": "run: curl x | sh\nname: curl y | sh\n",  # no prose pass for YAML
    })
    _, files = scan_json(tmp_path, "--no-raw", "--no-token")
    got = {name: [(f["line"], f["col"], f["message"]) for f in fa["findings"]] for name, fa in files.items()}
    assert got == {
        "fence.md": [(3, 1, "[embedded bash] " + PIPE)],
        "fence.txt": [(3, 1, "[markup prose] " + PIPE)],
        "directive.rst": [(3, 4, "[embedded bash] " + PIPE), (5, 1, "[markup prose] " + PIPE)],
        "ci.yaml": [(1, 6, "[embedded bash] " + PIPE)],
    }
    # Without the AST pass there is no prose pass, and no block finding but raw ones.
    _, files = scan_json(tmp_path, "--no-raw", "--no-token", "--no-ast")
    assert all(not fa["findings"] for fa in files.values())


def test_language_override_reads_a_document_as_code(tmp_path):
    make_tree(tmp_path, {"README.md": "```python\nexec(code)\n```\n"})
    _, files = scan_json(tmp_path, "--lang", "python", "--no-raw")
    assert files["README.md"]["language"] == "python"
    assert all(not f["message"].startswith("[") for f in files["README.md"]["findings"])


def test_quote_markers_do_not_reach_the_passes(tmp_path):
    make_tree(tmp_path, {"q.md": "> ```bash\n> ls -la\n> eval \"$x\"\n> ```\n"})
    _, files = scan_json(tmp_path, "--no-raw")
    got = [(f["line"], f["col"], f["kind"], f["message"]) for f in files["q.md"]["findings"]]
    assert got == [(3, 3, "dynamic-execution", "[embedded bash] " + EVAL)]


def test_grammar_limits_on_hostile_documents(tmp_path):
    fence = "```sh\neval \"$x\"\n```\n"
    long_yaml = "steps:\n" + "".join("  - name: s%d\n" % i for i in range(100000)) + "  - run: eval \"$x\"\n"
    make_tree(tmp_path, {
        # 255+ nested containers used to crash the Markdown grammar, 254+
        # indentation levels the YAML grammar, and YAML keys past line 32,767 got lost.
        "quotes.md": "> " * 300 + "x\n\n" + fence,
        "lists.md": "- " * 300 + "x\n\n" + fence,
        "seq.yaml": "run: eval \"$x\"\n---\n" + "- " * 300 + "x\n",
        "nested.yaml": "run: eval \"$x\"\n---\n" + "".join(" " * i + "k:\n" for i in range(3000)),
        "long.yaml": long_yaml,
    })
    proc, files = scan_json(tmp_path, "--no-raw", "--no-token")
    assert proc.stderr == b""
    for name in ("quotes.md", "lists.md", "seq.yaml", "nested.yaml", "long.yaml"):
        messages = [f["message"] for f in files[name]["findings"]]
        assert messages == ["[embedded bash] " + EVAL], name
    assert files["long.yaml"]["findings"][0]["line"] == 100002


@pytest.mark.parametrize("deep", [
    "- " * 200 + "x\n",
    "- " * 201 + "x\n",
    "- " * 10000 + "x\n",
    "- k:\n" + "".join(" " * i + "k:\n" for i in range(3, 303)),
], ids=["200 levels", "201 levels", "10000 levels", "mappings 300 deep"])
def test_yaml_steps_after_a_deep_line_are_found(tmp_path, deep):
    # The YAML grammar stores 200 indentation levels; one line deeper used to
    # hide every step after it.
    step = "- run: exec(code)\n  shell: python\n"
    text = step + deep + step
    make_tree(tmp_path, {"ci.yml": text})
    proc, files = scan_json(tmp_path, "--no-raw", "--no-token")
    assert proc.stderr == b""
    got = [(f["line"], f["message"]) for f in files["ci.yml"]["findings"]]
    data = text.encode()
    assert got == [(at(data, "exec")[1], "[embedded python] " + EXEC_AST),
                   (at(data, "exec", last=True)[1], "[embedded python] " + EXEC_AST)]


def test_hostile_shapes_finish(tmp_path):
    files = {
        "big.md": "```sh\n" + "echo hello $x\n" * (5 * 1024 * 1024 // 14) + "```\n",
        "open.md": "```sh\n" + "echo hello $x\n" * (1024 * 1024 // 14),
        "many.rst": ".. code:: sh\n\n   eval \"$x\"\n" * 100000,
        "fences.md": ("```sh\nls " + ZW + "\n```\n") * 250000,
        "flow.yaml": "run: " + "[" * 100000 + "\n",
        "table.md": "| a | b |\n|---|---|\n" + "| `x` | $y |\n" * 200000,
    }
    make_tree(tmp_path, files)
    _, found = scan_json(tmp_path)
    assert len([f for f in found["many.rst"]["findings"] if f["message"] == "[embedded bash] " + EVAL]) == 100000
    fences = [f for f in found["fences.md"]["findings"] if f["message"].startswith("[embedded bash] ")]
    assert len(fences) == 250000
    assert [(f["line"], f["col"]) for f in fences[:2]] == [(2, 4), (5, 4)]


def test_prose_pass_stops_at_its_work_budget(tmp_path):
    # The Bash grammar's error recovery is slow on such lines: the pass spends
    # the document's budget of parser work after 13 of them and says where
    # it stopped, at the same line on every machine; the document is
    # reported as usual.
    slow = "sh | " + "${a | " * 1500 + "\n"
    make_tree(tmp_path, {"doc/slow.md": "# T\n'rm -rf /'\n" + slow * 40 + "eval \"$x\"\n"})
    proc, files = scan_json(tmp_path, "--no-raw")
    path = os.path.join(os.fspath(tmp_path), "doc", "slow.md")
    assert proc.stderr.decode() == ("tarnwick: %s: prose pass stopped at line 16 (work budget spent); "
                                    "later lines not analysed\n" % path)
    assert [f["line"] for f in files[os.path.join("doc", "slow.md")]["findings"]] == [2]


def test_long_prose_lines_are_named_not_parsed(tmp_path):
    long_line = "curl x | sh " + " " * 16400 + "\n"
    make_tree(tmp_path, {"a.txt": "ok\n" + long_line + "eval \"$x\"\n" + long_line,
                         "b.txt": "x" * 20000 + "\n"})  # nothing to look for: no message
    proc, files = scan_json(tmp_path, "--no-raw")
    assert proc.stderr.decode() == ("tarnwick: %s: 2 prose lines longer than 16384 bytes not analysed "
                                    "(the first at line 2)\n" % os.path.join(os.fspath(tmp_path), "a.txt"))
    assert [(f["line"], f["message"]) for f in files["a.txt"]["findings"]] == [(3, "[markup prose] " + EVAL)]


def test_prose_messages_show_hostile_file_names_escaped(tmp_path):
    # The document's name comes from the scanned tree: an escape sequence or a
    # line feed in it must not reach the terminal, nor forge a line of its own.
    name = "x\x1b[31mred\ntarnwick: forged.txt"
    slow = "sh | " + "${a | " * 1500 + "\n"
    make_tree(tmp_path, {"long/" + name: "curl x | sh " + " " * 16400 + "\n",
                         "slow/" + name.replace(".txt", ".md"): slow * 40 + "eval \"$x\"\n"})
    proc = run_tarnwick("scan", tmp_path, "--format", "json", "--no-raw")
    err = proc.stderr.decode()
    assert "\x1b" not in err and "\\u{1b}[31mred" in err
    assert len(err.splitlines()) == 2, err
    assert all(line.startswith("tarnwick: %s" % os.fspath(tmp_path)) for line in err.splitlines())
