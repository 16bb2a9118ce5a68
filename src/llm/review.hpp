// The review proper: findings above info in size-bounded batches, one prompt
// per batch, one request after another, the verdicts gathered by finding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.hpp"
#include "llm/provider.hpp"
#include "llm/verdict.hpp"

namespace tarnwick::llm {

struct BatchItem {
    FindingKey key;
    Finding finding;
    Language language = Language::Text;  // of the file holding the finding
};

using Batch = std::vector<BatchItem>;

// A batch's estimates add up to at most this, unless it holds a single finding.
inline constexpr uint64_t kBatchBound = 6144;

inline constexpr std::string_view SYSTEM_PROMPT =
    "You are a security expert reviewing findings from tarnwick, a code obfuscation and supply-chain attack "
    "scanner. tarnwick runs three analysis passes: (1) raw: byte-level patterns such as unicode anomalies, encoded "
    "blobs, and high-entropy strings; (2) token: identifier and string-construction patterns such as concatenated "
    "sensitive names or macro redefinitions; (3) ast: semantic patterns such as dynamic execution, shell calls, and "
    "encoded dropper pipelines. Raw findings have a higher false-positive rate than AST findings. For each finding "
    "you receive, determine whether it represents genuine obfuscation or malicious intent versus a legitimate coding "
    "pattern. Consider the pass type, signal, snippet, and file context.";

inline constexpr std::string_view RESPONSE_INSTRUCTIONS =
    "Respond ONLY with valid JSON:\n"
    "{\n"
    "  \"verdicts\": [\n"
    "    {\n"
    "      \"id\": \"<relative_path:line:col>\",\n"
    "      \"verdict\": \"confirmed|suspicious|inconclusive|likely_benign|dismissed\",\n"
    "      \"score\": 0-4,\n"
    "      \"confidence\": 0.0-1.0,\n"
    "      \"summary\": \"one sentence\",\n"
    "      \"reasoning\": \"explanation\"\n"
    "    }\n"
    "  ]\n"
    "}";

// The size estimate of a finding: path text, message, snippet and 128 bytes.
uint64_t size_estimate(const Finding& finding);

// Every finding above info, in scan order, cut at the bound.
std::vector<Batch> build_batches(const ScanResult& result);

// "path:line:col", the path relative to the root when that is not empty.
std::string finding_id(const Path& root, const Finding& finding);

// The ids of a batch; a later item with the same id wins.
FindingIdMap build_id_map(const Path& root, const Batch& batch);

// The user prompt of one batch.
std::string build_prompt(const Path& root, const Batch& batch);

// Sends every batch and gathers the verdicts; the first failed exchange ends
// the review with its error and no verdicts at all.
Result<VerdictMap> review_scan(const ScanResult& result, const LLMConfig& config);

}  // namespace tarnwick::llm
