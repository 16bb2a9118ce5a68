#include "ast/ast.hpp"

namespace tarnwick::ast {

// The per-language syntax-tree analysers plug in here.
AstOutput analyze(const Path&, std::string_view, Language) { return {}; }

}  // namespace tarnwick::ast
