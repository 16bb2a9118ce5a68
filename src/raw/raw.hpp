// The raw pass: byte-level analysers run over every file.
#pragma once

#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick {

struct RawOutput {
    std::vector<Finding> findings;
    float complexity_mean = 0.0f;
    float complexity_max = 0.0f;
};

namespace raw {

RawOutput analyze(const Path& path, std::string_view text, const LineIndex& index);

}  // namespace raw
}  // namespace tarnwick
