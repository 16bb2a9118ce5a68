// The machine-readable report: the scan result as one JSON document.
#pragma once

#include <nlohmann/json.hpp>

#include "finding.hpp"
#include "llm/verdict.hpp"
#include "util.hpp"

namespace tarnwick::reporter::json {

// Writes the plain form without verdicts, the verdict form with a map (even an
// empty one). Only findings at or above `min_severity` are listed; files keep
// their place in `files` even when none of their findings is left.
Status render(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Writer& out);

// The verdict form: the whole document built as a value tree, keys sorted,
// 32-bit floats widened, `llm_verdict` on every finding (null without an entry).
Status render_enriched(const ScanResult& result, Severity min_severity, const VerdictMap& verdicts, Writer& out);

// An LLM verdict as a value tree: "verdict" text, "score" integer, "confidence"
// widened to 64 bits (null when not finite), "summary", "reasoning".
nlohmann::json verdict_value(const LLMVerdict& verdict);

}  // namespace tarnwick::reporter::json
