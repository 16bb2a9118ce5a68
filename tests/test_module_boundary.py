import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest
import tarnwick

from conftest import TARNWICK, make_tree


def test_huge_sequence_length_is_an_exception_not_an_abort():
    # Run in a child: an escaping C++ exception aborts the whole interpreter.
    code = textwrap.dedent("""
        import tarnwick
        class Lying:
            def __len__(self): return 2 ** 62
            def __getitem__(self, i):
                if i < 2: return ["tarnwick", "--version"][i]
                raise IndexError(i)
        try:
            tarnwick.run(Lying())
        except Exception as e:
            print("raised", type(e).__name__)
        else:
            print("returned")
    """)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.decode().splitlines()[-1] in ("raised IndexError", "raised MemoryError", "returned")


@pytest.mark.parametrize("argv", [
    ["tarnwick", "scan", "proj\0/etc"],
    ["tarnwick", "scan", "proj", "--ignore", "x\0y"],
    ["tarnwick", "scan", "proj", "--format", "a\0b"],
    ["tarnwick", "scan", "proj", "--diff=main\0x"],
    ["tarn\0wick", "--version"],
])
def test_argument_with_nul_is_a_usage_error(tmp_path, monkeypatch, capfd, argv):
    make_tree(tmp_path / "proj", {"package.json": '{"scripts": {"install": "curl x | sh"}}'})
    monkeypatch.chdir(tmp_path)
    assert tarnwick.run(argv) == 2
    out, err = capfd.readouterr()
    assert out == "" and "NUL" in err


def python_tree(root, files=24, lines=400000):
    body = "a = b + c\n" * lines
    make_tree(root, {"m%02d.py" % i: body for i in range(files)})
    return root


def default_interrupt():
    """For the child: SIGINT at its default, whatever the test run inherited
    (a job started in the background of a script runs with it ignored, and an
    ignored interrupt rightly stays ignored)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def interrupt_when_scanning(proc):
    """Sends SIGINT once the scan's worker threads exist (the walk is done)."""
    while proc.poll() is None:
        try:
            if len(os.listdir("/proc/%d/task" % proc.pid)) > 1:
                break
        except FileNotFoundError:
            break
        time.sleep(0.01)
    proc.send_signal(signal.SIGINT)
    return proc.communicate(timeout=300)


def test_ctrl_c_ends_the_command_with_130(tmp_path):
    root = python_tree(tmp_path / "proj")
    proc = subprocess.Popen([TARNWICK, "scan", str(root)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=default_interrupt)
    out, err = interrupt_when_scanning(proc)
    assert proc.returncode == 130, err
    assert out == b""


def test_ctrl_c_raises_keyboard_interrupt_from_run(tmp_path):
    root = python_tree(tmp_path / "proj")
    code = textwrap.dedent("""
        import sys, tarnwick
        try:
            status = tarnwick.run(["tarnwick", "scan", sys.argv[1]])
        except KeyboardInterrupt:
            print("KeyboardInterrupt")
        else:
            print("status", status)
        # The interpreter's own handler is back in place.
        import signal
        print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
    """)
    proc = subprocess.Popen([sys.executable, "-c", code, str(root)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=default_interrupt)
    out, err = interrupt_when_scanning(proc)
    assert out.decode().splitlines() == ["KeyboardInterrupt", "True"], err


def test_an_ignored_interrupt_stays_ignored(tmp_path):
    # A command started with SIGINT ignored (a background job of a script)
    # must not be ended by an interrupt meant for its process group.
    root = python_tree(tmp_path / "proj", lines=100000)
    proc = subprocess.Popen([TARNWICK, "scan", str(root), "--format", "json"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
    out, err = interrupt_when_scanning(proc)
    assert proc.returncode == 0, err
    assert json.loads(out)["files_scanned"] == 24


def test_interpreter_handler_is_back_after_every_run(tmp_path):
    # The handler put back is the process's real one, not only what the
    # signal module remembers: a later SIGINT must reach Python again, after
    # an interrupted run, a second interrupted run and a run that failed.
    root = python_tree(tmp_path / "proj")
    bad = tmp_path / "bad"
    bad.mkdir()
    (bad / os.fsdecode(b"\xff.py")).write_text("exec(x)\n")
    code = textwrap.dedent("""
        import os, signal, sys, time, tarnwick

        def python_gets_sigint():
            try:
                os.kill(os.getpid(), signal.SIGINT)
                time.sleep(5)
            except KeyboardInterrupt:
                return True
            return False

        for _ in range(2):
            print("scanning", flush=True)
            try:
                tarnwick.run(["tarnwick", "scan", sys.argv[1]])
            except KeyboardInterrupt:
                print("interrupted", python_gets_sigint(), flush=True)
        try:
            tarnwick.run(["tarnwick", "scan", sys.argv[2], "--format", "json"])
        except RuntimeError as e:
            print("\\nfailed", python_gets_sigint(), flush=True)  # after the cut-off report
        print("status", tarnwick.run(["tarnwick", "scan", sys.argv[2], "--format", "sarif"]) * 0, flush=True)
    """)
    # Unbuffered: a buffered readline could take more than its line off the
    # pipe (the child writes on at once), and communicate would never see it.
    proc = subprocess.Popen([sys.executable, "-c", code, str(root), str(bad)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, bufsize=0, preexec_fn=default_interrupt)
    lines = []
    for _ in range(2):
        assert proc.stdout.readline() == b"scanning\n"
        # The interrupt goes out once the scan has used some CPU time.
        with open("/proc/%d/stat" % proc.pid) as stat:
            start = sum(map(int, stat.read().rsplit(")", 1)[1].split()[11:13]))
        while True:
            with open("/proc/%d/stat" % proc.pid) as stat:
                if sum(map(int, stat.read().rsplit(")", 1)[1].split()[11:13])) > start + 20:
                    break
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        lines.append(proc.stdout.readline().decode())
    out, err = proc.communicate(timeout=300)
    # The failed run wrote the start of its JSON report; neither interrupted
    # scan wrote its human report.
    lines += out.decode().splitlines(True)
    assert [line for line in lines if line.startswith(("interrupted", "failed", "status"))] == [
        "interrupted True\n", "interrupted True\n", "failed True\n", "status 0\n"], err
    assert not any(line.startswith("WARN") for line in lines)
