// Every tokenizer: the first byte picks the language, the rest is the text.
// Tokens must lie inside the text, in order and without overlap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "token/token.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr tarnwick::Language kCode[] = {tarnwick::Language::Bash, tarnwick::Language::C,
                                            tarnwick::Language::Python, tarnwick::Language::Rust,
                                            tarnwick::Language::TypeScript, tarnwick::Language::JavaScript};
    auto language = kCode[data[0] % 6];
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t previous_end = 0;
    for (const auto& t : tarnwick::token::tokenize(text, language)) {
        if (t.start < previous_end || t.end < t.start || t.end > text.size()) __builtin_trap();
        if (t.content_start < t.start || t.content_end > t.end || t.content_end < t.content_start) __builtin_trap();
        previous_end = t.end;
    }
    return 0;
}
