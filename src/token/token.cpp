/*
 * Runs the token pass: lexes the text with its language's lexer, re-weighs each raw finding by the
 * token containing its offset, then appends the findings of the token checks. Re-weighing either
 * demotes a finding to Info with lower confidence and a message suffix, or drops a long-line
 * finding. analyze compacts the survivors in place and passes the same vector to the checks,
 * through a CheckInput that references the token list. Both containing_token and the long-line
 * scan rely on tokens being ordered by start, as the lexers emit them.
 */
#include "token/token.hpp"

#include <algorithm>
#include <cstring>

#include "token/bash.hpp"
#include "token/c.hpp"
#include "token/c_checks.hpp"
#include "token/c_layout.hpp"
#include "token/identifiers.hpp"
#include "token/python.hpp"
#include "token/rust.hpp"
#include "token/typescript.hpp"

namespace tarnwick::token {

namespace {

// Lower bound for any demoted confidence; e.g. 0.3 with factor 0.6 gives 0.18, which is raised to
// 0.2.
constexpr float kConfidenceFloor = 0.2f;

// Whatever the starting severity, the result is Info; e.g. a Warn at 0.9 with factor 0.6 becomes
// Info at 0.54, with the suffix appended to its message.
void demote(Finding& f, float factor, std::string_view suffix) {
    f.severity = Severity::Info;
    f.confidence = std::max(f.confidence * factor, kConfidenceFloor);
    f.message += suffix;
}

// A null token means the offset lies in no token, and that counts as neither kind.
bool is_comment_or_string(const Token* t) {
    return t && (t->kind == TokenKind::Comment || t->kind == TokenKind::String);
}

// Share of a long line's bytes inside comments and strings decides whether the
// length is the code's own doing: > 0.8 removes the finding, > 0.5 demotes a warning.
std::optional<Finding> reweigh_long_line(Finding f, const Tokens& tokens, std::string_view text) {
    // The measured span runs from the finding's offset to line_end, so an offset in the middle of
    // a line measures only that line's tail.
    const size_t o = static_cast<size_t>(f.byte_offset);
    // An offset past the text or a zero-length span leaves the finding unchanged; the length check
    // also keeps the ratio below from dividing by zero.
    if (o >= text.size()) return f;
    const size_t e = lex::line_end(text, o);
    const size_t length = e - o;
    if (length == 0) return f;
    // Stepping back from upper_bound reaches the last token starting at or before o, so a string
    // or comment that began on an earlier line and runs into this one is counted.
    auto it = std::upper_bound(tokens.begin(), tokens.end(), o, [](size_t off, const Token& t) { return off < t.start; });
    if (it != tokens.begin()) --it;
    size_t covered = 0;
    // The walk stops at the first token starting at or after the line end, and each overlap is
    // clipped to the span [o, e).
    for (; it != tokens.end() && it->start < e; ++it) {
        if (it->kind != TokenKind::Comment && it->kind != TokenKind::String) continue;
        size_t lo = std::max(it->start, o), hi = std::min(it->end, e);
        if (hi > lo) covered += hi - lo;
    }
    // Example: on a 100-byte span, 85 covered bytes give 0.85 and the finding is dropped; 60 give
    // 0.6, which demotes a Warn and leaves other severities alone.
    const float ratio = static_cast<float>(covered) / static_cast<float>(length);
    if (ratio > 0.8f) return std::nullopt;
    if (ratio > 0.5f && f.severity == Severity::Warn) demote(f, 0.6f, " (mostly string/comment)");
    return f;
}

}  // namespace

Finding CheckInput::make(size_t offset, SignalKind kind, Severity severity, float confidence, std::string message,
                         uint64_t snippet_width) const {
    // Forwards the shared path, text and line index to finding::make, tagging the finding with the
    // token pass.
    return finding::make(path, text, index, offset, PassKind::Token, kind, severity, confidence, std::move(message),
                         snippet_width);
}

// Languages without a case get an empty list, so re-weighing sees every offset as lying in no
// token.
Tokens tokenize(std::string_view text, Language language) {
    switch (language) {
        case Language::Bash: return bash::tokenize(text);
        case Language::C: return c::tokenize(text);
        case Language::Python: return python::tokenize(text);
        case Language::Rust: return rust::tokenize(text);
        case Language::TypeScript:
        case Language::JavaScript: return typescript::tokenize(text);
        default: return {};
    }
}

// Only the last token that starts at or before offset is tested; offset must fall before its end
// to count as inside it.
const Token* containing_token(const Tokens& tokens, size_t offset) {
    auto it = std::upper_bound(tokens.begin(), tokens.end(), offset,
                               [](size_t off, const Token& t) { return off < t.start; });
    if (it == tokens.begin()) return nullptr;
    --it;
    return offset < it->end ? &*it : nullptr;
}

std::optional<Finding> reweigh_in_context(Finding f, const Tokens& tokens, std::string_view text) {
    switch (f.kind) {
        case SignalKind::UnicodeZeroWidth:
        case SignalKind::UnicodeInvisible:
            // Critical invisible-character findings keep their severity even inside strings and
            // comments.
            if (f.severity != Severity::Critical && is_comment_or_string(containing_token(tokens, f.byte_offset)))
                demote(f, 0.6f, " (in string/comment)");
            return f;
        case SignalKind::UnicodeMixedScript:
        case SignalKind::UnicodeHomoglyph:
            if (is_comment_or_string(containing_token(tokens, f.byte_offset))) demote(f, 0.5f, " (in string/comment)");
            return f;
        case SignalKind::EncodingBase64:
        case SignalKind::EncodingHex:
        case SignalKind::EncodingOctal:
        case SignalKind::EncodingEscapeSoup:
        // Encoded data and complexity are expected inside string literals, so a finding there is
        // left as is. One in a comment is scaled by 0.6, and one anywhere else, including an
        // offset in no token, by 0.5.
        case SignalKind::HighComplexity: {
            const Token* t = containing_token(tokens, f.byte_offset);
            if (t && t->kind == TokenKind::Comment) {
                demote(f, 0.6f, " (in comment)");
            } else if (!t || t->kind != TokenKind::String) {
                demote(f, 0.5f, " (outside string/comment)");
            }
            return f;
        }
        case SignalKind::LongLine:
            return reweigh_long_line(std::move(f), tokens, text);
        default:
            return f;
    }
}

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, Language language, const LineIndex& index,
                             std::vector<Finding> raw_findings) {
    // Tokenized once; the same list serves re-weighing and every check.
    const Tokens tokens = tokenize(text, language);

    // Survivors are compacted in place, keeping their order.
    size_t kept = 0;
    // Each finding is moved out and any survivor is written back at index kept, which never
    // exceeds i, so no unread finding is overwritten.
    for (size_t i = 0; i < raw_findings.size(); ++i) {
        std::optional<Finding> f = reweigh_in_context(std::move(raw_findings[i]), tokens, text);
        if (f) raw_findings[kept++] = std::move(*f);
    }
    raw_findings.resize(kept);
    std::vector<Finding>& out = raw_findings;

    // CheckInput holds references to path, index and tokens, so it is valid only within this call.
    const CheckInput in{path, text, language, index, tokens};
    // out aliases raw_findings, so the result lists the re-weighed findings first, then the check
    // findings in call order. The identifier and concatenation checks run for every language, the
    // surrogate check only for TypeScript and JavaScript, and the rest only for C.
    check_identifiers(in, out);
    check_string_concat(in, out);
    if (language == Language::TypeScript || language == Language::JavaScript) check_surrogates(in, out);
    if (language == Language::C) {
        check_macro_alias(in, out);
        check_macro_keyword_override(in, out);
        check_confusable_collisions(in, out);
        check_format_writes(in, out);
        check_embedded_nul(in, out);
        check_decorative_layout(in, out);
        check_line_continuations(in, out);
    }
    return raw_findings;
}

}  // namespace tarnwick::token
