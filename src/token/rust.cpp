#include "token/rust.hpp"

#include <algorithm>
#include <cstring>

namespace tarnwick::token::rust {

namespace {

using lex::byte_at;

// Bytes no rule claims: not a letter, `_`, `/`, quote, `+` or non-ASCII.
constexpr auto kInert = lex::inert_bytes("\"'/+", true);

// A plain (or byte) string from the byte after its opening quote: escapes on,
// lines allowed, so it fails only at the end of the text. `memo` holds the
// region of the last failed scan, whose state is always the same here.
bool plain_string(std::string_view text, size_t q, lex::FailedSpan& memo, size_t& end) {
    const size_t n = text.size();
    if (memo.covers(q)) return false;
    size_t j = q + 1;
    while (j < n) {
        char c = text[j];
        if (c == '"') {
            end = j + 1;
            return true;
        }
        j += (c == '\\') ? 2 : 1;
    }
    memo.remember(q, n);
    return false;
}

bool word_byte(unsigned char b) { return lex::kAsciiIdentContinue[b]; }

// The `b`/`r` prefixed string at i, if the bytes there form one.
bool prefixed_string(std::string_view text, size_t i, lex::FailedSpan& memo, Token& out) {
    const size_t n = text.size();
    if (i > 0 && word_byte(byte_at(text, i - 1))) return false;
    size_t j = i;
    if (text[j] == 'b') ++j;
    bool raw = false;
    size_t hashes = 0;
    if (j < n && text[j] == 'r') {
        raw = true;
        ++j;
        while (j < n && text[j] == '#') {
            ++hashes;
            ++j;
        }
    }
    if (j == i || j >= n || text[j] != '"') return false;
    const size_t from = j + 1;
    if (!raw) {
        size_t end;
        if (!plain_string(text, j, memo, end)) return false;
        out = {i, end, from, end - 1, TokenKind::String};
        return true;
    }
    // Raw: the first quote followed by as many `#` as opened it closes it.
    for (size_t k = from; k < n;) {
        const void* hit = std::memchr(text.data() + k, '"', n - k);
        if (!hit) break;
        k = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        size_t h = 0;
        while (h < hashes && k + 1 + h < n && text[k + 1 + h] == '#') ++h;
        if (h == hashes) {
            out = {i, k + 1 + h, from, k, TokenKind::String};
            return true;
        }
        k += 1 + h;
    }
    out = {i, n, from, n, TokenKind::String};
    return true;
}

size_t block_comment_end(std::string_view text, size_t i) {
    const size_t n = text.size();
    size_t depth = 1;
    size_t j = i + 2;
    while (j + 1 < n) {
        if (text[j] == '/' && text[j + 1] == '*') {
            ++depth;
            j += 2;
        } else if (text[j] == '*' && text[j + 1] == '/') {
            j += 2;
            if (--depth == 0) return j;
        } else {
            ++j;
        }
    }
    return n;
}

}  // namespace

Tokens tokenize(std::string_view text) {
    const size_t n = text.size();
    Tokens out;
    out.reserve(n / 16 + 4);
    lex::FailedSpan memo;
    size_t i = 0;
    while (i < n) {
        if (kInert[lex::byte_at(text, i)]) {
            ++i;
            while (i < n && kInert[lex::byte_at(text, i)]) ++i;
            continue;
        }
        const unsigned char b = byte_at(text, i);
        if (b == '/' && i + 1 < n && text[i + 1] == '/') {
            size_t end = lex::line_end(text, i);
            out.push_back({i, end, i + 2, end, TokenKind::Comment});
            i = end;
            continue;
        }
        if (b == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t end = block_comment_end(text, i);
            out.push_back({i, end, i + 2, std::max(i + 2, end - 2), TokenKind::Comment});
            i = end;
            continue;
        }
        if (b == 'b' || b == 'r') {
            Token t;
            if (prefixed_string(text, i, memo, t)) {
                out.push_back(t);
                i = t.end;
                continue;
            }
        }
        if (b == '"') {
            size_t end;
            if (plain_string(text, i, memo, end)) {
                out.push_back({i, end, i + 1, end - 1, TokenKind::String});
                i = end;
            } else {
                ++i;
            }
            continue;
        }
        if (b == '\'') {
            if (i + 1 < n && text[i + 1] == '\\') {
                // The closing quote is searched among the 10 bytes after the backslash.
                size_t last = std::min(i + 11, n - 1);
                size_t k = i + 2;
                while (k <= last && text[k] != '\'') ++k;
                if (k <= last) {
                    out.push_back({i, k + 1, i + 1, k, TokenKind::CharOrRegex});
                    i = k + 1;
                    continue;
                }
            } else if (i + 1 < n) {
                size_t w = lex::lead_width(text, i + 1);
                size_t close = i + 1 + w;
                if (close < n && text[close] == '\'') {
                    out.push_back({i, close + 1, i + 1, close, TokenKind::CharOrRegex});
                    i = close + 1;
                    continue;
                }
            }
            ++i;  // a lifetime or label: the name after the quote is lexed on its own
            continue;
        }
        if (size_t len = lex::unicode_ident_len(text, i, {})) {
            out.push_back({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
            continue;
        }
        if (b == '+') {
            out.push_back({i, i + 1, i, i + 1, TokenKind::Operator});
            ++i;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace tarnwick::token::rust
