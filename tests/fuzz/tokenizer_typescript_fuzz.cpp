// Defines the TypeScript language macro, then includes the shared tokenizer fuzz source.
#define TARNWICK_FUZZ_LANGUAGE tarnwick::Language::TypeScript
#include "tokenizer.inc"
