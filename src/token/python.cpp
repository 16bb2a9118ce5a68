/*
 * Turns Python source into the String, Comment, Operator and Identifier tokens the checks read,
 * recording `+` as the only operator. The main loop jumps over runs of inert bytes. At each other
 * byte it tries, in order, a string with an optional one- or two-letter prefix, a `#` comment,
 * `+`, and a Unicode identifier. One Memo lives for the whole call and keeps the last failed
 * single-quoted scan for each quote byte and raw flag. A later opening quote inside that region
 * then fails at once instead of rescanning to the line's end.
 */
#include "token/python.hpp"

#include <array>

namespace tarnwick::token::python {

namespace {

using lex::byte_at;

// Bytes no rule claims: not a letter, `_`, quote, `#`, `+` or non-ASCII.
constexpr auto kInert = lex::inert_bytes("\"'#+", true);

bool is_prefix_letter(char c) {
    switch (c) {
        case 'b': case 'f': case 'u': case 'r': case 'B': case 'F': case 'U': case 'R':
            return true;
        default:
            return false;
    }
}

// One remembered failure per single-quoted scanner state: the quote byte and
// whether backslashes escape.
struct Memo {
    std::array<lex::FailedSpan, 4> spans;
    // Maps ' to slots 0-1 and " to slots 2-3, with raw scans in the odd slot.
    lex::FailedSpan& of(char quote, bool raw) { return spans[(quote == '"' ? 2 : 0) + (raw ? 1 : 0)]; }
};

// The string whose opening quote is at q and whose lexeme starts at i.
// Returns false when a single-quoted string is not closed on its line.
bool string_at(std::string_view text, size_t i, size_t q, bool raw, Memo& memo, Token& out) {
    const size_t n = text.size();
    const char quote = text[q];
    if (q + 2 < n && text[q + 1] == quote && text[q + 2] == quote) {
        const size_t from = q + 3;
        size_t j = from;
        while (j < n) {
            char c = text[j];
            if (c == '\\' && !raw) {
                j += 2;
                continue;
            }
            if (c == quote && j + 2 < n && text[j + 1] == quote && text[j + 2] == quote) {
                out = {i, j + 3, from, j, TokenKind::String};
                return true;
            }
            ++j;
        }
        out = {i, n, from, n, TokenKind::String};
        return true;
    }
    lex::FailedSpan& span = memo.of(quote, raw);
    if (span.covers(q)) return false;
    size_t j = q + 1;
    while (j < n) {
        char c = text[j];
        if (c == quote) {
            out = {i, j + 1, q + 1, j, TokenKind::String};
            return true;
        }
        if (c == '\n') break;
        if (c == '\\' && !raw && j + 1 < n) {
            j += 2;
            continue;
        }
        ++j;
    }
    span.remember(q, j < n ? j : n);
    return false;
}

}  // namespace

Tokens tokenize(std::string_view text) {
    const size_t n = text.size();
    Tokens out;
    out.reserve(n / 16 + 4);
    Memo memo;
    size_t i = 0;
    while (i < n) {
        if (kInert[lex::byte_at(text, i)]) {
            ++i;
            while (i < n && kInert[lex::byte_at(text, i)]) ++i;
            continue;
        }
        const char c = text[i];
        size_t q = i;
        bool raw = false;
        if (is_prefix_letter(c)) {
            q = i + 1;
            raw = c == 'r' || c == 'R';
            if (q < n && is_prefix_letter(text[q])) {
                raw = raw || text[q] == 'r' || text[q] == 'R';
                ++q;
            }
            // Without a quote after the prefix, q is set to n so the string branch is skipped and
            // the letters are lexed as a name: "print" and "bx" fall through, while rb'x' opens a
            // raw string at q = 2.
            if (q >= n || (text[q] != '"' && text[q] != '\'')) q = n;  // not a prefix
        }
        if (q < n && (text[q] == '"' || text[q] == '\'')) {
            Token t;
            if (string_at(text, i, q, raw, memo, t)) {
                out.push_back(t);
                i = t.end;
                continue;
            }
            // After a failed string with a prefix, the prefix is lexed as an identifier. The loop
            // then meets the same quote again, which the memo now covers and fails at once, and
            // the quote is skipped as a bare one.
            if (q == i) {  // a bare quote is skipped; a prefix letter starts a name below
                ++i;
                continue;
            }
        }
        // The comment's content leaves out the '#', and the token stops before the line feed.
        if (c == '#') {
            size_t end = lex::line_end(text, i);
            out.push_back({i, end, i + 1, end, TokenKind::Comment});
            i = end;
            continue;
        }
        if (c == '+') {
            out.push_back({i, i + 1, i, i + 1, TokenKind::Operator});
            ++i;
            continue;
        }
        if (size_t len = lex::unicode_ident_len(text, i, {})) {
            out.push_back({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
            continue;
        }
        // Only non-ASCII bytes that cannot start an identifier reach this point, and they are
        // passed one byte at a time.
        ++i;
    }
    return out;
}

}  // namespace tarnwick::token::python
