// The report formats and the shape every renderer shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "finding.hpp"
#include "llm/verdict.hpp"
#include "util.hpp"

namespace tarnwick {

enum class OutputFormat : uint8_t { Human, Json, Sarif };

namespace reporter {

// "human"/"text", "json", "sarif", ASCII case ignored.
std::optional<OutputFormat> parse_format(std::string_view text);

}  // namespace reporter
}  // namespace tarnwick
