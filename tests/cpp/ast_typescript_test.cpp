#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "ast_cases.hpp"
#include "ast/typescript.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kPartial = "tree-sitter: partial parse (errors present)";

// One line per finding: "@offset kind severity confidence message".
std::vector<std::string> findings_of(std::string_view source, const char* path = "t.ts") {
    AstOutput out = ast::analyze(path, source, Language::TypeScript);
    EXPECT_FALSE(out.unsafe_present);
    return test_support::finding_lines(out.findings);
}

using test_support::Case;
using test_support::repeat;

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_of(c.source), c.expected);
    }
}

const std::string kEval75 = "dynamic-execution critical 0.75 `eval` called with a non-literal expression";
const std::string kEval90 = "dynamic-execution critical 0.9 `eval` called with a non-literal expression";
const std::string kFn75 = "dynamic-execution critical 0.75 `Function(...)` called with a non-literal body";
const std::string kFn90 = "dynamic-execution critical 0.9 `Function(...)` called with a non-literal body";
const std::string kDataImport = "data-uri-import critical 0.95 `import(...)` specifier is a `data:` URI — executes "
                                "arbitrary code without touching disk";
const std::string kImport65 = "dynamic-import warn 0.65 dynamic `import(...)` with a non-literal specifier";
const std::string kAtobValue = "dynamic-execution warn 0.75 `atob` decodes a base64 value at runtime — common step "
                                "before dynamic fetch or eval";
const std::string kImport80 = "dynamic-import warn 0.8 dynamic `import(...)` with a non-literal specifier";

std::string probe(std::string_view method) {
    return "error-stack-inspection warn 0.85 `" + std::string(method) +
           "` called on `new Error().stack` — string-matching the call stack is the structural shape of "
           "sandbox/analyzer detection";
}

std::string tag(std::string_view name) {
    return "tag-function-deobfuscator critical 0.9 tagged template uses tag function `" + std::string(name) +
           "` whose body decodes its template strings — payload is hidden in the literal";
}

std::string generator(std::string_view name) {
    return "generator-yield-callable warn 0.8 generator `" + std::string(name) +
           "` yields a callable — `next().value()` invokes the yielded function (state-machine pattern)";
}

std::string proxy(std::string_view target) {
    return "proxy-global-hijack critical 0.9 `new Proxy(" + std::string(target) +
           ", ...)` interposes on a global object — every property read goes through the handler";
}

}  // namespace

TEST(TypeScriptGrammar, TsxOnlyForLowerCaseTsxAndJsxExtensions) {
    const std::string jsx = "const a = <div>{eval(x)}</div>;\n";
    for (const char* path : {"app.jsx", "src/view.tsx", "a.b.tsx"}) {
        SCOPED_TRACE(path);
        AstOutput out = ast::analyze(path, jsx, Language::JavaScript);
        EXPECT_FALSE(out.parse_error.has_value());
        ASSERT_EQ(out.findings.size(), 1u);
        EXPECT_EQ(out.findings[0].byte_offset, 16u);
    }
    // Everything else gets the TypeScript grammar, where JSX does not parse;
    // the host document of an embedded block included.
    for (const char* path : {"App.TSX", "app.js", "app.mjs", "app.ts", "README.md", ".tsx", "tsx", "dir.jsx/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ast::analyze(path, jsx, Language::TypeScript).parse_error, kPartial);
        EXPECT_EQ(ast::analyze(path, jsx, Language::JavaScript).parse_error, kPartial);
    }
    // A type assertion parses only with the TypeScript grammar.
    EXPECT_FALSE(ast::analyze("a.ts", "let y = <any>x;\n", Language::TypeScript).parse_error.has_value());
    EXPECT_EQ(ast::analyze("a.tsx", "let y = <any>x;\n", Language::TypeScript).parse_error, kPartial);
    AstOutput empty = ast::analyze("a.ts", "", Language::TypeScript);
    EXPECT_TRUE(empty.findings.empty());
    EXPECT_FALSE(empty.parse_error.has_value());
}

TEST(TypeScriptExecution, EvalFunctionAndTimers) {
    check_cases({
        {"eval(code)", {"@0 " + kEval75}},
        {"eval(\"a\" + b)", {"@0 " + kEval90}},
        {"eval(`a${b}`)", {"@0 " + kEval90}},
        {"eval(\"1+1\"); eval(`x`); eval(); eval(1); eval(null); eval(/x/); eval(true); eval(undefined);", {}},
        {"window.eval(code); (eval)(code); obj[\"eval\"](x);", {}},
        // Only `+` with a string or template operand somewhere in the chain
        // counts; parenthesised operands are not looked into.
        {"eval(x + y)", {"@0 " + kEval75}},
        {"eval(x + (\"a\"))", {"@0 " + kEval75}},
        {"eval(x + \"a\" + y)", {"@0 " + kEval90}},
        {"eval(x + `a`)", {"@0 " + kEval90}},
        {"eval(`a` + x)", {"@0 " + kEval90}},
        {"eval(x - \"a\")", {"@0 " + kEval75}},
        // A comment or a spread right after the parenthesis is the first argument.
        {"eval(/*x*/ \"1\")", {"@0 " + kEval75}},
        {"eval(...parts)", {"@0 " + kEval75}},
        {"new Function(src)", {"@0 " + kFn75}},
        {"Function(src)", {"@0 " + kFn75}},
        {"new Function(\"return \" + x)", {"@0 " + kFn90}},
        {"new Function(\"return 1\"); Function(`x`); new Function(); Function(); new Function;", {}},
        {"new window.Function(x); new Function.x(y);", {}},
        {"setTimeout(\"tick()\", 10)",
         {"@0 dynamic-execution warn 0.75 `setTimeout` called with a string argument — string form evaluates as code"}},
        {"setInterval(`tick()`)",
         {"@0 dynamic-execution warn 0.75 `setInterval` called with a string argument — string form evaluates as "
          "code"}},
        {"setTimeout(f, 10); setTimeout(`a${b}`); setTimeout(() => 1); setTimeout(); window.setTimeout(\"x\");", {}},
    });
}

// The body of the Function constructor is its last argument; the ones before
// it name parameters. Judging the first argument would miss the form
// obfuscators use and report harmless parameter names.
TEST(TypeScriptExecution, FunctionConstructorExaminesTheBody) {
    check_cases({
        {"new Function(\"a\", \"b\", body)", {"@0 " + kFn75}},
        {"Function(\"a\", \"return \" + a + b)", {"@0 " + kFn90}},
        {"new Function(p, \"return 1\"); Function(a, b, \"return a + b\",);", {}},
        // A comment after the last argument is the last argument.
        {"new Function(\"a\", \"return a\" /* c */)", {"@0 " + kFn75}},
    });
}

TEST(TypeScriptImports, RequireImportAndDataUris) {
    check_cases({
        {"require(name)", {"@0 dynamic-import warn 0.6 `require` called with a non-literal specifier"}},
        {"require(\"./a\" + x)", {"@0 dynamic-import warn 0.8 `require` called with a non-literal specifier"}},
        {"require(\"fs\"); require(`fs`); require(); module.require(x);", {}},
        {"import(x)", {"@0 " + kImport65}},
        {"import(\"./m\" + x)", {"@0 " + kImport80}},
        {"import(`./${x}`)", {"@0 " + kImport80}},
        {"import(\"./m.js\"); import(`x`); import();", {}},
        {"import(\"data:text/javascript,console.log(1)\")", {"@0 " + kDataImport}},
        {"import('data:')", {"@0 " + kDataImport}},
        // The first text fragment decides, also after a substitution.
        {"import(`data:text/javascript,${code}`)", {"@0 " + kDataImport}},
        {"import(`${prefix}data:x`)", {"@0 " + kDataImport}},
        {"import(\"DATA:text/javascript,1\"); import(\"data\"); import(\" data:x\");", {}},
        {"import(\"\\x64ata:x\")", {}},
        // Names count wherever they are declared.
        {"const u = \"data:text/javascript,1\"; import(u);", {"@36 " + kDataImport}},
        {"import(u); function f() { let u = `data:x`; }", {"@0 " + kDataImport}},
        {"const u = \"https://x\"; import(u);", {"@23 " + kImport65}},
        {"const {u} = \"data:x\"; import(u);", {"@22 " + kImport65}},
    });
}

// A runtime replaces a stray invalid byte and still runs the module, so the
// prefix is compared as bytes: an invalid byte later in the text hides nothing.
TEST(TypeScriptImports, DataPrefixComparedAsBytes) {
    check_cases({
        {"import(\"data:text/javascript,\xff\")", {"@0 " + kDataImport}},
        {"const u = \"data:\xfe\"; import(u);", {"@20 " + kDataImport}},
        {"import(\"dat\xe1:x\"); import(\"\xff" "data:x\");", {}},
    });
}

TEST(TypeScriptDecoding, AtobAndBtoa) {
    check_cases({
        {"atob(\"aGk=\")",
         {"@0 dynamic-execution warn 0.75 `atob` decodes a base64 literal — value is hidden in source"}},
        {"atob(s)", {"@0 " + kAtobValue}},
        {"btoa(\"x\")",
         {"@0 dynamic-execution info 0.55 `btoa` encodes a value as base64 at runtime — used in exfiltration "
          "patterns"}},
        {"atob(); btoa(); window.atob(s);", {}},
    });
}

TEST(TypeScriptStackProbes, NewErrorStackAndStackNames) {
    check_cases({
        {"new Error().stack.includes(\"x\")", {"@0 " + probe("includes")}},
        {"(new TypeError()).stack.match(/x/)", {"@0 " + probe("match")}},
        {"new MyError().stack.search(x)", {"@0 " + probe("search")}},
        {"((new Error).stack).endsWith(\"x\")", {"@0 " + probe("endsWith")}},
        {"(a || new Error().stack).startsWith(\"x\")", {"@0 " + probe("startsWith")}},
        {"const s = new Error().stack || \"\"; s.indexOf(\"x\");", {"@35 " + probe("indexOf")}},
        {"s.lastIndexOf(\"x\"); var s = x ?? (new RangeError()).stack;", {"@0 " + probe("lastIndexOf")}},
        {"new Error().stack.split(\"\\n\"); err.stack.includes(\"x\"); new window.Error().stack.includes(\"x\");", {}},
        {"new Error().message.includes(\"x\"); new Error().stack && y.includes(1); new Errors().stack.match(x);", {}},
        {"const s = new Error().stack; s.split(\"\\n\"); s.Includes(\"x\");", {}},
        {"let {s} = new Error().stack; s.includes(1);", {}},
        // The method runs before the tagged template step.
        {"new Error().stack.includes`x`", {"@0 " + probe("includes")}},
    });
}

// `test` is a RegExp method: the stack text is its argument.
TEST(TypeScriptStackProbes, RegexTestOnTheStack) {
    check_cases({
        {"/puppeteer/.test(new Error().stack)", {"@0 " + probe("test")}},
        {"const s = new Error().stack; re.test(s);", {"@29 " + probe("test")}},
        {"re.test((new Error()).stack || \"\")", {"@0 " + probe("test")}},
        {"re.test(stack); re.test(s, new Error().stack); re.match(new Error().stack); re.test(/*c*/ new Error().stack);",
         {}},
    });
}

TEST(TypeScriptTagFunctions, DecodingTagsByName) {
    check_cases({
        {"function dec(strings) { return strings.reverse(); }\ndec`abc`", {"@52 " + tag("dec")}},
        {"dec`abc`; function dec(strings) { return strings.join(\"\"); }", {}},
        {"function dec(s: TemplateStringsArray) { return String.fromCharCode(1); } dec`x`", {"@73 " + tag("dec")}},
        {"const dec = strings => atob(strings[0]); dec`x`", {"@23 " + kAtobValue, "@41 " + tag("dec")}},
        {"let d = function (strings, ...v) { return parseInt(strings[0]); }; d`1`", {"@67 " + tag("d")}},
        {"const d = (strings?) => Buffer.from(strings[0]); d`x`", {"@49 " + tag("d")}},
        // The decode operation may sit in a nested function.
        {"function d(strings) { return () => x.map(c => c.fromCharCode); } d`x`", {"@65 " + tag("d")}},
        // Declared inside another function, used outside.
        {"function o() { function d(strings) { atob(x); } } d`x`", {"@37 " + kAtobValue, "@50 " + tag("d")}},
        {"function d(s) { return s.reverse(); } d`x`", {}},
        {"function d(x, strings) { return x.reverse(); } d`x`", {}},
        {"function d(/*c*/ strings) { return strings.reverse(); } d`x`", {}},
        {"function d(strings = atob(x)) { return strings; } d`x`", {"@21 " + kAtobValue}},
        {"function d(strings) { return strings.reverse(); } d(x); x.d`y`; e`z`", {}},
        {"const d = class { m(strings) { return strings.reverse(); } }; d`x`", {}},
        // Only a tag decides, nothing else runs on a tagged template.
        {"eval`code`; process.binding`fs`; require`x`", {}},
    });
}

TEST(TypeScriptGenerators, NearestGeneratorNames) {
    check_cases({
        {"function* g() { yield () => 1; }", {"@16 " + generator("g")}},
        {"const h = function* () { yield function () {}; };", {"@25 " + generator("h")}},
        // The declarator's name wins over the function's own.
        {"const h = function* own() { yield () => 1; };", {"@28 " + generator("h")}},
        {"x = function* own() { yield () => 1; };", {"@22 " + generator("<anonymous>")}},
        {"class A { *m() { yield () => 2; } }", {"@17 " + generator("<anonymous>")}},
        {"yield () => 3;", {"@0 " + generator("<anonymous>")}},
        // The nearest generator ancestor names the yield; other functions are passed over.
        {"function* outer() { function* inner() { yield () => 1; } yield () => 2; }",
         {"@40 " + generator("inner"), "@57 " + generator("outer")}},
        {"function* g() { const f = () => { yield () => 1; }; }", {"@34 " + generator("g")}},
        {"function* g() { const h = function* () { yield () => 1; }; }", {"@41 " + generator("h")}},
        {"function* g() { x = { *m() { yield () => 1; } }; }", {"@29 " + generator("g")}},
        {"function* g() { yield* () => 1; }", {"@16 " + generator("g")}},
        {"function* g() { yield x; yield f(); yield; yield* other(); yield /*c*/ () => 1; }", {}},
    });
}

// A generator's name is repeated in the finding of every yield: a name of
// absurd length is shortened in the message so that the report grows with the
// file, not with names times yields; real names are kept whole.
TEST(TypeScriptGenerators, LongNamesAreShortenedInMessages) {
    const std::string name256 = repeat("a", 256);
    const std::string name100k = repeat("b", 100000);
    const std::string cut100k = repeat("b", 256) + "\u2026 (100000 bytes total)";
    // Byte 256 falls inside the two-byte "\u00e9": the cut goes before it.
    const std::string name257 = repeat("c", 255) + "\u00e9";
    check_cases({
        {"function* " + name256 + "() { yield () => 1; }", {"@" + std::to_string(256 + 15) + " " + generator(name256)}},
        {"function* " + name257 + "() { yield () => 1; }",
         {"@" + std::to_string(257 + 15) + " " + generator(repeat("c", 255) + "\u2026 (257 bytes total)")}},
        {"const " + name100k + " = function* () { yield () => 1; yield () => 2; };",
         {"@" + std::to_string(100000 + 24) + " " + generator(cut100k),
          "@" + std::to_string(100000 + 39) + " " + generator(cut100k)}},
        // A pattern declarator names its generator by its whole text, cut alike.
        {"const {" + repeat("x,", 50000) + "} = function* () { yield () => 1; };",
         {"@" + std::to_string(100000 + 26) + " " +
          generator("{" + repeat("x,", 127) + "x\u2026 (100002 bytes total)")}},
    });
    // The name is read once for all its yields, not once per yield (1 MB times 50,000).
    AstOutput out = ast::analyze(
        "t.js", "function* " + repeat("d", 1000000) + "() {" + repeat("yield () => 1;", 50000) + "}",
        Language::JavaScript);
    ASSERT_EQ(out.findings.size(), 50000u);
    EXPECT_EQ(out.findings.back().message,
              generator(repeat("d", 256) + "\u2026 (1000000 bytes total)").substr(34));
}

TEST(TypeScriptNode, ProxyAndBindings) {
    check_cases({
        {"new Proxy(window, {})", {"@0 " + proxy("window")}},
        {"new Proxy(globalThis, h)", {"@0 " + proxy("globalThis")}},
        {"new Proxy(Object.prototype, h)", {"@0 " + proxy("Object.prototype")}},
        {"new Proxy(Function.prototype, h)", {"@0 " + proxy("Function.prototype")}},
        {"new Proxy(obj, h); new Proxy(this.window, h); new Proxy(a.Array.prototype, h); new Proxy(prototype, h);",
         {}},
        {"new Proxy(); new Proxy; new window.Proxy(window, h); new Proxy((window), h); Proxy(window, h);", {}},
        {"process.binding(\"fs\")",
         {"@0 dynamic-attribute warn 0.8 `process.binding(...)` reaches Node internal bindings"}},
        {"process.binding()", {"@0 dynamic-attribute warn 0.8 `process.binding(...)` reaches Node internal bindings"}},
        {"process[\"binding\"](\"fs\"); x.process.binding(\"fs\"); process.binding.call(0);", {}},
    });
}

TEST(TypeScriptAnalyzer, FindingRecordFieldsAndOrder) {
    const std::string source = "// header\r\nfunction f() {\n  \teval(a + \"b\");\n}\neval(new Proxy(window, h));\n";
    AstOutput out = ast::analyze("dir/t.js", source, Language::JavaScript);
    EXPECT_FALSE(out.parse_error.has_value());
    ASSERT_EQ(out.findings.size(), 3u);
    const LineIndex index = LineIndex::build(source);
    for (const Finding& f : out.findings) {
        EXPECT_EQ(f.path, Path("dir/t.js"));
        EXPECT_EQ(f.pass, PassKind::Ast);
        EXPECT_FALSE(f.diff_introduced);
        auto pos = index.locate(f.byte_offset);
        EXPECT_EQ(f.line, pos.line);
        EXPECT_EQ(f.col, pos.col);
        EXPECT_EQ(f.snippet, util::snippet_around(source, f.byte_offset, 100));
    }
    EXPECT_EQ(out.findings[0].line, 3u);
    EXPECT_EQ(out.findings[0].col, 4u);
    // Pre-order: the outer call, then the `new` inside it.
    EXPECT_EQ(out.findings[1].kind, SignalKind::DynamicExecution);
    EXPECT_EQ(out.findings[2].kind, SignalKind::ProxyGlobalHijack);
    EXPECT_EQ(out.findings[2].byte_offset, source.find("new Proxy"));
}

TEST(TypeScriptAnalyzer, InvalidUtf8TextsMatchNothing) {
    check_cases({
        // An invalid byte ends an identifier: neither half is the name.
        {"ev\xff" "al(x); proc\xff" "ess.binding(x);", {}},
        // A node whose bytes are not UTF-8 has no text.
        {"function d(s: /*\xff*/ TemplateStringsArray) { return s.reverse(); } d`x`", {}},
        {"function d(s: /*\xc3\xa9*/ TemplateStringsArray) { return s.reverse(); } d`x`", {"@67 " + tag("d")}},
        // A partial tree still gives its findings.
        {"eval(x); )", {"@0 " + kEval75}},
    });
    EXPECT_EQ(ast::analyze("t.ts", "eval(x); )", Language::TypeScript).parse_error, kPartial);
}

// The shape of common obfuscator output: a rotated string array, a decoder
// that indexes it, the global object reached through `Function`, and a
// module name computed through the decoder.
TEST(TypeScriptAnalyzer, ObfuscatorOutput) {
    const std::string source =
        "var _0x3f2a=['\\x72\\x65\\x71','bG9n','Y29uc29sZQ==','fs','\\x65\\x78\\x65\\x63'];\n"
        "(function(_0x1b7c,_0x2d41){var _0x51a8=function(_0x4e2b){while(--_0x4e2b){_0x1b7c['push'](_0x1b7c['shift']());}};"
        "_0x51a8(++_0x2d41);}(_0x3f2a,0x1a3));\n"
        "var _0x5c1e=function(_0x1b7c,_0x2d41){_0x1b7c=_0x1b7c-0x0;var _0x51a8=_0x3f2a[_0x1b7c];"
        "if(_0x5c1e['initialized']===undefined){_0x5c1e['decode']=function(_0x4e2b){return decodeURIComponent("
        "atob(_0x4e2b).split('').map(function(c){return '%'+('00'+c.charCodeAt(0).toString(16)).slice(-2);}).join(''));};"
        "_0x5c1e['initialized']=!![];}return _0x5c1e['decode'](_0x51a8);};\n"
        "var _0x4d2f=Function('return this')();\n"
        "var _0x19ab=require(_0x5c1e('0x3'));\n"
        "_0x4d2f[_0x5c1e('0x2')][_0x5c1e('0x1')](new Function('a',_0x5c1e('0x4')+'(a)')(1));\n";
    const auto lines = findings_of(source, "bundle.js");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("`atob` decodes a base64 value at runtime"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("dynamic-import warn 0.6 `require`"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(kFn90), std::string::npos) << lines[2];
}

TEST(TypeScriptAnalyzer, OrdinaryApplicationCodeHasNoFindings) {
    const std::string source = R"(import { readFile } from "node:fs/promises";
import type { Config } from "./config";
const path = require("path");

export interface User { id: number; name: string; tags?: string[] }

export class UserStore<T extends User = User> {
  private readonly byId = new Map<number, T>();
  constructor(private readonly config: Config) {}

  async load(file: string): Promise<void> {
    const raw = await readFile(path.join(this.config.root, file), "utf8");
    for (const user of JSON.parse(raw) as T[]) this.byId.set(user.id, user);
  }

  *[Symbol.iterator](): Iterator<T> { yield* this.byId.values(); }

  find(pred: (u: T) => boolean): T | undefined {
    for (const u of this) if (pred(u)) return u;
    return undefined;
  }
}

export function format(strings: TemplateStringsArray, ...values: unknown[]): string {
  return strings.reduce((out, s, i) => out + s + (i < values.length ? String(values[i]) : ""), "");
}

const handler: ProxyHandler<object> = { get: (t, k) => Reflect.get(t, k) };
export const wrapped = new Proxy({}, handler);
export const label = format`user ${1} of ${2}`;
setTimeout(() => console.log(label), 10);
try { JSON.parse("{"); } catch (err) { console.error((err as Error).stack?.split("\n")[0]); }
const lazy = () => import("./heavy.js");
)";
    AstOutput out = ast::analyze("src/store.ts", source, Language::TypeScript);
    EXPECT_FALSE(out.parse_error.has_value());
    EXPECT_TRUE(out.findings.empty()) << out.findings[0].message;
}

// Shapes that would take quadratic time or deep recursion: each must finish,
// with the findings of the rules.
TEST(TypeScriptHostile, DeepAndWideShapesFinish) {
    const size_t n = 100000;
    test_support::check_parsed_whole("t.ts", Language::TypeScript, {
        // A yield far below its generator.
        {"function* g(){" + repeat("{", n) + "yield () => 1;" + repeat("}", n) + "}",
         {"@" + std::to_string(14 + n) + " " + generator("g")}},
        // Nested tag-function candidates share one bottom-up pass.
        {repeat("function f(strings){", n / 2) + "return strings.reverse();" + repeat("}", n / 2) + "\nf`x`",
         {"@" + std::to_string(20 * (n / 2) + 25 + n / 2 + 1) + " " + tag("f")}},
        {"eval(" + repeat("(", n) + "a + \"b\"" + repeat(")", n) + ")", {"@0 " + kEval75}},
        {"eval(" + repeat("() => ", n) + "x)", {"@0 " + kEval75}},
        {"eval(\"a\"" + repeat("+x", n) + ")", {"@0 " + kEval90}},
        {"new Function(\"a\"" + repeat(",a", n) + ")", {"@0 " + kFn75}},
        {"re.test(" + repeat("(", n) + "new Error().stack" + repeat(")", n) + ")", {"@0 " + probe("test")}},
        {"new Error().stack" + repeat(" || x", n) + ";", {}},
        {"const s = " + repeat("(", n) + "new Error().stack" + repeat(")", n) + "; s.match(x)",
         {"@" + std::to_string(2 * n + 29) + " " + probe("match")}},
        {"a" + repeat(".b", n) + "(x); process" + repeat(".binding", n) + "(1)", {}},
        {"eval(" + repeat("a,", n) + "a)", {"@0 " + kEval75}},
        {"new Proxy(" + repeat("Object.", n) + "prototype, h)", {}},
        // Declarators nested in the default values of their own patterns:
        // the names are read only for a generator, not once per level.
        {repeat("const {a=()=>{", n) + repeat("}}=x;", n), {}},
        {repeat("const {a=()=>{", n) + "const g = function*(){ yield () => 1 };" + repeat("}}=function*(){};", n),
         {"@" + std::to_string(14 * n + 23) + " " + generator("g")}},
    });
}
