// Identifier and string-construction checks of the token pass, at the
// boundaries where they start or stop reporting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/identifiers.hpp"

using namespace tarnwick;

namespace {

// The six code languages that must each give the same four look-alike findings for the same text.
constexpr Language kCodeLanguages[] = {Language::Bash,       Language::C,         Language::Python,
                                       Language::Rust,       Language::TypeScript, Language::JavaScript};

// Runs the whole token pass on the text with an empty list of incoming findings and keeps only
// findings of one kind, in output order. The path is always "f", and the line index is built from
// the same text so that offsets map to the right lines.
std::vector<Finding> of_kind(Language lang, const std::string& text, SignalKind kind) {
    LineIndex index = LineIndex::build(text);
    std::vector<Finding> out;
    // The pass returns a temporary list, so its findings can be moved out.
    for (Finding& f : token::analyze("f", text, lang, index, {}))
        if (f.kind == kind) out.push_back(std::move(f));
    return out;
}

// Each copy is followed by a space, so every copy is a separate name. For example, repeat("a", 3)
// gives "a a a ".
std::string repeat(const std::string& word, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += word + " ";
    return out;
}

// Reduces findings to their messages so that a whole expected list, with its order and length, can
// be compared in one assertion.
std::vector<std::string> messages(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& f : findings) out.push_back(f.message);
    return out;
}

}  // namespace

// Of the six names in the text, only lIlI, O0O0, l1l1 and OOOO report. lIl and lIlO2 give nothing,
// which pins down where the check starts and stops.
TEST(IdentifierNarrowCharset, LookAlikeOnlyNames) {
    for (Language lang : kCodeLanguages) {
        SCOPED_TRACE(as_str(lang));
        auto found = of_kind(lang, "lIlI O0O0\nl1l1 OOOO lIl lIlO2", SignalKind::IdentifierNarrowCharset);
        ASSERT_EQ(found.size(), 4u);
        EXPECT_EQ(found[0].message, "identifier `lIlI` uses only visually confusable chars");
        EXPECT_EQ(found[0].byte_offset, 0u);
        EXPECT_EQ(found[2].byte_offset, 10u);
        EXPECT_EQ(found[2].line, 2u);
        EXPECT_EQ(found[2].severity, Severity::Warn);
        EXPECT_FLOAT_EQ(found[2].confidence, 0.55f);
        EXPECT_EQ(found[2].pass, PassKind::Token);
        // The snippet holds the whole text across both lines, not just the line of the name.
        EXPECT_EQ(found[2].snippet, "lIlI O0O0\nl1l1 OOOO lIl lIlO2");
    }
    // A leading $ in TypeScript or _ in Rust gives no finding, even though the rest of the name is
    // look-alikes.
    EXPECT_TRUE(of_kind(Language::TypeScript, "$O0O0", SignalKind::IdentifierNarrowCharset).empty());
    EXPECT_TRUE(of_kind(Language::Rust, "_l1l1", SignalKind::IdentifierNarrowCharset).empty());
}

// Worked numbers. Nineteen C names give nothing, while 19 a plus one 20-letter name give
// (19+20)/20 = 1.95. Bash with 18 a has only 19 names and gives nothing. TypeScript 12 a, 9 abc
// and 9 abcd make 30 names with mean 75/30 = 2.5, yet 12 of 30 single characters is 40% and
// reports. With 29 names, or with 11 of 30 (about 37%), nothing reports. In the Rust case, fn is
// conventional, so only if and a count: (2+1)/2 = 1.50 over 20.
TEST(IdentifierLowLength, Thresholds) {
    struct Case {
        Language lang;
        std::string text;
        // An empty message means the case expects no finding of this kind.
        std::string message;  // empty: no finding
    } cases[] = {
        // Conventional short names neither count nor look-alike-check; upper-case ones count.
        {Language::Python, repeat("i x _ id fn j k y z n m it", 10), ""},
        {Language::Python, repeat("I X", 10), "mean non-conventional identifier length 1.00 over 20 names"},
        {Language::C, repeat("a", 19), ""},
        {Language::C, repeat("a", 19) + "abcdefghijklmnopqrst", "mean non-conventional identifier length 1.95 over 20 names"},
        {Language::Bash, repeat("a", 18) + "abcdefghijklmnopqrst", ""},
        {Language::TypeScript, repeat("a", 12) + repeat("abc", 9) + repeat("abcd", 9),
         "12 of 30 non-conventional identifiers are single-character (40%)"},
        {Language::TypeScript, repeat("a", 12) + repeat("abc", 8) + repeat("abcd", 9), ""},  // 29 names
        {Language::TypeScript, repeat("a", 11) + repeat("abc", 10) + repeat("abcd", 9), ""},  // 11 of 30
        // Keywords count like any other name, every occurrence.
        {Language::Rust, repeat("fn if a", 10), "mean non-conventional identifier length 1.50 over 20 names"},
        // Exempt by language.
        {Language::Python, repeat("__init__ __name__ __ ___", 10) + repeat("a", 5), ""},
        {Language::Rust, repeat("_guard _", 20), ""},
        {Language::TypeScript, repeat("$ $a $O0O0", 20), ""},
        {Language::Python, repeat("$a", 20), "mean non-conventional identifier length 1.00 over 20 names"},  // `$` is skipped
        // Length in characters, not bytes.
        {Language::Python, repeat("\xC3\xA9", 20), "mean non-conventional identifier length 1.00 over 20 names"},
    };
    for (const Case& c : cases) {
        auto found = of_kind(c.lang, c.text, SignalKind::IdentifierLowLength);
        if (c.message.empty()) {
            EXPECT_TRUE(found.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0].message, c.message);
        EXPECT_EQ(found[0].severity, Severity::Info);
        EXPECT_FLOAT_EQ(found[0].confidence, 0.5f);
        EXPECT_EQ(found[0].byte_offset, 0u);
        EXPECT_EQ(found[0].line, 1u);
        EXPECT_EQ(found[0].col, 1u);
        EXPECT_EQ(found[0].snippet, "");
    }
}

// A chain reports only when its literals are all joined by + and the joined value contains a
// listed word. "evaluate" + "" reports `eval`, and "abevalx" does too. A variable or a comment
// between the literals, Python's implicit adjacency, Bash, or a value such as "abcd" gives
// nothing.
TEST(StringConcat, Chains) {
    struct Case {
        Language lang;
        std::string text;
        // The expected messages for one case, in order; an empty list means no finding.
        std::vector<std::string> messages;
    } cases[] = {
        {Language::Python, "x = \"ev\" + \"al\"", {"concatenated string reconstructs `eval`: \"eval\""}},
        {Language::Python, "\"ev\" + x + \"al\"", {}},
        {Language::Python, "\"e\" + \"v\" + \"al\"", {"concatenated string reconstructs `eval`: \"eval\""}},
        {Language::Python, "\"sys\" + 'tem'", {"concatenated string reconstructs `system`: \"system\""}},
        {Language::Python, "\"subpro\" + \"cess\"", {"concatenated string reconstructs `subprocess`: \"subprocess\""}},
        {Language::JavaScript, "'child_pro' + 'cess'",
         {"concatenated string reconstructs `child_process`: \"child_process\""}},
        {Language::Rust, "\"evaluate\" + \"\"", {"concatenated string reconstructs `eval`: \"evaluate\""}},
        {Language::TypeScript, "`ex` + `ec`", {"concatenated string reconstructs `exec`: \"exec\""}},
        {Language::C, "\"ev\" /* x */ + \"al\"", {}},
        // The table order decides, not the position in the text.
        {Language::C, "\"ev\" + \"al\" + \"ex\" + \"ec\"", {"concatenated string reconstructs `exec`: \"evalexec\""}},
        {Language::Bash, "\"ev\" + \"al\"", {}},
        {Language::Python, "\"ev\" \"al\"", {}},
        {Language::Python, "\"ab\" + \"cd\"", {}},
        // A chain is consumed whole: its tail is not a chain of its own.
        {Language::Python, "\"a\" + \"b\" + \"eval\" + \"x\"", {"concatenated string reconstructs `eval`: \"abevalx\""}},
        // Escapes appear as written, backslashes doubled in the preview; real tabs and invisible characters escaped.
        {Language::Python, "\"ev\\t\" + \"al\" + \"eval\"", {"concatenated string reconstructs `eval`: \"ev\\\\taleval\""}},
        {Language::Python, "\"\tev\" + \"al\xE2\x80\x8B\xCC\x81\" + \"'\\\"\"",
         {"concatenated string reconstructs `eval`: \"\\teval\\u{200b}\\u{301}'\\\\\\\"\""}},
    };
    // The whole message list is compared, so an extra or reordered finding also fails.
    for (const Case& c : cases) EXPECT_EQ(messages(of_kind(c.lang, c.text, SignalKind::StringConcatConstruction)), c.messages) << c.text;

    // Offset 4 is the opening quote of "ev" after "x = ", not the start of the line.
    auto found = of_kind(Language::Python, "x = \"ev\" + \"al\"", SignalKind::StringConcatConstruction);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].byte_offset, 4u);
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.65f);
    // Invalid UTF-8 in one literal of the chain: the chain is consumed without a finding.
    EXPECT_TRUE(of_kind(Language::Python, "\"ev\xFF\" + \"al\" + \"eval\"", SignalKind::StringConcatConstruction).empty());
}

// Previews keep at most 60 bytes of the value and, when cut, end with an ellipsis inside the
// quotes.
TEST(StringConcat, PreviewCut) {
    // 4 + 57 = 61 bytes, one more than the limit, so the preview holds "eval" plus 56 a.
    std::string sixty_one = "eval" + std::string(57, 'a');
    EXPECT_EQ(token::quoted_preview(sixty_one), "\"eval" + std::string(56, 'a') + "\u2026\"");
    // Exactly 60 bytes is not cut and gets no ellipsis.
    EXPECT_EQ(token::quoted_preview(sixty_one.substr(0, 60)), "\"" + sixty_one.substr(0, 60) + "\"");
    // Byte 60 inside a two-byte character: the preview stops before it.
    std::string wide = std::string(59, 'a') + "\xC3\xA9" + "b";
    EXPECT_EQ(token::quoted_preview(wide), "\"" + std::string(59, 'a') + "\u2026\"");
    // NUL, CR and LF come out as \0, \r and \n. The explicit length 5 keeps the embedded NUL in
    // the string.
    EXPECT_EQ(token::quoted_preview(std::string("a\0b\r\n", 5)), "\"a\\0b\\r\\n\"");
    EXPECT_EQ(token::quoted_preview("\xE2\x80\xAE\xC3\xA9 "), "\"\\u{202e}\xC3\xA9 \"");
}

TEST(UnicodeSurrogate, EscapesInScriptStrings) {
    // Offset 5 is the backslash of the first escape, right after "s = '".
    auto found = of_kind(Language::JavaScript, "s = '\\uDB40\\uDC01'", SignalKind::UnicodeSurrogate);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "surrogate pair \\uDB40\\uDC01 decodes to U+E0001 (invisible tag character)");
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.92f);
    EXPECT_EQ(found[0].byte_offset, 5u);

    struct Case {
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"'\\udb40\\udc7f'", {"surrogate pair \\uDB40\\uDC7F decodes to U+E007F (invisible tag character)"}},
        {"'\\uDB40\\uDC1F'", {"surrogate pair \\uDB40\\uDC1F (non-scalar Unicode codepoints in string literal)"}},
        {"'\\uD83D\\uDE00'", {"surrogate pair \\uD83D\\uDE00 (non-scalar Unicode codepoints in string literal)"}},
        {"'\\uD800x\\uDC00'",
         {"orphaned high surrogate \\uD800 (no matching low surrogate)",
          "orphaned low surrogate \\uDC00 (no preceding high surrogate)"}},
        {"`\\uD800\\uD800\\uDC00`",
         {"orphaned high surrogate \\uD800 (no matching low surrogate)",
          "surrogate pair \\uD800\\uDC00 (non-scalar Unicode codepoints in string literal)"}},
        {"'\\u{1F600}' '\\uD80' '\\u0041'", {}},
        {"'\\\\uD800'", {"orphaned high surrogate \\uD800 (no matching low surrogate)"}},  // escaped backslash not seen
    };
    // Every case is lexed as TypeScript, so both quote and backtick strings are covered.
    for (const Case& c : cases)
        EXPECT_EQ(messages(of_kind(Language::TypeScript, c.text, SignalKind::UnicodeSurrogate)), c.messages) << c.text;
    // The same escapes in the other four code languages give no surrogate finding at all.
    for (Language lang : {Language::Python, Language::C, Language::Rust, Language::Bash})
        EXPECT_TRUE(of_kind(lang, "'\\uDB40\\uDC01' \"\\uD800\"", SignalKind::UnicodeSurrogate).empty());
    // A lone orphan is weighed lower than a pair: Info at 0.65 against Warn at 0.92.
    auto info = of_kind(Language::TypeScript, "'\\uD800'", SignalKind::UnicodeSurrogate);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].severity, Severity::Info);
    EXPECT_FLOAT_EQ(info[0].confidence, 0.65f);
}
