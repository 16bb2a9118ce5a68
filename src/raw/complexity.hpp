// Complexity check of the raw pass: how well each long quoted literal
// compresses, against fixed limits and against the file's own average.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick::raw::complexity {

struct Output {
    std::vector<Finding> findings;
    float mean = 0.0f;  // mean ratio of the measured literals, 0 when there is none
    float max = 0.0f;   // largest such ratio, 0 when there is none
};

// A literal's content range [start, end), after its opening quote and before its closing one.
struct Literal {
    uint64_t start;
    uint64_t end;
    bool operator==(const Literal&) const = default;
};

Output analyze(const SharedPath& path, std::string_view text, const LineIndex& index);

// The closed literals of a text whose content is at least `min_length` bytes, in text order.
std::vector<Literal> literals(std::string_view text, uint64_t min_length);

}  // namespace tarnwick::raw::complexity
