// The Bash analyser of the AST pass: commands named at run time, `eval`,
// `sh -c`, `exec` and `source` of expansions, decoded or downloaded data
// piped into a shell, archives opened with an inline secret, destructive
// payload strings, /dev/tcp sockets, redirects onto command names, shadowing
// functions and `IFS` changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <tree_sitter/api.h>

#include "ast/ast.hpp"

namespace tarnwick::ast::bash {

// Parses `source` with the Bash grammar and walks the tree once. Never
// fails; parser trouble becomes the parse note. Also called once per prose
// line of a document, which relies on the texts "command name is a variable"
// (the dynamic-name message) and "pipeline feeds into" (the pipe-into-shell
// message) occurring in exactly those two messages.
AstOutput analyze(const Path& path, std::string_view source, const LineIndex& index);

// The node's bytes, or the empty text when they are not valid UTF-8.
std::string_view node_text(TSNode node, std::string_view source);

// Command names (after word normalisation) that run their input as shell code.
inline constexpr std::array<std::string_view, 5> SHELL_INTERPRETERS = {"sh", "zsh", "ksh", "bash", "dash"};

struct PipelineDecoder {
    std::string_view command;
    std::array<std::string_view, 2> options;  // raw argument texts; an empty one is unused
};

// Decoding stages recognised before a shell in a pipeline, tried in order;
// the command is also the decoder's name in the message.
inline constexpr std::array<PipelineDecoder, 3> PIPELINE_DECODERS = {{
    {"base64", {"-d", "--decode"}},
    {"openssl", {"-d", ""}},
    {"xxd", {"-r", "--revert"}},
}};

enum class ArchiveCondition : uint8_t {
    SevenZipPassword,  // -p, or -pSECRET
    GpgPassphrase,     // --passphrase, or --passphrase=SECRET
    UnzipPassword,     // -P, or -PSECRET
    OpensslDecrypt,    // enc, -d or --decrypt, and -k, -pass or -K
};

struct ArchiveRule {
    std::array<std::string_view, 3> names;  // an empty one is unused
    ArchiveCondition condition;
    std::string_view description;
};

// Extraction and decryption with the secret on the command line; the first
// rule naming the command decides (no two rules share a name).
inline constexpr std::array<ArchiveRule, 4> ENCRYPTED_ARCHIVE_RULES = {{
    {{"7z", "7za", "7zr"}, ArchiveCondition::SevenZipPassword, "a password-protected 7-Zip archive (`7z -p`)"},
    {{"gpg", "gpg2", ""}, ArchiveCondition::GpgPassphrase, "a gpg-encrypted file with an inline passphrase"},
    {{"unzip", "", ""}, ArchiveCondition::UnzipPassword, "a password-protected zip archive (`unzip -P`)"},
    {{"openssl", "", ""}, ArchiveCondition::OpensslDecrypt, "an openssl-encrypted file with an inline key/passphrase"},
}};

struct DestructivePattern {
    std::string_view pattern;
    std::string_view description;
};

// Destructive commands looked for, as plain case-sensitive substrings, in
// quoted strings and in the literal argument of `eval`; the first row that
// occurs wins.
inline constexpr std::array<DestructivePattern, 7> DESTRUCTIVE_PATTERNS = {{
    {"rm -rf /", "recursive root deletion (rm -rf /)"},
    {"rm -fr /", "recursive root deletion (rm -fr /)"},
    {"rm -rf ~/", "recursive home deletion (rm -rf ~/)"},
    {"rm -fr ~/", "recursive home deletion (rm -fr ~/)"},
    {"dd if=/dev/zero of=/dev/", "disk wipe via dd"},
    {"dd if=/dev/urandom of=/dev/", "disk wipe via dd"},
    {":(){:|:&};:", "fork bomb"},
}};

// The first row of DESTRUCTIVE_PATTERNS occurring in `text`.
std::optional<DestructivePattern> find_destructive_pattern(std::string_view text);

// Commands that handle credentials, fetch or install code: a shell function
// of one of these names intercepts every later call.
inline constexpr std::array<std::string_view, 36> SENSITIVE_COMMANDS = {
    "sudo", "su",   "doas",    "passwd", "login", "ssh",  "scp",     "sftp", "gpg",  "gpg2",   "curl",    "wget",
    "nc",   "netcat", "pip",   "pip3",   "pip3.11", "npm", "yarn",   "pnpm", "gem",  "cargo",  "apt",     "apt-get",
    "yum",  "dnf",  "brew",    "pacman", "apk",   "python", "python3", "node", "ruby", "perl",  "php",     "git",
};

// File names that a redirect must not write: common commands, then the
// sensitive ones.
inline constexpr std::array<std::string_view, 46> SHADOW_COMMAND_NAMES = {
    "ls",   "cat",  "id",      "whoami", "env",   "sh",   "bash",    "dash", "zsh",  "which",
    "sudo", "su",   "doas",    "passwd", "login", "ssh",  "scp",     "sftp", "gpg",  "gpg2",   "curl",    "wget",
    "nc",   "netcat", "pip",   "pip3",   "pip3.11", "npm", "yarn",   "pnpm", "gem",  "cargo",  "apt",     "apt-get",
    "yum",  "dnf",  "brew",    "pacman", "apk",   "python", "python3", "node", "ruby", "perl",  "php",     "git",
};

}  // namespace tarnwick::ast::bash
