// Fenced code blocks of Markdown documents, read from the block grammar's tree.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "embedded/block.hpp"

namespace tarnwick::embedded::markdown {

struct Extraction {
    std::vector<EmbeddedBlock> blocks;
    // Offsets, ascending, of the block-quote markers ('>') that continue a
    // block quote inside the blocks' spans. A fence inside "> " keeps the
    // markers of its later lines in its span; the passes must see spaces there.
    std::vector<uint64_t> quote_markers;
};

// The blocks of the fences that name a code language, in document order, and
// the quote markers inside them.
Extraction extract_with_markers(std::string_view text);

std::vector<EmbeddedBlock> extract(std::string_view text);

// Visits the tree below `root` in document order (iteratively) and appends
// the blocks of its fences; the inside of a fence is not visited.
void walk(TSNode root, std::string_view text, Extraction& out);

}  // namespace tarnwick::embedded::markdown
