/*
 * Tests the unicode analyser of the raw pass. It covers single bidi-control, zero-width and
 * invisible characters, lines whose invisible tag and variation-selector characters may spell a
 * hidden payload, the script table, and identifiers that mix scripts or hold look-alike letters.
 * Any invalid UTF-8 byte turns the whole analyser off, and zero-width findings are listed before
 * invisible-character ones wherever they sit. The last test checks the analyser's identifier walk
 * against a plain walk over every character built on ICU's character properties.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <unicode/uchar.h>

#include "raw/unicode.hpp"

using namespace tarnwick;
using raw::unicode::Script;

namespace {

std::vector<Finding> run(const std::string& text) {
    return raw::unicode::analyze("f.py", text, LineIndex::build(text));
}

std::string utf8(char32_t c) {
    std::string out;
    util::append_utf8(out, c);
    return out;
}

// Maps each ASCII byte to the tag character U+E0000 plus that byte, so 'a' (0x61) becomes U+E0061,
// four bytes in UTF-8.
std::string tags(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += utf8(0xE0000 + static_cast<unsigned char>(c));
    return out;
}

}  // namespace

TEST(RawUnicode, BidiAndZeroWidth) {
    struct Case {
        std::string text;
        uint64_t offset, line, col;
        SignalKind kind;
        Severity severity;
        float confidence;
        std::string message;
    } cases[] = {
        {"x = 1 # \u202e fdp\n", 8, 1, 9, SignalKind::UnicodeBidi, Severity::Critical, 0.98f,
         "U+202E RIGHT-TO-LEFT OVERRIDE in source"},
        {"a\n\u2066b", 2, 2, 1, SignalKind::UnicodeBidi, Severity::Critical, 0.98f,
         "U+2066 LEFT-TO-RIGHT ISOLATE in source"},
        {"a\u2069", 1, 1, 2, SignalKind::UnicodeBidi, Severity::Critical, 0.98f,
         "U+2069 POP DIRECTIONAL ISOLATE in source"},
        {"a\n\ufeffb", 2, 2, 1, SignalKind::UnicodeZeroWidth, Severity::Warn, 0.75f,
         "U+FEFF ZERO WIDTH NO-BREAK SPACE (BOM) in source"},
        {"\ufeffa\u200db", 4, 1, 5, SignalKind::UnicodeZeroWidth, Severity::Warn, 0.75f,
         "U+200D ZERO WIDTH JOINER in source"},
        {"soft\u00adhyphen", 4, 1, 5, SignalKind::UnicodeZeroWidth, Severity::Warn, 0.75f,
         "U+00AD SOFT HYPHEN in source"},
    };
    // Columns count bytes. In the fifth case the leading BOM (which gives no finding of its own)
    // and the a fill offsets 0 to 3, so the ZWJ is at offset 4, column 5. Bidi controls are
    // critical at 0.98; zero-width characters warn at 0.75.
    for (const auto& c : cases) {
        auto found = run(c.text);
        ASSERT_EQ(found.size(), 1u) << c.text;
        const Finding& f = found[0];
        EXPECT_EQ(f.byte_offset, c.offset) << c.text;
        EXPECT_EQ(f.line, c.line) << c.text;
        EXPECT_EQ(f.col, c.col) << c.text;
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.severity, c.severity) << c.text;
        EXPECT_EQ(f.confidence, c.confidence) << c.text;
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.snippet, c.text);  // 80-byte window holds these short texts whole
    }
    // A byte-order mark at offset 0 gives nothing; one invalid byte turns everything off.
    EXPECT_TRUE(run("\ufeffx = 1\n").empty());
    EXPECT_TRUE(run("x = 1 # \u202e fdp\n\xff").empty());
    EXPECT_TRUE(run("plain ascii text with \"quotes\"\n").empty());
}

TEST(RawUnicode, InvisibleCharacterNames) {
    struct Case {
        char32_t cp;
        std::string message;
    } cases[] = {
        {0xE0041, "U+E0041 TAG 'A' in source"},
        {0xE0027, "U+E0027 TAG '\\'' in source"},
        {0xE005C, "U+E005C TAG '\\\\' in source"},
        {0xE0020, "U+E0020 TAG ' ' in source"},
        {0xE0001, "U+E0001 LANGUAGE TAG in source"},
        {0xE007F, "U+E007F CANCEL TAG in source"},
        {0xFE00, "U+FE00 VARIATION SELECTOR-1 (invisible payload carrier) in source"},
        {0xFE0F, "U+FE0F VARIATION SELECTOR-16 (invisible payload carrier) in source"},
        {0xE0100,
         "U+E0100 VARIATION SELECTOR SUPPLEMENT (invisible payload carrier, encodes byte 0x10) in source"},
        {0xE01EF,
         "U+E01EF VARIATION SELECTOR SUPPLEMENT (invisible payload carrier, encodes byte 0xFF) in source"},
    };
    // Each code point placed alone after x is one warn finding at 0.9 in column 2. A supplement
    // selector stands for its code point minus U+E00F0, so U+E0100 is byte 0x10 and U+E01EF is
    // byte 0xFF, while U+FE00 to U+FE0F stand for bytes 0 to 15, as the payload cases show.
    for (const auto& c : cases) {
        auto found = run("x" + utf8(c.cp) + "\n");
        ASSERT_EQ(found.size(), 1u) << c.message;
        EXPECT_EQ(found[0].kind, SignalKind::UnicodeInvisible);
        EXPECT_EQ(found[0].severity, Severity::Warn);
        EXPECT_EQ(found[0].confidence, 0.9f);
        EXPECT_EQ(found[0].col, 2u);
        EXPECT_EQ(found[0].message, c.message);
    }
}

TEST(RawUnicode, InvisiblePayloadPerLine) {
    // Three on a line: one warn finding each.
    auto found = run("a" + tags("abc") + "\n");
    // The tags start after the a at offset 1 and take four bytes each, so the third is at 9; three
    // on one line stay separate warn findings.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].byte_offset, 9u);
    EXPECT_EQ(found[2].message, "U+E0063 TAG 'c' in source");

    // When every character stands for a byte (a tag stands for its code point minus U+E0000) and
    // the bytes form valid UTF-8, the message quotes the decoded text, escaping controls, quotes,
    // backslashes and U+202E. A language tag among them, or an invalid byte sequence, leaves only
    // the count.
    struct Case {
        std::string line;
        std::string message;
    } cases[] = {
        {tags("hi!!"), "4 invisible characters encode hidden payload: \"hi!!\""},
        {tags("hi!!") + utf8(0xE0001), "5 invisible tag characters on this line (possible encoded payload)"},
        // Variation selectors carry the low bytes; control bytes come out as escapes.
        {utf8(0xFE01) + utf8(0xE0100) + tags("hi"), "4 invisible characters encode hidden payload: \"\\u{1}\\u{10}hi\""},
        {utf8(0xFE00) + utf8(0xFE09) + utf8(0xFE0D) + utf8(0xFE0A) + tags("\"\\"),
         "6 invisible characters encode hidden payload: \"\\0\\t\\r\\n\\\"\\\\\""},
        // U+202E (E2 80 AE) smuggled through the supplement: escaped, never written as itself.
        {utf8(0xE00F0 + 0xE2) + utf8(0xE00F0 + 0x80) + utf8(0xE00F0 + 0xAE) + tags("x"),
         "4 invisible characters encode hidden payload: \"\\u{202e}x\""},
        {tags("abc") + utf8(0xE007F), "4 invisible characters encode hidden payload: \"abc\\u{7f}\""},
        // A lone 0x80 is not UTF-8.
        {tags("abc") + utf8(0xE00F0 + 0x80), "4 invisible tag characters on this line (possible encoded payload)"},
    };
    for (const auto& c : cases) {
        found = run("ab\nx = '" + c.line + "'\n");
        ASSERT_EQ(found.size(), 1u) << c.message;
        EXPECT_EQ(found[0].kind, SignalKind::UnicodeInvisible);
        EXPECT_EQ(found[0].severity, Severity::Critical);
        EXPECT_EQ(found[0].confidence, 0.99f);
        EXPECT_EQ(found[0].byte_offset, 8u);
        EXPECT_EQ(found[0].line, 2u);
        EXPECT_EQ(found[0].col, 6u);
        EXPECT_EQ(found[0].message, c.message);
    }

    // Lines are counted separately: two lines of two give four warn findings,
    // and phase 1 findings come before phase 2 ones whatever their place.
    found = run(tags("ab") + "\n" + tags("cd") + "\n\u200b\n");
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].kind, SignalKind::UnicodeZeroWidth);
    EXPECT_EQ(found[1].line, 1u);
    EXPECT_EQ(found[4].line, 2u);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(found[i].severity, Severity::Warn);
}

TEST(RawUnicode, ScriptTable) {
    struct Case {
        char32_t cp;
        Script script;
    } cases[] = {
        {'q', Script::Latin},       {0x00B5, Script::Latin},    {0x03BC, Script::Latin},
        {0x024F, Script::Latin},    {0x1E9E, Script::Latin},    {0x03B1, Script::Greek},
        {0x1F00, Script::Greek},    {0x0430, Script::Cyrillic}, {0xA640, Script::Cyrillic},
        {0x0531, Script::Armenian}, {0x05D0, Script::Hebrew},   {0x0750, Script::Arabic},
        {0x4E2D, Script::Han},      {0x3042, Script::Hiragana}, {0x30A2, Script::Katakana},
        {0xAC00, Script::Hangul},   {0x0E01, Script::Other},
    };
    // U+00B5 and U+03BC both map to Latin, so a micro sign beside Latin letters is not
    // mixed-script; code points outside the table fall to Other.
    for (const auto& c : cases) EXPECT_EQ(raw::unicode::script_of(c.cp), c.script) << std::hex << unsigned(c.cp);
    EXPECT_EQ(raw::unicode::as_str(Script::Katakana), "Katakana");
}

TEST(RawUnicode, Identifiers) {
    struct Expect {
        SignalKind kind;
        uint64_t offset;
        std::string message;
    };
    struct Case {
        std::string text;
        std::vector<Expect> findings;
    } cases[] = {
        {"x = v\u0430lue\n",
         {{SignalKind::UnicodeMixedScript, 4, "identifier `v\u0430lue` mixes scripts: Latin + Cyrillic"},
          {SignalKind::UnicodeHomoglyph, 4, "identifier `v\u0430lue` contains homoglyph candidates: \u0430 (0430)\u2192a"}}},
        {"\u03bcs = 1\n", {}},  // micro sign counts as Latin
        {"\u0396eta\n",
         {{SignalKind::UnicodeMixedScript, 0, "identifier `\u0396eta` mixes scripts: Latin + Greek"},
          {SignalKind::UnicodeHomoglyph, 0, "identifier `\u0396eta` contains homoglyph candidates: \u0396 (0396)\u2192Z"}}},
        // Five look-alikes (one repeated): only the first four are listed.
        {"\u0441\u043e\u0440\u043e\u0445",
         {{SignalKind::UnicodeHomoglyph, 0,
           "identifier `\u0441\u043e\u0440\u043e\u0445` contains homoglyph candidates: \u0441 (0441)\u2192c, "
           "\u043e (043E)\u2192o, \u0440 (0440)\u2192p, \u043e (043E)\u2192o"}}},
        // Digits cannot start an identifier and `$` never belongs to one.
        {"12\u0430b$c",
         {{SignalKind::UnicodeMixedScript, 2, "identifier `\u0430b` mixes scripts: Latin + Cyrillic"},
          {SignalKind::UnicodeHomoglyph, 2, "identifier `\u0430b` contains homoglyph candidates: \u0430 (0430)\u2192a"}}},
        {"_9\u4e2dx",
         {{SignalKind::UnicodeMixedScript, 0, "identifier `_9\u4e2dx` mixes scripts: Latin + Han"}}},
        // Numeric characters continue an identifier but carry no script; they cannot start one.
        {"\u0661\u0662 \u05d0\u0661b",
         {{SignalKind::UnicodeMixedScript, 5, "identifier `\u05d0\u0661b` mixes scripts: Latin + Hebrew"}}},
        // A character that is neither Alphabetic nor Numeric splits identifiers.
        {"ab\u00b7\u0430", {{SignalKind::UnicodeHomoglyph, 4, "identifier `\u0430` contains homoglyph candidates: \u0430 (0430)\u2192a"}}},
        {"naïve café résumé = 1\n", {}},
        {"\u0645\u0631\u062d\u0628\u0627 \u3053\u3093\u306b\u3061\u306f", {}},
    };
    // Findings for one identifier sit at its first byte, mixed-script before homoglyph. In the
    // fourth case five look-alikes give four listed, the repeat included. In the U+00B7 case the
    // ASCII-only ab yields nothing, and the two-byte middle dot ends it, so the Cyrillic letter
    // starts a new identifier at 4.
    for (const auto& c : cases) {
        auto found = run(c.text);
        ASSERT_EQ(found.size(), c.findings.size()) << c.text;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.findings[i].kind) << c.text;
            EXPECT_EQ(found[i].byte_offset, c.findings[i].offset) << c.text;
            EXPECT_EQ(found[i].message, c.findings[i].message);
            EXPECT_EQ(found[i].severity, Severity::Warn);
            EXPECT_EQ(found[i].confidence, found[i].kind == SignalKind::UnicodeMixedScript ? 0.8f : 0.7f);
        }
    }
}

// The identifier walk jumps between non-ASCII characters; it must find the
// same identifiers as a plain walk over every character.
TEST(RawUnicode, IdentifierWalkMatchesCharacterWalk) {
    const std::vector<std::string> pieces = {"a", "Z", "_", "7", "$", " ", ".", "\n", "\u0430", "\u03b1", "\u0661",
                                             "\u00b7", "\u4e2d", "\u03bc", "\u2160"};
    // Reference finder: cls classifies the character at i, sets next past it, reports whether it
    // may start or continue an identifier, and returns whether it was non-ASCII. An identifier is
    // a start character plus the continue characters after it, and it is kept as a [start, end)
    // byte range only if it holds a non-ASCII character.
    auto reference = [](const std::string& text) {
        std::vector<std::pair<size_t, size_t>> ids;
        auto cls = [&](size_t i, size_t& next, bool& start, bool& cont) {
            next = i;
            auto b = static_cast<unsigned char>(text[i]);
            if (b < 0x80) {
                ++next;
                // OR-ing 0x20 folds ASCII upper case onto lower case, so one range test covers
                // both; digits may continue an identifier but not start one.
                bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
                start = letter || b == '_';
                cont = start || (b >= '0' && b <= '9');
                return false;
            }
            char32_t c = util::next_code_point(text, next);
            int type = u_charType(static_cast<UChar32>(c));
            // Beyond ASCII, a Unicode Alphabetic character starts an identifier, while decimal,
            // letter and other numbers may only continue one.
            start = u_isUAlphabetic(static_cast<UChar32>(c));
            cont = start || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
            return true;
        };
        size_t i = 0;
        while (i < text.size()) {
            size_t next;
            bool start, cont;
            cls(i, next, start, cont);
            // A non-start character is skipped whole, so a digit or $ before a letter never joins
            // the identifier, as when "12" is left out in the earlier case.
            if (!start) {
                i = next;
                continue;
            }
            size_t s = i;
            bool non_ascii = false;
            while (i < text.size()) {
                bool na = cls(i, next, start, cont);
                if (!cont) break;
                non_ascii |= na;
                i = next;
            }
            if (non_ascii) ids.push_back({s, i});
        }
        return ids;
    };
    // A fixed seed makes the 3000 random texts, each of up to 23 pieces, the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int len = static_cast<int>(rng() % 24);
        for (int k = 0; k < len; ++k) text += pieces[rng() % pieces.size()];
        std::vector<std::pair<uint64_t, SignalKind>> expected, actual;
        // For each reference identifier, expect a mixed-script finding when its alphabetic
        // characters fall into two or more scripts of script_of, then a homoglyph finding when it
        // contains Cyrillic U+0430 or Greek U+03B1.
        for (auto [s, e] : reference(text)) {
            std::string_view id(text.data() + s, e - s);
            unsigned scripts = 0;
            size_t j = 0;
            while (j < id.size()) {
                char32_t c = util::next_code_point(id, j);
                if (c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : u_isUAlphabetic(static_cast<UChar32>(c)))
                    scripts |= 1u << static_cast<unsigned>(raw::unicode::script_of(c));
            }
            if (__builtin_popcount(scripts) >= 2) expected.push_back({s, SignalKind::UnicodeMixedScript});
            if (id.find("\u0430") != std::string_view::npos || id.find("\u03b1") != std::string_view::npos)
                expected.push_back({s, SignalKind::UnicodeHomoglyph});
        }
        // The analyser's findings are compared in order as offset and kind pairs, so both order
        // and placement must match.
        for (const auto& f : run(text)) actual.push_back({f.byte_offset, f.kind});
        EXPECT_EQ(actual, expected) << text;
    }
}
