import json
import os

import pytest

from conftest import make_tree, run_tarnwick


def scan_json(root):
    """{relative path: file record} of an AST-only JSON scan at the info threshold."""
    proc = run_tarnwick("scan", root, "--format", "json", "--severity", "info", "--no-raw", "--no-token")
    assert proc.returncode == 0, proc.stderr
    return {os.path.relpath(f["path"], root): f for f in json.loads(proc.stdout)["files"]}


def kinds(record):
    return [(f["severity"], f["kind"]) for f in record["findings"]]


RULE_FILES = {
    "eval.js": ("eval(\"a\" + b);\n", [("critical", "dynamic-execution")]),
    "ctor.ts": ("const f = new Function(\"a\", body);\n", [("critical", "dynamic-execution")]),
    "timer.mjs": ("setTimeout(\"run()\", 5);\n", [("warn", "dynamic-execution")]),
    "require.cjs": ("require(name);\n", [("warn", "dynamic-import")]),
    "data.js": ("import(`data:text/javascript,${src}`);\n", [("critical", "data-uri-import")]),
    "data_name.js": ("import(u);\nconst u = 'data:text/javascript,1';\n", [("critical", "data-uri-import")]),
    "btoa.js": ("btoa(secret);\n", [("info", "dynamic-execution")]),
    "tag.ts": ("const d = (s: TemplateStringsArray) => s.raw.reverse();\nd`x`;\n",
               [("critical", "tag-function-deobfuscator")]),
    "gen.js": ("function* g() { yield () => 1; }\n", [("warn", "generator-yield-callable")]),
    "probe.js": ("if (/jest/.test(new Error().stack)) process.exit(0);\n", [("warn", "error-stack-inspection")]),
    "binding.js": ("process.binding('natives');\n", [("warn", "dynamic-attribute")]),
    "proxy.tsx": ("const p = new Proxy(globalThis, {});\nconst e = <b>{p}</b>;\n", [("critical", "proxy-global-hijack")]),
    "plain.js": ("export const add = (a, b) => a + b;\n", []),
}


def test_rules_reach_the_report(tmp_path):
    make_tree(tmp_path, {name: text for name, (text, _) in RULE_FILES.items()})
    files = scan_json(tmp_path)
    for name, (_, expected) in RULE_FILES.items():
        assert kinds(files[name]) == expected, name
        assert files[name]["parse_error"] is None, name


def test_grammar_follows_the_extension(tmp_path):
    jsx = "export const App = () => <div>{eval(x)}</div>;\n"
    make_tree(tmp_path, {"a.jsx": jsx, "b.tsx": jsx, "c.js": jsx, "d.ts": jsx})
    files = scan_json(tmp_path)
    for name in ("a.jsx", "b.tsx"):
        assert files[name]["parse_error"] is None
        assert kinds(files[name]) == [("critical", "dynamic-execution")]
    for name in ("c.js", "d.ts"):
        assert files[name]["parse_error"] == "tree-sitter: partial parse (errors present)"


def test_hostile_shapes_finish_with_their_findings(tmp_path):
    n = 200000
    make_tree(tmp_path, {
        "gen.js": "function* g(){" + "{" * n + "yield () => 1;" + "}" * n + "}\n",
        "tags.js": "function f(strings){" * 100000 + "return strings.reverse();" + "}" * 100000 + "\nf`x`;\n",
        "parens.js": "eval(" + "(" * n + "x" + ")" * n + ");\n",
        "arrows.js": "eval(" + "() => " * n + "x);\n",
        "concat.js": "eval(\"a\"" + "+x" * n + ");\n",
        "stack.js": "re.test(" + "(" * n + "new Error().stack" + ")" * n + ");\n",
        "chain.js": "a" + ".b" * 1000000 + "(x);\n",
        "args.js": "eval(" + ",".join(["a"] * 300001) + ");\n",
        "array.js": "var _0x1a2b=[" + ",".join("'\\x%02x%s'" % (i % 256, "k" * 16) for i in range(250000)) + "];\n"
                    "var _0x3c=function(i){return _0x1a2b[i-0x0];};require(_0x3c(0x1));\n",
        # Declarators nested in their own patterns' default values.
        "patterns.js": "const {a=()=>{" * n + "const g = function*(){ yield () => 1 };" + "}}=function*(){};" * n + "\n",
    })
    files = scan_json(tmp_path)
    assert os.path.getsize(tmp_path / "array.js") > 5 * 1024 * 1024
    expected = {
        "gen.js": [("warn", "generator-yield-callable")],
        "tags.js": [("critical", "tag-function-deobfuscator")],
        "parens.js": [("critical", "dynamic-execution")],
        "arrows.js": [("critical", "dynamic-execution")],
        "concat.js": [("critical", "dynamic-execution")],
        "stack.js": [("warn", "error-stack-inspection")],
        "chain.js": [],
        "args.js": [("critical", "dynamic-execution")],
        "array.js": [("warn", "dynamic-import")],
        "patterns.js": [("warn", "generator-yield-callable")],
    }
    for name, found in expected.items():
        assert files[name]["parse_error"] is None, name
        assert kinds(files[name]) == found, name


@pytest.mark.parametrize("fmt", ["json", "sarif", "human"])
def test_a_long_generator_name_does_not_multiply_the_report(tmp_path, fmt):
    # A 100 KB generator name and 2,000 yields of a function: 130 KB of code.
    # Were the name repeated whole in every finding, the report would pass 200 MB.
    yields = 2000
    make_tree(tmp_path, {"gen.js": "function* " + "g" * 100000 + "() {\n" + "yield () => 1;\n" * yields + "}\n"})
    proc = run_tarnwick("scan", tmp_path, "--format", fmt, "--severity", "info")
    assert proc.returncode == 0, proc.stderr
    assert len(proc.stdout) < yields * 4096
    shown = "generator `" + "g" * 256 + "\u2026 (100000 bytes total)` yields a callable"
    assert proc.stdout.decode().count(shown) == yields
