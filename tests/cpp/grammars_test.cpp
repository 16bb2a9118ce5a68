#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ast/grammars.hpp"

// The runtime's free, which ts_set_allocator sets.
extern "C" void (*ts_current_free)(void*);

namespace {

struct ParserDeleter {
    void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// The S-expression of a tree, for failure messages. The text comes from the
// runtime's allocator, which the library sets (not malloc in every build), so
// it goes back through the runtime's free.
std::string sexp(TSNode node) {
    char* raw = ts_node_string(node);
    std::string out = raw ? raw : "";
    ts_current_free(raw);
    return out;
}

TreePtr parse(const TSLanguage* language, std::string_view text) {
    ParserPtr parser(ts_parser_new());
    if (!parser || !ts_parser_set_language(parser.get(), language)) return nullptr;
    return TreePtr(ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<uint32_t>(text.size())));
}

}  // namespace

TEST(Grammars, RuntimeAcceptsAbi13To15) {
    EXPECT_EQ(TREE_SITTER_LANGUAGE_VERSION, 15);
    EXPECT_EQ(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, 13);
}

// Each sample goes through the grammar's external scanner where it has one
// (heredoc, indentation, nested comment and raw string, automatic semicolons,
// JSX text, fenced code, block scalar), so a scanner that failed to link or
// came from the wrong grammar version shows up as an error node here.
TEST(Grammars, ParseSampleOfEachLanguage) {
    struct Case {
        const char* name;
        const TSLanguage* (*language)(void);
        uint32_t abi;
        const char* root;
        const char* sample;
    } cases[] = {
        {"bash", tree_sitter_bash, 15, "program",
         "for f in *.txt; do\n  echo \"$(wc -l < \"$f\")\"\ndone\ncat <<EOF\nhello $USER\nEOF\n"},
        {"c", tree_sitter_c, 15, "translation_unit",
         "#include <stdio.h>\n#define TWICE(x) ((x) * 2)\n"
         "int main(void) { printf(\"%d\\n\", TWICE(21)); return 0; }\n"},
        {"python", tree_sitter_python, 15, "module",
         "import os\n\ndef f(x):\n    if x:\n        return f\"{x!r}\"\n    return os.getcwd()\n"},
        {"rust", tree_sitter_rust, 15, "source_file",
         "/* outer /* nested */ comment */\nfn main() {\n    let s = r#\"raw \"quoted\"\"#;\n"
         "    println!(\"{}\", s);\n}\n"},
        {"typescript", tree_sitter_typescript, 14, "program",
         "interface P { x: number }\nconst f = (p: P): string => `x=${p.x}`\nlet a = 1\nlet b = a\n"},
        {"tsx", tree_sitter_tsx, 14, "program",
         "const el = <ul className=\"a\">{items.map((i: number) => <li key={i}>item {i}</li>)}</ul>;\n"},
        {"markdown", tree_sitter_markdown, 15, "document",
         "# Title\n\nSome *text* here.\n\n```bash\necho hi\n```\n\n- one\n- two\n"},
        {"yaml", tree_sitter_yaml, 14, "stream",
         "on: push\njobs:\n  build:\n    steps:\n      - run: |\n          echo hi\n      - uses: x/y@v1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TSLanguage* language = c.language();
        ASSERT_NE(language, nullptr);
        EXPECT_EQ(ts_language_abi_version(language), c.abi);

        ParserPtr parser(ts_parser_new());
        ASSERT_TRUE(parser);
        ASSERT_TRUE(ts_parser_set_language(parser.get(), language));
        const std::string_view text = c.sample;
        TreePtr tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<uint32_t>(text.size())));
        ASSERT_TRUE(tree);

        const TSNode root = ts_tree_root_node(tree.get());
        EXPECT_STREQ(ts_node_type(root), c.root);
        EXPECT_FALSE(ts_node_has_error(root)) << sexp(root);
        EXPECT_GT(ts_node_named_child_count(root), 0u);
        // The failure messages above print the tree: that text must come back
        // whole, and go back to the heap it came from.
        EXPECT_EQ(sexp(root).rfind(std::string("(") + c.root + " ", 0), 0u);
    }
}

// The YAML grammar's scanner types plain scalars through
// cmake/yaml_core_schema.c (YAML 1.2 core schema).
TEST(Grammars, YamlPlainScalarTypes) {
    struct Case {
        const char* value;
        const char* type;
        const char* after = "";  // text after the value on the same line
    } cases[] = {
        {"1", "integer_scalar"},       {"-12", "integer_scalar"},      {"007", "integer_scalar"},
        {"0o17", "integer_scalar"},    {"0x1F", "integer_scalar"},     {"0o8", "string_scalar"},
        {"+0x1", "string_scalar"},     {"0x", "string_scalar"},        {"1_000", "string_scalar"},
        {"1.5", "float_scalar"},       {"1.", "float_scalar"},         {".5", "float_scalar"},
        {"-1.5e-3", "float_scalar"},   {"2E10", "float_scalar"},       {"1e", "string_scalar"},
        {".", "string_scalar"},        {".inf", "float_scalar"},       {"-.Inf", "float_scalar"},
        {"+.INF", "float_scalar"},     {".NaN", "float_scalar"},       {"-.nan", "string_scalar"},
        {".iNf", "string_scalar"},     {"true", "boolean_scalar"},     {"False", "boolean_scalar"},
        {"FALSE", "boolean_scalar"},   {"tRue", "string_scalar"},      {"truest", "string_scalar"},
        {"~", "null_scalar"},          {"null", "null_scalar"},        {"NULL", "null_scalar"},
        {"nul", "string_scalar"},      {"~~", "string_scalar"},        {"foo", "string_scalar"},
        {"12:30", "string_scalar"},    {"1 2", "string_scalar"},       {"true", "boolean_scalar", "  # note"},
        {"42", "integer_scalar", " "},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("k: ") + c.value + c.after + "\n";
        SCOPED_TRACE(text);
        TreePtr tree = parse(tree_sitter_yaml(), text);
        ASSERT_TRUE(tree);
        const TSNode root = ts_tree_root_node(tree.get());
        ASSERT_FALSE(ts_node_has_error(root)) << sexp(root);
        const uint32_t start = 3;
        const uint32_t end = start + static_cast<uint32_t>(std::strlen(c.value));
        const TSNode value = ts_node_named_descendant_for_byte_range(root, start, end);
        EXPECT_EQ(ts_node_start_byte(value), start);
        EXPECT_EQ(ts_node_end_byte(value), end);
        EXPECT_STREQ(ts_node_type(value), c.type);
    }
}
