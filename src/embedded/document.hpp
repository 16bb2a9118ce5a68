// The document branch of the per-file pipeline: code blocks analysed in their
// own language, and prose lines analysed as shell commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "embedded/block.hpp"
#include "finding.hpp"

namespace tarnwick::embedded {

struct DocumentPasses {
    bool run_token = true;
    bool run_ast = true;
    // The parser work the prose pass of the document may do; by default the
    // parse allowance of a text of the document's size.
    std::optional<uint64_t> prose_budget;
};

// The findings of a text, Markdown, YAML or reStructuredText document, given
// its raw findings: those in no block (in their order), then each block's
// (re-weighed, with its own token and AST findings, at file positions, with
// the "[embedded {}] " prefix), then the kept prose findings in line order.
std::vector<Finding> analyze_document(const Path& path, std::string_view contents, Language language,
                                      const LineIndex& index, std::vector<Finding> raw_findings,
                                      const DocumentPasses& passes);

// The code blocks of a document by its language (none for text) and, for
// Markdown, the block-quote markers inside them.
std::vector<EmbeddedBlock> extract_blocks(std::string_view contents, Language language,
                                          std::vector<uint64_t>& quote_markers);

// Which block, first in extraction order, holds an offset; and whether any
// does. The spans are sorted once, so each question is a binary search.
class BlockMap {
public:
    explicit BlockMap(std::span<const EmbeddedBlock> blocks);

    std::optional<size_t> first_containing(uint64_t offset) const;
    bool covers(uint64_t offset) const { return covers_range(offset, offset); }
    // Whether every offset from `first` to `last` (both included) lies in a block.
    bool covers_range(uint64_t first, uint64_t last) const;

private:
    struct Segment {
        uint64_t start;
        uint64_t end;
        size_t block;
    };
    std::vector<Segment> owners_;                       // disjoint, ascending
    std::vector<std::pair<uint64_t, uint64_t>> union_;  // disjoint, ascending, not touching
};

// The prose pass: every line outside the blocks given, in order, to the Bash
// analyser, and the findings the markup-prose filter keeps appended to `out`
// at file positions. Once its parses have done `budget` units of parser work
// it stops and says at which line on standard error.
void prose_pass(const Path& path, std::string_view contents, const LineIndex& index, const BlockMap& blocks,
                uint64_t budget, std::vector<Finding>& out);

// Whether a prose finding passes the first two tests of the prose filter
// (its kind is one that documents report, and its command name is not a
// variable), which depend on the finding alone.
bool prose_kind_kept(const Finding& finding);

// False when the Bash analyser provably reports nothing on the line that
// prose_kind_kept accepts, so the line need not be parsed: every such
// finding needs a command named eval, exec, a shell, 7z, gpg, unzip or
// openssl (in the line once backslashes and single quotes are taken out, or
// spelled in "$'...'") with the options its rule reads, or a destructive
// pattern.
bool prose_line_may_report(std::string_view line);

}  // namespace tarnwick::embedded
