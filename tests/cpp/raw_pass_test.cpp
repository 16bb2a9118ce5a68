/*
 * Checks that the raw pass runs its analysers in a fixed order (unicode, encoding, structural,
 * then complexity) and lists their findings in that order, wherever they sit in the text. It also
 * checks that the complexity analyser's mean and max are carried through unchanged. Invalid UTF-8
 * anywhere in the text drops only the checks that need valid UTF-8. The scan pipeline is then run
 * with only the raw pass on, and with nothing on, to see the findings and file complexity appear
 * in the file analysis or vanish.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "raw/complexity.hpp"
#include "raw/raw.hpp"
#include "scan.hpp"

using namespace tarnwick;

namespace {

// Draws bytes from 0x21 to 0x7E with a seeded generator, so a seed always yields the same string.
// Quotes and backslash are redrawn so the text can sit inside a quoted literal, and since each
// kept byte adds exactly one, the result is exactly n bytes long.
std::string noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        char c = static_cast<char>(0x21 + rng() % 94);
        if (c != '"' && c != '\'' && c != '\\') s += c;
    }
    return s;
}

// One finding of each analyser, placed so that text order is the reverse of analyser order.
std::string every_analyser() {
    std::string text = "k = '" + noise(150, 1) + "'\n";           // complexity
    text += "\ta = 1\n  b = 2\n";                                  // structural (mixed indentation)
    text += "s = \"";                                               // encoding (hex run)
    for (int i = 0; i < 16; ++i) text += "\\x" + std::string(1, "0123456789abcdef"[i]) + "0";
    text += "\"\n# \u202e\n";                                       // unicode
    return text;
}

}  // namespace

TEST(RawPass, AnalysersInFixedOrder) {
    std::string text = every_analyser();
    RawOutput out = raw::analyze("f.py", text, LineIndex::build(text));
    std::vector<SignalKind> kinds;
    for (const auto& f : out.findings) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, (std::vector<SignalKind>{SignalKind::UnicodeBidi, SignalKind::EncodingHex,
                                              SignalKind::WhitespaceAnomaly, SignalKind::HighComplexity}));
    // The complexity analyser run alone gives the reference, and the raw output must hold exactly
    // the same floats, not merely close ones.
    auto complexity = raw::complexity::analyze("f.py", text, LineIndex::build(text));
    EXPECT_GT(out.complexity_max, 0.98f);
    EXPECT_EQ(out.complexity_mean, complexity.mean);
    EXPECT_EQ(out.complexity_max, complexity.max);
    for (const auto& f : out.findings) {
        EXPECT_EQ(f.pass, PassKind::Raw);
        EXPECT_EQ(f.path, Path("f.py"));
        EXPECT_FALSE(f.diff_introduced);
    }
}

TEST(RawPass, InvalidUtf8OnlySilencesUnicodeChecks) {
    // The leading NBSP line would otherwise be invisible indentation whitespace, and the trailing
    // lone 0xC3 lead byte makes the text invalid UTF-8. So that check and the bidi check both stay
    // quiet.
    std::string text = "\u00a0x\n" + every_analyser() + "\xc3\n";
    RawOutput out = raw::analyze("f.py", text, LineIndex::build(text));
    std::vector<SignalKind> kinds;
    for (const auto& f : out.findings) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, (std::vector<SignalKind>{SignalKind::EncodingHex, SignalKind::WhitespaceAnomaly,
                                              SignalKind::HighComplexity}));
    EXPECT_FALSE(raw::is_utf8(text));
    EXPECT_TRUE(raw::is_utf8("plain"));
    EXPECT_TRUE(raw::is_utf8("0123456789abcdef\u00e9"));
    EXPECT_EQ(raw::next_non_ascii("0123456789abcdef\u00e9", 3), 16u);
    EXPECT_EQ(raw::next_non_ascii("0123456789", 0), 10u);
}

TEST(RawPass, PipelineCarriesComplexity) {
    std::string text = every_analyser();
    ScanOptions options;
    options.run_token = false;
    options.run_ast = false;
    auto fa = scan::analyze_contents("f.md", text, options);
    ASSERT_TRUE(fa.has_value());
    EXPECT_EQ(fa->findings.size(), 4u);
    EXPECT_GT(fa->file_complexity_mean, 0.98f);
    EXPECT_EQ(fa->file_complexity_mean, fa->file_complexity_max);

    options.run_raw = false;
    fa = scan::analyze_contents("f.md", text, options);
    ASSERT_TRUE(fa.has_value());
    EXPECT_TRUE(fa->findings.empty());
    EXPECT_EQ(fa->file_complexity_max, 0.0f);
}
