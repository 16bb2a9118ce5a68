/*
 * Runs the four byte-level analysers over one file, merges their findings, and supplies the
 * helpers they share: an ASCII skipper and UTF-8 check, fixed-decimal formatting, and a reusable
 * DEFLATE stream that only counts compressed bytes. The UTF-8 flag is computed once here and
 * handed to the unicode and structural analysers. The complexity analyser's mean and max ratios
 * are copied into the output next to the findings.
 */
#include "raw/raw.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "raw/complexity.hpp"
#include "raw/encoding.hpp"
#include "raw/structural.hpp"
#include "raw/unicode.hpp"

namespace tarnwick::raw {

size_t next_non_ascii(std::string_view text, size_t from) {
    const char* base = text.data();
    size_t n = text.size(), i = from;
    // Each byte of this mask is 0x80, so the AND is non-zero as soon as any of the eight loaded
    // bytes is 0x80 or above. The word loop then stops and the byte loop below finds the exact
    // byte; memcpy avoids an unaligned read.
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, base + i, 8);
        if (word & kHigh) break;
    }
    while (i < n && static_cast<unsigned char>(base[i]) < 0x80) ++i;
    return i < n ? i : n;
}

bool is_utf8(std::string_view text) {
    size_t first = next_non_ascii(text, 0);
    // The ASCII prefix is well-formed UTF-8 by itself, so only the tail from the first high byte
    // is handed to the full check.
    return first == text.size() || util::is_utf8(text.substr(first));
}

std::string fixed(float value, int decimals) {
    char buf[64];
    // snprintf returns the length the whole output needs. A large float printed with %f can pass
    // 64 characters, so the second call fills a buffer of exactly len + 1 bytes and the terminator
    // is trimmed off.
    int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
    if (len < 0) return {};
    if (static_cast<size_t>(len) < sizeof buf) return std::string(buf, static_cast<size_t>(len));
    std::string big(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, static_cast<double>(value));
    big.resize(static_cast<size_t>(len));
    return big;
}

DeflateSizer::DeflateSizer(Framing framing) {
    // Negative window bits give bare DEFLATE and positive ones add the zlib header and trailer,
    // both with a 32 KiB window.
    int window_bits = framing == Framing::Raw ? -15 : 15;
    ok_ = deflateInit2(&zs_, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflateSizer::~DeflateSizer() {
    if (ok_) deflateEnd(&zs_);
}

uint64_t DeflateSizer::size(std::string_view data) {
    if (!ok_) return 0;
    // Resetting reuses the allocated state while starting a fresh stream, so sizes of successive
    // inputs do not depend on each other.
    deflateReset(&zs_);
    uint64_t total = 0;
    size_t rest = data.size();
    const auto* next = reinterpret_cast<const Bytef*>(data.data());
    int ret;
    do {
        // avail_in is 32 bits wide: feed at most 1 GiB at a time.
        if (zs_.avail_in == 0 && rest) {
            auto chunk = static_cast<uInt>(std::min<size_t>(rest, size_t(1) << 30));
            zs_.next_in = const_cast<Bytef*>(next);
            zs_.avail_in = chunk;
            next += chunk;
            rest -= chunk;
        }
        zs_.next_out = out_.data();
        zs_.avail_out = static_cast<uInt>(out_.size());
        // Z_FINISH is sent only once the last chunk has been handed over. The loop runs while
        // deflate returns Z_OK, so it ends on Z_STREAM_END or an error; each pass counts what
        // landed in out_ and then overwrites it.
        ret = deflate(&zs_, rest ? Z_NO_FLUSH : Z_FINISH);
        total += out_.size() - zs_.avail_out;
    } while (ret == Z_OK);
    return total;
}

RawOutput analyze(const SharedPath& path, std::string_view text, const LineIndex& index) {
    RawOutput out;
    bool utf8 = is_utf8(text);
    // Either branch leaves the findings in analyser order: when the new batch is the larger one,
    // the earlier findings are moved to its front.
    auto append = [&](std::vector<Finding>&& findings) {
        if (out.findings.empty()) {
            out.findings = std::move(findings);
        } else if (findings.size() > out.findings.size()) {
            // A flood of findings stays where it is, rather than being moved
            // into a second vector as large while the first still holds it.
            findings.insert(findings.begin(), std::make_move_iterator(out.findings.begin()),
                            std::make_move_iterator(out.findings.end()));
            out.findings = std::move(findings);
        } else {
            out.findings.insert(out.findings.end(), std::make_move_iterator(findings.begin()),
                                std::make_move_iterator(findings.end()));
        }
    };
    append(unicode::analyze(path, text, index, utf8));
    append(encoding::analyze(path, text, index));
    append(structural::analyze(path, text, index, utf8));
    complexity::Output complexity = complexity::analyze(path, text, index);
    append(std::move(complexity.findings));
    out.complexity_mean = complexity.mean;
    out.complexity_max = complexity.max;
    return out;
}

}  // namespace tarnwick::raw
