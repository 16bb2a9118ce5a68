// token::analyze: re-weighing of raw findings by the token they fall in, the
// long-line coverage rule, and the order of the output list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/token.hpp"

using namespace tarnwick;

namespace {

// Builds a raw-pass finding at one offset, with fixed path, column and snippet, so that checks can
// tell which fields the token pass rewrote.
Finding raw(uint64_t offset, SignalKind kind, Severity severity, float confidence, std::string message = "m") {
    Finding f;
    f.path = "f";
    f.byte_offset = offset;
    f.line = 7;  // deliberately not the located line: the pass must not touch it
    f.col = 9;
    f.pass = PassKind::Raw;
    f.kind = kind;
    f.severity = severity;
    f.confidence = confidence;
    f.message = std::move(message);
    f.snippet = "snip";
    return f;
}

// The line index is built from the same text the pass reads.
std::vector<Finding> run(Language lang, const std::string& text, std::vector<Finding> findings) {
    LineIndex index = LineIndex::build(text);
    return token::analyze("f", text, lang, index, std::move(findings));
}

// Expects exactly one output finding. It returns a default Finding when the input was removed, so
// later checks fail instead of indexing an empty list.
Finding one(Language lang, const std::string& text, Finding f) {
    auto out = run(lang, text, {std::move(f)});
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Finding{} : out[0];
}

// A demotion sets severity to Info, scales confidence and appends a suffix. It keeps pass, line
// and snippet as they were.
void expect_demoted(const Finding& f, float confidence, const std::string& message) {
    EXPECT_EQ(f.severity, Severity::Info);
    EXPECT_FLOAT_EQ(f.confidence, confidence);
    EXPECT_EQ(f.message, message);
    EXPECT_EQ(f.pass, PassKind::Raw);
    EXPECT_EQ(f.line, 7u);
    EXPECT_EQ(f.snippet, "snip");
}

// Exact float equality is used because the value must pass through untouched.
void expect_unchanged(const Finding& f, Severity severity, float confidence) {
    EXPECT_EQ(f.severity, severity);
    EXPECT_EQ(f.confidence, confidence);
    EXPECT_EQ(f.message, "m");
}

// Python text: `s = "STRING"  # COMMENT`, with offsets into each part.
const std::string kPy = "s = \"abcdef\"  # note here\n";
// In kPy, offset 6 is the b inside the string, 16 the n of "note" in the comment, 0 the name s,
// and 2 the = sign.
constexpr uint64_t kInString = 6, kInComment = 16, kOnIdentifier = 0, kBetween = 2;

}  // namespace

TEST(Reweigh, EncodingAndComplexityKinds) {
    for (SignalKind kind : {SignalKind::EncodingBase64, SignalKind::EncodingHex, SignalKind::EncodingOctal,
                            SignalKind::EncodingEscapeSoup, SignalKind::HighComplexity}) {
        SCOPED_TRACE(as_str(kind));
        expect_unchanged(one(Language::Python, kPy, raw(kInString, kind, Severity::Warn, 0.6f)), Severity::Warn, 0.6f);
        expect_demoted(one(Language::Python, kPy, raw(kInComment, kind, Severity::Warn, 0.6f)), 0.36f, "m (in comment)");
        expect_demoted(one(Language::Python, kPy, raw(kOnIdentifier, kind, Severity::Warn, 0.6f)), 0.3f,
                       "m (outside string/comment)");
        expect_demoted(one(Language::Python, kPy, raw(kBetween, kind, Severity::Warn, 0.6f)), 0.3f,
                       "m (outside string/comment)");
        // Critical is demoted too.
        expect_demoted(one(Language::Python, kPy, raw(kOnIdentifier, kind, Severity::Critical, 0.7f)), 0.35f,
                       "m (outside string/comment)");
    }
    // A TypeScript regex and operator count as outside.
    expect_demoted(one(Language::TypeScript, "x = /abc/;", raw(5, SignalKind::EncodingHex, Severity::Warn, 0.6f)), 0.3f,
                   "m (outside string/comment)");
}

// Zero-width and invisible findings scale by 0.6 in a string or comment (0.9 to 0.54), unless they
// are Critical. Outside strings and comments they stay as they are.
TEST(Reweigh, UnicodeKinds) {
    // Zero-width and invisible: demoted inside strings and comments unless critical.
    for (SignalKind kind : {SignalKind::UnicodeZeroWidth, SignalKind::UnicodeInvisible}) {
        expect_demoted(one(Language::Python, kPy, raw(kInComment, kind, Severity::Warn, 0.9f)), 0.54f,
                       "m (in string/comment)");
        expect_demoted(one(Language::Python, kPy, raw(kInString, kind, Severity::Warn, 0.9f)), 0.54f,
                       "m (in string/comment)");
        expect_unchanged(one(Language::Python, kPy, raw(kInString, kind, Severity::Critical, 0.99f)),
                         Severity::Critical, 0.99f);
        expect_unchanged(one(Language::Python, kPy, raw(kOnIdentifier, kind, Severity::Warn, 0.9f)), Severity::Warn,
                         0.9f);
    }
    // Mixed script and homoglyph: demoted by half inside strings and comments, whatever the severity.
    for (SignalKind kind : {SignalKind::UnicodeMixedScript, SignalKind::UnicodeHomoglyph}) {
        expect_demoted(one(Language::Python, kPy, raw(kInComment, kind, Severity::Warn, 0.7f)), 0.35f,
                       "m (in string/comment)");
        expect_demoted(one(Language::Python, kPy, raw(kInString, kind, Severity::Critical, 0.7f)), 0.35f,
                       "m (in string/comment)");
        expect_unchanged(one(Language::Python, kPy, raw(kOnIdentifier, kind, Severity::Warn, 0.7f)), Severity::Warn,
                         0.7f);
    }
    // The floor: 0.3 x 0.5 gives 0.2, and nothing goes below it.
    expect_demoted(one(Language::Python, kPy, raw(kInComment, SignalKind::UnicodeHomoglyph, Severity::Warn, 0.3f)),
                   0.2f, "m (in string/comment)");
    // The floor can raise a value: an input of 0.1 comes out as 0.2.
    expect_demoted(one(Language::Python, kPy, raw(kInComment, SignalKind::UnicodeHomoglyph, Severity::Warn, 0.1f)),
                   0.2f, "m (in string/comment)");
}

// Each of these five kinds passes through unchanged at all four offsets, even as Critical 0.98.
TEST(Reweigh, KindsLeftAlone) {
    for (SignalKind kind : {SignalKind::UnicodeBidi, SignalKind::UnicodeSurrogate, SignalKind::WhitespaceAnomaly,
                            SignalKind::NarrowFileCharset, SignalKind::EncryptedArchiveExtraction}) {
        for (uint64_t at : {kInString, kInComment, kOnIdentifier, kBetween}) {
            expect_unchanged(one(Language::Python, kPy, raw(at, kind, Severity::Critical, 0.98f)), Severity::Critical,
                             0.98f);
        }
    }
}

// With no tokens, every offset counts as outside a string or comment. Encoding kinds are halved,
// zero-width stays, and a 700-byte long line has zero coverage and stays.
TEST(Reweigh, EmptyTokenList) {
    // A document language has no tokens: encoding kinds are still demoted as outside.
    for (Language lang : {Language::Markdown, Language::Text}) {
        expect_demoted(one(lang, kPy, raw(kInString, SignalKind::EncodingBase64, Severity::Warn, 0.6f)), 0.3f,
                       "m (outside string/comment)");
        expect_unchanged(one(lang, kPy, raw(kInString, SignalKind::UnicodeZeroWidth, Severity::Warn, 0.75f)),
                         Severity::Warn, 0.75f);
        expect_unchanged(one(lang, std::string(700, 'a'), raw(0, SignalKind::LongLine, Severity::Info, 0.5f)),
                         Severity::Info, 0.5f);
    }
    // Empty Python text has no tokens either, so offset 0 is outside.
    expect_demoted(one(Language::Python, "", raw(0, SignalKind::HighComplexity, Severity::Warn, 0.6f)), 0.3f,
                   "m (outside string/comment)");
}

// line_of builds the second line as a quoted string of the given byte count (quotes included),
// then spaces, then a comment (# included). Offset o is where that line starts. 540 of 600 bytes
// is 90%, so the finding is removed. 1800 of 3000 is 60%, so a Warn scales by 0.6 (0.65 to 0.39).
// 480 of 600 is 80%, demoted but kept, and 300 of 600 is 50%, untouched.
TEST(Reweigh, LongLineCoverage) {
    const std::string first = "y = 1\n";
    const uint64_t o = first.size();
    auto line_of = [&](size_t string_bytes, size_t spaces, size_t comment_bytes) {
        std::string line;
        if (string_bytes) line += "\"" + std::string(string_bytes - 2, 'a') + "\"";
        line += std::string(spaces, ' ');
        if (comment_bytes) line += "#" + std::string(comment_bytes - 1, 'c');
        return first + line + "\nz = 2\n";
    };
    // 90% string: removed.
    EXPECT_TRUE(run(Language::Python, line_of(540, 60, 0), {raw(o, SignalKind::LongLine, Severity::Info, 0.5f)}).empty());
    // 60% string and comment: a warning is demoted, an info stays.
    expect_demoted(one(Language::Python, line_of(1000, 1200, 800), raw(o, SignalKind::LongLine, Severity::Warn, 0.65f)),
                   0.39f, "m (mostly string/comment)");
    expect_unchanged(one(Language::Python, line_of(1000, 1200, 800), raw(o, SignalKind::LongLine, Severity::Info, 0.5f)),
                     Severity::Info, 0.5f);
    // Exactly 80% is not removed; exactly 50% is not demoted.
    expect_demoted(one(Language::Python, line_of(480, 120, 0), raw(o, SignalKind::LongLine, Severity::Warn, 0.65f)),
                   0.39f, "m (mostly string/comment)");
    expect_unchanged(one(Language::Python, line_of(300, 300, 0), raw(o, SignalKind::LongLine, Severity::Warn, 0.65f)),
                     Severity::Warn, 0.65f);
    // A token that starts before the line and reaches into it counts for its part on the line.
    std::string spill = "\"\"\"" + std::string(20, 'a') + "\n" + std::string(540, 'b') + "\"\"\"" + std::string(57, ' ');
    // Offset 24 starts the second line. There, the triple-quoted string covers 540 + 3 = 543 of
    // the line's 600 bytes, which is above 90%, so the finding is removed.
    EXPECT_TRUE(run(Language::Python, spill, {raw(24, SignalKind::LongLine, Severity::Info, 0.5f)}).empty());
    // On a line feed, or at the end of the text: unchanged.
    expect_unchanged(one(Language::Python, "a\n\nb", raw(2, SignalKind::LongLine, Severity::Warn, 0.65f)),
                     Severity::Warn, 0.65f);
    // Offset 4 equals the text length.
    expect_unchanged(one(Language::Python, "\"ab\"", raw(4, SignalKind::LongLine, Severity::Warn, 0.65f)),
                     Severity::Warn, 0.65f);
}

TEST(TokenPass, OrderOfTheOutput) {
    // Incoming findings keep their order (one removed in the middle); token findings follow.
    std::string text = "\"" + std::string(598, 'a') + "\"\nlIlI = 1\n";
    std::vector<Finding> in = {raw(2, SignalKind::UnicodeBidi, Severity::Critical, 0.98f, "first"),
                               raw(0, SignalKind::LongLine, Severity::Info, 0.5f, "gone"),
                               raw(1, SignalKind::UnicodeBidi, Severity::Critical, 0.98f, "second")};
    auto out = run(Language::Python, text, std::move(in));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].message, "first");
    EXPECT_EQ(out[1].message, "second");
    EXPECT_EQ(out[2].kind, SignalKind::IdentifierNarrowCharset);
    EXPECT_EQ(out[2].pass, PassKind::Token);
    EXPECT_EQ(out[2].line, 2u);
    EXPECT_EQ(out[2].col, 1u);
    EXPECT_EQ(out[2].path, Path("f"));
}

// Only the first two numbers of each token decide containment, as a half-open span. Offset 2, the
// first byte, belongs to tokens[0], while 5 and 12 fall past the ends of tokens[0] and tokens[2].
// An offset in a gap or in an empty list gives nullptr, and a hit returns a pointer into the list
// passed in.
TEST(TokenPass, ContainingToken) {
    token::Tokens tokens = {{2, 5, 3, 4, token::TokenKind::String}, {5, 6, 5, 6, token::TokenKind::Operator},
                            {9, 12, 9, 12, token::TokenKind::Identifier}};
    EXPECT_EQ(token::containing_token(tokens, 0), nullptr);
    EXPECT_EQ(token::containing_token(tokens, 2), &tokens[0]);
    EXPECT_EQ(token::containing_token(tokens, 4), &tokens[0]);
    EXPECT_EQ(token::containing_token(tokens, 5), &tokens[1]);
    EXPECT_EQ(token::containing_token(tokens, 7), nullptr);
    EXPECT_EQ(token::containing_token(tokens, 11), &tokens[2]);
    EXPECT_EQ(token::containing_token(tokens, 12), nullptr);
    EXPECT_EQ(token::containing_token({}, 0), nullptr);
}
