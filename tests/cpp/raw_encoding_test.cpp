#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include <zlib.h>

#include "raw/encoding.hpp"
#include "raw/raw.hpp"

using namespace tarnwick;

namespace {

std::vector<Finding> run(const std::string& text) {
    return raw::encoding::analyze("f.py", text, LineIndex::build(text));
}

// Random bytes of the base64 alphabet, always holding an upper-case letter, a lower-case one and a digit.
std::string random_base64(size_t n, unsigned seed) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(seed);
    std::string s = "Aa0";
    while (s.size() < n) s += alphabet[rng() % alphabet.size()];
    return s.substr(0, n);
}

float zlib_ratio(const std::string& run) {
    uLongf size = compressBound(run.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(run.data()), run.size(), 6);
    return static_cast<float>(size) / static_cast<float>(run.size());
}

std::string hex_escapes(const std::vector<int>& bytes) {
    std::string s;
    char buf[8];
    for (int b : bytes) {
        std::snprintf(buf, sizeof buf, "\\x%02x", b);
        s += buf;
    }
    return s;
}

std::vector<int> range(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(from + i);
    return v;
}

}  // namespace

TEST(RawEncoding, Base64Runs) {
    std::string blob = random_base64(64, 1);
    std::string text = "x = \"" + blob + "\"\n";
    auto found = run(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, SignalKind::EncodingBase64);
    EXPECT_EQ(found[0].severity, Severity::Warn);
    EXPECT_EQ(found[0].confidence, 0.6f);
    EXPECT_EQ(found[0].byte_offset, 5u);
    EXPECT_EQ(found[0].col, 6u);
    EXPECT_EQ(found[0].message, "base64-like blob (64 bytes, compression ratio " + raw::fixed(zlib_ratio(blob), 2) + ")");
    EXPECT_EQ(found[0].snippet, text.substr(0, 55));  // 100-byte window: 5 bytes before, 50 from the run

    struct Case {
        std::string text;
        size_t findings;
    } cases[] = {
        {"'" + random_base64(63, 2) + "'", 0},
        {"'" + random_base64(39, 3) + "='", 1},           // 40 bytes ending in '=' are examined
        {"'" + random_base64(38, 3) + "='", 0},
        {"'" + random_base64(30, 4) + "=" + random_base64(33, 5) + "'", 1},  // '=' inside the run
        {std::string(200, 'a').replace(0, 100, std::string(100, '7')), 0},   // no upper-case letter
        {[] {
             std::string s;
             while (s.size() < 100) s += "Ab3dEf5hIj";
             return s;
         }(),
         0},  // compresses well
        {random_base64(70, 6) + "-" + random_base64(70, 7), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.text).size(), c.findings) << c.text;

    // A run of lower-case letters and digits only is passed over whatever its ratio.
    std::mt19937 rng(9);
    std::string lower;
    while (lower.size() < 200) lower += "abcdefghijklmnopqrstuvwxyz0123456789"[rng() % 36];
    EXPECT_TRUE(run(lower).empty());
}

// A ratio of exactly 0.85 is enough. Sizes depend on the encoder, so the
// test looks for runs that land exactly on the limit.
TEST(RawEncoding, Base64RatioExactlyAtTheLimit) {
    int seen = 0;
    for (size_t length : {320, 340, 360, 380, 400}) {
        for (unsigned seed = 0; seed < 400; ++seed) {
            std::string blob = random_base64(length, seed);
            if (zlib_ratio(blob) != 0.85f) continue;
            ++seen;
            auto found = run(blob);
            ASSERT_EQ(found.size(), 1u) << blob;
            EXPECT_EQ(found[0].message,
                      "base64-like blob (" + std::to_string(length) + " bytes, compression ratio 0.85)");
        }
    }
    EXPECT_GT(seen, 0) << "no run compressed to exactly 0.85";
}

// Long runs are also reported from a ratio of 0.6375 (0.85 scaled to base64's
// 6 bits a byte), from 256 bytes on. A random prefix followed by a repeated
// tail tunes the ratio; the test looks for runs on each side of both limits.
TEST(RawEncoding, LongBase64RunsUseTheSixBitLimit) {
    auto blob = [](size_t length, size_t random, unsigned seed) {
        std::string s = random_base64(random, seed);
        while (s.size() < length) s += "Qx7";
        return s.substr(0, length);
    };
    struct Want {
        size_t length;
        float lo, hi;  // ratio range sought, lo <= ratio < hi
        size_t findings;
    } wants[] = {
        {255, 0.6375f, 0.85f, 0},  // one byte short of a long run: the 0.85 limit alone
        {256, 0.6375f, 0.85f, 1},
        {4096, 0.6375f, 0.7f, 1},
        {256, 0.0f, 0.6375f, 0},
        {4096, 0.55f, 0.6375f, 0},
    };
    for (const Want& w : wants) {
        int seen = 0;
        for (size_t random = w.length / 2; random <= w.length && seen < 3; random += 3) {
            std::string b = blob(w.length, random, static_cast<unsigned>(random));
            float ratio = zlib_ratio(b);
            if (ratio < w.lo || ratio >= w.hi) continue;
            ++seen;
            auto found = run("x = '" + b + "'\n");
            ASSERT_EQ(found.size(), w.findings) << w.length << " bytes, ratio " << ratio;
            if (w.findings) {
                EXPECT_EQ(found[0].kind, SignalKind::EncodingBase64);
                EXPECT_EQ(found[0].severity, Severity::Warn);
                EXPECT_EQ(found[0].confidence, 0.6f);
                EXPECT_EQ(found[0].message, "base64-like blob (" + std::to_string(w.length) +
                                                " bytes, compression ratio " + raw::fixed(ratio, 2) + ")");
            }
        }
        EXPECT_GT(seen, 0) << "no run of " << w.length << " bytes with a ratio in [" << w.lo << ", " << w.hi << ")";
    }

    // Exactly 0.6375 (204 of 320 bytes) qualifies; one compressed byte less does not.
    int at = 0, below = 0;
    for (size_t random = 200; random <= 320; ++random) {
        for (unsigned seed = 0; seed < 8; ++seed) {
            std::string b = blob(320, random, seed);
            float ratio = zlib_ratio(b);
            if (ratio == 0.6375f) {
                ++at;
                EXPECT_EQ(run(b).size(), 1u) << b;
            } else if (ratio == 203.0f / 320.0f) {
                ++below;
                EXPECT_TRUE(run(b).empty()) << b;
            }
        }
    }
    EXPECT_GT(at, 0);
    EXPECT_GT(below, 0);
}

TEST(RawEncoding, HexRuns) {
    struct Case {
        std::string text;
        size_t findings;
        SignalKind kind;
        float confidence;
        std::string message;
    } cases[] = {
        {hex_escapes(range(0, 16)), 1, SignalKind::EncodingHex, 0.65f,
         "16 consecutive `\\xNN` escapes (entropy 4.0 bits/byte)"},
        {hex_escapes(std::vector<int>(16, 0x41)), 0, {}, 0, ""},
        {hex_escapes(range(0, 15)), 0, {}, 0, ""},
        {hex_escapes(range(0, 23)), 1, SignalKind::EncodingHex, 0.65f,
         "23 consecutive `\\xNN` escapes (entropy 4.5 bits/byte)"},
        {hex_escapes(range(0, 24)), 1, SignalKind::EncodingEscapeSoup, 0.8f,
         "24 consecutive `\\xNN` escapes (entropy 4.6 bits/byte)"},
        {hex_escapes(range(0xe0, 32)), 1, SignalKind::EncodingEscapeSoup, 0.8f,
         "32 consecutive `\\xNN` escapes (entropy 5.0 bits/byte)"},
        // Eight values once and four twice: exactly 3.5 bits, which is enough.
        {hex_escapes({1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 10, 11, 11, 12, 12}), 1, SignalKind::EncodingHex, 0.65f,
         "16 consecutive `\\xNN` escapes (entropy 3.5 bits/byte)"},
        // Eight values twice each: 3.0 bits, under the 3.5 limit.
        {hex_escapes({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}), 0, {}, 0, ""},
        // Upper-case digits count; a group cut by the end of the text does not.
        {"\\xAB\\xCD" + hex_escapes(range(0x10, 14)) + "\\x4", 1, SignalKind::EncodingHex, 0.65f,
         "16 consecutive `\\xNN` escapes (entropy 4.0 bits/byte)"},
        // `\x4` then a non-hex byte does not start a run; a gap splits one.
        {"\\x4g" + hex_escapes(range(0, 8)) + " " + hex_escapes(range(8, 8)), 0, {}, 0, ""},
    };
    for (const auto& c : cases) {
        auto found = run("s = \"" + c.text + "\"");
        ASSERT_EQ(found.size(), c.findings) << c.text;
        if (!c.findings) continue;
        EXPECT_EQ(found[0].kind, c.kind);
        EXPECT_EQ(found[0].severity, Severity::Warn);
        EXPECT_EQ(found[0].confidence, c.confidence);
        EXPECT_EQ(found[0].message, c.message);
        EXPECT_EQ(found[0].col, 6u);
    }
}

TEST(RawEncoding, OctalRuns) {
    struct Case {
        std::string text;
        size_t findings;
        std::string message;
        uint64_t offset;
    } cases[] = {
        {"\\101\\102\\103\\104\\105\\106", 1, "6 consecutive `\\NNN` octal escapes (entropy 2.6 bits/byte)", 0},
        {"\\0\\0\\0\\0\\0\\0", 0, "", 0},
        {"\\101\\102\\103\\104\\105", 0, "", 0},
        // Escapes of one, two and three digits mix; `\777` wraps to 255, same as `\377`.
        {"\\1\\22\\333\\4\\55\\777\\377", 1, "7 consecutive `\\NNN` octal escapes (entropy 2.5 bits/byte)", 0},
        // Four values once and two twice: exactly 2.5 bits, which is enough.
        {"\\1\\2\\3\\4\\5\\5\\6\\6", 1, "8 consecutive `\\NNN` octal escapes (entropy 2.5 bits/byte)", 0},
        // Five values, one of them twice: 2.25 bits, under the limit.
        {"\\1\\2\\3\\4\\5\\5", 0, "", 0},
        // `\1234` is `\123` then `4`, which ends the run.
        {"\\1\\2\\3\\1234\\5\\6", 0, "", 0},
        {"x\\\\1\\2\\3\\4\\5\\6", 1, "6 consecutive `\\NNN` octal escapes (entropy 2.6 bits/byte)", 2},
        {"\\8\\1\\2\\3\\4\\5\\6", 1, "6 consecutive `\\NNN` octal escapes (entropy 2.6 bits/byte)", 2},
    };
    for (const auto& c : cases) {
        auto found = run(c.text);
        ASSERT_EQ(found.size(), c.findings) << c.text;
        if (!c.findings) continue;
        EXPECT_EQ(found[0].kind, SignalKind::EncodingOctal);
        EXPECT_EQ(found[0].confidence, 0.65f);
        EXPECT_EQ(found[0].message, c.message);
        EXPECT_EQ(found[0].byte_offset, c.offset);
    }
}

TEST(RawEncoding, GroupsComeInFixedOrder) {
    std::string octal = "\\101\\102\\103\\104\\105\\106";
    std::string hex = hex_escapes(range(0, 16));
    std::string b64 = random_base64(80, 11);
    auto found = run(octal + "\n" + hex + "\n" + b64 + "\n" + hex + "\n");
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].kind, SignalKind::EncodingBase64);
    EXPECT_EQ(found[0].line, 3u);
    EXPECT_EQ(found[1].kind, SignalKind::EncodingHex);
    EXPECT_EQ(found[1].line, 2u);
    EXPECT_EQ(found[2].line, 4u);
    EXPECT_EQ(found[3].kind, SignalKind::EncodingOctal);
    EXPECT_EQ(found[3].line, 1u);
}

TEST(RawEncoding, FixedDecimalsRoundHalfToEven) {
    // 0.125f, 0.375f and 2.5f are exact: the tie goes to the even digit.
    EXPECT_EQ(raw::fixed(0.125f, 2), "0.12");
    EXPECT_EQ(raw::fixed(0.375f, 2), "0.38");
    EXPECT_EQ(raw::fixed(2.25f, 1), "2.2");
    EXPECT_EQ(raw::fixed(0.0625f, 3), "0.062");
    // 0.85f is a little below 0.85 once widened.
    EXPECT_EQ(raw::fixed(0.85f, 20).substr(0, 6), "0.8500");
    EXPECT_EQ(raw::fixed(1.0f, 3), "1.000");
}
