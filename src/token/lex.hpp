// Tokens of a code text and the byte-level helpers the five lexers share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::token {

enum class TokenKind : uint8_t { Comment, String, Identifier, Operator, CharOrRegex };

std::string_view as_str(TokenKind kind);

// One lexeme. Tokens of a list come in source order, never overlap, are never
// empty and never reach past the text; content_start..content_end lies inside.
struct Token {
    size_t start = 0;
    size_t end = 0;
    size_t content_start = 0;
    size_t content_end = 0;
    TokenKind kind = TokenKind::Comment;

    bool operator==(const Token&) const = default;
};

using Tokens = std::vector<Token>;

namespace lex {

inline unsigned char byte_at(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }

// Byte classes for the ASCII identifier rules, built at compile time.
inline constexpr std::array<bool, 256> kAsciiIdentStart = [] {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    t['_'] = true;
    return t;
}();

inline constexpr std::array<bool, 256> kAsciiIdentContinue = [] {
    std::array<bool, 256> t = kAsciiIdentStart;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    return t;
}();

inline constexpr std::array<bool, 256> kAsciiIdentContinueDollar = [] {
    std::array<bool, 256> t = kAsciiIdentContinue;
    t['$'] = true;
    return t;
}();

// A table of the bytes below `limit` that no rule of a lexer claims, except
// those listed: the lexer's main loop passes over runs of them at once.
constexpr std::array<bool, 256> inert_bytes(std::string_view claimed, bool letters, unsigned limit = 0x80) {
    std::array<bool, 256> t{};
    for (unsigned c = 0; c < limit; ++c) t[c] = true;
    for (unsigned char c : claimed) t[c] = false;
    if (letters) {
        for (int c = 'a'; c <= 'z'; ++c) t[c] = false;
        for (int c = 'A'; c <= 'Z'; ++c) t[c] = false;
        t['_'] = false;
    }
    return t;
}

// Width of a character from its lead byte (below 0xC0: 1, below 0xE0: 2,
// below 0xF0: 3, else 4), cut at the end of the text.
size_t lead_width(std::string_view text, size_t i);

// The code point of the well-formed UTF-8 character of exactly lead_width
// bytes at i, or -1 when those bytes are not one well-formed character.
int32_t whole_char_at(std::string_view text, size_t i);

// Unicode identifier classes of the TypeScript, Rust and Python lexers.
bool is_unicode_start(char32_t c);
bool is_unicode_continue(char32_t c);

struct UnicodeIdentOptions {
    bool dollar = false;  // TypeScript/JavaScript: `$` starts and continues names
};

// Length of the identifier of the Unicode class starting at i, or 0 when the
// character at i cannot start one.
size_t unicode_ident_len(std::string_view text, size_t i, UnicodeIdentOptions options);

// Length of the identifier of the ASCII class starting at i (0 when none).
size_t ascii_ident_len(std::string_view text, size_t i);

// Offset of the first line feed at or after i, or the text's length.
size_t line_end(std::string_view text, size_t i);

// The region of the last failed scan of a string whose scanner state never
// changes along the way (one closing quote, escapes on or off). A later scan
// in the same state that opens at a quote inside that region would merge with
// it: the quote either opened the earlier scan or was the second byte of one
// of its escape pairs (else it had closed that scan), so the byte after it is
// one the earlier scan also stepped on, in the same state. Such a scan fails
// at once instead of rescanning the rest of the line or text.
struct FailedSpan {
    size_t start = 0;
    size_t stop = 0;  // exclusive; 0 means no failed scan yet

    bool covers(size_t open) const { return open >= start && open < stop; }
    void remember(size_t open, size_t stopped_at) {
        start = open;
        stop = stopped_at;
    }
};

// Remembers (position, scanner state) pairs that scans whose state changes
// along the way (regex character classes, template literals) stepped on.
// Those scans are deterministic from any position and state, and the lexer's
// cursor only moves forward, so every remembered pair still ahead of the
// cursor belongs to a scan that failed: a scan that meets one fails as well.
class ScanMemo {
public:
    explicit ScanMemo(size_t size) : size_(size) {}

    // Marks (pos, state) and returns whether it was marked before.
    bool visit(size_t pos, uint8_t state_bit) {
        if (marks_.empty()) marks_.assign(size_ + 1, 0);
        uint8_t& m = marks_[pos];
        bool seen = (m & state_bit) != 0;
        m |= state_bit;
        return seen;
    }

private:
    size_t size_;
    std::vector<uint8_t> marks_;  // allocated on first use
};

}  // namespace lex
}  // namespace tarnwick::token
