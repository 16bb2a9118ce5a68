#include "ast/typescript.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::ast::typescript {

namespace {

// Node kinds the rules test, numbered for the kind table.
enum Kind : uint8_t {
    kOther,
    kCall,
    kNew,
    kArguments,
    kMember,
    kBinary,
    kParenthesized,
    kYield,
    kVariableDeclarator,
    kFunctionDeclaration,
    kFunction,
    kFunctionExpression,
    kArrowFunction,
    kGenerator,
    kGeneratorDeclaration,
    kRequiredParameter,
    kOptionalParameter,
    kTypeAnnotation,
    kIdentifier,
    kPropertyIdentifier,
    kImport,
    kString,
    kTemplateString,
    kTemplateSubstitution,
    kStringFragment,
    kTrue,
    kFalse,
    kNull,
    kUndefined,
    kNumber,
    kRegex,
    kNewKeyword,
    kYieldKeyword,
    kStar,
    kOpenParen,
    kCloseParen,
    kComma,
    kKindCount,
};

constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "",
    "call_expression",
    "new_expression",
    "arguments",
    "member_expression",
    "binary_expression",
    "parenthesized_expression",
    "yield_expression",
    "variable_declarator",
    "function_declaration",
    "function",
    "function_expression",
    "arrow_function",
    "generator_function",
    "generator_function_declaration",
    "required_parameter",
    "optional_parameter",
    "type_annotation",
    "identifier",
    "property_identifier",
    "import",
    "string",
    "template_string",
    "template_substitution",
    "string_fragment",
    "true",
    "false",
    "null",
    "undefined",
    "number",
    "regex",
    "new",
    "yield",
    "*",
    "(",
    ")",
    ",",
};

struct Fields {
    TSFieldId function, arguments, constructor, object, property, left, op, right, name, value, parameters, parameter,
        body;

    explicit Fields(const TSLanguage* language)
        : function(field_id(language, "function")),
          arguments(field_id(language, "arguments")),
          constructor(field_id(language, "constructor")),
          object(field_id(language, "object")),
          property(field_id(language, "property")),
          left(field_id(language, "left")),
          op(field_id(language, "operator")),
          right(field_id(language, "right")),
          name(field_id(language, "name")),
          value(field_id(language, "value")),
          parameters(field_id(language, "parameters")),
          parameter(field_id(language, "parameter")),
          body(field_id(language, "body")) {}
};

// The kind and field tables of the TypeScript and TSX grammars, built once.
struct Tables {
    KindTable kinds;
    Fields fields;
};

const Tables& tables_for(const TSLanguage* language) {
    static const Tables typescript{KindTable(tree_sitter_typescript(), kKindNames), Fields(tree_sitter_typescript())};
    static const Tables tsx{KindTable(tree_sitter_tsx(), kKindNames), Fields(tree_sitter_tsx())};
    return language == tree_sitter_tsx() ? tsx : typescript;
}

constexpr std::string_view kAnonymous = "<anonymous>";

// Texts of names, pointing into the analysed source.
using NameSet = std::unordered_set<std::string_view>;

struct Context {
    std::string_view src;
    const KindTable& kinds;
    const Fields& fields;
    FindingSink sink;
    NameSet tag_functions;  // functions whose first parameter is a strings array and whose body decodes
    NameSet data_uris;      // variables initialised with a "data:" string
    NameSet stacks;         // variables initialised with `new Error().stack`
    // Generator names as shown in messages, by name node: each name is read
    // and shortened once, however many yields report it.
    std::unordered_map<const void*, std::string> generator_names;

    uint8_t kind(TSNode node) const { return kinds.of(node); }
    std::optional<TSNode> get(TSNode node, TSFieldId id) const { return field(node, id); }
    std::string_view text(TSNode node) const { return typescript::node_text(node, src); }
    bool text_is(TSNode node, std::string_view expected) const { return node_text_is(node, src, expected); }
};

// ---------------------------------------------------------------------------
// Supporting routines

// The field's child, else the child at `index` among all children.
std::optional<TSNode> field_or_child(const Context& c, TSNode node, TSFieldId id, size_t index) {
    if (auto child = c.get(node, id)) return child;
    size_t at = 0;
    return first_child_where(node, [&](TSNode) { return at++ == index; });
}

std::optional<TSNode> first_child(TSNode node) {
    return first_child_where(node, [](TSNode) { return true; });
}

std::optional<TSNode> first_child_of_kind(const Context& c, TSNode node, uint8_t kind) {
    return first_child_where(node, [&](TSNode child) { return c.kind(child) == kind; });
}

bool is_positional(const Context& c, TSNode child) {
    const uint8_t kind = c.kind(child);
    return kind != kOpenParen && kind != kCloseParen && kind != kComma;
}

// The first and the last argument of an argument list; comments and spreads
// count as arguments. One pass of a cursor over the list.
std::optional<TSNode> first_positional(const Context& c, TSNode arguments) {
    return first_child_where(arguments, [&](TSNode child) { return is_positional(c, child); });
}

std::optional<TSNode> last_positional(const Context& c, TSNode arguments) {
    std::optional<TSNode> last;
    for_each_child(arguments, [&](TSNode child) {
        if (is_positional(c, child)) last = child;
        return true;
    });
    return last;
}

// The argument list of a call or `new`: the field, else the first child of
// kind `arguments`.
std::optional<TSNode> argument_list(const Context& c, TSNode node) {
    if (auto arguments = c.get(node, c.fields.arguments)) return arguments;
    return first_child_of_kind(c, node, kArguments);
}

std::optional<TSNode> new_constructor(const Context& c, TSNode node) {
    if (auto constructor = c.get(node, c.fields.constructor)) return constructor;
    return first_child_where(node, [&](TSNode child) {
        const uint8_t kind = c.kind(child);
        return kind != kNewKeyword && kind != kArguments;
    });
}

bool template_has_substitution(const Context& c, TSNode node) {
    return first_child_of_kind(c, node, kTemplateSubstitution).has_value();
}

bool is_string_literal(const Context& c, TSNode node) {
    const uint8_t kind = c.kind(node);
    return kind == kString || (kind == kTemplateString && !template_has_substitution(c, node));
}

bool is_literal_expression(const Context& c, TSNode node) {
    switch (c.kind(node)) {
        case kTrue: case kFalse: case kNull: case kUndefined: case kNumber: case kRegex: case kString:
            return true;
        case kTemplateString:
            return !template_has_substitution(c, node);
        default:
            return false;
    }
}

// A template with a substitution, or a chain of `+` with a string or
// template operand anywhere in it (parenthesised operands are not looked into).
bool looks_concatenated_string(const Context& c, TSNode node) {
    std::vector<TSNode> pending{node};
    while (!pending.empty()) {
        const TSNode at = pending.back();
        pending.pop_back();
        const uint8_t kind = c.kind(at);
        if (kind == kTemplateString) {
            if (template_has_substitution(c, at)) return true;
            continue;
        }
        if (kind != kBinary) continue;
        auto op = field_or_child(c, at, c.fields.op, 1);
        if (!op || !c.text_is(*op, "+")) continue;
        auto left = field_or_child(c, at, c.fields.left, 0);
        auto right = field_or_child(c, at, c.fields.right, 2);
        if (left && (c.kind(*left) == kString || c.kind(*left) == kTemplateString)) return true;
        if (right && is_string_literal(c, *right)) return true;
        if (right) pending.push_back(*right);
        if (left) pending.push_back(*left);
    }
    return false;
}

// Whether the dotted name of an identifier or member chain equals `expected`
// (a short dotted name). Matches from the last property down the chain, so a
// chain is followed only as far as the expected name reaches and no part of
// it is copied.
bool dotted_name_is(const Context& c, TSNode node, std::string_view expected) {
    for (;;) {
        const uint8_t kind = c.kind(node);
        if (kind == kIdentifier || kind == kPropertyIdentifier) return c.text_is(node, expected);
        if (kind != kMember) return false;
        auto object = c.get(node, c.fields.object);
        auto property = c.get(node, c.fields.property);
        if (!object || !property) return false;
        const std::string_view last = node_bytes(*property, c.src);
        if (last.size() + 1 > expected.size()) return false;
        const size_t dot = expected.size() - last.size() - 1;
        if (expected[dot] != '.' || expected.substr(dot + 1) != last) return false;
        expected = expected.substr(0, dot);
        node = *object;
    }
}

// The first child that is not a parenthesis, for as many parentheses as are nested.
std::optional<TSNode> unparenthesize(const Context& c, TSNode node) {
    while (c.kind(node) == kParenthesized) {
        auto inner = first_child_where(node, [&](TSNode child) {
            const uint8_t kind = c.kind(child);
            return kind != kOpenParen && kind != kCloseParen;
        });
        if (!inner) return std::nullopt;
        node = *inner;
    }
    return node;
}

// `new Error()`, `new TypeError()` and the like, in any parentheses.
bool is_new_error_expression(const Context& c, TSNode node) {
    auto inner = unparenthesize(c, node);
    if (!inner || c.kind(*inner) != kNew) return false;
    auto constructor = new_constructor(c, *inner);
    return constructor && c.kind(*constructor) == kIdentifier && c.text(*constructor).ends_with("Error");
}

// `new Error().stack`, in parentheses or as an operand of `||` or `??`.
bool expression_is_error_stack(const Context& c, TSNode node) {
    std::vector<TSNode> pending{node};
    while (!pending.empty()) {
        auto at = unparenthesize(c, pending.back());
        pending.pop_back();
        if (!at) continue;
        const uint8_t kind = c.kind(*at);
        if (kind == kMember) {
            auto property = c.get(*at, c.fields.property);
            auto object = c.get(*at, c.fields.object);
            if (property && object && c.text_is(*property, "stack") && is_new_error_expression(c, *object))
                return true;
        } else if (kind == kBinary) {
            auto op = c.get(*at, c.fields.op);
            if (!op || !(c.text_is(*op, "||") || c.text_is(*op, "??"))) continue;
            if (auto right = c.get(*at, c.fields.right)) pending.push_back(*right);
            if (auto left = c.get(*at, c.fields.left)) pending.push_back(*left);
        }
    }
    return false;
}

// A string or template whose first text fragment starts with the bytes
// "data:" (compared as bytes: a runtime reads past a stray invalid byte later
// in the specifier, so its validity must not hide the prefix).
bool specifier_starts_with_data_uri(const Context& c, TSNode node) {
    const uint8_t kind = c.kind(node);
    if (kind != kString && kind != kTemplateString) return false;
    auto fragment = first_child_of_kind(c, node, kStringFragment);
    return fragment && node_bytes(*fragment, c.src).starts_with("data:");
}

bool is_function_value(uint8_t kind) {
    return kind == kFunction || kind == kFunctionExpression || kind == kArrowFunction;
}

// The parameter half of the tag-function test: the first parameter is named
// `strings` or typed as a TemplateStringsArray. The body half is decided in
// the collecting walk, bottom-up.
bool first_parameter_is_template_strings(const Context& c, TSNode function) {
    if (auto parameters = c.get(function, c.fields.parameters)) {
        auto first = first_positional(c, *parameters);
        if (!first) return false;
        switch (c.kind(*first)) {
            case kIdentifier:
                return c.text_is(*first, "strings");
            case kRequiredParameter:
            case kOptionalParameter:
                return first_child_where(*first, [&](TSNode child) {
                           const uint8_t kind = c.kind(child);
                           if (kind == kIdentifier) return c.text_is(child, "strings");
                           return kind == kTypeAnnotation &&
                                  c.text(child).find("TemplateStringsArray") != std::string_view::npos;
                       }).has_value();
            default:
                return false;
        }
    }
    auto parameter = c.get(function, c.fields.parameter);
    return parameter && c.kind(*parameter) == kIdentifier && c.text_is(*parameter, "strings");
}

// A node that by itself decodes: `.fromCharCode`, `.reverse`, or a call of
// parseInt, atob, Buffer.from or String.fromCharCode.
bool is_decode_op(const Context& c, TSNode node) {
    const uint8_t kind = c.kind(node);
    if (kind == kMember) {
        auto property = c.get(node, c.fields.property);
        return property && (c.text_is(*property, "fromCharCode") || c.text_is(*property, "reverse"));
    }
    if (kind != kCall) return false;
    auto function = c.get(node, c.fields.function);
    if (!function) return false;
    switch (c.kind(*function)) {
        case kIdentifier:
            return c.text_is(*function, "parseInt") || c.text_is(*function, "atob");
        case kMember:
            return dotted_name_is(c, *function, "Buffer.from") || dotted_name_is(c, *function, "String.fromCharCode");
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// The walk

// A cursor walk that reports entering and leaving each node, so a node's
// answer can depend on its whole subtree. Depth is held by the cursor and by
// the caller's own stack, never by recursion.
template <class Enter, class Leave>
void walk_in_and_out(TSNode root, Enter&& enter, Leave&& leave) {
    struct OwnedCursor {
        TSTreeCursor cursor;
        ~OwnedCursor() { ts_tree_cursor_delete(&cursor); }
    } owned{ts_tree_cursor_new(root)};
    TSTreeCursor* cursor = &owned.cursor;
    for (;;) {
        enter(ts_tree_cursor_current_node(cursor));
        if (ts_tree_cursor_goto_first_child(cursor)) continue;
        for (;;) {
            leave(ts_tree_cursor_current_node(cursor));
            if (ts_tree_cursor_goto_next_sibling(cursor)) break;
            if (!ts_tree_cursor_goto_parent(cursor)) return;
        }
    }
}

// What the checks know of a node's ancestors, as indexes into a list of name
// nodes (0: none): the name of the nearest generator (none: anonymous) and,
// for the direct children of a declarator, the declarator's name. Names are
// read only when a yield is reported: a declarator's name may be a pattern
// holding further declarators, and reading each level's text would go over
// the same bytes again and again.
struct Ancestry {
    uint32_t generator = 0;
    uint32_t declarator = 0;
};

// A node a check looks at (a yield, call or `new`), with its ancestry.
struct Candidate {
    TSNode node;
    uint32_t generator;
};

struct Collected {
    std::vector<Candidate> candidates;
    std::vector<TSNode> names{TSNode{}};  // index 0 stands for none
};

// One walk fills the three name sets and lists, in pre-order, the nodes the
// checks look at; the checks need the complete name sets, so they run over
// that list afterwards. Whether a candidate tag function's body holds a
// decode operation is read off a running count of the decode operations
// seen: the body's subtree holds one when the count grew between entering
// and leaving the body. Frames are kept small: one is pushed per node.
Collected collect(Context& c, TSNode root) {
    enum Watch : uint8_t { kNothing, kDeclaredFunction, kBody };
    struct Frame {
        uint64_t decodes_before = 0;
        // A child this node waits for (by node id): the function value of a
        // declarator, or the body of a tag-function candidate.
        const void* watched = nullptr;
        std::string_view name;
        // This node is the body of a tag-function candidate of that name.
        std::string_view body_of;
        // What this node's children know of their ancestors.
        Ancestry children;
        Watch watch = kNothing;
        bool is_body = false;
    };
    std::vector<Frame> frames;
    Collected out;
    uint64_t decodes = 0;

    auto name_index = [&](std::optional<TSNode> name) -> uint32_t {
        if (!name) return 0;
        out.names.push_back(*name);
        return static_cast<uint32_t>(out.names.size() - 1);
    };
    auto watch_body = [&](Frame& frame, TSNode function, std::string_view name) {
        if (!first_parameter_is_template_strings(c, function)) return;
        if (auto body = c.get(function, c.fields.body)) {
            frame.watch = kBody;
            frame.watched = body->id;
            frame.name = name;
        }
    };

    walk_in_and_out(
        root,
        [&](TSNode node) {
            const Frame* parent = frames.empty() ? nullptr : &frames.back();
            const Ancestry ancestry = parent ? parent->children : Ancestry{};
            Frame frame;
            frame.decodes_before = decodes;
            if (parent && parent->watch != kNothing && parent->watched == node.id) {
                if (parent->watch == kBody) {
                    frame.is_body = true;
                    frame.body_of = parent->name;
                } else {
                    watch_body(frame, node, parent->name);
                }
            }
            const uint8_t kind = c.kind(node);
            if (kind == kYield || kind == kCall || kind == kNew) out.candidates.push_back({node, ancestry.generator});
            frame.children.generator = ancestry.generator;
            if (kind == kFunctionDeclaration) {
                if (auto name = c.get(node, c.fields.name)) watch_body(frame, node, c.text(*name));
            } else if (kind == kGeneratorDeclaration) {
                frame.children.generator = name_index(c.get(node, c.fields.name));
            } else if (kind == kGenerator) {
                frame.children.generator = ancestry.declarator;
            } else if (kind == kVariableDeclarator) {
                auto name = c.get(node, c.fields.name);
                frame.children.declarator = name_index(name);
                auto value = c.get(node, c.fields.value);
                if (name && value && c.kind(*name) == kIdentifier) {
                    const std::string_view text = c.text(*name);
                    if (is_function_value(c.kind(*value))) {
                        frame.watch = kDeclaredFunction;
                        frame.watched = value->id;
                        frame.name = text;
                    }
                    if (specifier_starts_with_data_uri(c, *value)) c.data_uris.insert(text);
                    if (expression_is_error_stack(c, *value)) c.stacks.insert(text);
                }
            }
            if (is_decode_op(c, node)) ++decodes;
            frames.push_back(frame);
        },
        [&](TSNode) {
            const Frame& frame = frames.back();
            if (frame.is_body && decodes > frame.decodes_before) c.tag_functions.insert(frame.body_of);
            frames.pop_back();
        });
    return out;
}


std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

void check_yield(Context& c, TSNode node, std::optional<TSNode> generator_name) {
    auto value = first_child_where(node, [&](TSNode child) {
        const uint8_t kind = c.kind(child);
        return kind != kStar && kind != kYieldKeyword;
    });
    if (!value || (c.kind(*value) != kArrowFunction && c.kind(*value) != kFunctionExpression)) return;
    std::string_view generator = kAnonymous;
    if (generator_name) {
        auto [it, added] = c.generator_names.try_emplace(generator_name->id);
        if (added) it->second = finding::message_name(c.text(*generator_name));
        generator = it->second;
    }
    c.sink.emit(node, SignalKind::GeneratorYieldCallable, Severity::Warn, 0.8f,
                "generator `" + std::string(generator) +
                    "` yields a callable — `next().value()` invokes the yielded function (state-machine pattern)");
}

void emit_function_ctor(Context& c, TSNode at, TSNode argument) {
    if (is_literal_expression(c, argument)) return;
    c.sink.emit(at, SignalKind::DynamicExecution, Severity::Critical,
                looks_concatenated_string(c, argument) ? 0.9f : 0.75f,
                "`Function(...)` called with a non-literal body");
}

// An identifier known as a stack name, or another expression that reads
// `new Error().stack`.
bool holds_error_stack(const Context& c, TSNode node) {
    if (c.kind(node) == kIdentifier) return c.stacks.contains(c.text(node));
    return expression_is_error_stack(c, node);
}

std::optional<std::string_view> probe_method(const Context& c, TSNode property) {
    for (std::string_view method : ERROR_STACK_PROBE_METHODS)
        if (c.text_is(property, method)) return method;
    return std::nullopt;
}

// `stack.includes(...)` and the like on a call-stack text; also
// `re.test(stack)`, the one probe method that takes the text as its argument.
bool check_stack_probe(Context& c, TSNode call, TSNode callee, TSNode arguments) {
    if (c.kind(callee) != kMember) return false;
    auto property = c.get(callee, c.fields.property);
    if (!property) return false;
    auto method = probe_method(c, *property);
    if (!method) return false;
    auto object = c.get(callee, c.fields.object);
    bool probe = object && holds_error_stack(c, *object);
    if (!probe && *method == "test" && c.kind(arguments) == kArguments) {
        auto first = first_positional(c, arguments);
        probe = first && holds_error_stack(c, *first);
    }
    if (!probe) return false;
    c.sink.emit(call, SignalKind::ErrorStackInspection, Severity::Warn, 0.85f,
                quoted(*method) +
                    " called on `new Error().stack` — string-matching the call stack is the structural shape of "
                    "sandbox/analyzer detection");
    return true;
}

void check_import(Context& c, TSNode call, TSNode specifier) {
    if (specifier_starts_with_data_uri(c, specifier) ||
        (c.kind(specifier) == kIdentifier && c.data_uris.contains(c.text(specifier)))) {
        c.sink.emit(call, SignalKind::DataUriImport, Severity::Critical, 0.95f,
                    "`import(...)` specifier is a `data:` URI — executes arbitrary code without touching disk");
        return;
    }
    if (is_literal_expression(c, specifier)) return;
    c.sink.emit(call, SignalKind::DynamicImport, Severity::Warn, looks_concatenated_string(c, specifier) ? 0.8f : 0.65f,
                "dynamic `import(...)` with a non-literal specifier");
}

void check_named_call(Context& c, TSNode call, TSNode callee, TSNode arguments, TSNode first) {
    const bool literal = is_literal_expression(c, first);
    if (c.text_is(callee, "eval")) {
        if (!literal)
            c.sink.emit(call, SignalKind::DynamicExecution, Severity::Critical,
                        looks_concatenated_string(c, first) ? 0.9f : 0.75f,
                        "`eval` called with a non-literal expression");
    } else if (c.text_is(callee, "atob")) {
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Warn, 0.75f,
                    literal ? "`atob` decodes a base64 literal — value is hidden in source"
                            : "`atob` decodes a base64 value at runtime — common step before dynamic fetch or eval");
    } else if (c.text_is(callee, "btoa")) {
        c.sink.emit(call, SignalKind::DynamicExecution, Severity::Info, 0.55f,
                    "`btoa` encodes a value as base64 at runtime — used in exfiltration patterns");
    } else if (c.text_is(callee, "require")) {
        if (!literal)
            c.sink.emit(call, SignalKind::DynamicImport, Severity::Warn,
                        looks_concatenated_string(c, first) ? 0.8f : 0.6f,
                        "`require` called with a non-literal specifier");
    } else if (c.text_is(callee, "Function")) {
        // The body is the last argument; those before it name parameters.
        emit_function_ctor(c, call, *last_positional(c, arguments));
    } else if (c.text_is(callee, "setTimeout") || c.text_is(callee, "setInterval")) {
        if (is_string_literal(c, first))
            c.sink.emit(call, SignalKind::DynamicExecution, Severity::Warn, 0.75f,
                        quoted(c.text(callee)) + " called with a string argument — string form evaluates as code");
    }
}

void check_call(Context& c, TSNode call) {
    auto callee = c.get(call, c.fields.function);
    if (!callee) callee = first_child(call);
    auto arguments = argument_list(c, call);
    if (!callee || !arguments) return;
    if (check_stack_probe(c, call, *callee, *arguments)) return;

    // A tagged template: only a decoding tag function is reported.
    if (c.kind(*arguments) == kTemplateString) {
        if (c.kind(*callee) == kIdentifier && c.tag_functions.contains(c.text(*callee))) {
            c.sink.emit(call, SignalKind::TagFunctionDeobfuscator, Severity::Critical, 0.9f,
                        "tagged template uses tag function " + quoted(c.text(*callee)) +
                            " whose body decodes its template strings — payload is hidden in the literal");
        }
        return;
    }

    const std::optional<TSNode> first = first_positional(c, *arguments);
    switch (c.kind(*callee)) {
        case kImport:
            if (first) check_import(c, call, *first);
            break;
        case kIdentifier:
            if (first) check_named_call(c, call, *callee, *arguments, *first);
            break;
        case kMember:
            if (dotted_name_is(c, *callee, "process.binding"))
                c.sink.emit(call, SignalKind::DynamicAttribute, Severity::Warn, 0.8f,
                            "`process.binding(...)` reaches Node internal bindings");
            break;
        default:
            break;
    }
}

std::optional<std::string_view> proxy_global_target(const Context& c, TSNode target) {
    const uint8_t kind = c.kind(target);
    for (size_t i = 0; i < PROXY_GLOBAL_TARGETS.size(); ++i) {
        const std::string_view name = PROXY_GLOBAL_TARGETS[i];
        const bool matches = i < PROXY_GLOBAL_IDENTIFIERS ? kind == kIdentifier && c.text_is(target, name)
                                                          : kind == kMember && dotted_name_is(c, target, name);
        if (matches) return name;
    }
    return std::nullopt;
}

void check_new(Context& c, TSNode node) {
    auto constructor = new_constructor(c, node);
    if (!constructor || c.kind(*constructor) != kIdentifier) return;
    auto arguments = argument_list(c, node);
    if (!arguments) return;
    auto first = first_positional(c, *arguments);
    if (!first) return;
    if (c.text_is(*constructor, "Function")) {
        emit_function_ctor(c, node, *last_positional(c, *arguments));
    } else if (c.text_is(*constructor, "Proxy")) {
        if (auto name = proxy_global_target(c, *first))
            c.sink.emit(node, SignalKind::ProxyGlobalHijack, Severity::Critical, 0.9f,
                        "`new Proxy(" + std::string(*name) +
                            ", ...)` interposes on a global object — every property read goes through the handler");
    }
}

}  // namespace

const TSLanguage* grammar_for(const Path& path) {
    std::string_view name = util::file_name_bytes(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        std::string_view ext = name.substr(dot + 1);
        if (ext == "tsx" || ext == "jsx") return tree_sitter_tsx();
    }
    return tree_sitter_typescript();
}

std::string_view node_text(TSNode node, std::string_view source) { return ast::node_text(node, source); }

AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index) {
    const TSLanguage* language = grammar_for(path);
    ParsedText parsed = parse_text(language, source);
    AstOutput out;
    out.parse_error = parsed.note;
    if (!parsed.tree) return out;

    const Tables& tables = tables_for(language);
    Context c{source, tables.kinds, tables.fields,
              FindingSink{path, source, index, &out.findings}, {}, {}, {}};
    const Collected collected = collect(c, parsed.root());
    for (const Candidate& candidate : collected.candidates) {
        switch (c.kind(candidate.node)) {
            case kYield:
                check_yield(c, candidate.node,
                            candidate.generator ? std::optional(collected.names[candidate.generator]) : std::nullopt);
                break;
            case kCall:
                check_call(c, candidate.node);
                break;
            default:
                check_new(c, candidate.node);
                break;
        }
    }
    return out;
}

}  // namespace tarnwick::ast::typescript
