// Which model service reviews the findings: provider, model, key and address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util.hpp"

namespace tarnwick::llm {

enum class LLMProvider : uint8_t { Anthropic, OpenAI, Ollama };

// "Anthropic", "OpenAI", "Ollama".
std::string_view display_name(LLMProvider provider);
// The variable holding the provider's API key.
std::string_view key_variable(LLMProvider provider);
std::string_view default_model(LLMProvider provider);
// Scheme and host of the public endpoint, without a trailing "/".
std::string_view default_base_url(LLMProvider provider);

struct LLMConfig {
    LLMProvider provider = LLMProvider::Anthropic;
    std::string model;
    std::string api_key;   // as read from the environment; never shown
    std::string base_url;  // the prefix of every request URL, used verbatim
};

// Chooses the provider from the word of --llm-provider or, without one, from
// the first key variable that is set; reads its key from the environment.
// Refuses a key or model that would write extra header lines and a base URL
// that is not http:// or https://. Makes no network access.
Result<LLMConfig> detect_provider(const std::optional<std::string>& provider_word,
                                  const std::optional<std::string>& model,
                                  const std::optional<std::string>& base_url);

}  // namespace tarnwick::llm
