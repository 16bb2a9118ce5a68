// Code blocks found inside documents, and the text helpers the extractors share.
#pragma once

#include <cstdint>
#include <string_view>

#include <tree_sitter/api.h>

#include "language.hpp"

namespace tarnwick {

// A span [start, end) of a document holding code in `language` (a code
// language); end > start.
struct EmbeddedBlock {
    uint64_t start = 0;
    uint64_t end = 0;
    Language language = Language::Bash;

    bool operator==(const EmbeddedBlock&) const = default;
};

namespace embedded {

// Bytes of Unicode white space at the start of `text`.
size_t leading_space(std::string_view text);

// `text` without Unicode white space at either end.
std::string_view trim_space(std::string_view text);

// A pre-order walk over a tree with one tree cursor, in document order; the
// cursor holds the path from the root, so no depth is ever recursed.
class TreeWalk {
public:
    explicit TreeWalk(TSNode root) : cursor_(ts_tree_cursor_new(root)) {}
    ~TreeWalk() { ts_tree_cursor_delete(&cursor_); }
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }
    bool done() const { return done_; }
    // Moves to the next node: into the current node's children when
    // `descend`, else past its subtree.
    void advance(bool descend);

private:
    TSTreeCursor cursor_;
    bool done_ = false;
};

}  // namespace embedded
}  // namespace tarnwick
