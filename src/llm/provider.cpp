#include "llm/provider.hpp"

#include <array>
#include <cstdlib>

namespace tarnwick::llm {

namespace {

struct ProviderRow {
    std::string_view word;
    std::string_view key_variable;
    std::string_view display_name;
    std::string_view default_model;
    std::string_view default_base_url;
};

constexpr std::array<ProviderRow, 3> kProviders = {{
    {"anthropic", "ANTHROPIC_API_KEY", "Anthropic", "claude-haiku-4-5", "https://api.anthropic.com"},
    {"openai", "OPENAI_API_KEY", "OpenAI", "gpt-4o-mini", "https://api.openai.com"},
    {"ollama", "OLLAMA_API_KEY", "Ollama", "llama3.2", "https://ollama.com"},
}};

const ProviderRow& row(LLMProvider provider) { return kProviders[static_cast<size_t>(provider)]; }

constexpr std::string_view kNoKeyMessage =
    "tarnwick --llm requires an API key in the environment.\n"
    "Set one of:\n"
    "  ANTHROPIC_API_KEY  (uses Anthropic)\n"
    "  OPENAI_API_KEY    (uses OpenAI)\n"
    "  OLLAMA_API_KEY    (uses Ollama cloud)\n"
    "or pass --llm-provider to specify a provider.";

// A variable counts when it is present and its value is valid UTF-8 (the
// environment's bytes as Unicode text); an empty value counts.
std::optional<std::string> read_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !util::is_utf8(value)) return std::nullopt;
    return std::string(value);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The scheme is case-insensitive in URLs; only the two HTTP schemes are spoken.
bool is_http_url(std::string_view url) {
    std::string head = util::ascii_lower(url.substr(0, 8));
    return head.starts_with("http://") || head.starts_with("https://");
}

}  // namespace

std::string_view display_name(LLMProvider provider) { return row(provider).display_name; }
std::string_view key_variable(LLMProvider provider) { return row(provider).key_variable; }
std::string_view default_model(LLMProvider provider) { return row(provider).default_model; }
std::string_view default_base_url(LLMProvider provider) { return row(provider).default_base_url; }

Result<LLMConfig> detect_provider(const std::optional<std::string>& provider_word,
                                  const std::optional<std::string>& model,
                                  const std::optional<std::string>& base_url) {
    std::optional<LLMProvider> chosen;
    if (provider_word) {
        for (size_t i = 0; i < kProviders.size(); ++i)
            if (kProviders[i].word == *provider_word) chosen = static_cast<LLMProvider>(i);
        if (!chosen) return fail("unknown --llm-provider '" + *provider_word + "'; expected: anthropic, openai, ollama");
    } else {
        for (size_t i = 0; i < kProviders.size() && !chosen; ++i)
            if (read_variable(kProviders[i].key_variable)) chosen = static_cast<LLMProvider>(i);
        if (!chosen) return fail(std::string(kNoKeyMessage));
    }

    LLMConfig config;
    config.provider = *chosen;
    const ProviderRow& r = row(*chosen);
    std::optional<std::string> key = read_variable(r.key_variable);
    if (!key)
        return fail("tarnwick --llm: provider '" + std::string(r.display_name) + "' selected but " +
                    std::string(r.key_variable) + " is not set");
    // The key and the model travel in header lines and request bodies: a line
    // break would write extra header lines. Only the name is shown, never the value.
    if (has_line_break(*key)) return fail(std::string(r.key_variable) + " contains a line break");
    config.api_key = std::move(*key);

    config.model = model ? *model : std::string(r.default_model);
    if (has_line_break(config.model)) return fail("--llm-model contains a line break");

    config.base_url = base_url ? *base_url : std::string(r.default_base_url);
    // Any other scheme the HTTP client knows (file, ftp, ...) would fetch a
    // "reply" that is no model's answer.
    if (!is_http_url(config.base_url)) return fail("--llm-base-url must begin with http:// or https://");
    return config;
}

}  // namespace tarnwick::llm
