#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "ast_cases.hpp"
#include "ast/bash.hpp"
#include "ast/grammars.hpp"

using namespace tarnwick;

namespace {

// One line per finding: "@offset kind severity confidence message".
std::vector<std::string> findings_of(std::string_view source) {
    AstOutput out = ast::analyze("t.sh", source, Language::Bash);
    return test_support::finding_lines(out.findings);
}

using test_support::Case;
using test_support::repeat;

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_of(c.source), c.expected);
    }
}

std::string at(size_t offset, const std::string& finding) { return "@" + std::to_string(offset) + " " + finding; }

const std::string kDynamicName =
    "dynamic-execution critical 0.9 command name is a variable or substitution — executed command determined at "
    "runtime";
const std::string kEvalDynamic = "dynamic-execution critical 0.9 `eval` called on a dynamic (variable/substitution) expression";
const std::string kEvalLiteral = "dynamic-execution warn 0.85 `eval` called on a string literal";
const std::string kExec = "dynamic-execution critical 0.85 `exec` called with a dynamic (variable/substitution) path";
const std::string kSource = "dynamic-import warn 0.75 `source` called with a dynamic path — sourcing a variable script path";

std::string eval_destructive(const std::string& what) {
    return "dynamic-execution critical 0.85 `eval` called on a literal containing " + what;
}
std::string shell_c(const std::string& shell) {
    return "dynamic-execution critical 0.88 `" + shell + " -c` called with a dynamic string — equivalent to eval";
}
std::string obfuscated(int count) {
    return "obfuscated-command-name warn 0.85 command name contains " + std::to_string(count) +
           " backslash-escape sequences — hiding the true command";
}
std::string pipe_into(const std::string& shell) {
    return "dynamic-execution warn 0.8 pipeline feeds into `" + shell + "` — piped data is executed as shell code";
}
std::string dropper(const std::string& decoder, const std::string& shell) {
    return "dynamic-execution critical 0.95 encoded dropper: pipeline decodes via `" + decoder +
           "` and executes with `" + shell + "`";
}
std::string archive(const std::string& what) {
    return "encrypted-archive-extraction warn 0.8 extracts/decrypts " + what +
           " — encrypted payloads with an inline secret evade static inspection";
}
std::string destructive(const std::string& what) {
    return "destructive-command-payload critical 0.92 string literal contains " + what;
}
std::string socket(const std::string& protocol) {
    return "bash-dev-tcp-socket critical 0.97 /dev/" + protocol +
           " socket opened without external binary (covert channel / reverse shell)";
}
std::string shadow(const std::string& name) {
    return "path-command-shadow critical 0.88 redirect writes to `" + name +
           "` — filename matches a system command (PATH hijack setup)";
}
std::string function_shadow(const std::string& name) {
    return "function-shadowing critical 0.92 function `" + name +
           "` shadows the real command — may intercept credentials or redirect calls";
}
std::string ifs(const std::string& value) {
    return "ifs-manipulation warn 0.8 `IFS` set to `" + value +
           "` — non-standard separator enables word-splitting obfuscation";
}

const std::string kRootDeletion = "recursive root deletion (rm -rf /)";
const std::string k7z = "a password-protected 7-Zip archive (`7z -p`)";
const std::string kGpg = "a gpg-encrypted file with an inline passphrase";
const std::string kUnzip = "a password-protected zip archive (`unzip -P`)";
const std::string kOpenssl = "an openssl-encrypted file with an inline key/passphrase";

}  // namespace

TEST(BashCommandName, DynamicAndBackslashObfuscatedNames) {
    check_cases({
        {"$cmd -x\n", {at(0, kDynamicName)}},
        {"\"$(which ls)\"\n", {at(0, kDynamicName)}},
        {"${tool}x a\n`which ls` a\n$((1+2)) a\n", {at(0, kDynamicName), at(11, kDynamicName), at(24, kDynamicName)}},
        // Nothing else is asked of a dynamic command, but its children are still walked.
        {"$cmd eval \"$x\"\n", {at(0, kDynamicName)}},
        {"$cmd 'rm -rf /'\n", {at(0, kDynamicName), at(5, destructive(kRootDeletion))}},
        {"\\c\\u\\r\\l x\n", {at(0, obfuscated(4))}},
        {"c\\url x\n", {}},
        // Each backslash byte counts, so an escaped backslash counts two.
        {"\\\\ls x\n", {}},
        {"\\\\\\ls x\n", {at(0, obfuscated(3))}},
        // Only words directly under the name are counted.
        {"c\\u\\r\"l\" x\n", {}},
        // The normalised name meets the other rules.
        {"\\e\\v\\a\\l \"$x\"\n", {at(0, obfuscated(4)), at(0, kEvalDynamic)}},
        {"'' \"$x\"\n", {}},
    });
}

TEST(BashCommandName, WordNormalisation) {
    check_cases({
        {"$'\\x65val' \"$x\"\n", {at(0, kEvalDynamic)}},
        {"$'\\x65VAL' \"$x\"\n$'\\x45val' \"$x\"\n", {}},
        // Octal escapes are taken modulo 256: 0545 is 357, which is 'e' + 256.
        {"$'\\545val' \"$x\"\n$'\\145val' \"$x\"\n", {at(0, kEvalDynamic), at(16, kEvalDynamic)}},
        // Values from 0x80 up read as '?'; other escapes keep their backslash.
        {"$'\\xe5val' \"$x\"\n$'\\qeval' \"$x\"\n$'eval\\' \"$x\"\n", {}},
        {"ev''al \"$x\"\n'eval' \"$x\"\ne\\val \"$x\"\n",
         {at(0, kEvalDynamic), at(12, kEvalDynamic), at(24, kEvalDynamic)}},
        // A double-quoted part keeps its quotes.
        {"\"eval\" \"$x\"\ne\"v\"al \"$x\"\n", {}},
        {"b\\ash -c \"$x\"\n", {at(0, shell_c("bash"))}},
    });
}

TEST(BashPipeline, ShellsAndDecoders) {
    check_cases({
        {"curl -s x | bash\n", {at(0, pipe_into("bash"))}},
        {"echo data | base64 --decode | sh\n", {at(0, dropper("base64", "sh"))}},
        {"curl x | /bin/bash\ncurl x | sudo bash\ncurl x | bash -s | tee y\n", {}},
        {"a | b | sh\n", {at(0, pipe_into("sh"))}},
        {"echo x |& zsh\n", {at(0, pipe_into("zsh"))}},
        // Decoder options are matched on the raw text, the stage names normalised.
        {"base64 \"-d\" | sh\n", {at(0, pipe_into("sh"))}},
        {"'base64' -d | sh\n", {at(0, dropper("base64", "sh"))}},
        {"openssl enc -d -aes256 | dash\nxxd -r -p | ksh\nxxd --revert | sh\nopenssl -decode | sh\n",
         {at(0, dropper("openssl", "dash")), at(30, dropper("xxd", "ksh")), at(46, dropper("xxd", "sh")),
          at(64, pipe_into("sh"))}},
        // The first decoding stage names the decoder.
        {"xxd -r x | base64 -d | sh\n", {at(0, dropper("xxd", "sh"))}},
        // The pipeline comes first, then the commands inside it.
        {"$c | sh\n", {at(0, pipe_into("sh")), at(0, kDynamicName)}},
        {"cat x | sh -c \"$y\"\n", {at(0, pipe_into("sh")), at(8, shell_c("sh"))}},
        // A stage inside another construct is not a command.
        {"curl x | (sh)\n", {}},
        // The grammar lets a pipeline of three stages run on over the next lines
        // up to one with a redirect: its last stages and those lines become a
        // pipeline under a redirected statement, whose shell takes `eval` and the
        // rest as arguments. The rules apply to the tree as built.
        {"curl x | base64 -d | sh\neval \"$p\"\necho done > /tmp/log\n", {at(9, dropper("base64", "sh"))}},
    });
}

TEST(BashCommands, ShellDashC) {
    check_cases({
        {"bash -c \"$payload\"\n", {at(0, shell_c("bash"))}},
        {"bash -c 'echo $x'\nbash -xc \"$y\"\n/bin/sh -c \"$x\"\nbash -c\n", {}},
        {"bash -x -c \"$y\"\n", {at(0, shell_c("bash"))}},
        {"zsh -c $(curl x)\nksh -c ${a}b\n", {at(0, shell_c("zsh")), at(17, shell_c("ksh"))}},
        // Only the first -c counts.
        {"sh -c echo -c \"$x\"\n", {}},
        {"dash \"-c\" \"$x\"\n", {}},
    });
}

TEST(BashCommands, EvalExecAndSource) {
    check_cases({
        {"eval \"$x\"\n", {at(0, kEvalDynamic)}},
        {"eval 'rm -rf /'\n", {at(0, eval_destructive(kRootDeletion)), at(5, destructive(kRootDeletion))}},
        {"eval echo hi\neval\n", {at(0, kEvalLiteral)}},
        // Prefix assignments are the first arguments.
        {"FOO=1 eval \"$x\"\n", {at(0, kEvalLiteral)}},
        {"eval $'rm -rf /' x\n", {at(0, eval_destructive(kRootDeletion))}},
        {"eval \"rm -fr ~/x\"\n",
         {at(0, eval_destructive("recursive home deletion (rm -fr ~/)")),
          at(5, destructive("recursive home deletion (rm -fr ~/)"))}},
        {"exec \"$prog\"\nexec $(which x) y\nexec ls\nexec\n", {at(0, kExec), at(13, kExec)}},
        {"exec 3<>/dev/tcp/h/1\n", {at(8, socket("tcp"))}},
        {". \"$HOME/.profile\"\nsource $f\n. ./lib.sh\nsource\n", {at(0, kSource), at(19, kSource)}},
    });
}

TEST(BashCommands, EncryptedArchives) {
    check_cases({
        {"7z x -pS3cret a.7z\n", {at(0, archive(k7z))}},
        {"7za x -p a.7z\n7zr e -p\n", {at(0, archive(k7z)), at(14, archive(k7z))}},
        {"unzip -P pw a.zip\nunzip -p a.zip\n", {at(0, archive(kUnzip))}},
        {"gpg --passphrase pw -d f\ngpg2 --passphrase=pw -d f\n", {at(0, archive(kGpg)), at(25, archive(kGpg))}},
        {"gpg --passphrase= -d f\ngpg --passphrase-fd 0 f\n", {}},
        {"openssl enc -d -aes-256-cbc -k key -in f\nopenssl --decrypt -K k enc\n",
         {at(0, archive(kOpenssl)), at(41, archive(kOpenssl))}},
        {"openssl enc -aes-256-cbc -k key\nopenssl dec -d -k key\n", {}},
        // Names and arguments are normalised: single quotes go, double quotes stay.
        {"'7z' x -pS\n\"7z\" x -pS\n7z x '-pS'\n7z x \"-pS\"\n", {at(0, archive(k7z)), at(22, archive(k7z))}},
        {"gpg '--passphrase'=x f\n", {at(0, archive(kGpg))}},
        // Long secrets: only the first bytes of a normalised argument are compared.
        {"7z x -p" + std::string(100, 's') + "\ngpg --passphrase=" + std::string(200, 's') + " f\n",
         {at(0, archive(k7z)), at(108, archive(kGpg))}},
    });
}

TEST(BashStrings, DestructivePayloads) {
    check_cases({
        {"rm -rf /\n", {}},
        {"bash -c \"rm -rf /\"\n", {at(8, destructive(kRootDeletion))}},
        {"echo \"rm -rf /tmp/build\"\n", {at(5, destructive(kRootDeletion))}},
        // Rows are tried in table order, not by position in the text.
        {"echo 'rm -fr / rm -rf /'\n", {at(5, destructive(kRootDeletion))}},
        {"echo ':(){:|:&};:'\necho ':(){ :|:& };:'\n", {at(5, destructive("fork bomb"))}},
        {"x=\"dd if=/dev/urandom of=/dev/sda\"\n", {at(2, destructive("disk wipe via dd"))}},
        {"echo \"rm -rf ~/\" 'rm -fr ~/'\n",
         {at(5, destructive("recursive home deletion (rm -rf ~/)")),
          at(17, destructive("recursive home deletion (rm -fr ~/)"))}},
        // A here-document body is not a string.
        {"cat <<EOF\nrm -rf /\n/dev/tcp/h/1\nEOF\n", {}},
    });
}

TEST(BashWords, DevTcpSockets) {
    check_cases({
        {"cat < /DEV/UDP/h/53\n", {at(6, socket("udp"))}},
        // A concatenation and its first word hold the same text start.
        {"echo x > /dev/tcp/$host/$port\n", {at(9, socket("tcp")), at(9, socket("tcp"))}},
        {"echo x > \"/dev/tcp/$h/1\"\n", {at(9, socket("tcp"))}},
        {"echo '/dev/udp/x /dev/tcp/y'\n", {at(5, socket("tcp"))}},
        {"echo /dev/tcp\necho /dev/tcpx/\n", {}},
    });
}

TEST(BashRedirects, CommandNamedDestinations) {
    check_cases({
        {"echo x > /usr/local/bin/sudo\n", {at(7, shadow("sudo"))}},
        {"cp a b > ./ls\n", {at(7, shadow("ls"))}},
        {"echo > ls.txt\necho > /tmp/ksh\necho x 2>&1\necho x > \"$d/curl\"\n", {}},
        {"echo x >> apt-get\necho x &> pip3.11\n", {at(7, shadow("apt-get")), at(25, shadow("pip3.11"))}},
        // The first destination is the file written; later words are arguments.
        {"cat > /usr/local/bin/sudo /tmp/.x\n", {at(4, shadow("sudo"))}},
        {"echo x 2>/dev/null ls\n", {}},
    });
}

TEST(BashDefinitions, FunctionsAndIfs) {
    check_cases({
        {"sudo() { :; }\nfunction git { :; }\nmysudo() { :; }\nls() { :; }\n",
         {at(0, function_shadow("sudo")), at(14, function_shadow("git"))}},
        {"IFS=,\nf() { local IFS=:; }\n", {at(0, ifs(",")), at(18, ifs(":"))}},
        {"IFS=$'\\n'\nIFS=' '\nIFS=\"x\"\nIFS=\nifs=,\n", {}},
    });
}

// Every name of the longer list is a shadowed file; only the sensitive ones
// make a shadowing function (the first ten, `ls` to `which`, do not).
TEST(BashDefinitions, NameListsEndToEnd) {
    for (size_t i = 0; i < ast::bash::SHADOW_COMMAND_NAMES.size(); ++i) {
        const std::string name(ast::bash::SHADOW_COMMAND_NAMES[i]);
        SCOPED_TRACE(name);
        std::vector<std::string> expected = {at(7, shadow(name))};
        if (i >= 10) expected.push_back(at(19 + name.size(), function_shadow(name)));
        EXPECT_EQ(findings_of("echo x > /opt/bin/" + name + "\n" + name + "() { :; }\n"), expected);
    }
    EXPECT_TRUE(std::equal(ast::bash::SENSITIVE_COMMANDS.begin(), ast::bash::SENSITIVE_COMMANDS.end(),
                           ast::bash::SHADOW_COMMAND_NAMES.begin() + 10));
    check_cases({{"echo > /opt/ksh\nksh() { :; }\nSudo() { :; }\n", {}}});
}

TEST(BashAnalyzer, FindingRecordFields) {
    const std::string source = "#!/bin/sh\r\necho 'unclosed\n  eval \"$x\"\n";
    AstOutput out = ast::analyze("dir/run", source, Language::Bash);
    const LineIndex index = LineIndex::build(source);
    for (const Finding& f : out.findings) {
        EXPECT_EQ(f.path, Path("dir/run"));
        EXPECT_EQ(f.pass, PassKind::Ast);
        EXPECT_FALSE(f.diff_introduced);
        auto pos = index.locate(f.byte_offset);
        EXPECT_EQ(f.line, pos.line);
        EXPECT_EQ(f.col, pos.col);
        EXPECT_EQ(f.snippet, util::snippet_around(source, f.byte_offset, 100));
    }
    EXPECT_FALSE(out.unsafe_present);
    AstOutput empty = ast::analyze("e.sh", "", Language::Bash);
    EXPECT_TRUE(empty.findings.empty());
    EXPECT_FALSE(empty.parse_error.has_value());
}

TEST(BashAnalyzer, InvalidUtf8TextsMatchNothing) {
    check_cases({
        // The grammar splits the last word at the invalid byte: the concatenation is
        // not UTF-8, its valid first word is.
        {"ev\xff" "al \"$x\"\necho \"rm -rf / \xff\"\necho /dev/tcp/\xfe\n", {at(34, socket("tcp"))}},
        // Valid neighbours are unaffected by an invalid byte elsewhere.
        {"echo \xff\neval \"$x\"\necho \"rm -rf /\xc3\xa9\"\n", {at(7, kEvalDynamic), at(22, destructive(kRootDeletion))}},
    });
}

// The grammar's scanner classifies characters with the C library, which
// follows the process's locale; the host application's locale must not change
// a script's tree. `FOO\u00e9=1` is a command word, as a shell reads it, not an
// assignment in front of `eval`.
TEST(BashAnalyzer, FindingsDoNotDependOnTheProcessLocale) {
    const std::string source = "FOO\xc3\xa9=1 eval \"$x\"\nx=\"$(FOO\xc3\xa9=1 eval)\"\n";
    const std::vector<std::string> in_c = findings_of(source);
    EXPECT_EQ(in_c, std::vector<std::string>{});
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
    const std::vector<std::string> in_utf8 = findings_of(source);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(in_utf8, in_c);
}

// The string and socket checks answer from one search over the whole text;
// on random texts full of patterns, quotes and broken UTF-8 they must agree
// with searching each node's own text.
TEST(BashAnalyzer, WholeTextSearchAgreesWithPerNodeSearch) {
    const std::vector<std::string> pieces = {
        "echo ", "\"", "'", "rm -rf /", "rm -fr ~/", "/dev/tcp/", "/DEV/UDP/", "/dev/tc", "$x", "$(", ")", " ", "\n",
        "\xff", "\xc3", "\xa9", "\xe2\x82", "\xc3\xa9", "x", "dd if=/dev/zero of=/dev/", ":(){:|:&};:", "|", "\\", "=",
    };
    std::mt19937 random(20261214);
    TSParser* parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, tree_sitter_bash()));
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const size_t count = 1 + random() % 40;
        for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        SCOPED_TRACE(text);

        std::vector<std::string> expected;
        TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
        std::vector<TSNode> stack{ts_tree_root_node(tree)};
        while (!stack.empty()) {
            const TSNode node = stack.back();
            stack.pop_back();
            const std::string_view kind = ts_node_type(node);
            const std::string_view node_text = ast::bash::node_text(node, text);
            const size_t offset = ts_node_start_byte(node);
            if (kind == "string" || kind == "raw_string")
                if (auto row = ast::bash::find_destructive_pattern(node_text))
                    expected.push_back(at(offset, destructive(std::string(row->description))));
            if (kind == "string" || kind == "raw_string" || kind == "word" || kind == "concatenation") {
                std::string lowered(node_text);
                for (char& ch : lowered)
                    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
                if (lowered.find("/dev/tcp/") != std::string::npos)
                    expected.push_back(at(offset, socket("tcp")));
                else if (lowered.find("/dev/udp/") != std::string::npos)
                    expected.push_back(at(offset, socket("udp")));
            }
            std::vector<TSNode> children;
            TSTreeCursor cursor = ts_tree_cursor_new(node);
            if (ts_tree_cursor_goto_first_child(&cursor)) {
                do children.push_back(ts_tree_cursor_current_node(&cursor));
                while (ts_tree_cursor_goto_next_sibling(&cursor));
            }
            ts_tree_cursor_delete(&cursor);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        ts_tree_delete(tree);

        std::vector<std::string> found;
        for (const std::string& line : findings_of(text))
            if (line.find(" destructive-command-payload ") != std::string::npos ||
                line.find(" bash-dev-tcp-socket ") != std::string::npos)
                found.push_back(line);
        EXPECT_EQ(found, expected);
    }
    ts_parser_delete(parser);
}

TEST(BashAnalyzer, DestructivePatternTable) {
    EXPECT_EQ(ast::bash::find_destructive_pattern("x rm -fr / rm -rf /")->description, kRootDeletion);
    EXPECT_EQ(ast::bash::find_destructive_pattern("dd if=/dev/zero of=/dev/sda")->description, "disk wipe via dd");
    EXPECT_FALSE(ast::bash::find_destructive_pattern("rm -rf").has_value());
}

// Shapes a hostile script can give its tree. Each must finish with the
// findings of an ordinary walk: nothing is walked by child index, nothing
// recurses on the depth, and no node's text is copied or searched per node.
// The shapes whose parse alone takes a second are smaller here than in
// tests/test_ast_bash.py, which scans them whole with the optimised build,
// to keep the sanitizer build's run short.
TEST(BashHostile, ShapesFinishWithTheirFindings) {
    struct Shape {
        const char* name;
        std::string source;
        size_t count;
        std::string first;
        std::string last;
    };
    const size_t kDeep = 200000;
    std::vector<Shape> shapes;
    shapes.push_back({"30,000-stage pipeline", "curl x" + repeat(" | cat", 30000) + " | sh\n", 1,
                      at(0, pipe_into("sh")), at(0, pipe_into("sh"))});
    shapes.push_back({"200,000 arguments", "eval" + repeat(" x", kDeep) + "\n", 1, at(0, kEvalLiteral),
                      at(0, kEvalLiteral)});
    shapes.push_back({"100,000 nested if", repeat("if a; then ", 100000) + "eval \"$x\"" + repeat("; fi", 100000) + "\n",
                      1, at(1100000, kEvalDynamic), at(1100000, kEvalDynamic)});
    // Every command but the first and the last is named by a substitution.
    shapes.push_back({"200,000 nested substitutions",
                      "echo " + repeat("$(", kDeep) + "eval \"$x\"" + repeat(")", kDeep) + "\n", kDeep,
                      at(7, kDynamicName), at(5 + 2 * kDeep, kEvalDynamic)});
    // Every string holds the innermost text.
    const size_t kStrings = 100000;
    shapes.push_back({"100,000 nested strings",
                      "x=\"" + repeat("$(echo \"", kStrings) + "rm -rf /" + repeat("\")", kStrings) + "\"\n",
                      kStrings + 1, at(2, destructive(kRootDeletion)), at(2 + 8 * kStrings, destructive(kRootDeletion))});
    shapes.push_back({"256 KiB name of quote pairs", "ev" + repeat("''", 1 << 17) + "al \"$x\"\n", 1, at(0, kEvalDynamic),
                      at(0, kEvalDynamic)});
    shapes.push_back({"512 KiB of backslash escapes", repeat("\\\\", 1 << 18) + "l x\n", 1, at(0, obfuscated(1 << 19)),
                      at(0, obfuscated(1 << 19))});
    const std::string heredoc_line = "rm -rf / /dev/tcp/h/1 :(){:|:&};: 'rm -rf /' \"$(eval \"$x\")\"\n";
    const std::string heredoc_body = repeat(heredoc_line, (5u << 20) / heredoc_line.size());
    shapes.push_back({"5 MiB of payload patterns in a here-document",
                      "cat <<'EOF'\n" + heredoc_body + "EOF\neval \"$y\"\n", 1, at(16 + heredoc_body.size(), kEvalDynamic),
                      at(16 + heredoc_body.size(), kEvalDynamic)});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const AstOutput out = ast::analyze("t.sh", shape.source, Language::Bash);
        // Parsed whole within its work allowance, in every build.
        EXPECT_EQ(out.parse_error, std::nullopt);
        const std::vector<std::string> found = test_support::finding_lines(out.findings);
        ASSERT_EQ(found.size(), shape.count);
        EXPECT_EQ(found.front(), shape.first);
        EXPECT_EQ(found.back(), shape.last);
    }
}
