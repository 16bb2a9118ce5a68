/*
 * Groups every finding above info into batches whose size estimates stay under kBatchBound, then
 * gives each batch an id map and a prompt built from the same finding_id text, so an id the model
 * writes back can be turned into its FindingKey. review_scan sends the batches one after another
 * through the provider's call and hands each answer to parse_response together with that batch's
 * id map. Verdicts are merged across batches by key, and a later batch overwrites an earlier
 * verdict for the same key.
 */
#include "llm/review.hpp"

#include "llm/protocol.hpp"

namespace tarnwick::llm {

namespace {

// The path below the root, its components joined by "/" (possibly empty), or
// none when the root is not a leading part of it, component by component.
std::optional<std::string> relative_path(const Path& root, const Path& path) {
    auto root_parts = util::path_components(root.native());
    auto parts = util::path_components(path.native());
    // A root with more components than the path cannot be a prefix of it; e.g. root a/b and path
    // a/b/c/d give "c/d", and a path equal to the root gives "".
    if (root_parts.size() > parts.size()) return std::nullopt;
    for (size_t i = 0; i < root_parts.size(); ++i)
        if (root_parts[i] != parts[i]) return std::nullopt;
    std::string relative;
    for (size_t i = root_parts.size(); i < parts.size(); ++i) {
        if (!relative.empty()) relative += '/';
        relative += parts[i];
    }
    return util::lossy_utf8(relative);
}

std::string shown_path(const Path& root, const Path& path) {
    auto relative = relative_path(root, path);
    // A path outside the root is shown in full.
    return relative ? *relative : util::path_text(path);
}

}  // namespace

uint64_t size_estimate(const Finding& finding) {
    // For example, a 10-byte path, a 40-byte message and a 30-byte snippet give 10 + 40 + 30 + 128
    // = 208.
    return util::path_text(finding.path).size() + finding.message.size() + finding.snippet.size() + 128;
}

std::vector<Batch> build_batches(const ScanResult& result) {
    std::vector<Batch> batches;
    Batch current;
    uint64_t total = 0;
    for (const FileAnalysis& file : result.files) {
        for (const Finding& f : file.findings) {
            if (f.severity == Severity::Info) continue;
            uint64_t estimate = size_estimate(f);
            // The non-empty check lets a lone finding over the bound still form its own batch;
            // e.g. a total of 6000 plus an estimate of 200 makes 6200 > 6144, so the batch is
            // closed and the finding starts the next one.
            if (!current.empty() && total + estimate > kBatchBound) {
                batches.push_back(std::move(current));
                current.clear();
                total = 0;
            }
            current.push_back(BatchItem{FindingKey::of(f), f, file.language});
            total += estimate;
        }
    }
    if (!current.empty()) batches.push_back(std::move(current));
    return batches;
}

std::string finding_id(const Path& root, const Finding& finding) {
    auto relative = relative_path(root, finding.path);
    // An empty relative path (the finding's path is the root itself) falls back to the full path
    // text, so an id never begins with ":".
    std::string id = relative && !relative->empty() ? *relative : util::path_text(finding.path);
    id += ':';
    id += std::to_string(finding.line);
    id += ':';
    id += std::to_string(finding.col);
    return id;
}

FindingIdMap build_id_map(const Path& root, const Batch& batch) {
    FindingIdMap ids;
    // Two findings with the same path, line and column but different kinds share an id; only the
    // later key stays reachable, and the earlier finding gets no verdict from this batch.
    for (const BatchItem& item : batch) ids.insert_or_assign(finding_id(root, item.finding), item.key);
    return ids;
}

std::string build_prompt(const Path& root, const Batch& batch) {
    std::string prompt = "Analyze the following " + std::to_string(batch.size()) +
                         " findings from a tarnwick static-analysis security scan.\n"
                         " For each finding, determine whether it represents a genuine code obfuscation security "
                         "concern or a false positive.\n\n";
    for (const BatchItem& item : batch) {
        const Finding& f = item.finding;
        prompt += "Finding ";
        prompt += finding_id(root, f);
        prompt += "\n  File: ";
        prompt += shown_path(root, f.path);
        prompt += " (";
        prompt += as_str(item.language);
        prompt += "), severity: ";
        prompt += as_str(f.severity);
        prompt += ", pass: ";
        prompt += as_str(f.pass);
        prompt += "\n  Signal: ";
        prompt += as_str(f.kind);
        prompt += "\n  Message: ";
        prompt += util::lossy_utf8(f.message);
        prompt += "\n  Snippet:\n    ";
        prompt += util::lossy_utf8(f.snippet);
        prompt += "\n\n";
    }
    prompt += RESPONSE_INSTRUCTIONS;
    return prompt;
}

Result<VerdictMap> review_scan(const ScanResult& result, const LLMConfig& config) {
    VerdictMap verdicts;
    for (const Batch& batch : build_batches(result)) {
        FindingIdMap ids = build_id_map(result.root, batch);
        std::string prompt = build_prompt(result.root, batch);
        // Anthropic has its own protocol; OpenAI and Ollama both go through the chat-completions
        // call.
        Result<std::string> answer = config.provider == LLMProvider::Anthropic
                                         ? call_anthropic(SYSTEM_PROMPT, prompt, config)
                                         : call_openai_compat(SYSTEM_PROMPT, prompt, config);
        // Verdicts gathered from earlier batches are dropped along with the rest of the review.
        if (!answer) return std::unexpected(std::move(answer.error()));
        // Verdict texts and parse errors are shown: an answer echoing the key must not show it.
        for (auto& [key, verdict] : parse_response(*answer, ids, config.api_key))
            verdicts.insert_or_assign(key, std::move(verdict));
    }
    return verdicts;
}

}  // namespace tarnwick::llm
