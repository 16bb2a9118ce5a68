#include "package_json.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::vector<Finding> check(std::string_view contents) { return package_json::analyze("pkg/package.json", contents); }

// One install script, written as a JSON string literal, and whether it starts
// a shell, downloader or Python.
struct ScriptCase {
    const char* literal;
    bool matches;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.literal; }

class PackageJsonScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(PackageJsonScripts, MatchesWordsByLastPathSegment) {
    const ScriptCase& c = GetParam();
    std::string contents = std::string("{\"scripts\": {\"install\": ") + c.literal + "}}";
    auto findings = check(contents);
    EXPECT_EQ(findings.size(), c.matches ? 1u : 0u) << contents;
}

INSTANTIATE_TEST_SUITE_P(
    PackageJson, PackageJsonScripts,
    ::testing::Values(
        // One finding however many words match; curl is the first.
        ScriptCase{R"("node build.js && curl -s x | sh")", true}, ScriptCase{R"("/bin/bash setup.sh")", true},
        ScriptCase{R"("./node_modules/.bin/python3 x.py")", true}, ScriptCase{R"("wget -q x")", true},
        ScriptCase{R"("zsh x")", true}, ScriptCase{R"("ksh x")", true}, ScriptCase{R"("dash x")", true},
        ScriptCase{R"("python x.py")", true},
        // Case-sensitive, exact names only; "$(curl" is not "curl"; a trailing
        // slash leaves an empty last segment.
        ScriptCase{R"("BASH setup.sh")", false}, ScriptCase{R"("python3.11 x.py")", false},
        ScriptCase{R"j("$(curl x)")j", false}, ScriptCase{R"("node index.js")", false},
        ScriptCase{R"("cd sh/ && make")", false}, ScriptCase{R"("")", false},
        // Command separators split words like white space does.
        ScriptCase{R"("echo hi;sh x")", true}, ScriptCase{R"("a&&sh")", true}, ScriptCase{R"("a||sh")", true},
        ScriptCase{R"("a|sh")", true}, ScriptCase{R"("a&sh")", true},
        // Unicode white space separates words; a zero-width space does not.
        ScriptCase{R"("echo\u3000sh")", true}, ScriptCase{R"("echo\u00a0sh")", true},
        ScriptCase{R"("echo\u2028sh")", true}, ScriptCase{R"("echo\u0085sh")", true},
        ScriptCase{R"("echo\tsh")", true}, ScriptCase{R"("echo\u200bsh")", false},
        // Non-string hook values are skipped.
        ScriptCase{"42", false}, ScriptCase{R"(["sh x"])", false}, ScriptCase{"null", false},
        ScriptCase{R"({"sh": "sh"})", false}));

TEST(PackageJson, FindingFieldsAndSnippet) {
    // The 120-byte window starts on the second byte of an "é": that byte
    // becomes U+FFFD, the text grows to 122 bytes and is redacted.
    std::string e40;
    for (int i = 0; i < 40; ++i) e40 += "é";
    std::string contents = R"({"description": ")" + e40 + R"(", "scripts": {"postinstall": "sh x"}, "tail": ")" +
                           std::string(70, 'z') + R"("})";
    auto findings = check(contents);
    ASSERT_EQ(findings.size(), 1u);
    const Finding& f = findings[0];
    EXPECT_EQ(f.path, Path("pkg/package.json"));
    EXPECT_EQ(f.byte_offset, 112u);
    EXPECT_EQ(f.line, 1u);
    EXPECT_EQ(f.col, 113u);
    EXPECT_EQ(f.pass, PassKind::Ast);
    EXPECT_EQ(f.kind, SignalKind::InstallHookShellout);
    EXPECT_EQ(f.severity, Severity::Warn);
    EXPECT_EQ(f.confidence, 0.85f);
    EXPECT_FALSE(f.diff_introduced);
    EXPECT_EQ(f.message, "`postinstall` script shells out: sh x");
    std::string e22;
    for (int i = 0; i < 22; ++i) e22 += "é";
    EXPECT_EQ(f.snippet, "\uFFFD" + e22 + R"(", "scripts": {"postinstall": "sh x"}, "tail": ")" + std::string(25, 'z') +
                             "\u2026 (122 bytes total)");
}

TEST(PackageJson, HooksInHookOrderWhateverTheFileOrder) {
    std::string contents =
        "{\n"
        "  \"scripts\": {\n"
        "    \"postinstall\": \"curl x | sh\",\n"
        "    \"test\": \"sh test.sh\",\n"
        "    \"install\": \"python3 setup.py\",\n"
        "    \"preinstall\": \"bash pre.sh\"\n"
        "  }\n"
        "}\n";
    auto findings = check(contents);
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].message, "`preinstall` script shells out: bash pre.sh");
    EXPECT_EQ(findings[0].line, 6u);
    EXPECT_EQ(findings[0].col, 5u);
    EXPECT_EQ(findings[1].message, "`install` script shells out: python3 setup.py");
    EXPECT_EQ(findings[1].line, 5u);
    EXPECT_EQ(findings[2].message, "`postinstall` script shells out: curl x | sh");
    EXPECT_EQ(findings[2].line, 3u);
    EXPECT_EQ(findings[2].byte_offset, contents.find("\"postinstall\""));
}

TEST(PackageJson, OffsetIsFirstQuotedOccurrence) {
    // The quoted hook name occurs first as a value, and the key is found only
    // as the second occurrence; "preinstall" contains "install" but not quoted.
    std::string contents = "{\"preinstall\": \"true\",\n \"keywords\": [\"install\"],\n"
                           " \"scripts\": {\"install\": \"sh i.sh\"}}";
    auto findings = check(contents);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].byte_offset, contents.find("[\"install\"]") + 1);
    EXPECT_EQ(findings[0].line, 2u);
    EXPECT_EQ(findings[0].col, 15u);

    // A key written with escapes is nowhere in quotes: the file's start.
    auto escaped = check(R"({"scripts": {"inst\u0061ll": "sh i.sh"}})");
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_EQ(escaped[0].byte_offset, 0u);
    EXPECT_EQ(escaped[0].line, 1u);
    EXPECT_EQ(escaped[0].col, 1u);
}

TEST(PackageJson, LongScriptIsCutAtACharacterBoundary) {
    struct Case {
        std::string script;
        std::string shown;
    };
    std::string sh77 = "sh " + std::string(74, 'a');  // 77 bytes
    std::vector<Case> cases = {
        {sh77 + "bbb", sh77 + "bbb"},                         // exactly 80: whole
        {sh77 + "bbbc", sh77 + "bbb\u2026"},                  // 81: first 80
        {sh77 + "bb\u00e9" + "x", sh77 + "bb\u2026"},         // é spans bytes 79-80
        {sh77 + "\u20ac" + "yy", sh77 + "\u20ac\u2026"},      // € ends at byte 79
        {sh77 + "b\u20ac" + "yy", sh77 + "b\u2026"},          // € spans bytes 78-80
    };
    for (const Case& c : cases) {
        auto findings = check(R"({"scripts": {"install": ")" + c.script + R"("}})");
        ASSERT_EQ(findings.size(), 1u) << c.script;
        EXPECT_EQ(findings[0].message, "`install` script shells out: " + c.shown) << c.script;
    }
}

TEST(PackageJson, MessageShowsTheDecodedScript) {
    auto findings = check(R"({"scripts": {"install": "sh -c \"echo \\ \/ \u00e9\""}})");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, "`install` script shells out: sh -c \"echo \\ / \u00e9\"");
}

TEST(PackageJson, NoFindingWithoutAnObjectOfScripts) {
    const char* cases[] = {
        "",
        "   ",
        "not json",
        R"({"scripts": ["sh x"]})",
        R"({"scripts": "sh x"})",
        R"([{"scripts": {"install": "sh x"}}])",
        R"({"name": "x", "install": "sh x"})",
        R"({"scripts": {"install": "sh x"}} trailing)",
        // Comments and trailing commas are not JSON.
        "{\"scripts\": {\"install\": \"sh x\"} // note\n}",
        R"({"scripts": {/* c */ "install": "sh x"}})",
        R"({"scripts": {"install": "sh x",}})",
        R"({"scripts": {"install": "sh x"},})",
        // Malformed numbers stay malformed.
        R"({"v": 01, "scripts": {"install": "sh x"}})",
        R"({"v": 1., "scripts": {"install": "sh x"}})",
        R"({"v": -, "scripts": {"install": "sh x"}})",
        // A raw control character in a string, and a byte-order mark anywhere
        // but the start, are errors for npm as well.
        "{\"scripts\": {\"install\": \"sh\tx\"}}",
        " \xEF\xBB\xBF{\"scripts\": {\"install\": \"sh x\"}}",
        // An unterminated string ending in a backslash.
        R"({"scripts": {"install": "sh x\)",
    };
    for (const char* contents : cases) EXPECT_TRUE(check(contents).empty()) << contents;
}

// What npm reads without complaint must not hide the hooks: a leading
// byte-order mark, lone surrogate escapes, duplicate keys (the last wins),
// invalid UTF-8 and numbers beyond the range of a double.
TEST(PackageJson, AcceptsWhatNpmAccepts) {
    struct Case {
        std::string contents;
        std::string message;  // empty: no finding
    };
    std::vector<Case> cases = {
        {R"({"description": "\uD800", "scripts": {"install": "sh x"}})", "`install` script shells out: sh x"},
        {R"({"description": "\udc00\ud800", "scripts": {"install": "sh x"}})", "`install` script shells out: sh x"},
        {R"({"scripts": {"install": "\uD800 sh x"}})", "`install` script shells out: \uFFFD sh x"},
        {R"({"scripts": {"install": "sh \uDBFF\uDBFF\uDFFF"}})", "`install` script shells out: sh \uFFFD\U0010FFFF"},
        {R"({"scripts": {"install": "sh \ud83d\ude00"}})", "`install` script shells out: sh \U0001F600"},
        {R"({"scripts": {"install": "sh \uDE00\uD83D"}})", "`install` script shells out: sh \uFFFD\uFFFD"},
        // An escaped backslash before "uD800" is no escape of a surrogate.
        {R"({"scripts": {"install": "sh \\uD800"}})", "`install` script shells out: sh \\uD800"},
        {R"({"scripts": {"install": "sh \\\uD800"}})", "`install` script shells out: sh \\\uFFFD"},
        {R"({"scripts": {"install": "sh x", "install": "node y"}})", ""},
        {R"({"scripts": {"install": "node y", "install": "sh x"}})", "`install` script shells out: sh x"},
        {R"({"scripts": {"install": "sh x"}, "scripts": {}})", ""},
        {R"({"scripts": 1, "scripts": {"install": "sh x"}})", "`install` script shells out: sh x"},
        {"{\"description\": \"\xFF\xC3\", \"scripts\": {\"install\": \"sh x\"}}", "`install` script shells out: sh x"},
        {"{\"scripts\": {\"install\": \"sh \xE2\x82\"}}", "`install` script shells out: sh \uFFFD"},
        {R"({"v": [1e400, -1E+999, 123456789012345678901234567890e300, -0.5e-7, 0], "scripts": {"install": "sh x"}})",
         "`install` script shells out: sh x"},
    };
    for (const Case& c : cases) {
        auto findings = check(c.contents);
        if (c.message.empty()) {
            EXPECT_TRUE(findings.empty()) << c.contents;
        } else {
            ASSERT_EQ(findings.size(), 1u) << c.contents;
            EXPECT_EQ(findings[0].message, c.message) << c.contents;
        }
    }
}

TEST(PackageJson, ByteOrderMarkKeepsOffsetsIntoTheFile) {
    std::string contents = "\xEF\xBB\xBF{\"scripts\": {\"postinstall\": \"sh x\"}}";
    auto findings = check(contents);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].byte_offset, 16u);
    EXPECT_EQ(findings[0].col, 17u);
    EXPECT_EQ(findings[0].snippet, contents);
}

TEST(PackageJson, DeepNestingIsHarmless) {
    const size_t depth = 200000;
    std::string contents = "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') +
                           ", \"scripts\": {\"install\": \"sh x\"}}";
    EXPECT_EQ(check(contents).size(), 1u);
    EXPECT_TRUE(check(std::string(depth, '[')).empty());
    EXPECT_TRUE(check(std::string(depth, '"')).empty());
}

}  // namespace
}  // namespace tarnwick
