/*
 * Parses the text with the Markdown block grammar and walks the tree in document order, stopping
 * at each fenced code block without entering it. A fence becomes a block only when its info string
 * names a language known to language::from_fence_info and its content is not empty. The block
 * spans the fence's content. The offsets of the '>' bytes in the content's direct block
 * continuations are collected beside the blocks, so the passes can blank them. A failed parse
 * yields nothing.
 */
#include "embedded/markdown.hpp"

#include <array>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::embedded::markdown {

namespace {

// Each value indexes kKindNames, so the two must stay in the same order; kOther, with the empty
// name, stands for every other node kind.
enum Kind : uint8_t { kOther, kFence, kContent, kInfo, kLanguage, kContinuation };
constexpr std::array<std::string_view, 6> kKindNames = {
    "", "fenced_code_block", "code_fence_content", "info_string", "language", "block_continuation"};

struct Walker {
    std::string_view text;
    ast::KindTable kinds;
    Extraction& out;
};

// The '>' bytes of the block continuations directly inside a fence's content.
void add_quote_markers(Walker& w, TSNode content) {
    ast::Cursor cursor(content);
    cursor.for_each_child(content, [&](TSNode child) {
        if (w.kinds.of(child) != kContinuation) return true;
        const uint64_t start = ts_node_start_byte(child);
        std::string_view bytes = ast::node_bytes(child, w.text);
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '>') w.out.quote_markers.push_back(start + i);
        return true;
    });
}

void handle_fence(Walker& w, TSNode fence) {
    std::optional<TSNode> content;
    std::optional<std::string_view> info;
    ast::Cursor cursor(fence);
    cursor.for_each_child(fence, [&](TSNode child) {
        const uint8_t kind = w.kinds.of(child);
        if (kind == kContent) {
            content = child;
        } else if (kind == kInfo) {
            // The language word is taken when the info string has one, else the whole info string;
            // info that is not valid UTF-8 is dropped, and a later info child replaces an earlier
            // one.
            std::optional<TSNode> word = ast::first_child_where(child, [&](TSNode c) { return w.kinds.of(c) == kLanguage; });
            std::string_view bytes = ast::node_bytes(word ? *word : child, w.text);
            if (util::is_utf8(bytes)) info = bytes;
            else info.reset();
        }
        return true;
    });
    // A fence needs both content and a recognised language; an unlabelled or unknown fence adds
    // nothing.
    if (!info || !content) return;
    std::optional<Language> language = language::from_fence_info(*info);
    if (!language) return;
    const uint64_t start = ts_node_start_byte(*content);
    // The end is clamped to the text, and an empty or inverted span is skipped before any markers
    // are read.
    const uint64_t end = std::min<uint64_t>(ts_node_end_byte(*content), w.text.size());
    if (start >= end) return;
    w.out.blocks.push_back({start, end, *language});
    add_quote_markers(w, *content);
}

}  // namespace

void walk(TSNode root, std::string_view text, Extraction& out) {
    Walker w{text, ast::KindTable(tree_sitter_markdown(), kKindNames), out};
    TreeWalk tree(root);
    do {
        TSNode node = tree.node();
        const bool fence = w.kinds.of(node) == kFence;
        if (fence) handle_fence(w, node);
        // Descending only into non-fence nodes means a fence's inner nodes are never visited as
        // fences themselves.
        tree.advance(!fence);
    } while (!tree.done());
}

Extraction extract_with_markers(std::string_view text) {
    Extraction out;
    ast::ParsedText parsed = ast::parse_text(tree_sitter_markdown(), text);
    if (!parsed.tree) return out;
    walk(parsed.root(), text, out);
    return out;
}

std::vector<EmbeddedBlock> extract(std::string_view text) { return extract_with_markers(text).blocks; }

}  // namespace tarnwick::embedded::markdown
