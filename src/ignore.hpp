// The file walk: every regular file below a root, minus hidden entries,
// entries excluded by ignore files (gitignore syntax) and pruned names.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util.hpp"

namespace tarnwick::ignore {

// Walks `root` and returns the paths of the regular files to analyse, each the
// root's text joined with the names below it. Never fails: problems are
// reported on standard error and the walk goes on. Depth first: a
// directory's files in name order, then each of its subdirectories in name
// order.
std::vector<Path> walk(const Path& root, const std::optional<Path>& extra_ignore_file);
// The same walk, handing each path to `found` on the calling thread as soon as
// it is found.
void walk(const Path& root, const std::optional<Path>& extra_ignore_file, const std::function<void(Path)>& found);

// The prune filter for entries below the root: false for build output,
// dependency folders, caches and minified files (a pruned directory is not entered).
bool keep_entry(std::string_view file_name);

// The verdict of one ignore file for one path.
enum class Match : uint8_t { None, Ignore, Whitelist };

// The compiled patterns of one ignore file in gitignore syntax. Matching is
// case-sensitive and byte-based and follows git's wildmatch rules, including
// its quirks; it runs without recursion and in time polynomial in the sizes of
// pattern and path.
class Gitignore {
public:
    // One element of a compiled glob, matching one byte or a run of bytes
    // within a single path component.
    struct Token {
        enum class Kind : uint8_t { Literal, AnyByte, Class, Star };
        Kind kind = Kind::Literal;
        unsigned char byte = 0;   // for Literal
        uint32_t class_index = 0; // for Class, into Pattern::classes
    };

    // A pattern split at its slashes. A segment matches one path component,
    // except the two special forms of "**".
    struct Segment {
        enum class Kind : uint8_t {
            Glob,        // exactly one component, matched by `tokens`
            AnyOne,      // exactly one component, whatever it holds
            AnyRun,      // zero or more whole components
        };
        Kind kind = Kind::Glob;
        std::vector<Token> tokens;
    };

    struct Pattern {
        uint32_t order = 0;  // position among the file's patterns
        bool negated = false;
        bool dir_only = false;
        // No slash in the pattern: matched against the last component only,
        // at any depth below the ignore file's directory.
        bool basename_only = false;
        // Malformed (unterminated class, trailing backslash): matches nothing.
        bool never = false;
        // Leading bytes without wildcards, compared before the segments
        // (a path-pattern detail of git that changes where "**" is special).
        std::string literal_prefix;
        std::vector<Segment> segments;
        std::vector<std::bitset<256>> classes;
    };

    // Compiles the text of an ignore file (comments, blank lines, a leading
    // byte order mark and carriage returns before line feeds are skipped).
    static Gitignore parse(std::string_view text);

    // Verdict of the last pattern that matches `relative_path` (relative to the
    // directory the patterns are relative to, components joined by "/").
    Match match(std::string_view relative_path, bool is_dir) const;

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

private:
    // Patterns without wildcards or escapes are looked up by their text, the
    // last such pattern of each text remembered; only the others are matched
    // one by one. The verdict is still the last matching pattern's.
    struct LiteralHit {
        uint32_t order = 0;  // 1 + the pattern's position; 0: none
        bool negated = false;
    };
    struct Literal {
        LiteralHit any;        // the last pattern of this text
        LiteralHit non_dir;    // the last one that also matches files
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Literals = std::unordered_map<std::string, Literal, TextHash, std::equal_to<>>;

    std::vector<Pattern> patterns_;  // the others, in order
    Literals base_literals_;         // matched against the last component
    Literals path_literals_;         // matched against the whole relative path
    size_t count_ = 0;
};

}  // namespace tarnwick::ignore
