#include "diff.hpp"

namespace tarnwick::diff {

Result<AddedLines> compute_added_lines(const Path&, std::string_view) {
    return fail("diff annotation is not available in this build");
}

std::optional<HunkRange> parse_hunk_header(std::string_view) { return std::nullopt; }

}  // namespace tarnwick::diff
