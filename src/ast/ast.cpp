#include "ast/ast.hpp"

#include <array>

#include "ast/bash.hpp"
#include "ast/grammars.hpp"
#include "ast/python.hpp"
#include "ast/toolkit.hpp"

namespace tarnwick::ast {

namespace {

// Languages whose analyser is not written yet get the parse and its note.
template <const TSLanguage* (*Grammar)()>
AstOutput parse_only_with(const Path&, std::string_view text) {
    return parse_only(Grammar(), text);
}

// TSX for the extensions "tsx" and "jsx" (lower case, after the last dot of
// the last component, a leading dot not counting); TypeScript otherwise.
const TSLanguage* typescript_grammar_for(const Path& path) {
    std::string_view name = util::file_name_bytes(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        std::string_view ext = name.substr(dot + 1);
        if (ext == "tsx" || ext == "jsx") return tree_sitter_tsx();
    }
    return tree_sitter_typescript();
}

AstOutput typescript_parse_only(const Path& path, std::string_view text) {
    return parse_only(typescript_grammar_for(path), text);
}

using Analyser = AstOutput (*)(const Path&, std::string_view);

// One entry per `Language`, in its order; documents have no analyser and are
// not parsed.
constexpr std::array<Analyser, language::count> kAnalysers = {
    bash::analyze,                      // bash
    parse_only_with<tree_sitter_c>,     // c
    python::analyze,                    // python
    parse_only_with<tree_sitter_rust>,  // rust
    typescript_parse_only,              // typescript
    typescript_parse_only,              // javascript
    nullptr,                            // text
    nullptr,                            // markdown
    nullptr,                            // yaml
    nullptr,                            // rst
};

}  // namespace

AstOutput analyze(const Path& path, std::string_view text, Language language) {
    const auto index = static_cast<size_t>(language);
    if (index >= kAnalysers.size() || kAnalysers[index] == nullptr) return {};
    return kAnalysers[index](path, text);
}

}  // namespace tarnwick::ast
