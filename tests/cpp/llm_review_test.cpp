/*
 * Tests how review groups a scan's findings into batches for the LLM, how ids and shown paths are
 * made relative to the scan root, the exact prompt and request-body bytes, and that review_scan
 * sends nothing when no finding qualifies. The helpers build one-file ScanResults: finding fills
 * every field, and sized makes a warn finding whose size_estimate is a chosen number. The id map
 * from build_id_map is what turns a reply's ids back into finding keys. The batch rows show that
 * items are filled in order, never reordered to pack them tighter.
 */
#include "llm/review.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "llm/protocol.hpp"

namespace tarnwick::llm {
namespace {

// The pass is always Ast and the confidence always 0.9; callers change fields afterwards where a
// case needs to.
Finding finding(std::string path, uint64_t line, uint64_t col, Severity severity, std::string message,
                std::string snippet = "", SignalKind kind = SignalKind::DynamicExecution) {
    Finding f;
    f.path = Path(std::move(path));
    f.line = line;
    f.col = col;
    f.pass = PassKind::Ast;
    f.kind = kind;
    f.severity = severity;
    f.confidence = 0.9f;
    f.message = std::move(message);
    f.snippet = std::move(snippet);
    return f;
}

// A warn finding at path "p" whose size estimate is exactly `estimate` (at least 129).
Finding sized(uint64_t estimate, uint64_t line = 1) {
    // With path "p" (1 byte) and an empty snippet, the estimate is 1 + (estimate - 129) + 0 + 128,
    // using the same sum as the size_estimate check below.
    return finding("p", line, 1, Severity::Warn, std::string(estimate - 129, 'm'));
}

// The root and the only file are both "p", so the root names the file itself.
ScanResult result_of(std::vector<Finding> findings, Language language = Language::Python) {
    ScanResult r;
    r.root = Path("p");
    FileAnalysis file;
    file.path = Path("p");
    file.language = language;
    file.findings = std::move(findings);
    r.files.push_back(std::move(file));
    return r;
}

std::vector<size_t> batch_sizes(const ScanResult& r) {
    std::vector<size_t> sizes;
    for (const Batch& b : build_batches(r)) sizes.push_back(b.size());
    return sizes;
}

TEST(LlmReview, BatchBoundaries) {
    using Sizes = std::vector<size_t>;
    // The rows pin a budget of 6144 estimated bytes: 3072 + 3072 fits, 3072 + 3073 starts a new
    // batch, and 3 × 2048 fits but a further 129 does not. A 7000-byte item over budget still goes
    // out alone, and the 200-byte item after it starts a new batch.
    EXPECT_EQ(batch_sizes(result_of({sized(3000), sized(3000), sized(200)})), (Sizes{2, 1}));
    EXPECT_EQ(batch_sizes(result_of({sized(3072), sized(3072)})), (Sizes{2}));
    EXPECT_EQ(batch_sizes(result_of({sized(3072), sized(3073)})), (Sizes{1, 1}));
    EXPECT_EQ(batch_sizes(result_of({sized(2048), sized(2048), sized(2048), sized(129)})), (Sizes{3, 1}));
    EXPECT_EQ(batch_sizes(result_of({sized(200), sized(7000), sized(200)})), (Sizes{1, 1, 1}));
    EXPECT_EQ(batch_sizes(result_of({sized(7000)})), (Sizes{1}));
    // Info findings are never sent, whatever the report threshold.
    Finding info = sized(6000);
    info.severity = Severity::Info;
    // The 6000-byte info item is skipped without being counted, so 3000 + 3144 = 6144 still shares
    // one batch.
    EXPECT_EQ(batch_sizes(result_of({sized(3000), info, sized(3144)})), (Sizes{2}));
    EXPECT_TRUE(build_batches(result_of({info, info})).empty());
    // The path counts as text: a byte that is not UTF-8 is the three bytes of U+FFFD.
    EXPECT_EQ(size_estimate(finding("a\xff", 1, 1, Severity::Warn, "mm", "sss")), 4u + 2 + 3 + 128);

    // Items carry the key, a copy of the finding and the file's language; order is kept.
    ScanResult r = result_of({sized(300, 7), sized(300, 3)}, Language::Markdown);
    auto batches = build_batches(r);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0][0].key, FindingKey::of(r.files[0].findings[0]));
    EXPECT_EQ(batches[0][1].finding.line, 3u);
    EXPECT_EQ(batches[0][1].language, Language::Markdown);
}

// The id is the path relative to the root, then line and column. "//" and "./" are normalized
// first, and a path outside the root keeps its whole text. When the root is the file itself, the
// id keeps the path and the shown path is empty.
TEST(LlmReview, IdsAndShownPaths) {
    struct Case {
        const char* root;
        const char* path;
        const char* id;
        const char* shown;  // the "File:" line's path
    };
    const Case cases[] = {
        {"proj", "proj/src/a.py", "src/a.py:3:4", "src/a.py"},
        {"proj/", "proj//src/./a.py", "src/a.py:3:4", "src/a.py"},
        {".", "./a.py", "a.py:3:4", "a.py"},
        {"/abs/proj", "/abs/proj/a.py", "a.py:3:4", "a.py"},
        // Component by component, not a text prefix.
        {"/abs/proj", "/abs/project/a.py", "/abs/project/a.py:3:4", "/abs/project/a.py"},
        {"other", "proj/a.py", "proj/a.py:3:4", "proj/a.py"},
        // The root is the file itself: the id keeps the whole path, the shown path is empty.
        {"x.py", "x.py", "x.py:3:4", ""},
        {"proj", "proj/\xff.py", "\xEF\xBF\xBD.py:3:4", "\xEF\xBF\xBD.py"},
    };
    for (const Case& c : cases) {
        Finding f = finding(c.path, 3, 4, Severity::Warn, "m");
        EXPECT_EQ(finding_id(Path(c.root), f), c.id) << c.root << " " << c.path;
        Batch batch = {BatchItem{FindingKey::of(f), f, Language::Python}};
        std::string prompt = build_prompt(Path(c.root), batch);
        // The shown path and the lowercase language name appear on the File line of each finding
        // block.
        EXPECT_NE(prompt.find(std::string("\n  File: ") + c.shown + " (python)"), std::string::npos) << prompt;
    }
}

TEST(LlmReview, PromptBytes) {
    // Pinning the lengths of both fixed texts flags any edit to them. Below, the expected prompt
    // shows the finding count in the header and one block per finding. The signal is in hyphenated
    // lowercase, and bytes that are not UTF-8 are replaced. Only the snippet's first line gets the
    // four-space indent, and an empty snippet leaves a line of four spaces.
    EXPECT_EQ(SYSTEM_PROMPT.size(), 722u);
    EXPECT_EQ(RESPONSE_INSTRUCTIONS.size(), 298u);

    Finding a = finding("root/lib/x.sh", 2, 5, Severity::Critical, "eval of \xff decoded text", "eval \"$x\"\nnext",
                        SignalKind::DynamicExecution);
    a.pass = PassKind::Ast;
    Finding b = finding("root/lib/x.sh", 2, 5, Severity::Warn, "wide", "", SignalKind::LongLine);
    b.pass = PassKind::Raw;
    Batch batch = {BatchItem{FindingKey::of(a), a, Language::Bash}, BatchItem{FindingKey::of(b), b, Language::Bash}};
    const std::string want =
        "Analyze the following 2 findings from a tarnwick static-analysis security scan.\n"
        " For each finding, determine whether it represents a genuine code obfuscation security concern or a false "
        "positive.\n"
        "\n"
        "Finding lib/x.sh:2:5\n"
        "  File: lib/x.sh (bash), severity: critical, pass: ast\n"
        "  Signal: dynamic-execution\n"
        "  Message: eval of \xEF\xBF\xBD decoded text\n"
        "  Snippet:\n"
        "    eval \"$x\"\n"
        "next\n"
        "\n"
        "Finding lib/x.sh:2:5\n"
        "  File: lib/x.sh (bash), severity: warn, pass: raw\n"
        "  Signal: long-line\n"
        "  Message: wide\n"
        "  Snippet:\n"
        "    \n"
        "\n"
        "Respond ONLY with valid JSON:\n"
        "{\n"
        "  \"verdicts\": [\n"
        "    {\n"
        "      \"id\": \"<relative_path:line:col>\",\n"
        "      \"verdict\": \"confirmed|suspicious|inconclusive|likely_benign|dismissed\",\n"
        "      \"score\": 0-4,\n"
        "      \"confidence\": 0.0-1.0,\n"
        "      \"summary\": \"one sentence\",\n"
        "      \"reasoning\": \"explanation\"\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(build_prompt(Path("root"), batch), want);

    // Both items share one id; the later one owns it.
    FindingIdMap ids = build_id_map(Path("root"), batch);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.at("lib/x.sh:2:5").kind, SignalKind::LongLine);
}

TEST(LlmReview, RequestBodies) {
    // Keys in ascending byte order whatever the build order; texts that are not
    // UTF-8 go in lossily instead of failing.
    EXPECT_EQ(anthropic_body("sys", "user \xff", "m"),
              "{\n"
              "  \"max_tokens\": 8192,\n"
              "  \"messages\": [\n"
              "    {\n"
              "      \"content\": \"user \xEF\xBF\xBD\",\n"
              "      \"role\": \"user\"\n"
              "    }\n"
              "  ],\n"
              "  \"model\": \"m\",\n"
              "  \"system\": \"sys\"\n"
              "}");
    EXPECT_EQ(openai_body("s\n\"/", "u\x01", "gpt"),
              "{\n"
              "  \"messages\": [\n"
              "    {\n"
              "      \"content\": \"s\\n\\\"/\",\n"
              "      \"role\": \"system\"\n"
              "    },\n"
              "    {\n"
              "      \"content\": \"u\\u0001\",\n"
              "      \"role\": \"user\"\n"
              "    }\n"
              "  ],\n"
              "  \"model\": \"gpt\"\n"
              "}");
}

TEST(LlmReview, NothingToSendMakesNoRequest) {
    // A loopback port nothing listens on, reached directly whatever proxy the
    // environment names: any request would fail the review.
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    // The first review holds only an info finding, so it returns empty verdicts without
    // connecting. The second holds a warn finding, so it must try the unreachable port and fail
    // with the OpenAI-compatible request wording.
    LLMConfig config{LLMProvider::OpenAI, "m", "k", "http://127.0.0.1:9"};
    Finding info = sized(500);
    info.severity = Severity::Info;
    auto verdicts = review_scan(result_of({info}), config);
    ASSERT_TRUE(verdicts);
    EXPECT_TRUE(verdicts->empty());
    auto failed = review_scan(result_of({sized(500)}), config);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().outermost().starts_with("OpenAI-compatible API request failed: "))
        << failed.error().outermost();
}

}  // namespace
}  // namespace tarnwick::llm
