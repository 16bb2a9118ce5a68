/*
 * Runs three shape checks over a tokenized C text, each adding Finding values to out. The
 * confusable check maps every identifier to a skeleton in which 0/O/o and 1/I/l fold into two
 * marker bytes. It groups distinct spellings by skeleton and reports each group whose members hold
 * a digit and a letter at a shared position, ordered by the group's earliest offset. The layout
 * and continuation checks walk the raw bytes and ask an InsideCursor whether a position lies in a
 * comment or string. Because that cursor only moves forward, each check must query offsets in
 * non-decreasing order.
 */
#include "token/c_layout.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>

#include <unicode/uchar.h>

namespace tarnwick::token {

namespace {

// Both markers are control bytes; display_form turns them into 'o' and '|' when a skeleton goes
// into a message.
constexpr char kRoundMarker = '\x02';   // stands for 0, O and o
constexpr char kStrokeMarker = '\x01';  // stands for 1, I and l

// With these values `a    =    b;` has two runs of four blanks and counts as decorated, while a
// line with one such run, or with runs of three, does not.
constexpr size_t kMinGap = 4;           // blanks in a run that counts as a gap
constexpr size_t kMinGapsPerLine = 2;   // gaps that make a line decorated

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Answers "is this offset inside a comment or string?" for offsets that never
// decrease, moving through the token list instead of searching it each time.
class InsideCursor {
public:
    explicit InsideCursor(const Tokens& tokens) : tokens_(tokens) {}

    // Skips tokens that end at or before offset, then answers true only if the next token starts
    // at or before offset and is a comment or string. With a comment token [10,20), offset 15
    // gives true and offset 25 moves past it and gives false. k_ never moves back, so a smaller
    // offset asked later can get a wrong answer.
    bool in_comment_or_string(size_t offset) {
        while (k_ < tokens_.size() && tokens_[k_].end <= offset) ++k_;
        if (k_ >= tokens_.size() || tokens_[k_].start > offset) return false;
        TokenKind kind = tokens_[k_].kind;
        return kind == TokenKind::Comment || kind == TokenKind::String;
    }

private:
    const Tokens& tokens_;
    size_t k_ = 0;
};

std::string display_form(std::string_view skeleton) {
    std::string out;
    out.reserve(skeleton.size());
    for (char c : skeleton) out += c == kRoundMarker ? 'o' : c == kStrokeMarker ? '|' : c;
    return out;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two bytes of "é"
// count as one character.
size_t char_count(std::string_view utf8) {
    size_t count = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) out.push_back(util::next_code_point(utf8, i));
    return out;
}

bool is_letter(char32_t c) {
    // Digits and `_` are not letters here; non-ASCII code points count when ICU reports them
    // alphabetic.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0x80 && u_isUAlphabetic(static_cast<UChar32>(c)));
}

// A share of 0.3 gives "30"; %.0f prints no decimals.
std::string percent_text(float share) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(share * 100.0f));
    return buf;
}

}  // namespace

// The replacement is byte for byte, so the skeleton has the name's length, and UTF-8 bytes (all at
// 0x80 or above) are never touched: "l0g" becomes \x01 \x02 'g'.
std::string visual_skeleton(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '0' || c == 'O' || c == 'o') c = kRoundMarker;
        else if (c == '1' || c == 'I' || c == 'l') c = kStrokeMarker;
    }
    return out;
}

// All names of a group share one skeleton, so they align position by position. Position p is
// confusable when any name has a digit 0 or 1 there and any name has a letter there. {"l0g",
// "log"} is true at position 1 ('0' and 'o'); {"Il", "lI"} holds no digit and stays false.
bool is_confusable_group(const CollisionGroup& group) {
    if (group.size() < 2) return false;
    std::vector<std::vector<char32_t>> names;
    names.reserve(group.size());
    // The scan stops at the shortest name so that cps[p] stays inside every vector.
    size_t length = SIZE_MAX;
    for (const auto& [name, offset] : group) {
        names.push_back(code_points(name));
        length = std::min(length, names.back().size());
    }
    for (size_t p = 0; p < length; ++p) {
        bool digit = false, letter = false;
        for (const auto& cps : names) {
            digit = digit || cps[p] == U'0' || cps[p] == U'1';
            letter = letter || is_letter(cps[p]);
        }
        if (digit && letter) return true;
    }
    return false;
}

void check_confusable_collisions(const CheckInput& in, std::vector<Finding>& out) {
    std::unordered_map<std::string, CollisionGroup> groups;
    for (const Token& t : in.tokens) {
        if (t.kind != TokenKind::Identifier) continue;
        std::string_view name = in.text.substr(t.start, t.end - t.start);
        // Names without any of the six characters have themselves as skeleton.
        if (name.find_first_of("0Oo1Il") == std::string_view::npos) continue;
        // Invalid UTF-8 and one-character names are left out of every group.
        if (!util::is_utf8(name) || char_count(name) < 2) continue;
        std::string skeleton = visual_skeleton(name);
        // try_emplace keeps the offset of a spelling's first occurrence; repeats of the same
        // spelling add nothing, so a group of size 2 needs two different spellings.
        groups[std::move(skeleton)].try_emplace(std::string(name), t.start);
    }
    struct Hit {
        size_t offset;
        const std::string* skeleton;
    };
    std::vector<Hit> hits;
    for (const auto& [skeleton, group] : groups) {
        if (!is_confusable_group(group)) continue;
        size_t first = SIZE_MAX;
        for (const auto& [name, offset] : group) first = std::min(first, offset);
        hits.push_back({first, &skeleton});
    }
    // unordered_map order is unspecified, so hits are sorted by first offset. Each identifier
    // belongs to one skeleton, so no two hits share an offset and the order is fully determined.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
    for (const Hit& h : hits) {
        out.push_back(in.make(h.offset, SignalKind::IdentifierConfusableCollision, Severity::Warn, 0.8f,
                              "two identifiers collapse to visual skeleton `" + display_form(*h.skeleton) +
                                  "` (0/O/o and 1/l/I are confusable)",
                              80));
    }
}

// For each non-blank line, counts runs of at least kMinGap blanks that lie outside comments and
// strings, between the first and the last non-blank byte. A line with kMinGapsPerLine such runs is
// decorated. The gap columns of decorated lines and the first byte of each decorated line are
// collected for the tests after the loop.
void check_decorative_layout(const CheckInput& in, std::vector<Finding>& out) {
    std::string_view text = in.text;
    InsideCursor cursor(in.tokens);
    size_t lines = 0, decorated = 0, gaps_total = 0;
    size_t first_decorated = SIZE_MAX;
    std::unordered_set<size_t> gap_columns;
    std::array<size_t, 256> first_bytes{};
    std::vector<size_t> columns;  // the current line's counted gap columns

    size_t line = 0;
    for (;;) {
        const size_t stop = lex::line_end(text, line);
        size_t f = line;
        while (f < stop && is_blank(text[f])) ++f;
        if (f < stop) {
            ++lines;
            // text[f] is not blank, so this backward scan stops at f at the latest.
            size_t l = stop - 1;
            while (is_blank(text[l])) --l;
            size_t gaps = 0, run = 0, run_start = 0;
            columns.clear();
            // text[l] is not blank, so a run still open at the end of the loop is always closed
            // and tested at l. A blank inside a comment or string is treated as a non-blank byte
            // and ends the run.
            for (size_t p = f; p <= l; ++p) {
                if (is_blank(text[p]) && !cursor.in_comment_or_string(p)) {
                    if (run++ == 0) run_start = p;
                    continue;
                }
                if (run >= kMinGap) {
                    ++gaps;
                    columns.push_back(run_start - line);
                }
                run = 0;
            }
            if (gaps >= kMinGapsPerLine) {
                ++decorated;
                gaps_total += gaps;
                if (first_decorated == SIZE_MAX) first_decorated = line;
                // Clearing bit 0 merges columns 10 and 11 into one entry, so gaps that are off by
                // one column count as one column.
                for (size_t c : columns) gap_columns.insert(c & ~size_t(1));
                ++first_bytes[static_cast<unsigned char>(text[f])];
            }
        }
        // A text ending in '\n' gives a last line that starts at text.size(); line_end returns the
        // size, that line is skipped as blank, and the loop stops here.
        if (stop >= text.size()) break;
        line = stop + 1;
    }

    // At least 20 non-blank lines, 5 decorated lines and a decorated share of 0.3 are needed. For
    // example, 25 lines with 8 decorated give 0.32 and go on.
    if (lines < 20 || decorated < 5) return;
    const float q = static_cast<float>(decorated);
    const float share = q / static_cast<float>(lines);
    if (share < 0.3f) return;
    const size_t top = *std::max_element(first_bytes.begin(), first_bytes.end());
    // The most frequent first byte must start fewer than 70% of the decorated lines: 5 of 8
    // (0.625) passes, 6 of 8 returns.
    if (!(static_cast<float>(top) / q < 0.7f)) return;
    // Distinct gap columns per gap must reach 0.1. Sixteen gaps in 4 column pairs give 0.25 and
    // pass, while 50 gaps in 3 column pairs give 0.06 and return.
    if (gaps_total > 0 && static_cast<float>(gap_columns.size()) / static_cast<float>(gaps_total) < 0.1f) return;
    out.push_back(in.make(first_decorated, SignalKind::WhitespaceAnomaly, Severity::Warn, 0.7f,
                          std::to_string(decorated) + "/" + std::to_string(lines) + " lines (" + percent_text(share) +
                              "%) have decorative internal whitespace layout (\u2265" +
                              std::to_string(kMinGapsPerLine) + " runs of \u2265" + std::to_string(kMinGap) +
                              " spaces between code tokens)",
                          80));
}

// Finds each backslash that is directly followed by '\n' and lies outside comments and strings,
// then looks at the last non-blank byte before it. A letter, digit, `_`, `[`, `(` or `]` reports.
// A `=` reports only when the non-blank byte before it is `!`, `<`, `=` or `>`, so `a ==\` reports
// and `x =\` does not. A backslash followed by "\r\n" never matches.
void check_line_continuations(const CheckInput& in, std::vector<Finding>& out) {
    std::string_view text = in.text;
    const size_t n = text.size();
    if (n < 2) return;
    InsideCursor cursor(in.tokens);
    size_t i = 0;
    while (i + 1 < n) {
        if (text[i] != '\\' || text[i + 1] != '\n') {
            ++i;
            continue;
        }
        if (!cursor.in_comment_or_string(i)) {
            size_t k = i;
            while (k > 0 && is_blank(text[k - 1])) --k;
            if (k > 0) {
                const char p1 = text[k - 1];
                bool report = p1 == '[' || p1 == '(' || p1 == ']' || p1 == '_' || (p1 >= '0' && p1 <= '9') ||
                              (p1 >= 'a' && p1 <= 'z') || (p1 >= 'A' && p1 <= 'Z');
                if (!report && p1 == '=') {
                    size_t j = k - 1;
                    while (j > 0 && is_blank(text[j - 1])) --j;
                    if (j > 0) {
                        const char p2 = text[j - 1];
                        report = p2 == '!' || p2 == '<' || p2 == '=' || p2 == '>';
                    }
                }
                if (report) {
                    out.push_back(in.make(i, SignalKind::LineContinuationInCode, Severity::Warn, 0.75f,
                                          "backslash line continuation mid-expression (IOCCC-style obfuscation)", 60));
                }
            }
        }
        // Both bytes are skipped, so the next query to the cursor is at a larger offset.
        i += 2;
    }
}

}  // namespace tarnwick::token
