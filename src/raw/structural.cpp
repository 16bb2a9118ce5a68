/*
 * Structural checks of the raw pass over line layout and character set: lines over 500 or 2000
 * bytes, invisible Unicode spaces in indentation, a file whose lines open with both tab and space,
 * and a file of at least 200 bytes built from at most twelve distinct printable characters. The
 * line checks walk LineIndex::line_starts. The four-argument analyze runs the checks in that order
 * into one vector and skips the invisible-space check unless the text is valid UTF-8; the
 * three-argument form works the flag out itself.
 */
#include "raw/structural.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "raw/raw.hpp"

namespace tarnwick::raw::structural {

namespace {

constexpr uint64_t kInfoLineLength = 500;
constexpr uint64_t kWarnLineLength = 2000;
constexpr uint64_t kNarrowMinBytes = 200;
constexpr int kNarrowMaxDistinct = 12;

// Length in bytes of an invisible whitespace character that may sit in an
// indentation (U+00A0, U+2000-U+200A, U+202F, U+205F, U+3000) at text[i],
// with its code point; 0 when there is none.
size_t invisible_space_at(std::string_view text, size_t i, char32_t& cp) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    // Callers pass i < text.size(). A 0xC2 lead byte qualifies only as U+00A0 (C2 A0); any other
    // byte after it is not an indentation space.
    if (s[i] == 0xC2) {
        if (i + 1 < n && s[i + 1] == 0xA0) {
            cp = 0xA0;
            return 2;
        }
        return 0;
    }
    if (i + 2 >= n) return 0;
    // The three-byte forms need two bytes after i. A third byte of 0xAF maps through the same sum:
    // E2 80 AF gives 0x2000 + 0x2F = U+202F.
    if (s[i] == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] <= 0x8A || s[i + 2] == 0xAF)) {
        // s[i+2] is a continuation byte (the text is valid UTF-8), so <= 0x8A means 0x80-0x8A.
        cp = 0x2000 + (s[i + 2] - 0x80);
        return 3;
    }
    if (s[i] == 0xE2 && s[i + 1] == 0x81 && s[i + 2] == 0x9F) {
        cp = 0x205F;
        return 3;
    }
    if (s[i] == 0xE3 && s[i + 1] == 0x80 && s[i + 2] == 0x80) {
        cp = 0x3000;
        return 3;
    }
    return 0;
}

void long_lines(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index) {
    const auto& starts = index.line_starts;
    for (size_t i = 0; i < starts.size(); ++i) {
        uint64_t start = starts[i];
        // Every start but the first follows a line feed; the last line has none.
        uint64_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
        emit_long_line(out, path, text, start, i + 1, end - start);
    }
}

void invisible_indentation(std::vector<Finding>& out, const SharedPath& path, std::string_view text,
                           const LineIndex& index) {
    // Each line is walked only through its leading spaces, tabs and invisible spaces, and every
    // invisible one met there is reported; the walk ends at the first other byte. Leading spaces,
    // then U+3000, a tab and U+00A0 give two findings.
    for (uint64_t start : index.line_starts) {
        size_t i = start;
        while (i < text.size()) {
            char c = text[i];
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            char32_t cp = 0;
            size_t len = invisible_space_at(text, i, cp);
            if (!len) break;
            char message[64];
            std::snprintf(message, sizeof message, "invisible whitespace U+%04X in indentation", unsigned(cp));
            out.push_back(finding::make(path, text, index, i, PassKind::Raw, SignalKind::WhitespaceAnomaly,
                                        Severity::Warn, 0.8f, message, 60));
            i += len;
        }
    }
}

void mixed_indentation(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index) {
    // Only the first byte of each line is looked at. At most one Info finding is made, at the
    // earlier of the first tab-led and first space-led line.
    constexpr uint64_t kNone = UINT64_MAX;
    uint64_t first_tab = kNone, first_space = kNone;
    for (uint64_t start : index.line_starts) {
        // A start equal to text.size() comes from a trailing line feed and marks an empty last
        // line.
        if (start >= text.size()) break;
        char c = text[start];
        if (c == '\t' && first_tab == kNone) first_tab = start;
        if (c == ' ' && first_space == kNone) first_space = start;
        if (first_tab != kNone && first_space != kNone) break;
    }
    if (first_tab == kNone || first_space == kNone) return;
    out.push_back(finding::make(path, text, index, std::min(first_tab, first_space), PassKind::Raw,
                                SignalKind::WhitespaceAnomaly, Severity::Info, 0.4f,
                                "file mixes tab and space indentation", 60));
}

// Distinct printable values (0x21-0x7E) with a non-zero count.
int distinct_printable(const std::array<uint64_t, 256>& hist) {
    int distinct = 0;
    for (int b = 0x21; b <= 0x7E; ++b) distinct += hist[b] != 0;
    return distinct;
}

void narrow_charset(std::vector<Finding>& out, const SharedPath& path, std::string_view text) {
    if (text.size() < kNarrowMinBytes) return;
    // The histogram is built in growing chunks; as soon as more than twelve
    // distinct values have turned up no finding is possible, which for
    // ordinary source is within the first few hundred bytes.
    std::array<uint64_t, 256> hist{};
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // Chunks grow 256, 512, 1024 and so on, capped at 1 MiB, so the distinct count is rechecked
    // after byte 256, 768, 1792 and so on rather than after every byte.
    size_t n = text.size(), i = 0, chunk = 256;
    while (i < n) {
        size_t end = std::min(n, i + chunk);
        for (; i < end; ++i) ++hist[s[i]];
        if (distinct_printable(hist) > kNarrowMaxDistinct) return;
        chunk = std::min<size_t>(chunk * 2, size_t(1) << 20);
    }
    // Only printable bytes are counted, so a file of 200 or more bytes made mostly of whitespace
    // or control bytes can still fall below the limit and yield nothing. Quote and backslash are
    // escaped because the list sits inside a quoted part of the message.
    uint64_t count = 0;
    std::string chars;
    for (int b = 0x21; b <= 0x7E; ++b) {
        if (!hist[b]) continue;
        count += hist[b];
        if (b == '"' || b == '\\') chars += '\\';
        chars += static_cast<char>(b);
    }
    int distinct = distinct_printable(hist);
    if (count < kNarrowMinBytes) return;
    std::string message = "file uses only " + std::to_string(distinct) + " distinct printable characters (\"" + chars +
                          "\") \u2014 JSF*ck-style or character-constrained obfuscation";
    Finding f;
    f.path = path;
    f.byte_offset = 0;
    f.line = 1;
    f.col = 1;
    f.pass = PassKind::Raw;
    f.kind = SignalKind::NarrowFileCharset;
    f.severity = Severity::Warn;
    f.confidence = 0.9f;
    f.message = std::move(message);
    f.snippet = finding::redact_snippet(util::lossy_utf8(text.substr(0, std::min<size_t>(text.size(), 40))));
    out.push_back(std::move(f));
}

}  // namespace

void emit_long_line(std::vector<Finding>& findings, const SharedPath& path, std::string_view text, uint64_t line_start,
                    uint64_t line_number, uint64_t length) {
    // Exactly 500 bytes yields nothing; 501 to 2000 gives Info at 0.5, and more than 2000 gives
    // Warn at 0.65.
    if (length <= kInfoLineLength) return;
    bool warn = length > kWarnLineLength;
    Finding f;
    f.path = path;
    f.byte_offset = line_start;
    f.line = line_number;
    f.col = 1;
    f.pass = PassKind::Raw;
    f.kind = SignalKind::LongLine;
    f.severity = warn ? Severity::Warn : Severity::Info;
    f.confidence = warn ? 0.65f : 0.5f;
    f.message = "line length " + std::to_string(length) + " bytes";
    f.snippet = finding::redact_snippet(util::snippet_around(text, line_start, 80));
    findings.push_back(std::move(f));
}

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index, bool utf8) {
    std::vector<Finding> out;
    long_lines(out, path, text, index);
    if (utf8) invisible_indentation(out, path, text, index);
    mixed_indentation(out, path, text, index);
    narrow_charset(out, path, text);
    return out;
}

// This form does a full UTF-8 scan of its own; raw::analyze calls the four-argument form with the
// flag it has already computed.
std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index) {
    return analyze(path, text, index, raw::is_utf8(text));
}

}  // namespace tarnwick::raw::structural
