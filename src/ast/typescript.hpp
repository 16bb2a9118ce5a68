// The TypeScript/JavaScript analyser of the AST pass: code run or imported
// from text built at run time, base64 decoding, decoding tag functions,
// generators that yield functions, call-stack probes, Node internal bindings
// and proxies around global objects.
#pragma once

#include <array>
#include <string_view>

#include <tree_sitter/api.h>

#include "ast/ast.hpp"

namespace tarnwick::ast::typescript {

// Parses `source` with the TSX grammar when the path's extension is "tsx" or
// "jsx" and with the TypeScript grammar otherwise, collects the names the
// rules look up, then runs the detection walk. Never fails; parser trouble
// becomes the parse note.
AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index);

// The grammar for a path: TSX for the extensions "tsx" and "jsx" (lower case,
// after the last dot of the last component, a leading dot not counting),
// TypeScript otherwise.
const TSLanguage* grammar_for(const Path& path);

// The node's bytes, or the empty text when they are not valid UTF-8.
std::string_view node_text(TSNode node, std::string_view source);

// Methods whose call on a call-stack text is a sandbox probe.
inline constexpr std::array<std::string_view, 9> ERROR_STACK_PROBE_METHODS = {
    "test", "match", "search", "indexOf", "includes", "matchAll", "endsWith", "startsWith", "lastIndexOf",
};

// `Proxy` targets that stand for a global object: identifiers first, then
// dotted names.
inline constexpr std::array<std::string_view, 9> PROXY_GLOBAL_TARGETS = {
    "self",          "window",           "global",          "process", "document", "globalThis",
    "Array.prototype", "Object.prototype", "Function.prototype",
};
inline constexpr size_t PROXY_GLOBAL_IDENTIFIERS = 6;

}  // namespace tarnwick::ast::typescript
