// Defines the Python language macro, then includes the shared tokenizer fuzz source.
#define TARNWICK_FUZZ_LANGUAGE tarnwick::Language::Python
#include "tokenizer.inc"
