#include "ast/ast.hpp"

#include <array>

#include "ast/bash.hpp"
#include "ast/c.hpp"
#include "ast/grammars.hpp"
#include "ast/python.hpp"
#include "ast/rust.hpp"
#include "ast/typescript.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::ast {

namespace {

using Analyser = AstOutput (*)(const Path&, std::string_view, const LineIndex&);

// One entry per `Language`, in its order; documents have no analyser and are
// not parsed.
constexpr std::array<Analyser, language::count> kAnalysers = {
    bash::analyze,                      // bash
    c::analyze,                         // c
    python::analyze,                    // python
    rust::analyze,                      // rust
    typescript::analyze,                // typescript
    typescript::analyze,                // javascript
    nullptr,                            // text
    nullptr,                            // markdown
    nullptr,                            // yaml
    nullptr,                            // rst
};

}  // namespace

AstOutput analyze(const Path& path, std::string_view text, Language language, const LineIndex& index) {
    const auto at = static_cast<size_t>(language);
    if (at >= kAnalysers.size() || kAnalysers[at] == nullptr) return {};
    return kAnalysers[at](path, text, index);
}

AstOutput analyze(const Path& path, std::string_view text, Language language) {
    const auto at = static_cast<size_t>(language);
    if (at >= kAnalysers.size() || kAnalysers[at] == nullptr) return {};
    return kAnalysers[at](path, text, LineIndex::build(text));
}

}  // namespace tarnwick::ast
