#include "package_json.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::package_json {

namespace {

// The lifecycle scripts npm runs on install, in the order they run.
constexpr std::array<std::string_view, 3> kHooks = {"preinstall", "install", "postinstall"};

// Programs whose start from an install hook is worth a look: shells, downloaders, Python.
constexpr std::array<std::string_view, 9> kPrograms = {"sh",   "zsh",  "ksh",    "bash",   "dash",
                                                       "curl", "wget", "python", "python3"};

constexpr float kConfidence = 0.85f;
constexpr size_t kMessageScriptBytes = 80;
constexpr uint64_t kSnippetWidth = 120;  // 60 bytes on each side of the hook's key

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The code unit of a `\uXXXX` escape starting at text[i] (the backslash), or -1.
int32_t unicode_escape_at(std::string_view text, size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int32_t v = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        if (!is_hex(text[k])) return -1;
        v = v * 16 + hex_value(text[k]);
    }
    return v;
}

bool is_high_surrogate(int32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(int32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the whole of `t` is one JSON number (RFC 8259 grammar).
bool is_json_number(std::string_view t) {
    size_t i = 0, n = t.size();
    if (i < n && t[i] == '-') ++i;
    if (i >= n) return false;
    if (t[i] == '0') {
        ++i;
    } else if (t[i] >= '1' && t[i] <= '9') {
        while (i < n && is_digit(t[i])) ++i;
    } else {
        return false;
    }
    if (i < n && t[i] == '.') {
        ++i;
        size_t start = i;
        while (i < n && is_digit(t[i])) ++i;
        if (i == start) return false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t start = i;
        while (i < n && is_digit(t[i])) ++i;
        if (i == start) return false;
    }
    return i == n;
}

bool is_number_char(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// npm reads package.json more leniently than a strict parser: it drops a
// leading byte-order mark, decodes invalid UTF-8 as U+FFFD, keeps lone
// surrogate escapes in strings and reads numbers too large for a double as
// Infinity. A package must not be able to hide its hooks from this check
// behind any of these, so the text is brought into a form the strict parser
// accepts without changing any string's meaning to npm: one BOM is dropped,
// the bytes are decoded lossily, a `\uD800`-`\uDFFF` escape that is not half
// of a high+low pair becomes `\uFFFD` (what npm's text encoding makes of it
// when it runs the script), and every well-formed number becomes 0 (no number
// is ever read here). Malformed input stays malformed. One linear pass that
// tracks string literals, so `\\uD800` (an escaped backslash) is left alone.
std::string npm_readable_text(std::string_view contents) {
    if (contents.starts_with("\xEF\xBB\xBF")) contents.remove_prefix(3);
    std::string decoded = util::is_utf8(contents) ? std::string(contents) : util::lossy_utf8(contents);
    std::string_view text = decoded;

    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (in_string) {
            if (c == '"') {
                in_string = false;
                out += c;
                ++i;
            } else if (c == '\\') {
                int32_t unit = unicode_escape_at(text, i);
                if (unit < 0) {
                    // Any other escape (or a malformed one) is copied with the
                    // character after the backslash, so `\\` and `\"` stay whole.
                    size_t len = i + 1 < n ? 2 : 1;
                    out.append(text.substr(i, len));
                    i += len;
                } else if (is_high_surrogate(unit) && is_low_surrogate(unicode_escape_at(text, i + 6))) {
                    out.append(text.substr(i, 12));
                    i += 12;
                } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
                    out += "\\uFFFD";
                    i += 6;
                } else {
                    out.append(text.substr(i, 6));
                    i += 6;
                }
            } else {
                out += c;
                ++i;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
            ++i;
        } else if (c == '-' || is_digit(c)) {
            size_t end = i + 1;
            while (end < n && is_number_char(text[end])) ++end;
            std::string_view token = text.substr(i, end - i);
            if (is_json_number(token))
                out += '0';
            else
                out.append(token);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Decodes the UTF-8 character at s[i] (valid UTF-8 assumed) and its length.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    if (i + need > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    char32_t cp = b0 & (0x7F >> need);
    for (size_t k = 1; k < need; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    len = need;
    return cp;
}

// The White_Space characters, the set a general word split uses.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_program(std::string_view word) {
    size_t slash = word.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? word : word.substr(slash + 1);
    for (std::string_view program : kPrograms)
        if (segment == program) return true;
    return false;
}

// True when some word of the script names one of the programs. "&&", "||" and
// the single "&", ";", "|" all separate commands; since each of them would turn
// into white space before the split and runs of white space count as one, they
// are simply treated as separators here.
bool starts_program(std::string_view script) {
    size_t word_start = 0;
    bool in_word = false;
    size_t i = 0;
    while (i < script.size()) {
        size_t len;
        char32_t c = decode_at(script, i, len);
        bool separator = is_unicode_space(c) || c == U'&' || c == U';' || c == U'|';
        if (separator) {
            if (in_word && is_program(script.substr(word_start, i - word_start))) return true;
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            word_start = i;
        }
        i += len;
    }
    return in_word && is_program(script.substr(word_start));
}

std::string message_for(std::string_view hook, std::string_view script) {
    std::string message = "`";
    message += hook;
    message += "` script shells out: ";
    if (script.size() <= kMessageScriptBytes) {
        message += script;
    } else {
        size_t cut = kMessageScriptBytes;
        while (cut > 0 && (static_cast<unsigned char>(script[cut]) & 0xC0) == 0x80) --cut;
        message += script.substr(0, cut);
        message += "\u2026";
    }
    return message;
}

bool is_hook(const nlohmann::json& key) {
    if (!key.is_string()) return false;
    const std::string& name = key.get_ref<const std::string&>();
    for (std::string_view hook : kHooks)
        if (name == hook) return true;
    return false;
}

// Parses the document keeping only what the check reads: the top-level
// object, its "scripts" member when that is an object, and the hook members
// inside it. Everything else is validated but not stored, so a file of deep
// or wide JSON cannot grow into a tree many times its size (a 10 MiB run of
// nested arrays would take hundreds of megabytes). Dropping a value changes
// no result: a "scripts" or hook value that is not kept is not an object or
// not a string, which the check ignores anyway, and a later duplicate key
// still replaces an earlier one.
nlohmann::json parse_scripts(const std::string& text) {
    using Event = nlohmann::json::parse_event_t;
    bool scripts_key = false;
    nlohmann::json::parser_callback_t keep = [&scripts_key](int depth, Event event, nlohmann::json& parsed) {
        switch (event) {
            case Event::key:
                if (depth == 1) {
                    scripts_key = parsed.is_string() && parsed.get_ref<const std::string&>() == "scripts";
                    return scripts_key;
                }
                return depth == 2 && is_hook(parsed);
            case Event::object_start:
                return depth == 0 || (depth == 1 && scripts_key);
            case Event::array_start:
                return false;
            default:
                return true;
        }
    };
    return nlohmann::json::parse(text.begin(), text.end(), keep, false);
}

std::vector<Finding> analyze_parsed(const SharedPath& path, std::string_view contents) {
    std::vector<Finding> findings;
    std::string text = npm_readable_text(contents);
    nlohmann::json document = parse_scripts(text);
    if (document.is_discarded() || !document.is_object()) return findings;
    auto scripts = document.find("scripts");
    if (scripts == document.end() || !scripts->is_object()) return findings;

    LineIndex index = LineIndex::build(contents);
    for (std::string_view hook : kHooks) {
        auto entry = scripts->find(std::string(hook));
        if (entry == scripts->end() || !entry->is_string()) continue;
        const std::string& script = entry->get_ref<const std::string&>();
        if (!starts_program(script)) continue;

        // The key's position in the file as given (BOM included); a key written
        // with escapes is not found and the finding goes to the file's start.
        std::string quoted = "\"";
        quoted += hook;
        quoted += '"';
        size_t at = contents.find(quoted);
        uint64_t offset = at == std::string_view::npos ? 0 : at;
        findings.push_back(finding::make(path, contents, index, offset, PassKind::Ast,
                                         SignalKind::InstallHookShellout, Severity::Warn, kConfidence,
                                         message_for(hook, script), kSnippetWidth));
    }
    return findings;
}

}  // namespace

std::vector<Finding> analyze(const SharedPath& path, std::string_view contents) {
    // The parser reports malformed input as a discarded value; only an
    // allocation failure could still throw, and the check must never fail.
    try {
        return analyze_parsed(path, contents);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tarnwick::package_json
