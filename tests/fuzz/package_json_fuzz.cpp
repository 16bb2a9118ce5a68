// The package.json install-hook check on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "package_json.hpp"

// Traps if any finding's offset lies past the input; an offset equal to the size is allowed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& f : tarnwick::package_json::analyze("pkg/package.json", text))
        if (f.byte_offset > size) __builtin_trap();
    return 0;
}
