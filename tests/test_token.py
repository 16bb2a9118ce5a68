import random

from conftest import make_tree, run_tarnwick, summary


def scan(root, *args):
    proc = run_tarnwick("scan", root, "--severity", "info", *args)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.decode()


C_SOURCE = r'''#define X system
#define if while
int main(void) {
    printf("%n", &x);
    char *s = "abc\0def";
    int l0 = 1, lO = 2;
    return a ==\
        b;
}
'''


def test_token_checks_reach_the_report(tmp_path):
    make_tree(tmp_path, {
        "a.c": C_SOURCE,
        "b.py": 's = "ev" + "al"\n',
        "c.js": "s = '\\uDB40\\uDC01';\n",
        "d.rs": 'let s = "sys" + "tem";\n',
    })
    # Without the AST pass, which reports the keyword #define on its own.
    out = scan(tmp_path, "--no-ast")
    for text in [
        "1-char macro `X` aliases sensitive name `system`",
        "`#define if` rebinds the reserved C keyword `if`",
        "printf format directive `%n` writes to memory (in string literal)",
        "string literal contains an embedded NUL followed by 3 more bytes of source",
        "two identifiers collapse to visual skeleton `|o` (0/O/o and 1/l/I are confusable)",
        "backslash line continuation mid-expression (IOCCC-style obfuscation)",
        'concatenated string reconstructs `eval`: "eval"',
        "surrogate pair \\uDB40\\uDC01 decodes to U+E0001 (invisible tag character)",
        'concatenated string reconstructs `system`: "system"',
    ]:
        assert text in out, text
    assert summary(out)[:4] == (9, 1, 8, 0)


def test_no_token_turns_the_pass_off(tmp_path):
    make_tree(tmp_path, {"a.c": C_SOURCE, "b.py": 's = "ev" + "al"\n'})
    assert summary(scan(tmp_path, "--no-token", "--no-ast"))[0] == 0


def test_language_override_picks_the_lexer(tmp_path):
    # Read as C, the `#define` line is a macro; read as Python it is a comment.
    make_tree(tmp_path, {"x.txt": "#define X system\n"})
    assert "macro-alias" in scan(tmp_path, "--lang", "c")
    assert summary(scan(tmp_path, "--lang", "python"))[0] == 0


def test_hostile_bytes_in_every_language(tmp_path):
    rng = random.Random(6)
    alphabet = b"\"'`/\\*#<-${}[]()+=\n\r\t rbuLfx0_EOF\xc3\xa9\xf0\x80"
    files = {}
    for ext in ["sh", "c", "py", "rs", "ts", "js"]:
        for k in range(5):
            body = bytes(rng.choice(alphabet) for _ in range(3000))
            # No NUL byte: the file must not be taken for binary.
            files[f"f{k}.{ext}"] = body + b"\xf0"
    files["tpl.ts"] = b"`${" + b"`" * 200000
    files["re.js"] = b"=/[" + b"\\/" * 100000
    make_tree(tmp_path, files)
    out = scan(tmp_path)
    assert summary(out)[4] == len(files)
