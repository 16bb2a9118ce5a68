/*
 * Turns a model's free-form answer into verdicts, then applies them to a scan. parse_response cuts
 * the JSON object out of the text and reads its "verdicts" array. Each id is looked up in the
 * batch's FindingIdMap, and every id it does not hold is skipped. Shown texts are redacted with
 * the key. apply_llm_verdicts reads the merged VerdictMap, demotes confident dismissive verdicts
 * to info and rebuilds the severity counts.
 */
#include "llm/verdict.hpp"

#include <nlohmann/json.hpp>

#include "llm/protocol.hpp"

namespace tarnwick::llm {

namespace {

Verdict verdict_of(const nlohmann::json& element) {
    auto it = element.find("verdict");
    if (it == element.end() || !it->is_string()) return Verdict::Inconclusive;
    const std::string& text = it->get_ref<const std::string&>();
    // The match is exact and case-sensitive; an unknown or missing verdict, and "inconclusive"
    // itself, all fall through to Inconclusive.
    for (Verdict v : {Verdict::Dismissed, Verdict::LikelyBenign, Verdict::Suspicious, Verdict::Confirmed})
        if (text == as_str(v)) return v;
    return Verdict::Inconclusive;
}

std::string text_member(const nlohmann::json& element, const char* name) {
    auto it = element.find(name);
    return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::pair<FindingKey, LLMVerdict>> parse_response(std::string_view text, const FindingIdMap& ids,
                                                              std::string_view key) {
    // The object may sit in prose or a code fence: take the first "{" to the last "}".
    std::string_view candidate = text;
    size_t open = text.find('{');
    size_t close = text.rfind('}');
    // For example, "Sure: ```{...}```" is cut down to "{...}". With no braces, or a last "}"
    // before the first "{", the whole text is parsed, which then fails.
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        candidate = text.substr(open, close - open + 1);

    nlohmann::json value;
    try {
        value = nlohmann::json::parse(candidate);
    } catch (const nlohmann::json::exception& e) {
        // The parser's message may quote part of the answer, so it is redacted too.
        util::eprint_line("tarnwick: llm response parse error: " + redact_key(e.what(), key));
        return {};
    }
    const nlohmann::json* verdicts = nullptr;
    if (value.is_object()) {
        auto it = value.find("verdicts");
        if (it != value.end() && it->is_array()) verdicts = &*it;
    }
    if (verdicts == nullptr) {
        util::eprint_line("tarnwick: llm response missing 'verdicts' array");
        return {};
    }

    std::vector<std::pair<FindingKey, LLMVerdict>> out;
    for (const nlohmann::json& element : *verdicts) {
        if (!element.is_object()) continue;
        auto id = element.find("id");
        if (id == element.end() || !id->is_string()) continue;
        auto found = ids.find(id->get_ref<const std::string&>());
        // Ids that are not in this batch's map are ignored, so the model cannot attach a verdict
        // to a finding it was not shown.
        if (found == ids.end()) continue;

        LLMVerdict verdict;
        verdict.verdict = verdict_of(element);
        // The score follows the enum's order, from 0 for Dismissed to 4 for Confirmed; the
        // answer's own "score" member is never read.
        verdict.score = static_cast<uint8_t>(verdict.verdict);
        auto confidence = element.find("confidence");
        // A missing or non-numeric confidence becomes 0.5, which is below kDemotionConfidence, so
        // such a verdict never demotes its finding.
        verdict.confidence =
            confidence != element.end() && confidence->is_number() ? static_cast<float>(confidence->get<double>()) : 0.5f;
        verdict.summary = redact_key(text_member(element, "summary"), key);
        verdict.reasoning = redact_key(text_member(element, "reasoning"), key);
        out.emplace_back(found->second, std::move(verdict));
    }
    return out;
}

void apply_llm_verdicts(ScanResult& result, const VerdictMap& verdicts) {
    // The counts are rebuilt from scratch over every finding, including those already at info.
    result.findings_by_severity.clear();
    for (FileAnalysis& file : result.files) {
        for (Finding& f : file.findings) {
            if (f.severity != Severity::Info && !verdicts.empty()) {
                auto it = verdicts.find(FindingKey::of(f));
                if (it != verdicts.end()) {
                    const LLMVerdict& v = it->second;
                    bool dismissive = v.verdict == Verdict::Dismissed || v.verdict == Verdict::LikelyBenign;
                    // For example, likely_benign at 0.7 demotes its finding, while the same
                    // verdict at 0.69 does not; suspicious, inconclusive and confirmed verdicts
                    // never change severity.
                    if (dismissive && v.confidence >= kDemotionConfidence) f.severity = Severity::Info;
                }
            }
            result.findings_by_severity[f.severity] += 1;
        }
    }
}

}  // namespace tarnwick::llm
