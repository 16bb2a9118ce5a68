/*
 * Writes the JSON report. A null verdict pointer streams the result through finding::write_json.
 * Any map, even an empty one, selects render_enriched, which writes every object with JsonPrinter,
 * keys in alphabetical order, attaching each finding's verdict or null under llm_verdict.
 * verdict_value builds the same five verdict fields as an nlohmann::json value.
 */
#include "reporter/json.hpp"

#include <cmath>
#include <string>

namespace tarnwick::reporter::json {

namespace {

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// NaN and infinities become JSON null; any other float is widened to double, so 0.1f appears as
// 0.10000000149011612.
nlohmann::json widened(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

Status render_plain(const ScanResult& result, Severity min_severity, Writer& out) {
    // Streamed member by member, filtered as it goes: no copy of the findings.
    if (auto st = finding::write_json(out, result, 0, min_severity); !st) return st;
    return out.write("\n");
}

// The keys are written in alphabetical order, as in print_finding.
void print_verdict(finding::JsonPrinter& p, const LLMVerdict& verdict) {
    p.begin_object();
    p.key("confidence");
    p.widened(verdict.confidence);
    p.key("reasoning");
    p.string(verdict.reasoning);
    p.key("score");
    p.number(verdict.score);
    p.key("summary");
    p.string(verdict.summary);
    p.key("verdict");
    p.string(as_str(verdict.verdict));
    p.end();
}

void print_finding(finding::JsonPrinter& p, const Finding& f, const LLMVerdict* verdict) {
    p.begin_object();
    p.key("byte_offset");
    p.number(f.byte_offset);
    p.key("col");
    p.number(f.col);
    p.key("confidence");
    p.widened(f.confidence);
    p.key("diff_introduced");
    p.boolean(f.diff_introduced);
    p.key("kind");
    p.string(as_str(f.kind));
    p.key("line");
    p.number(f.line);
    p.key("llm_verdict");
    if (verdict)
        print_verdict(p, *verdict);
    else
        p.null();
    p.key("message");
    p.string(f.message);
    p.key("pass");
    p.string(as_str(f.pass));
    p.key("path");
    p.string(f.path.native());
    p.key("severity");
    p.string(as_str(f.severity));
    p.key("snippet");
    p.string(f.snippet);
    p.end();
}

}  // namespace

// nlohmann::json's default object keeps its keys sorted, so this insertion order does not change
// how the value serialises.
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
    // Every path is checked before the first byte is written, so a path that
    // cannot be written leaves the output empty. The counts come after the
    // files in key order and are added up while the files are written.
    if (!util::is_utf8(result.root.native())) return fail(std::string(kInvalidPath));
    for (const FileAnalysis& file : result.files) {
        if (!util::is_utf8(file.path.native())) return fail(std::string(kInvalidPath));
        // A finding's own path is checked only when it will be written and differs from the file's
        // path, which was checked just above.
        for (const Finding& f : file.findings)
            if (f.severity >= min_severity && f.path.native() != file.path.native() && !util::is_utf8(f.path.native()))
                return fail(std::string(kInvalidPath));
    }

    finding::JsonPrinter p(out);
    uint64_t files_with_findings = 0;
    uint64_t findings_total = 0;
    p.begin_object();
    p.key("diff_ref");
    if (result.diff_ref)
        p.string(*result.diff_ref);
    else
        p.null();
    p.key("files");
    p.begin_array();
    for (const FileAnalysis& file : result.files) {
        // Once the printer has failed, no further file is begun; finish reports the failure.
        if (!p.ok()) break;
        p.begin_object();
        p.key("file_complexity_max");
        p.widened(file.file_complexity_max);
        p.key("file_complexity_mean");
        p.widened(file.file_complexity_mean);
        p.key("findings");
        p.begin_array();
        uint64_t listed = 0;
        for (const Finding& f : file.findings) {
            if (f.severity < min_severity) continue;
            const LLMVerdict* verdict = nullptr;
            if (!verdicts.empty()) {
                auto it = verdicts.find(FindingKey::of(f));
                if (it != verdicts.end()) verdict = &it->second;
            }
            print_finding(p, f, verdict);
            ++listed;
        }
        p.end();
        // These counts cover only the findings written, so unlike the human report they depend on
        // min_severity.
        files_with_findings += listed != 0;
        findings_total += listed;
        p.key("language");
        p.string(as_str(file.language));
        p.key("parse_error");
        if (file.parse_error)
            p.string(*file.parse_error);
        else
            p.null();
        p.key("path");
        p.string(file.path.native());
        p.end();
    }
    p.end();
    p.key("files_scanned");
    p.number(result.files_scanned);
    p.key("files_with_findings");
    p.number(files_with_findings);
    p.key("findings_by_severity");
    p.begin_object();
    // Critical, Info, Warn is alphabetical order, keeping the keys sorted. A severity missing from
    // the map is left out rather than written as 0.
    for (Severity severity : {Severity::Critical, Severity::Info, Severity::Warn}) {  // by text
        auto it = result.findings_by_severity.find(severity);
        if (it == result.findings_by_severity.end()) continue;
        p.key(as_str(severity));
        p.number(it->second);
    }
    p.end();
    p.key("findings_total");
    p.number(findings_total);
    p.key("root");
    p.string(result.root.native());
    p.end();
    p.literal("\n");
    return p.finish();
}

Status render(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Writer& out) {
    // An empty map still takes the enriched path.
    if (verdicts) return render_enriched(result, min_severity, *verdicts, out);
    return render_plain(result, min_severity, out);
}

}  // namespace tarnwick::reporter::json
