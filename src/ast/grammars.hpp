// Entry points of the tree-sitter grammars linked in through
// tarnwick_treesitter (see cmake/treesitter.cmake and deps.lock).
//
// Each returns a static language object owned by the grammar: never freed,
// safe to share between threads and parsers. The runtime accepts language
// ABI 13 to 15; bash, c, python, rust and markdown are ABI 15, typescript,
// tsx and yaml ABI 14.
#pragma once

#include <tree_sitter/api.h>

extern "C" {

const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
// The block-level Markdown grammar; inline content stays unparsed text.
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_yaml(void);

}  // extern "C"
