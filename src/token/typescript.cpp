#include "token/typescript.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace tarnwick::token::typescript {

namespace {

using lex::byte_at;

constexpr size_t kNone = std::numeric_limits<size_t>::max();

constexpr std::array<bool, 256> kOperator = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("!%&(*+,-:;<=>?[^{|~")) t[c] = true;
    return t;
}();

constexpr std::array<bool, 256> kRegexFlag = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("dgimsuy")) t[c] = true;
    return t;
}();

// Bytes no rule claims: not a letter, `_`, `$`, quote, backtick, `/`, an
// operator or non-ASCII.
constexpr auto kInert = lex::inert_bytes("\"'`/$!%&(*+,-:;<=>?[^{|~", true);

// State bits of the scan memo.
constexpr uint8_t kRegexOutsideClass = 1;
constexpr uint8_t kRegexInClass = 2;
constexpr uint8_t kTemplateLiteral = 4;

bool is_dollar_brace(std::string_view text, size_t j) {
    return text[j] == '$' && j + 1 < text.size() && text[j + 1] == '{';
}

// A single-line string from the quote at i; the end after its closing quote,
// or kNone when the line or the text ends first.
size_t string_end(std::string_view text, size_t i, lex::FailedSpan& memo) {
    const size_t n = text.size();
    if (memo.covers(i)) return kNone;
    const char quote = text[i];
    size_t j = i + 1;
    while (j < n) {
        char c = text[j];
        if (c == quote) return j + 1;
        if (c == '\n') break;
        if (c == '\\' && j + 1 < n) {
            j += 2;
            continue;
        }
        ++j;
    }
    memo.remember(i, std::min(j, n));
    return kNone;
}

// Direct scan of a template literal from the backtick at i: the offset of the
// closing backtick, or kNone when the text ends first.
size_t template_close_direct(std::string_view text, size_t i) {
    const size_t n = text.size();
    size_t depth = 0;
    size_t j = i + 1;
    while (j < n) {
        char c = text[j];
        if (c == '\\' && j + 1 < n) {
            j += 2;
            continue;
        }
        if (is_dollar_brace(text, j)) {
            ++depth;
            j += 2;
            continue;
        }
        if (depth == 0) {
            if (c == '`') return j;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        }
        ++j;
    }
    return kNone;
}

// Once a template literal has run to the end of the text unclosed, later
// backticks open scans that could each walk to the end again. They all step
// on the same units as the failed one (escape pairs, `${` pairs, single
// bytes), because each opens at a backtick that was either a unit of its own
// or the second byte of an escape pair. Outside substitutions a scan only
// looks for a backtick or `${`; inside, it counts braces until the `}` that
// matches its `${`, wherever it started. So the braces are matched once, with
// a stack, and a scan jumps over each substitution; the memo stops a scan on
// any outside-substitution position a failed scan already walked.
struct TemplateIndex {
    std::vector<size_t> dollar;     // offset of each `${` unit, ascending
    std::vector<size_t> match_end;  // just after the `}` that closes it, or kNone
    std::vector<size_t> after;      // index of the first `${` past that `}`
    size_t cursor = 0;              // first `${` at or after the latest scan's start

    TemplateIndex(std::string_view text, size_t base) {
        const size_t n = text.size();
        std::vector<size_t> open;  // per open brace: its `${` index, or kNone for a plain `{`
        size_t q = base;
        while (q < n) {
            char c = text[q];
            if (c == '\\' && q + 1 < n) {
                q += 2;
                continue;
            }
            if (is_dollar_brace(text, q)) {
                open.push_back(dollar.size());
                dollar.push_back(q);
                match_end.push_back(kNone);
                after.push_back(kNone);
                q += 2;
                continue;
            }
            if (c == '{') {
                open.push_back(kNone);
            } else if (c == '}' && !open.empty()) {
                size_t k = open.back();
                open.pop_back();
                if (k != kNone) {
                    match_end[k] = q + 1;
                    after[k] = dollar.size();
                }
            }
            ++q;
        }
    }

    // The offset of the closing backtick of the literal opened at i, or kNone.
    size_t close(std::string_view text, size_t i, lex::ScanMemo& memo) {
        const size_t n = text.size();
        size_t q = i + 1;
        while (cursor < dollar.size() && dollar[cursor] < q) ++cursor;
        size_t k = cursor;
        while (q < n) {
            if (memo.visit(q, kTemplateLiteral)) return kNone;
            char c = text[q];
            if (c == '\\' && q + 1 < n) {
                q += 2;
                continue;
            }
            if (c == '`') return q;
            if (is_dollar_brace(text, q)) {
                while (k < dollar.size() && dollar[k] < q) ++k;
                if (k >= dollar.size() || dollar[k] != q) return kNone;  // cannot happen: same units
                if (match_end[k] == kNone) return kNone;
                q = match_end[k];
                k = after[k];
                continue;
            }
            ++q;
        }
        return kNone;
    }
};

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

// A regular-expression literal from the `/` at i: the end after its flags,
// or kNone when the line or the text ends before the closing `/`.
size_t regex_end(std::string_view text, size_t i, lex::ScanMemo& memo) {
    const size_t n = text.size();
    bool in_class = false;
    size_t j = i + 1;
    for (;;) {
        if (j >= n) return kNone;
        if (memo.visit(j, in_class ? kRegexInClass : kRegexOutsideClass)) return kNone;
        char c = text[j];
        if (c == '\n') return kNone;
        if (c == '\\' && j + 1 < n) {
            j += 2;
            continue;
        }
        if (c == '[') {
            in_class = true;
        } else if (c == ']') {
            in_class = false;
        } else if (c == '/' && !in_class) {
            break;
        }
        ++j;
    }
    size_t k = j + 1;
    while (k < n && kRegexFlag[byte_at(text, k)]) ++k;
    return k;
}

}  // namespace

Tokens tokenize(std::string_view text) {
    const size_t n = text.size();
    Tokens out;
    out.reserve(n / 16 + 4);
    std::array<lex::FailedSpan, 2> string_memo;  // single and double quotes
    lex::ScanMemo memo(n);
    std::optional<TemplateIndex> templates;
    // Kind of the last token that is not a comment; none yet allows a regex.
    std::optional<TokenKind> last;
    auto push = [&](Token t) {
        out.push_back(t);
        if (t.kind != TokenKind::Comment) last = t.kind;
    };

    size_t i = 0;
    while (i < n) {
        if (kInert[lex::byte_at(text, i)]) {
            ++i;
            while (i < n && kInert[lex::byte_at(text, i)]) ++i;
            continue;
        }
        const unsigned char b = byte_at(text, i);
        if (b == '"' || b == '\'') {
            size_t end = string_end(text, i, string_memo[b == '"' ? 1 : 0]);
            if (end == kNone) {
                ++i;
                continue;
            }
            push({i, end, i + 1, end - 1, TokenKind::String});
            i = end;
            continue;
        }
        if (b == '`') {
            size_t close = templates ? templates->close(text, i, memo) : template_close_direct(text, i);
            if (close == kNone) {
                if (!templates) templates.emplace(text, i + 1);
                ++i;
                continue;
            }
            push({i, close + 1, i + 1, close, TokenKind::String});
            i = close + 1;
            continue;
        }
        if (b == '/') {
            if (i + 1 < n && text[i + 1] == '/') {
                size_t end = lex::line_end(text, i);
                push({i, end, i + 2, end, TokenKind::Comment});
                i = end;
                continue;
            }
            if (i + 1 < n && text[i + 1] == '*') {
                bool closed;
                size_t end = block_comment_end(text, i, closed);
                size_t content_end = closed ? end - 2 : std::max(i + 2, n - 1);
                push({i, end, i + 2, content_end, TokenKind::Comment});
                i = end;
                continue;
            }
            bool may_open = !last || *last == TokenKind::Operator || *last == TokenKind::CharOrRegex;
            if (may_open) {
                size_t end = regex_end(text, i, memo);
                if (end != kNone) {
                    push({i, end, i + 1, end, TokenKind::CharOrRegex});
                    i = end;
                    continue;
                }
            }
            ++i;
            continue;
        }
        if (size_t len = lex::unicode_ident_len(text, i, {.dollar = true})) {
            push({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
            continue;
        }
        if (kOperator[b]) {
            push({i, i + 1, i, i + 1, TokenKind::Operator});
            ++i;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace tarnwick::token::typescript
