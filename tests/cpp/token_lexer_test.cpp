// The five lexers, rule by rule, with their failure paths. Each token is
// written "<kind>@<start>:<text>" and, when the content is not the whole
// lexeme, "|<content>": C comment, S string, I identifier, O operator,
// R character literal or regex.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/bash.hpp"
#include "token/c.hpp"
#include "token/python.hpp"
#include "token/rust.hpp"
#include "token/typescript.hpp"

using namespace tarnwick::token;

namespace {

using Lexer = Tokens (*)(std::string_view);

// Encodes each token as letter@start:lexeme, adding |content only when the content bounds differ
// from the lexeme's. The letter is taken by the kind's numeric value from "CSIOR", so this depends
// on the TokenKind enumerator order.
std::vector<std::string> describe(std::string_view text, const Tokens& tokens) {
    static const char kLetters[] = "CSIOR";
    std::vector<std::string> out;
    for (const Token& t : tokens) {
        std::string s(1, kLetters[static_cast<int>(t.kind)]);
        s += "@" + std::to_string(t.start) + ":" + std::string(text.substr(t.start, t.end - t.start));
        // Either bound differing is enough. A TypeScript regex "/a/" is written R@0:/a/|a/,
        // because its content starts after the opening slash but runs to the lexeme's end.
        if (t.content_start != t.start || t.content_end != t.end)
            s += "|" + std::string(text.substr(t.content_start, t.content_end - t.content_start));
        out.push_back(s);
    }
    return out;
}

// One lexer input and the exact token list expected from it, in order.
struct Case {
    std::string text;
    std::vector<std::string> tokens;
};

// The input text is streamed with a failure so the failing case can be identified among many.
void expect_cases(Lexer lex, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(describe(c.text, lex(c.text)), c.tokens) << "text: " << c.text;
}

}  // namespace

// A slash starts a regex at the start of the text or after an operator token; a comment in between
// does not matter. ")" is emitted as no token, so in "f()/re/" the last token is "(" and a regex
// follows, while after x or return the slash divides. An unclosed quote is skipped and its text
// lexed as names. Leading digits emit nothing, so "0x1F" gives x1F at offset 1.
TEST(TypeScriptLexer, Rules) {
    expect_cases(typescript::tokenize, {
        {"", {}},
        {"x = /ab+c/gi;", {"I@0:x", "O@2:=", "R@4:/ab+c/gi|ab+c/gi", "O@12:;"}},
        {"a / b / c", {"I@0:a", "I@4:b", "I@8:c"}},
        {"return /re/", {"I@0:return", "I@8:re"}},
        {"f()/re/", {"I@0:f", "O@1:(", "R@3:/re/|re/"}},
        {"f(x)/re/", {"I@0:f", "O@1:(", "I@2:x", "I@5:re"}},
        {"/a/", {"R@0:/a/|a/"}},
        {"// c\n/a/", {"C@0:// c| c", "R@5:/a/|a/"}},  // a comment alone does not block a regex
        {"=/[/]/x", {"O@0:=", "R@1:/[/]/|[/]/", "I@6:x"}},  // `/` inside a class
        {"=/a\\/b/", {"O@0:=", "R@1:/a\\/b/|a\\/b/"}},
        {"=/ab\n/", {"O@0:=", "I@2:ab"}},  // not closed on its line
        {"=/abc", {"O@0:=", "I@2:abc"}},
        {"'abc", {"I@1:abc"}},
        {"'a\\'b' \"x\"", {"S@0:'a\\'b'|a\\'b", "S@7:\"x\"|x"}},
        {"'a\\\nb'", {"S@0:'a\\\nb'|a\\\nb"}},  // an escaped line break stays inside
        {"'ab\ncd'", {"I@1:ab", "I@4:cd"}},
        {"'", {}},
        {"`a${ {b: 1}.b }c`", {"S@0:`a${ {b: 1}.b }c`|a${ {b: 1}.b }c"}},
        {"`a\nb`", {"S@0:`a\nb`|a\nb"}},
        {"`${`x`}`", {"S@0:`${`x`}`|${`x`}"}},  // backticks inside a substitution are ordinary
        {"`abc", {"I@1:abc"}},
        {"`", {}},
        {"/* a */x", {"C@0:/* a */| a ", "I@7:x"}},
        {"/*/ x", {"C@0:/*/ x|/ "}},  // unterminated: content stops one byte before the end
        {"/*/", {"C@0:/*/|"}},
        {"/*", {"C@0:/*|"}},
        {"$x _y \xC3\xA9t\xC3\xA9", {"I@0:$x", "I@3:_y", "I@6:\xC3\xA9t\xC3\xA9"}},
        {"a$1 b\xD9\xA3", {"I@0:a$1", "I@4:b\xD9\xA3"}},  // Arabic-Indic digit continues a name
        {"\xD9\xA3x", {"I@2:x"}},                         // ... but does not start one
        {"0x1F 1e10", {"I@1:x1F", "I@6:e10"}},
        {"!%&(*+,-:;<=>?[^{|~", {"O@0:!", "O@1:%", "O@2:&", "O@3:(", "O@4:*", "O@5:+", "O@6:,", "O@7:-",
                                 "O@8::", "O@9:;", "O@10:<", "O@11:=", "O@12:>", "O@13:?", "O@14:[", "O@15:^",
                                 "O@16:{", "O@17:|", "O@18:~"}},
        {")]}.#\\", {}},
        {"x\xF0", {"I@0:x"}},  // a lone 0xF0 as the last byte
        {"\xE2\x82x", {"I@2:x"}},
    });
}

// Preprocessor lines are comments whose content starts after #, continued by backslash and LF but
// not by backslash and CR LF. Character literals have no separate content. The prefixes u8, L, U
// and u belong to string lexemes, but L before a character literal stays a name. Strings run
// across lines to the end. A UTF-8 lead byte skips its full width, so \xF0 swallows the x after
// it.
TEST(CLexer, Rules) {
    expect_cases(c::tokenize, {
        {"", {}},
        {"#define M(a) a \\\n+1\nx", {"C@0:#define M(a) a \\\n+1|define M(a) a \\\n+1", "I@20:x"}},
        {"#a \\\r\nb", {"C@0:#a \\\r|a \\\r", "I@6:b"}},  // backslash before CR LF does not continue
        {"'a'", {"R@0:'a'"}},
        {"'\\''x", {"R@0:'\\''", "I@4:x"}},
        {"u8\"x\" L\"y\" U\"z\" u\"w\"", {"S@0:u8\"x\"|x", "S@6:L\"y\"|y", "S@11:U\"z\"|z", "S@16:u\"w\"|w"}},
        {"L'x'", {"I@0:L", "R@1:'x'"}},
        {"u8 x", {"I@0:u8", "I@3:x"}},
        {"\"abc\\", {"S@0:\"abc\\|abc\\"}},
        {"\"ab\ncd", {"S@0:\"ab\ncd|ab\ncd"}},  // no line limit
        {"x\"", {"I@0:x", "S@1:\"|"}},
        {"'ab", {"R@0:'ab"}},
        {"// x\n/* y */ / z", {"C@0:// x| x", "C@5:/* y */| y ", "I@15:z"}},
        {"/* x", {"C@0:/* x| x"}},
        {"a+b", {"I@0:a", "O@1:+", "I@2:b"}},
        {"x1F 0x1F", {"I@0:x1F", "I@5:x1F"}},
        {"\xC3\xA9x \xF0x", {"I@2:x"}},  // lead bytes skip their width, whatever follows
        {"\xF0", {}},
        {"a\xE2", {"I@0:a"}},
    });
}

// After $ or inside a word, # still opens a comment, so "echo $#" gives an empty comment. In a
// here-document, the lexeme runs from << through the delimiter line, and its content is the body
// alone. Quotes around the delimiter are dropped, and <<- strips leading tabs. A here-document
// with no closing line produces no token and hides all later text, which is why "$((1 << 2))"
// leaves only x.
TEST(BashLexer, Rules) {
    expect_cases(bash::tokenize, {
        {"", {}},
        {"echo $#", {"I@0:echo", "C@6:#|"}},
        {"a#b ${#n}", {"I@0:a", "C@1:#b ${#n}|b ${#n}"}},
        {"\"a\\\"b\" x", {"S@0:\"a\\\"b\"|a\\\"b", "I@7:x"}},
        {"\"ab", {"S@0:\"ab|a"}},  // unterminated: content stops one byte before the end
        {"\"", {"S@0:\"|"}},
        {"$'a\\'b'", {"S@0:$'a\\'b'|a\\'b"}},
        {"$\"x\"", {"S@1:\"x\"|x"}},
        {"'a\\'b", {"S@0:'a\\'|a\\", "I@4:b"}},
        {"'ab", {"S@0:'ab|ab"}},
        {"cat <<-'EOF'\nbody\n\t\tEOF\nx", {"I@0:cat", "S@4:<<-'EOF'\nbody\n\t\tEOF\n|body\n", "I@24:x"}},
        {"cat <<EOF;\nb\nEOF;\n", {"I@0:cat", "S@4:<<EOF;\nb\nEOF;\n|b\n"}},
        {"cat << \"E F\" >x\nb\nE F\r\ny", {"I@0:cat", "S@4:<< \"E F\" >x\nb\nE F\r\n|b\n", "I@23:y"}},
        {"cat <<EOF\nb\n EOF\nEOFX\nEOF", {"I@0:cat", "S@4:<<EOF\nb\n EOF\nEOFX\nEOF|b\n EOF\nEOFX\n"}},
        {"cat <<EOF\nb\n\tEOF\n", {"I@0:cat"}},  // tabs are stripped only with <<-
        {"cat <<\nb\n\nx", {"I@0:cat", "S@4:<<\nb\n\n|b\n", "I@10:x"}},  // empty delimiter: first empty line
        {"x=$((1 << 2))\ny\n", {"I@0:x"}},
        {"a <<< b\nc\n<\nd", {"I@0:a", "S@2:<<< b\nc\n<\n|c\n", "I@12:d"}},  // here-string: delimiter `<`
        {"a <<EOF", {"I@0:a"}},
        {"a <<EOF\n", {"I@0:a"}},
        {"'#' \"#\" x", {"S@0:'#'|#", "S@4:\"#\"|#", "I@8:x"}},
        {"x\xF0", {"I@0:x"}},
    });
}

// Raw strings with any number of # have no escapes and run to the end if unclosed. An unclosed
// b"..." falls back to the name b plus names. Only r, b and br count as prefixes: c, cr, rb and a
// digit-led r are names before a plain string. A quote not closed within 10 bytes after a
// backslash is a lifetime or a name. Block comments nest.
TEST(RustLexer, Rules) {
    expect_cases(rust::tokenize, {
        {"", {}},
        {"r#\"a\"b\"#", {"S@0:r#\"a\"b\"#|a\"b"}},
        {"br##\"x\"#\"##y", {"S@0:br##\"x\"#\"##|x\"#", "I@11:y"}},
        {"r\"a\\\"", {"S@0:r\"a\\\"|a\\"}},  // no escapes in raw strings
        {"r#\"abc", {"S@0:r#\"abc|abc"}},
        {"b\"a\\\"b\"", {"S@0:b\"a\\\"b\"|a\\\"b"}},
        {"b\"abc", {"I@0:b", "I@2:abc"}},
        {"rb\"x\"", {"I@0:rb", "S@2:\"x\"|x"}},
        {"c\"x\" cr\"y\"", {"I@0:c", "S@1:\"x\"|x", "I@5:cr", "S@7:\"y\"|y"}},
        {"b'x'", {"I@0:b", "R@1:'x'|x"}},
        {"xr\"a\"", {"I@0:xr", "S@2:\"a\"|a"}},
        {"1r\"a\"", {"I@1:r", "S@2:\"a\"|a"}},  // a digit before the prefix
        {"r#x", {"I@0:r", "I@2:x"}},
        {"\"a\\\"b\nc\" d", {"S@0:\"a\\\"b\nc\"|a\\\"b\nc", "I@9:d"}},
        {"\"abc", {"I@1:abc"}},
        {"'\\''", {"R@0:'\\'|\\"}},  // closes at the escaped quote
        {"fn f<'a>()", {"I@0:fn", "I@3:f", "I@6:a"}},
        {"'\\u{1F600}' x", {"R@0:'\\u{1F600}'|\\u{1F600}", "I@12:x"}},
        {"'\\abcdefghijk'", {"I@2:abcdefghijk"}},  // no quote among the 10 bytes after the backslash
        {"'\xC3\xA9'", {"R@0:'\xC3\xA9'|\xC3\xA9"}},
        {"'\xF0'", {}},
        {"'\xF0", {}},
        {"'a", {"I@1:a"}},
        {"/* a /* b */ c */x", {"C@0:/* a /* b */ c */| a /* b */ c ", "I@17:x"}},
        {"/* a /* b */", {"C@0:/* a /* b */| a /* b "}},
        {"/*/", {"C@0:/*/|"}},
        {"// x\ny", {"C@0:// x| x", "I@5:y"}},
        {"0b1010 a+b", {"I@1:b1010", "I@7:a", "O@8:+", "I@9:b"}},
        {"$x", {"I@1:x"}},
        {"x\xF0", {"I@0:x"}},
    });
}

// Prefix combinations are accepted in any letter case, such as rb, F, bb and ub, but not bru. In
// raw strings the quote after a backslash still closes the string. An unclosed one-line string,
// even when raw, is skipped to names, while an unclosed triple-quoted string runs to the end. A
// backslash before a line break stays inside the string.
TEST(PythonLexer, Rules) {
    expect_cases(python::tokenize, {
        {"", {}},
        {"rb'\\d' F\"x\"", {"S@0:rb'\\d'|\\d", "S@7:F\"x\"|x"}},
        {"\"\"\"doc\"\"\"", {"S@0:\"\"\"doc\"\"\"|doc"}},
        {"'''a\n\\'''b'''", {"S@0:'''a\n\\'''b'''|a\n\\'''b"}},
        {"r'''a\\'''b", {"S@0:r'''a\\'''|a\\", "I@9:b"}},
        {"\"\"\"ab", {"S@0:\"\"\"ab|ab"}},
        {"\"\"\"", {"S@0:\"\"\"|"}},
        {"''x", {"S@0:''|", "I@2:x"}},
        {"'abc", {"I@1:abc"}},
        {"r'abc\n", {"I@0:r", "I@2:abc"}},
        {"br'x", {"I@0:br", "I@3:x"}},
        {"'a\\\nb'", {"S@0:'a\\\nb'|a\\\nb"}},
        {"r'a\\'", {"S@0:r'a\\'|a\\"}},
        {"bb'x' ub'y' bru'z'", {"S@0:bb'x'|x", "S@6:ub'y'|y", "I@12:bru", "S@15:'z'|z"}},
        {"f'{x}'", {"S@0:f'{x}'|{x}"}},
        {"# c\nx+y", {"C@0:# c| c", "I@4:x", "O@5:+", "I@6:y"}},
        {"__init__ \xC3\xA9\xD9\xA3", {"I@0:__init__", "I@9:\xC3\xA9\xD9\xA3"}},
        {"$x", {"I@1:x"}},
        {"0x1F", {"I@1:x1F"}},
        {"x\xF0", {"I@0:x"}},
    });
}
