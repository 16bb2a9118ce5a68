#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "ast_cases.hpp"
#include "ast/c.hpp"

using namespace tarnwick;

namespace {

// One line per finding: "@offset kind severity confidence message".
std::vector<std::string> findings_of(std::string_view source) {
    AstOutput out = ast::analyze("t.c", source, Language::C);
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

const std::string kReverse =
    "reverse-subscript-notation warn 0.9 subscript with integer literal on the left (`N[ptr]` is equivalent to "
    "`ptr[N]`)";
const std::string kMain =
    "recursive-main-call warn 0.9 `main` is called from within a function — recursion through main is an IOCCC "
    "pattern";
const std::string kLegacyMain =
    "legacy-k-and-r-main warn 0.85 main() defined without a return type (pre-ANSI K&R style)";

std::string format_finding(std::string_view callee) {
    return "dynamic-format-string warn 0.8 `" + std::string(callee) +
           "` called with a non-literal format string (format-string bug pattern)";
}

std::string payload(std::string_view casts, std::string_view name, std::string_view type, int elements) {
    return "numeric-literal-payload critical 0.85 " + std::string(casts) + " of `" + std::string(name) + "` (" +
           std::string(type) + " array of " + std::to_string(elements) + " elements) — payload smuggled in numeric "
           "literals";
}

std::string numbers(int n, std::string_view sep = ",") {
    std::string out = "{";
    for (int i = 0; i < n; ++i) {
        if (i) out += sep;
        out += std::to_string(i + 1);
    }
    return out + "}";
}

}  // namespace

TEST(CReverseSubscript, LiteralBeforeTheBrackets) {
    check_cases({
        {"void f(void) { x = 3[arr]; }\n", {"@19 " + kReverse}},
        {"void f(void) { x = arr[3]; y = i[arr]; z = \"ab\"[1]; }\n", {}},
        {"int x = 0x10[p] + 1.5[q];\n", {"@8 " + kReverse, "@18 " + kReverse}},
        // Written without a space, -1 is one number literal: the finding lies at the minus.
        {"int x = -1[a];\nint y = - 1[a];\n", {"@8 " + kReverse, "@25 " + kReverse}},
        // Below an ERROR node the rule stays quiet, also when nested further down.
        {"void f() { int a = 3[arr] } }\n", {}},
        {"void f() { int a = (g(2[b])) } }\n", {}},
        // A syntax error elsewhere does not hide it.
        {"int main(void) { x = 3[arr] +; }\n", {"@21 " + kReverse}},
        // Nested reports are all kept.
        {"int x = 1[2[p]];\n", {"@8 " + kReverse, "@10 " + kReverse}},
    });
}

TEST(CCalls, CommandRunningCallsBySeverityTable) {
    check_cases({
        {"void f(void) { system(cmd); system(\"ls\"); system(); }\n",
         {"@15 dynamic-execution critical 0.9 `system` called with a non-literal argument",
          "@28 dynamic-execution warn 0.7 `system` called with a string literal argument",
          "@42 dynamic-execution warn 0.6 `system` called"}},
        {"void f(void) { popen(c, \"r\"); popen(\"a\" \"b\", \"r\"); popen(); }\n",
         {"@15 dynamic-execution critical 0.85 `popen` called with a non-literal command",
          "@30 dynamic-execution warn 0.7 `popen` called with a string literal command",
          "@51 dynamic-execution warn 0.6 `popen` called"}},
        // A macro name inside adjacent strings still makes a concatenated string.
        {"void f(void) { popen(\"ls \" DIR, \"r\"); }\n",
         {"@15 dynamic-execution warn 0.7 `popen` called with a string literal command"}},
        // A comment is an argument; a parenthesised string or a character is not a string literal.
        {"void f(void) { system(/* c */ \"ls\"); system((\"ls\")); system('x'); }\n",
         {"@15 dynamic-execution critical 0.9 `system` called with a non-literal argument",
          "@37 dynamic-execution critical 0.9 `system` called with a non-literal argument",
          "@53 dynamic-execution critical 0.9 `system` called with a non-literal argument"}},
        {"void f(void) { system(/* c */); }\n",
         {"@15 dynamic-execution critical 0.9 `system` called with a non-literal argument"}},
        {"void f(void) { execve(p, a, e); execl(\"/bin/sh\", \"sh\", 0); execvp(); }\n",
         {"@15 dynamic-execution critical 0.9 `execve` called with a non-literal path",
          "@32 dynamic-execution warn 0.7 `execl` called with a string literal path",
          "@59 dynamic-execution warn 0.6 `execvp` called"}},
        {"void f(void) { execv(p, a); execle(p, 0, e); execlp(p, p, 0); }\n",
         {"@15 dynamic-execution critical 0.9 `execv` called with a non-literal path",
          "@28 dynamic-execution critical 0.9 `execle` called with a non-literal path",
          "@45 dynamic-execution critical 0.9 `execlp` called with a non-literal path"}},
        // Other spawners, calls through pointers and members, and macros are not examined.
        {"void f(void) { execvpe(p, a, e); fexecve(fd, a, e); posix_spawn(&pid, p, 0, 0, a, e); "
         "(*system)(c); s.system(c); p->popen(c); SYSTEM(c); }\n",
         {}},
    });
}

TEST(CCalls, DynamicLoading) {
    check_cases({
        {"void f(void) { dlsym(h); dlsym(h, \"sym\"); dlsym(h, name); dlsym(h, \"a\" \"b\"); }\n",
         {"@42 dynamic-attribute warn 0.75 `dlsym` called with a non-literal symbol name"}},
        {"void f(void) { dlopen(path, RTLD_NOW); dlopen(\"libm.so\", 0); dlopen(); dlopen(NULL, 0); }\n",
         {"@15 dynamic-import warn 0.75 `dlopen` called with a non-literal path",
          "@71 dynamic-import warn 0.75 `dlopen` called with a non-literal path"}},
    });
}

TEST(CFormatStrings, FormatPositionAndNameShape) {
    check_cases({
        {"void f(void) { printf(g); }\n", {"@15 " + format_finding("printf")}},
        // Each callee's own position; too few arguments is no finding.
        {"void f(void) { fprintf(stderr, g); fprintf(g); snprintf(b, n, g); snprintf(b, g); }\n",
         {"@15 " + format_finding("fprintf"), "@47 " + format_finding("snprintf")}},
        {"void f(void) { wprintf(g); fwprintf(s, g); dprintf(1, g); sprintf(b, g); asprintf(&p, g); "
         "swprintf(b, n, g); }\n",
         {"@15 " + format_finding("wprintf"), "@27 " + format_finding("fwprintf"),
          "@43 " + format_finding("dprintf"), "@58 " + format_finding("sprintf"),
          "@73 " + format_finding("asprintf"), "@90 " + format_finding("swprintf")}},
        // Only a bare identifier is a format name; macro-like names are not.
        {"void f(void) { printf(\"%d\", x); printf(gettext(m)); printf(fmts[0]); printf(o.fmt); printf(FMT); "
         "printf(X_); printf(LOG_FMT); printf(FMT2); }\n",
         {}},
        {"void f(void) { printf(X); printf(A1); printf(Fmt); printf(_1); }\n",
         {"@15 " + format_finding("printf"), "@26 " + format_finding("printf"),
          "@38 " + format_finding("printf"), "@51 " + format_finding("printf")}},
        // Outside any function nothing is local.
        {"int x = printf(g);\n", {"@8 " + format_finding("printf")}},
    });
}

TEST(CFormatStrings, LocalityFollowsTheEnclosingFunction) {
    check_cases({
        // Parameters, locals, and a local declared after the call.
        {"void f(const char *fmt) { printf(fmt); }\n", {}},
        {"void f(int n) { char *fmt = get(n); printf(fmt); char buf[8], *p; printf(buf); }\n", {}},
        {"void f(void) { printf(late); char *late; }\n", {}},
        {"void f(void) { int a, b; printf(b); }\n", {}},
        {"void f(void) { int a, b = 1; printf(b); }\n", {}},
        // Searched: nested blocks, if bodies, loops and their heads.
        {"void f(void) { { char *g; } if (x) { char *h; } while (y) { char *i; } do { char *j; } while (0); "
         "for (char *k = 0;;) {} printf(g); printf(h); printf(i); printf(j); printf(k); }\n",
         {}},
        // Not searched: else branches, switch bodies, labelled statements.
        {"void f(void) { if (x) {} else { char *g; } printf(g); }\n", {"@43 " + format_finding("printf")}},
        {"void f(void) { switch (x) { case 1: { char *g; } } printf(g); }\n", {"@51 " + format_finding("printf")}},
        {"void f(void) { l: { char *g; } printf(g); }\n", {"@31 " + format_finding("printf")}},
        // A function returning a pointer has no direct function declarator: its
        // parameters are not seen, its body still is.
        {"char *f(char *fmt) { printf(fmt); }\n", {"@21 " + format_finding("printf")}},
        {"char *f(void) { char *fmt; printf(fmt); }\n", {}},
        // The innermost function only; a global stays global.
        {"void o(char *f) { void in(void) { printf(f); } printf(f); }\n", {"@34 " + format_finding("printf")}},
        {"char *g;\nvoid f(void) { printf(g); }\n", {"@24 " + format_finding("printf")}},
        // Function pointers in parentheses declare no name the rule sees.
        {"void f(void) { int (*g)(void); printf(g); }\n", {"@31 " + format_finding("printf")}},
    });
}

TEST(CRecursiveMain, CallsOfMain) {
    check_cases({
        {"int f(void) { main(); return main(1, 0) + 1; }\n", {"@14 " + kMain, "@29 " + kMain}},
        {"int main(int c) { return c ? main(c - 1) : 0; }\n", {"@29 " + kMain}},
        // The head of an old-style definition is not a call.
        {"main(argc, argv)\nint argc;\nchar **argv;\n{\n  return 0;\n}\n", {"@0 " + kLegacyMain}},
        // A top-level call statement with no body after it is reported.
        {"main();\nmain();\n", {"@0 " + kMain, "@8 " + kMain}},
        // Calls whose direct parent is an ERROR node are not.
        {"int f() { x y main(); }\n", {}},
    });
}

TEST(CPayloadArrays, WideArraysCastToBytePointers) {
    const std::string eight = numbers(8);
    check_cases({
        {"int a[] = " + eight + ";\nvoid f(void) { p = (unsigned char *)a; }\n",
         {"@48 " + payload("byte-pointer cast", "a", "int", 8)}},
        {"int a[] = " + numbers(7) + ";\nvoid f(void) { p = (unsigned char *)a; }\n", {}},
        {"char a[] = " + eight + ";\nvoid f(void) { p = (unsigned char *)a; }\n", {}},
        {"int a[] = " + eight + ";\nvoid f(void) { p = (long *)a; q = (char)a; }\n", {}},
        // -1 without a space is one number literal; with a space it is a unary expression.
        {"int a[] = {-1,-2,-3,-4,-5,-6,-7,-8};\nvoid f(void) { p = (char *)a; }\n",
         {"@56 " + payload("byte-pointer cast", "a", "int", 8)}},
        {"int a[] = {-1, - 2, - 3, - 4, - 5, - 6, - 7, - 8, 'a', (int)9, {10}};\nvoid f(void) { p = (char *)a; }\n",
         {}},
        // Only the first init declarator of a declaration: a plain name without
        // an initialiser before the array is not one.
        {"int x = 0, a[] = " + eight + ";\nvoid f(void) { p = (char *)a; }\n", {}},
        {"int x, a[] = " + eight + ";\nvoid f(void) { p = (char *)a; }\n",
         {"@51 " + payload("byte-pointer cast", "a", "int", 8)}},
        {"int a[] = " + eight + ", x = 0;\nvoid f(void) { p = (char *)a; }\n",
         {"@55 " + payload("byte-pointer cast", "a", "int", 8)}},
        // A cast naming two arrays counts for the one declared first; casts
        // before the declaration count; the finding is at the first cast.
        {"void f(void) { p = (u8 *)(b + a); q = (i8 *)b; }\nlong b[] = " + eight + ";\nlong a[] = " + eight + ";\n",
         {"@19 " + payload("2 byte-pointer casts", "b", "long", 8)}},
        {"void f(void) { p = (u8 *)(b + a); q = (i8 *)b; }\nlong a[] = " + eight + ";\nlong b[] = " + eight + ";\n",
         {"@19 " + payload("byte-pointer cast", "a", "long", 8), "@38 " + payload("byte-pointer cast", "b", "long", 8)}},
        {"uint32_t blob[64] = " + numbers(64) + ";\nvoid f(void) { g((char *)blob); g((uint8_t *)&blob[1]); "
         "g((const unsigned char *)(blob + 2)); }\n",
         {"@223 " + payload("3 byte-pointer casts", "blob", "uint32_t", 64)}},
        // Type texts are normalised; size_t and int8_t are primitive types here.
        {"unsigned   long\ta[] = " + eight + ";\nsize_t b[] = " + eight + ";\n"
         "void f(void) { (signed  char *)a; (int8_t *)b; }\n",
         {"@88 " + payload("byte-pointer cast", "a", "unsigned long", 8),
          "@107 " + payload("byte-pointer cast", "b", "size_t", 8)}},
        // Names inside a type descriptor are not the operand's.
        {"int blob[] = " + eight + ";\nvoid f(void) { p = (char *)(int (*)[blob])q; }\n", {}},
        // Nested casts each count, the outer one first in visit order.
        {"int a[] = " + eight + ";\nvoid f(void) { p = (char *)(char *)a; }\n",
         {"@48 " + payload("2 byte-pointer casts", "a", "int", 8)}},
    });
}

TEST(CLegacyForms, OldStyleMain) {
    check_cases({
        {"main(argc, argv)\nint argc;\nchar **argv;\n{\n  return 0;\n}\n"
         "main(a) int a; { }\n",
         {"@0 " + kLegacyMain}},
        {"main() { return 0; }\n", {"@0 " + kLegacyMain}},
        // A head the grammar reads as a macro-typed declaration.
        {"int x;\nmain(a) char *a; {}\n", {"@7 " + kLegacyMain}},
        // Not an old-style head: a comment between head and declarations (the
        // head lands in an ERROR node, so it is no call of main either),
        // another name, a storage class before the head.
        {"main(a, b) /* c */ int a; { }\n", {}},
        {"mane(a) int a; { }\n", {}},
        {"static main(a) int a; { }\n", {}},
    });
}

TEST(CLegacyForms, ImplicitIntFunctions) {
    const std::string lack = "functions in this file lack an explicit return type (pre-ANSI K&R style; e.g. ";
    check_cases({
        {"f(a) { }\ng(b) { }\n", {}},
        {"f(a) { }\ng(b) { }\nh(c) { }\n", {"@0 implicit-int-function warn 0.85 3 " + lack + "f, g, h)"}},
        {"a(x){}\nb(x){}\nc(x){}\nd(x){}\ne(x){}\nf(x){}\ng(x){}\nmain(x){}\n",
         {"@0 implicit-int-function warn 0.85 8 " + lack + "a, b, c, d, e, f)"}},
        // Empty parameter lists: the grammar folds the heads into one ERROR node
        // before the last body, which is one candidate.
        {"x() { }\ny() { }\nz() { }\n", {}},
        // A call statement right before a body is a candidate too; with a
        // declaration between them it is not.
        {"int g;\nf(a) { }\nmain(x, y) int x; { }\nk(a) { }\nq(b) { }\n",
         {"@16 " + kLegacyMain, "@7 implicit-int-function warn 0.85 3 " + lack + "f, k, q)"}},
        {"f(a) { }\ng() { }\nk(a) { }\n", {"@0 implicit-int-function warn 0.85 3 " + lack + "f, g, k)"}},
    });
}

TEST(CDefines, BracketStringifyAndKeywordChecks) {
    const std::string bracket = "reverse-subscript-notation warn 0.9 `#define X [p]` — bracket-only macro body builds a "
                                "reverse subscript at the call site (`N X` ⇒ `N[p]`)";
    const std::string stringify = "stringify-dereference warn 0.9 macro `S` body contains `*#param` — "
                                  "stringify-then-dereference extracts a single character from a macro argument";
    check_cases({
        {"#define X [p]\n", {"@0 " + bracket}},
        {"#define X   [p]  \r\n", {"@0 " + bracket}},
        {"#ifdef Y\n#define X [p]\n#endif\n#define X []\n#define X\n", {}},
        {"#define S(a) *  #a\n", {"@0 " + stringify}},
        {"#define S(a) * \\\n # \\\r\n _a\n", {"@0 " + stringify}},
        {"#define S(a) *##a\n#define T(a) *#1\n#define U(a) *#\n#define V(a) a*b #c\n", {}},
        // Pasting is skipped, and the scan goes on after it.
        {"#define S(a) *##a *#a\n", {"@0 " + stringify}},
        {"#define int long\n#define INTEGER int\n#define if\n#define NAME   \n",
         {"@0 macro-keyword-override warn 0.9 `#define int long` rebinds a C reserved keyword — every later "
          "occurrence silently changes meaning",
          "@17 macro-keyword-override warn 0.85 `#define INTEGER int` aliases a C reserved keyword behind a "
          "non-keyword macro name"}},
        // A line comment stays in the body, a block comment does not.
        {"#define A int // c\n#define B int /* c */\n",
         {"@19 macro-keyword-override warn 0.85 `#define B int` aliases a C reserved keyword behind a non-keyword "
          "macro name"}},
        // Each check over all directives, one check after the other.
        {"#define if [p]\n#define S(a) *#a\n#define X [p]\n",
         {"@0 reverse-subscript-notation warn 0.9 `#define if [p]` — bracket-only macro body builds a reverse "
          "subscript at the call site (`N if` ⇒ `N[p]`)",
          "@32 " + bracket, "@15 " + stringify,
          "@0 macro-keyword-override warn 0.9 `#define if [p]` rebinds a C reserved keyword — every later "
          "occurrence silently changes meaning"}},
    });
}

TEST(CAnalyzer, FindingsComeInPassOrder) {
    const std::string source = "#define if while\nf(a){}\ng(a){}\nh(a){}\nmain(c) int c; { }\nint a[] = " +
                               numbers(8) + ";\nvoid k(void) { system(x); 1[p]; (char *)a; main(); }\n";
    const auto lines = findings_of(source);
    const char* kinds[] = {"dynamic-execution",       "reverse-subscript-notation", "recursive-main-call",
                           "numeric-literal-payload", "legacy-k-and-r-main",        "implicit-int-function",
                           "macro-keyword-override"};
    ASSERT_EQ(lines.size(), std::size(kinds));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(kinds[i]), std::string::npos) << lines[i];
}

TEST(CAnalyzer, FindingRecordFieldsAndSnippetWidths) {
    const std::string pad = "/*" + std::string(100, '-') + "*/\n";
    const std::string source = pad + "main(c) int c; { }\n" + pad + "int f(void) { system(x); }\n" + pad + "f(a){}\n" +
                               pad + "g(a){}\nh(a){}\n}";
    AstOutput out = ast::analyze("dir/t.c", source, Language::C);
    EXPECT_EQ(out.parse_error, "tree-sitter: partial parse (errors present)");
    EXPECT_FALSE(out.unsafe_present);
    const LineIndex index = LineIndex::build(source);
    ASSERT_EQ(out.findings.size(), 3u);
    const uint64_t widths[] = {100, 80, 80};
    for (size_t i = 0; i < 3; ++i) {
        const Finding& f = out.findings[i];
        EXPECT_EQ(f.path, Path("dir/t.c"));
        EXPECT_EQ(f.pass, PassKind::Ast);
        EXPECT_FALSE(f.diff_introduced);
        auto pos = index.locate(f.byte_offset);
        EXPECT_EQ(f.line, pos.line);
        EXPECT_EQ(f.col, pos.col);
        EXPECT_EQ(f.snippet, util::snippet_around(source, f.byte_offset, widths[i])) << i;
    }
    EXPECT_EQ(out.findings[0].kind, SignalKind::DynamicExecution);
    EXPECT_EQ(out.findings[1].kind, SignalKind::LegacyKAndRMain);
    EXPECT_EQ(out.findings[2].kind, SignalKind::ImplicitIntFunction);

    AstOutput empty = ast::analyze("e.c", "", Language::C);
    EXPECT_TRUE(empty.findings.empty());
    EXPECT_FALSE(empty.parse_error.has_value());
}

// Names that are not valid UTF-8 read as empty and match nothing.
TEST(CAnalyzer, InvalidUtf8NamesMatchNothing) {
    check_cases({
        {"void f(void) { syst\xe9m(x); printf(f\xff); dlsym(h, \xff); }\n",
         {"@38 dynamic-attribute warn 0.75 `dlsym` called with a non-literal symbol name"}},
        {"#define \xff [p]\n#define I\xff int\n", {}},
        // A declarator whose name is not UTF-8 declares nothing; the next one still counts.
        {"void f(void) { char *\xe9, *ok; printf(ok); printf(\xe9); }\n", {}},
    });
}

TEST(CMacroName, Shapes) {
    for (const char* name : {"FMT", "LOG_FMT", "FMT2", "X_", "A_1", "__X_"}) EXPECT_TRUE(ast::c::is_likely_macro_name(name)) << name;
    for (const char* name : {"", "X", "A1", "Fmt", "fmt", "_1", "__", "X-Y", "FMT\xc3\x89"})
        EXPECT_FALSE(ast::c::is_likely_macro_name(name)) << name;
}

TEST(CAnalyzer, RealCodeStaysQuiet) {
    check_cases({
        {"#include <stdio.h>\n#define MAX 10\n#define STR(x) #x\n#define CAT(a, b) a##b\n"
         "static const char *names[] = {\"a\", \"b\"};\n"
         "int main(int argc, char **argv) {\n  const char *fmt = argc > 1 ? argv[1] : \"%s\\n\";\n"
         "  for (int i = 0; i < MAX; ++i) printf(\"%d\\n\", i);\n  fprintf(stderr, fmt, names[0]);\n"
         "  unsigned char buf[16];\n  int v[4] = {1, 2, 3, 4};\n  memcpy(buf, (char *)v, 16);\n"
         "  return 0;\n}\n",
         {}},
    });
}

// Shapes that would take quadratic time or deep recursion in a naive
// analyser; each must finish and give its findings.
TEST(CHostile, DeepAndWideShapesFinish) {
    const std::string eight = numbers(8);
    test_support::check_parsed_whole("t.c", Language::C, {
        {"void f(void) { int " + std::string(100000, '*') + "p; printf(p); printf(q); }\n",
         {"@100033 " + format_finding("printf")}},
        {"int a[] = " + eight + ";\nvoid f(void) { x = (unsigned char *)" + std::string(100000, '(') + "a" +
             std::string(100000, ')') + "; }\n",
         {"@48 " + payload("byte-pointer cast", "a", "int", 8)}},
        {"int a[] = " + eight + ";\nvoid f(void) { x = " + repeat("(char *)", 50000) + "a; }\n",
         {"@48 " + payload("50000 byte-pointer casts", "a", "int", 8)}},
        {"void f(void) {" + std::string(100000, '{') + "printf(g);" + std::string(100000, '}') + "}\n",
         {"@100014 " + format_finding("printf")}},
        {"void f(char *g) {" + repeat("if (c) ", 100000) + "printf(g); }\n", {}},
        {"void f(void) { x = " + std::string(200000, '(') + "3[arr]" + std::string(200000, ')') + "; }\n",
         {"@200019 " + kReverse}},
        {"void f(void) { " + repeat("a, ", 1000000) + "0[p]; }\n", {"@3000015 " + kReverse}},
    });
}

TEST(CHostile, ManyNamesCallsAndArrays) {
    const std::string eight = numbers(8);
    {
        std::string source = "void f(void) {\n";
        for (int i = 0; i < 40000; ++i) source += " int g" + std::to_string(i) + ";\n";
        for (int i = 0; i < 40000; ++i) source += " printf(g" + std::to_string(i) + ");\n";
        source += " printf(h);\n}\n";
        const auto lines = findings_of(source);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(format_finding("printf")), std::string::npos);
    }
    {
        AstOutput out = ast::analyze("t.c", repeat("main();\n", 100000), Language::C);
        EXPECT_EQ(out.parse_error, std::nullopt);
        ASSERT_EQ(out.findings.size(), 100000u);
        EXPECT_EQ(out.findings.back().byte_offset, 799992u);
    }
    {
        std::string source = "int a[] = {";
        for (int i = 0; i < 870000; ++i) source += (i ? "," : "") + std::to_string(100000 + i);
        source += "};\nvoid f(void) { p = (char *)a; }\n";
        EXPECT_EQ(findings_of(source), std::vector<std::string>{"@" + std::to_string(source.rfind("(char")) + " " +
                                                                payload("byte-pointer cast", "a", "int", 870000)});
    }
    {
        std::string source;
        for (int i = 0; i < 20000; ++i) source += "int a" + std::to_string(i) + "[] = " + eight + ";\n";
        source += "void f(void) {\n";
        for (int i = 20000; i-- > 0;) source += " p = (u8 *)a" + std::to_string(i) + ";\n";
        source += "}\n";
        AstOutput out = ast::analyze("t.c", source, Language::C);
        EXPECT_EQ(out.parse_error, std::nullopt);
        ASSERT_EQ(out.findings.size(), 20000u);
        EXPECT_EQ(out.findings.front().message, "byte-pointer cast of `a0` (int array of 8 elements) — payload "
                                                "smuggled in numeric literals");
        EXPECT_EQ(out.findings.back().message, "byte-pointer cast of `a19999` (int array of 8 elements) — payload "
                                               "smuggled in numeric literals");
    }
}
