// C token checks on preprocessor lines and string literals: short macro
// aliases of sensitive functions, keywords redefined by `#define`, printf
// `%n` write directives and string literals with an embedded NUL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "token/token.hpp"

namespace tarnwick::token {

// A `%n`-style directive: its offset in the scanned text and its bytes (a
// view into that text).
struct FormatWrite {
    size_t pos;
    std::string_view text;

    bool operator==(const FormatWrite&) const = default;
};

// Non-empty, first byte an ASCII letter or `_`, then ASCII letters, digits or `_`.
bool is_simple_identifier(std::string_view text);

// The printf directives that write through a pointer (`%n`, `%5$hhn`, `$ln`...).
std::vector<FormatWrite> scan_format_writes(std::string_view text);

// A copy of the text with every `//` and `/* */` comment replaced by spaces.
std::string blank_c_comments(std::string_view text);

// Whether the bytes from pos on hold more than whitespace and hex/octal escapes.
bool content_after_has_payload(std::string_view text, size_t pos);

void check_macro_alias(const CheckInput& in, std::vector<Finding>& out);
void check_macro_keyword_override(const CheckInput& in, std::vector<Finding>& out);
void check_format_writes(const CheckInput& in, std::vector<Finding>& out);
void check_embedded_nul(const CheckInput& in, std::vector<Finding>& out);

}  // namespace tarnwick::token
