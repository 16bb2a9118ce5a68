#include "token/c.hpp"

#include <cstring>

namespace tarnwick::token::c {

namespace {

using lex::byte_at;

// Bytes no rule claims: not a letter, `_`, quote, `#`, `/`, `+` or a lead
// byte of 0xC0 and above (those skip a whole sequence).
constexpr auto kInert = lex::inert_bytes("\"'#/+", true, 0xC0);

// A quoted literal from the quote at q: a backslash escapes the byte after
// it, and there is no line limit, so an unterminated literal runs to the end.
struct Quoted {
    size_t end;   // after the closing quote, or the text's length
    bool closed;
};

Quoted scan_quoted(std::string_view text, size_t q) {
    const size_t n = text.size();
    const char quote = text[q];
    size_t j = q + 1;
    while (j < n) {
        char c = text[j];
        if (c == quote) return {j + 1, true};
        j += (c == '\\') ? 2 : 1;
    }
    return {n, false};
}

// A preprocessor line ends at the first line feed not directly preceded by a
// backslash; a backslash before CR LF does not continue it.
size_t directive_end(std::string_view text, size_t i) {
    const size_t n = text.size();
    size_t j = i;
    for (;;) {
        size_t lf = lex::line_end(text, j);
        if (lf == n) return n;
        if (lf > i && text[lf - 1] == '\\') {
            j = lf + 1;
            continue;
        }
        return lf;
    }
}

size_t block_comment_end(std::string_view text, size_t i, bool& closed) {
    const size_t n = text.size();
    for (size_t j = i + 2; j + 1 < n;) {
        const void* hit = std::memchr(text.data() + j, '*', n - j - 1);
        if (!hit) break;
        j = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        if (text[j + 1] == '/') {
            closed = true;
            return j + 2;
        }
        ++j;
    }
    closed = false;
    return n;
}

size_t prefix_len(std::string_view text, size_t i) {
    const size_t n = text.size();
    char c = text[i];
    if ((c == 'L' || c == 'U' || c == 'u') && i + 1 < n && text[i + 1] == '"') return 1;
    if (c == 'u' && i + 2 < n && text[i + 1] == '8' && text[i + 2] == '"') return 2;
    return 0;
}

}  // namespace

Tokens tokenize(std::string_view text) {
    const size_t n = text.size();
    Tokens out;
    out.reserve(n / 16 + 4);
    size_t i = 0;
    while (i < n) {
        if (kInert[lex::byte_at(text, i)]) {
            ++i;
            while (i < n && kInert[lex::byte_at(text, i)]) ++i;
            continue;
        }
        unsigned char b = byte_at(text, i);
        size_t p = prefix_len(text, i);
        if (p || b == '"' || b == '\'') {
            size_t q = i + p;
            Quoted lit = scan_quoted(text, q);
            size_t content_end = lit.closed ? lit.end - 1 : n;
            if (text[q] == '"') {
                out.push_back({i, lit.end, q + 1, content_end, TokenKind::String});
            } else {
                // A character literal's content keeps its quotes.
                out.push_back({i, lit.end, i, lit.end, TokenKind::CharOrRegex});
            }
            i = lit.end;
            continue;
        }
        if (b == '#') {
            size_t end = directive_end(text, i);
            out.push_back({i, end, i + 1, end, TokenKind::Comment});
            i = end;
            continue;
        }
        if (b == '/' && i + 1 < n && text[i + 1] == '/') {
            size_t end = lex::line_end(text, i);
            out.push_back({i, end, i + 2, end, TokenKind::Comment});
            i = end;
            continue;
        }
        if (b == '/' && i + 1 < n && text[i + 1] == '*') {
            bool closed;
            size_t end = block_comment_end(text, i, closed);
            out.push_back({i, end, i + 2, closed ? end - 2 : end, TokenKind::Comment});
            i = end;
            continue;
        }
        if (b == '+') {
            out.push_back({i, i + 1, i, i + 1, TokenKind::Operator});
            ++i;
            continue;
        }
        if (size_t len = lex::ascii_ident_len(text, i)) {
            out.push_back({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
            continue;
        }
        if (b >= 0xC0) {
            size_t w = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            i += w < n - i ? w : n - i;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace tarnwick::token::c
