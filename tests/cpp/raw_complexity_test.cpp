#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include <zlib.h>

#include "raw/complexity.hpp"
#include "raw/raw.hpp"

using namespace tarnwick;
using raw::complexity::Literal;

namespace {

raw::complexity::Output run(const std::string& text) {
    return raw::complexity::analyze("f.js", text, LineIndex::build(text));
}

// Random printable bytes without quotes, backslashes or line feeds: barely compressible.
std::string noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        char c = static_cast<char>(0x21 + rng() % 94);
        if (c != '"' && c != '\'' && c != '\\') s += c;
    }
    return s;
}

// English-like text: compresses to roughly half.
std::string prose(size_t n, unsigned seed) {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "omega", "river", "stone", "field",
                                  "light", "north", "quiet", "amber", "cloud", "ember", "frost", "grove"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 16];
        s += ' ';
    }
    return s.substr(0, n);
}

float raw_ratio(const std::string& content) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, content.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    float r = static_cast<float>(zs.total_out) / static_cast<float>(content.size());
    deflateEnd(&zs);
    return r;
}

// The walk as first described: after an aborted literal, resume at the byte after its quote.
std::vector<Literal> naive_literals(const std::string& text) {
    std::vector<Literal> out;
    size_t i = 0, n = text.size();
    while (i < n) {
        char q = text[i];
        if (q != '"' && q != '\'') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool closed = false;
        while (j < n) {
            if (text[j] == '\\') j += 2;
            else if (text[j] == q) {
                closed = true;
                break;
            } else if (text[j] == '\n') break;
            else ++j;
        }
        if (closed) {
            out.push_back({i + 1, j});
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

TEST(RawComplexity, LiteralWalk) {
    struct Case {
        std::string text;
        std::vector<Literal> literals;
    } cases[] = {
        {R"(x = "abc\"def" + 'g')", {{5, 13}, {18, 19}}},
        {"a = \"broken\nb = 'ok'", {{17, 19}}},
        // An aborted literal's content is walked again: its inner quote opens one.
        {"\"ab 'cd' ef\n", {{5, 7}}},
        {"'it\\'s' \"\"", {{1, 6}, {9, 9}}},
        {"\"ends with backslash\\", {}},
        {"\"a\\\nb\"", {{1, 5}}},  // an escaped line feed does not abort
    };
    for (const auto& c : cases) EXPECT_EQ(raw::complexity::literals(c.text, 0), c.literals) << c.text;
}

// Skipping openers that would fail where an earlier scan failed must not change the result.
TEST(RawComplexity, LinearWalkMatchesNaiveWalk) {
    const char alphabet[] = {'"', '\'', '\\', '\n', 'a', 'a'};
    std::mt19937 rng(3);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        size_t len = rng() % 40;
        for (size_t k = 0; k < len; ++k) text += alphabet[rng() % sizeof alphabet];
        ASSERT_EQ(raw::complexity::literals(text, 0), naive_literals(text)) << text;
    }
}

TEST(RawComplexity, LengthLimitAndSeverities) {
    auto out = run("var a = 'short'; var b = \"" + noise(127, 1) + "\";\n");
    EXPECT_TRUE(out.findings.empty());
    EXPECT_EQ(out.mean, 0.0f);
    EXPECT_EQ(out.max, 0.0f);
    out = run("no quotes at all\n");
    EXPECT_TRUE(out.findings.empty());
    EXPECT_EQ(out.max, 0.0f);

    std::string content = noise(128, 2);
    float ratio = raw_ratio(content);
    ASSERT_GT(ratio, 0.98f);
    std::string text = "x\nk = \"" + content + "\"\n";
    out = run(text);
    ASSERT_EQ(out.findings.size(), 1u);
    const Finding& f = out.findings[0];
    EXPECT_EQ(f.kind, SignalKind::HighComplexity);
    EXPECT_EQ(f.severity, Severity::Critical);
    EXPECT_EQ(f.confidence, 0.7f);
    EXPECT_EQ(f.byte_offset, 7u);
    EXPECT_EQ(f.line, 2u);
    EXPECT_EQ(f.col, 6u);
    EXPECT_EQ(f.message, "string literal compression ratio " + raw::fixed(ratio, 3) + " (128 bytes)");
    EXPECT_EQ(f.snippet, text.substr(0, 57));
    EXPECT_EQ(out.mean, ratio);
    EXPECT_EQ(out.max, ratio);

    // A literal that compresses well gives nothing on its own but counts toward mean and maximum.
    std::string plain = prose(400, 3);
    out = run("'" + plain + "'\n'" + content + "'\n");
    ASSERT_EQ(out.findings.size(), 1u);
    EXPECT_EQ(out.findings[0].line, 2u);
    EXPECT_EQ(out.mean, (raw_ratio(plain) + ratio) / 2.0f);
    EXPECT_EQ(out.max, ratio);

    // An unterminated literal is not measured.
    EXPECT_TRUE(run("'" + content + "\n'").findings.empty());
}

TEST(RawComplexity, WarnBand) {
    // Noise of about 215 bytes lands between 0.95 and 0.98; search a few seeds for a clear case.
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::string content = noise(215, seed);
        float r = raw_ratio(content);
        if (!(r > 0.952f && r < 0.978f)) continue;
        auto out = run("\"" + content + "\"");
        ASSERT_EQ(out.findings.size(), 1u);
        EXPECT_EQ(out.findings[0].severity, Severity::Warn);
        EXPECT_EQ(out.findings[0].confidence, 0.6f);
        EXPECT_EQ(out.findings[0].message, "string literal compression ratio " + raw::fixed(r, 3) + " (215 bytes)");
        return;
    }
    FAIL() << "no seed gave a ratio in the warn band";
}

// The limits are 32-bit floats compared strictly: a ratio of exactly 0.98
// (0.98f, a little above 0.98 once widened) is warn, not critical, and one of
// exactly 0.95 is neither. Sizes depend on the encoder, so the test looks for
// contents that land exactly on each limit.
TEST(RawComplexity, RatiosExactlyAtTheLimits) {
    bool seen98 = false, seen95 = false;
    for (unsigned seed = 0; seed < 2000 && !(seen98 && seen95); ++seed) {
        std::string content = noise(200, seed);
        float r = raw_ratio(content);
        if (r != 0.98f && r != 0.95f) continue;
        auto out = run("k = '" + content + "'\n");
        if (r == 0.98f) {
            seen98 = true;
            ASSERT_EQ(out.findings.size(), 1u);
            EXPECT_EQ(out.findings[0].severity, Severity::Warn);
            EXPECT_EQ(out.findings[0].message, "string literal compression ratio 0.980 (200 bytes)");
        } else {
            seen95 = true;
            EXPECT_TRUE(out.findings.empty());
        }
        EXPECT_EQ(out.max, r);
    }
    EXPECT_TRUE(seen98) << "no content compressed to exactly 0.98";
    EXPECT_TRUE(seen95) << "no content compressed to exactly 0.95";
}

TEST(RawComplexity, OutliersAgainstFileMean) {
    auto file = [](size_t plain_count, const std::string& outlier) {
        std::string text;
        for (size_t i = 0; i < plain_count; ++i) text += "s = '" + std::string(200, 'a') + "'\n";
        text += "t = '" + outlier + "'\n";
        return text;
    };
    std::string mid = prose(600, 5);
    float low = raw_ratio(std::string(200, 'a'));
    float high = raw_ratio(mid);
    ASSERT_LT(high, 0.9f);
    ASSERT_GT(high, 3 * low);

    // Four samples: never an outlier finding. Six: the odd one out gets one.
    EXPECT_TRUE(run(file(3, mid)).findings.empty());
    auto out = run(file(5, mid));
    ASSERT_EQ(out.findings.size(), 1u);
    const Finding& f = out.findings[0];
    EXPECT_EQ(f.severity, Severity::Info);
    EXPECT_EQ(f.confidence, 0.5f);
    EXPECT_EQ(f.line, 6u);
    float mean = (5 * low + high) / 6.0f;
    EXPECT_FLOAT_EQ(out.mean, mean);
    EXPECT_EQ(out.max, high);
    EXPECT_EQ(f.message, "compression ratio " + raw::fixed(high, 3) + " is >2\u03c3 above file mean " +
                             raw::fixed(out.mean, 3));

    // Equal ratios: variance 0, no finding.
    std::string same;
    for (int i = 0; i < 7; ++i) same += "'" + prose(300, 9) + "'\n";
    out = run(same);
    EXPECT_TRUE(out.findings.empty());
    EXPECT_GT(out.mean, 0.0f);
}
