// Lines added since a git reference, for marking new findings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util.hpp"

namespace tarnwick::diff {

struct HunkRange {
    uint64_t start;
    uint64_t count;
};

// The added lines of one file as runs of consecutive line numbers: sorted,
// disjoint and never adjacent, none empty.
using LineRanges = std::vector<HunkRange>;

// Whether a line number lies in one of the ranges.
bool contains(const LineRanges& ranges, uint64_t line);

// Path (the root joined with git's new-side path) -> added lines.
using AddedLines = std::unordered_map<std::string, LineRanges>;

// How long git may take before it is stopped and the diff given up.
inline constexpr std::chrono::milliseconds kGitTimeLimit{300'000};

Result<AddedLines> compute_added_lines(const Path& root, std::string_view reference,
                                       std::chrono::milliseconds time_limit = kGitTimeLimit);

std::optional<HunkRange> parse_hunk_header(std::string_view line);

// Reads git's zero-context unified diff: the added lines of each file, keyed
// by the root joined with the new-side name.
AddedLines parse_unified_diff(const Path& root, std::string_view text);

}  // namespace tarnwick::diff
