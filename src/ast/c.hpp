// The C analyser of the AST pass: reversed subscripts, command-running and
// dynamic-loading calls, format strings held in variables, recursion through
// main, payloads hidden in wide numeric arrays, pre-ANSI definitions and
// #define tricks.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "ast/ast.hpp"

namespace tarnwick::ast::c {

// Parses `source` with the C grammar and runs the analyser's passes. Never
// fails; parser trouble becomes the parse note.
AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index);

// Whether a name looks like a macro: upper-case letters, digits and "_"
// only, with two upper-case letters or one and a "_".
bool is_likely_macro_name(std::string_view name);

// The exec family, whose first argument is the program's path.
inline constexpr std::array<std::string_view, 6> EXEC_FAMILY = {
    "execl", "execv", "execlp", "execle", "execvp", "execve",
};

// The printf family, each with the position of its format argument.
inline constexpr std::array<std::pair<std::string_view, size_t>, 9> PRINTF_FORMAT_ARG_INDEX = {{
    {"printf", 0},
    {"wprintf", 0},
    {"fprintf", 1},
    {"fwprintf", 1},
    {"dprintf", 1},
    {"sprintf", 1},
    {"asprintf", 1},
    {"snprintf", 2},
    {"swprintf", 2},
}};

// Element types of the arrays that can carry a payload in number literals,
// compared with the type text with its whitespace runs made single spaces.
inline constexpr std::array<std::string_view, 27> WIDE_NUMERIC_TYPES = {
    "int",          "long",          "short",          "float",
    "double",       "size_t",        "wchar_t",        "ssize_t",
    "int16_t",      "int32_t",       "int64_t",        "uint16_t",
    "uint32_t",     "uint64_t",      "intptr_t",       "long long",
    "ptrdiff_t",    "uintptr_t",     "signed int",     "signed long",
    "long double",  "signed short",  "unsigned int",   "unsigned long",
    "unsigned short", "signed long long", "unsigned long long",
};

// Pointer targets of a cast that reads such an array byte by byte.
inline constexpr std::array<std::string_view, 7> BYTE_POINTER_TYPES = {
    "i8", "u8", "char", "int8_t", "uint8_t", "signed char", "unsigned char",
};

// The reserved words a #define must not rebind or stand in for.
inline constexpr std::array<std::string_view, 34> KEYWORDS = {
    "auto",   "break",  "case",   "char",     "const",    "continue", "default",  "do",     "double",
    "else",   "enum",   "extern", "float",    "for",      "goto",     "if",       "inline", "int",
    "long",   "register", "restrict", "return", "short",  "signed",   "sizeof",   "static", "struct",
    "switch", "typedef", "union",  "unsigned", "void",    "volatile", "while",
};

}  // namespace tarnwick::ast::c
