// The Python analyser of the AST pass: code run from computed text, decoded
// payloads, reach-by-name, patched builtins, shell calls and frame
// introspection.
#pragma once

#include <array>
#include <string_view>

#include <tree_sitter/api.h>

#include "ast/ast.hpp"

namespace tarnwick::ast::python {

// Parses `source` with the Python grammar and runs the analyser's six walks.
// Never fails; parser trouble becomes the parse note.
AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index);

// The node's bytes, or the empty text when they are not valid UTF-8.
std::string_view node_text(TSNode node, std::string_view source);

// Modules whose import, next to an exec sink or a decompress call, marks a
// multi-stage payload.
inline constexpr std::array<std::string_view, 10> DECODER_MODULES = {
    "base64", "binascii", "bz2", "codecs", "cPickle", "gzip", "lzma", "marshal", "pickle", "zlib",
};

// Qualified callee names that reach the interpreter's call-stack frames.
inline constexpr std::array<std::string_view, 6> FRAME_INTROSPECTION_CALLS = {
    "sys._getframe", "inspect.currentframe", "inspect.stack", "inspect.getouterframes", "sys.settrace", "sys.setprofile",
};

// Callee short names that mark a decoding call.
inline constexpr std::array<std::string_view, 12> DECODE_CALL_NAMES = {
    "decode",    "fromhex",   "b64decode",  "b32decode",   "b16decode",     "b85decode",
    "a85decode", "unhexlify", "decompress", "decodebytes", "decompressobj", "urlsafe_b64decode",
};

enum class ShellClass : uint8_t { ShellString, ShellFlag, Spawn };

struct ShellCall {
    std::string_view name;
    ShellClass shell_class;
};

// Resolved names of shell and process calls; any other name beginning with
// "os.spawn" is a spawn too.
inline constexpr std::array<ShellCall, 9> SHELL_CALLS = {{
    {"os.system", ShellClass::ShellString},
    {"os.popen", ShellClass::ShellString},
    {"subprocess.getoutput", ShellClass::ShellString},
    {"subprocess.getstatusoutput", ShellClass::ShellString},
    {"subprocess.run", ShellClass::ShellFlag},
    {"subprocess.call", ShellClass::ShellFlag},
    {"subprocess.Popen", ShellClass::ShellFlag},
    {"subprocess.check_call", ShellClass::ShellFlag},
    {"subprocess.check_output", ShellClass::ShellFlag},
}};

}  // namespace tarnwick::ast::python
