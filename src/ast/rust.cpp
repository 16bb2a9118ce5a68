#include "ast/rust.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::ast::rust {

namespace {

// Node kinds the rules test, numbered for the kind table.
enum Kind : uint8_t {
    kOther,
    kUnsafeBlock,
    kAttributeItem,
    kInnerAttributeItem,
    kAttribute,
    kIdentifier,
    kScopedIdentifier,
    kCall,
    kGenericFunction,
    kStringLiteral,
    kStringContent,
    kRawStringLiteral,
    kPathSeparator,
    kOpenParen,
    kCloseParen,
    kComma,
    kKindCount,
};

constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "",
    "unsafe_block",
    "attribute_item",
    "inner_attribute_item",
    "attribute",
    "identifier",
    "scoped_identifier",
    "call_expression",
    "generic_function",
    "string_literal",
    "string_content",
    "raw_string_literal",
    "::",
    "(",
    ")",
    ",",
};

constexpr uint64_t kProcMacroSnippetWidth = 80;

struct State {
    std::string_view src;
    const KindTable& kinds;
    TSFieldId function, arguments;
    FindingSink sink;
    bool proc_macro_reported = false;
    bool unsafe_seen = false;
    bool is_build_rs = false;

    uint8_t kind(TSNode node) const { return kinds.of(node); }
    bool text_is(TSNode node, std::string_view expected) const { return node_text_is(node, src, expected); }
};

std::optional<TSNode> find_child_by_kind(const State& s, TSNode node, uint8_t kind) {
    return first_child_where(node, [&](TSNode child) { return s.kind(child) == kind; });
}

// The first attribute of a text whose path is exactly a procedural-macro name.
void check_attribute(State& s, TSNode item) {
    auto attribute = find_child_by_kind(s, item, kAttribute);
    if (!attribute) return;
    auto name = first_child_where(*attribute, [&](TSNode child) {
        const uint8_t kind = s.kind(child);
        return kind == kIdentifier || kind == kScopedIdentifier;
    });
    if (!name) return;
    for (std::string_view macro : PROC_MACRO_ATTRIBUTES) {
        if (!s.text_is(*name, macro)) continue;
        s.sink.emit(item, SignalKind::ProcMacroPresence, Severity::Info, 0.95f,
                    "proc-macro attribute `#[" + std::string(macro) + "]` present", kProcMacroSnippetWidth);
        s.proc_macro_reported = true;
        return;
    }
}

// Whether the identifiers of a path end in `Command`, `new` (with at least
// these two). The path's identifiers are taken from its end backwards, in
// the reverse of their source order, and only the last two are looked at, so
// a path of any length costs no more than its last segments.
bool path_ends_with_command_new(const State& s, TSNode path) {
    std::vector<TSNode> pending{path};
    std::vector<TSNode> children;
    Cursor cursor(path);
    std::optional<TSNode> last;
    while (!pending.empty()) {
        const TSNode node = pending.back();
        pending.pop_back();
        const uint8_t kind = s.kind(node);
        if (kind == kIdentifier) {
            if (!last) {
                last = node;
                continue;
            }
            return s.text_is(*last, "new") && s.text_is(node, "Command");
        }
        if (kind != kScopedIdentifier) continue;
        cursor.list_children(node, children);
        for (TSNode child : children)
            if (s.kind(child) != kPathSeparator) pending.push_back(child);
    }
    return false;
}

// The program text of a raw string literal r"..." or r#"..."#, without
// decoding; none for a text that is not valid UTF-8 or not of that shape.
std::optional<std::string_view> raw_string_program(std::string_view t) {
    if (!util::is_utf8(t) || t.size() < 2 || t[0] != 'r') return std::nullopt;
    size_t hashes = 0;
    while (1 + hashes < t.size() && t[1 + hashes] == '#') ++hashes;
    if (1 + hashes >= t.size() || t[1 + hashes] != '"') return std::nullopt;
    const size_t close = t.size() - hashes - 1;
    if (close <= hashes + 1 || t[close] != '"') return std::nullopt;
    return t.substr(hashes + 2, close - (hashes + 2));
}

// A build script's `Command::new` of a shell, a downloader or Python.
void check_build_script_call(State& s, TSNode call) {
    auto function = field(call, s.function);
    if (!function) return;
    if (s.kind(*function) == kGenericFunction) function = field(*function, s.function).value_or(*function);
    if (!path_ends_with_command_new(s, *function)) return;
    auto arguments = field(call, s.arguments);
    if (!arguments) return;
    auto program = first_child_where(*arguments, [&](TSNode child) {
        const uint8_t kind = s.kind(child);
        return kind != kOpenParen && kind != kCloseParen && kind != kComma;
    });
    if (!program) return;
    std::optional<std::string_view> text;
    switch (s.kind(*program)) {
        case kStringLiteral: {
            auto content = find_child_by_kind(s, *program, kStringContent);
            text = content ? node_text(*content, s.src) : std::string_view();
            break;
        }
        case kRawStringLiteral:
            text = raw_string_program(node_bytes(*program, s.src));
            break;
        default:
            break;
    }
    if (!text) return;
    const size_t slash = text->rfind('/');
    const std::string_view name = slash == std::string_view::npos ? *text : text->substr(slash + 1);
    auto target = std::find(BUILD_SCRIPT_SPAWN_TARGETS.begin(), BUILD_SCRIPT_SPAWN_TARGETS.end(), name);
    if (target == BUILD_SCRIPT_SPAWN_TARGETS.end()) return;
    s.sink.emit(call, SignalKind::BuildScriptShellout, Severity::Critical, 0.9f,
                "build.rs spawns `" + std::string(*target) + "` via std::process::Command");
}

}  // namespace

AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index) {
    const TSLanguage* language = tree_sitter_rust();
    ParsedText parsed = parse_text(language, source);
    AstOutput out;
    out.parse_error = parsed.note;
    if (!parsed.tree) return out;

    static const KindTable kinds(language, kKindNames);
    State s{source,
            kinds,
            field_id(language, "function"),
            field_id(language, "arguments"),
            FindingSink{path, source, index, &out.findings}};
    // A code block embedded in a document carries the document's path, so it
    // is never a build script.
    s.is_build_rs = util::file_name_bytes(path) == "build.rs";

    walk(parsed.root(), 0, [&](TSNode node, int) {
        switch (s.kind(node)) {
            case kUnsafeBlock:
                s.unsafe_seen = true;
                break;
            case kAttributeItem:
            case kInnerAttributeItem:
                if (!s.proc_macro_reported) check_attribute(s, node);
                break;
            case kCall:
                if (s.is_build_rs) check_build_script_call(s, node);
                break;
            default:
                break;
        }
        return 0;
    });
    out.unsafe_present = s.unsafe_seen;
    return out;
}

}  // namespace tarnwick::ast::rust
