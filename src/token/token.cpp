#include "token/token.hpp"

namespace tarnwick::token {

// The tokenizers and token checks plug in here; until then the raw findings pass through.
std::vector<Finding> analyze(const Path&, std::string_view, Language, const LineIndex&,
                             std::vector<Finding> raw_findings) {
    return raw_findings;
}

}  // namespace tarnwick::token
