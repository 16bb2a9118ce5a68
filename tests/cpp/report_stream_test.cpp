// The verdict form of the JSON report and the SARIF log are written as they
// go; their bytes must stay those of printing the whole document as one
// value tree (keys in ascending byte order, widened floats). The trees are
// built here from the records' tree forms and compared with the renderers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "reporter/json.hpp"
#include "reporter/sarif.hpp"

namespace tarnwick {
namespace {

// Builds a random scan result from the seed alone. The root flips between a relative path and an
// absolute one with a trailing slash, diff_ref is set unless the seed is a multiple of 3, and up
// to three files carry up to four findings each. The finding texts mix quotes, backslashes, tabs,
// control and non-ASCII bytes. The severity and total counts are tallied from the findings drawn.
ScanResult random_result(unsigned seed, bool odd_floats) {
    std::mt19937 rng(seed);
    const std::string texts[] = {"", "plain", "quote \" back \\ tab\t nl\n", "\xE2\x80\xAE rlo \x01\x1f",
                                 "caf\xC3\xA9 / slash", std::string(130, 'x')};
    const float floats[] = {0.85f, 0.5f, 0.0f, 0.25000042f, 1.0f, 0.7f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    // NaN and infinity are the last two floats, drawn only when odd_floats is set.
    auto pick_float = [&] { return floats[rng() % (odd_floats ? 8 : 6)]; };
    ScanResult r;
    r.root = seed % 2 ? "proj" : "/abs/proj/";
    if (seed % 3) r.diff_ref = "main";
    size_t files = rng() % 4;
    for (size_t i = 0; i < files; ++i) {
        FileAnalysis& fa = r.files.emplace_back();
        // The file name holds a literal backslash, not a separator.
        fa.path = r.root / ("d" + std::to_string(i)) / "f\\x.py";
        fa.language = static_cast<Language>(rng() % 10);
        fa.file_complexity_mean = pick_float();
        fa.file_complexity_max = pick_float();
        if (rng() % 2) fa.parse_error = texts[rng() % 6];
        size_t findings = rng() % 5;
        for (size_t k = 0; k < findings; ++k) {
            Finding f;
            f.path = fa.path;
            f.byte_offset = rng() % 100000;
            f.line = rng() % 1000 + 1;
            f.col = rng() % 80 + 1;
            f.pass = static_cast<PassKind>(rng() % 3);
            f.kind = static_cast<SignalKind>(rng() % kSignalKindCount);
            f.severity = static_cast<Severity>(rng() % 3);
            f.confidence = pick_float();
            f.message = texts[rng() % 6];
            f.snippet = texts[rng() % 6];
            f.diff_introduced = rng() % 2;
            fa.findings.push_back(f);
            ++r.findings_by_severity[f.severity];
            ++r.findings_total;
        }
        // Counted before any threshold, so a renderer that filters must recount.
        r.files_with_findings += findings != 0;
    }
    r.files_scanned = r.files.size();
    return r;
}

// Gives about half the findings a verdict keyed by FindingKey::of, with a NaN confidence half the
// time and a summary holding quotes so that escaping is exercised.
VerdictMap random_verdicts(const ScanResult& r, unsigned seed) {
    std::mt19937 rng(seed);
    VerdictMap map;
    for (const FileAnalysis& fa : r.files)
        for (const Finding& f : fa.findings) {
            if (rng() % 2) continue;
            LLMVerdict v;
            v.verdict = static_cast<Verdict>(rng() % 5);
            v.score = static_cast<uint8_t>(rng() % 101);
            v.confidence = rng() % 2 ? 0.7f : std::numeric_limits<float>::quiet_NaN();
            v.summary = "sum \"" + std::to_string(seed) + "\"";
            v.reasoning = "why\n";
            map[FindingKey::of(f)] = v;
        }
    return map;
}

// Non-finite floats become null; finite ones are widened to double, so 0.85f prints as
// 0.8500000238418579.
nlohmann::json widened(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

// Reference verdict form: each kept finding gets an llm_verdict, null when none matches, and files
// stay listed even when every finding is filtered out. files_with_findings and findings_total are
// recounted after filtering, while findings_by_severity and files_scanned are copied as stored.
// Dumping the tree orders keys by byte value.
std::string tree_json(const ScanResult& r, Severity min, const VerdictMap& verdicts) {
    uint64_t with = 0, total = 0;
    nlohmann::json files = nlohmann::json::array();
    for (const FileAnalysis& fa : r.files) {
        nlohmann::json findings = nlohmann::json::array();
        for (const Finding& f : fa.findings) {
            if (f.severity < min) continue;
            nlohmann::json v = *finding::to_json_value(f);
            auto it = verdicts.find(FindingKey::of(f));
            v["llm_verdict"] = it == verdicts.end() ? nlohmann::json(nullptr) : reporter::json::verdict_value(it->second);
            findings.push_back(v);
        }
        with += !findings.empty();
        total += findings.size();
        files.push_back({{"path", fa.path.native()},
                         {"language", std::string(as_str(fa.language))},
                         {"findings", findings},
                         {"file_complexity_mean", widened(fa.file_complexity_mean)},
                         {"file_complexity_max", widened(fa.file_complexity_max)},
                         {"parse_error", fa.parse_error ? nlohmann::json(*fa.parse_error) : nlohmann::json(nullptr)}});
    }
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& [severity, count] : r.findings_by_severity) counts[std::string(as_str(severity))] = count;
    nlohmann::json doc = {{"root", r.root.native()},
                          {"files_scanned", r.files_scanned},
                          {"files_with_findings", with},
                          {"findings_total", total},
                          {"findings_by_severity", counts},
                          {"diff_ref", r.diff_ref ? nlohmann::json(*r.diff_ref) : nlohmann::json(nullptr)},
                          {"files", files}};
    return finding::dump_json(doc) + "\n";
}

// Reference log: the empty document with the results and the SRCROOT base set on its first run.
std::string tree_sarif(const ScanResult& r, Severity min, const VerdictMap* verdicts) {
    nlohmann::json doc = reporter::sarif::empty_document();
    nlohmann::json& run = doc["runs"][0];
    run["results"] = reporter::sarif::build_results(r, min, verdicts);
    run["originalUriBaseIds"] = {{"SRCROOT", {{"uri", reporter::sarif::srcroot_uri(r.root)}}}};
    return finding::dump_json(doc) + "\n";
}

TEST(ReportStream, VerdictFormAndSarifLogAreTheBytesOfTheirTrees) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        // Odd floats are on here, so NaN and infinity must print as null in both outputs.
        ScanResult r = random_result(seed, true);
        VerdictMap verdicts = random_verdicts(r, seed);
        VerdictMap none;
        for (Severity min : {Severity::Info, Severity::Warn, Severity::Critical}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", min " + std::string(as_str(min)));
            // A pointer to an empty map still selects the verdict form, where every finding
            // carries a null llm_verdict; the null pointer gives the plain form tested next.
            for (const VerdictMap* map : {&verdicts, &none}) {
                std::string json;
                Writer out(&json);
                ASSERT_TRUE(reporter::json::render(r, min, map, out));
                EXPECT_EQ(json, tree_json(r, min, *map));

                std::string sarif;
                Writer sarif_out(&sarif);
                ASSERT_TRUE(reporter::sarif::render(r, min, map, sarif_out));
                EXPECT_EQ(sarif, tree_sarif(r, min, map));
            }
        }
    }
}

// The plain form filters while it streams; it must equal the record form of
// a filtered copy with recounted totals.
TEST(ReportStream, PlainFormIsTheFilteredCopy) {
    for (unsigned seed = 0; seed < 100; ++seed) {
        ScanResult r = random_result(seed, false);
        for (Severity min : {Severity::Info, Severity::Warn, Severity::Critical}) {
            ScanResult copy = r;
            // Totals are recounted over the kept findings, as the renderer must do;
            // findings_by_severity stays unfiltered.
            copy.files_with_findings = copy.findings_total = 0;
            for (FileAnalysis& fa : copy.files) {
                std::erase_if(fa.findings, [&](const Finding& f) { return f.severity < min; });
                copy.files_with_findings += !fa.findings.empty();
                copy.findings_total += fa.findings.size();
            }
            std::string want, got;
            Writer want_out(&want), got_out(&got);
            ASSERT_TRUE(finding::write_json(want_out, copy, 0));
            ASSERT_TRUE(reporter::json::render(r, min, nullptr, got_out));
            // The rendered form ends with one newline that write_json does not add.
            EXPECT_EQ(got, want + "\n") << seed;
        }
    }
}

// A path that is not UTF-8 anywhere in the verdict form leaves the output empty.
TEST(ReportStream, VerdictFormWritesNothingBeforeABadPath) {
    ScanResult r;
    // Takes the first seed whose result has at least two files and findings in the last one, so
    // the bad path comes after output that would otherwise already have been written.
    for (unsigned seed = 0; r.files.size() < 2 || r.files.back().findings.empty(); ++seed) r = random_result(seed, false);
    r.files.back().findings.back().path = "bad\xFF";
    // Critical keeps the finding above every threshold, including the Info one used here.
    r.files.back().findings.back().severity = Severity::Critical;
    std::string sink;
    Writer out(&sink);
    VerdictMap none;
    auto st = reporter::json::render(r, Severity::Info, &none, out);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().outermost(), "path contains invalid UTF-8 characters");
    // The error surfaces before a single byte reaches the writer, even though the earlier files
    // are valid.
    EXPECT_EQ(sink, "");
}

}  // namespace
}  // namespace tarnwick
