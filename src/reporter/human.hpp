// The plain-text report: findings most severe first, then a summary line.
#pragma once

#include "finding.hpp"
#include "llm/verdict.hpp"
#include "util.hpp"

namespace tarnwick::reporter::human {

Status render(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Writer& out);

}  // namespace tarnwick::reporter::human
