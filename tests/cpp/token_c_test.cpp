// C checks of the token pass: macros, format writes, embedded NULs,
// confusable identifiers, decorative layout and line continuations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/c_checks.hpp"
#include "token/c_layout.hpp"

using namespace tarnwick;

namespace {

// Runs the whole token pass over the text under the name "f.c", with a fresh LineIndex built from
// that same text and an empty last argument, then keeps only findings of the asked kind, in the
// order analyze returned them. Language defaults to C, so a caller passes another language only to
// show that the C checks stay silent.
std::vector<Finding> of_kind(const std::string& text, SignalKind kind, Language lang = Language::C) {
    LineIndex index = LineIndex::build(text);
    std::vector<Finding> out;
    for (Finding& f : token::analyze("f.c", text, lang, index, {}))
        if (f.kind == kind) out.push_back(std::move(f));
    return out;
}

// Keeps order and duplicates, so comparing against a vector checks the count, the order and the
// wording of the findings together.
std::vector<std::string> messages(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& f : findings) out.push_back(f.message);
    return out;
}

// Like messages, keeps order and duplicates, so a vector compare also checks how many findings
// there are and where each one starts.
std::vector<uint64_t> offsets(const std::vector<Finding>& findings) {
    std::vector<uint64_t> out;
    for (const Finding& f : findings) out.push_back(f.byte_offset);
    return out;
}

// An empty messages vector means the text must yield no finding of the kind under check.
struct Case {
    std::string text;
    std::vector<std::string> messages;
};

// Each case is checked on its own, and on a mismatch the source text is printed after the failure
// so the failing case can be found.
void expect_messages(SignalKind kind, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(messages(of_kind(c.text, kind)), c.messages) << c.text;
}

}  // namespace

// Only names of one or two characters count as aliases, and the replacement must be exactly one
// whole sensitive name. Longer names, names with extra characters, other letter case,
// function-like macros, calls, empty defines, continued lines and bytes that are not valid UTF-8
// all stay silent.
TEST(MacroAlias, ShortNamesForSensitiveCalls) {
    expect_messages(SignalKind::MacroAlias, {
        {"#define X system\n", {"1-char macro `X` aliases sensitive name `system`"}},
        {"#define ab execve", {"2-char macro `ab` aliases sensitive name `execve`"}},
        {"#  define X fork\n", {"1-char macro `X` aliases sensitive name `fork`"}},
        {"  #\tdefine\tX \xC2\xA0 fork  \n", {"1-char macro `X` aliases sensitive name `fork`"}},  // Unicode white space
        {"#define abc system\n", {}},
        {"#define X mysystem\n#define X system2\n#define X System\n", {}},
        {"// define X fork\n#define X system()\n#define X(a) system\n#define X\n", {}},
        {"#define X \\\nsystem\n", {}},   // the continued line has three words
        {"#define X sys\xFFtem\n", {}},   // not UTF-8
        {"#defineX system\n#undef X\n", {}},
    });
    auto found = of_kind("int a;\n#define X system\n", SignalKind::MacroAlias);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].byte_offset, 7u);
    EXPECT_EQ(found[0].line, 2u);
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.65f);
    // The same directive in Python yields nothing, because the check runs only for C.
    EXPECT_TRUE(of_kind("#define X system\n", SignalKind::MacroAlias, Language::Python).empty());
}

// Function-like redefinitions count when the parameter list closes. Empty bodies, a differently
// cased name such as If, and longer names that merely start with a keyword are not reported.
TEST(MacroKeywordOverride, RedefinedKeywords) {
    expect_messages(SignalKind::MacroKeywordOverride, {
        {"#define if while\n", {"`#define if` rebinds the reserved C keyword `if`"}},
        {"#define while(x) for(;;)\n", {"`#define while` rebinds the reserved C keyword `while`"}},
        {"#define int /* */\n", {"`#define int` rebinds the reserved C keyword `int`"}},
        {"#define while(x)\n#define const\n#define const   \n#define If 1\n#define integer 1\n", {}},
        {"#define while(x \n", {}},  // no closing parenthesis
        {"#define (x) 1\n", {}},
    });
    // The text has no trailing newline, and sizeof is treated as a keyword here too.
    auto found = of_kind("#define sizeof 4", SignalKind::MacroKeywordOverride);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.85f);
    EXPECT_EQ(found[0].severity, Severity::Warn);
}

// Each expected entry is the offset of the directive and its text. A `*` width or precision counts
// only in its positional `*N$` form, and `%%` is a literal percent sign. Per the cases, a bare `$`
// is reported only when a length modifier sits between it and `n`: "$ln" is reported at offset 5,
// but "$n" is not.
TEST(FormatStringWrite, Scanner) {
    using W = token::FormatWrite;
    // An empty found list means the text holds no memory-writing directive.
    struct ScanCase {
        std::string text;
        std::vector<W> found;
    } cases[] = {
        {"%n", {{0, "%n"}}},
        {"%5$hhn", {{0, "%5$hhn"}}},
        {"%-08.3ln", {{0, "%-08.3ln"}}},
        {"%1$*2$.*3$n", {{0, "%1$*2$.*3$n"}}},
        {"%*5$n %.*5$n", {{0, "%*5$n"}, {6, "%.*5$n"}}},
        {"%*5n %.*5n", {}},
        {"%%n", {}},
        {"%d%n", {{2, "%n"}}},
        {"%s %n %n", {{3, "%n"}, {6, "%n"}}},
        {"cost $ln", {{5, "$ln"}}},
        {"$n $hd $", {}},
        {"%", {}},
        {"%5", {}},
        {"%yn", {}},
        {"%'+ #zjn", {{0, "%'+ #zjn"}}},
        {"%5$", {}},
        {"%lln%", {{0, "%lln"}}},
    };
    // The scanner is called on the raw text with no literal detection, so offsets count from the
    // start of c.text.
    for (const ScanCase& c : cases) EXPECT_EQ(token::scan_format_writes(c.text), c.found) << c.text;
}

// The offset is that of the `%`: `printf("` is 8 bytes, so the finding lands at offset 8.
TEST(FormatStringWrite, Findings) {
    auto found = of_kind("printf(\"%n\", &x);", SignalKind::FormatStringWrite);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "printf format directive `%n` writes to memory (in string literal)");
    EXPECT_EQ(found[0].byte_offset, 8u);
    EXPECT_EQ(found[0].severity, Severity::Critical);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.9f);

    // In a define, comments are blanked before scanning, the separator after `define` must be a
    // space or tab (a vertical tab or a non-breaking space fails), and `#if` is not scanned.
    // L-prefixed strings count, but character literals do not. Findings come out in source order,
    // mixing both contexts.
    expect_messages(SignalKind::FormatStringWrite, {
        {"#define W \"%hn\"\n", {"printf format directive `%hn` writes to memory (in macro definition)"}},
        {"#  define\tW \"%n\"\n", {"printf format directive `%n` writes to memory (in macro definition)"}},
        {"#define W x /* %n */\n", {}},
        {"#define W \"a//b %n\"\n", {}},
        {"#define\vW \"%n\"\n", {}},
        {"#define\xC2\xA0W \"%n\"\n", {}},
        {"#if \"%n\"\n", {}},
        {"L\"%n\" '%n'", {"printf format directive `%n` writes to memory (in string literal)"}},
        {"x(\"%n\");\n#define W \"%n\"\ny(\"%n\");",
         {"printf format directive `%n` writes to memory (in string literal)",
          "printf format directive `%n` writes to memory (in macro definition)",
          "printf format directive `%n` writes to memory (in string literal)"}},
    });
    // Byte 11 is the `%`, right after the opening quote that follows `#define W `.
    EXPECT_EQ(offsets(of_kind("#define W \"%hn\"", SignalKind::FormatStringWrite)), std::vector<uint64_t>{11});
    // The comment before the string is blanked, not removed, so the offset is still 17, the `%` in
    // the original text.
    EXPECT_EQ(offsets(of_kind("#define W /* */ \"%n\"", SignalKind::FormatStringWrite)), std::vector<uint64_t>{17});
    EXPECT_EQ(token::blank_c_comments("a/*b*/c//d\ne/*"), "a     c   \ne  ");
    EXPECT_EQ(token::blank_c_comments("/*/x"), "    ");
}

// Offset 8 is the backslash of `\0` (`s = "abc` takes bytes 0 to 7). The "3 more bytes" are the
// source bytes `def` that follow the escape.
TEST(EmbeddedNul, Literals) {
    auto found = of_kind("s = \"abc\\0def\";", SignalKind::EmbeddedNulInString);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "string literal contains an embedded NUL followed by 3 more bytes of source");
    EXPECT_EQ(found[0].byte_offset, 8u);
    EXPECT_EQ(found[0].snippet, "s = \"abc\\0def\";");  // taken around the literal's start
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.85f);

    // Only trailing blanks and further NUL escapes after the NUL are not payload. An escape such
    // as `\n` is payload, and the count is of source bytes (two spaces plus the two bytes of `\n`
    // give 4). Octal escapes take at most three digits, so `\0000` leaves one `0` of payload. A
    // hex escape reads every hex digit that follows, so `\x00A` is a single NUL. Character
    // literals are ignored.
    expect_messages(SignalKind::EmbeddedNulInString, {
        {"\"abc\\0\" \"abc\\0   \"", {}},
        {"\"abc\\0  \\n\"", {"string literal contains an embedded NUL followed by 4 more bytes of source"}},
        {"\"a\\x00\\x41\" \"a\\x00A\" \"a\\012b\" \"a\\0\\0\\x0\"", {}},
        {"\"a\\00b\"", {"string literal contains an embedded NUL followed by 1 more bytes of source"}},
        {"\"a\\000b\"", {"string literal contains an embedded NUL followed by 1 more bytes of source"}},
        {"\"a\\0000\"", {"string literal contains an embedded NUL followed by 1 more bytes of source"}},
        {"\"\\0x\\0y\"", {"string literal contains an embedded NUL followed by 4 more bytes of source"}},
        {"\"\\x\\0z\"", {"string literal contains an embedded NUL followed by 1 more bytes of source"}},
        {"\"a\\0\\", {"string literal contains an embedded NUL followed by 1 more bytes of source"}},
        {"'\\0a'", {}},
    });
    // One literal yields one finding, at its first NUL escape (offset 1), even though it holds
    // two.
    EXPECT_EQ(offsets(of_kind("\"\\0x\\0y\"", SignalKind::EmbeddedNulInString)), std::vector<uint64_t>{1});
    // The cases show that NUL escapes, blanks (space, tab, CR, LF, form feed) and `\1` or `\x1`
    // before a blank count as no payload. A vertical tab, a non-hex byte after a hex escape, and a
    // lone trailing backslash all count as payload.
    EXPECT_FALSE(token::content_after_has_payload("\\x00", 0));
    EXPECT_FALSE(token::content_after_has_payload(" \t\r\n\f\\1\\x1", 0));
    EXPECT_TRUE(token::content_after_has_payload("\v", 0));
    EXPECT_FALSE(token::content_after_has_payload("\\x1 ", 0));
    EXPECT_TRUE(token::content_after_has_payload("\\x1g", 0));
    EXPECT_TRUE(token::content_after_has_payload("\\", 0));
}

// A literal of many NUL escapes with nothing after them: once the rest of a
// literal holds no payload, no later NUL escape in it can have any either, so
// the walk must not look at that rest again for each escape.
TEST(EmbeddedNul, LongRunsOfNulEscapesStayLinear) {
    // Each unit is repeated until the body reaches 64 KiB, giving tens of thousands of NUL escapes
    // per literal.
    for (std::string unit : {"\\0", "\\0 ", "\\x0", "\\000\\x00\t"}) {
        std::string body;
        while (body.size() < (64u << 10)) body += unit;
        // With nothing after the escapes, there is no finding. Adding `z` gives one finding at
        // offset 5, the first backslash after `s = "`.
        EXPECT_TRUE(of_kind("s = \"" + body + "\";", SignalKind::EmbeddedNulInString).empty()) << unit;
        auto found = of_kind("s = \"" + body + "z\";", SignalKind::EmbeddedNulInString);
        ASSERT_EQ(found.size(), 1u) << unit;
        EXPECT_EQ(found[0].byte_offset, 5u);
    }
}

// An identifier must start with an ASCII letter or underscore and go on with ASCII letters, digits
// or underscores. An empty string and non-ASCII bytes are rejected.
TEST(SimpleIdentifier, Shape) {
    EXPECT_TRUE(token::is_simple_identifier("_a1"));
    EXPECT_TRUE(token::is_simple_identifier("X"));
    EXPECT_FALSE(token::is_simple_identifier(""));
    EXPECT_FALSE(token::is_simple_identifier("1a"));
    EXPECT_FALSE(token::is_simple_identifier("a-b"));
    EXPECT_FALSE(token::is_simple_identifier("\xC3\xA9"));
}

// Three spellings share one skeleton, and that yields one finding, placed at the earliest name
// (`int ` is 4 bytes, so offset 4).
TEST(ConfusableCollision, Groups) {
    auto found = of_kind("int l0 = 1; int lO = 2; int lo = 3;", SignalKind::IdentifierConfusableCollision);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "two identifiers collapse to visual skeleton `|o` (0/O/o and 1/l/I are confusable)");
    EXPECT_EQ(found[0].byte_offset, 4u);
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.8f);

    // No finding for letter-only swaps (Il/lI), a name with no partner, names whose skeletons
    // differ, unrelated names, or one spelling repeated.
    EXPECT_TRUE(of_kind("Il lI; x1; l O; foo bar; l0 l0", SignalKind::IdentifierConfusableCollision).empty());
    // Groups come out in the order of their earliest names, the earliest name of a group being any of its members.
    auto two = of_kind("b1 = c0; cO = 1; bl = 2; c0 = 3;", SignalKind::IdentifierConfusableCollision);
    // Two groups: {b1, bl} starts at 0 and {c0, cO} at 5 (c0 comes first, ahead of cO). So the
    // `b|` group is reported first.
    EXPECT_EQ(offsets(two), (std::vector<uint64_t>{0, 5}));
    EXPECT_EQ(messages(two)[0], "two identifiers collapse to visual skeleton `b|` (0/O/o and 1/l/I are confusable)");
    // The same names in Python are not checked.
    EXPECT_TRUE(of_kind("int l0, lO;", SignalKind::IdentifierConfusableCollision, Language::Python).empty());

    // O maps to one byte, and 1 and l both map to another, which is what lets l0 and lO or b1 and
    // bl collapse together.
    EXPECT_EQ(token::visual_skeleton("xO1l"), "x\x02\x01\x01");
    // Across these cases, a group counts only when a digit faces a letter at a differing place and
    // there are at least two names.
    EXPECT_TRUE(token::is_confusable_group({{"l0", 0}, {"lO", 5}}));
    EXPECT_FALSE(token::is_confusable_group({{"Il", 0}, {"lI", 5}}));
    EXPECT_FALSE(token::is_confusable_group({{"l0", 0}}));
    EXPECT_FALSE(token::is_confusable_group({{"a0", 0}, {"a1", 5}}));  // digits only at the differing place
}

namespace {

// A decorated line: code, a gap of `w1` blanks, code, a gap of `w2` blanks, code.
std::string decorated(char first, size_t w1, size_t w2) {
    // For example, decorated('a', 4, 6) gives "a=1;    y=2;      z();\n": two gaps of at least
    // four blanks between code tokens.
    return std::string(1, first) + "=1;" + std::string(w1, ' ') + "y=2;" + std::string(w2, ' ') + "z();\n";
}

// Lines with single spaces only, so they add to the line count without being decorated.
std::string plain_lines(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "x = " + std::to_string(i) + ";\n";
    return out;
}

// Every line starts with a different letter, so the first-byte rule stays quiet. The first gap
// always starts at column 4, while the second moves with i (column 12+i), so the gap columns vary.
std::string decorated_lines(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += decorated(static_cast<char>('a' + i), 4 + i, 6 + 2 * i);
    return out;
}

}  // namespace

TEST(DecorativeLayout, Thresholds) {
    auto found = of_kind("\n  \t\n" + decorated_lines(6) + plain_lines(14), SignalKind::WhitespaceAnomaly);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message,
              "6/20 lines (30%) have decorative internal whitespace layout (\u22652 runs of \u22654 spaces between code "
              "tokens)");
    EXPECT_EQ(found[0].byte_offset, 5u);
    EXPECT_EQ(found[0].line, 3u);
    EXPECT_EQ(found[0].col, 1u);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.7f);

    // 6/19 is still above 30%, yet nothing is reported, so fewer than 20 counted lines suppress
    // the check.
    EXPECT_TRUE(of_kind(decorated_lines(6) + plain_lines(13), SignalKind::WhitespaceAnomaly).empty());  // 19 lines
    EXPECT_TRUE(of_kind(decorated_lines(4) + plain_lines(16), SignalKind::WhitespaceAnomaly).empty());  // 4 decorated
    EXPECT_TRUE(of_kind(decorated_lines(6) + plain_lines(15), SignalKind::WhitespaceAnomaly).empty());  // 6/21 < 0.3

    // First-byte share: 7 of 10 lines beginning with `x` is too many; 6 of 10 is not.
    std::string seven;
    // Seven of the ten decorated lines start with `x`, which is over the allowed share, so no
    // finding.
    for (int i = 0; i < 10; ++i) seven += decorated(i < 7 ? 'x' : static_cast<char>('a' + i), 4 + i, 30 + 2 * i);
    EXPECT_TRUE(of_kind(seven + plain_lines(10), SignalKind::WhitespaceAnomaly).empty());
    std::string six;
    for (int i = 0; i < 10; ++i) six += decorated(i < 6 ? 'x' : static_cast<char>('a' + i), 4 + i, 30 + 2 * i);
    // With six of ten starting with `x`, the share is allowed and one finding appears.
    EXPECT_EQ(of_kind(six + plain_lines(10), SignalKind::WhitespaceAnomaly).size(), 1u);

    // Gap columns: all gaps at two columns; 20 gaps pass (2/20 = 0.1), 22 do not.
    auto same_columns = [](size_t lines) {
        std::string out;
        for (size_t i = 0; i < lines; ++i) {
            std::string line = std::string(1, static_cast<char>('a' + i)) + "=1;";
            line += std::string(4, ' ');  // gap at column 4
            line += "yy=22;" + std::string(5, ' ') + "z;\n";
            out += line;
        }
        return out;
    };
    // 10 lines give 20 gaps in 2 columns, a ratio of 0.1, and one finding. 11 lines give 22 gaps,
    // 2/22 is below 0.1, and there is no finding.
    EXPECT_EQ(of_kind(same_columns(10) + plain_lines(10), SignalKind::WhitespaceAnomaly).size(), 1u);
    EXPECT_TRUE(of_kind(same_columns(11) + plain_lines(10), SignalKind::WhitespaceAnomaly).empty());
}

TEST(DecorativeLayout, WhatCountsAsAGap) {
    // Blanks inside strings and comments, indentation, trailing blanks and 3-blank runs never count.
    auto lines = [](const std::string& line) {
        std::string out;
        for (int i = 0; i < 10; ++i) out += std::string(1, static_cast<char>('a' + i)) + line + "\n";
        return out + plain_lines(10);
    };
    // The wide runs are inside a string literal, so there is no gap.
    EXPECT_TRUE(of_kind(lines("(\"a      b      c\");"), SignalKind::WhitespaceAnomaly).empty());
    // Three-blank runs are too short to count.
    EXPECT_TRUE(of_kind(lines("=1;   y=2;   z=3;"), SignalKind::WhitespaceAnomaly).empty());
    // The run before the comment is the only gap, since the blanks after it are trailing, and one
    // gap is fewer than two.
    EXPECT_TRUE(of_kind(lines("=1;    /* a */  \t  "), SignalKind::WhitespaceAnomaly).empty());
    std::string indented;
    // The eight-space indent is not a gap, which leaves one gap per line.
    for (int i = 0; i < 10; ++i) indented += "        " + std::string(1, static_cast<char>('a' + i)) + "=1;    y;\n";
    EXPECT_TRUE(of_kind(indented + plain_lines(10), SignalKind::WhitespaceAnomaly).empty());
    // Code then a trailing comment: that gap counts.
    EXPECT_EQ(of_kind(lines("=1;      y;      // note"), SignalKind::WhitespaceAnomaly).size(), 1u);
    // Tabs are blanks too.
    EXPECT_EQ(of_kind(lines("=1;\t\t\t\ty;  \t  z;"), SignalKind::WhitespaceAnomaly).size(), 1u);
}

// Flagged when the backslash follows a comparison operator (blanks may come between), an open or
// close bracket, or an identifier, digit or underscore byte. Not flagged after `+`, `=`, `)` or
// `;`, in preprocessor lines, strings or comments, before a CR, at the start of a line, or after
// blanks only.
TEST(LineContinuation, MidExpression) {
    expect_messages(SignalKind::LineContinuationInCode, {
        {"a = b ==\\\nc;", {"backslash line continuation mid-expression (IOCCC-style obfuscation)"}},
        {"a = b !=  \t\\\nc; a <=\\\nb; a >= \\\nb;",
         {"backslash line continuation mid-expression (IOCCC-style obfuscation)",
          "backslash line continuation mid-expression (IOCCC-style obfuscation)",
          "backslash line continuation mid-expression (IOCCC-style obfuscation)"}},
        {"a = b +\\\nc; a =\\\nb; f(x)\\\n; g;\\\n", {}},
        {"f(\\\n", {"backslash line continuation mid-expression (IOCCC-style obfuscation)"}},
        {"x[\\\n1]; y]\\\n; count\\\n; 9\\\n; _\\\n",
         {"backslash line continuation mid-expression (IOCCC-style obfuscation)",
          "backslash line continuation mid-expression (IOCCC-style obfuscation)",
          "backslash line continuation mid-expression (IOCCC-style obfuscation)",
          "backslash line continuation mid-expression (IOCCC-style obfuscation)",
          "backslash line continuation mid-expression (IOCCC-style obfuscation)"}},
        {"#define M(a) a \\\n+1\n", {}},
        {"s = \"ab\\\ncd\";", {}},
        {"/* x\\\n */ // y\\\n", {}},
        {"count\\\r\n", {}},
        {"\\\nx", {}},
        {"x;\n  \\\n", {}},
        {"=\\\n", {}},
        {"\\", {}},
    });
    // The offset is that of the backslash (`a = f(` is 6 bytes), and the snippet spans both
    // physical lines.
    auto found = of_kind("a = f(\\\nb);", SignalKind::LineContinuationInCode);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].byte_offset, 6u);
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.75f);
    EXPECT_EQ(found[0].snippet, "a = f(\\\nb);");
}

TEST(CChecks, OnlyForC) {
    // One trigger per C check: an alias, a keyword rebinding, a `%n`, an embedded NUL and a
    // mid-expression continuation, in that source order.
    std::string text = "#define X system\n#define if while\nprintf(\"%n\");\n\"a\\0b\";\nx = f(\\\ny);\n";
    // For each non-C language, none of the five kinds may show up in the output.
    for (Language lang : {Language::Python, Language::Rust, Language::TypeScript, Language::Bash}) {
        LineIndex index = LineIndex::build(text);
        for (const Finding& f : token::analyze("f", text, lang, index, {})) {
            EXPECT_NE(f.kind, SignalKind::MacroAlias);
            EXPECT_NE(f.kind, SignalKind::MacroKeywordOverride);
            EXPECT_NE(f.kind, SignalKind::FormatStringWrite);
            EXPECT_NE(f.kind, SignalKind::EmbeddedNulInString);
            EXPECT_NE(f.kind, SignalKind::LineContinuationInCode);
        }
    }
    // In C the checks follow the fixed order, whatever the offsets.
    LineIndex index = LineIndex::build(text);
    std::vector<SignalKind> kinds;
    // In C, analyze returns exactly these five findings, one per check, in the order the checks
    // run.
    for (const Finding& f : token::analyze("f", text, Language::C, index, {})) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, (std::vector<SignalKind>{SignalKind::MacroAlias, SignalKind::MacroKeywordOverride,
                                              SignalKind::FormatStringWrite, SignalKind::EmbeddedNulInString,
                                              SignalKind::LineContinuationInCode}));
}
