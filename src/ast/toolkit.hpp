// The mechanics every syntax-tree analyser shares: parsing under the
// process-wide parse-memory budget, listing children with a tree cursor, the
// iterative pre-order walk with ancestor flags carried down, node text, a
// per-grammar kind table and the finding builder.
//
// A scanned file controls the shape of its tree, so nothing here recurses on
// the tree's depth, asks a node for its parent, or reaches a child by index
// (`ts_node_child(i)` walks from the first child on every call, which is
// quadratic over the flat ERROR nodes that unbalanced input produces).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "ast/ast.hpp"

namespace tarnwick::ast {

inline constexpr std::string_view kNoteSetLanguageFailed = "tree-sitter: set_language failed";
inline constexpr std::string_view kNoteParseReturnedNone = "tree-sitter: parse returned None";
inline constexpr std::string_view kNotePartialParse = "tree-sitter: partial parse (errors present)";

// Snippet window of most AST findings.
inline constexpr uint64_t kSnippetWidth = 100;

// A share of the process-wide budget of bytes being parsed, held while a
// tree is alive. Parsing deeply nested code takes a thousand bytes of memory
// and more per byte of input, so a tree of many such files parsed at once
// could exhaust the machine; the budget bounds how many are in flight.
class ParseBudgetTicket {
public:
    ParseBudgetTicket() = default;
    // Blocks until `bytes` fit the budget. A text larger than the whole budget
    // is admitted once nothing else holds a share, so it still proceeds. A
    // thread that holds a share already is admitted at once. A ticket is
    // released on the thread that acquired it.
    static ParseBudgetTicket acquire(uint64_t bytes);

    ParseBudgetTicket(ParseBudgetTicket&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}
    ParseBudgetTicket& operator=(ParseBudgetTicket&& other) noexcept;
    ParseBudgetTicket(const ParseBudgetTicket&) = delete;
    ParseBudgetTicket& operator=(const ParseBudgetTicket&) = delete;
    ~ParseBudgetTicket() { release(); }

    uint64_t bytes() const { return bytes_; }

private:
    explicit ParseBudgetTicket(uint64_t bytes) : bytes_(bytes) {}
    void release();

    uint64_t bytes_ = 0;
};

// Texts below this size are parsed without taking a share: their trees are
// small, and one share per markdown prose line would serialise the workers on
// the budget's lock for nothing.
inline constexpr uint64_t kParseBudgetUnmetered = 64 * 1024;
// Bytes of source that may be parsed at once. Ordinary code takes some 40
// bytes of memory per byte of source and most files are below the unmetered
// size, so ordinary trees rarely wait.
inline constexpr uint64_t kParseBudgetBytes = 2 * 1024 * 1024;
// Releasing a share of at least this size hands the freed memory back to the
// system (the tree is freed before its share is released).
inline constexpr uint64_t kParseBudgetTrimFrom = 1024 * 1024;
// Bytes currently held by tickets (for tests and benchmarks).
uint64_t parse_budget_in_use();

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// One parse of one text. Members are destroyed in reverse order, so the
// tree and parser are freed before the budget share is given back.
struct ParsedText {
    ParseBudgetTicket ticket;
    std::unique_ptr<TSParser, ParserDeleter> parser;
    std::unique_ptr<TSTree, TreeDeleter> tree;  // null when parsing failed
    std::optional<std::string> note;

    TSNode root() const { return ts_tree_root_node(tree.get()); }
};

// How long the parse of a text of `bytes` bytes may run before it is cancelled.
std::chrono::steady_clock::duration parse_allowance(uint64_t bytes);

// Parses the whole text in one call with a fresh parser: no old tree, UTF-8
// input, no progress callback (so no time-out). On failure `tree` is null and
// `note` says why; on success `note` is the partial-parse note when the tree
// holds an ERROR or MISSING node.
ParsedText parse_text(const TSLanguage* language, std::string_view text);

// The result for a text whose language has no analyser yet: the parse and its note.
AstOutput parse_only(const TSLanguage* language, std::string_view text);

// The bytes of a node, or the empty text when they are not valid UTF-8.
std::string_view node_text(TSNode node, std::string_view source);

// Whether the node text equals `expected` (a valid UTF-8, non-empty text);
// compares lengths first, so a huge node costs nothing.
bool node_text_is(TSNode node, std::string_view source, std::string_view expected);

// The raw bytes of a node, clamped to the source.
std::string_view node_bytes(TSNode node, std::string_view source);

// Maps the grammar's symbols to an analyser's own small kind numbers, by the
// symbols' type names compared as exact strings (named and anonymous symbols
// alike, aliases included). Kind 0 is "none of the names".
class KindTable {
public:
    // names[i] gets kind i; names[0] is unused.
    KindTable(const TSLanguage* language, std::span<const std::string_view> names);
    uint8_t of(TSNode node) const {
        TSSymbol symbol = ts_node_symbol(node);
        return symbol < kinds_.size() ? kinds_[symbol] : 0;
    }

private:
    std::vector<uint8_t> kinds_;
};

// Field ids of a grammar looked up by name once per analysis.
TSFieldId field_id(const TSLanguage* language, std::string_view name);

// The child in a field, when present.
inline std::optional<TSNode> field(TSNode node, TSFieldId id) {
    if (id == 0) return std::nullopt;
    TSNode child = ts_node_child_by_field_id(node, id);
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

// A tree cursor that is freed with its scope.
class Cursor {
public:
    explicit Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
    ~Cursor() { ts_tree_cursor_delete(&cursor_); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Replaces `out` with the children of `node`, named and anonymous, in order.
    void list_children(TSNode node, std::vector<TSNode>& out);

    // Calls visit(child) for each child of `node` in order until it returns false.
    template <class Visit>
    void for_each_child(TSNode node, Visit&& visit) {
        ts_tree_cursor_reset(&cursor_, node);
        if (!ts_tree_cursor_goto_first_child(&cursor_)) return;
        do {
            if (!visit(ts_tree_cursor_current_node(&cursor_))) return;
        } while (ts_tree_cursor_goto_next_sibling(&cursor_));
    }

private:
    TSTreeCursor cursor_;
};

// Calls visit(child) for each child of `node` in order until it returns false.
template <class Visit>
void for_each_child(TSNode node, Visit&& visit) {
    if (ts_node_child_count(node) == 0) return;
    Cursor cursor(node);
    cursor.for_each_child(node, std::forward<Visit>(visit));
}

// The first child for which pred(child) holds.
template <class Pred>
std::optional<TSNode> first_child_where(TSNode node, Pred&& pred) {
    std::optional<TSNode> found;
    for_each_child(node, [&](TSNode child) {
        if (!pred(child)) return true;
        found = child;
        return false;
    });
    return found;
}

// Walks the tree below `root` in pre-order, depth first, children left to
// right, every node visited, nothing pruned. visit(node, flags) runs on each
// node and returns the flags its children receive; the root gets
// `root_flags`. Flags stand for what the rules need to know of a node's
// ancestors, so no rule has to walk up the tree.
template <class Flags, class Visit>
void walk(TSNode root, Flags root_flags, Visit&& visit) {
    struct Item {
        TSNode node;
        Flags flags;
    };
    std::vector<Item> stack;
    stack.push_back({root, root_flags});
    std::vector<TSNode> children;
    Cursor cursor(root);
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        Flags child_flags = visit(item.node, item.flags);
        if (ts_node_child_count(item.node) == 0) continue;
        cursor.list_children(item.node, children);
        for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], child_flags});
    }
}

// Appends AST findings for one analysed text to the list `out` points at.
struct FindingSink {
    SharedPath path;
    std::string_view text;
    const LineIndex& index;
    std::vector<Finding>* out;

    void emit(TSNode at, SignalKind kind, Severity severity, float confidence, std::string message,
              uint64_t snippet_width = kSnippetWidth) const;
};

}  // namespace tarnwick::ast
