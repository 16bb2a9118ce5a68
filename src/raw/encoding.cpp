#include "raw/encoding.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "raw/raw.hpp"

namespace tarnwick::raw::encoding {

namespace {

constexpr size_t kBase64MinLength = 64;
constexpr size_t kBase64PaddedMinLength = 40;
constexpr float kBase64MinRatio = 0.85f;
// Base64 carries 6 bits in each 8-bit byte, so a long random blob compresses
// to about 0.76 and never reaches 0.85. Long runs are measured against the
// same limit scaled to 6 bits a byte.
constexpr size_t kBase64LongMinLength = 256;
constexpr float kBase64LongMinRatio = 0.6375f;
constexpr size_t kHexMinEscapes = 16;
constexpr size_t kEscapeSoupMinEscapes = 24;
constexpr float kHexMinEntropy = 3.5f;
constexpr size_t kOctalMinEscapes = 6;
constexpr float kOctalMinEntropy = 2.5f;

// Base64 alphabet classes: any member, and which of upper, lower, digit it is.
constexpr uint8_t kB64 = 1, kUpper = 2, kLower = 4, kDigit = 8;
constexpr auto kBase64Class = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kB64 | kUpper;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kB64 | kLower;
    for (int c = '0'; c <= '9'; ++c) t[c] = kB64 | kDigit;
    t['+'] = t['/'] = t['='] = kB64;
    return t;
}();

// Value of a hexadecimal digit, or -1.
constexpr auto kHexValue = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<int8_t>(c);
    for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = static_cast<int8_t>(10 + c);
    return t;
}();

// All ones for alphabet bytes, zero for the rest: keeps or clears a run length.
constexpr auto kRunMask = [] {
    std::array<size_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = (kBase64Class[c] & kB64) ? ~size_t(0) : 0;
    return t;
}();

bool is_octal(char c) { return c >= '0' && c <= '7'; }

float entropy(const std::array<uint64_t, 256>& counts, size_t n) {
    float h = 0.0f;
    float total = static_cast<float>(n);
    for (uint64_t c : counts) {
        if (!c) continue;
        float p = static_cast<float>(c) / total;
        h -= p * std::log2(p);
    }
    return h;
}

Finding make(const SharedPath& path, std::string_view text, const LineIndex& index, uint64_t offset, SignalKind kind,
             float confidence, std::string message) {
    return finding::make(path, text, index, offset, PassKind::Raw, kind, Severity::Warn, confidence,
                         std::move(message), 100);
}

void base64_runs(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    std::unique_ptr<DeflateSizer> zlib;
    // No run shorter than 40 bytes can qualify, so the byte loop only counts
    // the length of the current run without branching on run boundaries (in
    // source text they come every few bytes and would defeat prediction),
    // and stops to look at a run once it reaches 40 bytes.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        run = (run + 1) & kRunMask[s[i]];
        if (run < kBase64PaddedMinLength) continue;
        size_t start = i + 1 - run;
        uint8_t seen = 0;
        size_t end = start;
        while (end < n && (kBase64Class[s[end]] & kB64)) seen |= kBase64Class[s[end++]];
        // Scanning resumes after the run; the byte at `end`, if any, is outside the alphabet.
        i = end;
        run = 0;
        size_t len = end - start;
        bool long_enough = len >= kBase64MinLength || s[end - 1] == '=';
        if (!long_enough || (seen & (kUpper | kLower | kDigit)) != (kUpper | kLower | kDigit)) continue;
        if (!zlib) zlib = std::make_unique<DeflateSizer>(DeflateSizer::Framing::Zlib);
        uint64_t compressed = zlib->size(text.substr(start, len));
        float ratio = static_cast<float>(compressed) / static_cast<float>(len);
        if (ratio >= kBase64MinRatio || (len >= kBase64LongMinLength && ratio >= kBase64LongMinRatio)) {
            out.push_back(make(path, text, index, start, SignalKind::EncodingBase64, 0.6f,
                               "base64-like blob (" + std::to_string(len) + " bytes, compression ratio " +
                                   raw::fixed(ratio, 2) + ")"));
        }
    }
}

// Next backslash at or after `from`, or text.size().
size_t next_backslash(std::string_view text, size_t from) {
    if (from >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + from, '\\', text.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

void hex_runs(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    auto escape_at = [&](size_t j) {
        return j + 3 < n && s[j] == '\\' && s[j + 1] == 'x' && kHexValue[s[j + 2]] >= 0 && kHexValue[s[j + 3]] >= 0;
    };
    std::array<uint64_t, 256> counts;
    for (size_t j = next_backslash(text, 0); j < n; j = next_backslash(text, j)) {
        if (!escape_at(j)) {
            ++j;
            continue;
        }
        size_t start = j;
        counts.fill(0);
        size_t escapes = 0;
        while (escape_at(j)) {
            ++counts[static_cast<uint8_t>(kHexValue[s[j + 2]] * 16 + kHexValue[s[j + 3]])];
            ++escapes;
            j += 4;
        }
        if (escapes < kHexMinEscapes) continue;
        float h = entropy(counts, escapes);
        if (h < kHexMinEntropy) continue;
        bool soup = escapes >= kEscapeSoupMinEscapes;
        out.push_back(make(path, text, index, start, soup ? SignalKind::EncodingEscapeSoup : SignalKind::EncodingHex,
                           soup ? 0.8f : 0.65f,
                           std::to_string(escapes) + " consecutive `\\xNN` escapes (entropy " + raw::fixed(h, 1) +
                               " bits/byte)"));
    }
}

void octal_runs(std::vector<Finding>& out, const SharedPath& path, std::string_view text, const LineIndex& index) {
    size_t n = text.size();
    auto escape_at = [&](size_t j) { return j + 1 < n && text[j] == '\\' && is_octal(text[j + 1]); };
    std::array<uint64_t, 256> counts;
    for (size_t j = next_backslash(text, 0); j < n; j = next_backslash(text, j)) {
        if (!escape_at(j)) {
            ++j;
            continue;
        }
        size_t start = j;
        counts.fill(0);
        size_t escapes = 0;
        while (escape_at(j)) {
            ++j;
            unsigned value = 0;
            for (int d = 0; d < 3 && j < n && is_octal(text[j]); ++d, ++j) value = value * 8 + unsigned(text[j] - '0');
            ++counts[value & 0xFF];
            ++escapes;
        }
        if (escapes < kOctalMinEscapes) continue;
        float h = entropy(counts, escapes);
        if (h < kOctalMinEntropy) continue;
        out.push_back(make(path, text, index, start, SignalKind::EncodingOctal, 0.65f,
                           std::to_string(escapes) + " consecutive `\\NNN` octal escapes (entropy " +
                               raw::fixed(h, 1) + " bits/byte)"));
    }
}

}  // namespace

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, const LineIndex& index) {
    std::vector<Finding> out;
    base64_runs(out, path, text, index);
    hex_runs(out, path, text, index);
    octal_runs(out, path, text, index);
    return out;
}

}  // namespace tarnwick::raw::encoding
