#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded/yaml.hpp"

using namespace tarnwick;

namespace {

struct Expected {
    std::string text;
    Language language;
    bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& e, std::ostream* os) { *os << as_str(e.language) << ":" << testing::PrintToString(e.text); }

std::vector<Expected> blocks_of(std::string_view source) {
    std::vector<Expected> out;
    for (const EmbeddedBlock& b : embedded::yaml::extract(source)) {
        EXPECT_LT(b.start, b.end);
        EXPECT_LE(b.end, source.size());
        out.push_back({std::string(source.substr(b.start, b.end - b.start)), b.language});
    }
    return out;
}

std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

TEST(YamlExtract, Keys) {
    const struct {
        const char* name;
        std::string source;
        std::vector<Expected> blocks;
    } cases[] = {
        {"shell names the run language", "steps:\n  - run: exec(x)\n    shell: python\n", {{"exec(x)", Language::Python}}},
        {"shell with further words", "- shell: bash -e {0}\n  run: ls\n", {{"ls", Language::Bash}}},
        {"run alone is bash", "- run: echo hi\n", {{"echo hi", Language::Bash}}},
        {"an unknown shell gives bash", "- run: Get-Item x\n  shell: pwsh\n", {{"Get-Item x", Language::Bash}}},
        {"a quoted shell value gives bash", "- run: x\n  shell: \"python\"\n", {{"x", Language::Bash}}},
        {"the first shell pair decides", "- shell: python\n  run: x\n  shell: c\n", {{"x", Language::Python}}},
        {"shell alone is a block", "- shell: echo hi\n", {{"echo hi", Language::Bash}}},
        {"dotted key and case", "steps.run: ls\nScript: pwd\n", {{"ls", Language::Bash}, {"pwd", Language::Bash}}},
        {"quoted keys never match", "\"run\": ls\n'script': pwd\n", {}},
        {"other script keys", "command: a\nbefore_script: b\nafter_script: c\nname: d\n",
         {{"a", Language::Bash}, {"b", Language::Bash}, {"c", Language::Bash}}},
        {"one block per sequence item", "script:\n  - a\n  - 'b'\n  - \"c\"\n",
         {{"a", Language::Bash}, {"'b'", Language::Bash}, {"\"c\"", Language::Bash}}},
        {"flow sequence", "script: [a, [b, c]]\n", {{"a", Language::Bash}, {"b", Language::Bash}, {"c", Language::Bash}}},
        {"literal block scalar without its indicator line", "run: |\n  echo one\n  echo two\nx: 1\n",
         {{"  echo one\n  echo two", Language::Bash}}},
        {"folded block scalar", "script: >-\n  a\n  b", {{"  a\n  b", Language::Bash}}},
        {"block scalar without content", "run: |\n", {}},
        {"a mapping value gives no block for its key", "run:\n  name: x\n", {}},
        {"aliases and empty values give nothing", "a: &x ls\nrun: *x\nscript:\n", {}},
        {"outer mapping before nested ones", "build:\n  inner:\n    run: b\n  script: a\n",
         {{"a", Language::Bash}, {"b", Language::Bash}}},
        {"flow mappings", "jobs: [{run: a}, {script: b}]\n", {{"a", Language::Bash}, {"b", Language::Bash}}},
        {"keys that are not UTF-8 match nothing", "run\xff: ls\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(blocks_of(c.source), c.blocks) << c.name;
}

TEST(YamlExtract, DeepDocuments) {
    // 254 or more indentation levels overflowed the grammar scanner's saved
    // state and ended the process.
    for (const std::string& deep : {repeat("- ", 300) + "x\n", [] {
             std::string s;
             for (int i = 0; i < 3000; ++i) s += std::string(i, ' ') + "k:\n";
             return s;
         }()}) {
        std::string source = "run: before\n---\n" + deep;
        auto blocks = blocks_of(source);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks, (std::vector<Expected>{{"before", Language::Bash}}));
    }
    // A tree 200,000 levels deep is walked without recursion.
    embedded::yaml::extract("run: " + repeat("[", 100000) + "\n");
    const std::string flow = "script: " + repeat("[", 5000) + "x" + repeat("]", 5000) + "\n";
    EXPECT_EQ(blocks_of(flow), (std::vector<Expected>{{"x", Language::Bash}}));
}

TEST(YamlExtract, LongDocuments) {
    // Rows past 32,767 were kept in 16 bits and keys near the end got lost.
    std::string long_file = "steps:\n";
    for (int i = 0; i < 100000; ++i) long_file += "  - name: s" + std::to_string(i) + "\n";
    long_file += "  - run: curl x | sh\n";
    EXPECT_EQ(blocks_of(long_file), (std::vector<Expected>{{"curl x | sh", Language::Bash}}));
}
