/*
 * These tests cover the JSON reporter's two forms. With no verdict map pointer, the plain form is
 * streamed in declaration order. With any map pointer, even an empty one, the verdict form is
 * built whole with sorted keys, floats widened to double and an llm_verdict on every finding. Each
 * test renders into a string through a Writer, then compares it byte for byte or parses it with
 * nlohmann::json. Filtering by minimum severity recounts file and finding totals but passes on the
 * scan's severity counts and leaves the input untouched. Non-finite floats become null, non-UTF-8
 * texts get U+FFFD, and a non-UTF-8 path makes the render fail.
 */
#include "reporter/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarnwick {
namespace {

// Builds a Finding field by field; snippet defaults to empty and diff_introduced to false, so in
// sample only the first a.py finding is marked diff_introduced.
Finding make_finding(std::string path, uint64_t offset, uint64_t line, uint64_t col, PassKind pass, SignalKind kind,
                     Severity severity, float confidence, std::string message, std::string snippet = "",
                     bool diff_introduced = false) {
    Finding f;
    f.path = Path(std::move(path));
    f.byte_offset = offset;
    f.line = line;
    f.col = col;
    f.pass = pass;
    f.kind = kind;
    f.severity = severity;
    f.confidence = confidence;
    f.message = std::move(message);
    f.snippet = std::move(snippet);
    f.diff_introduced = diff_introduced;
    return f;
}

// Two files: a.py with a critical and an info finding, b.sh with one info
// finding only; the counts are those of the scan (all findings).
ScanResult sample() {
    ScanResult r;
    r.root = "proj";
    r.files_scanned = 2;
    r.files_with_findings = 2;
    r.findings_total = 3;
    // These counts cover all three findings and are copied to the output as they are, even when a
    // Warn threshold keeps just one finding.
    r.findings_by_severity = {{Severity::Critical, 1}, {Severity::Info, 2}};
    r.diff_ref = "main";

    FileAnalysis& a = r.files.emplace_back();
    a.path = "proj/a.py";
    a.language = Language::Python;
    // 0.3f is written as 0.3 in the plain form, its shortest float32 text, but as
    // 0.30000001192092896 in the verdict form, where it is widened to double.
    a.file_complexity_mean = 0.3f;
    // The message mixes a quote, a backslash, a tab, a multibyte UTF-8 character and the control
    // byte 0x01, so the expected output pins which of them are escaped and which stay raw.
    a.findings.push_back(make_finding("proj/a.py", 10, 2, 3, PassKind::Token, SignalKind::DynamicExecution,
                                      Severity::Critical, 0.85f, "eval of \"x\\y\"\t/\xC3\xA9\x01", "", true));
    a.findings.push_back(make_finding("proj/a.py", 20, 3, 1, PassKind::Raw, SignalKind::LongLine, Severity::Info, 0.5f,
                                      "long", "xx"));

    FileAnalysis& b = r.files.emplace_back();
    b.path = "proj/b.sh";
    b.language = Language::Bash;
    // b.sh's only finding is Info, so under a Warn threshold the file stays in files with an empty
    // findings array and its parse_error still shown.
    b.parse_error = "syntax error";
    b.findings.push_back(make_finding("proj/b.sh", 0, 1, 1, PassKind::Ast, SignalKind::IfsManipulation, Severity::Info,
                                      1.0f, "ifs", "IFS=x"));
    return r;
}

// Collects the reporter's output in a string and turns a failing status into an unexpected holding
// the same error, so a test can print its chain on failure.
Result<std::string> render(const ScanResult& r, Severity min, const VerdictMap* verdicts = nullptr) {
    std::string sink;
    Writer out(&sink);
    if (auto st = reporter::json::render(r, min, verdicts, out); !st) return std::unexpected(st.error());
    return sink;
}

TEST(JsonReport, PlainFormIsTheFilteredResultByteForByte) {
    // Of the three findings only the Critical one reaches Warn, so files_with_findings becomes 1
    // and findings_total 1, while the severity counts stay critical 1 and info 2.
    auto text = render(sample(), Severity::Warn);
    ASSERT_TRUE(text) << text.error().chain();
    // Declaration order, recounted totals over the kept findings, the scan's
    // own severity counts, a file with only info findings kept with [], the
    // shortest float32 texts and only the escapes JSON requires.
    EXPECT_EQ(*text, R"({
  "root": "proj",
  "files_scanned": 2,
  "files_with_findings": 1,
  "findings_total": 1,
  "findings_by_severity": {
    "critical": 1,
    "info": 2
  },
  "files": [
    {
      "path": "proj/a.py",
      "language": "python",
      "findings": [
        {
          "path": "proj/a.py",
          "byte_offset": 10,
          "line": 2,
          "col": 3,
          "pass": "token",
          "kind": "dynamic-execution",
          "severity": "critical",
          "confidence": 0.85,
          "message": "eval of \"x\\y\"\t/é\u0001",
          "snippet": "",
          "diff_introduced": true
        }
      ],
      "file_complexity_mean": 0.3,
      "file_complexity_max": 0.0,
      "parse_error": null
    },
    {
      "path": "proj/b.sh",
      "language": "bash",
      "findings": [],
      "file_complexity_mean": 0.0,
      "file_complexity_max": 0.0,
      "parse_error": "syntax error"
    }
  ],
  "diff_ref": "main"
}
)");
}

TEST(JsonReport, PlainFormOfAnEmptyScan) {
    // Only root is set, so the output has an empty severity object, an empty files array and a
    // null diff_ref.
    ScanResult r;
    r.root = "/tmp/x";
    auto text = render(r, Severity::Warn);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({
  "root": "/tmp/x",
  "files_scanned": 0,
  "files_with_findings": 0,
  "findings_total": 0,
  "findings_by_severity": {},
  "files": [],
  "diff_ref": null
}
)");
}

TEST(JsonReport, VerdictFormSortsKeysWidensFloatsAndMarksEveryFinding) {
    ScanResult r = sample();
    VerdictMap verdicts;
    // FindingKey::of gives the key under which this verdict shows up as the first finding's
    // llm_verdict; every other finding gets llm_verdict null.
    verdicts[FindingKey::of(r.files[0].findings[0])] = {Verdict::LikelyBenign, 1, 0.7f, "s", "r"};
    // A verdict for a key no finding has changes nothing.
    verdicts[FindingKey{"proj/a.py", 99, 1, SignalKind::DynamicExecution}] = {Verdict::Confirmed, 4, 1.0f, "", ""};
    // Severity::Info keeps all three findings, so the recounted totals equal the scan's:
    // files_with_findings 2, findings_total 3.
    auto text = render(r, Severity::Info, &verdicts);
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_EQ(*text, R"({
  "diff_ref": "main",
  "files": [
    {
      "file_complexity_max": 0.0,
      "file_complexity_mean": 0.30000001192092896,
      "findings": [
        {
          "byte_offset": 10,
          "col": 3,
          "confidence": 0.8500000238418579,
          "diff_introduced": true,
          "kind": "dynamic-execution",
          "line": 2,
          "llm_verdict": {
            "confidence": 0.699999988079071,
            "reasoning": "r",
            "score": 1,
            "summary": "s",
            "verdict": "likely_benign"
          },
          "message": "eval of \"x\\y\"\t/é\u0001",
          "pass": "token",
          "path": "proj/a.py",
          "severity": "critical",
          "snippet": ""
        },
        {
          "byte_offset": 20,
          "col": 1,
          "confidence": 0.5,
          "diff_introduced": false,
          "kind": "long-line",
          "line": 3,
          "llm_verdict": null,
          "message": "long",
          "pass": "raw",
          "path": "proj/a.py",
          "severity": "info",
          "snippet": "xx"
        }
      ],
      "language": "python",
      "parse_error": null,
      "path": "proj/a.py"
    },
    {
      "file_complexity_max": 0.0,
      "file_complexity_mean": 0.0,
      "findings": [
        {
          "byte_offset": 0,
          "col": 1,
          "confidence": 1.0,
          "diff_introduced": false,
          "kind": "ifs-manipulation",
          "line": 1,
          "llm_verdict": null,
          "message": "ifs",
          "pass": "ast",
          "path": "proj/b.sh",
          "severity": "info",
          "snippet": "IFS=x"
        }
      ],
      "language": "bash",
      "parse_error": "syntax error",
      "path": "proj/b.sh"
    }
  ],
  "files_scanned": 2,
  "files_with_findings": 2,
  "findings_by_severity": {
    "critical": 1,
    "info": 2
  },
  "findings_total": 3,
  "root": "proj"
}
)");
}

TEST(JsonReport, EmptyVerdictMapStillSelectsTheVerdictForm) {
    VerdictMap none;
    auto text = render(sample(), Severity::Warn, &none);
    ASSERT_TRUE(text);
    auto doc = nlohmann::json::parse(*text);
    // With sorted keys diff_ref comes first, so these 16 characters show that the verdict form was
    // chosen even though the map holds no verdicts.
    EXPECT_EQ(text->substr(0, 16), "{\n  \"diff_ref\": ");
    EXPECT_EQ(doc["files_with_findings"], 1);
    EXPECT_EQ(doc["findings_total"], 1);
    ASSERT_EQ(doc["files"].size(), 2u);
    EXPECT_TRUE(doc["files"][0]["findings"][0]["llm_verdict"].is_null());
    EXPECT_EQ(doc["files"][1]["findings"], nlohmann::json::array());
    // The document ends in exactly one newline, not two.
    EXPECT_EQ(text->back(), '\n');
    EXPECT_NE(text->substr(text->size() - 2), "\n\n");
}

TEST(JsonReport, VerdictValueKeepsTheModelsConfidenceAndTheScore) {
    // verdict_value converts a single verdict: its float confidence 0.8f widens to
    // 0.800000011920929 and the score stays an integer.
    std::string text = finding::dump_json(
        reporter::json::verdict_value({Verdict::Dismissed, 0, 0.8f, "sum", "why"}));
    EXPECT_EQ(text, R"({
  "confidence": 0.800000011920929,
  "reasoning": "why",
  "score": 0,
  "summary": "sum",
  "verdict": "dismissed"
})");
    // A NaN confidence becomes null, while the score of 4 is still written as an unsigned number.
    auto nan = reporter::json::verdict_value({Verdict::Confirmed, 4, std::nanf(""), "", ""});
    EXPECT_TRUE(nan["confidence"].is_null());
    EXPECT_TRUE(nan["score"].is_number_unsigned());
}

TEST(JsonReport, NonFiniteFloatsBecomeNull) {
    ScanResult r = sample();
    r.files[0].findings[0].confidence = std::numeric_limits<float>::quiet_NaN();
    r.files[0].file_complexity_max = std::numeric_limits<float>::infinity();
    const VerdictMap none;
    // nullptr selects the plain form and the empty map the verdict form; in both, the NaN
    // confidence and the infinite maximum must come out as null.
    for (const VerdictMap* verdicts : {static_cast<const VerdictMap*>(nullptr), &none}) {
        auto text = render(r, Severity::Warn, verdicts);
        ASSERT_TRUE(text);
        auto doc = nlohmann::json::parse(*text);
        EXPECT_TRUE(doc["files"][0]["findings"][0]["confidence"].is_null());
        EXPECT_TRUE(doc["files"][0]["file_complexity_max"].is_null());
    }
}

TEST(JsonReport, PathThatIsNotUtf8) {
    const std::string bad = "proj/\xFF.py";
    VerdictMap none;
    struct Case {
        const char* name;
        bool in_root;
    };
    // The bad path goes either into root or into b.sh, the second file, so in the second case the
    // plain form has already streamed all of a.py when it fails.
    for (Case c : {Case{"root", true}, Case{"file", false}}) {
        SCOPED_TRACE(c.name);
        ScanResult r = sample();
        if (c.in_root)
            r.root = bad;
        else
            r.files[1].path = bad;

        // The plain form streams: what precedes the path, including its key, is out.
        std::string sink;
        Writer out(&sink);
        auto st = reporter::json::render(r, Severity::Warn, nullptr, out);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().chain(), "path contains invalid UTF-8 characters");
        if (c.in_root) {
            // Only the opening brace and the root key were written before the path failed.
            EXPECT_EQ(sink, "{\n  \"root\": ");
        } else {
            // The sink stops just after the path key of the second file's object, with a.py's
            // entry already written.
            EXPECT_TRUE(sink.ends_with("    {\n      \"path\": ")) << sink;
            EXPECT_NE(sink.find("\"proj/a.py\""), std::string::npos);
        }

        // The verdict form fails while building, before anything is written.
        std::string tree_sink;
        Writer tree_out(&tree_sink);
        // The verdict form is built as a tree before any output, so its error leaves the sink
        // empty.
        auto tree = reporter::json::render(r, Severity::Warn, &none, tree_out);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error().chain(), "path contains invalid UTF-8 characters");
        EXPECT_EQ(tree_sink, "");
    }
}

// A message, snippet or parse note that holds bytes that are not UTF-8 must
// not make the document invalid: both forms write U+FFFD for them.
TEST(JsonReport, TextsThatAreNotUtf8AreWrittenAsUtf8) {
    ScanResult r = sample();
    r.files[0].findings[0].message = "m\xFFx";
    r.files[0].findings[0].snippet = "s\xC3";
    // Only the prefix of the parse note is checked, so the count of U+FFFD the trailing bytes
    // become is left open.
    r.files[1].parse_error = "p\xED\xA0\x80";
    const VerdictMap none;
    for (const VerdictMap* verdicts : {static_cast<const VerdictMap*>(nullptr), &none}) {
        auto text = render(r, Severity::Info, verdicts);
        ASSERT_TRUE(text);
        // util::is_utf8 checks the whole rendered text, not just the three altered fields.
        EXPECT_TRUE(util::is_utf8(*text));
        auto doc = nlohmann::json::parse(*text);
        EXPECT_EQ(doc["files"][0]["findings"][0]["message"], "m\uFFFDx");
        EXPECT_EQ(doc["files"][0]["findings"][0]["snippet"], "s\uFFFD");
        EXPECT_TRUE(doc["files"][1]["parse_error"].get<std::string>().starts_with("p\uFFFD"));
    }
}

// Widened floats take the shortest text that reads back as the 64-bit value
// (and, of two such texts, the nearer). For these values a printer that is
// merely round-trip exact gives one digit more, or a different last digit.
TEST(JsonReport, WidenedFloatsTakeTheShortestText) {
    struct Case {
        float value;
        const char* text;
    };
    // Whole values keep a trailing .0, as in 0.0 and 3.0; values exact in binary, such as 0.5,
    // print without widening noise.
    const Case cases[] = {
        {0.25000042f, "0.2500004172325134"},
        {0.0100011695f, "0.0100011695176363"},
        {0.010004044f, "0.010004043579101562"},
        {0.85f, "0.8500000238418579"},
        {0.7f, "0.699999988079071"},
        {0.5f, "0.5"},
        {0.0f, "0.0"},
        {3.0f, "3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScanResult r = sample();
        // The same value goes into a finding's confidence and a file's mean, and the empty map
        // forces the verdict form, so both fields are widened.
        r.files[0].findings[0].confidence = c.value;
        r.files[0].file_complexity_mean = c.value;
        const VerdictMap none;
        auto text = render(r, Severity::Warn, &none);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(std::string("\"confidence\": ") + c.text + ",\n"), std::string::npos) << *text;
        EXPECT_NE(text->find(std::string("\"file_complexity_mean\": ") + c.text + ",\n"), std::string::npos);
        // finding::dump_json of the widened double must give the same text as the report, so both
        // share one float printer.
        EXPECT_EQ(finding::dump_json(static_cast<double>(c.value)), c.text);
    }
}

TEST(JsonReport, InputIsLeftUnchanged) {
    const ScanResult r = sample();
    // The Critical filter keeps one finding and recounts in the output only: the const input still
    // has two a.py findings, files_with_findings 2 and findings_total 3.
    ASSERT_TRUE(render(r, Severity::Critical));
    EXPECT_EQ(r.files[0].findings.size(), 2u);
    EXPECT_EQ(r.files_with_findings, 2u);
    EXPECT_EQ(r.findings_total, 3u);
}

}  // namespace
}  // namespace tarnwick
