// The Rust analyser of the AST pass: whether the text holds an `unsafe`
// block, procedural-macro attributes, and build scripts that shell out.
#pragma once

#include <array>
#include <string_view>

#include "ast/ast.hpp"

namespace tarnwick::ast::rust {

// Parses `source` with the Rust grammar and walks it once. Sets
// `unsafe_present` when an `unsafe { ... }` block occurs anywhere (not for
// unsafe functions, impls, traits or extern blocks, and not inside macro
// token trees). Never fails; parser trouble becomes the parse note.
AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index);

// Attributes that make an item a procedural macro (code run by the compiler).
inline constexpr std::array<std::string_view, 3> PROC_MACRO_ATTRIBUTES = {
    "proc_macro", "proc_macro_derive", "proc_macro_attribute",
};

// Programs whose `Command::new` in a build script is reported.
inline constexpr std::array<std::string_view, 9> BUILD_SCRIPT_SPAWN_TARGETS = {
    "sh", "bash", "zsh", "dash", "ksh", "curl", "wget", "python", "python3",
};

}  // namespace tarnwick::ast::rust
