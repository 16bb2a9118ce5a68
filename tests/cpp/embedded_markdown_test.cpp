#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded/markdown.hpp"

using namespace tarnwick;

namespace {

// A block as the text of its span and its language.
struct Expected {
    std::string text;
    Language language;
    bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& e, std::ostream* os) { *os << as_str(e.language) << ":" << testing::PrintToString(e.text); }

std::vector<Expected> blocks_of(std::string_view source) {
    std::vector<Expected> out;
    for (const EmbeddedBlock& b : embedded::markdown::extract(source)) {
        EXPECT_LT(b.start, b.end);
        EXPECT_LE(b.end, source.size());
        out.push_back({std::string(source.substr(b.start, b.end - b.start)), b.language});
    }
    return out;
}

struct Case {
    const char* name;
    std::string source;
    std::vector<Expected> blocks;
};

}  // namespace

TEST(MarkdownExtract, Fences) {
    const Case cases[] = {
        {"info with further words", "```python exec=1 title\nexec(x)\n```\n", {{"exec(x)\n", Language::Python}}},
        {"first word up to a comma", "```py,linenos\nx = 1\n```\n", {{"x = 1\n", Language::Python}}},
        {"tilde fence", "~~~rust\nfn main() {}\n~~~\n", {{"fn main() {}\n", Language::Rust}}},
        {"no info string", "```\nls\n```\n", {}},
        {"unknown word", "```text\nls\n```\n", {}},
        {"braces are not removed", "```{.python}\nexec(x)\n```\n", {}},
        {"no content line", "```sh\n```\n", {}},
        {"info that is not UTF-8", "```sh\xff\nls\n```\n", {}},
        {"two fences in order", "```sh\nls\n```\ntext\n```c\nint x;\n```\n",
         {{"ls\n", Language::Bash}, {"int x;\n", Language::C}}},
        {"unterminated fence runs to the end", "```sh\nls\nrm x", {{"ls\nrm x", Language::Bash}}},
        {"a fence inside a fence is not looked for", "````sh\n```py\nexec(x)\n```\n````\n",
         {{"```py\nexec(x)\n```\n", Language::Bash}}},
        {"fence in a list item", "- item\n\n  ```bash\n  ls -la\n  ```\n", {{"ls -la\n  ", Language::Bash}}},
        {"fence in a block quote", "> ```bash\n> ls -la\n> ```\n", {{"ls -la\n> ", Language::Bash}}},
        {"indented code, inline code and HTML are not blocks",
         "    ls -la\n\nrun `ls` now\n\n<pre>\nls\n</pre>\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(blocks_of(c.source), c.blocks) << c.name;
}

TEST(MarkdownExtract, QuoteMarkersInsideBlocks) {
    // Every '>' that continues the quote inside the span is listed; a second
    // '>' on a line of a one-level quote is content and stays.
    const std::string source = "> text\n> ```bash\n> ls -la\n> > eval \"$x\"\n> ```\n";
    auto found = embedded::markdown::extract_with_markers(source);
    ASSERT_EQ(found.blocks.size(), 1u);
    const EmbeddedBlock& b = found.blocks[0];
    std::string text = source.substr(b.start, b.end - b.start);
    for (uint64_t m : found.quote_markers) {
        ASSERT_TRUE(m >= b.start && m < b.end) << m;
        ASSERT_EQ(source[m], '>');
        text[m - b.start] = ' ';
    }
    EXPECT_EQ(text, "ls -la\n  > eval \"$x\"\n  ");
}

std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(MarkdownExtract, DeepContainersDoNotCrashTheGrammar) {
    // 255 or more open containers used to overflow the grammar scanner's saved
    // state and end the process; past 200 the markers are now read as text.
    const std::string fence = "```sh\nls\n```\n";
    const struct {
        const char* name;
        std::string nest;
    } cases[] = {
        {"300 quotes", repeat("> ", 300) + "x\n"},
        {"200,000 quotes", repeat(">", 200000) + "\n"},
        {"300 list items on one line", repeat("- ", 300) + "x\n"},
        {"300 nested list items", [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += std::string(2 * i, ' ') + "1. item\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        const std::string source = fence + c.nest + "\n" + fence;
        auto blocks = embedded::markdown::extract(source);
        ASSERT_EQ(blocks.size(), 2u) << c.name;
        EXPECT_EQ(blocks[1].start, source.size() - 7) << c.name;
    }
    // A fence inside the deepest quotes kept is still a block, and its quote
    // markers are all listed.
    const std::string quoted = repeat("> ", 200) + "```sh\n" + repeat("> ", 200) + "ls\n";
    auto found = embedded::markdown::extract_with_markers(quoted);
    ASSERT_EQ(found.blocks.size(), 1u);
    EXPECT_EQ(found.quote_markers.size(), 0u);  // the content starts after the markers of its line
    EXPECT_EQ(quoted.substr(found.blocks[0].start), "ls\n");
}
