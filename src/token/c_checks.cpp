/*
 * Runs token-level checks over C source, turning suspicious macro definitions and string literals
 * into findings. Each check walks `in.tokens` from the C tokenizer, where a preprocessor line is a
 * Comment token whose first byte is `#` and a string literal is a String token, reads a token's
 * content through its start and end offsets, and appends what it finds through `in.make`. Small
 * helpers do the parsing underneath: Unicode White_Space trimming by ICU, `define` detection,
 * printf directive scanning, comment blanking and escape walking. The checks share no state, so
 * they can run in any order.
 */
#include "token/c_checks.hpp"

#include <array>

#include <unicode/uchar.h>

namespace tarnwick::token {

namespace {

// Values matched exactly, and only in check_macro_alias, against the word a short macro expands
// to.
constexpr std::array<std::string_view, 37> kCSensitiveNames = {
    "system", "popen",   "execl",  "execlp",   "execle",  "execv",   "execvp", "execve",  "fork",   "vfork",
    "kill",   "raise",   "dlopen", "dlsym",    "dlmopen", "dlclose", "write",  "read",    "open",   "openat",
    "close",  "mmap",    "mprotect", "munmap", "socket",  "connect", "bind",   "accept",  "listen", "send",
    "sendto", "sendmsg", "recv",   "recvfrom", "recvmsg", "ptrace",  "syscall",
};

// Names that check_macro_keyword_override reports when a `#define` gives them a non-empty body.
constexpr std::array<std::string_view, 37> kCKeywords = {
    "void",   "char",     "short",  "int",     "long",   "float",   "double",   "signed", "unsigned", "_Bool",
    "_Complex", "_Imaginary", "const", "volatile", "restrict", "auto", "register", "static", "extern", "typedef",
    "inline", "struct",   "union",  "enum",    "if",     "else",    "switch",   "case",   "default",  "while",
    "do",     "for",      "break",  "continue", "return", "goto",   "sizeof",
};

// A linear scan with exact, case-sensitive comparison.
template <size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view s) {
    for (std::string_view t : table)
        if (t == s) return true;
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of the White_Space character at text[i] (valid UTF-8), or 0.
size_t space_len(std::string_view text, size_t i) {
    size_t j = i;
    char32_t c = util::next_code_point(text, j);
    return u_isUWhiteSpace(static_cast<UChar32>(c)) ? j - i : 0;
}

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t w = space_len(s, i);
        if (!w) break;
        i += w;
    }
    return s.substr(i);
}

// `keep` is moved to the end of each code point that is not white space, so for "ab \t" it ends at
// 2 and the result is "ab".
std::string_view trim_end(std::string_view s) {
    // Walk forward, remembering where the last non-space character ended.
    size_t keep = 0, i = 0;
    while (i < s.size()) {
        char32_t c = util::next_code_point(s, i);
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) keep = i;
    }
    return s.substr(0, keep);
}

// Preprocessor lines whose content is valid UTF-8 and which begin, after
// leading whitespace, with "define" and a whitespace character: the text
// after "define".
bool define_rest(std::string_view content, std::string_view& rest) {
    std::string_view s = trim_start(content);
    // The size test keeps space_len from reading past the end, so a bare "define" or "defined" is
    // rejected. For " define X y" the result is " X y".
    if (!s.starts_with("define") || s.size() == 6 || !space_len(s, 6)) return false;
    rest = s.substr(6);
    return true;
}

bool is_directive(const CheckInput& in, const Token& t) {
    // Line and block comments also come out as Comment tokens, but they begin with `/`, so the `#`
    // test picks out directives alone.
    return t.kind == TokenKind::Comment && in.text[t.start] == '#';
}

std::string_view content_of(const CheckInput& in, const Token& t) {
    return in.text.substr(t.content_start, t.content_end - t.content_start);
}

// Digits followed by `$`, taken only together: returns the position after the
// `$`, or j when the digits are not followed by one.
size_t positional(std::string_view s, size_t j) {
    // For "1$n" starting at the `1`, this returns the position of `n`. For "12d" it returns j
    // unchanged, so the caller reads the digits again as a width.
    size_t k = j;
    while (k < s.size() && is_digit(s[k])) ++k;
    return (k > j && k < s.size() && s[k] == '$') ? k + 1 : j;
}

}  // namespace

// ASCII only: the first byte must be in the start table and every later byte in the continue
// table.
bool is_simple_identifier(std::string_view text) {
    if (text.empty()) return false;
    auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (!lex::kAsciiIdentStart[b(0)]) return false;
    for (size_t i = 1; i < text.size(); ++i)
        if (!lex::kAsciiIdentContinue[b(i)]) return false;
    return true;
}

// Returns every directive that stores through a pointer, with its offset in s. That is a `%…n`
// conversion with any positional, flag, width, precision and length parts, or a `$` followed by
// one or more `h`/`l` and then `n`. "%1$hn" is found whole at offset 0, so its `$` is never seen
// by the first branch.
std::vector<FormatWrite> scan_format_writes(std::string_view s) {
    static constexpr std::string_view kFlags = " #'+-0";
    static constexpr std::string_view kLength = "Lhjlqtz";
    static constexpr std::string_view kConversions = "ACEFGSXacdefgimnopsux";
    std::vector<FormatWrite> found;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        if (s[i] == '$') {
            size_t j = i + 1;
            while (j < n && (s[j] == 'h' || s[j] == 'l')) ++j;
            if (j > i + 1 && j < n && s[j] == 'n') {
                found.push_back({i, s.substr(i, j + 1 - i)});
                i = j + 1;
            } else {
                ++i;
            }
            continue;
        }
        if (s[i] != '%') {
            ++i;
            continue;
        }
        // Skipping both bytes keeps the second `%` of a literal percent from starting a directive.
        if (i + 1 < n && s[i + 1] == '%') {
            i += 2;
            continue;
        }
        size_t j = positional(s, i + 1);
        while (j < n && kFlags.find(s[j]) != std::string_view::npos) ++j;
        if (j < n && s[j] == '*') {
            j = positional(s, j + 1);
        } else {
            while (j < n && is_digit(s[j])) ++j;
        }
        if (j < n && s[j] == '.') {
            ++j;
            if (j < n && s[j] == '*') {
                j = positional(s, j + 1);
            } else {
                while (j < n && is_digit(s[j])) ++j;
            }
        }
        while (j < n && kLength.find(s[j]) != std::string_view::npos) ++j;
        // Only one byte is skipped, so the text after a malformed start is scanned again. In
        // "%y%n", `%y` fails and "%n" is still found at offset 2.
        if (j >= n || kConversions.find(s[j]) == std::string_view::npos) {
            ++i;
            continue;
        }
        // Every other valid conversion is passed over whole without a finding.
        if (s[j] == 'n') found.push_back({i, s.substr(i, j + 1 - i)});
        i = j + 1;
    }
    return found;
}

// Blanks with spaces instead of deleting, so offsets in the result match `text`. An unclosed block
// comment is blanked to the end.
std::string blank_c_comments(std::string_view text) {
    std::string out(text);
    const size_t n = out.size();
    size_t i = 0;
    while (i + 1 < n) {
        size_t end;
        if (out[i] == '/' && out[i + 1] == '/') {
            end = lex::line_end(text, i);
        } else if (out[i] == '/' && out[i + 1] == '*') {
            size_t close = text.find("*/", i + 2);
            end = close == std::string_view::npos ? n : close + 2;
        } else {
            ++i;
            continue;
        }
        for (size_t k = i; k < end; ++k) out[k] = ' ';
        i = end;
    }
    return out;
}

// True if, from pos, there is any byte other than ASCII white space and hex or octal numeric
// escapes. A trailing lone backslash and any other escape, such as `\n`, count as payload.
bool content_after_has_payload(std::string_view s, size_t pos) {
    const size_t n = s.size();
    size_t j = pos;
    while (j < n) {
        char c = s[j];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            ++j;
            continue;
        }
        if (c != '\\') return true;
        if (j + 1 >= n) return true;
        char e = s[j + 1];
        if (e == 'x' || e == 'X') {
            j += 2;
            while (j < n && is_hex_digit(s[j])) ++j;
            // A hex escape that runs to the end leaves nothing after it.
            if (j >= n) return false;
            continue;
        }
        if (is_octal(e)) {
            j += 1;
            // Steps onto the first digit, then takes up to three octal digits.
            for (int d = 0; d < 3 && j < n && is_octal(s[j]); ++d) ++j;
            continue;
        }
        return true;
    }
    return false;
}

// Reports `#define NAME VALUE` when there are exactly two words, both ASCII identifiers, NAME is
// at most two bytes and VALUE is in kCSensitiveNames. "#define s system" is reported, while
// "#define s(x) system" fails because "s(x)" is not an identifier.
void check_macro_alias(const CheckInput& in, std::vector<Finding>& out) {
    for (const Token& t : in.tokens) {
        if (!is_directive(in, t)) continue;
        std::string_view content = content_of(in, t);
        std::string_view rest;
        if (!util::is_utf8(content) || !define_rest(content, rest)) continue;
        std::string_view words[3];
        size_t count = 0;
        size_t i = 0;
        // At most three words are collected, enough to tell that a third one exists.
        while (i < rest.size() && count < 3) {
            while (i < rest.size()) {
                size_t w = space_len(rest, i);
                if (!w) break;
                i += w;
            }
            if (i >= rest.size()) break;
            size_t start = i;
            while (i < rest.size() && !space_len(rest, i)) util::next_code_point(rest, i);
            words[count++] = rest.substr(start, i - start);
        }
        if (count != 2) continue;
        std::string_view name = words[0], value = words[1];
        if (!is_simple_identifier(name) || !is_simple_identifier(value)) continue;
        if (name.size() > 2 || !in_table(kCSensitiveNames, value)) continue;
        out.push_back(in.make(t.start, SignalKind::MacroAlias, Severity::Warn, 0.65f,
                              std::to_string(name.size()) + "-char macro `" + std::string(name) +
                                  "` aliases sensitive name `" + std::string(value) + "`",
                              80));
    }
}

// The name is the leading run of identifier-continue bytes. A parameter list is skipped up to its
// first `)`, and the finding needs a keyword name and a body that is not only white space.
// "#define int long" is reported, "#define inline" is not.
void check_macro_keyword_override(const CheckInput& in, std::vector<Finding>& out) {
    for (const Token& t : in.tokens) {
        if (!is_directive(in, t)) continue;
        std::string_view content = content_of(in, t);
        std::string_view rest;
        if (!util::is_utf8(content) || !define_rest(content, rest)) continue;
        rest = trim_start(rest);
        size_t len = 0;
        while (len < rest.size() && lex::kAsciiIdentContinue[static_cast<unsigned char>(rest[len])]) ++len;
        if (len == 0) continue;
        std::string_view name = rest.substr(0, len);
        std::string_view after = rest.substr(len);
        std::string_view body = after;
        if (after.starts_with('(')) {
            size_t close = after.find(')');
            // An unmatched `(` skips the directive.
            if (close == std::string_view::npos) continue;
            body = after.substr(close + 1);
        }
        if (!in_table(kCKeywords, name) || trim_end(trim_start(body)).empty()) continue;
        out.push_back(in.make(t.start, SignalKind::MacroKeywordOverride, Severity::Warn, 0.85f,
                              "`#define " + std::string(name) + "` rebinds the reserved C keyword `" +
                                  std::string(name) + "`",
                              80));
    }
}

// String literals are scanned as they are. Macro definitions are scanned whole, after their
// comments are blanked. Because blanking keeps the length, `w.pos` added to `content_start` points
// at the directive in both cases.
void check_format_writes(const CheckInput& in, std::vector<Finding>& out) {
    auto report = [&](const Token& t, std::string_view scanned, std::string_view context) {
        for (const FormatWrite& w : scan_format_writes(scanned)) {
            out.push_back(in.make(t.content_start + w.pos, SignalKind::FormatStringWrite, Severity::Critical, 0.9f,
                                  "printf format directive `" + std::string(w.text) + "` writes to memory (" +
                                      std::string(context) + ")",
                                  80));
        }
    };
    for (const Token& t : in.tokens) {
        if (t.kind == TokenKind::String) {
            report(t, content_of(in, t), "in string literal");
            continue;
        }
        if (!is_directive(in, t)) continue;
        std::string_view content = content_of(in, t);
        if (!util::is_utf8(content)) continue;
        std::string_view s = trim_start(content);
        // Only a space or a tab after "define" marks a macro body here.
        if (!s.starts_with("define") || s.size() == 6 || (s[6] != ' ' && s[6] != '\t')) continue;
        std::string blanked = blank_c_comments(content);
        report(t, blanked, "in macro definition");
    }
}

// Reports at most one finding per string literal: the first all-zero hex or octal escape that has
// payload after it. For the content `ab\0cd`, the escape is at offset 2 and e is 4, so the message
// says 2 more bytes.
void check_embedded_nul(const CheckInput& in, std::vector<Finding>& out) {
    for (const Token& t : in.tokens) {
        if (t.kind != TokenKind::String) continue;
        std::string_view s = content_of(in, t);
        const size_t n = s.size();
        size_t i = 0;
        while (i < n) {
            if (s[i] != '\\') {
                ++i;
                continue;
            }
            // A backslash as the last byte ends the walk.
            if (i + 1 >= n) break;
            char c = s[i + 1];
            size_t e;
            bool nul = true;
            if (c == 'x' || c == 'X') {
                e = i + 2;
                while (e < n && is_hex_digit(s[e])) {
                    nul = nul && s[e] == '0';
                    ++e;
                }
                // `\x` with no hex digits is not a numeric escape, so both bytes are skipped.
                if (e == i + 2) {
                    i += 2;
                    continue;
                }
            } else if (is_octal(c)) {
                e = i + 1;
                for (int d = 0; d < 3 && e < n && is_octal(s[e]); ++d) {
                    nul = nul && s[e] == '0';
                    ++e;
                }
            } else {
                // Other escapes are skipped as pairs, so in `\\0` the `0` after an escaped
                // backslash is read as a plain byte.
                i += 2;
                continue;
            }
            // A numeric escape that is not all zeros is skipped whole.
            if (!nul) {
                i = e;
                continue;
            }
            // Without payload after this NUL, the rest of the literal is only
            // white space and numeric escapes, cut at the same places the walk
            // here cuts them: no later NUL escape can have payload either.
            if (!content_after_has_payload(s, e)) break;
            Finding f = in.make(t.content_start + i, SignalKind::EmbeddedNulInString, Severity::Warn, 0.85f,
                                "string literal contains an embedded NUL followed by " + std::to_string(n - e) +
                                    " more bytes of source",
                                80);
            // The excerpt shows the literal from its start.
            f.snippet = finding::redact_snippet(util::snippet_around(in.text, t.start, 80));
            out.push_back(std::move(f));
            break;
        }
    }
}

}  // namespace tarnwick::token
