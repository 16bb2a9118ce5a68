#include "token/identifiers.hpp"

#include <array>
#include <cstdio>

#include <unicode/uchar.h>

namespace tarnwick::token {

namespace {

// Searched in this order; the first name found in a joined text is reported,
// so "subprocess" is named before the "process" inside it.
constexpr std::array<std::string_view, 20> kSensitiveNames = {
    "exec",    "eval",   "compile",      "__import__", "import",   "getattr", "setattr",
    "globals", "locals", "vars",         "__builtins__", "system", "subprocess", "popen",
    "Function", "require", "child_process", "process",  "include_str", "include_bytes",
};

// Loop counters and other conventional short names the identifier checks skip.
constexpr std::array<std::string_view, 12> kConventionalNames = {"i", "j", "k", "x", "y", "z",
                                                                 "n", "m", "_", "it", "id", "fn"};

// quoted_preview cuts the joined text at this many bytes, moved back to a character boundary.
constexpr size_t kPreviewBytes = 60;

// Only an exact match counts; "ii" or "idx" are ordinary names.
bool is_conventional(std::string_view name) {
    for (std::string_view c : kConventionalNames)
        if (name == c) return true;
    return false;
}

// Names whose shortness or shape is the language's own convention do not
// count toward the mean length.
bool exempt_from_length(std::string_view name, Language language) {
    // Python `__init__` is exempt, and so is `__` alone, because its leading and trailing `__`
    // overlap. Rust `_x` and JS/TS `$el` are exempt; every other language exempts nothing.
    switch (language) {
        case Language::TypeScript:
        case Language::JavaScript:
            return name.starts_with('$');
        case Language::Rust:
            return name.starts_with('_');
        case Language::Python:
            return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
        default:
            return false;
    }
}

// Counts lead bytes only, so a name of two-byte UTF-8 characters counts half its byte length.
size_t char_count(std::string_view utf8) {
    size_t count = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// Accepts only 0, 1, I, O and l; lowercase 'o' fails, so "lIO0" passes and "lIo0" does not.
bool only_confusable_chars(std::string_view name) {
    for (char c : name)
        if (c != '0' && c != '1' && c != 'I' && c != 'O' && c != 'l') return false;
    return true;
}

std::string format_fixed(double value, int decimals) {
    // printf rounds the exact binary value, ties to even.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Zero-padded uppercase hex: hex(0xD83D, 4) gives "D83D" and hex(0xE0041, 5) gives "E0041".
std::string hex(uint32_t value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", width, value);
    return buf;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Callers pass only hex digits. Setting bit 0x20 lowercases A-F, so 'B' and 'b' both give 11, and
// "D83D" gives 0xD83D.
uint32_t hex_value(std::string_view digits) {
    uint32_t v = 0;
    for (char c : digits) {
        uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

// Non-ASCII names that are not valid UTF-8 and conventional names are skipped entirely. Other
// names add to the length statistics unless the language exempts them, measured in characters when
// non-ASCII. A narrow-charset finding does not depend on that exemption: it needs at least 4 ASCII
// bytes drawn only from 0, 1, I, O and l, as in "lI0O".
void check_identifiers(const CheckInput& in, std::vector<Finding>& out) {
    size_t counted = 0, total_length = 0, single = 0;
    for (const Token& t : in.tokens) {
        if (t.kind != TokenKind::Identifier) continue;
        std::string_view name = in.text.substr(t.start, t.end - t.start);
        bool ascii = true;
        for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (!ascii && !util::is_utf8(name)) continue;
        // Every conventional name is at most two bytes, so the size test only cuts the list lookup
        // short and changes no result.
        if (name.size() <= 2 && is_conventional(name)) continue;
        if (!exempt_from_length(name, in.language)) {
            size_t len = ascii ? name.size() : char_count(name);
            ++counted;
            total_length += len;
            if (len == 1) ++single;
        }
        if (name.size() >= 4 && ascii && only_confusable_chars(name)) {
            out.push_back(in.make(t.start, SignalKind::IdentifierNarrowCharset, Severity::Warn, 0.55f,
                                  "identifier `" + std::string(name) + "` uses only visually confusable chars", 60));
        }
    }
    // Below 20 counted names nothing is reported. A mean under 2.0 wins first. Otherwise 30 or
    // more names with at least 40% single-character names report. For example, 12 one-character
    // names and 18 three-character names give a mean of 66/30 = 2.2 and 12/30 = 0.4, so the
    // message is "12 of 30 … (40%)".
    if (counted < 20) return;
    const float n = static_cast<float>(counted);
    const float mean = static_cast<float>(total_length) / n;
    std::string message;
    if (mean < 2.0f) {
        message = "mean non-conventional identifier length " + format_fixed(mean, 2) + " over " +
                  std::to_string(counted) + " names";
    } else if (counted >= 30 && static_cast<float>(single) / n >= 0.4f) {
        const float percent = static_cast<float>(single) / n * 100.0f;
        message = std::to_string(single) + " of " + std::to_string(counted) +
                  " non-conventional identifiers are single-character (" + format_fixed(percent, 0) + "%)";
    } else {
        return;
    }
    Finding f;
    f.path = in.path;
    f.byte_offset = 0;
    f.line = 1;
    f.col = 1;
    f.pass = PassKind::Token;
    f.kind = SignalKind::IdentifierLowLength;
    f.severity = Severity::Info;
    f.confidence = 0.5f;
    f.message = std::move(message);
    out.push_back(std::move(f));
}

std::string quoted_preview(std::string_view joined) {
    std::string_view shown = joined;
    bool cut = false;
    if (joined.size() > kPreviewBytes) {
        size_t j = kPreviewBytes;
        while (j > 0 && (static_cast<unsigned char>(joined[j]) & 0xC0) == 0x80) --j;
        shown = joined.substr(0, j);
        cut = true;
    }
    std::string out = "\"";
    size_t i = 0;
    while (i < shown.size()) {
        size_t at = i;
        char32_t c = util::next_code_point(shown, i);
        switch (c) {
            case U'\\': out += "\\\\"; continue;
            case U'"': out += "\\\""; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (!util::is_printable(c) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
        } else {
            out.append(shown.substr(at, i - at));
        }
    }
    if (cut) out += "\u2026";
    out += '"';
    return out;
}

// A chain is a string token, then any number of pairs of a one-byte `+` operator and a string
// token, so `++` or `+=` ends it. A lone string is skipped. The contents between the quotes are
// joined: "ev" + "al" gives "eval". kSensitiveNames is checked in order and only the first hit is
// reported, at the chain's first string. Scanning resumes after the chain, so no string is joined
// twice.
void check_string_concat(const CheckInput& in, std::vector<Finding>& out) {
    const Tokens& tokens = in.tokens;
    auto is_plus = [&](const Token& t) {
        return t.kind == TokenKind::Operator && t.end - t.start == 1 && in.text[t.start] == '+';
    };
    std::string joined;
    size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i].kind != TokenKind::String) {
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 2 < tokens.size() && is_plus(tokens[last + 1]) && tokens[last + 2].kind == TokenKind::String)
            last += 2;
        if (last == i) {
            ++i;
            continue;
        }
        joined.clear();
        for (size_t k = i; k <= last; k += 2)
            joined.append(in.text.substr(tokens[k].content_start, tokens[k].content_end - tokens[k].content_start));
        // Joins that are not valid UTF-8 are not searched.
        if (util::is_utf8(joined)) {
            for (std::string_view name : kSensitiveNames) {
                if (joined.find(name) == std::string::npos) continue;
                out.push_back(in.make(tokens[i].start, SignalKind::StringConcatConstruction, Severity::Warn, 0.65f,
                                      "concatenated string reconstructs `" + std::string(name) +
                                          "`: " + quoted_preview(joined),
                                      80));
                break;
            }
        }
        i = last + 1;
    }
}

void check_surrogates(const CheckInput& in, std::vector<Finding>& out) {
    struct Escape {
        size_t pos;
        uint32_t value;
    };
    std::vector<Escape> escapes;
    for (const Token& t : in.tokens) {
        if (t.kind != TokenKind::String) continue;
        std::string_view s = in.text.substr(t.content_start, t.content_end - t.content_start);
        escapes.clear();
        // The bound i + 6 <= size keeps s[i+5] inside the literal's contents.
        for (size_t i = 0; i + 6 <= s.size();) {
            if (s[i] == '\\' && s[i + 1] == 'u' && s[i + 2] != '{' && is_hex_digit(s[i + 2]) &&
                is_hex_digit(s[i + 3]) && is_hex_digit(s[i + 4]) && is_hex_digit(s[i + 5])) {
                escapes.push_back({i, hex_value(s.substr(i + 2, 4))});
                i += 6;
            } else {
                ++i;
            }
        }
        for (size_t j = 0; j < escapes.size();) {
            const uint32_t v = escapes[j].value;
            const size_t offset = t.content_start + escapes[j].pos;
            const bool high = v >= 0xD800 && v <= 0xDBFF;
            const bool low = v >= 0xDC00 && v <= 0xDFFF;
            if (high && j + 1 < escapes.size() && escapes[j + 1].pos == escapes[j].pos + 6 &&
                escapes[j + 1].value >= 0xDC00 && escapes[j + 1].value <= 0xDFFF) {
                const uint32_t w = escapes[j + 1].value;
                const uint32_t cp = 0x10000 + (v - 0xD800) * 0x400 + (w - 0xDC00);
                const std::string pair = "surrogate pair \\u" + hex(v, 4) + "\\u" + hex(w, 4);
                if (cp == 0xE0001 || (cp >= 0xE0020 && cp <= 0xE007F)) {
                    out.push_back(in.make(offset, SignalKind::UnicodeSurrogate, Severity::Warn, 0.92f,
                                          pair + " decodes to U+" + hex(cp, 5) + " (invisible tag character)", 80));
                } else {
                    out.push_back(in.make(offset, SignalKind::UnicodeSurrogate, Severity::Info, 0.7f,
                                          pair + " (non-scalar Unicode codepoints in string literal)", 80));
                }
                j += 2;
                continue;
            }
            if (high) {
                out.push_back(in.make(offset, SignalKind::UnicodeSurrogate, Severity::Info, 0.65f,
                                      "orphaned high surrogate \\u" + hex(v, 4) + " (no matching low surrogate)", 80));
            } else if (low) {
                out.push_back(in.make(offset, SignalKind::UnicodeSurrogate, Severity::Info, 0.65f,
                                      "orphaned low surrogate \\u" + hex(v, 4) + " (no preceding high surrogate)", 80));
            }
            ++j;
        }
    }
}

}  // namespace tarnwick::token
