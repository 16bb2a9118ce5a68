// Defines the Bash language macro, then includes the shared tokenizer fuzz source.
#define TARNWICK_FUZZ_LANGUAGE tarnwick::Language::Bash
#include "tokenizer.inc"
