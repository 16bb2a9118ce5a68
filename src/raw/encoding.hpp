// Encoding checks of the raw pass: incompressible base64-shaped runs and long
// runs of hexadecimal or octal escapes with spread-out byte values.
#pragma once

#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick::raw::encoding {

// Base64 findings, then `\xNN` findings, then octal findings, each group in text order.
std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index);

}  // namespace tarnwick::raw::encoding
