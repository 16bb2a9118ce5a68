/*
 * Tests the Python rules of the AST pass by running short sources through ast::analyze and
 * comparing each finding, rendered as one "@offset kind severity confidence message" line, with an
 * ordered list of expected lines. The cases cover exec, eval and compile argument shapes and
 * scope, dynamic imports, self-reads, builtins patches, reach-by-name lookups, marshal, shell and
 * process calls, hex-escaped bytes literals, decoder imports, numeric byte lists and frame
 * introspection. The closing tests check the order of findings, the path, pass, line and column of
 * each record, and names that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "ast_cases.hpp"
#include "ast/python.hpp"

using namespace tarnwick;

namespace {

// One line per finding: "@offset kind severity confidence message".
std::vector<std::string> findings_of(std::string_view source) {
    // Only the findings are compared and parse_error is dropped, so sources that do not parse
    // cleanly still test the rules. The path is fixed at t.py for every case.
    AstOutput out = ast::analyze("t.py", source, Language::Python);
    return test_support::finding_lines(out.findings);
}

using test_support::Case;
using test_support::repeat;

// EXPECT_EQ compares whole vectors, so a case fails on a missing, extra or reordered finding.
// SCOPED_TRACE prints the source of the failing case.
void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_of(c.source), c.expected);
    }
}

// This is the text for exec on a non-literal at module scope, where it runs on import.
// kGuardedExec below is the lower warn 0.7 text used when the call sits inside a function, lambda
// or class body, or under an `if __name__` test.
const std::string kModuleExec = "dynamic-execution critical 0.8 `exec` at module scope (runs on import) on a non-literal expression";
const std::string kGuardedExec = "dynamic-execution warn 0.7 `exec` called on a non-literal expression";

}  // namespace

// Offsets count bytes from the start of the source. The header "def f():\n" is 9 bytes and the
// indent 4, so the call is at 13; the main guard line plus newline is 27 bytes, putting its call
// at 31. Literals, f-strings, lists, dicts, builtins.exec, no argument or a keyword argument give
// nothing. A `+` with a plain string operand is a constructed string. A parenthesised operand, `%`
// formatting or a conditional falls back to the non-literal text.
TEST(PythonExecLike, ScopesLiteralsAndArgumentShapes) {
    check_cases({
        {"exec(code)\n", {"@0 " + kModuleExec}},
        {"def f():\n    exec(code)\n", {"@13 " + kGuardedExec}},
        {"f = lambda: exec(code)\n", {"@12 " + kGuardedExec}},
        {"class A:\n    exec(code)\n", {"@13 " + kGuardedExec}},
        {"if __name__ == '__main__':\n    exec(code)\n", {"@31 " + kGuardedExec}},
        // The operator is not examined.
        {"if __name__ != \"__main__\":\n    exec(code)\n", {"@31 " + kGuardedExec}},
        // A parenthesised or combined condition is not a main guard.
        {"if (__name__ == '__main__'):\n    exec(code)\n", {"@33 " + kModuleExec}},
        {"if __name__ == '__main__' and x:\n    exec(code)\n", {"@37 " + kModuleExec}},
        {"if x:\n    exec(code)\n", {"@10 " + kModuleExec}},
        // The guard reaches everything nested below it.
        {"if __name__ == '__main__':\n    for i in x:\n        exec(code)\n", {"@51 " + kGuardedExec}},
        {"exec('print(1)')\neval(f'{x}')\nexec(['a'])\nexec({'a': b})\n", {}},
        {"builtins.exec(code)\nexec()\nexec(src=code)\n", {}},
        {"def f():\n    exec(a + 'b')\n",
         {"@13 dynamic-execution critical 0.8 `exec` called on a constructed string"}},
        {"eval(x + y + 'c')\n", {"@0 dynamic-execution critical 0.8 `eval` called on a constructed string"}},
        {"eval('a' 'b' if x else y)\n",
         {"@0 dynamic-execution critical 0.8 `eval` at module scope (runs on import) on a non-literal expression"}},
        {"eval(x + y)\neval(x + ('a' + y))\neval('%s' % x)\n",
         {"@0 dynamic-execution critical 0.8 `eval` at module scope (runs on import) on a non-literal expression",
          "@12 dynamic-execution critical 0.8 `eval` at module scope (runs on import) on a non-literal expression",
          "@32 dynamic-execution critical 0.8 `eval` at module scope (runs on import) on a non-literal expression"}},
        {"exec(zlib.decompress(d))\n",
         {"@0 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value"}},
        {"def f():\n    compile(f(codecs.decode(x, 'rot13')), 'x', 'exec')\n",
         {"@13 dynamic-execution critical 0.9 `compile` called on a decoded/decompressed value"}},
        {"exec(zlib.decompress(d).decode())\nexec(decode(s))\nexec(pickle.loads(b))\nexec(g()(b64decode(s)))\n",
         {"@0 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value",
          "@34 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value",
          "@50 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value",
          "@72 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value"}},
        {"exec(s.upper())\nexec(x.decode)\n", {"@0 " + kModuleExec, "@16 " + kModuleExec}},
        // Long qualified names: only their first and last bytes decide.
        {"exec(codecs." + std::string(100, 'x') + "(y))\nexec(" + std::string(80, 'a') + ".decode()(x))\n",
         {"@0 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value",
          "@117 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value"}},
        // An inner call asked about again by the outer one keeps its own answer.
        {"exec(f(exec(g(x)), b64decode(y)))\n",
         {"@0 dynamic-execution critical 0.9 `exec` called on a decoded/decompressed value", "@7 " + kModuleExec}},
        // A comment right after the parenthesis is the first positional argument.
        {"exec(# c\n  'print(1)')\n", {"@0 " + kModuleExec}},
        // Nested calls are judged on their own, each rule independently.
        {"exec(__import__(x).read())\n",
         {"@0 " + kModuleExec, "@5 dynamic-import critical 0.7 `__import__` called on a non-literal expression"}},
    });
}

// __import__ rises from 0.7 to 0.9 when its argument is a concatenation or a decoded value. Only a
// bare `open` whose first argument is `__file__` itself counts, with or without a mode. setattr
// needs `builtins` as its target, and an assignment needs a plain `=` on an attribute of
// `builtins`. Reach-by-name needs a non-literal key or `.get` argument; @56 skips the 20-, 17- and
// 19-byte lines before it.
TEST(PythonCalls, ImportsSelfReadsBuiltinsAndNamespaces) {
    // marshal.loads on a bytes literal is 0.9, and on anything else 0.75; marshal.load counts as
    // well, and a call with no argument gives nothing. @22 and @42 are the lengths of the lines
    // before them.
    check_cases({
        {"__import__(name)\n", {"@0 dynamic-import critical 0.7 `__import__` called on a non-literal expression"}},
        {"__import__('os' + x)\n", {"@0 dynamic-import critical 0.9 `__import__` called on a non-literal expression"}},
        {"__import__(base64.b64decode(s).decode())\n",
         {"@0 dynamic-import critical 0.9 `__import__` called on a non-literal expression"}},
        {"importlib.__import__(x)\n",
         {"@0 dynamic-import critical 0.7 `__import__` called on a non-literal expression"}},
        {"__import__('os')\n__import__()\n", {}},
        {"open(__file__)\nopen(__file__, 'rb')\nopen(os.path.realpath(__file__))\nio.open(__file__)\n",
         {"@0 dynamic-execution warn 0.85 `open(__file__)` — file reads its own source, common pattern for "
          "extracting payloads hidden in comments",
          "@15 dynamic-execution warn 0.85 `open(__file__)` — file reads its own source, common pattern for "
          "extracting payloads hidden in comments"}},
        {"setattr(builtins, 'open', f)\nsetattr(x, 'open', f)\n",
         {"@0 builtins-write critical 0.95 `setattr(builtins, ...)` — patches a built-in for every importer of this "
          "module"}},
        {"builtins.open = f\n",
         {"@0 builtins-write critical 0.95 `builtins.open = ...` — patches a built-in for every importer of this "
          "module"}},
        {"builtins.x += 1\n__builtins__.x = 1\nbuiltins['x'] = 1\n", {}},
        {"globals()[name]\nglobals[name]\n__builtins__[n]\nlocals()['x']\n",
         {"@0 dynamic-attribute warn 0.6 reach-by-name through `globals`",
          "@16 dynamic-attribute warn 0.6 reach-by-name through `globals`",
          "@30 dynamic-attribute warn 0.6 reach-by-name through `__builtins__`"}},
        {"globals().get(name)\nvars(obj).get(k)\nglobals().get('x')\nlocals.get(k)\n",
         {"@0 dynamic-attribute warn 0.6 reach-by-name through `globals.get`",
          "@20 dynamic-attribute warn 0.6 reach-by-name through `vars.get`",
          "@56 dynamic-attribute warn 0.6 reach-by-name through `locals.get`"}},
        {"marshal.loads(b'...')\nmarshal.loads(data)\nmarshal.load(f)\nmarshal.loads()\n",
         {"@0 dynamic-execution warn 0.9 `marshal.loads` deserializes Python bytecode from bytes — code-object sink",
          "@22 dynamic-execution warn 0.75 `marshal.loads` deserializes Python bytecode from bytes — code-object sink",
          "@42 dynamic-execution warn 0.75 `marshal.load` deserializes Python bytecode from bytes — code-object sink"}},
    });
}

// The plain shell calls judge their first argument: a non-literal is critical 0.85 with the rt
// suffix, and a literal is warn 0.7. subprocess calls count only with a positional command and
// `shell=True` spelled exactly, so `shell=1` or `args=` give nothing, and a literal list counts as
// a literal command. For os.spawnlp the path argument is judged, here the one after os.P_WAIT.
TEST(PythonCalls, ShellAndProcessRows) {
    const std::string rt = " — runtime-determined shell invocation";
    // A chain such as `__import__('os').system` is raised to 0.9, but only when the call would be
    // reported anyway, so run without shell gives nothing. A non-literal module name yields only
    // its dynamic-import finding and no chain finding.
    check_cases({
        {"os.system(cmd)\n", {"@0 dynamic-execution critical 0.85 `os.system` called on a non-literal command" + rt}},
        {"os.popen('ls')\n", {"@0 dynamic-execution warn 0.7 `os.popen` called with a literal shell command"}},
        {"subprocess.getoutput(c)\n",
         {"@0 dynamic-execution critical 0.85 `subprocess.getoutput` called on a non-literal command" + rt}},
        {"os.system()\nsubprocess.run(cmd)\nsubprocess.run(args=cmd, shell=True)\nsubprocess.run(c, shell=1)\n", {}},
        {"subprocess.run(cmd, shell=True)\n",
         {"@0 dynamic-execution critical 0.85 `subprocess.run` with `shell=True` and a non-literal command" + rt}},
        {"subprocess.Popen('ls', shell=True)\n",
         {"@0 dynamic-execution warn 0.7 `subprocess.Popen` called with `shell=True` and a literal command"}},
        {"subprocess.run(['sh', '-c', x], shell=True)\n",
         {"@0 dynamic-execution warn 0.7 `subprocess.run` called with `shell=True` and a literal command"}},
        {"os.spawnlp(os.P_WAIT, path)\n",
         {"@0 dynamic-execution critical 0.85 `os.spawnlp` with a non-literal binary path — runtime-determined "
          "process spawn"}},
        {"os.spawn('/bin/sh')\n", {"@0 dynamic-execution warn 0.7 `os.spawn` called with a literal binary path"}},
        {"__import__('os').system('ls')\n",
         {"@0 dynamic-execution critical 0.9 `os.system` reached via `__import__(...)` chain — runtime shell call "
          "hidden from static imports"}},
        {"__import__('subprocess').run(c)\n", {}},
        {"__import__('subprocess').check_output(c, shell=True)\n",
         {"@0 dynamic-execution critical 0.9 `subprocess.check_output` reached via `__import__(...)` chain — "
          "runtime shell call hidden from static imports"}},
        // Aliases are not tracked.
        {"import subprocess as sp\nsp.run(c, shell=True)\nfrom os import system\nsystem(c)\n", {}},
        {"__import__(name).system(c)\nf().system(c)\n",
         {"@0 dynamic-import critical 0.7 `__import__` called on a non-literal expression"}},
    });
}

// A finding needs at least 32 `\xNN` escapes, four bytes each, making up at least 30% of the
// literal's content. 32 escapes are 128 bytes: 128 / (128 + 298) is about 0.3005 and is reported,
// while 128 / 427 is about 0.2998 and is not. Raw, plain and f-string prefixes are skipped, and
// both b and B count.
TEST(PythonPayloads, BytesLiteralRatioBoundary) {
    // Exactly 32 escapes, the fewest that are reported, making 128 bytes of content.
    const std::string esc32 = repeat("\\x41", 32);
    // In the mixed concatenation the whole is reported once and each bytes part again. The second
    // part starts at 175: the 6-byte prefix, 160 bytes of escapes, the closing quote, then `
    // 'text' `.
    check_cases({
        {"x = b'" + esc32 + "'\n",
         {"@4 payload-bytes-literal warn 0.85 bytes literal contains 32 `\\xNN` escapes (100% of content) — binary "
          "payload shape"}},
        {"x = b'" + repeat("\\x41", 31) + "'\n", {}},
        {"x = b'" + esc32 + std::string(299, 'a') + "'\n", {}},
        {"x = b'" + esc32 + std::string(298, 'a') + "'\n",
         {"@4 payload-bytes-literal warn 0.85 bytes literal contains 32 `\\xNN` escapes (30% of content) — binary "
          "payload shape"}},
        // 132 / 440 is exactly 0.3.
        {"x = B\"" + repeat("\\x41", 33) + std::string(308, 'a') + "\"\n",
         {"@4 payload-bytes-literal warn 0.85 bytes literal contains 33 `\\xNN` escapes (30% of content) — binary "
          "payload shape"}},
        {"x = rb'" + esc32 + "'\ny = bR'" + esc32 + "'\nz = '" + esc32 + "'\nw = f'" + esc32 + "'\n", {}},
        // Octal and one-character escapes are not hex escapes.
        {"x = b'" + repeat("\\101", 40) + repeat("\\n", 40) + "'\n", {}},
        {"x = (b'" + repeat("\\x41", 20) + "' b'" + repeat("\\x42", 20) + "')\n",
         {"@5 payload-bytes-literal warn 0.85 concatenated bytes literal contains 40 `\\xNN` escapes (100% of "
          "content) — binary payload shape"}},
        {"x = b'" + repeat("\\x41", 40) + "' 'text' b'" + repeat("\\x42", 40) + "'\n",
         {"@4 payload-bytes-literal warn 0.85 concatenated bytes literal contains 80 `\\xNN` escapes (100% of "
          "content) — binary payload shape",
          "@4 payload-bytes-literal warn 0.85 bytes literal contains 40 `\\xNN` escapes (100% of content) — binary "
          "payload shape",
          "@175 payload-bytes-literal warn 0.85 bytes literal contains 40 `\\xNN` escapes (100% of content) — binary "
          "payload shape"}},
    });
}

// decoder-import-with-exec needs an import of a decoder module and a plain exec, eval or compile
// call anywhere in the file, in either order, and it is placed at the first such call. In the
// fifth case, @83 is the eval after import lines of 20, 15, 25, 11 and 12 bytes. Modules are
// listed in order of first import without repeats, and bz2 is not among them. An alias or dotted
// name counts by its first segment; a relative or differently cased import does not.
TEST(PythonDecoders, ImportsWithExecAndDecompress) {
    const std::string multi = " and calls `exec`/`eval`/`compile` — multi-stage payload shape";
    // decoder-decompress-payload needs a decoder import and a method call such as `.decompress()`
    // or `.decompressobj()`, before or after the import. A bare decompress(x) does not count.
    const std::string unpack = " and calls `.decompress()` — embedded payload decompressed at runtime";
    check_cases({
        {"import base64\ndef f():\n    exec(code)\n",
         {"@27 " + kGuardedExec, "@27 decoder-import-with-exec warn 0.8 file imports decoder module(s) base64" + multi}},
        {"exec('1')\nimport base64\nexec('2')\n",
         {"@0 decoder-import-with-exec warn 0.8 file imports decoder module(s) base64" + multi}},
        {"import base64\nbuiltins.exec(x)\n__import__('zlib')\n", {}},
        {"exec('1')\n", {}},
        {"import zlib, base64\nimport marshal\nfrom pickle import loads\nimport bz2\nimport zlib\neval('1')\n",
         {"@83 decoder-import-with-exec warn 0.8 file imports decoder module(s) zlib, base64, marshal, pickle" + multi}},
        {"import os, zlib as z, base64.x\neval('1')\n",
         {"@31 decoder-import-with-exec warn 0.8 file imports decoder module(s) zlib, base64" + multi}},
        {"from . import zlib\nfrom Zlib import x\nexec('1')\n", {}},
        {"from zlib.x import y\nexec('1')\n",
         {"@21 decoder-import-with-exec warn 0.8 file imports decoder module(s) zlib" + multi}},
        {"import zlib\nzlib.decompress(data)\n",
         {"@12 decoder-decompress-payload warn 0.75 file imports decoder module(s) zlib" + unpack}},
        {"import gzip\nobj.decompressobj()\nbase64.decodebytes(x)\n",
         {"@12 decoder-decompress-payload warn 0.75 file imports decoder module(s) gzip" + unpack}},
        {"zlib.decompress(d)\nimport zlib\ndecompress(x)\n",
         {"@0 decoder-decompress-payload warn 0.75 file imports decoder module(s) zlib" + unpack}},
        {"import zlib\ndecompress(x)\n", {}},
    });
}

// The call sits at 12 + 70 + 1 = 83. The expected snippet is the 120 bytes starting at 83 - 60 =
// 23, so the 70-byte comment line before the call and the 80-byte tail after it both reach past
// the window.
TEST(PythonDecoders, DecompressFindingUsesWideSnippet) {
    const std::string source = "import zlib\n" + std::string(70, '#') + "\nzlib.decompress(data)  # " +
                               std::string(80, 'z') + "\n";
    AstOutput out = ast::analyze("t.py", source, Language::Python);
    ASSERT_EQ(out.findings.size(), 1u);
    const Finding& f = out.findings[0];
    EXPECT_EQ(f.byte_offset, 83u);
    EXPECT_EQ(f.snippet, source.substr(83 - 60, 120));
    // Line and column are 1-based, and the call starts the third line.
    EXPECT_EQ(f.line, 3u);
    EXPECT_EQ(f.col, 1u);
}

// The elements must be plain decimal integers in a list. A 0 byte or a value past 255 lowers the
// finding to warn 0.75, and 4294967295 is still accepted. 4294967296, negatives, names, hex,
// underscores, an inner comment, an empty list, a tuple or bytearray give nothing. A trailing
// comma and an encoding argument to decode are allowed.
TEST(PythonNumericPayload, BytesListDecode) {
    const std::string msg = " integer literals — numeric string obfuscation";
    check_cases({
        {"bytes([104, 105]).decode()\n",
         {"@0 numeric-literal-payload critical 0.9 `bytes([...]).decode()` constructs a string from 2" + msg}},
        {"bytes([0, 104]).decode()\n",
         {"@0 numeric-literal-payload warn 0.75 `bytes([...]).decode()` constructs a string from 2" + msg}},
        {"bytes([104, 105],).decode('utf-8')\n",
         {"@0 numeric-literal-payload critical 0.9 `bytes([...]).decode()` constructs a string from 2" + msg}},
        {"bytes([32, 126, 4294967295]).decode()\n",
         {"@0 numeric-literal-payload warn 0.75 `bytes([...]).decode()` constructs a string from 3" + msg}},
        {"bytes([104, -1]).decode()\nbytes([x, 104]).decode()\nbytes([0x68]).decode()\nbytes([]).decode()\n"
         "bytes([4294967296]).decode()\nbytes([1_0]).decode()\nbytes([104, # c\n 105]).decode()\n"
         "bytes((104, 105)).decode()\nbytearray([104]).decode()\n",
         {}},
    });
}

// Calls to sys._getframe, inspect.stack and sys.settrace are warn 0.7. A sys.exit, exec or eval
// call anywhere in the file raises _getframe to critical 0.85, while os._exit does not. Only calls
// are reported: in the third case the bare reference on the 18-byte second line gives nothing, and
// the call is at 10 + 18 = 28.
TEST(PythonFrameIntrospection, SeverityFollowsExitOrExec) {
    const std::string intro = " — call-stack frame introspection";
    const std::string also = " — file also calls `sys.exit`/`exec`/`eval` (anti-analysis shape)";
    check_cases({
        {"sys._getframe(1)\n", {"@0 frame-introspection warn 0.7 `sys._getframe`" + intro}},
        {"sys._getframe(1)\nsys.exit(0)\n", {"@0 frame-introspection critical 0.85 `sys._getframe`" + intro + also}},
        {"eval('1')\nf = sys._getframe\nsys._getframe(1)\n",
         {"@28 frame-introspection critical 0.85 `sys._getframe`" + intro + also}},
        {"inspect.stack()\nsys.settrace(f)\nos._exit(1)\n",
         {"@0 frame-introspection warn 0.7 `inspect.stack`" + intro,
          "@16 frame-introspection warn 0.7 `sys.settrace`" + intro}},
        {"from sys import _getframe\n_getframe()\nx.sys._getframe()\nsys._getframe.f()\n", {}},
    });
}

TEST(PythonAnalyzer, FindingsComeInWalkOrder) {
    const std::string source = "import zlib\nsys._getframe()\nbytes([65]).decode()\nx = b'" + repeat("\\x41", 32) +
                               "'\nexec(zlib.decompress(x))\n";
    const auto lines = findings_of(source);
    ASSERT_EQ(lines.size(), 6u);
    // The findings are not sorted by offset. The exec and the bytes literal, last in the source,
    // come first, then the two decoder findings, then the numeric and frame ones.
    const char* kinds[] = {"dynamic-execution",   "payload-bytes-literal",   "decoder-import-with-exec",
                           "decoder-decompress-payload", "numeric-literal-payload", "frame-introspection"};
    for (size_t i = 0; i < 6; ++i) EXPECT_NE(lines[i].find(kinds[i]), std::string::npos) << lines[i];
}

TEST(PythonAnalyzer, FindingRecordFields) {
    // The CRLF line end, the tab indent and the stray `)` force a partial parse. Line and column
    // must still agree with a LineIndex built over the same bytes.
    const std::string source = "x = 1\r\n  y = 2\n\tif a:\n        exec(code)\n)\n";
    AstOutput out = ast::analyze("dir/t.py", source, Language::Python);
    EXPECT_EQ(out.parse_error, "tree-sitter: partial parse (errors present)");
    const LineIndex index = LineIndex::build(source);
    for (const Finding& f : out.findings) {
        EXPECT_EQ(f.path, Path("dir/t.py"));
        EXPECT_EQ(f.pass, PassKind::Ast);
        EXPECT_FALSE(f.diff_introduced);
        auto pos = index.locate(f.byte_offset);
        EXPECT_EQ(f.line, pos.line);
        EXPECT_EQ(f.col, pos.col);
    }
    ASSERT_FALSE(out.findings.empty());
    // The last finding's snippet uses a 100-byte window around its offset.
    EXPECT_EQ(out.findings.back().snippet, util::snippet_around(source, out.findings.back().byte_offset, 100));
}

// Names that are not valid UTF-8 read as empty and match nothing.
TEST(PythonAnalyzer, InvalidUtf8NamesMatchNothing) {
    // The literal is split after \xff so the escape does not take the following letters as hex
    // digits. The globals, system and exec names are all broken, and none of them matches.
    AstOutput out = ast::analyze("t.py", "glob\xff" "als()[n]\nos.syst\xe9m(c)\nex\xc3(x)\n", Language::Python);
    EXPECT_TRUE(out.findings.empty());
    EXPECT_TRUE(out.parse_error.has_value());
    // A valid two-byte UTF-8 name still reaches the rules: the exec call starts after the 7-byte
    // first line.
    AstOutput valid = ast::analyze("t.py", "\xc3\xa9 = 1\nexec(\xc3\xa9)\n", Language::Python);
    ASSERT_EQ(valid.findings.size(), 1u);
    EXPECT_EQ(valid.findings[0].byte_offset, 7u);
}
