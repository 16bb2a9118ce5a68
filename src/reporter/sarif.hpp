// The SARIF 2.1.0 log.
#pragma once

#include <nlohmann/json.hpp>

#include "finding.hpp"

namespace tarnwick::reporter::sarif {

inline constexpr const char* kSchemaUri = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
inline constexpr const char* kInformationUri = "https://tarnwick.dev/";
inline constexpr const char* kToolVersion = "2.0.0";

// The 53 rule objects in kind order.
nlohmann::json rules();

// The log with the tool and its rules and no results, for failed runs.
nlohmann::json empty_document();

}  // namespace tarnwick::reporter::sarif
