import json
import os
import shutil

import pytest

from conftest import make_tree, parse_notes, run_tarnwick

PARTIAL = "tree-sitter: partial parse (errors present)"


def scan_json(root, *flags):
    """{relative path: [(line, severity, kind, pass), ...]} of a JSON scan at severity info."""
    proc = run_tarnwick("scan", root, "--format", "json", "--severity", "info", *flags)
    assert proc.returncode == 0, proc.stderr
    found = {}
    for f in json.loads(proc.stdout)["files"]:
        rel = os.path.relpath(f["path"], root)
        found[rel] = [(x["line"], x["severity"], x["kind"], x["pass"]) for x in f["findings"]]
    return found


def ast_only(root):
    return {rel: [(line, sev, kind) for line, sev, kind, _ in items]
            for rel, items in scan_json(root, "--no-raw", "--no-token").items()}


RULE_FILES = {
    "subscript.c": ("int f(void) { return 3[arr]; }\n", [(1, "warn", "reverse-subscript-notation")]),
    "system.c": ("void f(char *c) { system(c); }\n", [(1, "critical", "dynamic-execution")]),
    "exec.c": ("void f(void) { execl(\"/bin/sh\", \"sh\", 0); }\n", [(1, "warn", "dynamic-execution")]),
    "dlsym.c": ("void f(void *h, char *n) { dlsym(h, n); }\n", [(1, "warn", "dynamic-attribute")]),
    "dlopen.c": ("void f(char *p) { dlopen(p, 0); }\n", [(1, "warn", "dynamic-import")]),
    "format.c": ("char *g;\nvoid f(void) { printf(g); }\n", [(2, "warn", "dynamic-format-string")]),
    "main.c": ("int f(void) { return main(); }\n", [(1, "warn", "recursive-main-call")]),
    "payload.c": ("int a[] = {1,2,3,4,5,6,7,8};\nchar *p(void) { return (char *)a; }\n",
                  [(2, "critical", "numeric-literal-payload")]),
    "knr.c": ("main(argc, argv)\nint argc;\nchar **argv;\n{\n}\n", [(1, "warn", "legacy-k-and-r-main")]),
    "implicit.c": ("f(a) { }\ng(a) { }\nh(a) { }\n", [(1, "warn", "implicit-int-function")]),
    "bracket.h": ("#define X [p]\n", [(1, "warn", "reverse-subscript-notation")]),
    "stringify.h": ("#define S(a) *#a\n", [(1, "warn", "stringify-dereference")]),
    "keyword.h": ("#define INTEGER int\n", [(1, "warn", "macro-keyword-override")]),
    "quiet.c": ("int main(void) { printf(\"%d\\n\", 1); return 0; }\n", []),
}


def test_rules_reach_the_report(tmp_path):
    make_tree(tmp_path, {name: text for name, (text, _) in RULE_FILES.items()})
    found = ast_only(tmp_path)
    for name, (_, expected) in RULE_FILES.items():
        assert found.get(name, []) == expected, name


IOCCC = r"""#include <stdio.h>
#define O while
#define _(a) *#a
#define I [p]
#define Z int
int d[]={0x6c6c6548,0x77202c6f,0x646c726f,10,0,0,0,0};
char*p="Hello, world";
main(c,v)char**v;{
  O(c<3)putchar(0[p]),c++;
  fputs((char*)d,stdout);printf(p);
  system(v[1]);dlsym(dlopen(v[2],1),v[3]);
  return c>9?0:main(c+1,v);
}
f(x){return x I;}
g(y){return _(y);}
h(z){return 1[p]-z;}
"""


def test_ioccc_style_program(tmp_path):
    make_tree(tmp_path, {"prog.c": IOCCC})
    found = ast_only(tmp_path)["prog.c"]
    assert found == [
        (2, "warn", "macro-keyword-override"),
        (3, "warn", "stringify-dereference"),
        (4, "warn", "reverse-subscript-notation"),
        (5, "warn", "macro-keyword-override"),
        (8, "warn", "legacy-k-and-r-main"),
        (9, "warn", "reverse-subscript-notation"),
        (10, "critical", "numeric-literal-payload"),
        (10, "warn", "dynamic-format-string"),
        (11, "critical", "dynamic-execution"),
        (11, "warn", "dynamic-attribute"),
        (11, "warn", "dynamic-import"),
        (12, "warn", "recursive-main-call"),
        (14, "warn", "implicit-int-function"),
        (16, "warn", "reverse-subscript-notation"),
    ]


SYSTEM_FILES = ["stdio.h", "stdlib.h", "string.h", "dlfcn.h", "unistd.h", "signal.h"]


def test_system_headers_give_no_ast_findings(tmp_path):
    present = [name for name in SYSTEM_FILES if os.path.isfile(os.path.join("/usr/include", name))]
    if not present:
        pytest.skip("no C library headers in /usr/include")
    for name in present:
        shutil.copyfile(os.path.join("/usr/include", name), tmp_path / name)
    proc = run_tarnwick("scan", tmp_path, "--format", "json", "--severity", "info", "--no-raw", "--no-token")
    assert proc.returncode == 0, proc.stderr
    report = json.loads(proc.stdout)
    assert report["files_scanned"] == len(present)
    assert [f["findings"] for f in report["files"]] == [[] for _ in report["files"]]


def test_keyword_define_is_reported_by_both_passes(tmp_path):
    make_tree(tmp_path, {"k.h": "#define if while\n"})
    found = scan_json(tmp_path)["k.h"]
    assert (1, "warn", "macro-keyword-override", "ast") in found
    assert any(kind == "macro-keyword-override" and p == "token" for _, _, kind, p in found)


def test_hostile_files_finish(tmp_path):
    eight = "{1,2,3,4,5,6,7,8}"
    make_tree(tmp_path, {
        "parens.c": "void f(void) { x = " + "(" * 200000 + "3[arr]" + ")" * 200000 + "; }\n",
        "comma.c": "void f(void) { " + "a, " * 1000000 + "0[p]; }\n",
        "stars.c": "void f(void) { int " + "*" * 100000 + "p; printf(p); printf(q); }\n",
        "init.c": "int a[] = {" + ",".join(str(100000 + i) for i in range(870000)) + "};\n"
                  "void f(void) { p = (char *)a; }\n",
        "arrays.c": "".join(f"int a{i}[] = {eight};\n" for i in range(20000))
                    + "void f(void) {\n" + "".join(f" p = (u8 *)a{i};\n" for i in range(20000)) + "}\n",
        "mains.c": "main();\n" * 100000,
        "names.c": b"void f(void) { syst\xe9m(x); printf(g\xff); }\n",
    })
    found = ast_only(tmp_path)
    # Each parses whole (the names that are not UTF-8 make ERROR nodes).
    assert parse_notes(tmp_path) == {name: None for name in found if name != "names.c"} | {"names.c": PARTIAL}
    assert found["parens.c"] == [(1, "warn", "reverse-subscript-notation")]
    assert found["comma.c"] == [(1, "warn", "reverse-subscript-notation")]
    assert found["stars.c"] == [(1, "warn", "dynamic-format-string")]
    assert found["init.c"] == [(2, "critical", "numeric-literal-payload")]
    assert len(found["arrays.c"]) == 20000
    assert len(found["mains.c"]) == 100000
    assert "names.c" not in found or found["names.c"] == []
