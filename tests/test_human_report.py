"""The human report and the exit status, driven through the `tarnwick` command."""

import json

from conftest import run_tarnwick


def scan(root, *args):
    """Runs `tarnwick scan .` inside `root`, so paths in the report start with "./"."""
    return run_tarnwick("scan", ".", *args, cwd=root)


def write_package(directory, scripts):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "package.json").write_text(json.dumps({"name": "demo", "scripts": scripts}) + "\n")


def test_warn_finding_report(tmp_path):
    write_package(tmp_path, {"postinstall": "curl x | sh"})
    run = scan(tmp_path)
    assert run.returncode == 0, run.stderr
    # "./package.json:1" is 16 characters, padded to 32.
    assert run.stdout.decode() == (
        "WARN      ./package.json:1                :\n"
        "          install-hook-shellout `postinstall` script shells out: curl x | sh\n"
        "\n"
        "1 findings (0 critical, 1 warn, 0 info) in 1 files\n"
    )


def test_no_findings(tmp_path):
    write_package(tmp_path, {"test": "jest"})
    write_package(tmp_path / "sub", {"build": "tsc"})
    run = scan(tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.decode() == (
        "tarnwick: scanned 2 files, no findings at or above warn threshold\n"
        "0 findings (0 critical, 0 warn, 0 info) in 2 files\n"
    )


def test_findings_in_path_order_then_offset(tmp_path):
    # Under one root, a/package.json sorts before a-b/package.json: paths are
    # compared component by component, not as whole texts.
    write_package(tmp_path / "a-b", {"install": "sh i.sh"})
    write_package(tmp_path / "a", {"preinstall": "wget x", "postinstall": "bash p.sh"})
    lines = scan(tmp_path).stdout.decode().splitlines()
    assert [line for line in lines if line.startswith("WARN")] == [
        "WARN      ./a/package.json:1              :",
        "WARN      ./a/package.json:1              :",
        "WARN      ./a-b/package.json:1            :",
    ]
    assert [line.split(" script")[0].strip() for line in lines if "script shells out" in line] == [
        "install-hook-shellout `preinstall`",
        "install-hook-shellout `postinstall`",
        "install-hook-shellout `install`",
    ]
    assert lines[-1] == "3 findings (0 critical, 3 warn, 0 info) in 2 files"


def test_exit_code(tmp_path):
    write_package(tmp_path, {"postinstall": "curl x | sh"})
    assert scan(tmp_path, "--exit-code").returncode == 1
    assert scan(tmp_path).returncode == 0

    critical = scan(tmp_path, "--exit-code", "--severity", "critical")
    assert critical.returncode == 0, critical.stderr
    # The summary still counts every finding of the scan.
    assert critical.stdout.decode() == (
        "tarnwick: scanned 1 files, no findings at or above critical threshold\n"
        "1 findings (0 critical, 1 warn, 0 info) in 1 files\n"
    )


def test_control_characters_are_escaped(tmp_path):
    # Both the path and the message come from the scanned tree; neither may
    # reach the terminal as a raw escape sequence or a bidirectional override.
    write_package(tmp_path / "x\x1b[2J\u202ey", {"install": "sh \x1b]0;title\x07 \u2066x"})
    out = scan(tmp_path).stdout
    for raw in (b"\x1b", b"\x07", "\u202e".encode(), "\u2066".encode()):
        assert raw not in out
    lines = out.decode().splitlines()
    # The location is 36 characters as written, so no padding follows it.
    assert lines[0] == "WARN      ./x\\u{1b}[2J\\u{202e}y/package.json:1:"
    assert lines[1] == (
        "          install-hook-shellout `install` script shells out: sh \\u{1b}]0;title\\u{7} \\u{2066}x"
    )
