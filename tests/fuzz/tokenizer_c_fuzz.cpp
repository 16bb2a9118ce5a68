// Defines the C language macro, then includes the shared tokenizer fuzz source.
#define TARNWICK_FUZZ_LANGUAGE tarnwick::Language::C
#include "tokenizer.inc"
