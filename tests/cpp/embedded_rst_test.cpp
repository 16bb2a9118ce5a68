/*
 * Tests the reStructuredText extractor, which finds code, code-block and sourcecode directives
 * whose argument names a known language and returns each body as a byte span tagged with that
 * language. A table of cases maps source text to the exact list of blocks expected, compared in
 * order through blocks_of. A second test runs 100,000 directives, with and without bodies, to
 * check the extractor keeps pace with long inputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded/rst.hpp"

using namespace tarnwick;

namespace {

// A block as the text of its span and its language; the defaulted equality lets EXPECT_EQ compare
// whole vectors of them.
struct Expected {
    std::string text;
    Language language;
    bool operator==(const Expected&) const = default;
};

// googletest finds this through argument-dependent lookup, so a failed comparison shows each block
// as language:quoted text rather than raw bytes.
void PrintTo(const Expected& e, std::ostream* os) { *os << as_str(e.language) << ":" << testing::PrintToString(e.text); }

std::vector<Expected> blocks_of(std::string_view source) {
    std::vector<Expected> out;
    for (const EmbeddedBlock& b : embedded::rst::extract(source)) {
        // Requiring start before end makes an empty span fail the test instead of passing as an
        // empty string.
        EXPECT_LT(b.start, b.end);
        out.push_back({std::string(source.substr(b.start, b.end - b.start)), b.language});
    }
    return out;
}

}  // namespace

TEST(RstExtract, Directives) {
    const struct {
        const char* name;
        std::string source;
        std::vector<Expected> blocks;
    } cases[] = {
        {"body without the trailing blank lines", ".. code-block:: python\n\n   exec(x)\n\n   y = 1\n\n\nText\n",
         {{"   exec(x)\n\n   y = 1", Language::Python}}},
        {"name case ignored, argument lower-cased", ".. Code-Block:: Bash\n\n   ls\n", {{"   ls", Language::Bash}}},
        {"code and sourcecode", ".. code:: c\n\n  int x;\n.. sourcecode:: py,linenos\n\n  x\n",
         {{"  int x;", Language::C}, {"  x", Language::Python}}},
        {"no argument", ".. code::\n\n   ls\n", {}},
        {"unknown argument", ".. code:: text\n\n   ls\n", {}},
        {"the name is the text before the first ::", ".. note:: see code-block:: bash\n\n   ls\n", {}},
        {"options skipped before the body, content after it",
         ".. code-block:: python\n   :linenos:\n   :caption: a: b\n\n   exec(x)\n   :emphasize-lines: 1\n",
         {{"   exec(x)\n   :emphasize-lines: 1", Language::Python}}},
        {"a body ends at a line as shallow as the directive", "  .. code:: sh\n\n     ls\n\n\n  after\n     not body\n",
         {{"     ls", Language::Bash}}},
        {"no deeper line: no block, and that line is a directive in turn",
         ".. code:: sh\n.. code:: python\n\n   exec(x)\n", {{"   exec(x)", Language::Python}}},
        {"the line that ends a body can start a directive", ".. code:: sh\n\n   ls\n.. code:: c\n\n   int x;",
         {{"   ls", Language::Bash}, {"   int x;", Language::C}}},
        {"option line at the directive's depth ends it", ".. code:: sh\n:linenos:\n   ls\n", {}},
        {"text ends before the body", ".. code:: sh\n\n   :linenos:\n\n", {}},
        {"a tab counts one byte", ".. code:: sh\n\tls\n", {{"\tls", Language::Bash}}},
        {"a tab is not deeper than two spaces", "  .. code:: sh\n\tls\n", {}},
        {"Unicode white space indents", ".. code:: sh\n\u3000ls\n", {{"\u3000ls", Language::Bash}}},
        {"carriage returns stay in the line", ".. code:: sh\r\n\r\n   ls\r\n\r\nx\r\n", {{"   ls\r", Language::Bash}}},
        {"indented directive", "* item\n\n  .. code:: sh\n\n     ls\n", {{"     ls", Language::Bash}}},
        {"not UTF-8", ".. code:: sh\n\n   ls \xff\n", {}},
    };
    // Vectors compare element by element, so a block found twice, missing or out of order fails
    // the case, and the case name shows which row.
    for (const auto& c : cases) EXPECT_EQ(blocks_of(c.source), c.blocks) << c.name;
}

TEST(RstExtract, ManyDirectivesStayLinear) {
    std::string source;
    // Each three-line unit gives one block, as in the "two directives" row, so the count must
    // equal the number of repetitions.
    for (int i = 0; i < 100000; ++i) source += ".. code:: sh\n\n   ls\n";
    EXPECT_EQ(embedded::rst::extract(source).size(), 100000u);
    // Directives that never get a body: each line is looked at twice at most.
    std::string bodiless;
    // Each bodiless directive is followed straight away by another, so every line is both a
    // would-be body line and a directive; as in the "no deeper line" row, none yields a block.
    for (int i = 0; i < 100000; ++i) bodiless += ".. code:: sh\n";
    EXPECT_TRUE(embedded::rst::extract(bodiless).empty());
}
