// Code directives of reStructuredText documents, read line by line.
#pragma once

#include <string_view>
#include <vector>

#include "embedded/block.hpp"

namespace tarnwick::embedded::rst {

// The bodies of the "code", "code-block" and "sourcecode" directives whose
// argument names a code language, in document order; none when the text is
// not valid UTF-8.
std::vector<EmbeddedBlock> extract(std::string_view text);

}  // namespace tarnwick::embedded::rst
