// The token pass: re-weighs raw findings by the token they fall in and adds token checks.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "finding.hpp"
#include "token/lex.hpp"

namespace tarnwick::token {

std::vector<Finding> analyze(const SharedPath& path, std::string_view text, Language language, const LineIndex& index,
                             std::vector<Finding> raw_findings);

// What every token check reads: the text, its language and index, and its tokens.
struct CheckInput {
    const SharedPath& path;
    std::string_view text;
    Language language;
    const LineIndex& index;
    const Tokens& tokens;

    // A token-pass finding at `offset`, its snippet the redacted window of
    // `snippet_width` bytes around that offset.
    Finding make(size_t offset, SignalKind kind, Severity severity, float confidence, std::string message,
                 uint64_t snippet_width) const;
};

// The lexer of a language; documents get no tokens.
Tokens tokenize(std::string_view text, Language language);

// The token with start <= offset < end, if any (binary search over the list).
const Token* containing_token(const Tokens& tokens, size_t offset);

// Demotes a raw finding that lies in a string or comment, or outside one, as
// its kind asks; removes a long-line finding whose line is mostly string or
// comment (nothing is returned then).
std::optional<Finding> reweigh_in_context(Finding finding, const Tokens& tokens, std::string_view text);

}  // namespace tarnwick::token
