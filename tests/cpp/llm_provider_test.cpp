/*
 * Tests detect_provider, which builds an LLM config from an optional provider word, model and base
 * URL together with the three API-key environment variables. apply sets or unsets each variable so
 * every case starts from a known environment, and TearDown unsets all three so later tests inherit
 * no keys. Accepted cases check all four config fields. Refusals check for a single message that
 * never contains the key text.
 */
#include "llm/provider.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnwick::llm {
namespace {

using Opt = std::optional<std::string>;

// nullopt means the variable is unset, which is not the same as set to an empty string.
struct Env {
    Opt anthropic, openai, ollama;
};

// setenv is called with overwrite 1, so a value left by the previous case is replaced rather than
// kept.
void apply(const Env& env) {
    auto set = [](const char* name, const Opt& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    set("ANTHROPIC_API_KEY", env.anthropic);
    set("OPENAI_API_KEY", env.openai);
    set("OLLAMA_API_KEY", env.ollama);
}

class LlmProvider : public testing::Test {
protected:
    // apply({}) unsets all three key variables.
    void TearDown() override { apply({}); }
};

// The exact no-key message, whose length is pinned at the end of Refusals.
constexpr const char* kNoKey =
    "tarnwick --llm requires an API key in the environment.\n"
    "Set one of:\n"
    "  ANTHROPIC_API_KEY  (uses Anthropic)\n"
    "  OPENAI_API_KEY    (uses OpenAI)\n"
    "  OLLAMA_API_KEY    (uses Ollama cloud)\n"
    "or pass --llm-provider to specify a provider.";

// An empty Anthropic key still wins over a set OpenAI key, a key that is not UTF-8 is passed over
// as if unset, and the " k " key is kept untrimmed. A given word overrides the environment and
// reads that provider's variable. A given empty model stays empty instead of taking the default,
// and the base URL is kept verbatim, with its scheme checked without case.
TEST_F(LlmProvider, ChoosesProviderKeyModelAndBaseUrl) {
    struct Case {
        const char* name;
        Env env;
        Opt word, model, base;
        LLMProvider provider;
        const char* key;
        const char* want_model;
        const char* want_base;
    };
    const Case cases[] = {
        {"empty anthropic key still counts", {"", "sk-o", std::nullopt}, {}, {}, {}, LLMProvider::Anthropic, "",
         "claude-haiku-4-5", "https://api.anthropic.com"},
        {"invalid unicode is passed over", {"\xff\xfe", "sk-o", "sk-l"}, {}, {}, {}, LLMProvider::OpenAI, "sk-o",
         "gpt-4o-mini", "https://api.openai.com"},
        {"ollama from the environment", {std::nullopt, std::nullopt, " k "}, {}, {}, {}, LLMProvider::Ollama, " k ",
         "llama3.2", "https://ollama.com"},
        {"word wins over the environment", {"sk-a", std::nullopt, "sk-l"}, "ollama", "", "http://127.0.0.1:1/",
         LLMProvider::Ollama, "sk-l", "", "http://127.0.0.1:1/"},
        {"scheme case ignored", {"sk-a", {}, {}}, "anthropic", "m", "HTTPS://127.0.0.1:1", LLMProvider::Anthropic,
         "sk-a", "m", "HTTPS://127.0.0.1:1"},
    };
    for (const Case& c : cases) {
        apply(c.env);
        auto config = detect_provider(c.word, c.model, c.base);
        // chain() prints every message in the error, so a failing row shows why it was refused.
        ASSERT_TRUE(config) << c.name << ": " << config.error().chain();
        EXPECT_EQ(config->provider, c.provider) << c.name;
        EXPECT_EQ(config->api_key, c.key) << c.name;
        EXPECT_EQ(config->model, c.want_model) << c.name;
        EXPECT_EQ(config->base_url, c.want_base) << c.name;
    }
    EXPECT_EQ(display_name(LLMProvider::OpenAI), "OpenAI");
}

TEST_F(LlmProvider, Refusals) {
    struct Case {
        Env env;
        Opt word, model, base;
        std::string message;
    };
    const Case cases[] = {
        {{std::nullopt, std::nullopt, "\xff"}, {}, {}, {}, kNoKey},
        {{}, {}, {}, {}, kNoKey},
        {{"k", "k", "k"}, "Anthropic", {}, {}, "unknown --llm-provider 'Anthropic'; expected: anthropic, openai, ollama"},
        {{"k", "k", "k"}, "anthropic ", {}, {}, "unknown --llm-provider 'anthropic '; expected: anthropic, openai, ollama"},
        {{"k", std::nullopt, "k"}, "openai", {}, {}, "tarnwick --llm: provider 'OpenAI' selected but OPENAI_API_KEY is not set"},
        {{"k", "k", std::nullopt}, "ollama", {}, "http://127.0.0.1:11434",
         "tarnwick --llm: provider 'Ollama' selected but OLLAMA_API_KEY is not set"},
        {{"k", "k", "\x80"}, "ollama", {}, {}, "tarnwick --llm: provider 'Ollama' selected but OLLAMA_API_KEY is not set"},
        // Line breaks would add header lines: refused, naming the variable or option only.
        {{"sk-secret\r\nX-Evil: 1", {}, {}}, {}, {}, {}, "ANTHROPIC_API_KEY contains a line break"},
        {{{}, "sk-secret\n", {}}, "openai", {}, {}, "OPENAI_API_KEY contains a line break"},
        {{"k", {}, {}}, {}, "model\r\nX: y", {}, "--llm-model contains a line break"},
        // Only the two HTTP schemes.
        {{"k", {}, {}}, {}, {}, "file:///etc/passwd", "--llm-base-url must begin with http:// or https://"},
        {{"k", {}, {}}, {}, {}, "ftp://127.0.0.1", "--llm-base-url must begin with http:// or https://"},
        {{"k", {}, {}}, {}, {}, "", "--llm-base-url must begin with http:// or https://"},
        {{"k", {}, {}}, {}, {}, "127.0.0.1:8080", "--llm-base-url must begin with http:// or https://"},
    };
    for (const Case& c : cases) {
        apply(c.env);
        auto config = detect_provider(c.word, c.model, c.base);
        ASSERT_FALSE(config) << c.message;
        // Exactly one message, so no outer context wraps the refusal.
        EXPECT_EQ(config.error().messages().size(), 1u);
        EXPECT_EQ(config.error().outermost(), c.message);
        // The key values in the line-break rows contain "secret", so this checks that refusals
        // never quote the key.
        EXPECT_EQ(config.error().outermost().find("secret"), std::string::npos);
    }
    // Pinning the length catches any edit to the message text, including spacing.
    EXPECT_EQ(std::string(kNoKey).size(), 224u);
}

}  // namespace
}  // namespace tarnwick::llm
