// What the syntax-tree analysers' tests share: findings written one per line
// for tables of expected results, and long hostile inputs made by repetition.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.hpp"
#include "finding.hpp"
#include "util.hpp"

namespace tarnwick::test_support {

// One line per finding: "@offset kind severity confidence message".
inline std::vector<std::string> finding_lines(const std::vector<Finding>& findings) {
    std::vector<std::string> lines;
    for (const Finding& f : findings)
        lines.push_back("@" + std::to_string(f.byte_offset) + " " + std::string(as_str(f.kind)) + " " +
                        std::string(as_str(f.severity)) + " " + util::format_f32(f.confidence) + " " + f.message);
    return lines;
}

// A source and the finding lines it must give.
struct Case {
    std::string source;
    std::vector<std::string> expected;
};

// Hostile shapes: each is parsed whole within its work allowance (no parse
// note: not given up, no ERROR node), the same in every build, and gives the
// findings an ordinary walk gives.
inline void check_parsed_whole(const Path& path, Language language, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 60));
        const AstOutput out = ast::analyze(path, c.source, language);
        EXPECT_EQ(out.parse_error, std::nullopt);
        EXPECT_EQ(finding_lines(out.findings), c.expected);
    }
}

inline std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace tarnwick::test_support
