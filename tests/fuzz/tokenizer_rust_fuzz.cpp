// Defines the Rust language macro, then includes the shared tokenizer fuzz source.
#define TARNWICK_FUZZ_LANGUAGE tarnwick::Language::Rust
#include "tokenizer.inc"
