// The records every pass produces and every report reads, with their texts and JSON forms.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "language.hpp"
#include "util.hpp"

namespace tarnwick {

enum class Severity : uint8_t { Info, Warn, Critical };
enum class PassKind : uint8_t { Raw, Token, Ast };

enum class SignalKind : uint8_t {
    UnicodeBidi,
    UnicodeZeroWidth,
    UnicodeInvisible,
    UnicodeSurrogate,
    UnicodeMixedScript,
    UnicodeHomoglyph,
    EncodingBase64,
    EncodingHex,
    EncodingOctal,
    EncodingEscapeSoup,
    HighComplexity,
    LongLine,
    WhitespaceAnomaly,
    NarrowFileCharset,
    IdentifierNarrowCharset,
    IdentifierLowLength,
    IdentifierConfusableCollision,
    StringConcatConstruction,
    MacroAlias,
    MacroKeywordOverride,
    DynamicExecution,
    DynamicImport,
    DynamicAttribute,
    BuildScriptShellout,
    ProcMacroPresence,
    InstallHookShellout,
    NumericLiteralPayload,
    FormatStringWrite,
    LegacyKAndRMain,
    LineContinuationInCode,
    ImplicitIntFunction,
    DynamicFormatString,
    EmbeddedNulInString,
    ReverseSubscriptNotation,
    RecursiveMainCall,
    StringifyDereference,
    PayloadBytesLiteral,
    DecoderImportWithExec,
    DecoderDecompressPayload,
    BuiltinsWrite,
    FrameIntrospection,
    ProxyGlobalHijack,
    TagFunctionDeobfuscator,
    DataUriImport,
    GeneratorYieldCallable,
    ErrorStackInspection,
    FunctionShadowing,
    ObfuscatedCommandName,
    IfsManipulation,
    DestructiveCommandPayload,
    BashDevTcpSocket,
    PathCommandShadow,
    EncryptedArchiveExtraction,
};

inline constexpr int kSignalKindCount = 53;

std::string_view as_str(Severity severity);
std::string_view as_str(PassKind pass);
std::string_view as_str(SignalKind kind);

// SARIF texts of a kind and of a severity.
std::string_view kind_pascal_name(SignalKind kind);
std::string_view kind_short_description(SignalKind kind);
std::string_view kind_default_level(SignalKind kind);
std::string_view severity_sarif_level(Severity severity);

// "info", "warn"/"warning", "crit"/"critical", ASCII case ignored.
std::optional<Severity> parse_severity(std::string_view text);

// An immutable path held by reference count, so that the findings of one
// file (there can be millions) share one copy. It reads like a `const Path&`;
// made from a Path it copies it once, and copies of it share that copy.
class SharedPath {
public:
    SharedPath() = default;
    SharedPath(const Path& path) : path_(std::make_shared<const Path>(path)) {}
    SharedPath(Path&& path) : path_(std::make_shared<const Path>(std::move(path))) {}
    SharedPath(const char* path) : SharedPath(Path(path)) {}
    SharedPath(const std::string& path) : SharedPath(Path(path)) {}

    const Path& get() const { return path_ ? *path_ : no_path(); }
    operator const Path&() const { return get(); }
    const Path::string_type& native() const { return get().native(); }
    const char* c_str() const { return get().c_str(); }
    std::string string() const { return get().string(); }
    bool empty() const { return get().empty(); }

    friend bool operator==(const SharedPath& a, const SharedPath& b) {
        return a.path_ == b.path_ || a.native() == b.native();
    }
    friend bool operator==(const SharedPath& a, const Path& b) { return a.native() == b.native(); }
    friend std::ostream& operator<<(std::ostream& out, const SharedPath& path) { return out << path.get(); }

private:
    static const Path& no_path();
    std::shared_ptr<const Path> path_;
};

// Members in declaration order are the JSON members' order; the small ones
// sit together so that a finding takes as little room as it can.
struct Finding {
    SharedPath path;
    uint64_t byte_offset = 0;
    uint64_t line = 0;
    uint64_t col = 0;
    PassKind pass = PassKind::Raw;
    SignalKind kind = SignalKind::UnicodeBidi;
    Severity severity = Severity::Info;
    bool diff_introduced = false;
    float confidence = 0.0f;
    std::string message;
    std::string snippet;
};

struct FileAnalysis {
    Path path;
    Language language = Language::Text;
    std::vector<Finding> findings;
    float file_complexity_mean = 0.0f;
    float file_complexity_max = 0.0f;
    std::optional<std::string> parse_error;
};

// Counts per severity; iterates critical, warn, info.
using SeverityCounts = std::map<Severity, uint64_t, std::greater<Severity>>;

struct ScanResult {
    Path root;
    uint64_t files_scanned = 0;
    uint64_t files_with_findings = 0;
    uint64_t findings_total = 0;
    SeverityCounts findings_by_severity;
    std::vector<FileAnalysis> files;
    std::optional<std::string> diff_ref;
};

namespace finding {

// Builds a finding at `offset` of `text`, located with `index`; the snippet is
// the redacted window of `snippet_width` bytes around the offset.
// Pass a SharedPath made once per file (or analysis) so findings share it.
Finding make(const SharedPath& path, std::string_view text, const LineIndex& index, uint64_t offset, PassKind pass,
             SignalKind kind, Severity severity, float confidence, std::string message, uint64_t snippet_width);

// Shortens a snippet longer than 120 bytes to "{}… ({} bytes total)".
std::string redact_snippet(std::string_view text);

// A name taken from the scanned text for a message, shortened like a snippet
// when it is longer than 256 bytes. A message may repeat a name declared once
// in every finding of a file (a generator's name in each of its yields); the
// cap keeps a report's size proportional to the file's, and no real name is
// that long.
std::string message_name(std::string_view name);

// Appends `text` as a JSON string literal (quotes included, only the escapes JSON requires).
void append_json_string(std::string& out, std::string_view text);

// Streaming JSON forms, pretty-printed at the given nesting level (two spaces a level).
// The caller has written the indentation before the opening brace.
Status write_json(Writer& out, const Finding& finding, int level);
Status write_json(Writer& out, const FileAnalysis& file, int level);
Status write_json(Writer& out, const ScanResult& result, int level);
// The result with only the findings at or above `min_severity`, and
// `files_with_findings` and `findings_total` counted over those.
Status write_json(Writer& out, const ScanResult& result, int level, Severity min_severity);

// Tree JSON form of a finding (confidence widened to 64 bits).
Result<nlohmann::json> to_json_value(const Finding& finding);

// Prints a JSON value tree with two-space indentation and keys in ascending byte order.
std::string dump_json(const nlohmann::json& value);

// Appends a value tree as dump_json prints it when it stands at nesting `level`.
void append_json(std::string& out, const nlohmann::json& value, int level);

// Prints a document piece by piece in dump_json's layout without building its
// tree: the caller opens and closes containers and gives the keys of each
// object in ascending byte order. Output goes to the writer in large pieces;
// after a write fails everything further is dropped and ok() turns false.
class JsonPrinter {
public:
    explicit JsonPrinter(Writer& out) : out_(out) {}
    JsonPrinter(const JsonPrinter&) = delete;
    JsonPrinter& operator=(const JsonPrinter&) = delete;

    void key(std::string_view name);
    void begin_object() { open('{', '}'); }
    void begin_array() { open('[', ']'); }
    void end();
    void string(std::string_view text);
    void number(uint64_t value);
    void boolean(bool value) { literal(value ? "true" : "false"); }
    void null() { literal("null"); }
    // A 32-bit float widened to 64 bits, null when not finite.
    void widened(float value);
    void literal(std::string_view text);
    void tree(const nlohmann::json& value);
    // Writes what is buffered; the first error of the writer, if any.
    Status finish();
    bool ok() const { return status_.has_value(); }

private:
    struct Frame {
        char open, close;
        bool first;
    };
    void before_value();
    void open(char open, char close);
    void indent(size_t depth) { buffer_.append(2 * depth, ' '); }
    void spill();

    Writer& out_;
    std::string buffer_;
    std::vector<Frame> stack_;
    Status status_;
};

}  // namespace finding
}  // namespace tarnwick
