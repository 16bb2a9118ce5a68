#include "reporter/json.hpp"

#include <cmath>
#include <string>

namespace tarnwick::reporter::json {

namespace {

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

nlohmann::json widened(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

Result<nlohmann::json> path_value(const Path& path) {
    if (!util::is_utf8(path.native())) return fail(std::string(kInvalidPath));
    return nlohmann::json(path.native());
}

Status render_plain(const ScanResult& result, Severity min_severity, Writer& out) {
    // A filtered copy in the record's own shape, so the document streams out
    // member by member in declaration order.
    ScanResult copy;
    copy.root = result.root;
    copy.files_scanned = result.files_scanned;
    copy.findings_by_severity = result.findings_by_severity;
    copy.diff_ref = result.diff_ref;
    copy.files.reserve(result.files.size());
    for (const FileAnalysis& file : result.files) {
        FileAnalysis& kept = copy.files.emplace_back();
        kept.path = file.path;
        kept.language = file.language;
        kept.file_complexity_mean = file.file_complexity_mean;
        kept.file_complexity_max = file.file_complexity_max;
        kept.parse_error = file.parse_error;
        for (const Finding& f : file.findings)
            if (f.severity >= min_severity) kept.findings.push_back(f);
        if (!kept.findings.empty()) ++copy.files_with_findings;
        copy.findings_total += kept.findings.size();
    }
    if (auto st = finding::write_json(out, copy, 0); !st) return st;
    return out.write("\n");
}

}  // namespace

nlohmann::json verdict_value(const LLMVerdict& verdict) {
    nlohmann::json j = nlohmann::json::object();
    j["verdict"] = std::string(as_str(verdict.verdict));
    j["score"] = static_cast<uint64_t>(verdict.score);
    j["confidence"] = widened(verdict.confidence);
    j["summary"] = verdict.summary;
    j["reasoning"] = verdict.reasoning;
    return j;
}

Status render_enriched(const ScanResult& result, Severity min_severity, const VerdictMap& verdicts, Writer& out) {
    // Everything is built before the first byte is written, so a path that
    // cannot be written leaves the output empty.
    auto root = path_value(result.root);
    if (!root) return std::unexpected(std::move(root.error()));

    uint64_t files_with_findings = 0;
    uint64_t findings_total = 0;
    nlohmann::json files = nlohmann::json::array();
    for (const FileAnalysis& file : result.files) {
        auto path = path_value(file.path);
        if (!path) return std::unexpected(std::move(path.error()));
        nlohmann::json findings = nlohmann::json::array();
        for (const Finding& f : file.findings) {
            if (f.severity < min_severity) continue;
            auto value = finding::to_json_value(f);
            if (!value) return std::unexpected(std::move(value.error()));
            nlohmann::json verdict = nullptr;
            if (!verdicts.empty()) {
                auto it = verdicts.find(FindingKey::of(f));
                if (it != verdicts.end()) verdict = verdict_value(it->second);
            }
            (*value)["llm_verdict"] = std::move(verdict);
            findings.push_back(std::move(*value));
        }
        if (!findings.empty()) ++files_with_findings;
        findings_total += findings.size();

        nlohmann::json entry = nlohmann::json::object();
        entry["path"] = std::move(*path);
        entry["language"] = std::string(as_str(file.language));
        entry["findings"] = std::move(findings);
        entry["file_complexity_mean"] = widened(file.file_complexity_mean);
        entry["file_complexity_max"] = widened(file.file_complexity_max);
        entry["parse_error"] = file.parse_error ? nlohmann::json(*file.parse_error) : nlohmann::json(nullptr);
        files.push_back(std::move(entry));
    }

    nlohmann::json counts = nlohmann::json::object();
    for (const auto& [severity, count] : result.findings_by_severity) counts[std::string(as_str(severity))] = count;

    nlohmann::json doc = nlohmann::json::object();
    doc["root"] = std::move(*root);
    doc["files_scanned"] = result.files_scanned;
    doc["files_with_findings"] = files_with_findings;
    doc["findings_total"] = findings_total;
    doc["findings_by_severity"] = std::move(counts);
    doc["diff_ref"] = result.diff_ref ? nlohmann::json(*result.diff_ref) : nlohmann::json(nullptr);
    doc["files"] = std::move(files);

    std::string text = finding::dump_json(doc);
    text += '\n';
    return out.write(text);
}

Status render(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Writer& out) {
    if (verdicts) return render_enriched(result, min_severity, *verdicts, out);
    return render_plain(result, min_severity, out);
}

}  // namespace tarnwick::reporter::json
