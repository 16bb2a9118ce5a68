import os
import subprocess
import sys
import textwrap

import pytest

from conftest import make_tree

# Runs one scan with the address space capped a little above what the
# interpreter and the module already hold. The findings themselves (100,000
# bidi controls) fit in the cap; a report built as a whole document in memory
# before writing (several kilobytes a SARIF result) does not.
CAPPED = textwrap.dedent("""
    import resource, sys, tarnwick
    size = int(open("/proc/self/status").read().split("VmSize:")[1].split()[0]) * 1024
    cap = size + 256 * 2 ** 20
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    status = tarnwick.run(["tarnwick", "scan", sys.argv[1], "--format", sys.argv[2], "--severity", "info"])
    sys.stderr.write("status %d\\n" % status)
""")


@pytest.mark.parametrize("fmt", ["sarif", "json", "human"])
def test_a_flood_of_findings_is_reported_within_a_small_address_space(tmp_path, fmt):
    make_tree(tmp_path / "proj", {"a.py": "\u202e" * 100000})
    env = dict(os.environ, MALLOC_ARENA_MAX="2")
    proc = subprocess.run([sys.executable, "-c", CAPPED, str(tmp_path / "proj"), fmt], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    assert proc.returncode == 0 and proc.stderr.endswith(b"status 0\n"), proc.stderr[-2000:]
    if fmt == "human":
        assert b"100000 critical" in proc.stdout
    else:
        # The same findings, every one of them: count the bidi results.
        key = b'"ruleId": "unicode-bidi"' if fmt == "sarif" else b'"kind": "unicode-bidi"'
        assert proc.stdout.count(key) == 100000
        assert proc.stdout.endswith(b"}\n")
