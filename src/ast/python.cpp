/*
 * Scans Python source for risky patterns: it parses the file with the tree-sitter Python grammar
 * and visits the tree once, sending each call, subscript, assignment, string and import node to
 * the checks for its kind. The checks cover dynamic exec/eval/compile, shell and process calls,
 * patching of builtins, reach-by-name through vars/locals/globals, bytes literals dense with hex
 * escapes, bytes([...]).decode() strings, decoder imports and frame introspection. One Context
 * carries the source, the kind and field tables, a sink whose output list is switched before each
 * check, and two memo tables for qualified names and decoded answers. Findings that need
 * whole-file facts are emitted after the traversal, and then all lists are joined.
 */
#include "ast/python.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::ast::python {

namespace {

// Node kinds the rules test, numbered for the kind table.
enum Kind : uint8_t {
    // kOther is 0 and pairs with the empty name at the head of kKindNames; kKindCount must stay
    // last because it sizes that table.
    kOther,
    kCall,
    kSubscript,
    kAssignment,
    kAttribute,
    kIdentifier,
    kKeywordArgument,
    kString,
    kStringStart,
    kStringContent,
    kEscapeSequence,
    kConcatenatedString,
    kBinaryOperator,
    kLambda,
    kIfStatement,
    kComparisonOperator,
    kClassDefinition,
    kFunctionDefinition,
    kSet,
    kTrue,
    kNone,
    kList,
    kFloat,
    kFalse,
    kTuple,
    kInteger,
    kDictionary,
    kImportStatement,
    kImportFromStatement,
    kAliasedImport,
    kDottedName,
    kComma,
    kOpenParen,
    kCloseParen,
    kOpenBracket,
    kCloseBracket,
    kKindCount,
};

// Entry k is the grammar's node name for Kind k, so a new kind must be added at the same position
// in both lists. Punctuation tokens are named by their literal text.
constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "",
    "call",
    "subscript",
    "assignment",
    "attribute",
    "identifier",
    "keyword_argument",
    "string",
    "string_start",
    "string_content",
    "escape_sequence",
    "concatenated_string",
    "binary_operator",
    "lambda",
    "if_statement",
    "comparison_operator",
    "class_definition",
    "function_definition",
    "set",
    "true",
    "none",
    "list",
    "float",
    "false",
    "tuple",
    "integer",
    "dictionary",
    "import_statement",
    "import_from_statement",
    "aliased_import",
    "dotted_name",
    ",",
    "(",
    ")",
    "[",
    "]",
};

// Field ids are looked up by name once per language, so the rules compare small ids instead of
// strings on every node.
struct Fields {
    TSFieldId function, arguments, value, subscript, left, right, op, object, attribute, condition, name, module_name;

    explicit Fields(const TSLanguage* language)
        : function(field_id(language, "function")),
          arguments(field_id(language, "arguments")),
          value(field_id(language, "value")),
          subscript(field_id(language, "subscript")),
          left(field_id(language, "left")),
          right(field_id(language, "right")),
          op(field_id(language, "operator")),
          object(field_id(language, "object")),
          attribute(field_id(language, "attribute")),
          condition(field_id(language, "condition")),
          name(field_id(language, "name")),
          module_name(field_id(language, "module_name")) {}
};

// A qualified name as far as the rules need it. Every name the rules compare
// with is short, so a name keeps its length and its first and last bytes
// only: a chain of a hundred thousand method calls then costs no more than a
// short one.
constexpr size_t kNameKeep = 64;

// present is false when the chain ends in something other than an identifier, such as a subscript
// or a string literal, and every comparison then fails. size counts all appended bytes, so is()
// can reject a long name whose head happens to match.
struct QualifiedName {
    bool present = false;
    uint64_t size = 0;
    std::string head;  // the first bytes, up to kNameKeep
    std::string tail;  // the last bytes, up to kNameKeep

    // Example: appending "os", "." and "system" gives size 9, with head and tail both "os.system".
    // A 100-byte part fills head with its first 64 bytes and replaces tail with its last 64, while
    // size grows by 100.
    void append(std::string_view part) {
        size += part.size();
        if (head.size() < kNameKeep) head.append(part.substr(0, kNameKeep - head.size()));
        if (part.size() >= kNameKeep) {
            tail.assign(part.substr(part.size() - kNameKeep));
        } else {
            tail.append(part);
            if (tail.size() > kNameKeep) tail.erase(0, tail.size() - kNameKeep);
        }
    }
    // An exact match needs the full length to agree and the whole name to sit in head, so a name
    // longer than kNameKeep never matches.
    bool is(std::string_view name) const { return present && size == name.size() && head == name; }
    // Prefix tests read head and suffix tests read tail, so each sees at most kNameKeep bytes from
    // its own end.
    bool starts_with(std::string_view prefix) const { return present && head.starts_with(prefix); }
    bool ends_with(std::string_view suffix) const { return present && tail.ends_with(suffix); }
    // The whole name; only meaningful when it is short enough to be kept whole.
    std::string_view text() const { return head; }
};

// Identifies a tree node for the memo tables by its id pointer together with its start byte.
struct NodeKey {
    const void* id;
    uint32_t start;
    bool operator==(const NodeKey&) const = default;
};

struct NodeKeyHash {
    size_t operator()(const NodeKey& key) const {
        // The start byte is multiplied by a large odd constant before the XOR, so keys that differ
        // only in position spread across buckets.
        return std::hash<const void*>()(key.id) ^ (static_cast<size_t>(key.start) * 0x9E3779B97F4A7C15ull);
    }
};

NodeKey key_of(TSNode node) { return {node.id, ts_node_start_byte(node)}; }

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    // Linear search over a small fixed table of names.
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Everything one analysis shares between its rules. The two memo tables
// hold answers that depend only on a node's subtree: nested calls ask about
// the same inner calls again and again, and without them a deep chain of
// calls would cost quadratic time.
struct Context {
    std::string_view src;
    const KindTable& kinds;
    const Fields& fields;
    // analyze switches the sink's out pointer so that each check's findings land in the list of
    // its own walk.
    FindingSink sink;
    // Filled by callee_qualified_name. A malformed call or attribute gets an entry with an absent
    // name, so it is not walked again.
    std::unordered_map<NodeKey, QualifiedName, NodeKeyHash> qualified_names;
    // Holds looks_decoded's answer for each call node. A call with no entry counts as not decoded.
    std::unordered_map<NodeKey, bool, NodeKeyHash> decoded;

    uint8_t kind(TSNode node) const { return kinds.of(node); }
    std::optional<TSNode> get(TSNode node, TSFieldId id) const { return field(node, id); }
    std::string_view text(TSNode node) const { return python::node_text(node, src); }
    bool text_is(TSNode node, std::string_view expected) const { return node_text_is(node, src, expected); }
};

// ---------------------------------------------------------------------------
// Shared routines

bool is_literal_expression(const Context& c, TSNode node) {
    // Containers count as literal whatever they hold, so [x] or {'k': f()} is treated as a literal
    // expression.
    switch (c.kind(node)) {
        case kSet: case kTrue: case kNone: case kList: case kFloat: case kFalse:
        case kTuple: case kString: case kInteger: case kDictionary: case kConcatenatedString:
            return true;
        default:
            return false;
    }
}

bool is_positional(const Context& c, TSNode child) {
    // Any kind other than a keyword argument, a parenthesis or a comma counts as positional,
    // including splats.
    switch (c.kind(child)) {
        case kKeywordArgument: case kOpenParen: case kCloseParen: case kComma:
            return false;
        default:
            return true;
    }
}

// The first of the positional arguments of an argument list; every rule
// looks at that one only, or at whether there is any.
std::optional<TSNode> first_positional_arg(const Context& c, TSNode arguments) {
    return first_child_where(arguments, [&](TSNode child) { return is_positional(c, child); });
}

std::optional<std::string_view> callee_short_name(const Context& c, TSNode node) {
    // The last name of a callee: the identifier itself for f(...), the attribute for a.b.f(...).
    // Any other callee, such as a subscript or a call, has none.
    switch (c.kind(node)) {
        case kIdentifier:
            return c.text(node);
        case kAttribute:
            if (auto attribute = c.get(node, c.fields.attribute)) return c.text(*attribute);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// The qualified name of a call, attribute or identifier. Follows the chain of
// calls and attributes down to its root without recursion, then fills the
// memo for every node of the chain on the way back.
QualifiedName callee_qualified_name(Context& c, TSNode node) {
    std::vector<TSNode> chain;  // calls and attributes whose name waits on the next node
    QualifiedName base;
    TSNode at = node;
    // Example: for os.path.join(x) the loop pushes the call and both attributes, then stops at the
    // identifier os with base "os".
    for (;;) {
        // A memo hit can come from an earlier chain that shares this inner node. Its value then
        // seeds the links still waiting in chain.
        if (auto it = c.qualified_names.find(key_of(at)); it != c.qualified_names.end()) {
            base = it->second;
            break;
        }
        const uint8_t kind = c.kind(at);
        if (kind == kCall) {
            auto function = c.get(at, c.fields.function);
            if (!function) {
                // A call or attribute that lacks a needed field is memoised as an absent name. The
                // walk ends there, and base stays absent for every link above it.
                c.qualified_names.emplace(key_of(at), QualifiedName{});
                break;
            }
            chain.push_back(at);
            at = *function;
        } else if (kind == kAttribute) {
            auto object = c.get(at, c.fields.object);
            if (!object || !c.get(at, c.fields.attribute)) {
                c.qualified_names.emplace(key_of(at), QualifiedName{});
                break;
            }
            chain.push_back(at);
            at = *object;
        } else {
            // Any other root, such as a subscript, a string or a parenthesised expression, leaves
            // base absent and adds no memo entry.
            if (kind == kIdentifier) {
                base.present = true;
                base.append(c.text(at));
                c.qualified_names.emplace(key_of(at), base);
            }
            break;
        }
    }
    // The links are replayed innermost first: os.path gets "os.path", and os.path.join and the
    // call both get "os.path.join". A call appends nothing, so f()() is named "f".
    for (size_t i = chain.size(); i-- > 0;) {
        const TSNode link = chain[i];
        if (c.kind(link) == kAttribute && base.present) {
            base.append(".");
            // The dereference holds because an attribute is pushed only after its attribute field
            // was found.
            base.append(c.text(*c.get(link, c.fields.attribute)));
        }
        c.qualified_names.emplace(key_of(link), base);
    }
    return base;
}

// The module name of __import__('m'): the text of the first string_content of
// a string first argument.
std::optional<std::string_view> dynamic_import_module_name(const Context& c, TSNode call) {
    auto function = c.get(call, c.fields.function);
    // Only a bare __import__ whose first positional argument is a plain string node qualifies.
    // __import__('os') gives "os"; a concatenated or non-string argument gives nothing.
    if (!function || c.kind(*function) != kIdentifier || !c.text_is(*function, "__import__")) return std::nullopt;
    auto arguments = c.get(call, c.fields.arguments);
    if (!arguments) return std::nullopt;
    auto first = first_positional_arg(c, *arguments);
    if (!first || c.kind(*first) != kString) return std::nullopt;
    auto content = first_child_where(*first, [&](TSNode child) { return c.kind(child) == kStringContent; });
    if (!content) return std::nullopt;
    return c.text(*content);
}

struct ResolvedName {
    std::string name;
    // Set when the chain started at an __import__('m') call rather than at a plain identifier.
    bool via_import = false;
};

// The dotted name of an identifier or attribute chain, resolving an
// attribute taken on __import__('m') to m. Attribute chains of different
// calls never share nodes, so this needs no memo.
std::optional<ResolvedName> resolve_qualified_name_with_import(const Context& c, TSNode node) {
    std::vector<TSNode> attributes;  // the attribute fields still to append, outermost first
    ResolvedName resolved;
    TSNode at = node;
    // Example: __import__('os').path.join pushes join, then reaches the call under .path and
    // starts from "os.path". Appending join gives "os.path.join", with via_import set.
    for (;;) {
        const uint8_t kind = c.kind(at);
        if (kind == kIdentifier) {
            resolved.name = c.text(at);
            break;
        }
        if (kind != kAttribute) return std::nullopt;
        auto object = c.get(at, c.fields.object);
        auto attribute = c.get(at, c.fields.attribute);
        if (!object || !attribute) return std::nullopt;
        if (c.kind(*object) == kCall) {
            auto module = dynamic_import_module_name(c, *object);
            // Any call other than a bare __import__ with a string argument ends resolution with
            // nothing, and so do subscripts and other roots.
            if (!module) return std::nullopt;
            resolved.name = *module;
            resolved.name += '.';
            resolved.name += c.text(*attribute);
            resolved.via_import = true;
            break;
        }
        attributes.push_back(*attribute);
        at = *object;
    }
    for (size_t i = attributes.size(); i-- > 0;) {
        resolved.name += '.';
        resolved.name += c.text(attributes[i]);
    }
    return resolved;
}

bool call_is_exec_sink(const Context& c, TSNode call) {
    // Matches only the bare names exec, eval and compile, so builtins.exec(...) or an aliased name
    // does not count.
    auto function = c.get(call, c.fields.function);
    if (!function || c.kind(*function) != kIdentifier) return false;
    return c.text_is(*function, "exec") || c.text_is(*function, "eval") || c.text_is(*function, "compile");
}

// The part of "looks decoded" that a call's callee decides on its own.
bool callee_marks_decoding(Context& c, TSNode function) {
    if (auto short_name = callee_short_name(c, function); short_name && contains(DECODE_CALL_NAMES, *short_name))
        return true;
    const QualifiedName q = callee_qualified_name(c, function);
    if (!q.present) return false;
    // Seven is the length of both "codecs." and ".decode". codecs.encode matches by its prefix and
    // data.decode by its suffix.
    if (q.size >= 7 && (q.starts_with("codecs.") || q.ends_with(".decode"))) return true;
    // The deserialisers match by exact dotted name only, so p.loads after import pickle as p does
    // not match here.
    return q.is("pickle.load") || q.is("pickle.loads") || q.is("marshal.load") || q.is("marshal.loads");
}

// Whether a value comes out of a decoding call: the call itself, a call of
// such a call, or a call with such a value among its positional arguments,
// at any depth. Evaluated bottom-up with an explicit stack; every call's
// answer is kept for the other calls that contain it.
bool looks_decoded(Context& c, TSNode node) {
    if (c.kind(node) != kCall) return false;
    // expanded is false on the first visit, which pushes the children, and true on the second,
    // which combines their memoised answers.
    struct Frame {
        TSNode call;
        bool expanded;
    };
    std::vector<Frame> stack{{node, false}};
    auto answer = [&](TSNode call) {
        auto it = c.decoded.find(key_of(call));
        return it != c.decoded.end() && it->second;
    };
    while (!stack.empty()) {
        const Frame frame = stack.back();
        const NodeKey key = key_of(frame.call);
        // A call can be pushed more than once, or answered while it still waits on the stack; a
        // call already memoised is simply dropped.
        if (c.decoded.contains(key)) {
            stack.pop_back();
            continue;
        }
        const auto function = c.get(frame.call, c.fields.function);
        const auto arguments = c.get(frame.call, c.fields.arguments);
        if (!frame.expanded) {
            // Marked before the children are pushed, so this frame is seen as expanded once they
            // are done. frame is a copy, so later pushes cannot invalidate it.
            stack.back().expanded = true;
            if (function && callee_marks_decoding(c, *function)) {
                c.decoded.emplace(key, true);
                stack.pop_back();
                continue;
            }
            // Only calls are followed. A decoding call inside a binary operation, a keyword
            // argument or a container, as in exec(x + y.decode()), is not seen.
            if (function && c.kind(*function) == kCall) stack.push_back({*function, false});
            if (arguments) {
                for_each_child(*arguments, [&](TSNode child) {
                    if (c.kind(child) == kCall && is_positional(c, child)) stack.push_back({child, false});
                    return true;
                });
            }
            continue;
        }
        // Example: for f(g(b.decode())) the innermost call is true through its callee's ".decode"
        // suffix, g is true through its argument, and f is true through g.
        bool result = function && c.kind(*function) == kCall && answer(*function);
        if (!result && arguments) {
            for_each_child(*arguments, [&](TSNode child) {
                if (c.kind(child) == kCall && is_positional(c, child) && answer(child)) result = true;
                // Returning !result lets the scan of the arguments stop at the first decoded one.
                return !result;
            });
        }
        c.decoded.emplace(key, result);
        stack.pop_back();
    }
    return answer(node);
}

// Whether a value is a string built by '+' with a string literal operand, or
// adjacent literals. Parenthesised operands are not looked into.
bool looks_concatenated_string(const Context& c, TSNode node) {
    // Example: x + y + 'c' parses as (x + y) + 'c' and matches at once on its right operand. x + y
    // alone does not match, and neither does ('a' + x), because the parentheses hide the operator.
    std::vector<TSNode> stack{node};
    while (!stack.empty()) {
        const TSNode at = stack.back();
        stack.pop_back();
        const uint8_t kind = c.kind(at);
        if (kind == kConcatenatedString) return true;
        if (kind != kBinaryOperator) continue;
        auto op = c.get(at, c.fields.op);
        if (!op || !c.text_is(*op, "+")) continue;
        auto left = c.get(at, c.fields.left);
        auto right = c.get(at, c.fields.right);
        if ((left && c.kind(*left) == kString) || (right && c.kind(*right) == kString)) return true;
        if (right) stack.push_back(*right);
        if (left) stack.push_back(*left);
    }
    return false;
}

std::optional<std::string_view> first_dotted_name_root(const Context& c, TSNode node) {
    // Gives the first identifier of a name, such as "a" for import a.b.c. It gives nothing when
    // util::is_utf8 rejects those bytes.
    std::optional<TSNode> identifier = node;
    if (c.kind(node) != kIdentifier)
        identifier = first_child_where(node, [&](TSNode child) { return c.kind(child) == kIdentifier; });
    if (!identifier) return std::nullopt;
    const std::string_view bytes = node_bytes(*identifier, c.src);
    if (!util::is_utf8(bytes)) return std::nullopt;
    return bytes;
}

// ---------------------------------------------------------------------------
// Walk 1: calls, subscripts and assignments

// Ancestor flag: inside a function, class body, lambda or `if __name__ == '__main__'` block.
constexpr uint8_t kGuarded = 1;

bool is_main_guard(const Context& c, TSNode if_statement) {
    // Recognises a comparison between the identifier __name__ and a string whose content is
    // exactly "__main__", in either operand order.
    auto condition = c.get(if_statement, c.fields.condition);
    if (!condition || c.kind(*condition) != kComparisonOperator) return false;
    bool has_name = false;
    bool has_main = false;
    for_each_child(*condition, [&](TSNode child) {
        const uint8_t kind = c.kind(child);
        if (kind == kIdentifier && c.text_is(child, "__name__")) has_name = true;
        if (kind == kString && !has_main) {
            has_main = first_child_where(child, [&](TSNode part) {
                           return c.kind(part) == kStringContent && c.text_is(part, "__main__");
                       }).has_value();
        }
        // Returning false once both operands are found lets the scan stop.
        return !(has_name && has_main);
    });
    return has_name && has_main;
}

uint8_t child_flags(const Context& c, TSNode node, uint8_t flags) {
    // Functions, classes and lambdas guard everything inside them. An if statement guards when it
    // already sits inside a guard or is itself a main guard. Any other node passes the flags on
    // unchanged.
    switch (c.kind(node)) {
        case kLambda: case kClassDefinition: case kFunctionDefinition:
            return flags | kGuarded;
        case kIfStatement:
            return (flags & kGuarded) || is_main_guard(c, node) ? flags | kGuarded : flags;
        default:
            return flags;
    }
}

void emit_exec_like(Context& c, TSNode call, TSNode argument, std::string_view name, bool guarded) {
    // Picks one finding by priority. A decoded input is critical at 0.9, a '+'-built string is
    // critical at 0.8, any other unguarded call is critical at 0.8, and a guarded call is a
    // warning at 0.7. A literal argument yields nothing. Example: eval(data) inside a function
    // gives the warning, while the same call at module scope is critical.
    if (is_literal_expression(c, argument)) return;
    const bool decoded = looks_decoded(c, argument);
    const bool constructed = looks_concatenated_string(c, argument);
    const std::string quoted = "`" + std::string(name) + "`";
    if (decoded)
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Critical, 0.9f,
                    quoted + " called on a decoded/decompressed value");
    else if (constructed)
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Critical, 0.8f,
                    quoted + " called on a constructed string");
    else if (!guarded)
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Critical, 0.8f,
                    quoted + " at module scope (runs on import) on a non-literal expression");
    else
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Warn, 0.7f,
                    quoted + " called on a non-literal expression");
}

void emit_self_read(Context& c, TSNode call) {
    // Reported whenever a bare open's first positional argument is the identifier __file__,
    // whatever mode follows.
    c.sink.emit(call, SignalKind::DynamicExecution, Severity::Warn, 0.85f,
                "`open(__file__)` — file reads its own source, common pattern for extracting payloads hidden in comments");
}

void emit_builtins_write(Context& c, TSNode node, std::string_view shown) {
    // shown is the source form built by the caller, such as the setattr or assignment shape.
    c.sink.emit(node, SignalKind::BuiltinsWrite, Severity::Critical, 0.95f,
                "`" + std::string(shown) + "` — patches a built-in for every importer of this module");
}

void push_dynamic_attr(Context& c, TSNode node, std::string_view name) {
    c.sink.emit(node, SignalKind::DynamicAttribute, Severity::Warn, 0.6f,
                "reach-by-name through `" + std::string(name) + "`");
}

void check_subscript(Context& c, TSNode node) {
    auto value = c.get(node, c.fields.value);
    auto subscript = c.get(node, c.fields.subscript);
    if (!value || !subscript) return;
    // globals()[name] matches because a call takes its callee's qualified name. __builtins__[x]
    // matches as a plain identifier.
    const QualifiedName q = callee_qualified_name(c, *value);
    if (!(q.is("vars") || q.is("locals") || q.is("globals") || q.is("__builtins__"))) return;
    // A literal key, as in globals()['x'], is skipped.
    if (is_literal_expression(c, *subscript)) return;
    push_dynamic_attr(c, node, q.text());
}

bool has_shell_true(const Context& c, TSNode arguments) {
    // shell=True matches on exact text only, so shell=1 or shell=flag does not count.
    return first_child_where(arguments, [&](TSNode child) {
               if (c.kind(child) != kKeywordArgument) return false;
               auto name = c.get(child, c.fields.name);
               auto value = c.get(child, c.fields.value);
               return name && value && c.text_is(*name, "shell") && c.text_is(*value, "True");
           }).has_value();
}

void check_shell_call(Context& c, TSNode call, TSNode function, TSNode arguments, std::optional<TSNode> first) {
    auto resolved = resolve_qualified_name_with_import(c, function);
    if (!resolved) return;
    std::optional<ShellClass> shell_class;
    // SHELL_CALLS is searched by the resolved dotted name. Any os.spawn* name that is not listed
    // falls back to the Spawn class.
    for (const ShellCall& entry : SHELL_CALLS) {
        if (entry.name == resolved->name) {
            shell_class = entry.shell_class;
            break;
        }
    }
    if (!shell_class && resolved->name.starts_with("os.spawn")) shell_class = ShellClass::Spawn;
    if (!shell_class) return;
    // A ShellFlag call matters only with shell=True, and every class needs a positional first
    // argument, so subprocess.run(args=cmd, shell=True) is not reported.
    if (*shell_class == ShellClass::ShellFlag && !has_shell_true(c, arguments)) return;
    if (!first) return;

    const std::string r = "`" + resolved->name + "`";
    // A call reached through __import__ is critical at 0.9 whether its argument is literal or not,
    // and it skips the per-class messages.
    if (resolved->via_import) {
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Critical, 0.9f,
                    r + " reached via `__import__(...)` chain — runtime shell call hidden from static imports");
        return;
    }
    const bool literal = is_literal_expression(c, *first);
    std::string message;
    switch (*shell_class) {
        case ShellClass::ShellString:
            message = literal ? r + " called with a literal shell command"
                              : r + " called on a non-literal command — runtime-determined shell invocation";
            break;
        case ShellClass::ShellFlag:
            message = literal ? r + " called with `shell=True` and a literal command"
                              : r + " with `shell=True` and a non-literal command — runtime-determined shell invocation";
            break;
        case ShellClass::Spawn:
            message = literal ? r + " called with a literal binary path"
                              : r + " with a non-literal binary path — runtime-determined process spawn";
            break;
    }
    // A literal first argument gives a warning at 0.7; anything else is critical at 0.85.
    c.sink.emit(call, SignalKind::DynamicExecution, literal ? Severity::Warn : Severity::Critical,
                literal ? 0.7f : 0.85f, std::move(message));
}

void check_call(Context& c, TSNode call, bool guarded) {
    // Runs three independent groups of rules on one call, so a single call can yield several
    // findings.
    auto function = c.get(call, c.fields.function);
    auto arguments = c.get(call, c.fields.arguments);
    if (!function || !arguments) return;
    const std::optional<TSNode> first = first_positional_arg(c, *arguments);
    // bare means the callee is a plain identifier. The exec, open and setattr rules require it, so
    // obj.exec(...) is ignored, while the __import__ rule also fires for an attribute callee.
    const bool bare = c.kind(*function) == kIdentifier;

    // A: by short name.
    if (auto short_name = callee_short_name(c, *function)) {
        const std::string_view s = *short_name;
        if (s == "exec" || s == "eval" || s == "compile") {
            if (bare && first) emit_exec_like(c, call, *first, s, guarded);
        } else if (s == "open") {
            if (bare && first && c.kind(*first) == kIdentifier && c.text_is(*first, "__file__")) emit_self_read(c, call);
        } else if (s == "setattr") {
            if (bare && first && c.kind(*first) == kIdentifier && c.text_is(*first, "builtins"))
                emit_builtins_write(c, call, "setattr(builtins, ...)");
        } else if (s == "__import__") {
            if (first && !is_literal_expression(c, *first)) {
                const float confidence =
                    looks_concatenated_string(c, *first) || looks_decoded(c, *first) ? 0.9f : 0.7f;
                c.sink.emit(call, SignalKind::DynamicImport, Severity::Critical, confidence,
                            "`__import__` called on a non-literal expression");
            }
        }
    }

    // B: by qualified name.
    const QualifiedName q = callee_qualified_name(c, *function);
    // vars().get(name) is named "vars.get": the call vars() takes the name "vars", and .get is
    // appended to it.
    if (q.is("vars.get") || q.is("locals.get") || q.is("globals.get")) {
        if (first && !is_literal_expression(c, *first)) push_dynamic_attr(c, call, q.text());
    } else if (q.is("marshal.load") || q.is("marshal.loads")) {
        if (first) {
            const uint8_t kind = c.kind(*first);
            // A string literal passed straight in scores 0.9; any other argument scores 0.75.
            const float confidence = kind == kString || kind == kConcatenatedString ? 0.9f : 0.75f;
            c.sink.emit(call, SignalKind::DynamicExecution, Severity::Warn, confidence,
                        "`" + std::string(q.text()) + "` deserializes Python bytecode from bytes — code-object sink");
        }
    }

    // C: shell and process calls.
    check_shell_call(c, call, *function, *arguments, first);
}

void check_assignment(Context& c, TSNode assignment) {
    // Only a plain assignment whose target is builtins.<name> is reported; a tuple target or an
    // alias of builtins is not.
    auto left = c.get(assignment, c.fields.left);
    if (!left || c.kind(*left) != kAttribute) return;
    auto object = c.get(*left, c.fields.object);
    if (!object || c.kind(*object) != kIdentifier || !c.text_is(*object, "builtins")) return;
    auto attribute = c.get(*left, c.fields.attribute);
    // The name is shown as "?" when the attribute field is absent.
    const std::string name = attribute ? std::string(c.text(*attribute)) : std::string("?");
    emit_builtins_write(c, assignment, "builtins." + name + " = ...");
}

// ---------------------------------------------------------------------------
// Walk 2: bytes payload literals

bool string_node_is_bytes(const Context& c, TSNode string) {
    if (ts_node_child_count(string) == 0) return false;
    const TSNode start = ts_node_child(string, 0);
    if (c.kind(start) != kStringStart) return false;
    bool bytes = false;
    bool raw = false;
    // Reads the prefix letters before the opening quote. b'..' and B'..' count, while rb'..' and
    // Br'..' are excluded, because a raw literal holds no escape sequences.
    for (char ch : node_bytes(start, c.src)) {
        if (ch == '"' || ch == '\'') break;
        if (ch == 'b' || ch == 'B') bytes = true;
        if (ch == 'r' || ch == 'R') raw = true;
    }
    return bytes && !raw;
}

uint64_t count_hex_escapes_in_content(const Context& c, TSNode content) {
    uint64_t count = 0;
    for_each_child(content, [&](TSNode child) {
        if (c.kind(child) != kEscapeSequence) return true;
        const std::string_view text = c.text(child);
        // A complete \x41 is four characters, so the size test keeps only escapes with at least
        // one digit after \x or \X.
        if (text.size() > 3 && text[0] == '\\' && (text[1] == 'x' || text[1] == 'X')) ++count;
        return true;
    });
    return count;
}

struct EscapeTally {
    uint64_t escapes = 0;
    uint64_t content_bytes = 0;
};

void tally_bytes_string(const Context& c, TSNode string, EscapeTally& tally) {
    for_each_child(string, [&](TSNode child) {
        if (c.kind(child) == kStringContent) {
            tally.escapes += count_hex_escapes_in_content(c, child);
            // Measures the source span of each string_content piece, escapes included, so the
            // ratio is taken over the literal as written.
            tally.content_bytes += ts_node_end_byte(child) - ts_node_start_byte(child);
        }
        return true;
    });
}

void report_payload(Context& c, TSNode node, const EscapeTally& tally, std::string_view what) {
    // Fewer than 32 escapes never report. The zero check guards the division below.
    if (tally.escapes < 32 || tally.content_bytes == 0) return;
    // Each \xNN takes four source bytes, so the ratio is the share of content written as hex
    // escapes. Example: 40 escapes in 200 bytes give 0.8, shown as 80%. 32 escapes in 500 bytes
    // give 0.256, below the 0.3 floor, so nothing is reported.
    const float ratio = (4.0f * static_cast<float>(tally.escapes)) / static_cast<float>(tally.content_bytes);
    if (ratio < 0.3f) return;
    const float percent = ratio * 100.0f;
    char shown[64];
    // The share is rounded to a whole percent for the message.
    std::snprintf(shown, sizeof shown, "%.0f", static_cast<double>(percent));
    c.sink.emit(node, SignalKind::PayloadBytesLiteral, Severity::Warn, 0.85f,
                std::string(what) + " contains " + std::to_string(tally.escapes) + " `\\xNN` escapes (" + shown +
                    "% of content) — binary payload shape");
}

void check_payload_literal(Context& c, TSNode node) {
    const uint8_t kind = c.kind(node);
    EscapeTally tally;
    // A concatenated literal is tallied over its bytes parts only and reported once. The traversal
    // also reaches each part as a string node of its own, so a dense part can be reported again by
    // itself.
    if (kind == kConcatenatedString) {
        for_each_child(node, [&](TSNode child) {
            if (c.kind(child) == kString && string_node_is_bytes(c, child)) tally_bytes_string(c, child, tally);
            return true;
        });
        report_payload(c, node, tally, "concatenated bytes literal");
    } else if (kind == kString && string_node_is_bytes(c, node)) {
        tally_bytes_string(c, node, tally);
        report_payload(c, node, tally, "bytes literal");
    }
}

// ---------------------------------------------------------------------------
// Walks 3 and 4: decoder imports

void push_decoder_unique(std::string_view name, std::vector<std::string_view>& list) {
    // Only names found in DECODER_MODULES are kept, and the stored view is the table's own entry,
    // so the list does not point into the source.
    auto known = std::find(DECODER_MODULES.begin(), DECODER_MODULES.end(), name);
    if (known == DECODER_MODULES.end()) return;
    // Duplicates are dropped, so the list keeps the order of first import.
    if (std::find(list.begin(), list.end(), *known) == list.end()) list.push_back(*known);
}

void collect_imported_decoders(const Context& c, TSNode import, std::vector<std::string_view>& list) {
    // For from m.n import x only the root of m.n is checked. For import a.b, c as d the root of
    // each listed module is checked.
    if (c.kind(import) == kImportFromStatement) {
        if (auto module = c.get(import, c.fields.module_name))
            if (auto root = first_dotted_name_root(c, *module)) push_decoder_unique(*root, list);
        return;
    }
    for_each_child(import, [&](TSNode child) {
        std::optional<TSNode> dotted;
        if (c.kind(child) == kAliasedImport) {
            dotted = c.get(child, c.fields.name);
            // The aliased module comes from the name field, or failing that from the first
            // dotted_name child.
            if (!dotted) dotted = first_child_where(child, [&](TSNode part) { return c.kind(part) == kDottedName; });
        } else if (c.kind(child) == kDottedName) {
            dotted = child;
        }
        if (dotted)
            if (auto root = first_dotted_name_root(c, *dotted)) push_decoder_unique(*root, list);
        return true;
    });
}

std::string first_four(const std::vector<std::string_view>& list) {
    std::string out;
    // Joins at most the first four names with ", "; any later names are left out of the message.
    for (size_t i = 0; i < list.size() && i < 4; ++i) {
        if (i) out += ", ";
        out += list[i];
    }
    return out;
}

bool is_decompress_call(const Context& c, TSNode call) {
    auto function = c.get(call, c.fields.function);
    // Any object qualifies: x.decompress(...) matches on the attribute name alone, whatever x is.
    if (!function || c.kind(*function) != kAttribute) return false;
    auto attribute = c.get(*function, c.fields.attribute);
    return attribute && (c.text_is(*attribute, "decompress") || c.text_is(*attribute, "decodebytes") ||
                         c.text_is(*attribute, "decodestring") || c.text_is(*attribute, "decompressobj"));
}

// ---------------------------------------------------------------------------
// Walk 5: bytes([...]).decode()

std::optional<uint32_t> read_u32(std::string_view text) {
    // Accepts plain decimal digits only, so 0x41, -1, 1_000 and empty text all give nothing.
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(ch - '0');
        // Checking after each digit keeps value at most 0xFFFFFFFF before the next multiply by 10,
        // so the uint64_t cannot overflow.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

void check_numeric_payload(Context& c, TSNode call) {
    auto function = c.get(call, c.fields.function);
    if (!function || c.kind(*function) != kAttribute) return;
    auto attribute = c.get(*function, c.fields.attribute);
    if (!attribute || !c.text_is(*attribute, "decode")) return;
    auto inner = c.get(*function, c.fields.object);
    if (!inner || c.kind(*inner) != kCall) return;
    auto inner_function = c.get(*inner, c.fields.function);
    // The whole callee text is compared, so only a bare bytes(...) matches, not x.bytes(...).
    if (!inner_function || !c.text_is(*inner_function, "bytes")) return;
    auto inner_arguments = c.get(*inner, c.fields.arguments);
    if (!inner_arguments) return;
    auto list = first_positional_arg(c, *inner_arguments);
    // The first argument must be a list literal, so bytes(values).decode() or a tuple argument is
    // not reported.
    if (!list || c.kind(*list) != kList) return;

    uint64_t values = 0;
    bool printable = true;
    bool readable = true;
    // Every element must be a decimal integer literal. A name, an expression or a splat stops the
    // scan and suppresses the finding, and an empty list reports nothing.
    for_each_child(*list, [&](TSNode child) {
        const uint8_t kind = c.kind(child);
        if (kind == kComma || kind == kOpenBracket || kind == kCloseBracket) return true;
        std::optional<uint32_t> value;
        if (kind == kInteger) value = read_u32(c.text(child));
        if (!value) {
            readable = false;
            return false;
        }
        ++values;
        // Example: bytes([104, 105]).decode() has every value within 32..126 and is critical at
        // 0.9. A 10 among the values makes it a warning at 0.75.
        if (*value < 32 || *value > 126) printable = false;
        return true;
    });
    if (!readable || values == 0) return;
    c.sink.emit(call, SignalKind::NumericLiteralPayload, printable ? Severity::Critical : Severity::Warn,
                printable ? 0.9f : 0.75f,
                "`bytes([...]).decode()` constructs a string from " + std::to_string(values) +
                    " integer literals — numeric string obfuscation");
}

// ---------------------------------------------------------------------------
// Walk 6: frame introspection

std::optional<std::string_view> frame_introspection_name(Context& c, TSNode function) {
    // Only attribute callees count, so a function brought in by from-import and called bare is not
    // matched.
    if (c.kind(function) != kAttribute) return std::nullopt;
    const QualifiedName q = callee_qualified_name(c, function);
    for (std::string_view name : FRAME_INTROSPECTION_CALLS)
        if (q.is(name)) return name;
    return std::nullopt;
}

bool is_sys_exit(Context& c, std::optional<TSNode> function) {
    // Only the dotted form sys.exit(...) counts; a bare exit() does not.
    return function && c.kind(*function) == kAttribute && callee_qualified_name(c, *function).is("sys.exit");
}

}  // namespace

std::string_view node_text(TSNode node, std::string_view source) { return ast::node_text(node, source); }

AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index) {
    const TSLanguage* language = tree_sitter_python();
    ParsedText parsed = parse_text(language, source);
    AstOutput out;
    // The parse note is kept even when a tree exists, so a partly broken file still gets its
    // findings along with the note.
    out.parse_error = parsed.note;
    if (!parsed.tree) return out;

    // One list per walk. The six walks visit the same nodes in the same
    // order, so they share one traversal and their lists are joined in walk
    // order afterwards, which gives the findings of six separate walks.
    std::vector<Finding> walk1, walk2, walk5;
    std::vector<Finding> tail;  // walks 3, 4 and 6, reported after the traversal
    // The grammar's tables depend on nothing else: built once, read by every worker.
    static const KindTable kinds(language, kKindNames);
    static const Fields fields(language);
    Context c{source, kinds, fields, FindingSink{path, source, index, &walk1}, {}, {}};
    // Every check must be preceded by the switch to its walk's list, or its findings land in
    // whichever list was set last.
    auto sink_for = [&](std::vector<Finding>& list) { c.sink.out = &list; };

    std::optional<TSNode> exec_sink;        // walk 3
    std::optional<TSNode> decompress_call;  // walk 4
    // Walks 3 and 4 each gather the imported decoders; the lists would be equal.
    std::vector<std::string_view> decoders;
    std::vector<std::pair<TSNode, std::string_view>> frame_calls;  // walk 6
    // Set by a bare exec, eval or compile, or by sys.exit, anywhere in the file. It is read only
    // after the traversal.
    bool exit_or_exec = false;

    walk(parsed.root(), uint8_t{0}, [&](TSNode node, uint8_t flags) -> uint8_t {
        const uint8_t kind = c.kind(node);
        switch (kind) {
            case kCall: {
                sink_for(walk1);
                check_call(c, node, (flags & kGuarded) != 0);
                const bool is_sink = call_is_exec_sink(c, node);
                // Only the first exec sink and the first decompress call in traversal order are
                // kept, as the anchors of the file-level findings.
                if (!exec_sink && is_sink) exec_sink = node;
                if (!decompress_call && is_decompress_call(c, node)) decompress_call = node;
                sink_for(walk5);
                check_numeric_payload(c, node);
                auto function = c.get(node, c.fields.function);
                // A frame-introspection call is recorded rather than reported, because its
                // severity depends on exit_or_exec, which a later call may set. Such a call never
                // sets exit_or_exec itself.
                if (auto name = function ? frame_introspection_name(c, *function) : std::nullopt)
                    frame_calls.emplace_back(node, *name);
                else if (is_sink || is_sys_exit(c, function))
                    exit_or_exec = true;
                break;
            }
            case kSubscript:
                sink_for(walk1);
                check_subscript(c, node);
                break;
            case kAssignment:
                sink_for(walk1);
                check_assignment(c, node);
                break;
            case kString:
            case kConcatenatedString:
                sink_for(walk2);
                check_payload_literal(c, node);
                break;
            case kImportStatement:
            case kImportFromStatement:
                // Imports anywhere in the file, before or after the calls, feed the decoder list.
                collect_imported_decoders(c, node, decoders);
                break;
            default:
                break;
        }
        // The returned flags guard this node's descendants; the node itself was checked with the
        // flags it received.
        return child_flags(c, node, flags);
    });

    sink_for(tail);
    // Each file-level finding needs both a decoder import and the matching call somewhere in the
    // file, and is anchored at the first such call.
    if (exec_sink && !decoders.empty())
        c.sink.emit(*exec_sink, SignalKind::DecoderImportWithExec, Severity::Warn, 0.8f,
                    "file imports decoder module(s) " + first_four(decoders) +
                        " and calls `exec`/`eval`/`compile` — multi-stage payload shape");
    if (decompress_call && !decoders.empty())
        c.sink.emit(*decompress_call, SignalKind::DecoderDecompressPayload, Severity::Warn, 0.75f,
                    "file imports decoder module(s) " + first_four(decoders) +
                        " and calls `.decompress()` — embedded payload decompressed at runtime",
                    120);
    std::vector<Finding> walk6;
    sink_for(walk6);
    for (const auto& [call, name] : frame_calls) {
        std::string message = "`" + std::string(name) + "` — call-stack frame introspection";
        if (exit_or_exec) message += " — file also calls `sys.exit`/`exec`/`eval` (anti-analysis shape)";
        // Example: a frame call in a file that also calls sys.exit is critical at 0.85 and carries
        // the extra note; otherwise it is a warning at 0.7.
        c.sink.emit(call, SignalKind::FrameIntrospection, exit_or_exec ? Severity::Critical : Severity::Warn,
                    exit_or_exec ? 0.85f : 0.7f, std::move(message));
    }

    std::vector<Finding>& findings = out.findings;
    findings.reserve(walk1.size() + walk2.size() + tail.size() + walk5.size() + walk6.size());
    auto take = [&](std::vector<Finding>& list) {
        findings.insert(findings.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    };
    take(walk1);
    take(walk2);
    // tail holds walks 3 and 4, so it goes between walk 2 and walk 5.
    take(tail);
    take(walk5);
    take(walk6);
    return out;
}

}  // namespace tarnwick::ast::python
