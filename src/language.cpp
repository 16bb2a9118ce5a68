/*
 * Maps command-line names, file extensions, "#!" lines and code-fence info words to a Language by
 * scanning small constant tables for an exact match of the text. Flag values and fence words are
 * lowercased in ASCII before the lookup, while extensions are compared as they stand. Fence info
 * is checked as UTF-8 first, so next_scalar can decode it one scalar at a time without validating,
 * and the first word is cut at Unicode white space or a comma.
 */
#include "language.hpp"

#include <array>

namespace tarnwick {

namespace {

// as_str indexes this array by the enum's numeric value, so its order must follow the enum
// declaration: Language::Rust, value 3, gives "rust".
constexpr std::array<std::string_view, language::count> kNames = {
    "bash", "c", "python", "rust", "typescript", "javascript", "text", "markdown", "yaml", "rst"};

struct Word {
    std::string_view word;
    Language language;
};

constexpr Word kFlagWords[] = {
    {"sh", Language::Bash},         {"bash", Language::Bash},       {"shell", Language::Bash},
    {"c", Language::C},             {"py", Language::Python},       {"python", Language::Python},
    {"rs", Language::Rust},         {"rust", Language::Rust},       {"ts", Language::TypeScript},
    {"typescript", Language::TypeScript}, {"js", Language::JavaScript}, {"javascript", Language::JavaScript},
    {"txt", Language::Text},        {"text", Language::Text},       {"md", Language::Markdown},
    {"markdown", Language::Markdown}, {"yml", Language::Yaml},      {"yaml", Language::Yaml},
    {"rst", Language::Rst},
};

constexpr Word kExtensions[] = {
    {"sh", Language::Bash},   {"bash", Language::Bash},   {"bsh", Language::Bash},   {"ksh", Language::Bash},
    {"zsh", Language::Bash},  {"c", Language::C},         {"h", Language::C},        {"py", Language::Python},
    {"pyi", Language::Python}, {"rs", Language::Rust},    {"ts", Language::TypeScript}, {"tsx", Language::TypeScript},
    {"mts", Language::TypeScript}, {"cts", Language::TypeScript}, {"js", Language::JavaScript},
    {"jsx", Language::JavaScript}, {"mjs", Language::JavaScript}, {"cjs", Language::JavaScript},
    {"txt", Language::Text},  {"text", Language::Text},   {"md", Language::Markdown}, {"markdown", Language::Markdown},
    {"yml", Language::Yaml},  {"yaml", Language::Yaml},   {"rst", Language::Rst},
};

// Holds only code languages, so a fence tagged "md" or "yaml" yields no language.
constexpr Word kFenceWords[] = {
    {"sh", Language::Bash},      {"bash", Language::Bash},   {"zsh", Language::Bash},
    {"ksh", Language::Bash},     {"shell", Language::Bash},  {"console", Language::Bash},
    {"shell-session", Language::Bash}, {"c", Language::C},   {"h", Language::C},
    {"py", Language::Python},    {"py3", Language::Python},  {"python", Language::Python},
    {"python3", Language::Python}, {"rs", Language::Rust},   {"rust", Language::Rust},
    {"ts", Language::TypeScript}, {"tsx", Language::TypeScript}, {"typescript", Language::TypeScript},
    {"js", Language::JavaScript}, {"jsx", Language::JavaScript}, {"node", Language::JavaScript},
    {"javascript", Language::JavaScript},
};

// Interpreter texts searched in the "#!" line, first hit decides.
constexpr Word kShebang[] = {
    {"python", Language::Python}, {"node", Language::JavaScript}, {"deno", Language::JavaScript},
    {"bun", Language::JavaScript}, {"bash", Language::Bash},      {"/sh", Language::Bash},
    {"ksh", Language::Bash},      {"zsh", Language::Bash},
};

// Linear scan in which the first entry with exactly equal text wins; a text missing from the table
// gives nullopt.
template <size_t N>
std::optional<Language> lookup(const Word (&table)[N], std::string_view word) {
    for (const Word& w : table)
        if (w.word == word) return w.language;
    return std::nullopt;
}

// Decodes one UTF-8 scalar at text[i] (text is valid UTF-8); advances i.
char32_t next_scalar(std::string_view text, size_t& i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // The lead byte gives the sequence length: at least 0xF0 means four bytes, at least 0xE0
    // three, and anything else two.
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    // Keeps only the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For "é" (C3 A9) this gives 0xC3 & 0x1F = 3, and the loop then yields (3 << 6) | 0x29 =
    // 0xE9.
    char32_t cp = b & (0x7F >> len);
    // The bound on i + k keeps reads inside the view if a sequence is cut off at its end; i still
    // advances by the full length.
    for (int k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    return cp;
}

}  // namespace

std::string_view as_str(Language language) { return kNames[static_cast<size_t>(language)]; }

namespace language {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// An empty value is rejected before it is lowercased and looked up.
std::optional<Language> parse_flag(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return lookup(kFlagWords, util::ascii_lower(text));
}

std::optional<Language> from_extension(const Path& path) {
    std::string_view name = util::file_name_bytes(path);
    // The last dot decides, so "a.tar.gz" gives "gz". A dot at index 0 is a hidden name such as
    // ".bashrc", which has no extension, and a trailing dot leaves an empty extension, also
    // nullopt.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || !util::is_utf8(ext)) return std::nullopt;
    return lookup(kExtensions, ext);
}

std::optional<Language> from_shebang(std::string_view contents) {
    if (contents.size() < 2 || contents.substr(0, 2) != "#!") return std::nullopt;
    // Without a line feed, find returns npos and the whole contents count as the "#!" line.
    std::string_view line = contents.substr(0, contents.find('\n'));
    if (!util::is_utf8(line)) return std::nullopt;
    // Each text is searched anywhere in the line, in table order: "#!/usr/bin/env python3" hits
    // "python", and "#!/bin/sh" hits "/sh".
    for (const Word& w : kShebang)
        if (line.find(w.word) != std::string_view::npos) return w.language;
    return std::nullopt;
}

std::optional<Language> from_fence_info(std::string_view info) {
    if (!util::is_utf8(info)) return std::nullopt;
    // Skip leading white space, then take characters up to white space or a comma.
    size_t i = 0, start = 0;
    while (i < info.size()) {
        size_t at = i;
        if (!is_unicode_space(next_scalar(info, i))) {
            // The first non-space scalar was consumed by next_scalar, so i is moved back to its
            // start, where the word begins.
            i = at;
            break;
        }
    }
    start = i;
    size_t end = i;
    while (i < info.size()) {
        size_t at = i;
        char32_t c = next_scalar(info, i);
        if (c == ',' || is_unicode_space(c)) {
            end = at;
            break;
        }
        // end trails the last scalar that belongs to the word. For "  Python3,linenos" the word is
        // "Python3", which is lowercased to "python3" and gives Python.
        end = i;
    }
    std::string_view word = info.substr(start, end - start);
    if (word.empty()) return std::nullopt;
    return lookup(kFenceWords, util::ascii_lower(word));
}

}  // namespace language
}  // namespace tarnwick
