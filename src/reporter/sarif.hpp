// The SARIF 2.1.0 log.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "finding.hpp"
#include "llm/verdict.hpp"
#include "util.hpp"

namespace tarnwick::reporter::sarif {

inline constexpr const char* kSchemaUri = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
inline constexpr const char* kInformationUri = "https://tarnwick.dev/";
inline constexpr const char* kToolVersion = "2.0.0";

// The 53 rule objects in kind order.
nlohmann::json rules();

// The log with the tool and its rules and no results, for failed runs.
nlohmann::json empty_document();

// One result object per finding at or above `min_severity`, in file order and
// then in each file's finding order.
nlohmann::json build_results(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts);

// Writes the whole log (with SRCROOT) followed by a line feed.
Status render(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Writer& out);

// The absolute file URI of the directory the artifact URIs are relative to:
// the root itself, or its directory when the root is a file; a relative root
// is resolved against the working directory. Always ends with "/".
std::string srcroot_uri(const Path& root);

// Percent-encodes every byte outside RFC 3986's unreserved set and "/".
std::string percent_encode(std::string_view bytes);

}  // namespace tarnwick::reporter::sarif
