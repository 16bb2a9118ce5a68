#include "raw/complexity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "raw/raw.hpp"

namespace tarnwick::raw::complexity {

namespace {

constexpr uint64_t kMinLiteralLength = 128;
constexpr float kCriticalRatio = 0.98f;
constexpr float kWarnRatio = 0.95f;
constexpr size_t kMinSamplesForSpread = 5;

// Bytes that stop the scan of a literal's content, per quote byte.
constexpr auto stop_table(char quote) {
    std::array<bool, 256> t{};
    t[static_cast<unsigned char>(quote)] = true;
    t['\\'] = true;
    t['\n'] = true;
    return t;
}
constexpr auto kStopDouble = stop_table('"');
constexpr auto kStopSingle = stop_table('\'');

}  // namespace

// An aborted literal sends the walk back to the byte after its opening
// quote, so taken naively a line of `"\` repeated is rescanned from every
// quote: quadratic. It need not be. If the scan from a quote at i failed at
// f (a line feed or the end), a later quote byte of the same kind at i' < f
// was not a place where that scan looked for a closer (it would have closed
// there), so it is the byte after a backslash; the scan from i' then starts
// exactly where the scan from i was, follows the same path and fails at f
// too. So such openers are dropped at once, and every byte is scanned by at
// most one failed scan per quote kind and one successful scan.
std::vector<Literal> literals(std::string_view text, uint64_t min_length) {
    std::vector<Literal> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t failed_until[2] = {0, 0};  // per quote kind: where its last failed scan stopped
    // Next occurrence of each quote byte, found with memchr and kept until passed.
    size_t next_quote[2] = {0, 0};
    auto find = [&](size_t from, char quote) {
        const void* hit = from < n ? std::memchr(s + from, quote, n - from) : nullptr;
        return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - s) : n;
    };
    next_quote[0] = find(0, '"');
    next_quote[1] = find(0, '\'');
    size_t i = 0;
    while (true) {
        if (next_quote[0] < i) next_quote[0] = find(i, '"');
        if (next_quote[1] < i) next_quote[1] = find(i, '\'');
        i = std::min(next_quote[0], next_quote[1]);
        if (i >= n) break;
        int kind = s[i] == '"' ? 0 : 1;
        if (i < failed_until[kind]) {
            ++i;
            continue;
        }
        const auto& stop = kind == 0 ? kStopDouble : kStopSingle;
        size_t j = i + 1;
        bool closed = false;
        while (j < n) {
            while (j < n && !stop[s[j]]) ++j;
            if (j >= n) break;
            if (s[j] == '\\') {
                j += 2;
            } else if (s[j] == '\n') {
                break;
            } else {
                closed = true;
                break;
            }
        }
        if (closed) {
            if (j - (i + 1) >= min_length) out.push_back({i + 1, j});
            i = j + 1;
        } else {
            failed_until[kind] = std::min(j, n);
            // The quotes of this kind before the stop would all be dropped: look past them at once.
            next_quote[kind] = find(failed_until[kind], static_cast<char>(s[i]));
            ++i;
        }
    }
    return out;
}

Output analyze(const SharedPath& path, std::string_view text, const LineIndex& index) {
    Output out;
    std::vector<Literal> found = literals(text, kMinLiteralLength);
    if (found.empty()) return out;

    std::vector<float> ratios;
    ratios.reserve(found.size());
    {
        auto sizer = std::make_unique<DeflateSizer>(DeflateSizer::Framing::Raw);  // 32 KiB buffer: not on the stack
        for (const Literal& lit : found) {
            uint64_t length = lit.end - lit.start;
            uint64_t compressed = sizer->size(text.substr(lit.start, length));
            ratios.push_back(static_cast<float>(compressed) / static_cast<float>(length));
        }
    }

    float n = static_cast<float>(ratios.size());
    float sum = 0.0f, max = ratios.front();
    for (float r : ratios) {
        sum += r;
        if (r > max) max = r;
    }
    float mean = sum / n;
    float squares = 0.0f;
    for (float r : ratios) squares += (r - mean) * (r - mean);
    float variance = squares / n;
    float sigma = std::sqrt(variance);
    bool spread = ratios.size() >= kMinSamplesForSpread && variance > 0.0f;
    float outlier_above = mean + 2.0f * sigma;

    for (size_t k = 0; k < found.size(); ++k) {
        float r = ratios[k];
        uint64_t length = found[k].end - found[k].start;
        auto emit = [&](Severity severity, float confidence, std::string message) {
            out.findings.push_back(finding::make(path, text, index, found[k].start, PassKind::Raw,
                                                 SignalKind::HighComplexity, severity, confidence,
                                                 std::move(message), 100));
        };
        if (r > kCriticalRatio) {
            emit(Severity::Critical, 0.7f,
                 "string literal compression ratio " + raw::fixed(r, 3) + " (" + std::to_string(length) + " bytes)");
        } else if (r > kWarnRatio) {
            emit(Severity::Warn, 0.6f,
                 "string literal compression ratio " + raw::fixed(r, 3) + " (" + std::to_string(length) + " bytes)");
        } else if (spread && r > outlier_above) {
            emit(Severity::Info, 0.5f,
                 "compression ratio " + raw::fixed(r, 3) + " is >2\u03c3 above file mean " + raw::fixed(mean, 3));
        }
    }
    out.mean = mean;
    out.max = max;
    return out;
}

}  // namespace tarnwick::raw::complexity
