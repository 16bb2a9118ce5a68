/*
 * Tests parse_response, apply_llm_verdicts and verdict serialization. parse_response finds a JSON
 * object in a model's free-form reply, reads its "verdicts" array, maps each element's id through
 * a FindingIdMap to a FindingKey and reports problems on stderr. apply_llm_verdicts demotes
 * findings to Info on confident benign verdicts and recounts severities. parse wraps
 * parse_response and captures stderr, so each case checks both the verdicts and the single
 * diagnostic line.
 */
#include "llm/verdict.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "reporter/json.hpp"

namespace tarnwick::llm {
namespace {

// The keys hold full paths under "proj" while the ids in kIds are relative, so a match proves the
// ids went through the map.
const FindingKey kA{"proj/a.py", 3, 1, SignalKind::DynamicExecution};
const FindingKey kB{"proj/b.sh", 9, 2, SignalKind::LongLine};
const FindingIdMap kIds = {{"a.py:3:1", kA}, {"b.sh:9:2", kB}};

struct Parsed {
    std::vector<std::pair<FindingKey, LLMVerdict>> verdicts;
    std::string err;
};

// Capture must start before the call, and GetCapturedStderr ends it; both are gtest internals.
Parsed parse(const std::string& text) {
    testing::internal::CaptureStderr();
    auto verdicts = parse_response(text, kIds);
    return {std::move(verdicts), testing::internal::GetCapturedStderr()};
}

// The same object is found inside prose, a fenced block, an enclosing array and surrounding
// spaces.
TEST(LlmVerdict, FindsTheObjectAroundIt) {
    const std::string object = R"({"verdicts": [{"id": "a.py:3:1", "verdict": "dismissed", "confidence": 0.9}]})";
    for (const std::string& text : {object, "Here you go:\n```json\n" + object + "\n```\nDone.",
                                    "[" + object + "]", "  " + object + "  "}) {
        Parsed p = parse(text);
        EXPECT_EQ(p.err, "") << text;
        ASSERT_EQ(p.verdicts.size(), 1u) << text;
        EXPECT_EQ(p.verdicts[0].first, kA);
        EXPECT_EQ(p.verdicts[0].second.verdict, Verdict::Dismissed);
        EXPECT_EQ(p.verdicts[0].second.confidence, 0.9f);
    }
    // An empty verdicts array yields no verdicts and prints nothing.
    Parsed empty = parse("Sure. {\"verdicts\": []} Hope that helps.");
    EXPECT_TRUE(empty.verdicts.empty());
    EXPECT_EQ(empty.err, "");
}

// Unreadable text, braces after the object, a trailing comma and comments all give a parse error,
// so the JSON is read strictly. Valid JSON without a verdicts array gives the missing message,
// whether the key is wrong, the value is an object, or the top level is an array or a string. The
// 200000-deep rows finish without exhausting the stack, and nested arrays inside verdicts are
// dropped without any message.
TEST(LlmVerdict, UnreadableAnswers) {
    const char* parse_error = "tarnwick: llm response parse error: ";
    const char* missing = "tarnwick: llm response missing 'verdicts' array\n";
    struct Case {
        std::string text;
        std::string err_prefix;
    };
    const Case cases[] = {
        {"", parse_error},
        {"no json here", parse_error},
        {R"({"verdicts": []} (a remark {in braces}))", parse_error},
        {R"({"verdicts": [],})", parse_error},
        {R"({"verdicts": [] /* c */})", parse_error},
        {R"({"verdict": []})", missing},
        {R"({"verdicts": {"id": "a.py:3:1"}})", missing},
        {R"([1, 2])", missing},
        {R"("text")", missing},
        // Deep nesting is read without recursion.
        {std::string(200000, '[') + std::string(200000, ']'), missing},
        {"{\"verdicts\": " + std::string(200000, '[') + std::string(200000, ']') + "}", ""},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_TRUE(p.verdicts.empty()) << c.text;
        EXPECT_TRUE(p.err.starts_with(c.err_prefix)) << c.text.substr(0, 80) << " -> " << p.err.substr(0, 200);
        // A problem prints exactly one line, and a clean parse prints nothing.
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), c.err_prefix.empty() ? 0 : 1) << p.err.substr(0, 200);
    }
}

// The verdict text is case sensitive: "Dismissed" and a numeric verdict both become Inconclusive.
// The score follows the verdict, so the reply's 4 is ignored and dismissed gives 0. Confidence
// defaults to 0.5 when it is missing, null or a string, but 85 and -0.25 are kept as given.
// Non-string summaries become empty. Unknown, numeric, missing or padded ids and bare strings are
// dropped silently, and repeated ids are all kept in order.
TEST(LlmVerdict, ElementFields) {
    Parsed p = parse(R"({"verdicts": [
        {"id": "a.py:3:1", "verdict": "Dismissed", "confidence": "0.9"},
        {"id": "a.py:3:1", "verdict": "dismissed", "score": 4, "confidence": 85, "summary": "s", "reasoning": "r"},
        {"id": "b.sh:9:2", "verdict": "likely_benign", "confidence": -0.25, "summary": 3},
        {"id": "b.sh:9:2", "verdict": 1, "confidence": null},
        {"id": "b.sh:9:2", "verdict": "confirmed", "confidence": 0.7},
        {"id": "b.sh:9:2", "verdict": "suspicious"},
        {"id": "c.py:1:1", "verdict": "dismissed"},
        {"id": 7, "verdict": "dismissed"},
        {"verdict": "dismissed"},
        "a.py:3:1",
        {"id": "a.py:3:1 ", "verdict": "dismissed"}
    ]})");
    EXPECT_EQ(p.err, "");
    // Six of the eleven elements survive, the ones whose id is a listed string.
    ASSERT_EQ(p.verdicts.size(), 6u);
    struct Want {
        FindingKey key;
        Verdict verdict;
        uint8_t score;
        float confidence;
        const char* summary;
        const char* reasoning;
    };
    const Want want[] = {
        {kA, Verdict::Inconclusive, 2, 0.5f, "", ""},
        {kA, Verdict::Dismissed, 0, 85.0f, "s", "r"},
        {kB, Verdict::LikelyBenign, 1, -0.25f, "", ""},
        {kB, Verdict::Inconclusive, 2, 0.5f, "", ""},
        {kB, Verdict::Confirmed, 4, 0.7f, "", ""},
        {kB, Verdict::Suspicious, 3, 0.5f, "", ""},
    };
    for (size_t i = 0; i < 6; ++i) {
        const LLMVerdict& got = p.verdicts[i].second;
        EXPECT_EQ(p.verdicts[i].first, want[i].key) << i;
        EXPECT_EQ(got.verdict, want[i].verdict) << i;
        EXPECT_EQ(got.score, want[i].score) << i;
        EXPECT_EQ(got.confidence, want[i].confidence) << i;
        EXPECT_EQ(got.summary, want[i].summary) << i;
        EXPECT_EQ(got.reasoning, want[i].reasoning) << i;
    }
    // The nearest float to the reply's number, not a truncation of it.
    EXPECT_EQ(parse(R"({"verdicts": [{"id": "a.py:3:1", "confidence": 0.69999999}]})").verdicts[0].second.confidence,
              0.7f);
}

// Each key becomes its own file holding one finding. The three totals are set to the file count,
// so the recount test can see whether apply_llm_verdicts changes them.
ScanResult scan_with(std::vector<std::pair<FindingKey, Severity>> findings) {
    ScanResult r;
    r.root = Path("proj");
    for (auto& [key, severity] : findings) {
        FileAnalysis file;
        file.path = Path(key.path);
        Finding f;
        f.path = Path(key.path);
        f.line = key.line;
        f.col = key.col;
        f.kind = key.kind;
        f.severity = severity;
        file.findings.push_back(f);
        r.files.push_back(std::move(file));
    }
    r.findings_total = r.files.size();
    r.files_scanned = r.files.size();
    r.files_with_findings = r.files.size();
    return r;
}

TEST(LlmVerdict, DemotionAndRecount) {
    struct Case {
        Verdict verdict;
        float confidence;
        Severity before;
        Severity after;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only Dismissed and LikelyBenign demote, and only to Info, with 0.7 as the threshold: 0.7
    // demotes but 0.69 and the float just below 0.7 do not. 85 still demotes, NaN does not, and
    // the other verdicts never change severity. kB has no verdict and stays Warn.
    const Case cases[] = {
        {Verdict::Dismissed, 0.95f, Severity::Critical, Severity::Info},
        {Verdict::Dismissed, 0.69f, Severity::Critical, Severity::Critical},
        {Verdict::LikelyBenign, 0.7f, Severity::Warn, Severity::Info},
        {Verdict::LikelyBenign, std::nextafter(0.7f, 0.0f), Severity::Warn, Severity::Warn},
        {Verdict::Dismissed, 85.0f, Severity::Warn, Severity::Info},
        {Verdict::Dismissed, nan, Severity::Warn, Severity::Warn},
        {Verdict::Inconclusive, 1.0f, Severity::Warn, Severity::Warn},
        {Verdict::Suspicious, 1.0f, Severity::Warn, Severity::Warn},
        {Verdict::Confirmed, 1.0f, Severity::Info, Severity::Info},
    };
    for (const Case& c : cases) {
        ScanResult r = scan_with({{kA, c.before}, {kB, Severity::Warn}});
        VerdictMap map;
        // The score is the verdict's enum value, used only to fill the field.
        map[kA] = LLMVerdict{c.verdict, static_cast<uint8_t>(c.verdict), c.confidence, "", ""};
        apply_llm_verdicts(r, map);
        EXPECT_EQ(r.files[0].findings[0].severity, c.after) << as_str(c.verdict) << " " << c.confidence;
        EXPECT_EQ(r.files[1].findings[0].severity, Severity::Warn);
    }

    // The recount holds exactly the severities that occur; the totals stay.
    ScanResult r = scan_with({{kA, Severity::Critical}, {kB, Severity::Warn}});
    r.findings_by_severity = {{Severity::Critical, 1}, {Severity::Warn, 1}};
    VerdictMap map;
    map[kA] = LLMVerdict{Verdict::Dismissed, 0, 0.95f, "", ""};
    apply_llm_verdicts(r, map);
    // After the demotion the Critical entry disappears rather than staying at zero, while
    // findings_total stays 2.
    EXPECT_EQ(r.findings_by_severity, (SeverityCounts{{Severity::Warn, 1}, {Severity::Info, 1}}));
    EXPECT_EQ(r.findings_total, 2u);
}

TEST(LlmVerdict, Serialized) {
    LLMVerdict v{Verdict::LikelyBenign, 1, 0.8f, "s", "r"};
    // Keys come out sorted, and the float confidence is widened to double, so 0.8f prints as
    // 0.800000011920929.
    EXPECT_EQ(finding::dump_json(reporter::json::verdict_value(v)),
              "{\n"
              "  \"confidence\": 0.800000011920929,\n"
              "  \"reasoning\": \"r\",\n"
              "  \"score\": 1,\n"
              "  \"summary\": \"s\",\n"
              "  \"verdict\": \"likely_benign\"\n"
              "}");
}

}  // namespace
}  // namespace tarnwick::llm
