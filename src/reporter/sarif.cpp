#include "reporter/sarif.hpp"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <system_error>
#include <vector>

namespace tarnwick::reporter::sarif {

namespace {

// Verdict variant names lower-cased without separators: the SARIF property
// differs from the "likely_benign" of the other reports.
constexpr std::array<std::string_view, 5> kVerdictNames = {"dismissed", "likelybenign", "inconclusive", "suspicious",
                                                            "confirmed"};

nlohmann::json tool() {
    return {{"driver",
             {{"informationUri", kInformationUri}, {"name", "tarnwick"}, {"rules", rules()}, {"version", kToolVersion}}}};
}

nlohmann::json document(nlohmann::json run) {
    return {{"$schema", kSchemaUri}, {"runs", nlohmann::json::array({std::move(run)})}, {"version", "2.1.0"}};
}

// Anything that exists and is not a directory: the walk yields such a root as the only file.
bool is_file(const Path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The components of the directory that artifact URIs are relative to, in the
// root's own spelling: the root, or the root minus its file name.
std::vector<std::string_view> base_components(const Path& root) {
    auto components = util::path_components(root.native());
    if (!components.empty() && is_file(root)) {
        std::string_view last = components.back();
        if (last != "/" && last != "." && last != "..") components.pop_back();
    }
    return components;
}

// The file's path relative to the base directory, components joined by "/",
// backslashes turned into "/"; the whole path when it does not lie below the base.
std::string relative_uri(const Path& path, const std::vector<std::string_view>& base) {
    auto components = util::path_components(path.native());
    bool below = components.size() >= base.size();
    for (size_t i = 0; below && i < base.size(); ++i) below = components[i] == base[i];
    std::string rel;
    if (below) {
        for (size_t i = base.size(); i < components.size(); ++i) {
            if (!rel.empty()) rel += '/';
            rel.append(components[i]);
        }
    } else {
        rel = path.native();
    }
    for (char& c : rel)
        if (c == '\\') c = '/';
    return percent_encode(rel);
}

nlohmann::json confidence_value(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

nlohmann::json result_value(const Finding& f, const std::string& uri, const LLMVerdict* verdict) {
    nlohmann::json properties = {
        {"confidence", confidence_value(f.confidence)},
        {"diffIntroduced", f.diff_introduced},
        {"pass", std::string(as_str(f.pass))},
    };
    if (!f.snippet.empty()) properties["snippet"] = f.snippet;
    if (verdict) {
        properties["llm_score"] = static_cast<uint64_t>(verdict->score);
        properties["llm_summary"] = verdict->summary;
        properties["llm_verdict"] = std::string(kVerdictNames[static_cast<size_t>(verdict->verdict)]);
    }
    nlohmann::json location = {
        {"physicalLocation",
         {{"artifactLocation", {{"uri", uri}, {"uriBaseId", "SRCROOT"}}},
          {"region", {{"byteOffset", f.byte_offset}, {"startColumn", f.col}, {"startLine", f.line}}}}},
    };
    return {
        {"level", std::string(severity_sarif_level(f.severity))},
        {"locations", nlohmann::json::array({std::move(location)})},
        {"message", {{"text", f.message}}},
        {"properties", std::move(properties)},
        {"ruleId", std::string(as_str(f.kind))},
    };
}

}  // namespace

nlohmann::json rules() {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < kSignalKindCount; ++i) {
        auto kind = static_cast<SignalKind>(i);
        list.push_back({
            {"defaultConfiguration", {{"level", std::string(kind_default_level(kind))}}},
            {"id", std::string(as_str(kind))},
            {"name", std::string(kind_pascal_name(kind))},
            {"shortDescription", {{"text", std::string(kind_short_description(kind))}}},
        });
    }
    return list;
}

nlohmann::json empty_document() {
    return document({{"results", nlohmann::json::array()}, {"tool", tool()}});
}

std::string percent_encode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string srcroot_uri(const Path& root) {
    Path dir = root;
    if (!root.empty() && is_file(root)) dir = root.parent_path();
    if (dir.is_relative()) {
        std::error_code ec;
        Path cwd = std::filesystem::current_path(ec);
        // Without a working directory the root can only be given as it is.
        if (!ec) dir = cwd / dir;
    }
    // ".." after a symbolic link leads to the parent of the link's target,
    // which dropping the two components by their text would miss; such a
    // root is resolved through the file system when it can be.
    bool climbs = false;
    for (const Path& component : dir) climbs = climbs || component == "..";
    std::error_code ec;
    Path resolved = climbs ? std::filesystem::canonical(dir, ec) : Path();
    if (climbs && !ec) dir = resolved;
    std::string text = dir.lexically_normal().native();
    if (text.empty() || text.back() != '/') text += '/';
    std::string uri = dir.is_absolute() ? "file://" : "";
    uri += percent_encode(text);
    return uri;
}

namespace {

// Calls visit(finding, artifact URI, verdict or null) for each finding at or
// above the minimum, in report order, until it returns false; a file's URI is
// worked out once, for its first such finding.
template <class Visit>
void for_each_result(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Visit&& visit) {
    const bool with_verdicts = verdicts != nullptr && !verdicts->empty();
    const auto base = base_components(result.root);
    for (const FileAnalysis& file : result.files) {
        std::string uri;
        bool have_uri = false;
        for (const Finding& f : file.findings) {
            if (f.severity < min_severity) continue;
            if (!have_uri) {
                uri = relative_uri(file.path, base);
                have_uri = true;
            }
            const LLMVerdict* verdict = nullptr;
            if (with_verdicts) {
                auto it = verdicts->find(FindingKey::of(f));
                if (it != verdicts->end()) verdict = &it->second;
            }
            if (!visit(f, uri, verdict)) return;
        }
    }
}

}  // namespace

nlohmann::json build_results(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts) {
    nlohmann::json results = nlohmann::json::array();
    for_each_result(result, min_severity, verdicts, [&](const Finding& f, const std::string& uri, const LLMVerdict* verdict) {
        results.push_back(result_value(f, uri, verdict));
        return true;
    });
    return results;
}

namespace {

// One result object, printed in the key order of the tree that result_value builds.
void print_result(finding::JsonPrinter& p, const Finding& f, const std::string& uri, const LLMVerdict* verdict) {
    p.begin_object();
    p.key("level");
    p.string(severity_sarif_level(f.severity));
    p.key("locations");
    p.begin_array();
    p.begin_object();
    p.key("physicalLocation");
    p.begin_object();
    p.key("artifactLocation");
    p.begin_object();
    p.key("uri");
    p.string(uri);
    p.key("uriBaseId");
    p.string("SRCROOT");
    p.end();
    p.key("region");
    p.begin_object();
    p.key("byteOffset");
    p.number(f.byte_offset);
    p.key("startColumn");
    p.number(f.col);
    p.key("startLine");
    p.number(f.line);
    p.end();
    p.end();
    p.end();
    p.end();
    p.key("message");
    p.begin_object();
    p.key("text");
    p.string(f.message);
    p.end();
    p.key("properties");
    p.begin_object();
    p.key("confidence");
    p.widened(f.confidence);
    p.key("diffIntroduced");
    p.boolean(f.diff_introduced);
    if (verdict) {
        p.key("llm_score");
        p.number(verdict->score);
        p.key("llm_summary");
        p.string(verdict->summary);
        p.key("llm_verdict");
        p.string(kVerdictNames[static_cast<size_t>(verdict->verdict)]);
    }
    p.key("pass");
    p.string(as_str(f.pass));
    if (!f.snippet.empty()) {
        p.key("snippet");
        p.string(f.snippet);
    }
    p.end();
    p.key("ruleId");
    p.string(as_str(f.kind));
    p.end();
}

}  // namespace

Status render(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Writer& out) {
    // The same bytes as printing the whole log as one tree, written as it
    // goes: a tree of millions of results would take many times the memory
    // of the findings themselves.
    finding::JsonPrinter p(out);
    p.begin_object();
    p.key("$schema");
    p.string(kSchemaUri);
    p.key("runs");
    p.begin_array();
    p.begin_object();
    p.key("originalUriBaseIds");
    p.tree({{"SRCROOT", {{"uri", srcroot_uri(result.root)}}}});
    p.key("results");
    p.begin_array();
    for_each_result(result, min_severity, verdicts, [&](const Finding& f, const std::string& uri, const LLMVerdict* verdict) {
        print_result(p, f, uri, verdict);
        return p.ok();
    });
    p.end();
    p.key("tool");
    p.tree(tool());
    p.end();
    p.end();
    p.key("version");
    p.string("2.1.0");
    p.end();
    p.literal("\n");
    return p.finish();
}

}  // namespace tarnwick::reporter::sarif
