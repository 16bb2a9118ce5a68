import random
import struct
import zlib

import pytest

from conftest import make_tree, run_tarnwick, summary


def tag(text):
    return "".join(chr(0xE0000 + ord(c)) for c in text)


def noise(n, seed):
    rng = random.Random(seed)
    alphabet = [chr(c) for c in range(0x21, 0x7F) if chr(c) not in "\"'\\"]
    return "".join(rng.choice(alphabet) for _ in range(n))


def b64(n, seed):
    rng = random.Random(seed)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    return ("Aa0" + "".join(rng.choice(alphabet) for _ in range(n)))[:n]


def findings(stdout):
    """(severity, path, line, kind, message) of every finding of a human report, in report order."""
    lines = stdout.decode().split("\n")
    out = []
    for first, second in zip(lines, lines[1:]):
        if first[:1].isupper() and first.endswith(":") and second.startswith(" " * 10):
            path, line = first[10:].rstrip(" :").rsplit(":", 1)
            kind, message = second[10:].split(" ", 1)
            out.append((first.split()[0], path, int(line), kind, message))
    return out


def scan_raw(root, *extra):
    proc = run_tarnwick("scan", root, "--severity", "info", "--no-token", "--no-ast", *extra)
    assert proc.returncode == 0, proc.stderr
    return proc


HEX16 = "".join("\\x%02x" % b for b in range(16))

CASES = {
    "bidi.py": ("ok = 1\nif access != 'user\u202e \u2066# admin\u2069 \u2066':\n",
                [("CRITICAL", 2, "unicode-bidi", "U+202E RIGHT-TO-LEFT OVERRIDE in source"),
                 ("CRITICAL", 2, "unicode-bidi", "U+2066 LEFT-TO-RIGHT ISOLATE in source"),
                 ("CRITICAL", 2, "unicode-bidi", "U+2069 POP DIRECTIONAL ISOLATE in source"),
                 ("CRITICAL", 2, "unicode-bidi", "U+2066 LEFT-TO-RIGHT ISOLATE in source")]),
    "zw.rs": ("\ufefffn main() {\n    let a\u200b = 1;\n}\n",
              [("WARN", 2, "unicode-zero-width", "U+200B ZERO WIDTH SPACE in source")]),
    # The payload decodes to text holding a bidi override and a line feed: both come out escaped.
    "payload.js": ("const x = 1; //" + tag("run") + chr(0xE00F0 + 0xE2) + chr(0xE00F0 + 0x80) + chr(0xE00F0 + 0xAE)
                   + chr(0xFE0A) + "\n",
                   [("CRITICAL", 1, "unicode-invisible",
                     '7 invisible characters encode hidden payload: "run\\u{202e}\\n"')]),
    "few_tags.sh": ("echo hi " + tag("ab") + "\n",
                    [("WARN", 1, "unicode-invisible", "U+E0061 TAG 'a' in source"),
                     ("WARN", 1, "unicode-invisible", "U+E0062 TAG 'b' in source")]),
    "homoglyph.py": ("def p\u0430ss\u0445():\n    return 1\n",
                     [("WARN", 1, "unicode-homoglyph",
                       "identifier `p\u0430ss\u0445` contains homoglyph candidates: "
                       "\u0430 (0430)\u2192a, \u0445 (0445)\u2192x"),
                      ("WARN", 1, "unicode-mixed-script", "identifier `p\u0430ss\u0445` mixes scripts: Latin + Cyrillic")]),
    "blob.py": (HEX16 + "\n" + "x = '" + b64(120, 1) + "'\n",
                [("WARN", 1, "encoding-hex", "16 consecutive `\\xNN` escapes (entropy 4.0 bits/byte)"),
                 ("WARN", 2, "encoding-base64", None)]),
    "octal.c": ('char *s = "\\101\\102\\103\\104\\105\\106";\n',
                [("WARN", 1, "encoding-octal", "6 consecutive `\\NNN` octal escapes (entropy 2.6 bits/byte)")]),
    "packed.ts": ("const k = '" + noise(150, 2) + "';\n",
                  [("CRITICAL", 1, "high-complexity", None)]),
    "long.md": ("# title\n\n" + ("The quick brown fox jumps over the lazy dog, 0123456789! " * 11)[:600] + "\n",
                [("INFO", 3, "long-line", "line length 600 bytes")]),
    "indent.py": ("if x:\n  \u00a0 y = 1\n\tz = 2\n",
                  [("WARN", 2, "whitespace-anomaly", "invisible whitespace U+00A0 in indentation"),
                   ("INFO", 2, "whitespace-anomaly", "file mixes tab and space indentation")]),
    "jsf.js": ("[]+!" * 60 + "\n",
               [("WARN", 1, "narrow-file-charset",
                 'file uses only 4 distinct printable characters ("!+[]") \u2014 '
                 "JSF*ck-style or character-constrained obfuscation")]),
}


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    root = make_tree(tmp_path_factory.mktemp("raw"), {name: text for name, (text, _) in CASES.items()})
    return root, scan_raw(root)


@pytest.mark.parametrize("name", sorted(CASES))
def test_findings_per_file(report, name):
    root, proc = report
    got = _file_findings(proc.stdout, name)
    expected = CASES[name][1]
    assert [(s, l, k) for s, l, k, _ in got] == [(s, l, k) for s, l, k, _ in expected]
    for (_, _, _, msg), (_, _, _, want) in zip(got, expected):
        if want is not None:
            assert msg == want


def _file_findings(stdout, name):
    # The report orders by severity first; compare in line order, most severe first within a line.
    order = {"CRITICAL": 0, "WARN": 1, "INFO": 2}
    got = [(sev, line, kind, msg) for sev, path, line, kind, msg in findings(stdout) if path.endswith("/" + name)]
    return sorted(got, key=lambda f: (f[1], order[f[0]]))


def test_no_invisible_character_reaches_the_report(report):
    # The fixtures hold bidi controls, zero-width and tag characters; messages only name or escape them.
    _, proc = report
    text = proc.stdout.decode()
    assert "hidden payload" in text
    assert not any(c in "\u202e\u2066\u2069\u200b\ufeff" or ord(c) >= 0xE0000 for c in text)


def test_summary_and_no_raw(report):
    root, proc = report
    total = sum(len(expected) for _, expected in CASES.values())
    assert summary(proc.stdout)[0] == total
    proc = scan_raw(root, "--no-raw")
    assert summary(proc.stdout)[0] == 0


def test_invalid_utf8_keeps_byte_checks(tmp_path):
    text = ("\u202e" + "x" * 10 + "\n").encode() + b"\xff\n" + ("[]" * 150).encode() + b"\n"
    make_tree(tmp_path, {"mixed.txt": text})
    got = findings(scan_raw(tmp_path).stdout)
    assert [f[3] for f in got] == ["narrow-file-charset"]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def test_ratio_in_message_matches_zlib(tmp_path):
    # The ratio is a 32-bit float printed with two decimals. Besides an
    # ordinary blob, look for one whose ratio prints differently when
    # computed in 64 bits (181/200 is 0.905: "0.90" as a float, "0.91" as a double).
    blobs = [b64(200, 7)]
    for seed in range(1000):
        blob = b64(200, seed)
        exact = len(zlib.compress(blob.encode(), 6)) / len(blob)
        if "%.2f" % exact != "%.2f" % f32(exact) and f32(exact) >= f32(0.85):
            blobs.append(blob)
            break
    assert len(blobs) == 2, "no blob whose ratio rounds differently in 32 bits"
    make_tree(tmp_path, {"b%d.py" % i: "x = '" + blob + "'\n" for i, blob in enumerate(blobs)})
    got = findings(scan_raw(tmp_path).stdout)
    for i, blob in enumerate(blobs):
        ratio = f32(len(zlib.compress(blob.encode(), 6)) / len(blob))
        base64 = [f for f in got if f[3] == "encoding-base64" and f[1].endswith("/b%d.py" % i)]
        assert base64 and base64[0][4] == "base64-like blob (200 bytes, compression ratio %.2f)" % ratio


def test_long_base64_payload_is_reported_through_the_whole_pipeline(tmp_path):
    # Real base64 of random bytes compresses to about 0.76, under the 0.85 of
    # short runs; a long run is measured against 0.6375 as well.
    import base64
    rng = random.Random(5)
    payload = base64.b64encode(bytes(rng.getrandbits(8) for _ in range(786432))).decode()
    assert len(payload) == 1 << 20
    make_tree(tmp_path, {"drop.py": "exec(__import__('base64').b64decode('" + payload + "'))\n"})
    ratio = f32(len(zlib.compress(payload.encode(), 6)) / len(payload))
    assert 0.6375 <= ratio < 0.85
    proc = run_tarnwick("scan", tmp_path, "--severity", "info")
    assert proc.returncode == 0, proc.stderr
    got = [f for f in findings(proc.stdout) if f[3] == "encoding-base64"]
    assert [f[4] for f in got] == ["base64-like blob (1048576 bytes, compression ratio %.2f)" % ratio]
