/*
 * Implements the byte-level helpers the lexers share: lead-byte widths, strict UTF-8 decoding,
 * identifier lengths and line-end search, plus the names of the token kinds. Each helper reads
 * from a byte offset the caller passes. Unicode identifier scanning uses the ASCII byte tables as
 * a fast path and decodes a character with ICU properties only at non-ASCII bytes.
 */
#include "token/lex.hpp"

#include <cstring>

#include <unicode/uchar.h>

#include "util.hpp"

namespace tarnwick::token {

namespace {

constexpr std::array<std::string_view, 5> kTokenKindNames = {"Comment", "String", "Identifier", "Operator",
                                                             "CharOrRegex"};

}  // namespace

// Indexes by the enum's numeric value, so kTokenKindNames must follow the declaration order of
// TokenKind.
std::string_view as_str(TokenKind kind) { return kTokenKindNames[static_cast<size_t>(kind)]; }

namespace lex {

// Requires i < text.size(). A stray continuation byte (0x80-0xBF) counts as width 1, and a width
// that runs past the end is clamped: a three-byte lead with two bytes left gives 2.
size_t lead_width(std::string_view text, size_t i) {
    unsigned char b = byte_at(text, i);
    size_t w = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    size_t left = text.size() - i;
    return w < left ? w : left;
}

// Decodes only well-formed UTF-8. It rejects the overlong leads C0 and C1, E0 followed by less
// than A0 and F0 followed by less than 90, surrogates (ED followed by more than 9F), and values
// above U+10FFFF (F4 followed by more than 8F, or any lead above F4). A lone continuation byte has
// width 1 and returns -1. E2 82 AC returns 0x20AC.
int32_t whole_char_at(std::string_view text, size_t i) {
    size_t w = lead_width(text, i);
    unsigned char b0 = byte_at(text, i);
    if (w == 1) return b0 < 0x80 ? b0 : -1;
    // The lead byte's own width must fit: a cut sequence is not a character.
    size_t need = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (w != need) return -1;
    unsigned char lo = 0x80, hi = 0xBF;
    int32_t cp;
    if (need == 2) {
        if (b0 < 0xC2) return -1;
        cp = b0 & 0x1F;
    } else if (need == 3) {
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
        cp = b0 & 0x0F;
    } else {
        if (b0 > 0xF4) return -1;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
        cp = b0 & 0x07;
    }
    for (size_t k = 1; k < need; ++k) {
        unsigned char b = byte_at(text, i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

bool is_unicode_start(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

bool is_unicode_continue(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) || util::is_numeric(c); }

// Requires i < text.size(). In "café=1" the ASCII table takes c, a and f, é is decoded and found
// alphabetic, and '=' stops the scan at 5 bytes.
size_t unicode_ident_len(std::string_view text, size_t i, UnicodeIdentOptions options) {
    const size_t n = text.size();
    const unsigned char b0 = byte_at(text, i);
    size_t j = i;
    if (b0 < 0x80) {
        if (!kAsciiIdentStart[b0] && !(options.dollar && b0 == '$')) return 0;
        ++j;
    } else {
        int32_t cp = whole_char_at(text, j);
        if (cp < 0 || !is_unicode_start(static_cast<char32_t>(cp))) return 0;
        j += lead_width(text, j);
    }
    const auto& ascii = options.dollar ? kAsciiIdentContinueDollar : kAsciiIdentContinue;
    for (;;) {
        while (j < n && ascii[byte_at(text, j)]) ++j;
        // The scan stops at the end of the text or at an ASCII byte the table rejects; only
        // non-ASCII bytes go on to be decoded.
        if (j >= n || byte_at(text, j) < 0x80) break;
        int32_t cp = whole_char_at(text, j);
        if (cp < 0 || !is_unicode_continue(static_cast<char32_t>(cp))) break;
        j += lead_width(text, j);
    }
    return j - i;
}

size_t ascii_ident_len(std::string_view text, size_t i) {
    const size_t n = text.size();
    if (i >= n || !kAsciiIdentStart[byte_at(text, i)]) return 0;
    size_t j = i + 1;
    while (j < n && kAsciiIdentContinue[byte_at(text, j)]) ++j;
    return j - i;
}

size_t line_end(std::string_view text, size_t i) {
    if (i >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + i, '\n', text.size() - i);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

}  // namespace lex
}  // namespace tarnwick::token
