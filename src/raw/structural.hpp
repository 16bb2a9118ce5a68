// Structural checks of the raw pass: long lines, invisible whitespace in
// indentation, mixed tab/space indentation and tiny printable character sets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick::raw::structural {

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index);

// Same, with the text's UTF-8 validity already known (the driver checks it once per file).
std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index, bool utf8);

// Appends the long-line finding of one line, or nothing when it is 500 bytes or shorter.
void emit_long_line(std::vector<Finding>& findings, const SharedPath& path, std::string_view text, uint64_t line_start,
                    uint64_t line_number, uint64_t length);

}  // namespace tarnwick::raw::structural
