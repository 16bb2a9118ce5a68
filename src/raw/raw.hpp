// The raw pass: byte-level analysers run over every file, whatever its language.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "finding.hpp"

namespace tarnwick {

struct RawOutput {
    std::vector<Finding> findings;
    float complexity_mean = 0.0f;
    float complexity_max = 0.0f;
};

namespace raw {

// Runs the unicode, encoding, structural and complexity analysers in that
// order and concatenates their findings. Never fails.
RawOutput analyze(const SharedPath& path, std::string_view text, const LineIndex& index);

// Offset of the first byte >= 0x80 at or after `from`, or text.size().
size_t next_non_ascii(std::string_view text, size_t from);

// Whether the whole text is well-formed UTF-8; ASCII prefixes are skipped a
// word at a time, so the common all-ASCII file costs one quick pass.
bool is_utf8(std::string_view text);

// `value` widened to double and printed with `decimals` fixed decimals, an
// exact half rounded to the even neighbour (printf's rounding).
std::string fixed(float value, int decimals);

// Measures DEFLATE output at level 6 without keeping it: one stream per
// analyser call, reset between inputs, so no deflate state is allocated per
// literal or run.
class DeflateSizer {
public:
    enum class Framing { Raw, Zlib };  // bare DEFLATE, or with zlib header and Adler-32 trailer
    explicit DeflateSizer(Framing framing);
    ~DeflateSizer();
    DeflateSizer(const DeflateSizer&) = delete;
    DeflateSizer& operator=(const DeflateSizer&) = delete;

    // Compressed size in bytes of `data`; 0 when the stream could not be set up.
    uint64_t size(std::string_view data);

private:
    z_stream zs_{};
    bool ok_ = false;
    std::array<Bytef, 1 << 15> out_{};
};

}  // namespace raw
}  // namespace tarnwick
