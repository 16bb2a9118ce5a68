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

#include <algorithm>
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

// A share of the process-wide parse budget, held while a tree is alive. The
// budget is counted in bytes of memory that parses are expected to hold (see
// `parse_cost`), so that a tree of many deeply nested files parsed at once
// cannot exhaust the machine while ordinary files never wait.
class ParseBudgetTicket {
public:
    ParseBudgetTicket() = default;
    // Blocks until `bytes` fit the budget. A cost larger than the whole budget
    // is admitted once nothing else holds a share, so it still proceeds. A
    // thread that holds a share already is admitted at once and takes no
    // further share (its share covers what it parses meanwhile: the code
    // blocks of a document, say). A ticket is released on the thread that
    // acquired it.
    static ParseBudgetTicket acquire(uint64_t bytes);
    // The same admission without waiting: nothing when `bytes` do not fit now
    // (or when someone is already waiting in `acquire`), so the caller can take
    // other work first.
    static std::optional<ParseBudgetTicket> try_acquire(uint64_t bytes);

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
// Expected parse memory that may be held at once: two deeply nested 10 MiB
// files (about 2.5 GiB each at their peak), or dozens of large ordinary ones.
inline constexpr uint64_t kParseBudgetBytes = uint64_t(8) << 30;
// Releasing a share of at least this size hands the freed memory back to the
// system (the tree is freed before its share is released). Only a few files
// of a tree are this large, so the cost of the trim is paid rarely.
inline constexpr uint64_t kParseBudgetTrimFrom = uint64_t(512) << 20;
// Memory a parse of `text` is expected to hold, in bytes: 0 for a text below
// the unmetered size; otherwise its size times the peak bytes of tree and
// parse stack per byte of source, which grow with the text's nesting: its
// brackets and its runs of prefix operators (measured up to about 105 for
// ordinary code and 245 for deeply nested input). One pass over the bytes.
uint64_t parse_cost(std::string_view text);
// Bytes currently held by tickets (for tests and benchmarks).
uint64_t parse_budget_in_use();

// Parser work, counted by the runtime on the calling thread (patched in,
// cmake/patches/runtime-parse-work.patch): parse operations, characters
// lexed, nodes summarized, stack steps and table look-ups, weighted so that a
// unit takes about the same processor time. The same text gives the same
// count on every machine, loaded or idle, in a sanitizer build or not; only
// differences between two readings mean anything.
uint64_t parse_work_done();

// The work a parse may do before it is given up: a base plus a share per
// byte. Calibrated on real code (bench/parse_work.py; the README has the
// figures): ordinary code does 9 to 15 units per byte, and no parse of the
// standard library with site-packages, /usr/include, a tree of web front
// ends, /usr/share/doc or the system's shell scripts comes within a factor
// of 4 of its allowance; tree-sitter's error recovery on some hostile texts
// runs for minutes and would otherwise stall the scan.
inline constexpr uint64_t kParseWorkBase = uint64_t(1) << 26;
inline constexpr uint64_t kParseWorkPerByte = 128;
// Once a scan has lost this much work to parses given up, the tree is
// evidently built to stall the parser, and each further parse gets a smaller
// allowance, which small ordinary files still fit.
inline constexpr uint64_t kParseWorkLostLimit = uint64_t(1) << 29;
inline constexpr uint64_t kParseWorkReducedBase = uint64_t(1) << 16;
inline constexpr uint64_t kParseWorkReducedPerByte = 64;
inline constexpr uint64_t parse_allowance(uint64_t bytes, bool reduced = false) {
    return reduced ? kParseWorkReducedBase + kParseWorkReducedPerByte * bytes
                   : kParseWorkBase + kParseWorkPerByte * bytes;
}
// Processor time per unit of allowance past which a parse is stopped whatever
// its work: a backstop for work no counter sees, over ten times what the
// slowest shapes measured in a sanitizer build take per unit of their
// allowance (about 120 ns; shapes slower per unit of work do far less work
// than their allowance), so that it acts on no text the counters bound.
// When it acts it says so on standard error.
inline constexpr uint64_t kParseBackstopNsPerUnit = 2000;

// The memory a parse may hold before it is cancelled: four times its
// expected memory (`parse_cost`; a long shell pipeline holds about 470 bytes
// per byte, three times the estimate, and must still parse), and at least a
// floor that no ordinary text of any size comes near. tree-sitter's error recovery on some short texts (an
// unfinished shell pipeline, say) holds memory growing with the square of the
// text: gigabytes for 128 KB. The memory is counted by an allocator that
// tree-sitter uses for everything, per thread, from the start of the parse.
inline constexpr uint64_t kParseMemoryFloor = uint64_t(256) << 20;
inline constexpr uint64_t parse_memory_cap(uint64_t cost) { return std::max(kParseMemoryFloor, 4 * cost); }
// Bytes tree-sitter currently holds through allocations and frees on the
// calling thread (negative when the thread freed memory that another one
// allocated). For tests.
int64_t parse_memory_held();

// What the parses of one file's analysis did, for the scan that runs it. A
// worker points its parses at the account of the file it analyses with
// `ParseAccountScope`; parses outside any account get the full allowance.
struct ParseAccount {
    // The file, named on standard error when the backstop stops a parse.
    std::string name;
    // In: the reduced allowance applies. It also applies to the file's later
    // parses once its own parses have lost the scan's limit (a document of
    // many stalling code blocks, say).
    bool reduced = false;
    // Out: the work of parses given up, for their allowance or their memory.
    uint64_t lost = 0;
    // Out: a parse went past the reduced allowance (and was given up there
    // when it applied), so the analysis would differ under the other one.
    bool past_reduced = false;
};

// Points the calling thread's parses at an account for its lifetime.
class ParseAccountScope {
public:
    explicit ParseAccountScope(ParseAccount* account);
    ~ParseAccountScope();
    ParseAccountScope(const ParseAccountScope&) = delete;
    ParseAccountScope& operator=(const ParseAccountScope&) = delete;

private:
    ParseAccount* previous_;
};

struct ParserDeleter {
    void operator()(TSParser* parser) const;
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
    // The parser work the parse did (`parse_work_done`), given up or not.
    uint64_t work = 0;

    TSNode root() const { return ts_tree_root_node(tree.get()); }
};

// Parses the whole text in one call: a new parser, no old tree, UTF-8 input,
// within the work allowance and the memory cap (`memory_cap` replaces the
// text's own cap, for tests). On failure `tree` is
// null and `note` says why; on success `note` is the partial-parse note when
// the tree holds an ERROR or MISSING node.
ParsedText parse_text(const TSLanguage* language, std::string_view text,
                      std::optional<uint64_t> memory_cap = std::nullopt);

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

    TSTreeCursor* raw() { return &cursor_; }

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
    // One cursor moves through the tree; `flags` holds, for each node on its
    // path from the root, the flags that node's children receive.
    std::vector<Flags> flags;
    flags.push_back(visit(root, root_flags));
    Cursor cursor(root);
    TSTreeCursor* at = cursor.raw();
    if (!ts_tree_cursor_goto_first_child(at)) return;
    for (;;) {
        Flags child_flags = visit(ts_tree_cursor_current_node(at), flags.back());
        if (ts_tree_cursor_goto_first_child(at)) {
            flags.push_back(child_flags);
            continue;
        }
        while (!ts_tree_cursor_goto_next_sibling(at)) {
            // Back at the root: every node was visited.
            if (flags.size() == 1 || !ts_tree_cursor_goto_parent(at)) return;
            flags.pop_back();
        }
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
