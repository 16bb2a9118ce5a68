#include "ast/bash.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::ast::bash {

namespace {

// Node kinds the rules test, numbered for the kind table.
enum Kind : uint8_t {
    kOther,
    kCommand,
    kCommandName,
    kPipeline,
    kWord,
    kString,
    kRawString,
    kAnsiCString,
    kConcatenation,
    kSimpleExpansion,
    kExpansion,
    kCommandSubstitution,
    kProcessSubstitution,
    kArithmeticExpansion,
    kFileRedirect,
    kFunctionDefinition,
    kVariableAssignment,
    kKindCount,
};

constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "",
    "command",
    "command_name",
    "pipeline",
    "word",
    "string",
    "raw_string",
    "ansi_c_string",
    "concatenation",
    "simple_expansion",
    "expansion",
    "command_substitution",
    "process_substitution",
    "arithmetic_expansion",
    "file_redirect",
    "function_definition",
    "variable_assignment",
};

// Built once: the table only reads the grammar's static symbol names, and the
// prose of a document calls the analyser once per line.
const KindTable& kind_table() {
    static const KindTable table(tree_sitter_bash(), kKindNames);
    return table;
}

struct Fields {
    TSFieldId name, value, destination;

    explicit Fields(const TSLanguage* language)
        : name(field_id(language, "name")),
          value(field_id(language, "value")),
          destination(field_id(language, "destination")) {}
};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::vector<size_t> find_all(std::string_view text, std::string_view pattern) {
    std::vector<size_t> hits;
    for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1))
        hits.push_back(at);
    return hits;
}

// Whether one of the sorted `hits` of a pattern of `length` bytes lies wholly in [start, end).
bool holds(const std::vector<size_t>& hits, size_t length, size_t start, size_t end) {
    auto it = std::lower_bound(hits.begin(), hits.end(), start);
    return it != hits.end() && *it + length <= end;
}

// What the checks ask of node texts, answered from one pass over the whole
// text. Nested substitutions make every enclosing string's text hold all the
// text inside it, so validating or searching each node's own text would read
// the innermost bytes once per level; here a node costs a binary search.
class TextFacts {
public:
    explicit TextFacts(std::string_view text) : text_(text) {
        if (!util::is_utf8(text)) find_invalid_bytes();
        for (size_t row = 0; row < DESTRUCTIVE_PATTERNS.size(); ++row)
            destructive_[row] = find_all(text, DESTRUCTIVE_PATTERNS[row].pattern);
        std::string lowered(text);
        for (char& ch : lowered)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        tcp_ = find_all(lowered, kTcp);
        udp_ = find_all(lowered, kUdp);
    }

    // Whether text[start, end) is valid UTF-8 on its own.
    bool is_utf8(size_t start, size_t end) const {
        if (start >= end) return true;
        if (is_continuation(text_[start])) return false;  // starts inside a character or on a stray byte
        auto it = std::lower_bound(invalid_.begin(), invalid_.end(), start);
        if (it != invalid_.end() && *it < end) return false;
        // Ends inside a character.
        return end >= text_.size() || !is_continuation(text_[end]) ||
               std::binary_search(invalid_.begin(), invalid_.end(), end);
    }

    // The first destructive pattern occurring in text[start, end).
    const DestructivePattern* destructive(size_t start, size_t end) const {
        for (size_t row = 0; row < DESTRUCTIVE_PATTERNS.size(); ++row)
            if (holds(destructive_[row], DESTRUCTIVE_PATTERNS[row].pattern.size(), start, end))
                return &DESTRUCTIVE_PATTERNS[row];
        return nullptr;
    }

    // "tcp" or "udp" when text[start, end), ASCII letters lowered, holds "/dev/tcp/" or "/dev/udp/".
    std::optional<std::string_view> socket(size_t start, size_t end) const {
        if (holds(tcp_, kTcp.size(), start, end)) return "tcp";
        if (holds(udp_, kUdp.size(), start, end)) return "udp";
        return std::nullopt;
    }

private:
    static constexpr std::string_view kTcp = "/dev/tcp/";
    static constexpr std::string_view kUdp = "/dev/udp/";

    // Decodes the text from its start, a valid sequence at a time; a byte
    // that starts none is invalid and decoding resumes after it. A span is
    // valid UTF-8 exactly when it starts and ends on the boundaries of this
    // decoding and holds no invalid byte.
    void find_invalid_bytes() {
        size_t i = 0;
        while (i < text_.size()) {
            const auto lead = static_cast<unsigned char>(text_[i]);
            if (lead < 0x80) {
                ++i;
                continue;
            }
            const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
                                  : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                 : 0;
            if (length && i + length <= text_.size() && util::is_utf8(text_.substr(i, length))) {
                i += length;
            } else {
                invalid_.push_back(i);
                ++i;
            }
        }
    }

    std::string_view text_;
    std::vector<size_t> invalid_;  // sorted offsets of the invalid bytes
    std::array<std::vector<size_t>, DESTRUCTIVE_PATTERNS.size()> destructive_;
    std::vector<size_t> tcp_, udp_;
};

// The normalised text of a word as far as any rule needs it: its first
// kKeep + 1 bytes. Every name and option the rules compare with is shorter
// than kKeep, so a text cut there equals none of them and "longer than a
// prefix" tests stay exact, and a huge word costs no more than a short one.
constexpr size_t kKeep = 64;

struct WordText {
    std::string head;

    bool full() const { return head.size() > kKeep; }
    void push(char ch) {
        if (!full()) head += ch;
    }
    void append(std::string_view part) {
        if (!full()) head.append(part.substr(0, kKeep + 1 - head.size()));
    }
    bool is(std::string_view name) const { return head == name; }
    bool extends(std::string_view prefix) const { return head.size() > prefix.size() && head.starts_with(prefix); }
};

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

// Everything one analysis shares between its rules.
struct Context {
    std::string_view src;
    const KindTable& kinds;
    Fields fields;
    FindingSink sink;
    TextFacts facts;

    uint8_t kind(TSNode node) const { return kinds.of(node); }
    std::optional<TSNode> get(TSNode node, TSFieldId id) const { return field(node, id); }
    size_t start(TSNode node) const { return std::min<size_t>(ts_node_start_byte(node), src.size()); }
    size_t end(TSNode node) const { return std::max(start(node), std::min<size_t>(ts_node_end_byte(node), src.size())); }
    bool is_utf8(TSNode node) const { return facts.is_utf8(start(node), end(node)); }
    // The node text, as a view: valid UTF-8 or empty.
    std::string_view text(TSNode node) const {
        const size_t s = start(node), e = end(node);
        return facts.is_utf8(s, e) ? src.substr(s, e - s) : std::string_view();
    }
    bool text_is(TSNode node, std::string_view expected) const { return node_text_is(node, src, expected); }
};

// ---------------------------------------------------------------------------
// Words

bool is_expansion_kind(uint8_t kind) {
    switch (kind) {
        case kSimpleExpansion: case kExpansion: case kCommandSubstitution: case kProcessSubstitution:
        case kArithmeticExpansion:
            return true;
        default:
            return false;
    }
}

// An expansion, or a string, command name or concatenation holding one among
// its children (at any depth of those three kinds). Never enters an expansion.
bool is_dynamic_expression(const Context& c, TSNode node) {
    std::vector<TSNode> stack{node};
    bool dynamic = false;
    while (!stack.empty() && !dynamic) {
        const TSNode at = stack.back();
        stack.pop_back();
        const uint8_t kind = c.kind(at);
        if (is_expansion_kind(kind)) return true;
        if (kind != kString && kind != kCommandName && kind != kConcatenation) continue;
        for_each_child(at, [&](TSNode child) {
            const uint8_t child_kind = c.kind(child);
            if (is_expansion_kind(child_kind)) {
                dynamic = true;
            } else if (child_kind == kString || child_kind == kCommandName || child_kind == kConcatenation) {
                stack.push_back(child);
            }
            return !dynamic;
        });
    }
    return dynamic;
}

void unescape_word(std::string_view text, WordText& out) {
    for (size_t i = 0; i < text.size() && !out.full(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out.push(text[i]);
    }
}

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

bool is_octal(char ch) { return ch >= '0' && ch <= '7'; }

// A byte decoded from an escape: non-ASCII values read as "?".
char decoded_byte(unsigned value) { return value >= 0x80 ? '?' : static_cast<char>(value); }

// The body of $'...' with its escapes decoded.
void decode_ansi_c(std::string_view body, WordText& out) {
    size_t i = 0;
    while (i < body.size() && !out.full()) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out.push(body[i++]);
            continue;
        }
        const char escape = body[i + 1];
        switch (escape) {
            case '\'': out.push('\''); i += 2; continue;
            case '\\': out.push('\\'); i += 2; continue;
            case 'n': out.push('\n'); i += 2; continue;
            case 'r': out.push('\r'); i += 2; continue;
            case 't': out.push('\t'); i += 2; continue;
            default: break;
        }
        if (escape == 'x' && i + 3 < body.size() && hex_value(body[i + 2]) >= 0 && hex_value(body[i + 3]) >= 0) {
            out.push(decoded_byte(static_cast<unsigned>(hex_value(body[i + 2]) * 16 + hex_value(body[i + 3]))));
            i += 4;
            continue;
        }
        if (i + 3 < body.size() && is_octal(body[i + 1]) && is_octal(body[i + 2]) && is_octal(body[i + 3])) {
            const unsigned value = 64u * (body[i + 1] - '0') + 8u * (body[i + 2] - '0') + (body[i + 3] - '0');
            out.push(decoded_byte(value % 256));
            i += 4;
            continue;
        }
        // Any other backslash stays; the byte after it is read normally.
        out.push('\\');
        ++i;
    }
}

// The text a shell word stands for: backslash escapes of a word resolved,
// the quotes of a single-quoted string removed, $'...' decoded, the parts of
// a concatenation joined; any other node's text as it is. Iterative, and
// never enters a node other than a concatenation.
void normalize_shell_word(const Context& c, TSNode node, WordText& out) {
    std::vector<TSNode> stack{node};
    std::vector<TSNode> parts;
    while (!stack.empty() && !out.full()) {
        const TSNode at = stack.back();
        stack.pop_back();
        const std::string_view text = c.text(at);
        switch (c.kind(at)) {
            case kWord:
                unescape_word(text, out);
                break;
            case kRawString:
                if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
                    out.append(text.substr(1, text.size() - 2));
                else
                    out.append(text);
                break;
            case kAnsiCString:
                if (text.size() > 2 && text.starts_with("$'") && text.back() == '\'')
                    decode_ansi_c(text.substr(2, text.size() - 3), out);
                else
                    out.append(text);
                break;
            case kConcatenation:
                if (text.empty()) break;
                parts.clear();
                for_each_child(at, [&](TSNode child) {
                    parts.push_back(child);
                    return true;
                });
                stack.insert(stack.end(), parts.rbegin(), parts.rend());
                break;
            default:
                out.append(text);
                break;
        }
    }
}

WordText normalized(const Context& c, TSNode node) {
    WordText out;
    normalize_shell_word(c, node, out);
    return out;
}

// The first non-empty normalised child of a command name; absent when none.
std::optional<WordText> command_name_text(const Context& c, TSNode name) {
    std::optional<WordText> found;
    for_each_child(name, [&](TSNode child) {
        WordText word = normalized(c, child);
        if (word.head.empty()) return true;
        found = std::move(word);
        return false;
    });
    return found;
}

// Calls visit(argument) for each argument of a command (its named children
// other than the command name: prefix assignments, words, redirections) in
// order until it returns false.
template <class Visit>
void for_each_argument(const Context& c, TSNode command, Visit&& visit) {
    for_each_child(command, [&](TSNode child) {
        if (!ts_node_is_named(child) || c.kind(child) == kCommandName) return true;
        return visit(child);
    });
}

std::optional<TSNode> first_argument(const Context& c, TSNode command) {
    std::optional<TSNode> first;
    for_each_argument(c, command, [&](TSNode argument) {
        first = argument;
        return false;
    });
    return first;
}

// ---------------------------------------------------------------------------
// Commands

void check_obfuscated_name(Context& c, TSNode command, TSNode name) {
    for_each_child(name, [&](TSNode child) {
        if (c.kind(child) != kWord) return true;
        const std::string_view text = c.text(child);
        const auto backslashes = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\\'));
        if (backslashes <= 2) return true;
        c.sink.emit(command, SignalKind::ObfuscatedCommandName, Severity::Warn, 0.85f,
                    "command name contains " + std::to_string(backslashes) +
                        " backslash-escape sequences — hiding the true command");
        return false;
    });
}

bool archive_condition_met(const Context& c, TSNode command, ArchiveCondition condition) {
    bool met = false;
    bool enc = false, decrypt = false, key = false;
    for_each_argument(c, command, [&](TSNode argument) {
        const WordText word = normalized(c, argument);
        switch (condition) {
            case ArchiveCondition::SevenZipPassword:
                met = word.is("-p") || word.extends("-p");
                break;
            case ArchiveCondition::GpgPassphrase:
                met = word.is("--passphrase") || word.extends("--passphrase=");
                break;
            case ArchiveCondition::UnzipPassword:
                met = word.is("-P") || word.extends("-P");
                break;
            case ArchiveCondition::OpensslDecrypt:
                enc = enc || word.is("enc");
                decrypt = decrypt || word.is("-d") || word.is("--decrypt");
                key = key || word.is("-k") || word.is("-pass") || word.is("-K");
                met = enc && decrypt && key;
                break;
        }
        return !met;
    });
    return met;
}

void check_encrypted_archive(Context& c, TSNode command, const WordText& name) {
    for (const ArchiveRule& rule : ENCRYPTED_ARCHIVE_RULES) {
        if (!contains(rule.names, name.head)) continue;
        if (archive_condition_met(c, command, rule.condition))
            c.sink.emit(command, SignalKind::EncryptedArchiveExtraction, Severity::Warn, 0.8f,
                        "extracts/decrypts " + std::string(rule.description) +
                            " — encrypted payloads with an inline secret evade static inspection");
        return;
    }
}

void emit_dynamic_source(Context& c, TSNode command) {
    c.sink.emit(command, SignalKind::DynamicImport, Severity::Warn, 0.75f,
                "`source` called with a dynamic path — sourcing a variable script path");
}

void emit_dynamic_exec(Context& c, TSNode command) {
    c.sink.emit(command, SignalKind::DynamicExecution, Severity::Critical, 0.85f,
                "`exec` called with a dynamic (variable/substitution) path");
}

void check_eval_arg(Context& c, TSNode command, TSNode argument) {
    if (is_dynamic_expression(c, argument)) {
        c.sink.emit(command, SignalKind::DynamicExecution, Severity::Critical, 0.9f,
                    "`eval` called on a dynamic (variable/substitution) expression");
        return;
    }
    const DestructivePattern* row =
        c.is_utf8(argument) ? c.facts.destructive(c.start(argument), c.end(argument)) : nullptr;
    if (row)
        c.sink.emit(command, SignalKind::DynamicExecution, Severity::Critical, 0.85f,
                    "`eval` called on a literal containing " + std::string(row->description));
    else
        c.sink.emit(command, SignalKind::DynamicExecution, Severity::Warn, 0.85f, "`eval` called on a string literal");
}

// `sh -c ARG`: the argument after the first one that is exactly -c.
void check_shell_c(Context& c, TSNode command, const WordText& name) {
    std::optional<TSNode> after_c;
    bool seen_c = false;
    for_each_argument(c, command, [&](TSNode argument) {
        if (seen_c) {
            after_c = argument;
            return false;
        }
        seen_c = c.text_is(argument, "-c");
        return true;
    });
    if (after_c && is_dynamic_expression(c, *after_c))
        c.sink.emit(command, SignalKind::DynamicExecution, Severity::Critical, 0.88f,
                    "`" + name.head + " -c` called with a dynamic string — equivalent to eval");
}

void check_command(Context& c, TSNode command) {
    const std::optional<TSNode> name = c.get(command, c.fields.name);
    if (!name) return;
    if (is_dynamic_expression(c, *name)) {
        c.sink.emit(command, SignalKind::DynamicExecution, Severity::Critical, 0.9f,
                    "command name is a variable or substitution — executed command determined at runtime");
        return;
    }
    check_obfuscated_name(c, command, *name);
    const std::optional<WordText> name_text = command_name_text(c, *name);
    if (!name_text) return;
    check_encrypted_archive(c, command, *name_text);

    const WordText& n = *name_text;
    if (n.is(".") || n.is("source")) {
        auto first = first_argument(c, command);
        if (first && is_dynamic_expression(c, *first)) emit_dynamic_source(c, command);
    } else if (contains(SHELL_INTERPRETERS, n.head)) {
        check_shell_c(c, command, n);
    } else if (n.is("eval")) {
        if (auto first = first_argument(c, command)) check_eval_arg(c, command, *first);
    } else if (n.is("exec")) {
        auto first = first_argument(c, command);
        if (first && is_dynamic_expression(c, *first)) emit_dynamic_exec(c, command);
    }
}

// The name text of a pipeline stage that is a command with a name.
std::optional<WordText> stage_name(const Context& c, TSNode stage) {
    if (c.kind(stage) != kCommand) return std::nullopt;
    auto name = c.get(stage, c.fields.name);
    if (!name) return std::nullopt;
    return command_name_text(c, *name);
}

std::optional<std::string_view> stage_decoder(const Context& c, TSNode stage) {
    const std::optional<WordText> name = stage_name(c, stage);
    if (!name) return std::nullopt;
    for (const PipelineDecoder& row : PIPELINE_DECODERS) {
        if (!name->is(row.command)) continue;
        bool matched = false;
        for_each_argument(c, stage, [&](TSNode argument) {
            for (std::string_view option : row.options)
                if (!option.empty() && c.text_is(argument, option)) matched = true;
            return !matched;
        });
        if (matched) return row.command;
    }
    return std::nullopt;
}

void check_pipeline(Context& c, TSNode pipeline) {
    std::vector<TSNode> stages;
    for_each_child(pipeline, [&](TSNode child) {
        if (ts_node_is_named(child)) stages.push_back(child);
        return true;
    });
    if (stages.size() < 2) return;
    const std::optional<WordText> shell = stage_name(c, stages.back());
    if (!shell || !contains(SHELL_INTERPRETERS, shell->head)) return;
    std::optional<std::string_view> decoder;
    for (size_t i = 0; i + 1 < stages.size() && !decoder; ++i) decoder = stage_decoder(c, stages[i]);
    if (decoder)
        c.sink.emit(pipeline, SignalKind::DynamicExecution, Severity::Critical, 0.95f,
                    "encoded dropper: pipeline decodes via `" + std::string(*decoder) + "` and executes with `" +
                        shell->head + "`");
    else
        c.sink.emit(pipeline, SignalKind::DynamicExecution, Severity::Warn, 0.8f,
                    "pipeline feeds into `" + shell->head + "` — piped data is executed as shell code");
}

// ---------------------------------------------------------------------------
// Strings, words, redirects and definitions

void check_destructive_string(Context& c, TSNode node) {
    if (!c.is_utf8(node)) return;
    if (const DestructivePattern* row = c.facts.destructive(c.start(node), c.end(node)))
        c.sink.emit(node, SignalKind::DestructiveCommandPayload, Severity::Critical, 0.92f,
                    "string literal contains " + std::string(row->description));
}

void check_dev_tcp(Context& c, TSNode node) {
    if (!c.is_utf8(node)) return;
    if (auto protocol = c.facts.socket(c.start(node), c.end(node)))
        c.sink.emit(node, SignalKind::BashDevTcpSocket, Severity::Critical, 0.97f,
                    "/dev/" + std::string(*protocol) +
                        " socket opened without external binary (covert channel / reverse shell)");
}

constexpr size_t kLongestShadowName = 7;  // "apt-get", "pip3.11", "python3"

// One redirect node may carry several destination words: the first is the
// file written, the others are arguments of the command.
void check_redirect(Context& c, TSNode redirect) {
    std::optional<TSNode> destination = c.get(redirect, c.fields.destination);
    if (!destination) {
        for_each_child(redirect, [&](TSNode child) {
            destination = child;
            return true;
        });
    }
    if (!destination) return;
    // Only the last bytes can form a name: look no further back than that.
    const std::string_view text = c.text(*destination);
    const std::string_view tail = text.substr(text.size() - std::min(text.size(), kLongestShadowName + 1));
    const size_t slash = tail.rfind('/');
    if (slash == std::string_view::npos && text.size() > kLongestShadowName) return;
    const std::string_view file = slash == std::string_view::npos ? text : tail.substr(slash + 1);
    if (!contains(SHADOW_COMMAND_NAMES, file)) return;
    c.sink.emit(redirect, SignalKind::PathCommandShadow, Severity::Critical, 0.88f,
                "redirect writes to `" + std::string(file) + "` — filename matches a system command (PATH hijack setup)");
}

void check_function(Context& c, TSNode definition) {
    auto name = c.get(definition, c.fields.name);
    if (!name) return;
    const std::string_view text = c.text(*name);
    if (!contains(SENSITIVE_COMMANDS, text)) return;
    c.sink.emit(definition, SignalKind::FunctionShadowing, Severity::Critical, 0.92f,
                "function `" + std::string(text) + "` shadows the real command — may intercept credentials or redirect calls");
}

void check_ifs(Context& c, TSNode assignment) {
    auto name = c.get(assignment, c.fields.name);
    if (!name || !c.text_is(*name, "IFS")) return;
    auto value = c.get(assignment, c.fields.value);
    if (!value || c.kind(*value) != kWord) return;
    const std::string_view text = c.text(*value);
    if (text.find_first_not_of(" \t\n") == std::string_view::npos) return;
    c.sink.emit(assignment, SignalKind::IfsManipulation, Severity::Warn, 0.8f,
                "`IFS` set to `" + std::string(text) + "` — non-standard separator enables word-splitting obfuscation");
}

}  // namespace

std::string_view node_text(TSNode node, std::string_view source) { return ast::node_text(node, source); }

std::optional<DestructivePattern> find_destructive_pattern(std::string_view text) {
    for (const DestructivePattern& row : DESTRUCTIVE_PATTERNS)
        if (text.find(row.pattern) != std::string_view::npos) return row;
    return std::nullopt;
}

AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index) {
    const TSLanguage* language = tree_sitter_bash();
    ParsedText parsed = parse_text(language, source);
    AstOutput out;
    out.parse_error = parsed.note;
    if (!parsed.tree) return out;

    Context c{source, kind_table(), Fields(language), FindingSink{path, source, index, &out.findings},
              TextFacts(source)};
    walk(parsed.root(), uint8_t{0}, [&](TSNode node, uint8_t) -> uint8_t {
        switch (c.kind(node)) {
            case kCommand:
                check_command(c, node);
                break;
            case kPipeline:
                check_pipeline(c, node);
                break;
            case kString:
            case kRawString:
                check_destructive_string(c, node);
                check_dev_tcp(c, node);
                break;
            case kWord:
            case kConcatenation:
                check_dev_tcp(c, node);
                break;
            case kFileRedirect:
                check_redirect(c, node);
                break;
            case kFunctionDefinition:
                check_function(c, node);
                break;
            case kVariableAssignment:
                check_ifs(c, node);
                break;
            default:
                break;
        }
        return 0;
    });
    return out;
}

}  // namespace tarnwick::ast::bash
