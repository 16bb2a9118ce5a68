/*
 * Tests the structural analyser of the raw pass, which judges whole lines and the whole file. It
 * looks for lines over 500 bytes, invisible Unicode spaces in indentation, files mixing tab and
 * space indentation, and files written with at most twelve distinct printable characters. Most
 * tests keep one finding kind so that other checks firing on the same text do not interfere. The
 * last test pins the report order: long lines, then invisible whitespace, then mixed indentation.
 */
#include <gtest/gtest.h>

#include <string>

#include "raw/structural.hpp"

using namespace tarnwick;

namespace {

std::vector<Finding> run(const std::string& text) {
    return raw::structural::analyze("f.py", text, LineIndex::build(text));
}

std::vector<Finding> of_kind(const std::vector<Finding>& all, SignalKind kind) {
    std::vector<Finding> out;
    for (const auto& f : all)
        if (f.kind == kind) out.push_back(f);
    return out;
}

// A line of `length` bytes that uses many distinct characters, so only the long-line check can fire.
std::string varied(size_t length) {
    // Cycling a to z gives 26 distinct characters for any length of 26 or more, well over the
    // twelve the narrow-charset check allows.
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

}  // namespace

TEST(RawStructural, LongLineBoundaries) {
    struct Case {
        std::string text;
        size_t findings;
        Severity severity;
        float confidence;
        std::string message;
    } cases[] = {
        {varied(500) + "\n", 0, {}, 0, ""},
        {varied(501) + "\n", 1, Severity::Info, 0.5f, "line length 501 bytes"},
        {varied(2000) + "\n", 1, Severity::Info, 0.5f, "line length 2000 bytes"},
        {varied(2001) + "\n", 1, Severity::Warn, 0.65f, "line length 2001 bytes"},
        {varied(600) + "\r\n", 1, Severity::Info, 0.5f, "line length 601 bytes"},  // the CR counts
        {varied(700), 1, Severity::Info, 0.5f, "line length 700 bytes"},           // no line feed at all
    };
    // Length is the bytes before the line feed: 500 is silent, 501 to 2000 are info at 0.5, and
    // 2001 or more warn at 0.65. A CR is counted, so 600 letters plus CR report 601, and text with
    // no line feed is still measured.
    for (const auto& c : cases) {
        auto found = of_kind(run(c.text), SignalKind::LongLine);
        ASSERT_EQ(found.size(), c.findings) << c.text.size();
        if (!c.findings) continue;
        const Finding& f = found[0];
        EXPECT_EQ(f.severity, c.severity);
        EXPECT_EQ(f.confidence, c.confidence);
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.byte_offset, 0u);
        EXPECT_EQ(f.line, 1u);
        EXPECT_EQ(f.col, 1u);
        EXPECT_EQ(f.pass, PassKind::Raw);
        // The snippet covers up to 40 bytes on each side of the offset; at offset 0 nothing
        // precedes it, which leaves the first 40 bytes.
        EXPECT_EQ(f.snippet, c.text.substr(0, 40));  // 80-byte window at the line start
    }
}

TEST(RawStructural, LongLinePositionsAndLastLine) {
    std::string text = "short\n" + varied(510) + "\nx\n" + varied(520);
    auto found = of_kind(run(text), SignalKind::LongLine);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].byte_offset, 6u);
    EXPECT_EQ(found[0].line, 2u);
    EXPECT_EQ(found[0].col, 1u);
    EXPECT_EQ(found[0].snippet, text.substr(0, 46));  // 40 bytes before the start are only 6
    EXPECT_EQ(found[1].line, 4u);
    EXPECT_EQ(found[1].message, "line length 520 bytes");
    EXPECT_TRUE(run("").empty());
}

TEST(RawStructural, InvisibleWhitespaceInIndentation) {
    const std::string nbsp = "\u00a0";
    struct Case {
        std::string text;
        std::vector<uint64_t> offsets;
        std::string message;  // of the first finding
    } cases[] = {
        {nbsp + nbsp + "x = 1\n", {0, 2}, "invisible whitespace U+00A0 in indentation"},
        {"x\u00a0= 1\n", {}, ""},
        {"a\n \t\u2009\u3000y\n", {4, 7}, "invisible whitespace U+2009 in indentation"},
        {"\u202f\u205f\u2000\u200a\n", {0, 3, 6, 9}, "invisible whitespace U+202F in indentation"},
        {"\r\u00a0x\n", {}, ""},        // a CR ends the indentation
        {"\u200b\u00a0x\n", {}, ""},    // a zero-width space is not indentation whitespace
        {nbsp + "x\xff\n", {}, ""},     // not valid UTF-8: the check is off
    };
    // Every invisible space in a line's leading whitespace is its own warn finding at 0.8, placed
    // on its first byte. In the third case the line starts at 2, space and tab take 2 and 3,
    // U+2009 is at 4, and three bytes later U+3000 is at 7.
    for (const auto& c : cases) {
        auto found = of_kind(run(c.text), SignalKind::WhitespaceAnomaly);
        ASSERT_EQ(found.size(), c.offsets.size()) << c.text;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].byte_offset, c.offsets[i]) << c.text;
            EXPECT_EQ(found[i].severity, Severity::Warn);
            EXPECT_EQ(found[i].confidence, 0.8f);
        }
        if (!found.empty()) EXPECT_EQ(found[0].message, c.message);
    }
    auto found = run("\n\n  \u3000z\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, 3u);
    EXPECT_EQ(found[0].col, 3u);
    EXPECT_EQ(found[0].message, "invisible whitespace U+3000 in indentation");
    EXPECT_EQ(found[0].snippet, "\n\n  \u3000z\n");
}

TEST(RawStructural, MixedIndentation) {
    struct Case {
        std::string text;
        bool finding;
        uint64_t line;
    } cases[] = {
        {"a\nb\n\tc\nd\ne\nf\n  g\n", true, 3},
        {"  a\n\tb\n", true, 1},
        {"\ta\n\n\n\tb\n", false, 0},
        {" \ta\n \tb\n", false, 0},       // space then tab counts as space-indented only
        {"\r\ta\n x\n", false, 0},        // a CR start counts for neither
        {"a\n\n\n\tb\n\n x", true, 4},    // empty lines are passed over
    };
    for (const auto& c : cases) {
        auto found = of_kind(run(c.text), SignalKind::WhitespaceAnomaly);
        ASSERT_EQ(found.size(), c.finding ? 1u : 0u) << c.text;
        if (!c.finding) continue;
        EXPECT_EQ(found[0].line, c.line);
        EXPECT_EQ(found[0].col, 1u);
        EXPECT_EQ(found[0].severity, Severity::Info);
        EXPECT_EQ(found[0].confidence, 0.4f);
        EXPECT_EQ(found[0].message, "file mixes tab and space indentation");
    }
}

TEST(RawStructural, NarrowCharset) {
    auto jsf = [](size_t n) {
        std::string s;
        const std::string alphabet = "[]()!+";
        for (size_t i = 0; i < n; ++i) s += alphabet[i % alphabet.size()];
        return s;
    };
    // 199 printable bytes are one short of the 200 the check needs. The padding below adds none,
    // because spaces, line feeds, 0x7F and bytes from 0x80 up are not counted.
    EXPECT_TRUE(of_kind(run(jsf(199)), SignalKind::NarrowFileCharset).empty());
    // Spaces, line feeds and bytes >= 0x80 count toward nothing.
    EXPECT_TRUE(of_kind(run(jsf(199) + std::string(50, ' ') + "\n\n\xc3\xa9\x7f"), SignalKind::NarrowFileCharset).empty());

    auto found = of_kind(run(jsf(200)), SignalKind::NarrowFileCharset);
    ASSERT_EQ(found.size(), 1u);
    // The characters are listed sorted by byte value, so the alphabet "[]()!+" shows as "!()+[]".
    EXPECT_EQ(found[0].message,
              "file uses only 6 distinct printable characters (\"!()+[]\") \u2014 JSF*ck-style or "
              "character-constrained obfuscation");
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_EQ(found[0].confidence, 0.9f);
    EXPECT_EQ(found[0].line, 1u);
    EXPECT_EQ(found[0].col, 1u);
    EXPECT_EQ(found[0].snippet, jsf(40));

    // Quote and backslash are escaped; twelve distinct values still qualify, thirteen do not.
    std::string twelve = "\"\\abcdefghij";
    std::string text;
    while (text.size() < 10000) text += twelve;
    found = of_kind(run(text), SignalKind::NarrowFileCharset);
    ASSERT_EQ(found.size(), 1u);
    const std::string prefix = "file uses only 12 distinct printable characters (\"\\\"\\\\abcdefghij\") ";
    EXPECT_EQ(found[0].message.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(of_kind(run(text + "k"), SignalKind::NarrowFileCharset).empty());

    // The snippet is the first 40 bytes decoded lossily.
    found = of_kind(run("\xff" + jsf(300)), SignalKind::NarrowFileCharset);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].snippet, "\xef\xbf\xbd" + jsf(39));
}

TEST(RawStructural, OrderOfChecks) {
    std::string text = "\u00a0" + varied(600) + "\n\tb\n c\n";
    auto all = run(text);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].kind, SignalKind::LongLine);
    EXPECT_EQ(all[1].message, "invisible whitespace U+00A0 in indentation");
    EXPECT_EQ(all[2].message, "file mixes tab and space indentation");
    EXPECT_EQ(all[2].line, 2u);
}
