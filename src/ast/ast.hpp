// The AST pass: parses a code text with its tree-sitter grammar and runs its analyser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick {

struct AstOutput {
    std::vector<Finding> findings;
    std::optional<std::string> parse_error;
    bool unsafe_present = false;
};

namespace ast {

// The AST pass over a text of `language`, whose line index the caller has
// built already.
AstOutput analyze(const Path& path, std::string_view text, Language language, const LineIndex& index);
// The same, building the line index itself.
AstOutput analyze(const Path& path, std::string_view text, Language language);

}  // namespace ast
}  // namespace tarnwick
