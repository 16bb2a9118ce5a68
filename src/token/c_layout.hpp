// C checks on the shape of the code: identifiers that differ only in
// look-alike characters, decorative spacing between tokens, and backslash
// line continuations that split an expression.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "token/token.hpp"

namespace tarnwick::token {

// Names of one visual skeleton, each with the offset of its first occurrence.
using CollisionGroup = std::unordered_map<std::string, size_t>;

// The name with 0/O/o replaced by U+0002 and 1/I/l by U+0001.
std::string visual_skeleton(std::string_view name);

// Whether the names of a group differ where one holds a digit 0 or 1 and
// another a letter.
bool is_confusable_group(const CollisionGroup& group);

void check_confusable_collisions(const CheckInput& in, std::vector<Finding>& out);
void check_decorative_layout(const CheckInput& in, std::vector<Finding>& out);
void check_line_continuations(const CheckInput& in, std::vector<Finding>& out);

}  // namespace tarnwick::token
