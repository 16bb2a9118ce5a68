/*
 * Checks tarnwick's language detection against tables of inputs: flag words, file extensions,
 * shebang first lines and code-fence info strings, plus the lowercase names and the split between
 * code and text. Each row pairs an input with an optional Language, where std::nullopt means no
 * match. The input is streamed into the failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "language.hpp"

using namespace tarnwick;
using L = std::optional<Language>;

// Flag words ignore case ("PY" and "Python" both match) and take aliases such as "shell" and "md".
// They are not trimmed (" python" fails), and words that work as extensions, such as "h" and
// "zsh", are not flag words.
TEST(Language, ParseFlag) {
    struct Case {
        const char* text;
        L expected;
    } cases[] = {
        {"PY", Language::Python}, {"Python", Language::Python}, {"TypeScript", Language::TypeScript},
        {"shell", Language::Bash}, {"md", Language::Markdown},   {"rst", Language::Rst},
        {" python", std::nullopt}, {"zsh", std::nullopt},        {"h", std::nullopt},
        {"", std::nullopt},        {"cobol", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(language::parse_flag(c.text), c.expected) << c.text;
}

// Only the last dot counts, so "archive.tar.sh" is Bash, and matching is case sensitive, so "a.PY"
// fails. A dot-file name, a trailing dot and a byte outside UTF-8 all give no match, and "zsh" is
// an extension while "shell" is not.
TEST(Language, FromExtension) {
    struct Case {
        const char* path;
        L expected;
    } cases[] = {
        {"a.py", Language::Python},         {"dir/a.PY", std::nullopt},        {".bashrc", std::nullopt},
        {"archive.tar.sh", Language::Bash}, {"x/y.pyi", Language::Python},     {"a.h", Language::C},
        {"a.tsx", Language::TypeScript},    {"a.cjs", Language::JavaScript},   {"Makefile", std::nullopt},
        {"a.", std::nullopt},               {"notes.text", Language::Text},    {"ci.yml", Language::Yaml},
        {"a.zsh", Language::Bash},          {"a.shell", std::nullopt},         {"a.\xff", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(language::from_extension(c.path), c.expected) << c.path;
}

// Only contents that begin exactly with "#!" count, and the first word's base name decides, so
// "/x/node bash" is JavaScript. python3, node and bun are recognized behind env, but sh behind env
// and dash are not. A trailing \r is dropped, and a bad byte matters only on the first line.
TEST(Language, FromShebang) {
    struct Case {
        std::string contents;
        L expected;
    } cases[] = {
        {"#!/usr/bin/env python3\n", Language::Python},  {"#!/bin/sh\necho", Language::Bash},
        {"#!/bin/zsh", Language::Bash},                   {"#!/usr/bin/env sh\n", std::nullopt},
        {"#!/bin/dash\n", std::nullopt},                  {"#!/usr/bin/env node\n", Language::JavaScript},
        {"#!/x/node bash\n", Language::JavaScript},       {"#!", std::nullopt},
        {"#", std::nullopt},                              {"", std::nullopt},
        {" #!/bin/bash", std::nullopt},                   {"#!/bin/\xff bash\n", std::nullopt},
        {"#!/bin/sh\n\xff", Language::Bash},              {"#!/usr/bin/deno\r\n", Language::JavaScript},
        {"#!/usr/bin/env -S bun run", Language::JavaScript},
    };
    for (const auto& c : cases) EXPECT_EQ(language::from_shebang(c.contents), c.expected) << c.contents;
}

// The first word decides, cut at whitespace or a comma and compared without case. An empty first
// word (",python") or attribute braces fail, and "text" and "markdown" give nothing although both
// are languages. The rows with non-ASCII bytes before or after the word still expect js and node
// to be found.
TEST(Language, FromFenceInfo) {
    struct Case {
        const char* info;
        L expected;
    } cases[] = {
        {"Python {linenos}", Language::Python}, {"cpp", std::nullopt},           {"sh,console", Language::Bash},
        {"py,linenos", Language::Python},       {"Python3 title=x", Language::Python},
        {"{.python}", std::nullopt},            {",python", std::nullopt},       {"  rust  ", Language::Rust},
        {"\xC2\xA0js", Language::JavaScript},   {"shell-session", Language::Bash},
        {"text", std::nullopt},                 {"markdown", std::nullopt},      {"", std::nullopt},
        {"node\xE3\x80\x80x", Language::JavaScript},
    };
    for (const auto& c : cases) EXPECT_EQ(language::from_fence_info(c.info), c.expected) << c.info;
}

// as_str gives the lowercase name, and is_code counts JavaScript as code but not Text.
TEST(Language, TextsAndGroups) {
    EXPECT_EQ(as_str(Language::JavaScript), "javascript");
    EXPECT_EQ(as_str(Language::Rst), "rst");
    EXPECT_TRUE(language::is_code(Language::JavaScript));
    EXPECT_FALSE(language::is_code(Language::Text));
}
