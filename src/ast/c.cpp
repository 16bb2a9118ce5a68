#include "ast/c.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::ast::c {

namespace {

// Node kinds the rules test, numbered for the kind table.
enum Kind : uint8_t {
    kOther,
    kTranslationUnit,
    kSubscript,
    kNumberLiteral,
    kCall,
    kIdentifier,
    kStringLiteral,
    kConcatenatedString,
    kExpressionStatement,
    kFunctionDefinition,
    kFunctionDeclarator,
    kParameterList,
    kParameterDeclaration,
    kCompoundStatement,
    kDeclaration,
    kInitDeclarator,
    kArrayDeclarator,
    kPointerDeclarator,
    kForStatement,
    kIfStatement,
    kWhileStatement,
    kDoStatement,
    kInitializerList,
    kPrimitiveType,
    kTypeIdentifier,
    kSizedTypeSpecifier,
    kCastExpression,
    kTypeDescriptor,
    kAbstractPointerDeclarator,
    kMacroTypeSpecifier,
    kParenthesizedDeclarator,
    kPreprocDef,
    kPreprocFunctionDef,
    kPreprocArg,
    kOpenParen,
    kCloseParen,
    kComma,
    kKindCount,
};

constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "",
    "translation_unit",
    "subscript_expression",
    "number_literal",
    "call_expression",
    "identifier",
    "string_literal",
    "concatenated_string",
    "expression_statement",
    "function_definition",
    "function_declarator",
    "parameter_list",
    "parameter_declaration",
    "compound_statement",
    "declaration",
    "init_declarator",
    "array_declarator",
    "pointer_declarator",
    "for_statement",
    "if_statement",
    "while_statement",
    "do_statement",
    "initializer_list",
    "primitive_type",
    "type_identifier",
    "sized_type_specifier",
    "cast_expression",
    "type_descriptor",
    "abstract_pointer_declarator",
    "macro_type_specifier",
    "parenthesized_declarator",
    "preproc_def",
    "preproc_function_def",
    "preproc_arg",
    "(",
    ")",
    ",",
};

struct Fields {
    TSFieldId function, arguments, argument;

    explicit Fields(const TSLanguage* language)
        : function(field_id(language, "function")),
          arguments(field_id(language, "arguments")),
          argument(field_id(language, "argument")) {}
};

// A raw tree cursor freed with its scope, for the walks that move it up and
// down themselves.
class TreeCursor {
public:
    explicit TreeCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
    ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
    TreeCursor(const TreeCursor&) = delete;
    TreeCursor& operator=(const TreeCursor&) = delete;
    TSTreeCursor* get() { return &cursor_; }

private:
    TSTreeCursor cursor_;
};

enum class Step : uint8_t { Descend, Skip, Stop };

// Walks the subtree of `root` in pre-order with one tree cursor. enter(node)
// says whether to go below the node, pass over its subtree, or end the walk;
// leave(node) runs once a node's subtree is done (not after a stop).
template <class Enter, class Leave>
void cursor_walk(TSNode root, Enter&& enter, Leave&& leave) {
    TreeCursor holder(root);
    TSTreeCursor* cursor = holder.get();
    for (;;) {
        const TSNode node = ts_tree_cursor_current_node(cursor);
        const Step step = enter(node);
        if (step == Step::Stop) return;
        if (step == Step::Descend && ts_tree_cursor_goto_first_child(cursor)) continue;
        leave(node);
        while (!ts_tree_cursor_goto_next_sibling(cursor)) {
            if (!ts_tree_cursor_goto_parent(cursor)) return;
            leave(ts_tree_cursor_current_node(cursor));
        }
    }
}

template <class Enter>
void cursor_walk(TSNode root, Enter&& enter) {
    cursor_walk(root, std::forward<Enter>(enter), [](TSNode) {});
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The longest type text any rule compares with is "unsigned long long"; a
// longer one is cut here, since it can match nothing.
constexpr size_t kTypeTextKeep = 24;

// A type's text trimmed, with every inner run of whitespace one space.
std::string type_text(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char ch : trim(text)) {
        if (is_space(ch)) {
            gap = true;
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += ch;
        if (out.size() > kTypeTextKeep) break;
    }
    return out;
}

struct NumericArray {
    std::string_view name;
    std::string type_text;
    uint64_t count = 0;
};

// Byte-pointer casts seen of one array.
struct CastTally {
    uint64_t count = 0;
    uint64_t first_order = std::numeric_limits<uint64_t>::max();  // pre-order number of the first cast
    TSNode first{};
};

// A function definition and, once a rule has asked, the names of its
// parameters and locals as the locality rule sees them.
struct Function {
    TSNode node;
    bool built = false;
    std::unordered_set<std::string_view> names;
};

// What the checks of the pass over all nodes need to know of a node's
// ancestors, carried down the walk.
struct Flags {
    uint32_t function = 0;      // 1 + index of the innermost enclosing function definition; 0 outside any
    bool is_root = false;
    bool parent_is_root = false;
    bool under_error = false;   // some ancestor is an ERROR node
    bool parent_error = false;  // the parent is an ERROR node
    // The parent is a statement of the translation unit followed by zero or
    // more declarations and then a body: the head of an old-style definition.
    bool parent_heads_definition = false;
};

struct Context {
    std::string_view src;
    const KindTable& kinds;
    const Fields& fields;
    FindingSink sink;
    Cursor scan;  // for child scans that do not nest
    std::vector<Function> functions;

    uint8_t kind(TSNode node) const { return kinds.of(node); }
    std::string_view text(TSNode node) const { return ast::node_text(node, src); }
    bool text_is(TSNode node, std::string_view expected) const { return node_text_is(node, src, expected); }
    // The node's bytes when they are valid UTF-8.
    std::optional<std::string_view> strict_text(TSNode node) const {
        std::string_view bytes = node_bytes(node, src);
        if (!util::is_utf8(bytes)) return std::nullopt;
        return bytes;
    }
    std::optional<TSNode> first_child_of(TSNode node, std::initializer_list<uint8_t> wanted) {
        std::optional<TSNode> found;
        scan.for_each_child(node, [&](TSNode child) {
            if (std::find(wanted.begin(), wanted.end(), kind(child)) == wanted.end()) return true;
            found = child;
            return false;
        });
        return found;
    }
};

// ---------------------------------------------------------------------------
// Name searches

// The text of the first node of `wanted` kind in pre-order, the node itself
// first; a match whose text is not valid UTF-8 is passed over with its subtree.
std::optional<std::string_view> first_node_text_of_kind(const Context& c, TSNode node, uint8_t wanted) {
    std::optional<std::string_view> found;
    cursor_walk(node, [&](TSNode at) {
        if (c.kind(at) != wanted) return Step::Descend;
        found = c.strict_text(at);
        return found ? Step::Stop : Step::Skip;
    });
    return found;
}

// The text of the first identifier in pre-order, or nothing when that
// identifier's text is not valid UTF-8.
std::optional<std::string_view> first_identifier_text(const Context& c, TSNode node) {
    std::optional<std::string_view> found;
    cursor_walk(node, [&](TSNode at) {
        if (c.kind(at) != kIdentifier) return Step::Descend;
        found = c.strict_text(at);
        return Step::Stop;
    });
    return found;
}

bool is_inner_declarator(uint8_t kind) {
    return kind == kInitDeclarator || kind == kArrayDeclarator || kind == kPointerDeclarator;
}

// The name a declarator declares: among its children in order, the first
// identifier, looking inside init, array and pointer declarators first. An
// identifier whose text is not valid UTF-8 ends the search of its own
// declarator with nothing; the enclosing one goes on after it.
std::optional<std::string_view> declarator_name(const Context& c, TSNode declarator, TSTreeCursor* cursor) {
    ts_tree_cursor_reset(cursor, declarator);
    if (!ts_tree_cursor_goto_first_child(cursor)) return std::nullopt;
    size_t depth = 0;  // levels entered below the declarator's own children
    for (;;) {
        const TSNode node = ts_tree_cursor_current_node(cursor);
        const uint8_t kind = c.kind(node);
        if (kind == kIdentifier) {
            if (auto name = c.strict_text(node)) return name;
            if (depth == 0) return std::nullopt;
            ts_tree_cursor_goto_parent(cursor);
            --depth;
        } else if (is_inner_declarator(kind) && ts_tree_cursor_goto_first_child(cursor)) {
            ++depth;
            continue;
        }
        while (!ts_tree_cursor_goto_next_sibling(cursor)) {
            if (depth == 0) return std::nullopt;
            ts_tree_cursor_goto_parent(cursor);
            --depth;
        }
    }
}

bool is_searched_block(uint8_t kind) {
    return kind == kCompoundStatement || kind == kForStatement || kind == kIfStatement || kind == kWhileStatement ||
           kind == kDoStatement;
}

// Adds the names that the declarations of a function body declare: those
// standing directly in the body or, below it, directly in nested blocks and
// in the heads and bodies of for, if, while and do statements. Else branches,
// switch bodies and labelled statements are not entered.
void collect_body_names(const Context& c, TSNode body, std::unordered_set<std::string_view>& names) {
    std::vector<TSNode> pending{body};
    Cursor outer(body);
    Cursor inner(body);
    TreeCursor declarators(body);
    while (!pending.empty()) {
        const TSNode block = pending.back();
        pending.pop_back();
        outer.for_each_child(block, [&](TSNode child) {
            const uint8_t kind = c.kind(child);
            if (is_searched_block(kind)) {
                pending.push_back(child);
            } else if (kind == kDeclaration) {
                inner.for_each_child(child, [&](TSNode part) {
                    const uint8_t part_kind = c.kind(part);
                    if (part_kind == kIdentifier) {
                        if (auto name = c.strict_text(part)) names.insert(*name);
                    } else if (is_inner_declarator(part_kind)) {
                        if (auto name = declarator_name(c, part, declarators.get())) names.insert(*name);
                    }
                    return true;
                });
            }
            return true;
        });
    }
}

// The parameters seen through a direct function declarator and the locals
// of the body, gathered once per function.
void collect_function_names(const Context& c, Function& function) {
    Cursor children(function.node);
    Cursor lists(function.node);
    Cursor parameters(function.node);
    children.for_each_child(function.node, [&](TSNode child) {
        const uint8_t kind = c.kind(child);
        if (kind == kFunctionDeclarator) {
            lists.for_each_child(child, [&](TSNode list) {
                if (c.kind(list) != kParameterList) return true;
                parameters.for_each_child(list, [&](TSNode parameter) {
                    if (c.kind(parameter) == kParameterDeclaration)
                        if (auto name = first_node_text_of_kind(c, parameter, kIdentifier))
                            function.names.insert(*name);
                    return true;
                });
                return true;
            });
        } else if (kind == kCompoundStatement) {
            collect_body_names(c, child, function.names);
        }
        return true;
    });
    function.built = true;
}

bool name_is_local_to_enclosing_function(Context& c, uint32_t function, std::string_view name) {
    if (function == 0) return false;
    Function& f = c.functions[function - 1];
    if (!f.built) collect_function_names(c, f);
    return f.names.contains(name);
}

// ---------------------------------------------------------------------------
// The pass over all nodes

// A name in backquotes.
std::string quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '`';
    out += name;
    out += '`';
    return out;
}

bool is_string_literal(const Context& c, TSNode node) {
    const uint8_t kind = c.kind(node);
    return kind == kStringLiteral || kind == kConcatenatedString;
}

// The first `limit` arguments of a call: the children of its argument list
// but the parentheses and commas (comments count).
struct Arguments {
    std::array<TSNode, 3> nodes{};
    size_t size = 0;
};

Arguments first_arguments(Context& c, TSNode list, size_t limit) {
    Arguments args;
    c.scan.for_each_child(list, [&](TSNode child) {
        const uint8_t kind = c.kind(child);
        if (kind == kOpenParen || kind == kCloseParen || kind == kComma) return true;
        args.nodes[args.size++] = child;
        return args.size < limit;
    });
    return args;
}

void check_subscript(Context& c, TSNode node, const Flags& flags) {
    auto argument = field(node, c.fields.argument);
    if (!argument || c.kind(*argument) != kNumberLiteral || flags.under_error) return;
    c.sink.emit(node, SignalKind::ReverseSubscriptNotation, Severity::Warn, 0.9f,
                "subscript with integer literal on the left (`N[ptr]` is equivalent to `ptr[N]`)");
}

void check_command_call(Context& c, TSNode call, std::string_view name, TSNode list) {
    const Arguments args = first_arguments(c, list, 1);
    const std::string callee = quoted(name);
    if (args.size == 0) {
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Warn, 0.6f, callee + " called");
        return;
    }
    const bool literal = is_string_literal(c, args.nodes[0]);
    std::string what = name == "popen" ? " command" : name == "system" ? " argument" : " path";
    if (literal) {
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Warn, 0.7f,
                    callee + " called with a string literal" + what);
    } else {
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Critical, name == "popen" ? 0.85f : 0.9f,
                    callee + " called with a non-literal" + what);
    }
}

void check_dlsym(Context& c, TSNode call, TSNode list) {
    const Arguments args = first_arguments(c, list, 2);
    if (args.size < 2 || is_string_literal(c, args.nodes[1])) return;
    c.sink.emit(call, SignalKind::DynamicAttribute, Severity::Warn, 0.75f,
                "`dlsym` called with a non-literal symbol name");
}

void check_dlopen(Context& c, TSNode call, TSNode list) {
    const Arguments args = first_arguments(c, list, 1);
    if (args.size < 1 || is_string_literal(c, args.nodes[0])) return;
    c.sink.emit(call, SignalKind::DynamicImport, Severity::Warn, 0.75f, "`dlopen` called with a non-literal path");
}

void check_format_call(Context& c, TSNode call, std::string_view name, size_t position, TSNode list,
                       const Flags& flags) {
    const Arguments args = first_arguments(c, list, position + 1);
    if (args.size <= position || c.kind(args.nodes[position]) != kIdentifier) return;
    auto format = c.strict_text(args.nodes[position]);
    if (!format || is_likely_macro_name(*format) || name_is_local_to_enclosing_function(c, flags.function, *format))
        return;
    c.sink.emit(call, SignalKind::DynamicFormatString, Severity::Warn, 0.8f,
                quoted(name) + " called with a non-literal format string (format-string bug pattern)");
}

void check_call(Context& c, TSNode call, const Flags& flags) {
    auto function = field(call, c.fields.function);
    if (!function || c.kind(*function) != kIdentifier) return;
    const std::string_view name = c.text(*function);

    if (auto list = field(call, c.fields.arguments)) {
        if (name == "popen" || name == "system" || contains(EXEC_FAMILY, name)) {
            check_command_call(c, call, name, *list);
        } else if (name == "dlsym") {
            check_dlsym(c, call, *list);
        } else if (name == "dlopen") {
            check_dlopen(c, call, *list);
        } else {
            for (const auto& [callee, position] : PRINTF_FORMAT_ARG_INDEX) {
                if (callee != name) continue;
                check_format_call(c, call, name, position, *list, flags);
                break;
            }
        }
    }

    if (name == "main" && !flags.parent_error && !flags.parent_heads_definition)
        c.sink.emit(call, SignalKind::RecursiveMainCall, Severity::Warn, 0.9f,
                    "`main` is called from within a function — recursion through main is an IOCCC pattern");
}

// Records a declaration of a wide numeric array initialised with at least 8
// number literals (only the first declarator of the declaration counts).
void collect_numeric_array(Context& c, TSNode declaration, std::vector<NumericArray>& arrays) {
    auto type = c.first_child_of(declaration, {kPrimitiveType, kTypeIdentifier, kSizedTypeSpecifier});
    if (!type) return;
    std::string type_name = type_text(c.text(*type));
    if (!contains(WIDE_NUMERIC_TYPES, type_name)) return;
    auto declarator = c.first_child_of(declaration, {kInitDeclarator});
    if (!declarator) return;
    auto array = c.first_child_of(*declarator, {kArrayDeclarator});
    if (!array) return;
    auto name = c.first_child_of(*array, {kIdentifier});
    if (!name) return;
    auto initializer = c.first_child_of(*declarator, {kInitializerList});
    if (!initializer) return;
    uint64_t count = 0;
    c.scan.for_each_child(*initializer, [&](TSNode child) {
        if (c.kind(child) == kNumberLiteral) ++count;
        return true;
    });
    if (count >= 8) arrays.push_back({c.text(*name), std::move(type_name), count});
}

// ---------------------------------------------------------------------------
// Byte-pointer casts of the recorded arrays

// Whether a cast is to a pointer to one of the byte types.
bool is_byte_pointer_cast(Context& c, TSNode cast) {
    auto descriptor = c.first_child_of(cast, {kTypeDescriptor});
    if (!descriptor) return false;
    bool pointer = false;
    std::optional<TSNode> type;
    c.scan.for_each_child(*descriptor, [&](TSNode child) {
        const uint8_t kind = c.kind(child);
        if (kind == kAbstractPointerDeclarator) pointer = true;
        if (!type && (kind == kSizedTypeSpecifier || kind == kTypeIdentifier || kind == kPrimitiveType)) type = child;
        return true;
    });
    return pointer && type && contains(BYTE_POINTER_TYPES, type_text(c.text(*type)));
}

// Counts, for every array, the byte-pointer casts whose operand names it. A
// cast names the earliest-listed array among the identifiers of its subtree
// outside type descriptors; that index is carried up the tree as a minimum,
// so nested casts cost no more than the walk.
std::vector<CastTally> tally_casts(Context& c, TSNode root, const std::vector<NumericArray>& arrays) {
    constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    std::unordered_map<std::string_view, uint32_t> first_index;
    for (size_t i = 0; i < arrays.size(); ++i) first_index.emplace(arrays[i].name, static_cast<uint32_t>(i));
    std::vector<CastTally> tallies(arrays.size());

    struct Frame {
        uint32_t array;
        uint64_t order;
        bool cast;
    };
    std::vector<Frame> stack;
    uint64_t order = 0;
    cursor_walk(
        root,
        [&](TSNode node) {
            const uint8_t kind = c.kind(node);
            Frame frame{kNone, order++, false};
            if (kind == kIdentifier) {
                if (auto it = first_index.find(c.text(node)); it != first_index.end()) frame.array = it->second;
            } else if (kind == kCastExpression) {
                frame.cast = is_byte_pointer_cast(c, node);
            }
            stack.push_back(frame);
            return Step::Descend;
        },
        [&](TSNode node) {
            const Frame frame = stack.back();
            stack.pop_back();
            if (frame.cast && frame.array != kNone) {
                CastTally& tally = tallies[frame.array];
                ++tally.count;
                if (frame.order < tally.first_order) {
                    tally.first_order = frame.order;
                    tally.first = node;
                }
            }
            if (!stack.empty() && c.kind(node) != kTypeDescriptor)
                stack.back().array = std::min(stack.back().array, frame.array);
        });
    return tallies;
}

// ---------------------------------------------------------------------------
// #define checks

bool is_scan_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Whether a macro body holds a "*" followed by a single "#" and a word,
// with whitespace and line continuations allowed between them.
bool has_stringify_dereference(std::string_view body) {
    const size_t n = body.size();
    auto skip = [&](size_t at) {
        for (;;) {
            if (at < n && is_scan_space(body[at])) {
                ++at;
            } else if (at + 1 < n && body[at] == '\\' && (body[at + 1] == '\r' || body[at + 1] == '\n')) {
                at += 2;
            } else {
                return at;
            }
        }
    };
    size_t i = 0;
    while (i < n) {
        if (body[i] != '*') {
            ++i;
            continue;
        }
        const size_t hash = skip(i + 1);
        if (hash + 1 < n && body[hash] == '#' && body[hash + 1] == '#') {
            i = hash + 2;
            continue;
        }
        if (hash < n && body[hash] == '#') {
            const size_t word = skip(hash + 1);
            if (word < n) {
                const char ch = body[word];
                if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_') return true;
            }
        }
        ++i;
    }
    return false;
}

// The findings of the three #define checks, each check over the directives
// of the translation unit in order, one check after the other.
void check_defines(Context& c, const std::vector<TSNode>& top, std::vector<Finding>& out) {
    std::vector<Finding> brackets, stringify, keywords;
    for (const TSNode node : top) {
        const uint8_t kind = c.kind(node);
        if (kind != kPreprocDef && kind != kPreprocFunctionDef) continue;
        const std::optional<TSNode> body = c.first_child_of(node, {kPreprocArg});
        const std::optional<std::string_view> name = first_node_text_of_kind(c, node, kIdentifier);
        if (!body || !name) continue;
        if (kind == kPreprocFunctionDef) {
            if (has_stringify_dereference(node_bytes(*body, c.src))) {
                c.sink.out = &stringify;
                c.sink.emit(node, SignalKind::StringifyDereference, Severity::Warn, 0.9f,
                            "macro `" + std::string(*name) +
                                "` body contains `*#param` — stringify-then-dereference extracts a single character "
                                "from a macro argument");
            }
            continue;
        }
        const std::string_view value = trim(c.text(*body));
        if (value.empty()) continue;
        const std::string shown = "`#define " + std::string(*name) + " " + std::string(value) + "`";
        if (value.size() >= 3 && value.front() == '[' && value.back() == ']') {
            c.sink.out = &brackets;
            c.sink.emit(node, SignalKind::ReverseSubscriptNotation, Severity::Warn, 0.9f,
                        shown + " — bracket-only macro body builds a reverse subscript at the call site (`N " +
                            std::string(*name) + "` ⇒ `N" + std::string(value) + "`)");
        }
        c.sink.out = &keywords;
        if (contains(KEYWORDS, *name)) {
            c.sink.emit(node, SignalKind::MacroKeywordOverride, Severity::Warn, 0.9f,
                        shown + " rebinds a C reserved keyword — every later occurrence silently changes meaning");
        } else if (contains(KEYWORDS, value)) {
            c.sink.emit(node, SignalKind::MacroKeywordOverride, Severity::Warn, 0.85f,
                        shown + " aliases a C reserved keyword behind a non-keyword macro name");
        }
    }
    for (auto* list : {&brackets, &stringify, &keywords})
        out.insert(out.end(), std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
    c.sink.out = &out;
}

// ---------------------------------------------------------------------------
// Old-style definitions

constexpr uint64_t kLegacySnippetWidth = 80;

// Whether a statement holds a call whose first child is an identifier, and
// that identifier when so.
std::optional<TSNode> call_statement_callee(Context& c, TSNode statement) {
    std::optional<TSNode> callee;
    c.scan.for_each_child(statement, [&](TSNode child) {
        if (c.kind(child) != kCall || ts_node_child_count(child) == 0) return true;
        const TSNode first = ts_node_child(child, 0);
        if (c.kind(first) != kIdentifier) return true;
        callee = first;
        return false;
    });
    return callee;
}

// The first child of the translation unit that has the shape of an
// old-style main: a call statement, a macro-typed declaration or an ERROR
// node, named main and (except the declaration) followed by declarations and
// a body.
void check_legacy_main(Context& c, const std::vector<TSNode>& top, const std::vector<bool>& heads_definition) {
    for (size_t i = 0; i < top.size(); ++i) {
        const TSNode node = top[i];
        const uint8_t kind = c.kind(node);
        bool match = false;
        if (kind == kExpressionStatement) {
            if (heads_definition[i]) {
                // Any call child whose head is main.
                c.scan.for_each_child(node, [&](TSNode child) {
                    if (c.kind(child) == kCall && ts_node_child_count(child) > 0) {
                        const TSNode first = ts_node_child(child, 0);
                        match = c.kind(first) == kIdentifier && c.text_is(first, "main");
                    }
                    return !match;
                });
            }
        } else if (kind == kDeclaration) {
            match = ts_node_child_count(node) > 0 && c.kind(ts_node_child(node, 0)) == kMacroTypeSpecifier &&
                    first_identifier_text(c, node) == "main";
        } else if (ts_node_is_error(node)) {
            match = heads_definition[i] && first_identifier_text(c, node) == "main";
        }
        if (match) {
            c.sink.emit(node, SignalKind::LegacyKAndRMain, Severity::Warn, 0.85f,
                        "main() defined without a return type (pre-ANSI K&R style)", kLegacySnippetWidth);
            return;
        }
    }
}

void check_implicit_int(Context& c, const std::vector<TSNode>& top) {
    std::vector<std::pair<TSNode, std::string_view>> candidates;
    for (size_t i = 0; i < top.size(); ++i) {
        const TSNode node = top[i];
        const uint8_t kind = c.kind(node);
        const bool body_next = i + 1 < top.size() && c.kind(top[i + 1]) == kCompoundStatement;
        std::optional<std::string_view> name;
        if (ts_node_is_error(node)) {
            if (body_next) name = first_node_text_of_kind(c, node, kIdentifier);
        } else if (kind == kExpressionStatement) {
            if (body_next && call_statement_callee(c, node)) name = first_node_text_of_kind(c, node, kIdentifier);
        } else if (kind == kFunctionDefinition) {
            if (c.first_child_of(node, {kParenthesizedDeclarator}))
                name = first_node_text_of_kind(c, node, kTypeIdentifier);
        }
        if (name) candidates.emplace_back(node, *name);
    }
    if (candidates.size() <= 2) return;
    std::string names;
    for (size_t i = 0; i < candidates.size() && i < 6; ++i) {
        if (i) names += ", ";
        names += candidates[i].second;
    }
    c.sink.emit(candidates.front().first, SignalKind::ImplicitIntFunction, Severity::Warn, 0.85f,
                std::to_string(candidates.size()) +
                    " functions in this file lack an explicit return type (pre-ANSI K&R style; e.g. " + names + ")",
                kLegacySnippetWidth);
}

}  // namespace

bool is_likely_macro_name(std::string_view name) {
    size_t upper = 0;
    bool underscore = false;
    for (char ch : name) {
        if (ch >= 'a' && ch <= 'z') return false;
        if (ch >= 'A' && ch <= 'Z') {
            ++upper;
        } else if (ch == '_') {
            underscore = true;
        } else if (ch < '0' || ch > '9') {
            return false;
        }
    }
    return upper > 1 || (upper == 1 && underscore);
}

AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index) {
    const TSLanguage* language = tree_sitter_c();
    ParsedText parsed = parse_text(language, source);
    AstOutput out;
    out.parse_error = parsed.note;
    if (!parsed.tree) return out;

    // The grammar's symbol and field tables never change, so the kind table
    // is built once for the process and only read afterwards.
    static const KindTable kinds(language, kKindNames);
    static const Fields fields(language);
    const TSNode root = parsed.root();
    Context c{source, kinds, fields,
              FindingSink{path, source, index, &out.findings}, Cursor(root), {}};

    // The translation unit's children, listed once, and for each whether the
    // children after it are zero or more declarations and then a body.
    std::vector<TSNode> top;
    c.scan.list_children(root, top);
    std::vector<bool> heads_definition(top.size(), false);
    for (size_t i = top.size(), body_ahead = 0; i-- > 0;) {
        heads_definition[i] = body_ahead != 0;
        const uint8_t kind = c.kind(top[i]);
        if (kind != kDeclaration) body_ahead = kind == kCompoundStatement;
    }
    const bool root_is_unit = c.kind(root) == kTranslationUnit;

    // The pass over all nodes; the wide numeric arrays are gathered in the
    // same visit, in the same order.
    std::vector<NumericArray> arrays;
    size_t top_position = 0;
    Flags root_flags;
    root_flags.is_root = true;
    walk(root, root_flags, [&](TSNode node, Flags flags) -> Flags {
        const uint8_t kind = c.kind(node);
        const bool error = ts_node_is_error(node);
        const size_t position = flags.parent_is_root ? top_position++ : top.size();
        Flags child;
        child.function = flags.function;
        child.parent_is_root = flags.is_root;
        child.under_error = flags.under_error || error;
        child.parent_error = error;
        switch (kind) {
            case kSubscript:
                check_subscript(c, node, flags);
                break;
            case kCall:
                check_call(c, node, flags);
                break;
            case kDeclaration:
                collect_numeric_array(c, node, arrays);
                break;
            case kFunctionDefinition:
                c.functions.push_back({node, false, {}});
                child.function = static_cast<uint32_t>(c.functions.size());
                break;
            case kExpressionStatement:
                child.parent_heads_definition = root_is_unit && position < top.size() && heads_definition[position];
                break;
            default:
                break;
        }
        return child;
    });

    if (!arrays.empty()) {
        const std::vector<CastTally> tallies = tally_casts(c, root, arrays);
        for (size_t i = 0; i < arrays.size(); ++i) {
            const CastTally& tally = tallies[i];
            if (tally.count == 0) continue;
            const NumericArray& array = arrays[i];
            const std::string casts =
                tally.count == 1 ? std::string("byte-pointer cast") : std::to_string(tally.count) + " byte-pointer casts";
            c.sink.emit(tally.first, SignalKind::NumericLiteralPayload, Severity::Critical, 0.85f,
                        casts + " of `" + std::string(array.name) + "` (" + array.type_text + " array of " +
                            std::to_string(array.count) + " elements) — payload smuggled in numeric literals");
        }
    }

    check_legacy_main(c, top, heads_definition);
    check_implicit_int(c, top);
    check_defines(c, top, out.findings);
    return out;
}

}  // namespace tarnwick::ast::c
