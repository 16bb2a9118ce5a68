// One prompt to a chat service and back: the Anthropic Messages API and the
// OpenAI chat-completions API (also offered by Ollama).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "llm/provider.hpp"
#include "util.hpp"

namespace tarnwick::llm {

// Bounds of one exchange, so that a silent, trickling or flooding server ends
// as the exchange's failure instead of holding a CI job or its memory.
struct HttpLimits {
    long connect_timeout_s = 30;
    long idle_timeout_s = 90;  // less than one byte a second for this long
    long total_timeout_s = 600;
    size_t max_reply_bytes = size_t{16} << 20;
};

struct HttpFailure {
    bool reading = false;  // false: the request failed; true: reading the reply failed
    std::string description;
};

// POSTs `body` with the given header lines; returns the reply body (valid
// UTF-8), or where and why it failed. A status from 400 to 599 is a failed
// request and its body is not read. Only http and https, no redirects, TLS
// verified against the system store, nothing shared between calls.
std::expected<std::string, HttpFailure> http_post(const std::string& url, const std::vector<std::string>& headers,
                                                  const std::string& body, const HttpLimits& limits);

// Replaces every copy of the key with "[key]": for texts that may be shown,
// such as a server's error description or an answer that echoes the key.
std::string redact_key(std::string text, std::string_view key);

// The request bodies, keys in ascending byte order, two-space indentation.
std::string anthropic_body(std::string_view system_prompt, std::string_view user_prompt, std::string_view model);
std::string openai_body(std::string_view system_prompt, std::string_view user_prompt, std::string_view model);

// The answer text of the reply; empty when the reply holds none.
Result<std::string> call_anthropic(std::string_view system_prompt, std::string_view user_prompt,
                                   const LLMConfig& config, const HttpLimits& limits = {});
Result<std::string> call_openai_compat(std::string_view system_prompt, std::string_view user_prompt,
                                       const LLMConfig& config, const HttpLimits& limits = {});

}  // namespace tarnwick::llm
