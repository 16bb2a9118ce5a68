/*
 * Trims Unicode space by decoding code points, and steps a tree-sitter cursor in depth-first
 * preorder, optionally skipping a node's children.
 */
#include "embedded/block.hpp"

namespace tarnwick::embedded {

size_t leading_space(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        if (!language::is_unicode_space(util::next_code_point(text, next))) break;
        i = next;
    }
    return i;
}

std::string_view trim_space(std::string_view text) {
    text.remove_prefix(leading_space(text));
    // Scan forward so that multi-byte spaces are decoded from their first byte.
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        const bool space = language::is_unicode_space(util::next_code_point(text, i));
        // end lands just past each non-space code point, so all-space text gives an empty view.
        if (!space) end = i;
    }
    return text.substr(0, end);
}

void TreeWalk::advance(bool descend) {
    if (descend && ts_tree_cursor_goto_first_child(&cursor_)) return;
    // Climbs to parents until one has a next sibling; reaching the root without one ends the walk.
    while (!ts_tree_cursor_goto_next_sibling(&cursor_)) {
        if (!ts_tree_cursor_goto_parent(&cursor_)) {
            done_ = true;
            return;
        }
    }
}

}  // namespace tarnwick::embedded
