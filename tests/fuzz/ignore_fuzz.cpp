// Ignore patterns against a path: the first line is the path (a leading "/"
// byte after it marks a directory), the rest the ignore file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ignore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nl = input.find('\n');
    std::string_view path = input.substr(0, nl);
    std::string_view text = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    bool is_dir = !path.empty() && path.back() == '/';
    auto patterns = tarnwick::ignore::Gitignore::parse(text);
    (void)patterns.match(path, is_dir);
    (void)tarnwick::ignore::keep_entry(path);
    return 0;
}
