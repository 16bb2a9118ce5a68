/*
 * Tests the Rust rules of the AST pass: the unsafe-block flag, the first proc-macro attribute, and
 * build scripts that spawn a shell or interpreter through Command::new. The closing tests check
 * the order of findings and that very long paths and deep nesting finish. findings_of and
 * check_cases default to build.rs, and in_main puts the call at byte 12, which is why expected
 * lines read "@12".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "ast_cases.hpp"
#include "ast/rust.hpp"

using namespace tarnwick;

namespace {

// One line per finding: "@offset kind severity confidence message".
std::vector<std::string> findings_of(std::string_view source, const char* path = "build.rs") {
    // Only the findings are compared; unsafe_present and parse_error are checked by the tests that
    // read AstOutput directly.
    AstOutput out = ast::analyze(path, source, Language::Rust);
    return test_support::finding_lines(out.findings);
}

using test_support::Case;
using test_support::repeat;

void check_cases(const std::vector<Case>& cases, const char* path = "build.rs") {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_of(c.source, path), c.expected);
    }
}

// This is the expected shellout text. The program named is the last path segment of the literal,
// for example bash for /bin/bash.
std::string spawns(std::string_view program) {
    return "build-script-shellout critical 0.9 build.rs spawns `" + std::string(program) +
           "` via std::process::Command";
}

// This is the expected proc-macro text, at info severity with 0.95 confidence.
std::string proc_macro(std::string_view name) {
    return "proc-macro-presence info 0.95 proc-macro attribute `#[" + std::string(name) + "]` present";
}

// `fn main() { CALL; }` with the call at offset 12.
std::string in_main(std::string_view call) { return "fn main() { " + std::string(call) + "; }\n"; }

}  // namespace

// unsafe_present is set by an `unsafe { }` block anywhere, even inside a closure or a function
// never called. Unsafe functions, impls, traits and extern blocks do not set it, and no case adds
// a finding.
TEST(RustUnsafe, OnlyUnsafeBlocksCount) {
    struct UnsafeCase {
        std::string source;
        bool expected;
    };
    const std::vector<UnsafeCase> cases = {
        {"fn never_called() { let x = unsafe { *p }; }\n", true},
        {"fn f() { if a { b(|| unsafe { c() }) } }\n", true},
        {"unsafe fn f() {}\n", false},
        {"unsafe impl Send for X {}\nunsafe trait T {}\nunsafe extern \"C\" { fn g(); }\nextern \"C\" { fn h(); }\n",
         false},
        // Inside a macro's token tree nothing is parsed as a block.
        {"m!(unsafe { x() });\nmacro_rules! m { () => { unsafe { x() } } }\n", false},
        {"// unsafe { }\nconst S: &str = \"unsafe { }\";\n", false},
        // A partial tree still counts.
        {"fn f() { unsafe { x() } )\n", true},
        {"", false},
    };
    for (const UnsafeCase& c : cases) {
        SCOPED_TRACE(c.source);
        AstOutput out = ast::analyze("src/lib.rs", c.source, Language::Rust);
        EXPECT_EQ(out.unsafe_present, c.expected);
        EXPECT_TRUE(out.findings.empty());
    }
    // The partial parse above still reports its note alongside the flag.
    EXPECT_EQ(ast::analyze("a.rs", "fn f() { unsafe { x() } )\n", Language::Rust).parse_error,
              "tree-sitter: partial parse (errors present)");
}

// Only the first matching attribute is reported. @27 follows the 17-byte derive line and the
// 10-byte struct line, and the later #[proc_macro] is skipped. An inner #![...] attribute counts;
// cfg_attr, a path, a leading ::, another case or a longer name do not. The src/lib.rs path keeps
// the shellout rule off.
TEST(RustProcMacro, FirstProcMacroAttributeOnly) {
    check_cases(
        {
            {"#[derive(Debug)]\nstruct A;\n#[proc_macro_derive(Foo)]\npub fn a() {}\n\n\n\n\n\n#[proc_macro]\npub fn "
             "b() {}\n",
             {"@27 " + proc_macro("proc_macro_derive")}},
            {"#![proc_macro_attribute]\n", {"@0 " + proc_macro("proc_macro_attribute")}},
            {"#[proc_macro]\nfn f() {}\n", {"@0 " + proc_macro("proc_macro")}},
            {"#[cfg_attr(x, proc_macro)]\n#[proc_macro::x]\n#[::proc_macro]\n#[Proc_macro]\n#[proc_macros]\n", {}},
            // proc_macro_derive only ends the search once it was reported.
            {"#[cfg_attr(x, proc_macro)]\n#[proc_macro_derive(A)]\n", {"@27 " + proc_macro("proc_macro_derive")}},
        },
        "src/lib.rs");
}

TEST(RustProcMacro, SnippetIsEightyBytesWide) {
    const std::string source = std::string(60, '/') + "\n#[proc_macro]\nfn f() {} // " + std::string(80, 'z') + "\n";
    AstOutput out = ast::analyze("lib.rs", source, Language::Rust);
    ASSERT_EQ(out.findings.size(), 1u);
    const Finding& f = out.findings[0];
    EXPECT_EQ(f.byte_offset, 61u);
    EXPECT_EQ(f.line, 2u);
    EXPECT_EQ(f.col, 1u);
    EXPECT_EQ(f.snippet, util::snippet_around(source, 61, 80));
    EXPECT_EQ(f.pass, PassKind::Ast);
    EXPECT_EQ(f.path, Path("lib.rs"));
}

// The program is the last segment after '/' of a plain or raw string literal. Known names are
// compared exactly, so Bash, sh.exe or env give nothing. Command::new is recognised under the
// std::process::, crate:: and self::process:: prefixes and with a turbofish. It is not recognised
// as <Command>::, a bare new, another type, a method call or Command::spawn. A trailing slash, an
// escape before the name, or a leading comment gives nothing.
TEST(RustBuildScript, CommandNewPathsAndPrograms) {
    check_cases({
        {in_main("Command::new(\"sh\")"), {"@12 " + spawns("sh")}},
        {in_main("std::process::Command::new(\"/bin/bash\")"), {"@12 " + spawns("bash")}},
        {in_main("Command::new(r#\"/usr/bin/curl\"#)"), {"@12 " + spawns("curl")}},
        {in_main("Command::new(r\"wget\")"), {"@12 " + spawns("wget")}},
        {in_main("crate::Command::new(\"zsh\")"), {"@12 " + spawns("zsh")}},
        {in_main("self::process::Command::new(\"ksh\")"), {"@12 " + spawns("ksh")}},
        {in_main("Command::new::<&str>(\"dash\")"), {"@12 " + spawns("dash")}},
        {in_main("Command::new(\"python3\").arg(x)"), {"@12 " + spawns("python3")}},
        {in_main("Command::new(\"python\")"), {"@12 " + spawns("python")}},
        {in_main("Command::new(\"sh\", x)"), {"@12 " + spawns("sh")}},
        {in_main("Command::new(\"dir/\\n/sh\")"), {}},
        {in_main("Command::new(\"a/b/\")"), {}},
        // Only the part before the first escape is read.
        {in_main("Command::new(\"sh\\0\")"), {"@12 " + spawns("sh")}},
        {in_main("Command::new(\"/usr/bin/env\"); Command::new(x); Command::new(\"\"); Command::new(SH)"), {}},
        {in_main("Command::new(\"sh.exe\"); Command::new(\"Bash\"); Command::new(\"pwsh\"); Command::new(\"node\")"), {}},
        {in_main("Command::new(br\"sh\"); Command::new(concat!(\"s\", \"h\")); Command::new(r\"\")"), {}},
        {in_main("<Command>::new(\"sh\"); new(\"sh\"); Cmd::new(\"sh\"); b.new(\"sh\"); Command::spawn(\"sh\")"), {}},
        {in_main("Command::new::<>(\"sh\")"), {"@12 " + spawns("sh")}},
        {in_main("Command::new(/* c */ \"sh\")"), {}},
    });
}

// Raw strings with any number of hashes are read. An embedded quote or a byte that is not UTF-8
// gives nothing.
TEST(RustBuildScript, RawStringForms) {
    check_cases({
        {in_main("Command::new(r##\"sh\"##)"), {"@12 " + spawns("sh")}},
        {in_main("Command::new(r#\"/bin/\"sh\"#)"), {}},
        {in_main("Command::new(r#\"sh\xff\"#)"), {}},
    });
}

// The file name must be exactly build.rs, in any directory, with case significant.
TEST(RustBuildScript, OnlyInFilesNamedBuildRs) {
    const std::string call = in_main("Command::new(\"sh\")");
    EXPECT_EQ(findings_of(call, "tools/build.rs"), std::vector<std::string>{"@12 " + spawns("sh")});
    for (const char* path : {"Build.rs", "build.rs.txt", "src/build_rs", "README.md", "build.rs/x.rs", "xbuild.rs"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(findings_of(call, path).empty());
    }
    // A path that is not valid UTF-8 does not match build.rs.
    EXPECT_TRUE(findings_of(call, "b\xff" "uild.rs").empty());
}

// The attribute at 0 comes before the Command::new at 14 + 12 + 9 = 35, which sits inside the
// unsafe block that also sets the flag. The shellout snippet uses a 100-byte window and the
// proc-macro one 80. The trailing 80 z's make those two windows differ.
TEST(RustAnalyzer, FindingsComeInVisitOrder) {
    const std::string source =
        "#[proc_macro]\nfn main() { unsafe { Command::new(\"sh\").status(); } } // " + std::string(80, 'z') + "\n";
    AstOutput out = ast::analyze("build.rs", source, Language::Rust);
    EXPECT_TRUE(out.unsafe_present);
    EXPECT_EQ(findings_of(source), (std::vector<std::string>{"@0 " + proc_macro("proc_macro"), "@35 " + spawns("sh")}));
    ASSERT_EQ(out.findings.size(), 2u);
    EXPECT_EQ(out.findings[0].snippet, util::snippet_around(source, 0, 80));
    EXPECT_EQ(out.findings[1].snippet, util::snippet_around(source, 35, 100));
    EXPECT_NE(out.findings[1].snippet, util::snippet_around(source, 35, 80));
}

// Each shape must finish: a 200,002-segment path, 100,000 nested blocks, and one unsafe block
// holding 131,072 statements. The last two parse without a note.
TEST(RustHostile, DeepAndLongShapesFinish) {
    // A path of 200,002 segments ending in Command::new.
    test_support::check_parsed_whole("build.rs", Language::Rust,
                                     {{in_main(repeat("a::", 200000) + "Command::new(\"sh\")"), {"@12 " + spawns("sh")}},
                                      {in_main(repeat("a::", 200000) + "new(\"sh\")"), {}}});
    AstOutput nested = ast::analyze("build.rs", "fn main() " + repeat("{", 100000) + "unsafe {}" + repeat("}", 100000),
                                    Language::Rust);
    EXPECT_TRUE(nested.unsafe_present);
    EXPECT_FALSE(nested.parse_error.has_value());
    AstOutput wide = ast::analyze("lib.rs", "fn main() { unsafe { " + repeat("x += 1;\n", 1 << 17) + "} }\n",
                                  Language::Rust);
    EXPECT_TRUE(wide.unsafe_present);
    EXPECT_FALSE(wide.parse_error.has_value());
}
