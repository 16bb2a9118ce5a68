// The TypeScript and JavaScript lexer of the token pass.
#pragma once

#include <string_view>

#include "token/lex.hpp"

namespace tarnwick::token::typescript {

Tokens tokenize(std::string_view text);

}  // namespace tarnwick::token::typescript
