// The reader of git's unified diff output.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diff.hpp"

// Feeds all the bytes to the diff reader and the first line to the hunk-header reader. Results are
// discarded, so only crashes count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tarnwick::diff::parse_unified_diff("root", text);
    size_t nl = text.find('\n');
    (void)tarnwick::diff::parse_hunk_header(text.substr(0, nl));
    return 0;
}
