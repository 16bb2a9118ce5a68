// Checks on identifiers and string literals that run for every code language:
// look-alike-only names, short names across a file, sensitive names glued
// together from string fragments, and surrogate-pair escapes in JS/TS strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "token/token.hpp"

namespace tarnwick::token {

// identifier-narrow-charset per name, then at most one identifier-low-length.
void check_identifiers(const CheckInput& in, std::vector<Finding>& out);

// string-concat-construction: `"ev" + "al"` chains.
void check_string_concat(const CheckInput& in, std::vector<Finding>& out);

// unicode-surrogate: `\uD83D\uDE00`-style escapes (TypeScript/JavaScript).
void check_surrogates(const CheckInput& in, std::vector<Finding>& out);

// The quoted preview of a joined text: at most 60 bytes (cut at a character
// boundary, then "…"), escaped so that invisible characters show.
std::string quoted_preview(std::string_view joined);

}  // namespace tarnwick::token
