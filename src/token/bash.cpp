#include "token/bash.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarnwick::token::bash {

namespace {

using lex::byte_at;

// Bytes no rule claims: not a letter, `_`, quote, `$`, `#` or `<`.
constexpr auto kInert = lex::inert_bytes("\"'$#<", true, 0x100);

struct Quoted {
    size_t end;  // after the closing quote, or the text's length
    bool closed;
};

// A quoted word from the byte after the opening quote; strings may span lines
// and run to the end of the text when never closed.
Quoted scan_quoted(std::string_view text, size_t from, char quote, bool escapes) {
    const size_t n = text.size();
    if (!escapes) {
        if (from >= n) return {n, false};
        const void* hit = std::memchr(text.data() + from, quote, n - from);
        if (!hit) return {n, false};
        return {static_cast<size_t>(static_cast<const char*>(hit) - text.data()) + 1, true};
    }
    size_t j = from;
    while (j < n) {
        char c = text[j];
        if (c == quote) return {j + 1, true};
        if (c == '\\' && j + 1 < n) {
            j += 2;
            continue;
        }
        ++j;
    }
    return {n, false};
}

// The here-document opened by the `<<` at i. Returns the token, or nothing
// when it has no body or no terminator line; the caller then stops lexing.
bool here_document(std::string_view text, size_t i, Token& out) {
    const size_t n = text.size();
    size_t j = i + 2;
    bool strip_tabs = false;
    if (j < n && text[j] == '-') {
        strip_tabs = true;
        ++j;
    }
    while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;

    size_t delim_start, delim_stop, delim_end;
    if (j < n && (text[j] == '"' || text[j] == '\'')) {
        char quote = text[j];
        delim_start = j + 1;
        size_t k = delim_start;
        while (k < n && text[k] != quote && text[k] != '\n') ++k;
        delim_stop = k;
        delim_end = (k < n && text[k] == quote) ? k + 1 : k;
    } else {
        delim_start = j;
        size_t k = j;
        while (k < n && text[k] != ' ' && text[k] != '\t' && text[k] != '\n') ++k;
        delim_stop = k;
        delim_end = k;
    }
    // One copy of the delimiter, compared against each body line.
    const std::string delim(text.substr(delim_start, delim_stop - delim_start));

    size_t lf = lex::line_end(text, delim_end);
    if (lf >= n || lf + 1 >= n) return false;
    const size_t body = lf + 1;

    for (size_t line = body; line < n;) {
        size_t k = line;
        if (strip_tabs)
            while (k < n && text[k] == '\t') ++k;
        size_t after = k + delim.size();
        if (after <= n && text.compare(k, delim.size(), delim) == 0 &&
            (after == n || text[after] == '\r' || text[after] == '\n')) {
            size_t stop = lex::line_end(text, after);
            size_t end = stop < n ? stop + 1 : n;
            out = {i, end, body, line, TokenKind::String};
            return true;
        }
        size_t next = lex::line_end(text, line);
        if (next >= n) break;
        line = next + 1;
    }
    return false;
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
        if (b == '"' || (b == '$' && i + 1 < n && text[i + 1] == '\'')) {
            // Content stops one byte before the end: the closing quote, or the
            // last byte of an unterminated string.
            size_t from = b == '"' ? i + 1 : i + 2;
            Quoted q = scan_quoted(text, from, b == '"' ? '"' : '\'', true);
            size_t content_end = std::max(q.end - 1, from);
            out.push_back({i, q.end, from, content_end, TokenKind::String});
            i = q.end;
            continue;
        }
        if (b == '\'') {
            Quoted q = scan_quoted(text, i + 1, '\'', false);
            out.push_back({i, q.end, i + 1, q.closed ? q.end - 1 : n, TokenKind::String});
            i = q.end;
            continue;
        }
        if (b == '#') {
            size_t end = lex::line_end(text, i);
            out.push_back({i, end, i + 1, end, TokenKind::Comment});
            i = end;
            continue;
        }
        if (b == '<' && i + 1 < n && text[i + 1] == '<') {
            Token doc;
            if (!here_document(text, i, doc)) break;  // nothing after an unclosed here-document is lexed
            out.push_back(doc);
            i = doc.end;
            continue;
        }
        if (size_t len = lex::ascii_ident_len(text, i)) {
            out.push_back({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace tarnwick::token::bash
