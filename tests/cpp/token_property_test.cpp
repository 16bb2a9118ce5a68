// Properties of the five lexers over random bytes: token lists are ordered,
// never overlap, never empty, stay inside the text, and keep their content
// inside the lexeme. The lexers that skip rescans after a failed scan are
// checked against plain rescanning versions written here.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "token/bash.hpp"
#include "token/c.hpp"
#include "token/python.hpp"
#include "token/rust.hpp"
#include "token/typescript.hpp"

using namespace tarnwick::token;

namespace tarnwick::token {
// Gives googletest a printer for Token, found by argument-dependent lookup because it sits in
// Token's namespace, so a failed ASSERT_EQ on token lists shows each token as
// kind[start,end){content_start,content_end} instead of raw bytes.
void PrintTo(const Token& t, std::ostream* os) {
    *os << as_str(t.kind) << "[" << t.start << "," << t.end << "){" << t.content_start << "," << t.content_end << "}";
}
}  // namespace tarnwick::token

namespace {

using Lexer = Tokens (*)(std::string_view);

// Pairs a lexer with a printable name so a failing property names the language whose lexer broke
// it.
struct NamedLexer {
    const char* name;
    Lexer lex;
};

// The five lexers every property test runs in turn, each through the same function-pointer
// signature.
const NamedLexer kLexers[] = {
    {"bash", bash::tokenize}, {"c", c::tokenize},     {"python", python::tokenize},
    {"rust", rust::tokenize}, {"typescript", typescript::tokenize},
};

// Bytes that drive the lexers' rules, mixed with arbitrary ones.
constexpr std::string_view kInteresting = "\"'`/\\*#<-${}[]()+=\n\r\t rbuLfx0_EOF\xC3\xA9\xF0\x80";

// Length is uniform in [0, max_len], so an empty text is possible. When interesting is set, each
// byte has a 224 in 256 (seven in eight) chance of coming from kInteresting; otherwise, and always
// when interesting is false, a fresh uniform byte is drawn. The second byte_dist call means the
// comparison and the arbitrary byte use different draws.
std::string random_text(std::mt19937& rng, size_t max_len, bool interesting) {
    std::uniform_int_distribution<size_t> len_dist(0, max_len);
    std::uniform_int_distribution<int> byte_dist(0, 255);
    std::uniform_int_distribution<size_t> pick(0, kInteresting.size() - 1);
    size_t len = len_dist(rng);
    std::string s(len, '\0');
    for (char& c : s) c = interesting && byte_dist(rng) < 224 ? kInteresting[pick(rng)] : static_cast<char>(byte_dist(rng));
    return s;
}

::testing::AssertionResult well_formed(std::string_view text, const Tokens& tokens) {
    // prev_end starts at 0 and each token's start is compared with the previous end, so tokens may
    // touch (start equal to the previous end) but not overlap. The checks run in order and report
    // the first broken rule with the token's index; an empty list passes.
    size_t prev_end = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.start < prev_end) return ::testing::AssertionFailure() << "token " << k << " overlaps the one before";
        if (t.start >= t.end) return ::testing::AssertionFailure() << "token " << k << " is empty";
        if (t.end > text.size()) return ::testing::AssertionFailure() << "token " << k << " reaches past the text";
        if (!(t.start <= t.content_start && t.content_start <= t.content_end && t.content_end <= t.end))
            return ::testing::AssertionFailure() << "token " << k << " has its content outside the lexeme";
        prev_end = t.end;
    }
    return ::testing::AssertionSuccess();
}

// --- Plain rescanning TypeScript lexer: every failed scan is simply redone.

std::optional<size_t> ref_string(std::string_view s, size_t i) {
    // Scans from just after the opening quote at i and returns one past the matching quote. A
    // newline or the end of text gives no match. A backslash skips the next byte unless it is the
    // last one. Example: for 'a\'b' at i 0, j goes 1, 2, then jumps to 4, then 5 closes, giving 6.
    for (size_t j = i + 1; j < s.size();) {
        if (s[j] == s[i]) return j + 1;
        if (s[j] == '\n') return std::nullopt;
        j += (s[j] == '\\' && j + 1 < s.size()) ? 2 : 1;
    }
    return std::nullopt;
}

// Returns the index of the closing backtick itself, not one past it, which is why the caller adds
// one. Newlines are allowed. "${" raises depth, and inside a substitution a bare "{" raises it and
// "}" lowers it; a backtick closes only at depth 0, so a backtick inside a substitution is just
// skipped. Example: for `${a}` at 0, depth goes to 1 at 1, back to 0 at 4, and 5 is returned.
std::optional<size_t> ref_template(std::string_view s, size_t i) {
    size_t depth = 0;
    for (size_t j = i + 1; j < s.size();) {
        char c = s[j];
        if (c == '\\' && j + 1 < s.size()) {
            j += 2;
        } else if (c == '$' && j + 1 < s.size() && s[j + 1] == '{') {
            ++depth;
            j += 2;
        } else {
            if (depth == 0 && c == '`') return j;
            if (depth > 0 && c == '{') ++depth;
            if (depth > 0 && c == '}') --depth;
            ++j;
        }
    }
    return std::nullopt;
}

// A "/" inside a bracket class does not close the regex, and a newline fails the scan. After the
// closing slash, any run of the flag letters is taken, so the returned end lies past the flags.
std::optional<size_t> ref_regex(std::string_view s, size_t i) {
    bool cls = false;
    for (size_t j = i + 1; j < s.size();) {
        char c = s[j];
        if (c == '\n') return std::nullopt;
        if (c == '\\' && j + 1 < s.size()) {
            j += 2;
            continue;
        }
        if (c == '[') cls = true;
        if (c == ']') cls = false;
        if (c == '/' && !cls) {
            size_t k = j + 1;
            while (k < s.size() && std::string_view("dgimsuy").find(s[k]) != std::string_view::npos) ++k;
            return k;
        }
        ++j;
    }
    return std::nullopt;
}

// On a failed string, template or regex scan only the opening byte is skipped, and the scan
// restarts at the next byte. This is the plain behaviour the real lexer must reproduce. Bytes that
// match no rule produce no token.
Tokens ref_typescript(std::string_view s) {
    Tokens out;
    std::optional<TokenKind> last;
    auto push = [&](Token t) {
        out.push_back(t);
        if (t.kind != TokenKind::Comment) last = t.kind;
    };
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            if (auto end = ref_string(s, i)) {
                push({i, *end, i + 1, *end - 1, TokenKind::String});
                i = *end;
            } else {
                ++i;
            }
        } else if (c == '`') {
            if (auto close = ref_template(s, i)) {
                // close is the backtick's index, so the lexeme is [i, close+1) and the content
                // [i+1, close).
                push({i, *close + 1, i + 1, *close, TokenKind::String});
                i = *close + 1;
            } else {
                ++i;
            }
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            // The line comment stops before the newline, and its content starts after the two
            // slashes.
            size_t end = s.find('\n', i);
            if (end == std::string_view::npos) end = s.size();
            push({i, end, i + 2, end, TokenKind::Comment});
            i = end;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t close = s.find("*/", i + 2);
            if (close == std::string_view::npos) {
                push({i, s.size(), i + 2, std::max(i + 2, s.size() - 1), TokenKind::Comment});
                i = s.size();
            } else {
                push({i, close + 2, i + 2, close, TokenKind::Comment});
                i = close + 2;
            }
        } else if (c == '/') {
            std::optional<size_t> end;
            // A slash starts a regex only at the start of the text or after an operator or a
            // regex. After an identifier it is division: "a/b/" gives the identifier a, then both
            // slashes are skipped.
            if (!last || *last == TokenKind::Operator || *last == TokenKind::CharOrRegex) end = ref_regex(s, i);
            if (end) {
                push({i, *end, i + 1, *end, TokenKind::CharOrRegex});
                i = *end;
            } else {
                ++i;
            }
        } else if (size_t len = lex::unicode_ident_len(s, i, {.dollar = true})) {
            push({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
        } else if (std::string_view("!%&(*+,-:;<=>?[^{|~").find(c) != std::string_view::npos) {
            push({i, i + 1, i, i + 1, TokenKind::Operator});
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// --- Plain rescanning Python lexer.

bool prefix_letter(char c) { return std::string_view("bfurBFUR").find(c) != std::string_view::npos; }

// Up to two prefix letters from bfurBFUR may come before a quote, in any combination, and the
// string is raw if either letter is r or R. Triple-quoted strings may span lines and run to the
// end of the text when unclosed. Single-quoted ones stop at a newline.
Tokens ref_python(std::string_view s) {
    Tokens out;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        size_t q = i;
        bool raw = false;
        if (prefix_letter(c)) {
            q = i + 1;
            raw = c == 'r' || c == 'R';
            if (q < n && prefix_letter(s[q])) {
                raw = raw || s[q] == 'r' || s[q] == 'R';
                ++q;
            }
        }
        if (q < n && (s[q] == '"' || s[q] == '\'')) {
            char quote = s[q];
            if (q + 2 < n && s[q + 1] == quote && s[q + 2] == quote) {
                size_t j = q + 3;
                std::optional<size_t> close;
                while (j < n) {
                    if (s[j] == '\\' && !raw) {
                        // This may step past n; the loop then ends and the string is treated as
                        // unclosed.
                        j += 2;
                    } else if (s.substr(j, 3) == std::string(3, quote)) {
                        close = j;
                        break;
                    } else {
                        ++j;
                    }
                }
                out.push_back(close ? Token{i, *close + 3, q + 3, *close, TokenKind::String}
                                    : Token{i, n, q + 3, n, TokenKind::String});
                i = out.back().end;
                continue;
            }
            std::optional<size_t> close;
            for (size_t j = q + 1; j < n && s[j] != '\n';) {
                if (s[j] == quote) {
                    close = j;
                    break;
                }
                j += (s[j] == '\\' && !raw && j + 1 < n) ? 2 : 1;
            }
            if (close) {
                out.push_back({i, *close + 1, q + 1, *close, TokenKind::String});
                i = *close + 1;
                continue;
            }
            // An unclosed quote without a prefix is skipped by one byte. With a prefix, control
            // falls through so the prefix letters are lexed by the branches below.
            if (q == i) {
                ++i;
                continue;
            }
        }
        if (c == '#') {
            size_t end = s.find('\n', i);
            if (end == std::string_view::npos) end = n;
            out.push_back({i, end, i + 1, end, TokenKind::Comment});
            i = end;
        } else if (c == '+') {
            out.push_back({i, i + 1, i, i + 1, TokenKind::Operator});
            ++i;
        } else if (size_t len = lex::unicode_ident_len(s, i, {})) {
            out.push_back({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
        } else {
            ++i;
        }
    }
    return out;
}

// --- Plain rescanning Rust lexer (strings and prefixes; the rest as in the lexer).

std::optional<size_t> ref_rust_plain(std::string_view s, size_t q) {
    for (size_t j = q + 1; j < s.size();) {
        if (s[j] == '"') return j + 1;
        j += s[j] == '\\' ? 2 : 1;
    }
    return std::nullopt;
}

// String prefixes b, r, br and raw hash counts are rescanned here. Comments and character literals
// are taken from the real lexer on a suffix, with offsets shifted by i.
Tokens ref_rust(std::string_view s) {
    Tokens out;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        if (c == '/' && i + 1 < n && (s[i + 1] == '/' || s[i + 1] == '*')) {
            // Comments hold no strings: take them from the lexer itself.
            Tokens one = rust::tokenize(s.substr(i));
            Token t = one.front();
            out.push_back({t.start + i, t.end + i, t.content_start + i, t.content_end + i, t.kind});
            i = out.back().end;
            continue;
        }
        // A b or r prefix counts only at the start of a word, that is, when the previous byte is
        // not an ASCII identifier-continue byte per the lexer's table.
        if ((c == 'b' || c == 'r') && !(i > 0 && lex::kAsciiIdentContinue[static_cast<unsigned char>(s[i - 1])])) {
            // j moves past an optional b, then past an r and its hashes. Example: r#"x"# gives 1
            // hash, so the closing delimiter is "# and the content is x.
            size_t j = i + (c == 'b' ? 1 : 0);
            bool raw = j < n && s[j] == 'r';
            size_t hashes = 0;
            if (raw)
                for (++j; j < n && s[j] == '#'; ++j) ++hashes;
            if (j < n && s[j] == '"') {
                if (raw) {
                    std::string close = "\"" + std::string(hashes, '#');
                    size_t k = s.find(close, j + 1);
                    // An unclosed raw string runs to the end of the text.
                    if (k == std::string_view::npos) {
                        out.push_back({i, n, j + 1, n, TokenKind::String});
                    } else {
                        out.push_back({i, k + close.size(), j + 1, k, TokenKind::String});
                    }
                    i = out.back().end;
                    continue;
                }
                // An unclosed b"..." falls through to the later branches, so the prefix byte is
                // lexed as the start of an identifier.
                if (auto end = ref_rust_plain(s, j)) {
                    out.push_back({i, *end, j + 1, *end - 1, TokenKind::String});
                    i = *end;
                    continue;
                }
            }
        }
        if (c == '"') {
            if (auto end = ref_rust_plain(s, i)) {
                out.push_back({i, *end, i + 1, *end - 1, TokenKind::String});
                i = *end;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '\'') {
            // Character literals: bounded look-ahead, taken from the lexer on the rest of the text.
            Tokens one = rust::tokenize(s.substr(i, std::min<size_t>(13, n - i)));
            if (!one.empty() && one.front().start == 0 && one.front().kind == TokenKind::CharOrRegex) {
                Token t = one.front();
                out.push_back({t.start + i, t.end + i, t.content_start + i, t.content_end + i, t.kind});
                i = out.back().end;
            } else {
                ++i;
            }
            continue;
        }
        if (size_t len = lex::unicode_ident_len(s, i, {})) {
            out.push_back({i, i + len, i, i + len, TokenKind::Identifier});
            i += len;
        } else if (c == '+') {
            out.push_back({i, i + 1, i, i + 1, TokenKind::Operator});
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

// Each lexer gets a fresh generator with the same seed, so all five see the same 3000 texts. Every
// tenth round allows up to 2000 bytes, the rest up to 120. Rounds with round%3 == 0 use uniform
// bytes, and the rest are biased toward kInteresting.
TEST(LexerProperties, RandomBytesGiveWellFormedTokens) {
    for (const NamedLexer& l : kLexers) {
        std::mt19937 rng(20261214);
        for (int round = 0; round < 3000; ++round) {
            std::string text = random_text(rng, round % 10 == 0 ? 2000 : 120, round % 3 != 0);
            ASSERT_TRUE(well_formed(text, l.lex(text))) << l.name << " on " << ::testing::PrintToString(text);
        }
    }
}

TEST(LexerProperties, EmptyTextGivesNoTokens) {
    for (const NamedLexer& l : kLexers) EXPECT_TRUE(l.lex("").empty()) << l.name;
}

// The remembered failed scans must not change a single token.
TEST(LexerProperties, TypeScriptMatchesPlainRescanning) {
    // The fixed seed makes failures repeatable. Texts of up to 60 bytes are drawn from an alphabet
    // of template, string, regex and operator bytes, and the token lists must be equal element by
    // element.
    std::mt19937 rng(7);
    const std::string_view alphabet = "`${}\\\"'/[]\n a=+(";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<size_t> len_dist(0, 60);
    for (int round = 0; round < 20000; ++round) {
        std::string text(len_dist(rng), ' ');
        for (char& c : text) c = alphabet[pick(rng)];
        ASSERT_EQ(typescript::tokenize(text), ref_typescript(text)) << ::testing::PrintToString(text);
    }
    // Shapes that make plain rescanning quadratic.
    for (std::string text : {"`${" + std::string(40, '`'), "=/[" + std::string(60, '\\') + "/", std::string("'\\'\\'\\'\\'\\'"),
                             std::string("`${`${`${`${}`}`"), "`" + std::string(30, '{') + "${" + std::string(30, '`')}) {
        // Each fixed shape must also give exactly the reference tokens.
        ASSERT_EQ(typescript::tokenize(text), ref_typescript(text)) << ::testing::PrintToString(text);
    }
}

// The alphabet holds quotes, backslash, newline, the prefix letters r, b and R, and the comment,
// operator, space and identifier bytes, so prefixed, raw and triple-quoted strings arise often.
TEST(LexerProperties, PythonMatchesPlainRescanning) {
    std::mt19937 rng(11);
    const std::string_view alphabet = "\"'\\\nrbR#+ a";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<size_t> len_dist(0, 50);
    for (int round = 0; round < 20000; ++round) {
        std::string text(len_dist(rng), ' ');
        for (char& c : text) c = alphabet[pick(rng)];
        ASSERT_EQ(python::tokenize(text), ref_python(text)) << ::testing::PrintToString(text);
    }
}

// The alphabet holds the double and single quote, backslash, hash, and the b and r prefix letters,
// so raw strings with hash counts and character literals arise often.
TEST(LexerProperties, RustMatchesPlainRescanning) {
    std::mt19937 rng(13);
    const std::string_view alphabet = "\"\\'#rb+ a\n";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<size_t> len_dist(0, 50);
    for (int round = 0; round < 20000; ++round) {
        std::string text(len_dist(rng), ' ');
        for (char& c : text) c = alphabet[pick(rng)];
        ASSERT_EQ(rust::tokenize(text), ref_rust(text)) << ::testing::PrintToString(text);
    }
}
