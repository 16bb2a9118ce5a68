/*
 * Tests the finding records and their tables: kind texts, default SARIF levels, severity parsing,
 * the cutting of snippets and names, both JSON forms of findings, file analyses and scan results,
 * and the empty SARIF document. The streaming form is written through a Writer into a string by
 * stream. The tree form is built by to_json_value and printed by dump_json. The two forms are
 * compared on confidence, nulls and key order, and a path that is not UTF-8 must fail in both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "finding.hpp"
#include "reporter/sarif.hpp"

using namespace tarnwick;

namespace {

// Every field is set. The message holds a quote, a tab and a control byte to exercise JSON
// escaping, and the snippet holds a two-byte UTF-8 character and a slash. Confidence is a
// parameter so tests can pass NAN.
Finding sample(float confidence = 0.85f) {
    Finding f;
    f.path = "proj/a.py";
    f.byte_offset = 12;
    f.line = 2;
    f.col = 3;
    f.pass = PassKind::Ast;
    f.kind = SignalKind::DynamicExecution;
    f.severity = Severity::Critical;
    f.confidence = confidence;
    f.message = "exec of \"x\"\t\x01";
    f.snippet = "caf\xC3\xA9/";
    return f;
}

// Writes any record that finding::write_json accepts, at indent 0, and fails the test if the write
// reports an error.
std::string stream(const auto& record) {
    std::string out;
    Writer w(&out);
    EXPECT_TRUE(finding::write_json(w, record, 0));
    return out;
}

}  // namespace

// The PascalCase name is derived from the kebab text by dropping each '-' and upper-casing the
// character after it. The set catches two kinds that share a text.
TEST(KindTable, TextsAreDistinctAndPascalMatchesKebab) {
    std::set<std::string_view> seen;
    for (int i = 0; i < kSignalKindCount; ++i) {
        auto kind = static_cast<SignalKind>(i);
        std::string_view kebab = as_str(kind);
        EXPECT_TRUE(seen.insert(kebab).second) << kebab;
        std::string pascal;
        bool upper = true;
        for (char c : kebab) {
            if (c == '-') {
                upper = true;
                continue;
            }
            // The cast to unsigned char is needed because std::toupper on a negative char value is
            // undefined.
            pascal += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
        EXPECT_EQ(kind_pascal_name(kind), pascal);
        EXPECT_FALSE(kind_short_description(kind).empty());
    }
    // One-letter words such as "k" and "r" check the conversion where each word is a single
    // capital.
    EXPECT_EQ(as_str(SignalKind::LegacyKAndRMain), "legacy-k-and-r-main");
    EXPECT_EQ(kind_pascal_name(SignalKind::LegacyKAndRMain), "LegacyKAndRMain");
    EXPECT_EQ(as_str(SignalKind::EncryptedArchiveExtraction), "encrypted-archive-extraction");
}

TEST(KindTable, DefaultLevels) {
    std::set<int> errors = {0, 20, 21, 23, 26, 27, 39, 41, 42, 43, 46, 49, 50, 51};
    for (int i = 0; i < kSignalKindCount; ++i) {
        auto kind = static_cast<SignalKind>(i);
        // Kind numbers in errors default to "error", 11 and 24 to "note", and every other kind to
        // "warning".
        std::string_view expected = errors.count(i) ? "error" : (i == 11 || i == 24) ? "note" : "warning";
        EXPECT_EQ(kind_default_level(kind), expected) << i;
    }
    EXPECT_EQ(severity_sarif_level(Severity::Critical), "error");
    EXPECT_EQ(severity_sarif_level(Severity::Info), "note");
}

TEST(Severity, ParseAndOrder) {
    // Parsing ignores case and accepts short forms such as "CRIT"; unknown or empty text gives
    // nullopt.
    EXPECT_EQ(parse_severity("Warning"), Severity::Warn);
    EXPECT_EQ(parse_severity("CRIT"), Severity::Critical);
    EXPECT_EQ(parse_severity("info"), Severity::Info);
    EXPECT_EQ(parse_severity("high"), std::nullopt);
    EXPECT_EQ(parse_severity(""), std::nullopt);
    EXPECT_LT(Severity::Info, Severity::Warn);
    EXPECT_LT(Severity::Warn, Severity::Critical);
}

TEST(RedactSnippet, CutsAtCharacterBoundary) {
    std::string s120(120, 'x');
    EXPECT_EQ(finding::redact_snippet(s120), s120);
    std::string s121(121, 'x');
    // 120 bytes is kept whole. At 121 bytes the first 120 are kept, then an ellipsis and the total
    // byte count.
    EXPECT_EQ(finding::redact_snippet(s121), std::string(120, 'x') + "\xE2\x80\xA6 (121 bytes total)");
    // Byte 120 inside a 3-byte character: cut before it.
    std::string multi = std::string(119, 'y') + "\xE2\x82\xAC" + "zz";
    // multi is 119 + 3 + 2 = 124 bytes, and the 3-byte character covers bytes 119 to 121, so the
    // cut keeps only the 119 'y's.
    EXPECT_EQ(finding::redact_snippet(multi), std::string(119, 'y') + "\xE2\x80\xA6 (124 bytes total)");
}

TEST(MessageName, KeepsRealNamesAndCutsAbsurdOnes) {
    const std::string s256(256, 'x');
    EXPECT_EQ(finding::message_name(s256), s256);
    EXPECT_EQ(finding::message_name(""), "");
    EXPECT_EQ(finding::message_name(std::string(257, 'x')), s256 + "\xE2\x80\xA6 (257 bytes total)");
    // Byte 256 inside a 4-byte character: cut before it.
    const std::string multi = std::string(254, 'y') + "\xF0\x9F\x98\x80";
    // 254 + 4 = 258 bytes, and the character covers bytes 254 to 257, so the cut keeps 254 bytes.
    EXPECT_EQ(finding::message_name(multi), std::string(254, 'y') + "\xE2\x80\xA6 (258 bytes total)");
}

TEST(FindingJson, StreamingForm) {
    std::string out = stream(sample());
    EXPECT_EQ(out,
              "{\n"
              "  \"path\": \"proj/a.py\",\n"
              "  \"byte_offset\": 12,\n"
              "  \"line\": 2,\n"
              "  \"col\": 3,\n"
              "  \"pass\": \"ast\",\n"
              "  \"kind\": \"dynamic-execution\",\n"
              "  \"severity\": \"critical\",\n"
              "  \"confidence\": 0.85,\n"
              "  \"message\": \"exec of \\\"x\\\"\\t\\u0001\",\n"
              "  \"snippet\": \"caf\xC3\xA9/\",\n"
              "  \"diff_introduced\": false\n"
              "}");
    // NaN is not a JSON number, so the confidence is written as null.
    EXPECT_NE(stream(sample(NAN)).find("\"confidence\": null"), std::string::npos);
}

TEST(FindingJson, TreeFormWidensConfidence) {
    auto value = finding::to_json_value(sample());
    ASSERT_TRUE(value);
    std::string text = finding::dump_json(*value);
    // The tree holds confidence as a double, so 0.85f widened prints as 0.8500000238418579.
    EXPECT_NE(text.find("\"confidence\": 0.8500000238418579"), std::string::npos) << text;
    // Keys print in ascending byte order.
    EXPECT_LT(text.find("\"byte_offset\""), text.find("\"col\""));
    EXPECT_LT(text.find("\"path\""), text.find("\"severity\""));
    auto nan = finding::to_json_value(sample(NAN));
    ASSERT_TRUE(nan);
    EXPECT_TRUE((*nan)["confidence"].is_null());
}

TEST(FindingJson, InvalidUtf8PathFails) {
    Finding f = sample();
    f.path = "proj/\xff.py";
    std::string out;
    Writer w(&out);
    auto st = finding::write_json(w, f, 0);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().outermost(), "path contains invalid UTF-8 characters");
    // Writing stops at the bad path value, so the output keeps only the brace and the key already
    // written.
    EXPECT_EQ(out, "{\n  \"path\": ");
    auto tree = finding::to_json_value(f);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().outermost(), "path contains invalid UTF-8 characters");
}

TEST(FindingJson, EmptyContainersAndNulls) {
    FileAnalysis fa;
    fa.path = "a.py";
    fa.language = Language::Python;
    std::string file = stream(fa);
    // An empty findings list prints as [], and the zero mean keeps its decimal as 0.0.
    EXPECT_NE(file.find("\"findings\": [],"), std::string::npos) << file;
    EXPECT_NE(file.find("\"file_complexity_mean\": 0.0,"), std::string::npos);
    EXPECT_NE(file.find("\"parse_error\": null\n"), std::string::npos);

    ScanResult r;
    r.root = "proj";
    std::string empty = stream(r);
    EXPECT_NE(empty.find("\"findings_by_severity\": {},"), std::string::npos) << empty;
    EXPECT_NE(empty.find("\"files\": [],"), std::string::npos);
    // With nothing set, the severity map prints as {} and diff_ref comes last as null.
    EXPECT_NE(empty.find("\"diff_ref\": null\n}"), std::string::npos);

    r.findings_by_severity[Severity::Warn] = 1;
    r.findings_by_severity[Severity::Critical] = 2;
    r.files.push_back(fa);
    r.files.back().findings.push_back(sample());
    std::string full = stream(r);
    // Only severities with a count are listed, critical before warn. Nested values indent two more
    // spaces per level.
    EXPECT_NE(full.find("\"findings_by_severity\": {\n    \"critical\": 2,\n    \"warn\": 1\n  },"), std::string::npos)
        << full;
    EXPECT_EQ(full.find("\"info\""), std::string::npos);
    EXPECT_NE(full.find("  \"files\": [\n    {\n      \"path\": \"a.py\",\n"), std::string::npos) << full;
    EXPECT_NE(full.find("      \"findings\": [\n        {\n          \"path\": \"proj/a.py\","), std::string::npos)
        << full;
}

TEST(Sarif, EmptyDocumentHasAllRules) {
    auto doc = reporter::sarif::empty_document();
    EXPECT_EQ(doc["version"], "2.1.0");
    const auto& run = doc["runs"][0];
    EXPECT_FALSE(run.contains("originalUriBaseIds"));
    EXPECT_TRUE(run["results"].empty());
    const auto& rules = run["tool"]["driver"]["rules"];
    // The rules follow kind numbers: rule 11 is "note" and rule 52 is "warning", as the kind
    // levels above give for those numbers.
    ASSERT_EQ(rules.size(), 53u);
    EXPECT_EQ(rules[52]["defaultConfiguration"]["level"], "warning");
    EXPECT_EQ(rules[11]["defaultConfiguration"]["level"], "note");
    EXPECT_EQ(rules[0]["id"], "unicode-bidi");
    EXPECT_EQ(run["tool"]["driver"]["version"], "2.0.0");
}
