/*
 * Finds the script values of YAML documents, such as CI step keys, and returns them as code
 * blocks. The text is parsed with the YAML grammar and every node is walked. Each block or flow
 * mapping is read on its own: its key/value pairs are classed by key name into run, shell, script
 * or none. The scalar spans under each code-bearing value become blocks. A "run" value takes the
 * language named by a sibling "shell" key, and the other script keys are always Bash. A failed
 * parse yields no blocks.
 */
#include "embedded/yaml.hpp"

#include <array>
#include <optional>
#include <string>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::embedded::yaml {

namespace {

// Values index kKindNames in this order; kKindCount sizes that array.
enum Kind : uint8_t {
    kOther,
    kBlockMapping,
    kFlowMapping,
    kBlockPair,
    kFlowPair,
    kPlainScalar,
    kStringScalar,
    kSingleQuoteScalar,
    kDoubleQuoteScalar,
    kBlockScalar,
    kFlowNode,
    kBlockNode,
    kFlowSequence,
    kBlockSequence,
    kBlockSequenceItem,
    kKindCount
};
constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "",
    "block_mapping",
    "flow_mapping",
    "block_mapping_pair",
    "flow_pair",
    "plain_scalar",
    "string_scalar",
    "single_quote_scalar",
    "double_quote_scalar",
    "block_scalar",
    "flow_node",
    "block_node",
    "flow_sequence",
    "block_sequence",
    "block_sequence_item",
};

// What a script key's value is analysed as.
enum class Role : uint8_t { None, Run, Shell, Script };

// Matched against key_name's output, which is lower-cased and cut at the last dot, so "RUN" and
// "steps.run" both give Run; a quoted key keeps its quotes and matches nothing.
constexpr std::pair<std::string_view, Role> kKeys[] = {
    {"run", Role::Run},        {"shell", Role::Shell},          {"script", Role::Script},
    {"command", Role::Script}, {"before_script", Role::Script}, {"after_script", Role::Script},
};

// Holds the kind table and the key and value field ids, looked up once per walk or collect call
// rather than per node.
struct Grammar {
    const TSLanguage* language = tree_sitter_yaml();
    ast::KindTable kinds{language, kKindNames};
    TSFieldId key = ast::field_id(language, "key");
    TSFieldId value = ast::field_id(language, "value");
};

// A key's name: its text trimmed, the part after its last ".", trimmed again
// and lower-cased in ASCII. A quoted key keeps its quotes.
std::string key_name(TSNode key, std::string_view text) {
    // For example " Job.Script " trims to "Job.Script", cuts to "Script" and lowers to "script".
    std::string_view name = trim_space(ast::node_text(key, text));
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = trim_space(name.substr(dot + 1));
    return util::ascii_lower(name);
}

Role role_of(std::string_view name) {
    for (const auto& [key, role] : kKeys)
        if (key == name) return role;
    return Role::None;
}

// An iterative depth-first walk with an explicit stack: children are pushed in reverse, so spans
// come out in document order. Only scalars yield spans, and only nodes, sequences and their items
// are entered. A nested mapping is left to walk().
void collect_with(const Grammar& g, TSNode node, std::string_view text, std::vector<std::pair<uint64_t, uint64_t>>& spans) {
    std::vector<TSNode> stack{node};
    std::vector<TSNode> children;
    ast::Cursor cursor(node);
    while (!stack.empty()) {
        TSNode n = stack.back();
        stack.pop_back();
        const uint64_t start = ts_node_start_byte(n);
        // Clamped so a node ending past the text cannot make a span reach beyond it.
        const uint64_t end = std::min<uint64_t>(ts_node_end_byte(n), text.size());
        switch (g.kinds.of(n)) {
            case kPlainScalar:
            case kStringScalar:
            case kSingleQuoteScalar:
            case kDoubleQuoteScalar:
                spans.emplace_back(start, end);
                break;
            case kBlockScalar: {
                // From the line after the "|" or ">" indicator line.
                const size_t lf = start < end ? text.substr(start, end - start).find('\n') : std::string_view::npos;
                if (lf != std::string_view::npos && start + lf + 1 < end) spans.emplace_back(start + lf + 1, end);
                break;
            }
            case kFlowNode:
            case kBlockNode:
            case kFlowSequence:
            case kBlockSequence:
            case kBlockSequenceItem:
                cursor.list_children(n, children);
                for (size_t i = children.size(); i-- > 0;)
                    if (ts_node_is_named(children[i])) stack.push_back(children[i]);
                break;
            default:
                break;
        }
    }
}

struct Pair {
    Role role;
    TSNode value;
};

// Steps of one mapping: its pairs with a key and a value, the run language,
// then the blocks of the script keys in pair order.
void mapping_blocks(const Grammar& g, TSNode mapping, std::string_view text, std::vector<EmbeddedBlock>& out) {
    std::vector<Pair> pairs;
    ast::for_each_child(mapping, [&](TSNode child) {
        const uint8_t kind = g.kinds.of(child);
        if (kind != kBlockPair && kind != kFlowPair) return true;
        std::optional<TSNode> key = ast::field(child, g.key);
        std::optional<TSNode> value = ast::field(child, g.value);
        if (key && value) pairs.push_back({role_of(key_name(*key, text)), *value});
        return true;
    });
    // Only the first shell key counts. Its raw text, quotes included, is given to from_fence_info;
    // when that names no language, run stays Bash.
    bool has_run = false;
    Language run_language = Language::Bash;
    const Pair* shell = nullptr;
    for (const Pair& p : pairs) {
        if (p.role == Role::Run) has_run = true;
        if (p.role == Role::Shell && !shell) shell = &p;
    }
    if (has_run && shell) {
        std::string_view value = ast::node_text(shell->value, text);
        if (std::optional<Language> named = language::from_fence_info(value)) run_language = *named;
    }
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const Pair& p : pairs) {
        Language language = Language::Bash;
        // When a run key is present, shell holds a language name rather than code and is skipped.
        // Without run, a shell value is analysed as Bash.
        if (p.role == Role::None || (p.role == Role::Shell && has_run)) continue;
        if (p.role == Role::Run) language = run_language;
        spans.clear();
        collect_with(g, p.value, text, spans);
        // Zero-width spans are dropped, since a block needs end > start.
        for (const auto& [start, end] : spans)
            if (start < end) out.push_back({start, end, language});
    }
}

}  // namespace

void collect(TSNode node, std::string_view text, std::vector<std::pair<uint64_t, uint64_t>>& spans) {
    collect_with(Grammar(), node, text, spans);
}

void walk(TSNode root, std::string_view text, std::vector<EmbeddedBlock>& out) {
    const Grammar g;
    TreeWalk tree(root);
    do {
        TSNode node = tree.node();
        const uint8_t kind = g.kinds.of(node);
        if (kind == kBlockMapping || kind == kFlowMapping) mapping_blocks(g, node, text, out);
        // Descending everywhere lets mappings nested inside values, like a list of steps, be read
        // as their own mappings.
        tree.advance(true);
    } while (!tree.done());
}

std::vector<EmbeddedBlock> extract(std::string_view text) {
    std::vector<EmbeddedBlock> out;
    ast::ParsedText parsed = ast::parse_text(tree_sitter_yaml(), text);
    if (!parsed.tree) return out;
    walk(parsed.root(), text, out);
    return out;
}

}  // namespace tarnwick::embedded::yaml
