// A model's judgement on one finding and the map the reports read it from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "finding.hpp"

namespace tarnwick {

enum class Verdict : uint8_t { Dismissed, LikelyBenign, Inconclusive, Suspicious, Confirmed };

// "dismissed", "likely_benign", "inconclusive", "suspicious", "confirmed".
inline std::string_view as_str(Verdict verdict) {
    static constexpr std::string_view kNames[] = {"dismissed", "likely_benign", "inconclusive", "suspicious",
                                                  "confirmed"};
    return kNames[static_cast<size_t>(verdict)];
}

struct LLMVerdict {
    Verdict verdict = Verdict::Inconclusive;
    uint8_t score = 0;
    float confidence = 0.0f;
    std::string summary;
    std::string reasoning;
};

// Identifies a finding across the review: path, line, column and kind.
struct FindingKey {
    std::string path;  // the path's bytes
    uint64_t line = 0;
    uint64_t col = 0;
    SignalKind kind = SignalKind::UnicodeBidi;

    static FindingKey of(const Finding& f) { return {f.path.native(), f.line, f.col, f.kind}; }
    bool operator==(const FindingKey&) const = default;
};

struct FindingKeyHash {
    size_t operator()(const FindingKey& k) const noexcept {
        size_t h = std::hash<std::string>{}(k.path);
        h ^= std::hash<uint64_t>{}(k.line) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<uint64_t>{}(k.col) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= static_cast<size_t>(k.kind) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

using VerdictMap = std::unordered_map<FindingKey, LLMVerdict, FindingKeyHash>;

namespace llm {

// Per batch: the id a finding is given in the prompt, and its key.
using FindingIdMap = std::unordered_map<std::string, FindingKey>;

// A verdict demotes its finding from this confidence on (compared as 32-bit floats).
inline constexpr float kDemotionConfidence = 0.7f;

// The verdicts in one answer text, in the answer's order. Never fails: an
// answer that cannot be read is reported on standard error and gives none.
// Every copy of `key` (the API key, when not empty) in what may be shown (the
// verdicts' texts, the error line) is replaced by "[key]"; the answer itself is
// read as it came, so a short key cannot spoil its ids or numbers.
std::vector<std::pair<FindingKey, LLMVerdict>> parse_response(std::string_view text, const FindingIdMap& ids,
                                                              std::string_view key = {});

// Demotes to info every finding above info whose verdict is dismissed or
// likely benign with enough confidence, then recounts the severities.
void apply_llm_verdicts(ScanResult& result, const VerdictMap& verdicts);

}  // namespace llm
}  // namespace tarnwick
