/*
 * Sends chat requests through libcurl to Anthropic-style and OpenAI-compatible endpoints and pulls
 * the reply text out of the JSON they return. call_anthropic and call_openai_compat each build a
 * JSON body and header lines and hand them to exchange. exchange posts them with http_post, parses
 * the JSON and chooses an error prefix by the failure phase, then each caller reads the text from
 * its own reply shape and gives an empty string when that shape is absent. http_post limits the
 * transfer to http and https without redirects, applies timeouts and a reply size cap, and marks
 * each failure by whether the reply was already being read. The error texts built in exchange pass
 * through redact_key to mask the API key.
 */
#include "llm/protocol.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "finding.hpp"

namespace tarnwick::llm {

namespace {

// curl_global_init is not thread-safe, so call_once makes it run once, before any handle is
// created, even when several threads call in.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by the header and body callbacks of one transfer; the handle lets them ask for the
// status code while data is still arriving.
struct Transfer {
    CURL* handle = nullptr;
    size_t max_bytes = 0;
    std::string body;
    bool headers_done = false;  // the final response's header block has ended
    bool error_status = false;
    bool too_large = false;
};

long response_code(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool is_error_status(long code) { return code >= 400 && code <= 599; }

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Interim 1xx responses also end in a blank line, so only a blank line seen with a final code
    // of 200 or above marks the end of the headers. That flag later decides whether a failure
    // counts as "reading".
    if ((line == "\r\n" || line == "\n") && response_code(t->handle) >= 200) t->headers_done = true;
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * count;
    // The body of an error status is not kept. Returning any count other than len makes libcurl
    // abort with a write error, and for len == 0 the mismatch needs 1.
    if (is_error_status(response_code(t->handle))) {
        t->error_status = true;
        return len == 0 ? 1 : 0;  // any other count than len aborts the transfer
    }
    // No underflow can occur, because data is appended only when it fits, so body.size() never
    // exceeds max_bytes. With a cap of 100, 90 bytes held and 20 arriving, 20 > 10 and the
    // transfer stops.
    if (len > t->max_bytes - t->body.size()) {
        t->too_large = true;
        return len == 0 ? 1 : 0;
    }
    t->body.append(data, len);
    return len;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string too_large_message(size_t cap) {
    return "reply body larger than " + std::to_string(cap) + " bytes";
}

// Error prefixes for the three failure phases: the request failed before any reply was read,
// reading the reply failed, or its JSON did not parse.
struct Messages {
    std::string_view request;
    std::string_view read;
    std::string_view decode;
};

constexpr Messages kAnthropicMessages = {"Anthropic API request failed: ", "failed to read Anthropic response: ",
                                         "failed to parse Anthropic response JSON: "};
constexpr Messages kOpenAIMessages = {"OpenAI-compatible API request failed: ", "failed to read API response: ",
                                      "failed to parse API response JSON: "};

// Sends the request and decodes the reply, with the messages of the protocol in use.
Result<nlohmann::json> exchange(const std::string& url, const std::vector<std::string>& headers,
                                const std::string& body, const LLMConfig& config, const HttpLimits& limits,
                                const Messages& messages) {
    auto reply = http_post(url, headers, body, limits);
    if (!reply) {
        std::string_view prefix = reply.error().reading ? messages.read : messages.request;
        return fail(std::string(prefix) + redact_key(reply.error().description, config.api_key));
    }
    try {
        return nlohmann::json::parse(*reply);
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string(messages.decode) + redact_key(e.what(), config.api_key));
    }
}

// Gives null instead of throwing on an unexpected shape, so chains of member and first_element end
// in an empty string.
const nlohmann::json* member(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

const nlohmann::json* first_element(const nlohmann::json* value) {
    if (value == nullptr || !value->is_array() || value->empty()) return nullptr;
    return &(*value)[0];
}

std::string string_or_empty(const nlohmann::json* value) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

nlohmann::json message(std::string_view role, std::string_view content) {
    return {{"content", util::lossy_utf8(content)}, {"role", std::string(role)}};
}

}  // namespace

// Each occurrence of key becomes "[key]", and the search resumes after the five inserted bytes so
// the replacement is not scanned again. With key "abc", "xabcyabc" becomes "x[key]y[key]". An
// empty key returns the text unchanged, since find would match it at every position.
std::string redact_key(std::string text, std::string_view key) {
    if (key.empty()) return text;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 5))
        text.replace(at, key.size(), "[key]");
    return text;
}

std::expected<std::string, HttpFailure> http_post(const std::string& url, const std::vector<std::string>& headers,
                                                  const std::string& body, const HttpLimits& limits) {
    global_init();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(HttpFailure{false, "cannot create the HTTP client"});
    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    // curl_slist_append returns the head of the list, which is the same pointer once the list is
    // non-empty. Releasing before reset keeps reset from freeing that list, and on a null return
    // the old list stays owned.
    auto append = [&header_list](const char* line) {
        curl_slist* grown = curl_slist_append(header_list.get(), line);
        if (grown == nullptr) return false;
        (void)header_list.release();
        header_list.reset(grown);
        return true;
    };
    for (const std::string& line : headers)
        if (!append(line.c_str())) return std::unexpected(HttpFailure{false, "out of memory"});
    // Without this the client asks for "100-continue" on larger bodies and
    // waits for an answer that many servers never send.
    if (!append("Expect:")) return std::unexpected(HttpFailure{false, "out of memory"});

    Transfer transfer;
    transfer.handle = handle.get();
    transfer.max_bytes = limits.max_reply_bytes;
    // libcurl writes a message into this buffer on failure, so it must live until
    // curl_easy_perform returns.
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Other schemes would read a local file or speak another protocol as the
    // "reply"; redirects would re-send the body and the key header elsewhere.
    if (curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return std::unexpected(HttpFailure{false, "the HTTP client cannot be limited to http and https"});
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Stops libcurl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
    // The transfer aborts if it stays below 1 byte per second for idle_timeout_s seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.idle_timeout_s);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.total_timeout_s);
    // Rejects a reply whose announced length is beyond the cap before its body arrives; on_body
    // enforces the cap on bodies with no announced length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_reply_bytes));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // POSTFIELDS does not copy the data, so body must stay alive through curl_easy_perform; here
    // it is the caller's string.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);
    long status = response_code(h);
    // An error status fails the request whatever came after its status line: a
    // body announced beyond the cap, a header block cut short.
    if (transfer.error_status || is_error_status(status))
        return std::unexpected(HttpFailure{false, "HTTP status " + std::to_string(status)});
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(HttpFailure{true, too_large_message(limits.max_reply_bytes)});
    if (code != CURLE_OK) {
        // The buffer's message is used when set, as it is usually more specific than the generic
        // text for the code; trailing newlines are trimmed.
        std::string description = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
        while (!description.empty() && description.back() == '\n') description.pop_back();
        return std::unexpected(HttpFailure{transfer.headers_done, std::move(description)});
    }
    // A body with invalid UTF-8 fails as a read error instead of reaching the JSON parser.
    if (!util::is_utf8(transfer.body)) return std::unexpected(HttpFailure{true, "reply body is not valid UTF-8"});
    return std::move(transfer.body);
}

// The Anthropic form carries the system prompt as a top-level field, whereas openai_body sends it
// as the first message.
std::string anthropic_body(std::string_view system_prompt, std::string_view user_prompt, std::string_view model) {
    nlohmann::json body = nlohmann::json::object();
    body["system"] = util::lossy_utf8(system_prompt);
    body["model"] = util::lossy_utf8(model);
    body["messages"] = nlohmann::json::array({message("user", user_prompt)});
    body["max_tokens"] = 8192;
    return finding::dump_json(body);
}

std::string openai_body(std::string_view system_prompt, std::string_view user_prompt, std::string_view model) {
    nlohmann::json body = nlohmann::json::object();
    body["model"] = util::lossy_utf8(model);
    body["messages"] = nlohmann::json::array({message("system", system_prompt), message("user", user_prompt)});
    return finding::dump_json(body);
}

Result<std::string> call_anthropic(std::string_view system_prompt, std::string_view user_prompt,
                                   const LLMConfig& config, const HttpLimits& limits) {
    const std::string url = config.base_url + "/v1/messages";
    const std::string body = anthropic_body(system_prompt, user_prompt, config.model);
    // An empty value needs the ";" form: the client drops "x-api-key:" altogether,
    // and also a value of blanks, which a header line cannot tell from an empty one.
    const bool blank_key = config.api_key.find_first_not_of(" \t") == std::string::npos;
    std::vector<std::string> headers = {
        blank_key ? std::string("x-api-key;") : "x-api-key: " + config.api_key,
        "anthropic-version: 2023-06-01",
        "content-type: application/json",
    };
    auto reply = exchange(url, headers, body, config, limits, kAnthropicMessages);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The reply text is content[0].text; any missing level gives an empty string instead of an
    // error.
    const nlohmann::json* first = first_element(member(*reply, "content"));
    return string_or_empty(first ? member(*first, "text") : nullptr);
}

Result<std::string> call_openai_compat(std::string_view system_prompt, std::string_view user_prompt,
                                       const LLMConfig& config, const HttpLimits& limits) {
    const std::string url = config.base_url + "/v1/chat/completions";
    const std::string body = openai_body(system_prompt, user_prompt, config.model);
    std::vector<std::string> headers = {"Authorization: Bearer " + config.api_key, "content-type: application/json"};
    auto reply = exchange(url, headers, body, config, limits, kOpenAIMessages);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The reply text is choices[0].message.content, with the same empty-string result when any
    // level is missing or not a string.
    const nlohmann::json* first = first_element(member(*reply, "choices"));
    const nlohmann::json* answer = first ? member(*first, "message") : nullptr;
    return string_or_empty(answer ? member(*answer, "content") : nullptr);
}

}  // namespace tarnwick::llm
