/*
 * Drives call_anthropic and call_openai_compat against a scripted HTTP server on loopback,
 * covering servers that stay silent, stall mid-body, trickle bytes, close at once, exceed the
 * reply cap or echo the key. The outermost error's prefix shows the stage that failed: sending the
 * request, reading the reply or parsing its JSON. A LoopbackServer starts serving on its own
 * thread when constructed, and its destructor joins that thread, so each case scopes its server in
 * a block that ends before the next server is built. The fixture clears proxy settings so every
 * request reaches the local port.
 */
#include "llm/protocol.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tarnwick::llm {
namespace {

// A one-connection HTTP server on 127.0.0.1: reads one request, writes the
// scripted bytes (after the first `head` of them, one byte every `trickle_ms`),
// then keeps the connection open until the client leaves or `hold_ms` pass.
// Records the request.
class LoopbackServer {
public:
    // head defaults to npos, which sends the whole reply at once; trickle_ms applies only to bytes
    // after head. Binding to port 0 lets the system choose a free port, which getsockname then
    // reads back for url(). A failed bind or listen aborts the whole test binary.
    LoopbackServer(std::string reply, int hold_ms, size_t head = std::string::npos, int trickle_ms = 0)
        : reply_(std::move(reply)), hold_ms_(hold_ms), head_(head), trickle_ms_(trickle_ms) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0)
            std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread starts only after port_ and the listener are set, and serve reads nothing
        // that the constructor sets later.
        thread_ = std::thread([this] { serve(); });
    }
    // The join comes before close because serve may still be polling the listener. The destructor
    // therefore blocks until serve returns, which can take up to the 10 s accept wait, the 10 s
    // read wait and hold_ms.
    ~LoopbackServer() {
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& request() const { return request_; }

private:
    // poll returns 0 on timeout and -1 on error, so both count as not readable.
    bool readable(int fd, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeout_ms) > 0;
    }

    void serve() {
        // Gives up after 10 s without a client, so the destructor's join cannot wait forever.
        if (!readable(listener_, 10000)) return;
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        char buf[4096];
        // Reads only until the blank line that ends the headers; any request body left unread is
        // drained by the hold loop below.
        while (request_.find("\r\n\r\n") == std::string::npos && readable(fd, 10000)) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
        }
        size_t written = 0;
        while (written < reply_.size()) {
            // Example: with head 40 and a 140-byte reply, the first send offers min(40, 140) - 0 =
            // 40 bytes, then each later send offers 1 byte after sleeping trickle_ms. With head
            // npos the min is the reply size, so everything goes in one send. If a send falls
            // short, the next round offers the rest of the head.
            size_t chunk = written < head_ ? std::min(head_, reply_.size()) - written : 1;
            if (written >= head_) std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ms_));
            // MSG_NOSIGNAL keeps a client that has already left from raising SIGPIPE and killing
            // the test process; send then fails and the loop stops.
            ssize_t n = ::send(fd, reply_.data() + written, chunk, MSG_NOSIGNAL);
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        // Wait for the client to close (or give up after hold_ms), draining the body.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold_ms_);
        while (std::chrono::steady_clock::now() < end) {
            // Polling every 100 ms lets the loop check its deadline, and a read of 0 means the
            // client closed.
            if (!readable(fd, 100)) continue;
            if (::read(fd, buf, sizeof buf) <= 0) break;
        }
        ::close(fd);
    }

    std::string reply_;
    int hold_ms_;
    // Number of leading reply bytes sent without delay; npos means all of them.
    size_t head_;
    int trickle_ms_;
    int listener_ = -1;
    int port_ = 0;
    std::string request_;
    std::thread thread_;
};

class LlmProtocol : public testing::Test {
protected:
    // Both spellings are set because either one may be read from the environment.
    void SetUp() override {
        // Straight to the loopback server, whatever proxy the environment names.
        ::setenv("no_proxy", "*", 1);
        ::setenv("NO_PROXY", "*", 1);
    }
    // Short limits keep stalled cases to seconds: a 1 s gap between bytes ends a read, and 20 s
    // caps the whole call.
    static HttpLimits quick() {
        HttpLimits limits;
        limits.connect_timeout_s = 5;
        limits.idle_timeout_s = 1;
        limits.total_timeout_s = 20;
        return limits;
    }
};

TEST_F(LlmProtocol, SilentOrStalledServersEndAsFailures) {
    // Accepts and reads the request, never answers: the request fails.
    {
        // The server reads the request and sends nothing for 8 s, so the 1 s idle limit fires
        // before any status line arrives and the error is a request failure. The recorded request
        // shows the Anthropic path.
        LoopbackServer server("", 8000);
        LLMConfig config{LLMProvider::Anthropic, "m", "sk-secret", server.url()};
        auto reply = call_anthropic("s", "u", config, quick());
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().outermost().starts_with("Anthropic API request failed: ")) << reply.error().outermost();
        EXPECT_TRUE(server.request().starts_with("POST /v1/messages HTTP/1.1\r\n")) << server.request();
    }
    // Headers, then part of the body and silence: reading the reply fails.
    {
        // Content-Length promises 100 bytes, but only the 10 bytes of {"choices" follow, so the
        // headers arrive and the body read hits the idle limit.
        LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choices\"", 8000);
        LLMConfig config{LLMProvider::OpenAI, "m", "sk-secret", server.url()};
        auto reply = call_openai_compat("s", "u", config, quick());
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().outermost().starts_with("failed to read API response: ")) << reply.error().outermost();
    }
    // A trickle fast enough for the idle limit ends at the total limit.
    {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
        // 100 bytes at one every 200 ms would take about 20 s. Each gap stays under the 1 s idle
        // limit, so only the 3 s total limit below ends the call. With hold 0, the server closes
        // right after its send loop fails.
        LoopbackServer server(head + std::string(100, ' '), 0, head.size(), 200);
        LLMConfig config{LLMProvider::OpenAI, "m", "sk-secret", server.url()};
        HttpLimits limits = quick();
        limits.total_timeout_s = 3;
        auto reply = call_openai_compat("s", "u", config, limits);
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().outermost().starts_with("failed to read API response: ")) << reply.error().outermost();
    }
    // The connection closes before any answer.
    {
        // The server reads the request and closes at once, so no status line ever arrives and the
        // error uses the OpenAI-compatible request wording.
        LoopbackServer server("", 0);
        LLMConfig config{LLMProvider::OpenAI, "m", "sk-secret", server.url()};
        auto reply = call_openai_compat("s", "u", config, quick());
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().outermost().starts_with("OpenAI-compatible API request failed: "))
            << reply.error().outermost();
    }
}

// The cap is 64 and the body is 65 bytes. The chunked form sends 0x20 + 0x21 = 32 + 33 = 65 bytes
// with no length header, so both rows check that the cap holds whether or not the length is
// announced in advance, with the same message.
TEST_F(LlmProtocol, ReplyCap) {
    HttpLimits limits = quick();
    limits.max_reply_bytes = 64;
    const std::string body(65, ' ');
    // Announced by its length, and streamed in chunks without one.
    const std::string replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n" + body,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + body.substr(0, 32) + "\r\n21\r\n" +
            body.substr(0, 33) + "\r\n0\r\n\r\n",
    };
    for (const std::string& raw : replies) {
        LoopbackServer server(raw, 2000);
        LLMConfig config{LLMProvider::Anthropic, "m", "k", server.url()};
        auto reply = call_anthropic("s", "u", config, limits);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().outermost(), "failed to read Anthropic response: reply body larger than 64 bytes");
    }
    // Exactly at the cap is read.
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n{\"content\": [{\"text\": \"ok\"}]}" +
                              std::string(64 - 29, ' '),
                          2000);
    LLMConfig config{LLMProvider::Anthropic, "m", "k", server.url()};
    auto reply = call_anthropic("s", "u", config, limits);
    // At exactly 64 bytes (29 bytes of JSON plus 64 - 29 = 35 spaces) the reply is accepted, and
    // the answer is the first content element's text.
    ASSERT_TRUE(reply) << reply.error().outermost();
    EXPECT_EQ(*reply, "ok");
}

// The 10-byte body is a JSON string that never closes and contains the test key, so parsing fails.
// The error must not echo the key, while the recorded request must still carry it in the x-api-key
// header.
TEST_F(LlmProtocol, KeyNeverInMessages) {
    // A server that echoes the key in a reply that is not JSON.
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n\"sk-secret", 2000);
    LLMConfig config{LLMProvider::Anthropic, "m", "sk-secret", server.url()};
    auto reply = call_anthropic("s", "u", config, quick());
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().outermost().starts_with("failed to parse Anthropic response JSON: "))
        << reply.error().outermost();
    EXPECT_EQ(reply.error().outermost().find("sk-secret"), std::string::npos) << reply.error().outermost();
    EXPECT_NE(server.request().find("\r\nx-api-key: sk-secret\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::llm
