import json
import os

from conftest import make_tree, parse_notes, run_tarnwick


def findings(root, *flags):
    """{relative path: [(severity, kind, message), ...]} of a JSON scan at the info threshold."""
    proc = run_tarnwick("scan", root, "--format", "json", "--severity", "info", *flags)
    assert proc.returncode == 0, proc.stderr
    return {os.path.relpath(f["path"], root): [(x["severity"], x["kind"], x["message"]) for x in f["findings"]]
            for f in json.loads(proc.stdout)["files"]}


BUILD = 'use std::process::Command;\nfn main() {\n    Command::new("/bin/sh").arg("-c").arg(X).status().unwrap();\n}\n'


def test_build_scripts_by_file_name(tmp_path):
    make_tree(tmp_path, {"build.rs": BUILD, "tools/build.rs": BUILD, "Build.rs": BUILD, "src/main.rs": BUILD,
                         "README.md": "```rust\n" + BUILD + "```\n"})
    found = findings(tmp_path, "--no-raw", "--no-token")
    shellout = ("critical", "build-script-shellout", "build.rs spawns `sh` via std::process::Command")
    assert found["build.rs"] == [shellout]
    assert found[os.path.join("tools", "build.rs")] == [shellout]
    assert found["Build.rs"] == []
    assert found[os.path.join("src", "main.rs")] == []
    assert found["README.md"] == []


def test_unsafe_block_elevates_the_files_warn_findings(tmp_path):
    # A homoglyph identifier is a warn finding of the raw pass.
    body = "fn main() {\n    let \u0430 = 1;\n    %s\n}\n"
    make_tree(tmp_path, {
        "block.rs": body % "unsafe { f() }",
        "item.rs": "unsafe fn f() {}\n" + body % "f();",
        "macro.rs": body % "m!(unsafe { f() });",
        "lib.rs": "#[proc_macro]\npub fn m(i: TokenStream) -> TokenStream { unsafe { g() }; i }\n",
    })
    found = findings(tmp_path)
    [(severity, kind, message)] = found["block.rs"]
    assert (severity, kind) == ("critical", "unicode-homoglyph")
    assert message.endswith(" [elevated: unsafe block in same file]")
    for name in ("item.rs", "macro.rs"):
        [(severity, kind, message)] = found[name]
        assert (severity, kind) == ("warn", "unicode-homoglyph"), name
        assert "elevated" not in message
    # Only warn findings are raised; the info finding stays.
    assert found["lib.rs"] == [("info", "proc-macro-presence", "proc-macro attribute `#[proc_macro]` present")]


def test_hostile_shapes_finish(tmp_path):
    make_tree(tmp_path, {
        "build.rs": "fn main() { " + "a::" * 200000 + 'Command::new("sh"); }\n',
        "deep.rs": "fn main() " + "{" * 100000 + "unsafe {}" + "}" * 100000 + "\n",
        "wide.rs": "fn main() { unsafe { " + "x += 1;\n" * (1 << 17) + "} }\n",
    })
    found = findings(tmp_path, "--no-raw", "--no-token")
    assert parse_notes(tmp_path) == {"build.rs": None, "deep.rs": None, "wide.rs": None}
    assert [k for _, k, _ in found["build.rs"]] == ["build-script-shellout"]
    assert found["deep.rs"] == [] and found["wide.rs"] == []
