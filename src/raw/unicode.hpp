// Unicode checks of the raw pass: bidirectional controls, zero-width and
// invisible payload characters, identifiers mixing scripts or holding
// look-alike letters.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick::raw::unicode {

enum class Script : uint8_t { Latin, Cyrillic, Greek, Armenian, Hebrew, Arabic, Han, Hiragana, Katakana, Hangul, Other };

std::string_view as_str(Script script);

// The writing system of a letter, by the fixed code point ranges of this analyser.
Script script_of(char32_t letter);

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index);

// Same, with the text's UTF-8 validity already known (the driver checks it once per file).
std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index, bool utf8);

}  // namespace tarnwick::raw::unicode
