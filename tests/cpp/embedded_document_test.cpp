/*
 * Checks how raw, token and AST passes are run over a markup document and its embedded code
 * blocks. BlockMap is tested against a linear scan, on fixed spans and on random overlapping ones,
 * to find the first block in extraction order that holds an offset. The document tests run
 * raw::analyze over the whole text and then analyze_document, which moves findings into blocks. A
 * moved finding gets an "[embedded <language>] " prefix but keeps its file position. Further tests
 * cover blanking of quote markers, the prose pass's work budget, the prose line filter, and Rust
 * elevation staying inside one block.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "ast/bash.hpp"
#include "embedded/document.hpp"
#include "raw/raw.hpp"

using namespace tarnwick;

namespace {

// Reference definition for BlockMap: the lowest vector index whose half-open span [start, end)
// holds the offset, so a zero-length span never matches.
std::optional<size_t> naive_first(const std::vector<EmbeddedBlock>& blocks, uint64_t offset) {
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].start <= offset && offset < blocks[i].end) return i;
    return std::nullopt;
}

// Raw findings come from the whole file, so the tests see how analyze_document assigns each one to
// a block or leaves it at document level.
std::vector<Finding> document(std::string_view contents, Language language, embedded::DocumentPasses passes) {
    const LineIndex index = LineIndex::build(contents);
    std::vector<Finding> raw = raw::analyze("doc", contents, index).findings;
    return embedded::analyze_document("doc", contents, language, index, std::move(raw), passes);
}

}  // namespace

TEST(BlockMap, FirstBlockInExtractionOrder) {
    // Offset 10 lies in block 0 [10,20) and block 1 [5,15); block 0 wins because it comes first in
    // the vector, even though block 1 starts earlier. Offset 20 is past block 0's exclusive end,
    // so block 2 [12,30) answers. Offset 45 is in blocks 3 and 4, and block 3 wins.
    const std::vector<EmbeddedBlock> blocks = {
        {10, 20, Language::Bash}, {5, 15, Language::C}, {12, 30, Language::Python}, {40, 50, Language::Rust}, {45, 46, Language::Bash}};
    const embedded::BlockMap map(blocks);
    const std::pair<uint64_t, std::optional<size_t>> cases[] = {
        {0, {}}, {4, {}}, {5, 1}, {9, 1}, {10, 0}, {15, 0}, {19, 0}, {20, 2}, {29, 2}, {30, {}}, {39, {}}, {40, 3}, {45, 3}, {49, 3}, {50, {}},
    };
    for (const auto& [offset, block] : cases) EXPECT_EQ(map.first_containing(offset), block) << offset;
    // The expected results show the range's second bound must itself be covered: (25,30) fails
    // only because 30 is past block 2's end, and (35,41) fails on the gap from 30 to 39.
    EXPECT_TRUE(map.covers_range(5, 29));
    EXPECT_FALSE(map.covers_range(25, 30));
    EXPECT_FALSE(map.covers_range(35, 41));
    EXPECT_TRUE(map.covers(49));
    EXPECT_FALSE(embedded::BlockMap({}).covers(0));

    // Random overlapping spans against the definition.
    std::mt19937 rng(7);
    // Each round has 40 spans with start below 300 and length below 40, so zero-length spans
    // occur. Offsets up to 359 also pass beyond the largest possible end, 338.
    for (int round = 0; round < 50; ++round) {
        std::vector<EmbeddedBlock> random;
        for (int i = 0; i < 40; ++i) {
            uint64_t start = rng() % 300, len = rng() % 40;
            random.push_back({start, start + len, Language::Bash});
        }
        const embedded::BlockMap rmap(random);
        for (uint64_t o = 0; o < 360; ++o) {
            ASSERT_EQ(rmap.first_containing(o), naive_first(random, o)) << round << " " << o;
            ASSERT_EQ(rmap.covers(o), naive_first(random, o).has_value());
        }
    }
}

TEST(Document, RawFindingsMoveWithTheirBlock) {
    // A zero-width space inside and outside a Python block; no token or AST pass.
    const std::string md = "# T\n\nout\u200Bside\n\n```python\nx = 1  # in\u200Bside\nexec(code)\n```\n";
    // Only the raw pass runs, so the two zero-width findings are the whole output. The one outside
    // the fence keeps its plain message.
    const auto findings = document(md, Language::Markdown, {.run_token = false, .run_ast = false, .prose_budget = {}});
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].kind, SignalKind::UnicodeZeroWidth);
    EXPECT_EQ(findings[0].byte_offset, md.find("\u200B"));
    EXPECT_FALSE(findings[0].message.starts_with("["));
    const Finding& inside = findings[1];
    EXPECT_EQ(inside.byte_offset, md.rfind("\u200B"));
    EXPECT_EQ(inside.line, 6u);
    EXPECT_EQ(inside.col, md.rfind("\u200B") - md.find("x = 1") + 1);
    EXPECT_TRUE(inside.message.starts_with("[embedded python] ")) << inside.message;

    // With the AST pass the block's exec call is found at its file position.
    const auto all = document(md, Language::Markdown, {});
    auto exec = std::find_if(all.begin(), all.end(), [](const Finding& f) { return f.kind == SignalKind::DynamicExecution; });
    ASSERT_NE(exec, all.end());
    EXPECT_EQ(exec->byte_offset, md.find("exec("));
    EXPECT_EQ(exec->line, 7u);
    EXPECT_EQ(exec->col, 1u);
    EXPECT_EQ(exec->pass, PassKind::Ast);
    EXPECT_TRUE(exec->message.starts_with("[embedded python] ")) << exec->message;
}

TEST(Document, QuoteMarkersAreBlankedForThePasses) {
    // Read with its markers, "> ls -la" is a redirect onto a command name
    // and "> eval ..." an empty command; blanked, it is the eval it shows.
    const std::string md = "> ```bash\n> ls -la\n> eval \"$x\"\n> ```\n";
    const auto findings = document(md, Language::Markdown, {});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, SignalKind::DynamicExecution);
    EXPECT_EQ(findings[0].message, "[embedded bash] `eval` called on a dynamic (variable/substitution) expression");
    EXPECT_EQ(findings[0].line, 3u);
    EXPECT_EQ(findings[0].col, 3u);
}

TEST(Document, ProsePassStopsWhenItsBudgetIsSpent) {
    const std::string text = "fine\neval \"$x\"\nmore\n";
    const LineIndex index = LineIndex::build(text);
    testing::internal::CaptureStderr();
    const auto findings = embedded::analyze_document("dir/notes.txt", text, Language::Text, index, {},
                                                     {.run_token = true, .run_ast = true, .prose_budget = 0});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(err, "tarnwick: dir/notes.txt: prose pass stopped at line 2 (work budget spent); later lines not analysed\n");

    // Within the budget the same line is analysed and nothing is written.
    testing::internal::CaptureStderr();
    const auto kept = embedded::analyze_document("dir/notes.txt", text, Language::Text, index, {}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].message, "[markup prose] `eval` called on a dynamic (variable/substitution) expression");
    // "fine\n" is 5 bytes, so the eval line starts at offset 5.
    EXPECT_EQ(kept[0].byte_offset, 5u);
    EXPECT_EQ(kept[0].line, 2u);
}

TEST(Document, SkippedProseLinesCannotReport) {
    // A line the prose pass does not parse never yields a finding the filter
    // keeps: shell-like lines built from pieces of the trigger words.
    const std::vector<std::string_view> pieces = {
        "eval", "exec", "sh", "bash", "ev", "al", "ex", "ec", "s", "h", "7", "z", "gp", "g", "unz", "ip", "open", "ssl",
        "|", "$x", "${x}", "$(a)", "`a`", "\"", "'", "\\", " ", " ", " ", "-c", "-p", "-P", "--passphrase", "enc",
        "-d", "-k", "rm -rf /", "rm -rf", "/", "curl", "base64", ";", "&&", "\t", ".", "source", "x", "=", "(", ")",
        "<(a)", ">(b)", "$((1))", "<", ">", "-K", "-pass", "--decrypt", "7za", "gpg2", "--passphrase=", "|&", "-xc", "xxd",
        "-r", "openssl", "unzip", "7z", "gpg", "zsh", "dash", "{", "}", "[", "]", "!", "#", "\n",
        // names and options spelled with quotes, backslashes and escapes
        "e'v'al", "ev\\al", "'e'val", "s'h'", "\\s\\h", "$'\\x65val'", "'7z'", "-'p'", "--pass'phrase'", "un\\zip",
        "'-P'", "'enc'", "$'\\x2dc'", "don't", "it's", "'", "\\", "\\'", "\"'\"", "'\\"};
    std::mt19937 rng(11);
    int skipped = 0;
    // Property check: for any generated line the filter rejects, the bash analyser yields no
    // finding that prose_kind_kept accepts. Lines are 1 to 8 random pieces, including quoted and
    // escaped spellings of the trigger words.
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (int n = 1 + rng() % 8; n > 0; --n) line += pieces[rng() % pieces.size()];
        if (embedded::prose_line_may_report(line)) continue;
        ++skipped;
        for (const Finding& f : ast::bash::analyze("t", line, LineIndex::build(line)).findings)
            ASSERT_FALSE(embedded::prose_kind_kept(f)) << line << " -> " << f.message;
    }
    // Requiring over 2000 skipped lines makes sure the property was tested on enough rejected
    // input to mean something.
    EXPECT_GT(skipped, 2000);
}

TEST(Document, RustElevationStaysInsideItsBlock) {
    // The elevation test depends on the Rust analyser setting unsafe_present, so it is skipped
    // where that does not happen.
    if (!ast::analyze("x.rs", "fn f() { unsafe {} }", Language::Rust).unsafe_present)
        GTEST_SKIP() << "the Rust analyser does not report unsafe blocks here";
    // The same warn finding (a zero-width space) outside the blocks, in a Rust
    // block with an unsafe block, and in one without.
    const std::string md = "a\u200Bb\n\n```rust\nfn f() { let a\u200Bb = 1; unsafe {} }\n```\n\n```rust\nfn g() { let a\u200Bb = 2; }\n```\n";
    const auto findings = document(md, Language::Markdown, {.run_token = false, .run_ast = true, .prose_budget = {}});
    std::vector<std::pair<Severity, std::string>> zero_width;
    for (const Finding& f : findings)
        if (f.kind == SignalKind::UnicodeZeroWidth) zero_width.emplace_back(f.severity, f.message);
    const std::string raw = "U+200B ZERO WIDTH SPACE in source";
    // Only the block holding the unsafe block is raised to Critical with the suffix. The second
    // Rust block and the text outside stay at Warn, so elevation is judged per block and not per
    // document.
    EXPECT_EQ(zero_width, (std::vector<std::pair<Severity, std::string>>{
                              {Severity::Warn, raw},
                              {Severity::Critical, "[embedded rust] " + raw + " [elevated: unsafe block in same file]"},
                              {Severity::Warn, "[embedded rust] " + raw},
                          }));
}
