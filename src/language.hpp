// The languages a file or an embedded block is analysed in, and how they are recognised.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "util.hpp"

namespace tarnwick {

enum class Language : uint8_t { Bash, C, Python, Rust, TypeScript, JavaScript, Text, Markdown, Yaml, Rst };

std::string_view as_str(Language language);

namespace language {

inline constexpr int count = 10;

// Code languages come first; documents (text, markdown, yaml, rst) after.
inline bool is_code(Language language) { return static_cast<uint8_t>(language) <= static_cast<uint8_t>(Language::JavaScript); }

// Unicode white space (tab to CR, space, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), as fence info texts and
// document lines are trimmed.
bool is_unicode_space(char32_t c);

// The value of --lang, ASCII case ignored.
std::optional<Language> parse_flag(std::string_view text);
// The file extension, case-sensitive.
std::optional<Language> from_extension(const Path& path);
// The "#!" line of the contents.
std::optional<Language> from_shebang(std::string_view contents);
// The first word of a code fence's info text; only code languages.
std::optional<Language> from_fence_info(std::string_view info);

}  // namespace language
}  // namespace tarnwick
