/*
 * Turns scan findings into text and JSON. Fixed tables map each severity, pass and signal kind to
 * its names, SARIF level and description. `make` builds a finding with its line, column and a
 * shortened snippet. JSON comes out in two ways that share one layout (two spaces per level, an
 * opening bracket followed by a newline before the first member, "{}" or "[]" when empty):
 * streaming writers that stop at the first failed write, and tree printing through `dump_value`.
 * `JsonPrinter` produces the tree layout piece by piece and buffers its output.
 */
#include "finding.hpp"

#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// One row of texts per signal kind: the kebab name from `as_str`, the SARIF PascalCase name, the
// default SARIF level and the short description.
struct KindText {
    std::string_view kebab;
    std::string_view pascal;
    std::string_view level;
    std::string_view description;
};

// The accessors below use the kind's enum value as the row index, so rows must follow the enum's
// declaration order exactly; a new kind needs its row at the same position.
constexpr std::array<KindText, kSignalKindCount> kKinds = {{
    {"unicode-bidi", "UnicodeBidi", "error",
     "Bidirectional control character (Trojan Source class)"},
    {"unicode-zero-width", "UnicodeZeroWidth", "warning",
     "Zero-width character in identifier or string"},
    {"unicode-invisible", "UnicodeInvisible", "warning",
     "Unicode Tags block character used as invisible identifier or hidden content"},
    {"unicode-surrogate", "UnicodeSurrogate", "warning",
     "Surrogate pair escape sequence that decodes to an invisible tag character"},
    {"unicode-mixed-script", "UnicodeMixedScript", "warning",
     "Identifier mixes characters from multiple Unicode scripts"},
    {"unicode-homoglyph", "UnicodeHomoglyph", "warning",
     "Identifier contains confusable homoglyph characters"},
    {"encoding-base64", "EncodingBase64", "warning",
     "Base64-shaped blob in a string literal"},
    {"encoding-hex", "EncodingHex", "warning",
     "Long run of hex-escape sequences in a string literal"},
    {"encoding-octal", "EncodingOctal", "warning",
     "Long run of octal-escape sequences in a string literal"},
    {"encoding-escape-soup", "EncodingEscapeSoup", "warning",
     "Dense run of arbitrary escape sequences"},
    {"high-complexity", "HighComplexity", "warning",
     "String literal with high entropy (high compression ratio)"},
    {"long-line", "LongLine", "note",
     "Line length in a non-minified file exceeds threshold"},
    {"whitespace-anomaly", "WhitespaceAnomaly", "warning",
     "Unusual whitespace in indentation"},
    {"narrow-file-charset", "NarrowFileCharset", "warning",
     "File uses a very small printable character vocabulary"},
    {"identifier-narrow-charset", "IdentifierNarrowCharset", "warning",
     "Identifier uses only visually confusable characters"},
    {"identifier-low-length", "IdentifierLowLength", "warning",
     "File-wide mean identifier length is unusually short"},
    {"identifier-confusable-collision", "IdentifierConfusableCollision", "warning",
     "Two distinct identifiers in the same file collapse to the same visual skeleton"},
    {"string-concat-construction", "StringConcatConstruction", "warning",
     "String concatenation reconstructs a sensitive identifier"},
    {"macro-alias", "MacroAlias", "warning",
     "Short C macro name aliases a sensitive function or syscall"},
    {"macro-keyword-override", "MacroKeywordOverride", "warning",
     "C `#define` rebinds a reserved keyword"},
    {"dynamic-execution", "DynamicExecution", "error",
     "exec/eval/Function/setTimeout invoked on a non-literal"},
    {"dynamic-import", "DynamicImport", "error",
     "Import or require with a constructed specifier"},
    {"dynamic-attribute", "DynamicAttribute", "warning",
     "Attribute access by runtime-constructed name"},
    {"build-script-shellout", "BuildScriptShellout", "error",
     "build.rs spawns a shell or network client at compile time"},
    {"proc-macro-presence", "ProcMacroPresence", "note",
     "Crate defines a proc-macro (runs at compile time)"},
    {"install-hook-shellout", "InstallHookShellout", "warning",
     "package.json install hook shells out"},
    {"numeric-literal-payload", "NumericLiteralPayload", "error",
     "Wide-numeric array reinterpreted via byte-pointer cast (data smuggling)"},
    {"format-string-write", "FormatStringWrite", "error",
     "printf format string contains %n write directive (memory write primitive)"},
    {"legacy-k-and-r-main", "LegacyKAndRMain", "warning",
     "main() defined without a return type (pre-ANSI K&R style)"},
    {"line-continuation-in-code", "LineContinuationInCode", "warning",
     "Backslash line continuation mid-expression (IOCCC-style obfuscation)"},
    {"implicit-int-function", "ImplicitIntFunction", "warning",
     "Many functions in this file lack an explicit return type (pre-ANSI K&R style)"},
    {"dynamic-format-string", "DynamicFormatString", "warning",
     "printf-family call uses a non-literal format string"},
    {"embedded-nul-in-string", "EmbeddedNulInString", "warning",
     "String literal contains an embedded NUL byte followed by more data"},
    {"reverse-subscript-notation", "ReverseSubscriptNotation", "warning",
     "Array indexed with the integer on the left (`N[ptr]` form)"},
    {"recursive-main-call", "RecursiveMainCall", "warning",
     "main() is called from within a function in this TU"},
    {"stringify-dereference", "StringifyDereference", "warning",
     "`*#param` pattern in a #define body — stringify-then-dereference"},
    {"payload-bytes-literal", "PayloadBytesLiteral", "warning",
     "Bytes literal is dominated by `\\xNN` escapes (binary payload shape)"},
    {"decoder-import-with-exec", "DecoderImportWithExec", "warning",
     "Decoder module import co-occurs with exec/eval/compile (multi-stage payload shape)"},
    {"decoder-decompress-payload", "DecoderDecompressPayload", "warning",
     "Decoder module import co-occurs with a .decompress() call — embedded payload decompressed at runtime"},
    {"builtins-write", "BuiltinsWrite", "error",
     "Direct write to the builtins namespace — patches a built-in for every importer"},
    {"frame-introspection", "FrameIntrospection", "warning",
     "Call-stack frame introspection (sys._getframe / inspect.* / settrace) — anti-analysis tell"},
    {"proxy-global-hijack", "ProxyGlobalHijack", "error",
     "`new Proxy(...)` wraps a global object — interposes on every property access"},
    {"tag-function-deobfuscator", "TagFunctionDeobfuscator", "error",
     "Tagged-template tag function decodes its template strings (reverse / atob / fromCharCode)"},
    {"data-uri-import", "DataUriImport", "error",
     "`import()` specifier is a `data:` URI — executes arbitrary code without touching disk"},
    {"generator-yield-callable", "GeneratorYieldCallable", "warning",
     "Generator (`function*`) yields callables — state-machine deobfuscator pattern"},
    {"error-stack-inspection", "ErrorStackInspection", "warning",
     "`new Error().stack` is read and string-matched — sandbox/analyzer detection"},
    {"function-shadowing", "FunctionShadowing", "error",
     "Shell function shadows a sensitive command — intercepts calls and may steal credentials"},
    {"obfuscated-command-name", "ObfuscatedCommandName", "warning",
     "Command name uses many backslash-escape sequences — hides the true command from static analysis"},
    {"ifs-manipulation", "IfsManipulation", "warning",
     "`IFS` set to a non-whitespace separator — enables word-splitting of variable expansions into command arguments"},
    {"destructive-command-payload", "DestructiveCommandPayload", "error",
     "String literal contains a known-destructive shell command (e.g. rm -rf /, dd disk wipe)"},
    {"bash-dev-tcp-socket", "BashDevTcpSocket", "error",
     "Bash /dev/tcp or /dev/udp pseudo-device used to open a covert network socket without any external binary"},
    {"path-command-shadow", "PathCommandShadow", "error",
     "A redirect writes to a file whose name matches a system command, consistent with PATH hijacking to shadow the real binary"},
    {"encrypted-archive-extraction", "EncryptedArchiveExtraction", "warning",
     "Extracts or decrypts a password-protected archive with the secret supplied inline — encrypted payloads evade static inspection"},
}};

// Indexed by Severity's value (Info 0, Warn 1, Critical 2), so Warn prints as "warn" even though
// `parse_severity` also accepts "warning".
constexpr std::array<std::string_view, 3> kSeverityNames = {"info", "warn", "critical"};
// SARIF level for each severity, in the same index order as the names above.
constexpr std::array<std::string_view, 3> kSeverityLevels = {"note", "warning", "error"};
// Indexed by PassKind's value: Raw, Token, Ast.
constexpr std::array<std::string_view, 3> kPassNames = {"raw", "token", "ast"};

// Error returned when a path's native form is not UTF-8 and so cannot become a JSON string.
constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

}  // namespace

// A default-constructed SharedPath holds no pointer and reads as this function-local empty path,
// which lives for the rest of the program, so `get()` can always return a reference.
const Path& SharedPath::no_path() {
    static const Path kEmpty;
    return kEmpty;
}

// Each accessor casts the enum to its integer value and uses it as the index into its table.
std::string_view as_str(Severity severity) { return kSeverityNames[static_cast<size_t>(severity)]; }
std::string_view as_str(PassKind pass) { return kPassNames[static_cast<size_t>(pass)]; }
std::string_view as_str(SignalKind kind) { return kKinds[static_cast<size_t>(kind)].kebab; }
std::string_view kind_pascal_name(SignalKind kind) { return kKinds[static_cast<size_t>(kind)].pascal; }
std::string_view kind_short_description(SignalKind kind) { return kKinds[static_cast<size_t>(kind)].description; }
std::string_view kind_default_level(SignalKind kind) { return kKinds[static_cast<size_t>(kind)].level; }
std::string_view severity_sarif_level(Severity severity) { return kSeverityLevels[static_cast<size_t>(severity)]; }

// Input is lowercased first, so "WARNING" gives Warn and "Crit" gives Critical; any other word,
// including an empty one, gives nullopt.
std::optional<Severity> parse_severity(std::string_view text) {
    std::string word = util::ascii_lower(text);
    if (word == "info") return Severity::Info;
    if (word == "warn" || word == "warning") return Severity::Warn;
    if (word == "crit" || word == "critical") return Severity::Critical;
    return std::nullopt;
}

namespace finding {

// The offset is turned into line and column by `index`. Copying the SharedPath shares its pointer
// instead of copying the path. The snippet is the window from `snippet_around`, capped at 120
// bytes by `redact_snippet`.
Finding make(const SharedPath& path, std::string_view text, const LineIndex& index, uint64_t offset, PassKind pass,
             SignalKind kind, Severity severity, float confidence, std::string message, uint64_t snippet_width) {
    auto pos = index.locate(offset);
    Finding f;
    f.path = path;
    f.byte_offset = offset;
    f.line = pos.line;
    f.col = pos.col;
    f.pass = pass;
    f.kind = kind;
    f.severity = severity;
    f.confidence = confidence;
    f.message = std::move(message);
    f.snippet = redact_snippet(util::snippet_around(text, offset, snippet_width));
    return f;
}

namespace {

// `text` whole when at most `limit` bytes long; else "{}… ({} bytes total)"
// with its first `limit` bytes, less the start of a character cut at the limit.
std::string shorten(std::string_view text, size_t limit) {
    // When the text is longer than the limit, `text[limit]` is a valid index.
    if (text.size() <= limit) return std::string(text);
    // The loop steps back past UTF-8 continuation bytes (10xxxxxx). With limit 120 and a 3-byte
    // character at bytes 119–121, `text[120]` is a continuation byte, so j becomes 119 and the
    // kept prefix ends cleanly before that character.
    size_t j = limit;
    while (j > 0 && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) --j;
    std::string out(text.substr(0, j));
    // The ellipsis takes three UTF-8 bytes, so the result can be longer than `limit` by the size
    // of this suffix.
    out += "\u2026 (";
    out += std::to_string(text.size());
    out += " bytes total)";
    return out;
}

}  // namespace

std::string redact_snippet(std::string_view text) { return shorten(text, 120); }

std::string message_name(std::string_view name) { return shorten(name, 256); }

// Escapes only quote, backslash and control bytes. Other bytes, including 0x7F and all bytes of
// multibyte characters, are copied unchanged.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Texts are meant to be UTF-8 already; one that is not would make the
    // whole document unreadable, so its ill-formed bytes become U+FFFD.
    std::string repaired;
    if (!util::is_utf8(text)) {
        repaired = util::lossy_utf8(text);
        text = repaired;
    }
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

namespace {

// Writes the members of one JSON object, one per line, at level + 1.
class ObjectWriter {
public:
    // The opening brace is written late: the first `key` emits "{\n", and `close` emits "{}" if no
    // key was ever written. Every member costs two writes, one for the key and one for the value.
    ObjectWriter(Writer& out, int level) : out_(out), level_(level) {}

    // Members are indented at 2 × (level + 1) spaces, so an object at level 1 has its keys at 4
    // spaces.
    Status key(std::string_view name) {
        std::string s = first_ ? "{\n" : ",\n";
        first_ = false;
        s.append(static_cast<size_t>(2 * (level_ + 1)), ' ');
        append_json_string(s, name);
        s += ": ";
        return out_.write(s);
    }
    // The value is written verbatim, so the caller must pass text that is already valid JSON.
    Status raw(std::string_view name, std::string_view value) {
        if (auto st = key(name); !st) return st;
        return out_.write(value);
    }
    Status string(std::string_view name, std::string_view value) {
        std::string s;
        append_json_string(s, value);
        return raw(name, s);
    }
    Status number(std::string_view name, uint64_t value) { return raw(name, std::to_string(value)); }
    // JSON has no NaN or infinity, so a non-finite confidence or complexity is written as null.
    Status f32(std::string_view name, float value) {
        return raw(name, std::isfinite(value) ? util::format_f32(value) : std::string("null"));
    }
    // Unlike `string`, this does not repair invalid bytes: a path that is not UTF-8 fails with
    // kInvalidPath, after its key has already gone to the writer.
    Status path(std::string_view name, const Path& path) {
        if (auto st = key(name); !st) return st;
        if (!util::is_utf8(path.native())) return fail(std::string(kInvalidPath));
        std::string s;
        append_json_string(s, path.native());
        return out_.write(s);
    }
    Status optional_string(std::string_view name, const std::optional<std::string>& value) {
        if (!value) return raw(name, "null");
        return string(name, *value);
    }
    // A non-empty object's closing brace goes on its own line, at the object's own level of 2 ×
    // level spaces.
    Status close() {
        if (first_) return out_.write("{}");
        std::string s = "\n";
        s.append(static_cast<size_t>(2 * level_), ' ');
        s += '}';
        return out_.write(s);
    }
    Writer& out() { return out_; }
    int level() const { return level_; }

private:
    Writer& out_;
    int level_;
    bool first_ = true;
};

// Returns the failed Status from the enclosing function. The do/while(0) wrapper makes the macro a
// single statement, so it is safe as the body of the range-for that writes the severity counts.
#define TRY(expr)                           \
    do {                                    \
        if (auto st_ = (expr); !st_) return st_; \
    } while (0)

}  // namespace

// Members are written in the order the Finding struct declares its fields. `diff_introduced` goes
// through `raw` because it is a bare JSON boolean.
Status write_json(Writer& out, const Finding& f, int level) {
    ObjectWriter obj(out, level);
    TRY(obj.path("path", f.path));
    TRY(obj.number("byte_offset", f.byte_offset));
    TRY(obj.number("line", f.line));
    TRY(obj.number("col", f.col));
    TRY(obj.string("pass", as_str(f.pass)));
    TRY(obj.string("kind", as_str(f.kind)));
    TRY(obj.string("severity", as_str(f.severity)));
    TRY(obj.f32("confidence", f.confidence));
    TRY(obj.string("message", f.message));
    TRY(obj.string("snippet", f.snippet));
    TRY(obj.raw("diff_introduced", f.diff_introduced ? "true" : "false"));
    return obj.close();
}

namespace {

// With no threshold every finding is kept. Otherwise the test relies on enum order Info < Warn <
// Critical, so a Warn threshold keeps Warn and Critical.
bool kept(const Finding& f, std::optional<Severity> min_severity) { return !min_severity || f.severity >= *min_severity; }

// Ends an array that is the value of a member of an object at `level`: "[]"
// when nothing was written, else the closing bracket on its own line.
Status close_array(Writer& out, int level, bool empty) {
    // The array is the value of a member of an object at `level`. Its elements sit at level + 2,
    // and its closing bracket aligns with the member at level + 1. At level 0 that means elements
    // at 4 spaces and the bracket at 2.
    if (empty) return out.write("[]");
    std::string close = "\n";
    close.append(static_cast<size_t>(2 * (level + 1)), ' ');
    close += ']';
    return out.write(close);
}

// The findings member is written by hand because ObjectWriter has no array helper. Each finding
// object is nested at level + 2.
Status write_file(Writer& out, const FileAnalysis& file, int level, std::optional<Severity> min_severity) {
    ObjectWriter obj(out, level);
    TRY(obj.path("path", file.path));
    TRY(obj.string("language", as_str(file.language)));
    {
        // The findings array, filtered while it is written.
        TRY(obj.key("findings"));
        int inner = level + 2;
        std::string indent(static_cast<size_t>(2 * inner), ' ');
        bool first = true;
        for (const Finding& f : file.findings) {
            if (!kept(f, min_severity)) continue;
            // The "[" is only written along with the first kept finding. If every finding is
            // filtered out, `first` stays true and `close_array` prints "[]".
            TRY(out.write((first ? "[\n" : ",\n") + indent));
            first = false;
            TRY(write_json(out, f, inner));
        }
        TRY(close_array(out, level, first));
    }
    TRY(obj.f32("file_complexity_mean", file.file_complexity_mean));
    TRY(obj.f32("file_complexity_max", file.file_complexity_max));
    TRY(obj.optional_string("parse_error", file.parse_error));
    return obj.close();
}

// With a threshold, the two totals are counted again from the kept findings. For example, a file
// with three findings of which one is Critical adds 1 to each total under a Critical threshold,
// and a file with none kept adds 0. `findings_by_severity` is written from the stored map in both
// cases.
Status write_result(Writer& out, const ScanResult& result, int level, std::optional<Severity> min_severity) {
    uint64_t files_with_findings = result.files_with_findings;
    uint64_t findings_total = result.findings_total;
    if (min_severity) {
        files_with_findings = findings_total = 0;
        for (const FileAnalysis& file : result.files) {
            uint64_t n = 0;
            for (const Finding& f : file.findings) n += kept(f, min_severity);
            files_with_findings += n != 0;
            findings_total += n;
        }
    }
    ObjectWriter obj(out, level);
    TRY(obj.path("root", result.root));
    TRY(obj.number("files_scanned", result.files_scanned));
    TRY(obj.number("files_with_findings", files_with_findings));
    TRY(obj.number("findings_total", findings_total));
    {
        TRY(obj.key("findings_by_severity"));
        ObjectWriter counts(out, level + 1);
        // The map is ordered by `std::greater`, so the counts print critical, warn, info. An empty
        // map prints "{}".
        for (const auto& [severity, count] : result.findings_by_severity) TRY(counts.number(as_str(severity), count));
        TRY(counts.close());
    }
    {
        TRY(obj.key("files"));
        int inner = level + 2;
        std::string indent(static_cast<size_t>(2 * inner), ' ');
        // Files are not filtered: every file is written, with an empty findings array if none of
        // its findings pass.
        for (size_t i = 0; i < result.files.size(); ++i) {
            TRY(out.write((i ? ",\n" : "[\n") + indent));
            TRY(write_file(out, result.files[i], inner, min_severity));
        }
        TRY(close_array(out, level, result.files.empty()));
    }
    TRY(obj.optional_string("diff_ref", result.diff_ref));
    return obj.close();
}

}  // namespace

// With no threshold, all of the file's findings are written.
Status write_json(Writer& out, const FileAnalysis& file, int level) { return write_file(out, file, level, std::nullopt); }

Status write_json(Writer& out, const ScanResult& result, int level) {
    return write_result(out, result, level, std::nullopt);
}

Status write_json(Writer& out, const ScanResult& result, int level, Severity min_severity) {
    return write_result(out, result, level, min_severity);
}

#undef TRY

// A nlohmann object keeps its keys sorted, so once printed the members come out alphabetically
// rather than in the streaming form's order. Confidence becomes a double; a non-finite value
// becomes null, as in `f32`.
Result<nlohmann::json> to_json_value(const Finding& f) {
    if (!util::is_utf8(f.path.native())) return fail(std::string(kInvalidPath));
    nlohmann::json j = nlohmann::json::object();
    j["path"] = f.path.native();
    j["byte_offset"] = f.byte_offset;
    j["line"] = f.line;
    j["col"] = f.col;
    j["pass"] = std::string(as_str(f.pass));
    j["kind"] = std::string(as_str(f.kind));
    j["severity"] = std::string(as_str(f.severity));
    if (std::isfinite(f.confidence))
        j["confidence"] = static_cast<double>(f.confidence);
    else
        j["confidence"] = nullptr;
    j["message"] = f.message;
    j["snippet"] = f.snippet;
    j["diff_introduced"] = f.diff_introduced;
    return j;
}

namespace {

// The library's own printer is round-trip exact but not always shortest for
// doubles (0.25000042f widened comes out 0.25000041723251343), so the tree is
// printed here. Objects are ordered maps: members come in ascending byte order.
// The depth is that of the trees the reports build, never the input's.
void dump_value(std::string& out, const nlohmann::json& value, int level) {
    using Type = nlohmann::json::value_t;
    // Writes two spaces for each nesting level into the output.
    auto indent = [&out](int n) { out.append(static_cast<size_t>(2 * n), ' '); };
    switch (value.type()) {
        case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
        // Signed and unsigned integers take separate branches so that values outside int64 keep
        // their exact value.
        case Type::number_integer: out += std::to_string(value.get<int64_t>()); return;
        case Type::number_unsigned: out += std::to_string(value.get<uint64_t>()); return;
        case Type::number_float: {
            double d = value.get<double>();
            // A NaN or infinite double stored in the tree prints as null, so the output stays
            // valid JSON.
            out += std::isfinite(d) ? util::format_f64(d) : std::string("null");
            return;
        }
        case Type::string: append_json_string(out, value.get_ref<const std::string&>()); return;
        case Type::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            bool first = true;
            // Each element goes on its own line, one level deeper than the array; the closing
            // bracket returns to `level`.
            for (const nlohmann::json& element : value) {
                out += first ? "[\n" : ",\n";
                first = false;
                indent(level + 1);
                dump_value(out, element, level + 1);
            }
            out += '\n';
            indent(level);
            out += ']';
            return;
        }
        case Type::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            bool first = true;
            // `items()` walks the object in its stored key order, which is ascending bytes for
            // this map-backed type.
            for (const auto& [key, member] : value.items()) {
                out += first ? "{\n" : ",\n";
                first = false;
                indent(level + 1);
                append_json_string(out, key);
                out += ": ";
                dump_value(out, member, level + 1);
            }
            out += '\n';
            indent(level);
            out += '}';
            return;
        }
        default: out += "null"; return;  // null, and kinds the reports never build
    }
}

}  // namespace

// Starts at level 0 and adds no trailing newline.
std::string dump_json(const nlohmann::json& value) {
    std::string out;
    dump_value(out, value, 0);
    return out;
}

// The caller has already written the indentation of the first line. Nested lines are indented
// relative to `level`, so the tree fits inside a document that is `level` deep.
void append_json(std::string& out, const nlohmann::json& value, int level) { dump_value(out, value, level); }

// Inside an array this writes the separator and indentation for the next element. Inside an object
// `key` has already written them, and at the top level nothing comes before the value. Depth
// equals the stack size, so elements of a container at depth n get 2n spaces.
void JsonPrinter::before_value() {
    if (stack_.empty() || stack_.back().open == '{') return;  // the top, or after a key
    Frame& frame = stack_.back();
    buffer_ += frame.first ? "[\n" : ",\n";
    frame.first = false;
    indent(stack_.size());
}

// Must be called only while the innermost open container is an object; it reads `stack_.back()`
// without checking.
void JsonPrinter::key(std::string_view name) {
    Frame& frame = stack_.back();
    buffer_ += frame.first ? "{\n" : ",\n";
    frame.first = false;
    indent(stack_.size());
    append_json_string(buffer_, name);
    buffer_ += ": ";
}

// The container is itself a value of its parent, so the parent's separator comes first. Its
// opening character is deferred until its first key or element, or until `end`.
void JsonPrinter::open(char open, char close) {
    before_value();
    stack_.push_back({open, close, true});
}

// The frame is copied before it is popped because `indent` needs the parent's depth. An empty
// container prints as "{}" or "[]"; otherwise the closing character goes on a new line at the
// parent's indentation.
void JsonPrinter::end() {
    Frame frame = stack_.back();
    stack_.pop_back();
    if (frame.first) {
        buffer_ += frame.open;
    } else {
        buffer_ += '\n';
        indent(stack_.size());
    }
    buffer_ += frame.close;
    spill();
}

void JsonPrinter::string(std::string_view text) {
    before_value();
    append_json_string(buffer_, text);
    spill();
}

void JsonPrinter::number(uint64_t value) { literal(std::to_string(value)); }

// The float is widened to double before formatting, so it prints as a double would, not as a
// 32-bit value.
void JsonPrinter::widened(float value) {
    literal(std::isfinite(value) ? util::format_f64(static_cast<double>(value)) : std::string("null"));
}

// Does not call `spill`. Buffered literals go out with the next string, end or tree once the
// buffer reaches the threshold, or at `finish`.
void JsonPrinter::literal(std::string_view text) {
    before_value();
    buffer_ += text;
}

// The tree is printed at the current stack depth, so its nested lines line up with the members
// around it.
void JsonPrinter::tree(const nlohmann::json& value) {
    before_value();
    dump_value(buffer_, value, static_cast<int>(stack_.size()));
    spill();
}

// Writes happen in pieces of at least 64 KiB (65536 bytes). After a failed write the status stays
// false, and later buffers are cleared without being written, so memory stays bounded.
void JsonPrinter::spill() {
    if (buffer_.size() < (1u << 16)) return;
    if (status_) status_ = out_.write(buffer_);
    buffer_.clear();
}

// Writes the remainder only if no earlier write failed, and always empties the buffer. The
// returned status is the first failure or success.
Status JsonPrinter::finish() {
    if (status_ && !buffer_.empty()) status_ = out_.write(buffer_);
    buffer_.clear();
    return status_;
}

}  // namespace finding
}  // namespace tarnwick
