#include "ignore.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

namespace tarnwick::ignore {

namespace {

using Token = Gitignore::Token;
using Segment = Gitignore::Segment;
using Pattern = Gitignore::Pattern;

// ---------------------------------------------------------------------------
// Pattern compilation

// A POSIX class name inside a bracket expression, ASCII only, with git's
// notion of white space (no vertical tab, no form feed).
bool class_contains(std::string_view name, unsigned c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = upper || lower;
    const bool graph = c >= 0x21 && c <= 0x7e;
    if (name == "alnum") return alpha || digit;
    if (name == "alpha") return alpha;
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < 0x20 || c == 0x7f;
    if (name == "digit") return digit;
    if (name == "graph") return graph;
    if (name == "lower") return lower;
    if (name == "print") return graph || c == ' ';
    if (name == "punct") return graph && !alpha && !digit;
    if (name == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (name == "upper") return upper;
    if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}

bool known_class(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names = {
        "alnum", "alpha", "blank", "cntrl", "digit", "graph",
        "lower", "print", "punct", "space", "upper", "xdigit"};
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// Parses the bracket expression that starts at p[open] ('['), with git's rules:
// "!" or "^" negates, a leading "]" is literal, "a-z" ranges, backslash escapes,
// "[:name:]" classes, and "[:" without a closing ":]" taken literally. Returns
// the index just after the closing "]", or nothing when the expression is
// malformed (git then never matches the pattern).
std::optional<size_t> parse_class(std::string_view p, size_t open, std::bitset<256>& set) {
    auto at = [&](size_t k) -> unsigned char {
        return k < p.size() ? static_cast<unsigned char>(p[k]) : 0;
    };
    size_t k = open + 1;
    unsigned char ch = at(k);
    bool negated = false;
    if (ch == '!' || ch == '^') {
        negated = true;
        ch = at(++k);
    }
    unsigned char prev = 0;
    size_t close_at = 0;
    bool close_known = false;
    do {
        if (!ch) return std::nullopt;
        if (ch == '\\') {
            ch = at(++k);
            if (!ch) return std::nullopt;
            set.set(ch);
        } else if (ch == '-' && prev && at(k + 1) && at(k + 1) != ']') {
            ch = at(++k);
            if (ch == '\\') {
                ch = at(++k);
                if (!ch) return std::nullopt;
            }
            for (unsigned c = prev; c <= ch; ++c) set.set(c);
            ch = 0;  // a range cannot start another range
        } else if (ch == '[' && at(k + 1) == ':') {
            size_t s = k + 2;
            // The first "]" from s on is remembered: an expression made of
            // many "[:" openers without ":]" would otherwise rescan the rest
            // of the line for each of them. Scans start only past the last
            // "]" found, so the line is read once in all.
            if (!close_known || close_at < s) {
                close_at = s;
                while (at(close_at) && at(close_at) != ']') ++close_at;
                close_known = true;
            }
            size_t q = close_at;
            if (!at(q)) return std::nullopt;
            if (q == s || p[q - 1] != ':') {
                // No ":]": the "[" is an ordinary member; go on after it.
                set.set('[');
                ch = '[';
            } else {
                std::string_view name = p.substr(s, q - 1 - s);
                if (!known_class(name)) return std::nullopt;
                for (unsigned c = 0; c < 256; ++c)
                    if (class_contains(name, c)) set.set(c);
                k = q;
                ch = 0;
            }
        } else {
            set.set(ch);
        }
        prev = ch;
        ch = at(++k);
    } while (ch != ']');
    if (negated) set.flip();
    return k + 1;
}

// Compiles glob text into segments. In path mode "/" separates segments and a
// run of two or more stars is "any number of components" when it stands alone
// between slashes (or at the start or end); elsewhere every star run is a star
// that stays within one component.
bool compile_glob(std::string_view p, bool path_mode, Pattern& pat) {
    pat.segments.emplace_back();
    std::vector<bool> double_star(1, false);
    size_t i = 0;
    const size_t n = p.size();
    auto push = [&](Token t) { pat.segments.back().tokens.push_back(t); };
    auto new_segment = [&] {
        pat.segments.emplace_back();
        double_star.push_back(false);
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        const bool segment_start = pat.segments.back().tokens.empty() && !double_star.back();
        if (c == '\\') {
            if (i + 1 >= n) return false;  // a trailing backslash never matches
            const unsigned char e = static_cast<unsigned char>(p[i + 1]);
            i += 2;
            if (path_mode && e == '/') {
                new_segment();
            } else {
                push({Token::Kind::Literal, e, 0});
            }
        } else if (path_mode && c == '/') {
            ++i;
            new_segment();
        } else if (c == '?') {
            ++i;
            push({Token::Kind::AnyByte, 0, 0});
        } else if (c == '[') {
            std::bitset<256> set;
            auto after = parse_class(p, i, set);
            if (!after) return false;
            i = *after;
            pat.classes.push_back(set);
            push({Token::Kind::Class, 0, static_cast<uint32_t>(pat.classes.size() - 1)});
        } else if (c == '*') {
            size_t j = i;
            while (j < n && p[j] == '*') ++j;
            const bool followed_by_slash =
                j == n || p[j] == '/' || (p[j] == '\\' && j + 1 < n && p[j + 1] == '/');
            if (path_mode && j - i >= 2 && segment_start && followed_by_slash) {
                double_star.back() = true;
            } else {
                auto& toks = pat.segments.back().tokens;
                if (toks.empty() || toks.back().kind != Token::Kind::Star)
                    push({Token::Kind::Star, 0, 0});
            }
            i = j;
        } else {
            ++i;
            push({Token::Kind::Literal, c, 0});
        }
    }
    for (size_t s = 0; s < pat.segments.size(); ++s)
        if (double_star[s]) pat.segments[s].kind = Segment::Kind::AnyRun;
    // A final "**" takes everything after the slash before it, which is at
    // least one (possibly empty) component.
    if (double_star.back()) {
        pat.segments.back().kind = Segment::Kind::AnyOne;
        pat.segments.emplace_back();
        pat.segments.back().kind = Segment::Kind::AnyRun;
    }
    return true;
}

std::optional<Pattern> compile_pattern(std::string_view p) {
    Pattern pat;
    if (!p.empty() && p.front() == '!') {
        pat.negated = true;
        p.remove_prefix(1);
    }
    if (!p.empty() && p.back() == '/') {
        pat.dir_only = true;
        p.remove_suffix(1);
    }
    if (p.empty()) return std::nullopt;  // matches nothing
    pat.basename_only = p.find('/') == std::string_view::npos;
    if (pat.basename_only) {
        pat.never = !compile_glob(p, false, pat);
        return pat;
    }
    if (p.front() == '/') p.remove_prefix(1);
    // Like git, compare the leading literal bytes first and glob the rest as a
    // pattern of its own: a "**" right after that literal part is special.
    size_t simple = p.find_first_of("*?[\\");
    if (simple == std::string_view::npos) simple = p.size();
    pat.literal_prefix = std::string(p.substr(0, simple));
    std::string_view rest = p.substr(simple);
    if (!rest.empty()) pat.never = !compile_glob(rest, true, pat);
    return pat;
}

// Removes unescaped trailing spaces; a backslash keeps the byte after it.
std::string_view trim_trailing_spaces(std::string_view line) {
    size_t keep = line.size();
    bool in_spaces = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (!in_spaces) keep = i;
            in_spaces = true;
        } else if (c == '\\') {
            ++i;
            if (i >= line.size()) return line;  // a lone trailing backslash: keep all
            in_spaces = false;
        } else {
            in_spaces = false;
        }
    }
    return in_spaces ? line.substr(0, keep) : line;
}

// ---------------------------------------------------------------------------
// Matching

bool byte_matches(const Pattern& pat, const Token& t, unsigned char c) {
    switch (t.kind) {
        case Token::Kind::Literal: return c == t.byte;
        case Token::Kind::AnyByte: return true;
        case Token::Kind::Class: return t.class_index < pat.classes.size() && pat.classes[t.class_index].test(c);
        case Token::Kind::Star: return false;
    }
    return false;
}

// Glob over one component: each non-star token takes one byte, so resuming
// from the most recent star is enough (no exponential backtracking).
bool match_component(const Pattern& pat, const std::vector<Token>& toks, std::string_view text) {
    constexpr size_t none = static_cast<size_t>(-1);
    size_t p = 0, t = 0, star = none, star_t = 0;
    const size_t m = toks.size(), n = text.size();
    while (t < n) {
        if (p < m) {
            const Token& tok = toks[p];
            if (tok.kind == Token::Kind::Star) {
                star = p++;
                star_t = t;
                continue;
            }
            if (byte_matches(pat, tok, static_cast<unsigned char>(text[t]))) {
                ++p;
                ++t;
                continue;
            }
        }
        if (star == none) return false;
        p = star + 1;
        t = ++star_t;
    }
    while (p < m && toks[p].kind == Token::Kind::Star) ++p;
    return p == m;
}

bool segment_matches(const Pattern& pat, const Segment& seg, std::string_view piece) {
    return seg.kind == Segment::Kind::AnyOne || match_component(pat, seg.tokens, piece);
}

// The same resume-from-last-star scheme one level up: components are the
// units, AnyRun is the star.
bool match_segments(const Pattern& pat, const std::vector<std::string_view>& pieces) {
    constexpr size_t none = static_cast<size_t>(-1);
    const auto& segs = pat.segments;
    size_t p = 0, t = 0, star = none, star_t = 0;
    const size_t m = segs.size(), n = pieces.size();
    while (t < n) {
        if (p < m) {
            if (segs[p].kind == Segment::Kind::AnyRun) {
                star = p++;
                star_t = t;
                continue;
            }
            if (segment_matches(pat, segs[p], pieces[t])) {
                ++p;
                ++t;
                continue;
            }
        }
        if (star == none) return false;
        p = star + 1;
        t = ++star_t;
    }
    while (p < m && segs[p].kind == Segment::Kind::AnyRun) ++p;
    return p == m;
}

bool match_path(const Pattern& pat, std::string_view rel) {
    if (rel.substr(0, pat.literal_prefix.size()) != pat.literal_prefix) return false;
    std::string_view rest = rel.substr(pat.literal_prefix.size());
    if (pat.segments.empty()) return rest.empty();
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t slash = rest.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(rest.substr(start));
            break;
        }
        pieces.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    return match_segments(pat, pieces);
}

}  // namespace

Gitignore Gitignore::parse(std::string_view text) {
    Gitignore out;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.back() == '\r') line.remove_suffix(1);
        // Patterns are C strings to git: a NUL byte ends one.
        if (size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
        line = trim_trailing_spaces(line);
        if (line.empty()) continue;
        auto pat = compile_pattern(line);
        if (!pat) continue;
        pat->order = static_cast<uint32_t>(++out.count_);
        if (pat->never) continue;
        // Patterns without wildcards go to the tables.
        const bool literal =
            pat->basename_only
                ? std::all_of(pat->segments.front().tokens.begin(), pat->segments.front().tokens.end(),
                              [](const Token& t) { return t.kind == Token::Kind::Literal; })
                : pat->segments.empty();
        if (!literal) {
            out.patterns_.push_back(std::move(*pat));
            continue;
        }
        std::string key;
        if (pat->basename_only) {
            for (const Token& t : pat->segments.front().tokens) key += static_cast<char>(t.byte);
        } else {
            key = std::move(pat->literal_prefix);
        }
        Literal& entry = (pat->basename_only ? out.base_literals_ : out.path_literals_)[std::move(key)];
        entry.any = {pat->order, pat->negated};
        if (!pat->dir_only) entry.non_dir = {pat->order, pat->negated};
    }
    return out;
}

Match Gitignore::match(std::string_view relative_path, bool is_dir) const {
    size_t slash = relative_path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
    LiteralHit best;
    auto look_up = [&](const Literals& table, std::string_view key) {
        if (table.empty()) return;
        auto it = table.find(key);
        if (it == table.end()) return;
        const LiteralHit& hit = is_dir ? it->second.any : it->second.non_dir;
        if (hit.order > best.order) best = hit;
    };
    look_up(base_literals_, base);
    look_up(path_literals_, relative_path);
    for (size_t i = patterns_.size(); i-- > 0;) {
        const Pattern& pat = patterns_[i];
        if (pat.order < best.order) break;
        if (pat.dir_only && !is_dir) continue;
        bool hit;
        if (pat.basename_only) {
            hit = !pat.segments.empty() && match_component(pat, pat.segments.front().tokens, base);
        } else {
            hit = match_path(pat, relative_path);
        }
        if (hit) return pat.negated ? Match::Whitelist : Match::Ignore;
    }
    if (best.order == 0) return Match::None;
    return best.negated ? Match::Whitelist : Match::Ignore;
}

bool keep_entry(std::string_view file_name) {
    std::string converted;
    std::string_view name = file_name;
    if (!util::is_utf8(name)) {
        converted = util::lossy_utf8(name);
        name = converted;
    }
    static constexpr std::array<std::string_view, 4> names = {".git", "target", "__pycache__",
                                                               "node_modules"};
    static constexpr std::array<std::string_view, 3> suffixes = {".min.js", ".min.css", ".pyc"};
    for (auto n : names)
        if (name == n) return false;
    for (auto s : suffixes)
        if (name.ends_with(s)) return false;
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// File system helpers

std::string describe_errno(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

void walk_error(std::string_view path, int err) {
    util::eprint_safe_line("tarnwick: walk error: " + std::string(path) + ": " + describe_errno(err));
}

std::string join(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(name);
    return out;
}

// Offset at which a path below `dir` (absolute, no trailing slash but for "/")
// becomes relative to it.
size_t rel_start_of(std::string_view dir) { return dir == "/" ? 1 : dir.size() + 1; }

std::string parent_of(std::string_view abs) {
    size_t slash = abs.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(abs.substr(0, slash));
}

// Ignore files and git's metadata are read up to these sizes (git itself
// reads no more of a ".git" file); a larger one is passed over, so that what
// a tree holds or points at cannot make the walk read without end.
constexpr uint64_t kMaxIgnoreFile = 4 * 1024 * 1024;
constexpr uint64_t kMaxGitFile = 1024 * 1024;
// The ignore files that apply in one directory (its own and those of the
// directories above it) are all held at once; together they are read up to
// this size, so that nested ignore files cannot add up without end.
constexpr uint64_t kMaxIgnoreChain = 8 * 1024 * 1024;

// Reads until end of file or until more than `limit` bytes were read.
int read_fd(int fd, std::string& out, uint64_t limit) {
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        out.append(buf, static_cast<size_t>(got));
        if (out.size() > limit) return 0;
    }
}

void passed_over(std::string_view shown, std::string_view why) {
    if (shown.empty()) return;
    util::eprint_safe_line("tarnwick: passed over " + std::string(shown) + ": " + std::string(why));
}

struct FileRead {
    int err = 0;           // set when the file exists but cannot be read
    bool present = false;  // a regular file was read
    std::string text;
};

// Reads an ignore file or a piece of git metadata. Only a regular file is
// read (checked before the open, so that no device is opened, and again on
// the open descriptor), symbolic links are followed only when asked, and at
// most `limit` bytes. A file passed over for one of these reasons is named on
// standard error as `shown` (unless that is empty); a missing file is not.
FileRead read_regular(int dirfd, const std::string& path, bool follow, uint64_t limit, std::string_view shown,
                      std::string_view too_large = {}) {
    FileRead r;
    auto pass_over = [&](const struct stat& sb) {
        if (S_ISLNK(sb.st_mode)) {
            passed_over(shown, "a symbolic link");
        } else if (!S_ISREG(sb.st_mode)) {
            passed_over(shown, "not a regular file");
        } else if (!too_large.empty()) {
            passed_over(shown, too_large);
        } else {
            passed_over(shown, "larger than " + std::to_string(limit) + " bytes");
        }
        return FileRead{};
    };
    auto acceptable = [&](const struct stat& sb) {
        return S_ISREG(sb.st_mode) && static_cast<uint64_t>(sb.st_size) <= limit;
    };
    struct stat sb;
    if (::fstatat(dirfd, path.c_str(), &sb, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        int e = errno;
        if (e != ENOENT && e != ENOTDIR) r.err = e;
        return r;
    }
    if (!acceptable(sb)) return pass_over(sb);
    int fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        int e = errno;
        if (e == ELOOP) {
            sb.st_mode = S_IFLNK;
            return pass_over(sb);
        }
        if (e != ENOENT && e != ENOTDIR) r.err = e;
        return r;
    }
    if (::fstat(fd, &sb) != 0) {
        r.err = errno;
    } else if (acceptable(sb)) {
        r.err = read_fd(fd, r.text, limit);
        r.present = r.err == 0;
        if (r.present && r.text.size() > limit) {
            // It grew since.
            sb.st_size = static_cast<off_t>(limit) + 1;
            r = pass_over(sb);
        }
    } else {
        r = pass_over(sb);
    }
    ::close(fd);
    return r;
}

// Reads an ignore file within what is left of an allowance of `held` bytes
// out of kMaxIgnoreChain, adding what was read to `held`.
FileRead read_within(int dirfd, const std::string& path, std::string_view shown, bool follow, uint64_t& held) {
    const uint64_t left = kMaxIgnoreChain - std::min(held, kMaxIgnoreChain);
    std::string too_large;
    if (left < kMaxIgnoreFile)
        too_large = "the ignore files that apply here would exceed " + std::to_string(kMaxIgnoreChain) + " bytes";
    FileRead r = read_regular(dirfd, path, follow, std::min(left, kMaxIgnoreFile), shown, too_large);
    if (r.present) held += r.text.size();
    return r;
}

// A file named by a path: the user's configuration and what it names, or
// git's metadata of a repository (whose links are not followed).
std::optional<std::string> read_optional(const std::string& path, bool follow = true,
                                         uint64_t limit = kMaxIgnoreFile, bool report = true) {
    FileRead r = read_regular(AT_FDCWD, path, follow, limit, report ? std::string_view(path) : std::string_view());
    if (!r.present) return std::nullopt;
    return std::move(r.text);
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// ---------------------------------------------------------------------------
// Git configuration: only core.excludesFile is read, with a small parser of
// the config format (sections, quoted values, escapes, comments).

std::optional<std::string> config_value(std::string_view rest) {
    std::string value;
    size_t committed = 0;  // length without trailing unquoted white space
    bool quoted = false;
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    for (; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\r' || c == '\n') break;
        if (!quoted && (c == '#' || c == ';')) break;
        if (c == '"') {
            quoted = !quoted;
            committed = value.size();
            continue;
        }
        if (c == '\\' && i + 1 < rest.size()) {
            char e = rest[++i];
            value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
            committed = value.size();
            continue;
        }
        value += c;
        if (quoted || (c != ' ' && c != '\t')) committed = value.size();
    }
    value.resize(committed);
    return value;
}

// The last core.excludesFile value of one config file, if any.
std::optional<std::string> config_excludes_file(std::string_view text) {
    std::optional<std::string> found;
    bool in_core = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        line = line.substr(i);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string_view::npos) {
                in_core = false;
                continue;
            }
            in_core = util::ascii_lower(trim(line.substr(1, close - 1))) == "core";
            line = line.substr(close + 1);
            while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        }
        if (!in_core) continue;
        size_t k = 0;
        while (k < line.size() && line[k] != '=' && line[k] != ' ' && line[k] != '\t') ++k;
        if (util::ascii_lower(line.substr(0, k)) != "excludesfile") continue;
        std::string_view rest = line.substr(k);
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        if (rest.empty() || rest[0] != '=') continue;  // a bare key is a boolean, not a path
        found = config_value(rest.substr(1));
    }
    return found;
}

bool env_flag(const char* name) {
    std::string v = util::ascii_lower(env_or_empty(name));
    return !v.empty() && v != "0" && v != "false" && v != "no" && v != "off";
}

// core.excludesFile from the system and the user's configuration (later files override).
std::optional<std::string> user_excludes_setting() {
    std::vector<std::string> files;
    if (!env_flag("GIT_CONFIG_NOSYSTEM")) {
        const char* sys = std::getenv("GIT_CONFIG_SYSTEM");
        files.push_back(sys ? std::string(sys) : std::string("/etc/gitconfig"));
    }
    const std::string home = env_or_empty("HOME");
    const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
    if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
        files.push_back(global);
    } else {
        if (!xdg.empty()) {
            files.push_back(xdg + "/git/config");
        } else if (!home.empty()) {
            files.push_back(home + "/.config/git/config");
        }
        if (!home.empty()) files.push_back(home + "/.gitconfig");
    }
    std::optional<std::string> value;
    for (const auto& f : files) {
        if (f.empty()) continue;
        // The user's own files: GIT_CONFIG_GLOBAL=/dev/null is a common way
        // to say "none", so what is passed over here goes unmentioned.
        if (auto text = read_optional(f, true, kMaxIgnoreFile, false))
            if (auto v = config_excludes_file(*text)) value = std::move(v);
    }
    return value;
}

// The global excludes file for a repository whose top is `top`.
std::optional<std::string> excludes_file_path(const std::optional<std::string>& setting,
                                              const std::string& top) {
    const std::string home = env_or_empty("HOME");
    if (setting) {
        const std::string& v = *setting;
        if (v.empty()) return std::nullopt;
        if (v == "~") return home.empty() ? std::nullopt : std::optional<std::string>(home);
        if (v.starts_with("~/")) {
            if (home.empty()) return std::nullopt;
            return home + v.substr(1);
        }
        if (v.front() == '/') return v;
        return join(top, v);
    }
    const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
    if (!xdg.empty()) return xdg + "/git/ignore";
    if (!home.empty()) return home + "/.config/git/ignore";
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Repositories

struct Repo {
    std::string top;  // absolute path of the work tree's top directory
    size_t rel_start = 0;
    std::optional<Gitignore> exclude;
    std::shared_ptr<const Gitignore> global;
    uint64_t bytes = 0;  // exclude and global files read for this repository alone
};

// The git directory of `dir` when `dir` holds a ".git" directory or a
// "gitdir: ..." file (work trees, submodules). `dirfd` is open on `dir`, or
// AT_FDCWD. A ".git" that is a symbolic link is followed only when asked
// (for the root and the directories above it, as git does).
std::optional<std::string> git_dir_of(int dirfd, const std::string& dir, bool follow) {
    std::string dot_git = join(dir, ".git");
    const std::string& name = dirfd == AT_FDCWD ? dot_git : std::string(".git");
    struct stat sb;
    if (::fstatat(dirfd, name.c_str(), &sb, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(sb.st_mode)) return dot_git;
    FileRead r = read_regular(dirfd, name, follow, kMaxGitFile, dot_git);
    if (!r.present || !r.text.starts_with("gitdir:")) return std::nullopt;
    std::string target = trim(std::string_view(r.text).substr(7));
    if (size_t nl = target.find('\n'); nl != std::string::npos) target = trim(target.substr(0, nl));
    if (target.empty()) return std::nullopt;
    return target.front() == '/' ? target : join(dir, target);
}

// State of one walk: the user's excludes setting and the global excludes
// file it names, each read at most once. What a repository names itself (its
// exclude file, an excludes file set in its own config) is read for that
// repository and held with it, within the allowance shared with the ignore
// files of the directories above (`held` bytes of it are taken already).
class RepoLoader {
public:
    std::shared_ptr<const Repo> make(const std::string& top, const std::string& git_dir, uint64_t held) {
        auto repo = std::make_shared<Repo>();
        repo->top = top;
        repo->rel_start = rel_start_of(top);
        std::string common = git_dir;
        if (auto c = read_optional(join(git_dir, "commondir"), false, kMaxGitFile)) {
            std::string rel = trim(*c);
            if (!rel.empty()) common = rel.front() == '/' ? rel : join(git_dir, rel);
        }
        const uint64_t before = held;
        const std::string exclude = join(common, "info/exclude");
        if (FileRead r = read_within(AT_FDCWD, exclude, exclude, false, held); r.present)
            repo->exclude = Gitignore::parse(r.text);
        if (!user_setting_loaded_) {
            user_setting_ = user_excludes_setting();
            user_setting_loaded_ = true;
        }
        std::optional<std::string> setting = user_setting_;
        bool own = false;
        if (auto local = read_optional(join(common, "config"), false)) {
            if (auto v = config_excludes_file(*local)) {
                setting = std::move(v);
                own = true;
            }
        }
        // A relative setting names a file of each work tree.
        own = own || (setting && !setting->empty() && setting->front() != '/' && setting->front() != '~');
        if (auto path = excludes_file_path(setting, top)) {
            if (!own) {
                repo->global = global(*path);
            } else if (FileRead r = read_within(AT_FDCWD, *path, *path, true, held); r.present) {
                repo->global = std::make_shared<const Gitignore>(Gitignore::parse(r.text));
            }
        }
        repo->bytes = held - before;
        return repo;
    }

private:
    std::shared_ptr<const Gitignore> global(const std::string& path) {
        for (const auto& [p, g] : globals_)
            if (p == path) return g;
        std::shared_ptr<const Gitignore> g;
        if (auto text = read_optional(path)) g = std::make_shared<const Gitignore>(Gitignore::parse(*text));
        globals_.emplace_back(path, g);
        return g;
    }

    bool user_setting_loaded_ = false;
    std::optional<std::string> user_setting_;
    std::vector<std::pair<std::string, std::shared_ptr<const Gitignore>>> globals_;
};

std::shared_ptr<const Repo> discover_repo(const std::string& start, RepoLoader& loader) {
    std::string dir = start;
    for (;;) {
        if (auto git_dir = git_dir_of(AT_FDCWD, dir, true)) return loader.make(dir, *git_dir, 0);
        if (dir == "/") return nullptr;
        dir = parent_of(dir);
    }
}

// ---------------------------------------------------------------------------
// The walk

constexpr std::string_view kTarnwickIgnore = ".tarnwickignore";
constexpr std::string_view kDotIgnore = ".ignore";
constexpr std::string_view kGitignore = ".gitignore";

// The ignore files of one directory, linked to those of the nearest ancestor
// that has any.
struct DirNode {
    std::shared_ptr<const DirNode> parent;
    size_t dir_len = 0;
    size_t rel_start = 0;
    std::optional<Gitignore> tarnwick;
    std::optional<Gitignore> dot_ignore;
    std::optional<Gitignore> git;
    bool any() const { return tarnwick || dot_ignore || git; }
};

// Reads one ignore file of a directory into `slot`, within what is left of
// the allowance for everything that applies there.
FileRead load_ignore_file(int dirfd, const std::string& path, std::string_view shown, uint64_t& held,
                          std::optional<Gitignore>& slot) {
    FileRead r = read_within(dirfd, path, shown, false, held);
    if (r.present) slot = Gitignore::parse(r.text);
    return r;
}

// An open directory whose subdirectories are still to be walked: they are
// opened relative to it, so that the cost of an open does not grow with the
// depth and no directory above can be swapped for a link in between. Only a
// bounded number are kept open at once (`live` counts them); a directory
// beyond that is opened by its path.
struct DirFd {
    int fd;
    size_t* live;
    DirFd(int f, size_t* l) : fd(f), live(l) { ++*live; }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    ~DirFd() {
        ::close(fd);
        --*live;
    }
};
constexpr size_t kMaxOpenDirs = 64;

struct Frame {
    std::string out;  // the path as it will be returned (root text + names)
    std::string abs;  // the canonical absolute path, used for matching
    std::shared_ptr<const DirNode> chain;
    std::shared_ptr<const Repo> repo;
    bool is_root = false;
    // Bytes of ignore files and repository metadata held for this directory
    // (the chain's files and every repository's own files on the way down).
    uint64_t held = 0;
    std::shared_ptr<const DirFd> parent;  // open on the directory above, if kept
    size_t name_len = 0;                  // length of the last name in `abs`
};

struct Extra {
    Gitignore patterns;
    size_t rel_start = 0;
};

// First decisive source wins: per directory from the deepest up
// (.tarnwickignore, .ignore, .gitignore), then the repository's exclude
// file, the global excludes file and the extra ignore file.
bool is_ignored(std::string_view abs, bool is_dir, const DirNode* node, const Repo* repo,
                const Extra* extra) {
    auto decide = [&](const Gitignore& g, size_t rel_start) -> Match {
        if (rel_start > abs.size()) return Match::None;
        return g.match(abs.substr(rel_start), is_dir);
    };
    for (; node; node = node->parent.get()) {
        const std::optional<Gitignore>* files[3] = {&node->tarnwick, &node->dot_ignore, nullptr};
        if (node->git && repo && node->dir_len >= repo->top.size()) files[2] = &node->git;
        for (auto* f : files) {
            if (!f || !*f) continue;
            Match m = decide(**f, node->rel_start);
            if (m != Match::None) return m == Match::Ignore;
        }
    }
    if (repo) {
        if (repo->exclude) {
            Match m = decide(*repo->exclude, repo->rel_start);
            if (m != Match::None) return m == Match::Ignore;
        }
        if (repo->global) {
            Match m = decide(*repo->global, repo->rel_start);
            if (m != Match::None) return m == Match::Ignore;
        }
    }
    if (extra) {
        Match m = decide(extra->patterns, extra->rel_start);
        if (m != Match::None) return m == Match::Ignore;
    }
    return false;
}

std::string canonical_dir(const std::string& text) {
    if (char* real = ::realpath(text.c_str(), nullptr)) {
        std::string out(real);
        std::free(real);
        return out;
    }
    std::error_code ec;
    Path abs = std::filesystem::absolute(Path(text), ec).lexically_normal();
    std::string out = abs.native();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out.empty() ? std::string("/") : out;
}

// Ignore files of the directories above the root, outermost first.
std::shared_ptr<const DirNode> parent_chain(const std::string& root_abs, const Repo* repo, uint64_t& held) {
    std::vector<std::string> ancestors;
    for (std::string dir = root_abs; dir != "/";) {
        dir = parent_of(dir);
        ancestors.push_back(dir);
    }
    std::shared_ptr<const DirNode> chain;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        const std::string& dir = *it;
        auto node = std::make_shared<DirNode>();
        node->parent = chain;
        node->dir_len = dir.size();
        node->rel_start = rel_start_of(dir);
        auto load = [&](std::string_view name, std::optional<Gitignore>& slot) {
            std::string path = join(dir, name);
            FileRead r = load_ignore_file(AT_FDCWD, path, path, held, slot);
            if (r.err) walk_error(path, r.err);
        };
        load(kTarnwickIgnore, node->tarnwick);
        load(kDotIgnore, node->dot_ignore);
        if (repo && dir.size() >= repo->top.size()) load(kGitignore, node->git);
        if (node->any()) chain = std::move(node);
    }
    return chain;
}

struct Entry {
    std::string name;
    unsigned char type;
};

void walk_dir(Frame frame, std::vector<Frame>& stack, const std::function<void(Path)>& found, RepoLoader& loader,
              const Extra* extra, size_t& open_dirs, size_t root_len) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (frame.is_root ? 0 : O_NOFOLLOW);
    int fd;
    if (frame.parent) {
        const std::string name = frame.abs.substr(frame.abs.size() - frame.name_len);
        do {
            fd = ::openat(frame.parent->fd, name.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        frame.parent.reset();
    } else {
        // The canonical root is the user's; below it no link is followed.
        fd = frame.is_root ? util::open_path(frame.abs, flags) : util::open_beneath(frame.abs, root_len, flags);
    }
    if (fd < 0) {
        walk_error(frame.out, errno);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int e = errno;
        ::close(fd);
        walk_error(frame.out, e);
        return;
    }
    std::vector<Entry> entries;
    bool has_git = false, has_tarnwick = false, has_ignore = false, has_gitignore = false;
    for (;;) {
        errno = 0;
        dirent* d = ::readdir(dir);
        if (!d) {
            if (errno) walk_error(frame.out, errno);
            break;
        }
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        has_git |= name == ".git";
        has_tarnwick |= name == kTarnwickIgnore;
        has_ignore |= name == kDotIgnore;
        has_gitignore |= name == kGitignore;
        entries.push_back({std::string(name), d->d_type});
    }
    const int dfd = ::dirfd(dir);
    // Entries in name order, and subdirectories taken in name order after the
    // files (see below): the files come in about the order of the report,
    // whatever order the file system lists them in.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    const size_t first_pushed = stack.size();

    std::shared_ptr<const Repo> repo = frame.repo;
    uint64_t held = frame.held;
    if (has_git && !frame.is_root) {
        // A nested repository: its own ignore rules replace the outer ones below here.
        if (auto git_dir = git_dir_of(dfd, frame.abs, false)) {
            repo = loader.make(frame.abs, *git_dir, held);
            held += repo->bytes;
        }
    }
    auto node = std::make_shared<DirNode>();
    node->parent = frame.chain;
    node->dir_len = frame.abs.size();
    node->rel_start = rel_start_of(frame.abs);
    auto load = [&](bool present, std::string_view name, std::optional<Gitignore>& slot) {
        if (!present) return;
        // Other problems with an ignore file inside the tree are not
        // reported: the directory is still walked, without that file's rules.
        load_ignore_file(dfd, std::string(name), join(frame.out, name), held, slot);
    };
    load(has_tarnwick, kTarnwickIgnore, node->tarnwick);
    load(has_ignore, kDotIgnore, node->dot_ignore);
    load(has_gitignore && repo, kGitignore, node->git);
    std::shared_ptr<const DirNode> chain = node->any() ? std::move(node) : frame.chain;
    std::shared_ptr<const DirFd> self;
    bool self_tried = false;

    for (Entry& e : entries) {
        if (e.name.front() == '.') continue;
        if (!keep_entry(e.name)) continue;
        unsigned char type = e.type;
        if (type == DT_UNKNOWN) {
            struct stat sb;
            if (::fstatat(dfd, e.name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
                walk_error(join(frame.out, e.name), errno);
                continue;
            }
            type = S_ISREG(sb.st_mode) ? DT_REG : S_ISDIR(sb.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type != DT_REG && type != DT_DIR) continue;
        const bool is_dir = type == DT_DIR;
        std::string abs = join(frame.abs, e.name);
        if (is_ignored(abs, is_dir, chain.get(), repo.get(), extra)) continue;
        std::string path = join(frame.out, e.name);
        if (is_dir) {
            if (!self_tried && open_dirs < kMaxOpenDirs) {
                self_tried = true;
                int copy = ::fcntl(dfd, F_DUPFD_CLOEXEC, 3);
                if (copy >= 0) self = std::make_shared<const DirFd>(copy, &open_dirs);
            }
            stack.push_back(Frame{std::move(path), std::move(abs), chain, repo, false, held, self, e.name.size()});
        } else {
            found(Path(std::move(path)));
        }
    }
    // The stack is taken from the back.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_pushed), stack.end());
    ::closedir(dir);
}

}  // namespace

std::vector<Path> walk(const Path& root, const std::optional<Path>& extra_ignore_file) {
    std::vector<Path> out;
    walk(root, extra_ignore_file, [&](Path path) { out.push_back(std::move(path)); });
    return out;
}

void walk(const Path& root, const std::optional<Path>& extra_ignore_file, const std::function<void(Path)>& found) {
    std::optional<Extra> extra;
    if (extra_ignore_file) {
        std::string text;
        int err = 0;
        int fd = ::open(extra_ignore_file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
        } else {
            err = read_fd(fd, text, std::numeric_limits<uint64_t>::max());
            ::close(fd);
        }
        if (err) {
            util::eprint_safe_line("tarnwick: could not load ignore file " + util::path_text(*extra_ignore_file) +
                              ": " + describe_errno(err));
        } else {
            extra.emplace();
            extra->patterns = Gitignore::parse(text);
        }
    }

    const std::string& root_text = root.native();
    struct stat sb;
    if (::stat(root_text.c_str(), &sb) != 0) {
        walk_error(root_text, errno);
        return;
    }
    if (S_ISREG(sb.st_mode)) {
        found(root);
        return;
    }
    if (!S_ISDIR(sb.st_mode)) return;

    const std::string root_abs = canonical_dir(root_text);
    if (extra) extra->rel_start = rel_start_of(root_abs);
    RepoLoader loader;
    std::shared_ptr<const Repo> repo = discover_repo(root_abs, loader);
    size_t open_dirs = 0;  // outlives the frames, which count themselves in it
    std::vector<Frame> stack;
    uint64_t held = repo ? repo->bytes : 0;
    auto chain = parent_chain(root_abs, repo.get(), held);
    stack.push_back(Frame{root_text, root_abs, std::move(chain), repo, true, held, nullptr, 0});
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        walk_dir(std::move(frame), stack, found, loader, extra ? &*extra : nullptr, open_dirs, root_abs.size());
    }
}

}  // namespace tarnwick::ignore
