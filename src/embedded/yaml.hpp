// Scripts of YAML documents (CI jobs, task files): the values of the keys
// run, shell, script, command, before_script and after_script.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "embedded/block.hpp"

namespace tarnwick::embedded::yaml {

// One block per scalar under those keys: the pairs of each mapping in their
// order, an outer mapping before the mappings nested in it.
std::vector<EmbeddedBlock> extract(std::string_view text);

// Visits every node below `root` (iteratively) and appends the blocks of
// each mapping's pairs.
void walk(TSNode root, std::string_view text, std::vector<EmbeddedBlock>& out);

// Appends the spans of the scalars under a value node, in order: a scalar
// whole (a quoted one with its quotes), a block scalar without its indicator
// line, sequences item by item; mappings, aliases and tags give nothing.
void collect(TSNode node, std::string_view text, std::vector<std::pair<uint64_t, uint64_t>>& spans);

}  // namespace tarnwick::embedded::yaml
