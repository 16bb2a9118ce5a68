/*
 * Finds suspicious Unicode in a source text and turns it into raw-pass findings. analyze does
 * nothing unless the text is valid UTF-8 and holds a non-ASCII byte. It then runs two walks, and
 * the findings of the first come before those of the second. special_characters reports bidi and
 * zero-width characters one at a time, and groups invisible tag and variation-selector characters
 * by line, decoding runs of four or more into a payload. identifiers finds each identifier holding
 * a non-ASCII character, and check_identifier reports mixed scripts and Greek or Cyrillic
 * look-alikes using a bit mask indexed by Script value.
 */
#include "raw/unicode.hpp"

#include <array>
#include <cstdio>
#include <string>

#include <unicode/uchar.h>

#include "raw/raw.hpp"

namespace tarnwick::raw::unicode {

namespace {

// as_str and the bit loop in check_identifier both index this by Script value, so its order must
// follow the enum's and its 11 entries must match the enum's member count.
constexpr std::array<std::string_view, 11> kScriptNames = {
    "Latin", "Cyrillic", "Greek", "Armenian", "Hebrew", "Arabic", "Han", "Hiragana", "Katakana", "Hangul", "Other",
};

// ASCII look-alike of the Greek and Cyrillic letters U+0391-U+0456; 0 where there is none.
constexpr char32_t kHomoglyphFirst = 0x0391;
constexpr char32_t kHomoglyphLast = 0x0456;
// A dense table of 198 entries, built at compile time and covering 0x0391 to 0x0456;
// value-initialisation leaves every code point without a row at 0. For example, 0x0430 lands at
// index 0x9F and holds 'a'.
constexpr auto kHomoglyphs = [] {
    std::array<char, kHomoglyphLast - kHomoglyphFirst + 1> t{};
    struct Row {
        char32_t cp;
        char ascii;
    };
    constexpr Row rows[] = {
        {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x039A, 'K'}, {0x039C, 'M'},
        {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'}, {0x03B1, 'a'},
        {0x03B7, 'n'}, {0x03BA, 'k'}, {0x03BD, 'v'}, {0x03BF, 'o'}, {0x03C1, 'p'}, {0x0410, 'A'}, {0x0412, 'B'},
        {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'},
        {0x0422, 'T'}, {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'},
        {0x0443, 'y'}, {0x0445, 'x'}, {0x0456, 'i'},
    };
    for (const Row& r : rows) t[r.cp - kHomoglyphFirst] = r.ascii;
    return t;
}();

// Code points outside the table give 0, and so do those inside it that have no row, such as
// 0x0394.
char homoglyph_of(char32_t c) {
    if (c < kHomoglyphFirst || c > kHomoglyphLast) return 0;
    return kHomoglyphs[c - kHomoglyphFirst];
}

// ASCII identifier classes: bit 1 may start an identifier, bit 2 may continue one.
constexpr uint8_t kStart = 1, kContinue = 2;
// Covers only bytes below 0x80. Letters and '_' get both bits, digits get only kContinue, and
// every other byte, '$' for instance, gets neither and so ends an identifier.
constexpr auto kAsciiClass = [] {
    std::array<uint8_t, 128> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kStart | kContinue;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kStart | kContinue;
    t['_'] = kStart | kContinue;
    for (int c = '0'; c <= '9'; ++c) t[c] = kContinue;
    return t;
}();

// OR-ing 0x20 folds upper case onto lower case. Bytes next to the letters fall outside the range
// after the fold: '[' (0x5B) becomes 0x7B.
bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Uses ICU's Alphabetic property, so letters of any script count, not only those that script_of
// names.
bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

// digits is a minimum width with zero padding: 0x41 with 4 digits in upper case gives "0041",
// while 1 digit in lower case gives "41".
void append_hex(std::string& out, char32_t value, int digits, bool upper) {
    char buf[16];
    std::snprintf(buf, sizeof buf, upper ? "%0*X" : "%0*x", digits, unsigned(value));
    out += buf;
}

void append_utf8(std::string& out, char32_t c) { util::append_utf8(out, c); }

// Nine code points: the embeddings and overrides 202A-202E and the isolates 2066-2069. Each of
// them has a name in fixed_name.
bool is_bidi(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }
bool is_zero_width(char32_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0x00AD || c == 0xFEFF; }
// The language tag, the tag characters, the variation selectors and the variation selector
// supplement. These are collected per line rather than reported at once.
bool is_invisible(char32_t c) {
    return c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

// Returns an empty view for every code point not listed. in_source_message relies on that empty
// result to build a name from the code point's range instead.
std::string_view fixed_name(char32_t c) {
    switch (c) {
        case 0x202A: return "U+202A LEFT-TO-RIGHT EMBEDDING";
        case 0x202B: return "U+202B RIGHT-TO-LEFT EMBEDDING";
        case 0x202C: return "U+202C POP DIRECTIONAL FORMATTING";
        case 0x202D: return "U+202D LEFT-TO-RIGHT OVERRIDE";
        case 0x202E: return "U+202E RIGHT-TO-LEFT OVERRIDE";
        case 0x2066: return "U+2066 LEFT-TO-RIGHT ISOLATE";
        case 0x2067: return "U+2067 RIGHT-TO-LEFT ISOLATE";
        case 0x2068: return "U+2068 FIRST STRONG ISOLATE";
        case 0x2069: return "U+2069 POP DIRECTIONAL ISOLATE";
        case 0x200B: return "U+200B ZERO WIDTH SPACE";
        case 0x200C: return "U+200C ZERO WIDTH NON-JOINER";
        case 0x200D: return "U+200D ZERO WIDTH JOINER";
        case 0xFEFF: return "U+FEFF ZERO WIDTH NO-BREAK SPACE (BOM)";
        case 0x00AD: return "U+00AD SOFT HYPHEN";
        case 0xE0001: return "U+E0001 LANGUAGE TAG";
        case 0xE007F: return "U+E007F CANCEL TAG";
        default: return {};
    }
}

// "{name} in source" for a bidi, zero-width or invisible character.
std::string in_source_message(char32_t c) {
    std::string out(fixed_name(c));
    if (out.empty()) {
        out = "U+";
        // U+E007F is excluded here because fixed_name already names it. c - 0xE0000 is then
        // printable ASCII 0x20-0x7E, and a quote or backslash gets a backslash so the quoted form
        // stays unambiguous: 0xE0041 gives "U+E0041 TAG 'A'".
        if (c >= 0xE0020 && c <= 0xE007E) {
            append_hex(out, c, 5, true);
            out += " TAG '";
            char ascii = static_cast<char>(c - 0xE0000);
            if (ascii == '\'' || ascii == '\\') out += '\\';
            out += ascii;
            out += '\'';
        } else if (c >= 0xFE00 && c <= 0xFE0F) {
            append_hex(out, c, 4, true);
            // Subtracting 0xFDFF numbers the selectors from 1, so 0xFE00 becomes SELECTOR-1 and
            // 0xFE0F becomes SELECTOR-16.
            out += " VARIATION SELECTOR-" + std::to_string(c - 0xFDFF) + " (invisible payload carrier)";
        } else {
            // Only U+E0100-E01EF reach this branch. The byte is c - 0xE00F0, the same value
            // payload_byte gives, so 0xE0100 reports byte 0x10.
            append_hex(out, c, 5, true);
            out += " VARIATION SELECTOR SUPPLEMENT (invisible payload carrier, encodes byte 0x";
            append_hex(out, c - 0xE00F0, 2, true);
            out += ')';
        }
    }
    out += " in source";
    return out;
}

// The byte an invisible character carries, or -1 for the language tag.
int payload_byte(char32_t c) {
    // FE00-FE0F carry 0-15 and E0100-E01EF carry 16-255, so together the two ranges cover every
    // byte value. Tag characters carry 0x20-0x7F, and U+E0001 is the only input from is_invisible
    // that yields -1.
    if (c >= 0xFE00 && c <= 0xFE0F) return static_cast<int>(c - 0xFE00);
    if (c >= 0xE0100 && c <= 0xE01EF) return static_cast<int>(c - 0xE00F0);
    if (c >= 0xE0020 && c <= 0xE007F) return static_cast<int>(c - 0xE0000);
    return -1;
}

// A decoded payload as a double-quoted string; invisible and control
// characters become escapes so that none reaches the report as itself.
std::string quote_payload(std::string_view bytes) {
    std::string out = "\"";
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = util::next_code_point(bytes, i);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0: out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (util::is_printable(c)) {
                    append_utf8(out, c);
                } else {
                    out += "\\u{";
                    append_hex(out, c, 1, false);
                    out += '}';
                }
        }
    }
    out += '"';
    return out;
}

// An invisible character is held back until its whole line is known, because the number found on
// one line decides between separate findings and one payload finding.
struct Invisible {
    uint64_t offset;
    uint64_t line;
    char32_t cp;
};

// Fixes PassKind::Raw and the trailing argument to finding::make for every finding this file
// creates.
Finding make(const SharedPath& path, std::string_view text, const LineIndex& index, uint64_t offset, SignalKind kind,
             Severity severity, float confidence, std::string message) {
    return finding::make(path, text, index, offset, PassKind::Raw, kind, severity, confidence, std::move(message), 80);
}

// Phases 1 and 2: one walk over the non-ASCII characters.
void special_characters(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index) {
    std::vector<Invisible> invisible;
    // next_non_ascii returns text.size() when no non-ASCII byte remains. next_code_point moves i
    // past the character, so the next search starts right after it.
    for (size_t i = raw::next_non_ascii(text, 0); i < text.size(); i = raw::next_non_ascii(text, i)) {
        size_t at = i;
        char32_t c = util::next_code_point(text, i);
        if (is_bidi(c)) {
            out.push_back(make(path, text, index, at, SignalKind::UnicodeBidi, Severity::Critical, 0.98f,
                               in_source_message(c)));
        } else if (is_zero_width(c)) {
            // Only a U+FEFF at offset 0 is taken as a byte-order mark; one anywhere else is
            // reported.
            if (c == 0xFEFF && at == 0) continue;  // a byte-order mark
            out.push_back(make(path, text, index, at, SignalKind::UnicodeZeroWidth, Severity::Warn, 0.75f,
                               in_source_message(c)));
        } else if (is_invisible(c)) {
            invisible.push_back({at, index.locate(at).line, c});
        }
    }

    // Occurrences are in text order, hence grouped by ascending line already.
    for (size_t g = 0; g < invisible.size();) {
        // [g, e) is the run of occurrences on one line; g then jumps to e.
        size_t e = g;
        while (e < invisible.size() && invisible[e].line == invisible[g].line) ++e;
        size_t count = e - g;
        // Fewer than four on a line are reported one by one as Warn, so three variation selectors
        // give three findings.
        if (count < 4) {
            for (size_t k = g; k < e; ++k)
                out.push_back(make(path, text, index, invisible[k].offset, SignalKind::UnicodeInvisible,
                                   Severity::Warn, 0.9f, in_source_message(invisible[k].cp)));
        } else {
            // Four or more give one Critical finding at the first occurrence. Decoding stops at
            // the first U+E0001, since it carries no byte; U+E0068 and U+E0069, for example,
            // decode to 0x68 and 0x69.
            std::string bytes;
            bytes.reserve(count);
            bool decoded = true;
            for (size_t k = g; k < e && decoded; ++k) {
                int b = payload_byte(invisible[k].cp);
                if (b < 0) decoded = false;
                else bytes += static_cast<char>(b);
            }
            std::string message = std::to_string(count);
            // The decoded bytes must themselves be valid UTF-8 before quote_payload reads them. If
            // they are not, or if decoding stopped, only the count is reported.
            if (decoded && raw::is_utf8(bytes)) {
                message += " invisible characters encode hidden payload: ";
                message += quote_payload(bytes);
            } else {
                message += " invisible tag characters on this line (possible encoded payload)";
            }
            out.push_back(make(path, text, index, invisible[g].offset, SignalKind::UnicodeInvisible,
                               Severity::Critical, 0.99f, std::move(message)));
        }
        g = e;
    }
}

// Looks at one identifier [start, end) that holds at least one non-ASCII character.
void check_identifier(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index,
                      size_t start, size_t end) {
    // Holds one bit per Script value, shifted by the enum's number.
    unsigned scripts = 0;
    std::string candidates;
    int listed = 0;
    for (size_t i = start; i < end;) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // ASCII letters count as Latin; digits and '_' add no script.
            if (is_ascii_letter(b)) scripts |= 1u << unsigned(Script::Latin);
            ++i;
            continue;
        }
        size_t at = i;
        char32_t c = util::next_code_point(text, i);
        // A non-ASCII letter outside every range of script_of still sets the Other bit.
        if (is_alphabetic(c)) scripts |= 1u << unsigned(script_of(c));
        // At most four look-alikes are listed, and any beyond that are neither shown nor counted.
        // Each entry shows the character as written, its hex and its ASCII twin, such as "а
        // (0430)→a".
        if (char look = homoglyph_of(c); look && listed < 4) {
            if (listed) candidates += ", ";
            candidates.append(text.substr(at, i - at));
            candidates += " (";
            append_hex(candidates, c, 4, true);
            candidates += ")\u2192";
            candidates += look;
            ++listed;
        }
    }
    std::string_view name = text.substr(start, end - start);
    // The mask keeps a bit only when more than one is set: Latin (bit 0) plus Cyrillic (bit 1) is
    // 0b11, and 0b11 & 0b10 is non-zero, giving "Latin + Cyrillic". An identifier written only in
    // Cyrillic look-alikes gets the homoglyph finding without this one.
    if (scripts & (scripts - 1)) {
        std::string list;
        for (size_t s = 0; s < kScriptNames.size(); ++s) {
            if (!(scripts & (1u << s))) continue;
            if (!list.empty()) list += " + ";
            list += kScriptNames[s];
        }
        std::string message = "identifier `";
        message.append(name);
        message += "` mixes scripts: " + list;
        out.push_back(make(path, text, index, start, SignalKind::UnicodeMixedScript, Severity::Warn, 0.8f,
                           std::move(message)));
    }
    if (listed) {
        std::string message = "identifier `";
        message.append(name);
        message += "` contains homoglyph candidates: " + candidates;
        out.push_back(make(path, text, index, start, SignalKind::UnicodeHomoglyph, Severity::Warn, 0.7f,
                           std::move(message)));
    }
}

// Phase 3. Identifiers made only of ASCII bytes are passed over, so the walk
// jumps from one non-ASCII character to the next and works out from there
// which identifier, if any, holds it: the ASCII bytes before it, back to the
// point the walk had reached, tell where that identifier starts.
void identifiers(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index) {
    size_t n = text.size();
    size_t pos = 0;  // the walk is outside any identifier here
    while (true) {
        size_t p = raw::next_non_ascii(text, pos);
        if (p >= n) break;
        // Steps back over ASCII identifier bytes but never before pos, so an identifier already
        // checked is not entered again. The forward skip then drops leading digits, so in "9aé"
        // the start moves from '9' to 'a'.
        size_t s = p;
        while (s > pos && (kAsciiClass[static_cast<unsigned char>(text[s - 1])] & kContinue)) --s;
        // Digits cannot start an identifier; the walk skips them one by one.
        while (s < p && !(kAsciiClass[static_cast<unsigned char>(text[s])] & kStart)) ++s;

        size_t after_p = p;
        char32_t c = util::next_code_point(text, after_p);
        bool alpha = is_alphabetic(c);
        // With no ASCII start before it, a non-alphabetic character such as '©' cannot begin an
        // identifier.
        if (s == p && !alpha) {
            pos = after_p;  // cannot start one: skipped
            continue;
        }
        // A non-ASCII digit may continue an identifier. Any other non-letter ends the ASCII
        // identifier before it, and because that identifier is all ASCII it is not checked.
        if (!alpha && !util::is_numeric(c)) {
            pos = after_p;  // ends an ASCII-only identifier and is skipped itself
            continue;
        }
        // Extends the identifier over ASCII continue bytes and over non-ASCII letters and digits;
        // q ends one past its last byte.
        size_t q = after_p;
        while (q < n) {
            auto b = static_cast<unsigned char>(text[q]);
            if (b < 0x80) {
                if (!(kAsciiClass[b] & kContinue)) break;
                ++q;
                continue;
            }
            size_t next = q;
            char32_t d = util::next_code_point(text, next);
            if (!is_alphabetic(d) && !util::is_numeric(d)) break;
            q = next;
        }
        check_identifier(out, path, text, index, s, q);
        pos = q;
    }
}

}  // namespace

std::string_view as_str(Script script) { return kScriptNames[static_cast<size_t>(script)]; }

// The tests run in order, so 0x03BC, which lies in the Greek range, is returned as Latin because
// the Latin test comes first. A code point in no range gives Other.
Script script_of(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == 0xAA || c == 0xB5 || c == 0xBA || c == 0x03BC ||
        (c >= 0xC0 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF))
        return Script::Latin;
    if ((c >= 0x370 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF)) return Script::Greek;
    if ((c >= 0x400 && c <= 0x52F) || (c >= 0x2DE0 && c <= 0x2DFF) || (c >= 0xA640 && c <= 0xA69F))
        return Script::Cyrillic;
    if (c >= 0x530 && c <= 0x58F) return Script::Armenian;
    if (c >= 0x590 && c <= 0x5FF) return Script::Hebrew;
    if ((c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F)) return Script::Arabic;
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF))
        return Script::Han;
    if (c >= 0x3040 && c <= 0x309F) return Script::Hiragana;
    if (c >= 0x30A0 && c <= 0x30FF) return Script::Katakana;
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0xAC00 && c <= 0xD7AF)) return Script::Hangul;
    return Script::Other;
}

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index, bool utf8) {
    std::vector<Finding> out;
    // Every check needs a non-ASCII character; the first one found by a fast
    // skip proves there is none in most source files.
    if (!utf8 || raw::next_non_ascii(text, 0) == text.size()) return out;
    special_characters(out, path, text, index);
    identifiers(out, path, text, index);
    return out;
}

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index) {
    // Validity is checked here for callers that have not checked it already.
    return analyze(path, text, index, raw::is_utf8(text));
}

}  // namespace tarnwick::raw::unicode
