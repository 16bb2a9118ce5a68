// The token pass: re-weighs raw findings by the token they fall in and adds token checks.
#pragma once

#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick::token {

std::vector<Finding> analyze(const Path& path, std::string_view text, Language language, const LineIndex& index,
                             std::vector<Finding> raw_findings);

}  // namespace tarnwick::token
