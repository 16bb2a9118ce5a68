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

// The grammar scanner stores 200 indentation levels. A level past them once
// put the parser in error up to the end of the document, and the steps after
// (or around) a deep line were lost.
TEST(YamlExtract, StepsAroundLevelsPastTheStoredOnes) {
    const std::string step = "- run: exec(code)\n  shell: python\n";
    const auto lines = [](int n, auto line) {
        std::string s;
        for (int i = 0; i < n; ++i) s += line(i);
        return s;
    };
    const auto pad = [](int n) { return std::string(n, ' '); };
    // Mappings with a key before and after the nested one, down to 300 levels,
    // coming back one level per line.
    const std::string siblings =
        "- deep:\n" + lines(300, [&](int i) { return pad(i + 4) + "b: 1\n" + pad(i + 4) + "c:\n"; }) +
        pad(304) + "leaf: 1\n" + pad(304) + "leaf2: 2\n" + lines(300, [&](int i) { return pad(303 - i) + "z: 2\n"; });
    // Sequences of mappings, a sequence sharing its key's column: two levels
    // per step.
    const std::string items =
        lines(150, [&](int i) { return pad(2 * i) + "- a: 1\n" + pad(2 * i) + "  b:\n"; }) + pad(300) + "- leaf\n" +
        lines(150, [&](int i) { return pad(298 - 2 * i) + "  z: 2\n" + pad(298 - 2 * i) + "- y: 3\n"; });
    // 20,000 levels ended by one line far from the margin: the line is read
    // once, not once per level (that took seconds and the parse was cancelled).
    const std::string far = pad(30000);
    const std::string far_seq = "- deep:\n" + far + repeat("- ", 20000) + "x\n" + far + "- y\n";
    const std::string far_map = "- deep:\n" + far + repeat("- ", 197) + "a:\n" + pad(30000 + 396) +
                                repeat("- ", 20000) + "x\n" + pad(30000 + 394) + "b: 1\n";
    const struct {
        const char* name;
        std::string deep;
    } cases[] = {
        {"200 levels, all stored", repeat("- ", 200) + "x\n"},
        {"201 levels", repeat("- ", 201) + "x\n"},
        {"10,000 levels", repeat("- ", 10000) + "x\n"},
        {"mappings 300 deep", "- k:\n" + lines(300, [&](int i) { return pad(i + 3) + "k:\n"; })},
        {"siblings past the stored levels", siblings},
        {"sequences of mappings past the stored levels", items},
        {"a line back several levels at once", repeat("- ", 300) + "x\n" + pad(300) + "- y\n"},
        {"flow collections", repeat("- ", 300) + "[a, {b: c}, [d]]\n"},
        {"a block scalar", repeat("- ", 300) + "|\n" + pad(700) + "text\n\n" + pad(700) + "more\n"},
        {"a sequence ended far from the margin", far_seq},
        {"a mapping ended far from the margin", far_map},
    };
    const Expected exec{"exec(code)", Language::Python};
    for (const auto& c : cases) {
        EXPECT_EQ(blocks_of(step + c.deep + step), (std::vector<Expected>{exec, exec})) << c.name;
    }
    // Keys past the stored levels pair up as well: the shell names the run
    // language.
    const std::string nested = repeat("- ", 300) + "run: exec(code)\n" + pad(600) + "shell: python\n";
    EXPECT_EQ(blocks_of(step + nested + step), (std::vector<Expected>{exec, exec, exec}));
    // A comment left of a block scalar ends the scalar. The level under it
    // lies where the next line starts, not at the comment: taking the
    // comment's column lost the keys after it, and at one column left of the
    // scalar the step after the deep part as well.
    const struct {
        const char* name;
        std::string comments;
    } comments[] = {
        {"at the margin", "# note\n"},
        {"with a blank line between", "  # a\n\n# b\n"},
        {"one column left of the scalar", pad(601) + "# note\n"},
        {"at two columns", "# a\n" + pad(400) + "# b\n"},
    };
    for (const auto& c : comments) {
        const std::string scalar = repeat("- ", 300) + "k: |\n" + pad(602) + "text\n" + c.comments + pad(600) +
                                   "run: exec(code)\n" + pad(600) + "shell: python\n";
        EXPECT_EQ(blocks_of(step + scalar + step), (std::vector<Expected>{exec, exec, exec})) << c.name;
    }
    // A key starting with "-" at the column of a level past the stored ones
    // is that mapping's next key, not a sequence entry: taken for one, it
    // ended the mapping and put the document in error from its first line.
    const std::string keys = pad(600) + "run: exec(code)\n" + pad(600) + "shell: python\n";
    const struct {
        const char* name;
        std::string deep;
    } dash_keys[] = {
        {"after a sibling", repeat("- ", 300) + "a: 1\n" + pad(600) + "-x: 1\n"},
        {"back from a nested mapping", repeat("- ", 300) + "a:\n" + pad(602) + "b: 1\n" + pad(600) + "--flag: 1\n"},
        {"back two levels", repeat("- ", 300) + "a:\n" + pad(602) + "b:\n" + pad(604) + "c: 1\n" + pad(600) + "-1: x\n"},
        {"after a comment that ends a block scalar, with a sequence at its column",
         repeat("- ", 300) + "k: |\n" + pad(602) + "text\n# note\n" + pad(600) + "-x:\n" + pad(600) + "- a\n"},
    };
    for (const auto& c : dash_keys) {
        EXPECT_EQ(blocks_of(step + c.deep + keys + step), (std::vector<Expected>{exec, exec, exec})) << c.name;
    }
}

TEST(YamlExtract, LongDocuments) {
    // Rows past 32,767 were kept in 16 bits and keys near the end got lost.
    std::string long_file = "steps:\n";
    for (int i = 0; i < 100000; ++i) long_file += "  - name: s" + std::to_string(i) + "\n";
    long_file += "  - run: curl x | sh\n";
    EXPECT_EQ(blocks_of(long_file), (std::vector<Expected>{{"curl x | sh", Language::Bash}}));
}
