// Lines added since a git reference, for marking new findings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util.hpp"

namespace tarnwick::diff {

// Path (the root joined with git's new-side path) -> added line numbers.
using AddedLines = std::unordered_map<std::string, std::unordered_set<uint64_t>>;

Result<AddedLines> compute_added_lines(const Path& root, std::string_view reference);

struct HunkRange {
    uint64_t start;
    uint64_t count;
};
std::optional<HunkRange> parse_hunk_header(std::string_view line);

// Reads git's zero-context unified diff: the added lines of each file, keyed
// by the root joined with the new-side name.
AddedLines parse_unified_diff(const Path& root, std::string_view text);

}  // namespace tarnwick::diff
