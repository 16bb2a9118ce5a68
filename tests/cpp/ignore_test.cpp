#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "ignore.hpp"

using namespace tarnwick;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

using ignore::Gitignore;
using ignore::Match;

struct TempTree {
    std::string path;
    TempTree() {
        char tmpl[] = "/tmp/tarnwick_ignore_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (made) path = made;
    }
    ~TempTree() {
        std::error_code ec;
        if (path.empty()) return;
        // Restore permissions a test may have taken away, so removal succeeds.
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
        }
        fs::remove_all(path, ec);
    }
    std::string operator/(std::string_view rel) const { return path + "/" + std::string(rel); }
};

void write_file(const std::string& path, std::string_view content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command and returns its standard output (standard error discarded).
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out;
}

std::vector<std::string> split_nul(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t z = s.find('\0', start);
        if (z == std::string_view::npos) z = s.size();
        out.emplace_back(s.substr(start, z - start));
        start = z + 1;
    }
    return out;
}

bool git_available() {
    int status = -1;
    run("git --version", &status);
    return status == 0;
}

// Points git and the walker at a private home and configuration for the
// duration of a test, so the host's global excludes cannot leak in.
class IsolatedEnv {
public:
    explicit IsolatedEnv(const TempTree& tree) {
        set("HOME", tree / "home");
        set("XDG_CONFIG_HOME", tree / "xdg");
        set("GIT_CONFIG_GLOBAL", "/dev/null");
        set("GIT_CONFIG_NOSYSTEM", "1");
        set("GIT_DIR", std::nullopt);
        set("GIT_WORK_TREE", std::nullopt);
        set("GIT_CONFIG_SYSTEM", std::nullopt);
    }
    ~IsolatedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The walk's result as paths relative to `root`.
std::set<std::string> walk_rel(const std::string& root, const std::optional<Path>& extra = std::nullopt) {
    std::set<std::string> out;
    for (const Path& p : ignore::walk(root, extra)) {
        std::string s = p.native();
        EXPECT_TRUE(s.starts_with(root + "/")) << s;
        out.insert(s.substr(root.size() + 1));
    }
    return out;
}

bool hidden_or_pruned(const std::string& rel) {
    size_t start = 0;
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        std::string comp = rel.substr(start, slash - start);
        if (comp.starts_with(".") || !ignore::keep_entry(comp)) return true;
        start = slash + 1;
    }
    return false;
}

}  // namespace

TEST(IgnoreKeepEntry, PruneTable) {
    struct Case {
        std::string_view name;
        bool keep;
    } cases[] = {
        {".git", false},        {"target", false},        {"__pycache__", false},
        {"node_modules", false}, {"app.min.js", false},    {"x.min.css", false},
        {"a.pyc", false},       {".pyc", false},          {".min.js", false},
        {"target2", true},      {"my.min.jsx", true},     {"Target", true},
        {"node_modules_x", true}, {"a.PYC", true},        {"min.js", true},
        {"a.py", true},         {"x.min.css.map", true},  {".github", true},
        {"\xff.pyc", false},    {"target\xff", true},     {"\xfftarget", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ignore::keep_entry(c.name), c.keep) << c.name;
}

// Verdicts of git itself decide: for every case a repository is built, every
// file and directory is put to `git check-ignore`, and the files git would
// list as untracked and not ignored are compared with the walk.
namespace {

struct OracleCase {
    std::string name;
    std::map<std::string, std::string> gitignores;  // directory ("" = top) -> contents
    std::vector<std::string> files;
    std::string info_exclude;
    std::string global_excludes;
    std::vector<std::string> sub_roots;  // further walk roots below the top
};

std::vector<OracleCase> oracle_cases() {
    return {
        {"negation_and_anchoring",
         {{"", "# a comment\n*.log\n!keep.log\n/root_only.txt\nsub/anchored.txt\nbuild/\ndoc/*.md\n"}},
         {"a.log", "keep.log", "x/keep.log", "x/b.log", "root_only.txt", "x/root_only.txt",
          "sub/anchored.txt", "x/sub/anchored.txt", "sub/other.txt", "build/out.c", "x/build/out.c",
          "y/build", "doc/a.md", "doc/x/a.md", "doc/a.txt", "src/main.c", "# a comment"},
         "", "", {"x"}},
        {"double_star",
         {{"", "**/logs\n**/cache/*.tmp\na/**/z.txt\nout/**\n/**/deep.c\nm**n\n/p/q**\n"
               "d/bar**/baz\nx/**/\nw/**/v/**/u\nk/*/**\n"}},
         {"logs/1.c", "d/logs/2.c", "d/e/logs", "cache/a.tmp", "d/cache/b.tmp", "d/cache/e/c.tmp",
          "a/z.txt", "a/b/z.txt", "a/b/c/z.txt", "a/b/keep.c", "ab/z.txt", "out/1.c", "out/d/2.c", "o/out.c",
          "deep.c", "q/r/deep.c", "mn", "mxxn", "k/mxn", "p/q", "p/qr/s.c", "p/x/q", "d/barQ/baz",
          "d/bar/baz", "d/barQ/z/baz", "d/baz", "x/y/z.c", "x/f.c", "w/v/u", "w/1/v/2/3/u", "w/v/x",
          "w/u", "k/y/f.c", "k/z"},
         "", "", {"d", "a"}},
        {"escapes",
         {{"", "\\#hash\n\\!bang\ntrail\\ \nstar\\*\nsp\\ \\ \nplain   \nq\\?\n\\a\\b\n"}},
         {"#hash", "!bang", "trail ", "trail", "star*", "starX", "sp  ", "sp", "plain", "q?", "qx",
          "ab", "kept.c"},
         "", "", {}},
        {"classes",
         {{"", "[abc].txt\n[!x]y.c\n[^x]z.c\n[a-c]r.md\n[]]b\n[!]]c\n[[:digit:]]n\n"
               "[[:alpha:][:digit:]]m\nfile[0-9].o\n[a-]dash\n[[:x]e\n[z-a]r\nunclosed[ab\n"
               "[[:bogus:]]g\nsub/[xy]/[!q]*.h\n"}},
         {"a.txt", "d.txt", "xy.c", "ay.c", "xz.c", "az.c", "br.md", "dr.md", "]b", "ab", "]c",
          "xc", "5n", "an", "5m", "am", "-m", "file3.o", "fileA.o", "-dash", "adash", "bdash", "[e",
          ":e", "xe", "ye", "zr", "ar", "unclosed[ab", "unclosed", "1g", "sub/x/a.h", "sub/y/q.h",
          "sub/z/a.h", "sub/x/q.h"},
         "", "", {}},
        {"nested_precedence",
         {{"", "*.txt\nsecret/\nex/\n!ex/keep.c\nex2/*\n!ex2/keep.c\n"},
          {"a", "!*.txt\nb.txt\n"},
          {"a/b", "!b.txt\n*.md\n/anch.c\n"},
          {"c", "!secret/\nd/e/\n"}},
         {"x.txt", "a/x.txt", "a/b.txt", "a/b/b.txt", "a/b/y.txt", "a/b/r.md", "r.md",
          "a/b/anch.c", "a/b/z/anch.c", "secret/s.c", "c/secret/s.c", "c/t.txt", "a/secret/u.c",
          "ex/keep.c", "ex/o.c", "ex2/keep.c", "ex2/o.c", "c/d/e/f.c", "c/x/d/e/f.c", "d/e/f.c"},
         "", "", {"a", "a/b", "c"}},
        {"exclude_and_global_sources",
         {{"", "!special.exc\n"}},
         {"a.exc", "special.exc", "a.glob", "a.glob2", "sub/b.exc", "sub/c.glob", "sub/keep.c", "plain.c"},
         "*.exc\n!*.glob2\n", "*.glob\n*.glob2\n*.exc\n", {"sub"}},
        {"literals_among_globs",
         {{"", "dup.c\n!dup.c\ndup.c\nlit/\n!*.h\nx/y.c\n!x/*.c\nsame/\n!same\n*.z\n!w.z\nw.z\n!sub/w.z\n"
               "deep/path/lit.h\n!deep/path/*.h\nlast.h\n/top.c\n!top.c\n"},
          {"n", "dup.c/\n!lit/\nf.c\n"}},
         {"dup.c", "a/dup.c", "lit/f.h", "lit/g.c", "a/lit/f.c", "x/y.c", "x/z.c", "q/x/y.c", "same/f.c",
          "a/same/f.c", "a.z", "w.z", "sub/w.z", "deep/path/lit.h", "deep/path/o.h", "last.h", "a/last.h",
          "top.c", "a/top.c", "n/dup.c", "n/lit/f.c", "n/lit/g.c", "n/f.c/h.c"},
         "", "", {"n", "x"}},
        {"file_format",
         {{"", "\xEF\xBB\xBF" "bom.c\r\ncrlf.c\r\n \r\nspaced.c \t\nnul.c\0junk\nlast.c"s}},
         {"bom.c", "crlf.c", "spaced.c", "spaced.c \t", "nul.c", "last.c", "other.c"},
         "", "", {}},
    };
}

// Per-path verdict from the matchers alone, with git's layering: every
// leading directory is checked first, then the path; per path the deepest
// .gitignore with a decisive pattern wins, then info/exclude, then the
// global file.
bool matcher_ignored(const std::map<std::string, Gitignore>& gis, const Gitignore& info,
                     const Gitignore& global, const std::string& path, bool path_is_dir) {
    size_t pos = 0;
    for (;;) {
        size_t slash = path.find('/', pos);
        const bool last = slash == std::string::npos;
        const std::string prefix = last ? path : path.substr(0, slash);
        const bool is_dir = last ? path_is_dir : true;
        Match verdict = Match::None;
        std::string dir = prefix;
        while (verdict == Match::None) {
            size_t cut = dir.rfind('/');
            dir = cut == std::string::npos ? std::string() : dir.substr(0, cut);
            if (auto it = gis.find(dir); it != gis.end()) {
                std::string rel = dir.empty() ? prefix : prefix.substr(dir.size() + 1);
                verdict = it->second.match(rel, is_dir);
            }
            if (dir.empty()) break;
        }
        if (verdict == Match::None) verdict = info.match(prefix, is_dir);
        if (verdict == Match::None) verdict = global.match(prefix, is_dir);
        if (verdict == Match::Ignore) return true;
        if (last) return false;
        pos = slash + 1;
    }
}

}  // namespace

TEST(IgnoreGitOracle, MatchersAndWalkAgreeWithGit) {
    if (!git_available()) GTEST_SKIP() << "git is not installed";
    for (const auto& c : oracle_cases()) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        ASSERT_FALSE(tree.path.empty());
        IsolatedEnv env(tree);
        const std::string repo = tree / "repo";
        fs::create_directories(repo);
        int status = -1;
        run("cd " + shell_quote(repo) + " && git init -q", &status);
        ASSERT_EQ(status, 0);
        for (const auto& [dir, text] : c.gitignores)
            write_file(dir.empty() ? repo + "/.gitignore" : repo + "/" + dir + "/.gitignore", text);
        if (!c.info_exclude.empty()) write_file(repo + "/.git/info/exclude", c.info_exclude);
        if (!c.global_excludes.empty()) write_file(tree / "xdg/git/ignore", c.global_excludes);
        std::set<std::string> dirs;
        for (const auto& f : c.files) {
            write_file(repo + "/" + f, "x = 1\n");
            for (size_t s = f.find('/'); s != std::string::npos; s = f.find('/', s + 1))
                dirs.insert(f.substr(0, s));
        }

        // Every file and directory through git check-ignore.
        std::vector<std::string> queries(c.files.begin(), c.files.end());
        queries.insert(queries.end(), dirs.begin(), dirs.end());
        std::string input;
        // "./" keeps a leading ":" from being read as pathspec magic.
        for (const auto& q : queries) input += "./" + q + '\0';
        write_file(tree / "queries", input);
        const std::string out = run("cd " + shell_quote(repo) +
                                    " && git check-ignore --no-index -v -n -z --stdin < " +
                                    shell_quote(tree / "queries"));
        auto fields = split_nul(out);
        ASSERT_EQ(fields.size(), 4 * queries.size()) << out;

        std::map<std::string, Gitignore> gis;
        for (const auto& [dir, text] : c.gitignores) gis.emplace(dir, Gitignore::parse(text));
        const Gitignore info = Gitignore::parse(c.info_exclude);
        const Gitignore global = Gitignore::parse(c.global_excludes);
        for (size_t i = 0; i < fields.size(); i += 4) {
            ASSERT_TRUE(fields[i + 3].starts_with("./"));
            const std::string path = fields[i + 3].substr(2);
            const bool git_ignored = !fields[i].empty() && !fields[i + 2].starts_with("!");
            const bool ours = matcher_ignored(gis, info, global, path, dirs.count(path) > 0);
            EXPECT_EQ(ours, git_ignored) << "path '" << path << "', git says " << fields[i] << ":"
                                         << fields[i + 1] << ":" << fields[i + 2];
        }

        // The walk from the top and from inner directories against the
        // untracked, non-ignored files git lists from there.
        std::vector<std::string> roots = {""};
        roots.insert(roots.end(), c.sub_roots.begin(), c.sub_roots.end());
        for (const auto& sub : roots) {
            SCOPED_TRACE("root '" + sub + "'");
            const std::string root = sub.empty() ? repo : repo + "/" + sub;
            std::set<std::string> expected;
            for (auto& p : split_nul(run("cd " + shell_quote(root) +
                                         " && git ls-files -z --others --exclude-standard")))
                if (!hidden_or_pruned(p)) expected.insert(p);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(walk_rel(root), expected);
        }
    }
}

TEST(IgnoreGitOracle, ExcludesFileFromGlobalConfig) {
    if (!git_available()) GTEST_SKIP() << "git is not installed";
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string repo = tree / "repo";
    fs::create_directories(repo);
    run("cd " + shell_quote(repo) + " && git init -q");
    // Quoted value with a space, a comment after it, a key in mixed case and
    // a "~/" that expands to $HOME; the default XDG file must then be unused.
    write_file(tree / "gitconfig",
               "[user]\n\tname = x\n[core]\n\tExcludesFile = \"~/my ignore\" ; trailing comment\n");
    write_file(tree / "home/my ignore", "*.cfg\n");
    write_file(tree / "xdg/git/ignore", "*.xdg\n");
    env.set("GIT_CONFIG_GLOBAL", tree / "gitconfig");
    for (const char* f : {"a.cfg", "b.xdg", "c.c"}) write_file(repo + "/" + f, "");
    std::set<std::string> expected;
    for (auto& p : split_nul(run("cd " + shell_quote(repo) + " && git ls-files -z --others --exclude-standard")))
        if (!hidden_or_pruned(p)) expected.insert(p);
    EXPECT_EQ(expected, (std::set<std::string>{"b.xdg", "c.c"}));
    EXPECT_EQ(walk_rel(repo), expected);
}

TEST(IgnoreMatcher, PathologicalPatternsStayFast) {
    // Stars that would make a naive backtracking matcher explode, and
    // patterns long enough to overflow a recursive one.
    std::string many_stars;
    for (int i = 0; i < 30; ++i) many_stars += "*a";
    many_stars += "*b\n";
    std::string deep_dstar = "x";
    for (int i = 0; i < 20000; ++i) deep_dstar += "/**";
    deep_dstar += "/y\n";
    std::string star_run(200000, '*');
    std::string long_name(5000, 'a');
    auto gi = Gitignore::parse(many_stars + deep_dstar + star_run + "c\n");
    EXPECT_EQ(gi.match(long_name, false), Match::None);
    EXPECT_EQ(gi.match(long_name + "b", false), Match::Ignore);
    std::string deep_path = "x";
    for (int i = 0; i < 3000; ++i) deep_path += "/a";
    EXPECT_EQ(gi.match(deep_path + "/y", false), Match::Ignore);
    EXPECT_EQ(gi.match(deep_path + "/z", false), Match::None);
    EXPECT_EQ(gi.match(long_name + "c", false), Match::Ignore);
}

TEST(IgnoreMatcher, BracketWithManyUnclosedClassOpenersIsLinear) {
    // "[:" without ":]" makes "[" an ordinary member; a bracket expression
    // full of them must not rescan the rest of the line for each one.
    std::string pattern = "[";
    for (int i = 0; i < 200000; ++i) pattern += "[:";
    pattern += "x]\n";
    auto gi = Gitignore::parse(pattern);
    for (const char* name : {"x", ":", "["}) EXPECT_EQ(gi.match(name, false), Match::Ignore) << name;
    EXPECT_EQ(gi.match("y", false), Match::None);

    // An escaped "]" after such an opener is a member, not the end.
    auto escaped = Gitignore::parse("[[:a\\]b]\n");
    for (const char* name : {"[", ":", "a", "]", "b"}) EXPECT_EQ(escaped.match(name, false), Match::Ignore) << name;
    EXPECT_EQ(escaped.match("c", false), Match::None);
}

TEST(IgnoreMatcher, VerdictsOfOneFile) {
    auto gi = Gitignore::parse("*.o\n!keep.o\nbuild/\n/top.c\n");
    EXPECT_EQ(gi.match("a/b.o", false), Match::Ignore);
    EXPECT_EQ(gi.match("a/keep.o", false), Match::Whitelist);
    EXPECT_EQ(gi.match("x/build", true), Match::Ignore);
    EXPECT_EQ(gi.match("x/build", false), Match::None);
    EXPECT_EQ(gi.match("top.c", false), Match::Ignore);
    EXPECT_EQ(gi.match("x/top.c", false), Match::None);
    EXPECT_TRUE(Gitignore::parse("# only\n\n   \n/\n!\n").empty());
}

TEST(IgnoreMatcher, ManyLiteralPatternsAreLookedUp) {
    // A long file of plain names (each entry would otherwise be compared
    // with every one of them) with globs and negations among them: the
    // last matching pattern still decides.
    std::string text = "*.tmp\n";
    for (int i = 0; i < 300000; ++i) text += "name" + std::to_string(i) + "\n";
    text += "!name7\nname7/\n!*.keep\ndir/name9\nname8.keep\n";
    auto gi = Gitignore::parse(text);
    EXPECT_EQ(gi.size(), 300006u);
    struct Case {
        const char* path;
        bool is_dir;
        Match verdict;
    } cases[] = {
        {"name0", false, Match::Ignore},        {"a/b/name299999", false, Match::Ignore},
        {"name300000", false, Match::None},     {"x.tmp", false, Match::Ignore},
        {"name7", false, Match::Whitelist},     {"name7", true, Match::Ignore},
        {"name8.keep", false, Match::Ignore},   {"a.keep", false, Match::Whitelist},
        {"dir/name9", false, Match::Ignore},    {"a/dir/name9", false, Match::Ignore},
        {"dir/name9x", false, Match::None},     {"dir", true, Match::None},
    };
    for (int round = 0; round < 200; ++round)
        for (const Case& c : cases) ASSERT_EQ(gi.match(c.path, c.is_dir), c.verdict) << c.path << " " << c.is_dir;
}

// Sources git does not know, their precedence, and the walk's own rules.
TEST(IgnoreWalk, IgnoreFilesOutsideGit) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "proj";
    write_file(root + "/top.py", "");
    write_file(root + "/sub/.tarnwickignore", "*.py\n");
    write_file(root + "/sub/x.py", "");
    write_file(root + "/sub/deep/y.py", "");
    write_file(root + "/sub/deep/y.c", "");
    write_file(root + "/other/.gitignore", "*.py\n");  // no repository: no effect
    write_file(root + "/other/z.py", "");
    write_file(root + "/dot/.ignore", "*.c\n!keep.c\n");
    write_file(root + "/dot/a.c", "");
    write_file(root + "/dot/keep.c", "");
    write_file(root + "/dot/in/b.c", "");
    EXPECT_EQ(walk_rel(root), (std::set<std::string>{"top.py", "sub/deep/y.c", "other/z.py", "dot/keep.c"}));
}

TEST(IgnoreWalk, PrecedenceBetweenSources) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "repo";
    fs::create_directories(root + "/.git");
    // Same directory: .tarnwickignore over .ignore over .gitignore.
    write_file(root + "/.gitignore", "a.c\nb.c\nc.c\nsub/\n");
    write_file(root + "/.ignore", "!a.c\n!b.c\nd.c\n");
    write_file(root + "/.tarnwickignore", "a.c\n!d.c\n");
    // Deeper directory over shallower, whatever the file kind.
    write_file(root + "/deep/.gitignore", "!a.c\n");
    write_file(root + "/.git/info/exclude", "e.c\n!f.c\n");
    write_file(tree / "xdg/git/ignore", "f.c\ng.c\n");
    write_file(tree / "extra", "!g.c\nh.c\n/sub2/\n");  // relative to the root
    for (const char* f : {"a.c", "b.c", "c.c", "d.c", "e.c", "f.c", "g.c", "h.c", "deep/a.c", "deep/h.c",
                          "sub/x.c", "sub2/y.c", "deep/sub2/z.c"})
        write_file(root + "/" + f, "");
    EXPECT_EQ(walk_rel(root, Path(tree / "extra")),
              (std::set<std::string>{"b.c", "d.c", "f.c", "deep/a.c", "deep/sub2/z.c"}));
    // Without the extra file h.c and sub2 are back.
    EXPECT_EQ(walk_rel(root), (std::set<std::string>{"b.c", "d.c", "f.c", "h.c", "deep/a.c", "deep/h.c",
                                                     "sub2/y.c", "deep/sub2/z.c"}));
}

TEST(IgnoreWalk, ParentDirectoriesAndRepositoryBounds) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string outer = tree / "outer";
    const std::string repo = outer + "/repo";
    write_file(outer + "/.gitignore", "*.c\n");          // above the repository: never applies
    write_file(outer + "/.ignore", "*.tmp\n");           // always applies
    write_file(repo + "/.gitignore", "sub/x.py\n*.log\n");
    write_file(repo + "/sub/x.py", "");
    write_file(repo + "/sub/y.py", "");
    write_file(repo + "/sub/a.c", "");
    write_file(repo + "/sub/a.tmp", "");
    write_file(repo + "/sub/a.log", "");
    // Not yet a repository: only .ignore files count.
    EXPECT_EQ(walk_rel(repo + "/sub"), (std::set<std::string>{"x.py", "y.py", "a.c", "a.log"}));
    fs::create_directories(repo + "/.git");
    EXPECT_EQ(walk_rel(repo + "/sub"), (std::set<std::string>{"y.py", "a.c"}));
}

TEST(IgnoreWalk, NestedRepositoriesAndGitFiles) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "plain";
    write_file(root + "/.gitignore", "*.log\n");  // root is not in a repository
    write_file(root + "/a.log", "");
    // A repository below the root: its .gitignore applies inside it only.
    fs::create_directories(root + "/inner/.git/info");
    write_file(root + "/inner/.gitignore", "*.tmp\n");
    write_file(root + "/inner/.git/info/exclude", "*.exc\n");
    write_file(root + "/inner/x.log", "");
    write_file(root + "/inner/x.tmp", "");
    write_file(root + "/inner/x.exc", "");
    write_file(root + "/inner/x.c", "");
    // A work tree whose .git is a file: its exclude file is found through the
    // git directory's commondir.
    write_file(root + "/wt/.git", "gitdir: ../store/wt-gitdir\n");
    write_file(root + "/store/wt-gitdir/commondir", "../common\n");
    write_file(root + "/store/common/info/exclude", "*.wt\n");
    write_file(root + "/wt/a.wt", "");
    write_file(root + "/wt/a.c", "");
    // An outer repository's rules stop at a nested one.
    fs::create_directories(root + "/inner/nested/.git");
    write_file(root + "/inner/nested/n.tmp", "");
    write_file(root + "/inner/nested/n.exc", "");
    write_file(root + "/tmp.tmp", "");
    EXPECT_EQ(walk_rel(root), (std::set<std::string>{"a.log", "inner/x.log", "inner/x.c", "wt/a.c",
                                                     "inner/nested/n.tmp", "inner/nested/n.exc",
                                                     "store/wt-gitdir/commondir", "store/common/info/exclude",
                                                     "tmp.tmp"}));
}

TEST(IgnoreWalk, PrunedHiddenAndRootRules) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "proj";
    for (const char* f : {"src/a.py", "node_modules/x/index.js", "dist/app.min.js", "build/target/b.py",
                          ".hidden/c.py", ".dotfile.py", "lib/__pycache__/m.py", "lib/m.pyc", "lib/.pyc",
                          "lib/target2/ok.py", "lib/my.min.jsx"})
        write_file(root + "/" + f, "");
    EXPECT_EQ(walk_rel(root), (std::set<std::string>{"src/a.py", "lib/target2/ok.py", "lib/my.min.jsx"}));

    // The root itself is never filtered, whatever its name or ignore rules.
    for (const char* name : {"target", ".hidden", ".git", "node_modules", "x.min.js"}) {
        const std::string r = tree / std::string("roots/") + name;
        write_file(r + "/a.py", "");
        EXPECT_EQ(walk_rel(r), (std::set<std::string>{"a.py"})) << name;
    }
    write_file(tree / "roots/.ignore", "ignored_root/\n");
    write_file(tree / "roots/ignored_root/a.py", "");
    EXPECT_EQ(walk_rel(tree / "roots/ignored_root"), (std::set<std::string>{"a.py"}));

    // A file root is returned as given, even a hidden or pruned one.
    write_file(tree / "single/.x.pyc", "");
    auto one = ignore::walk(tree / "single/.x.pyc", std::nullopt);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].native(), tree / "single/.x.pyc");

    // The root's text is kept: a trailing slash and a relative root.
    auto slashed = ignore::walk(root + "/src/", std::nullopt);
    ASSERT_EQ(slashed.size(), 1u);
    EXPECT_EQ(slashed[0].native(), root + "/src/a.py");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    auto relative = ignore::walk("src", std::nullopt);
    auto dotted = ignore::walk("./src", std::nullopt);
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(relative.size(), 1u);
    EXPECT_EQ(relative[0].native(), "src/a.py");
    ASSERT_EQ(dotted.size(), 1u);
    EXPECT_EQ(dotted[0].native(), "./src/a.py");
}

TEST(IgnoreWalk, SymlinksAreNeitherFollowedNorReturned) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "proj";
    write_file(root + "/a.py", "");
    write_file(tree / "elsewhere/b.py", "");
    ASSERT_EQ(::symlink((root + "/a.py").c_str(), (root + "/link.py").c_str()), 0);
    ASSERT_EQ(::symlink((tree / "elsewhere").c_str(), (root + "/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink(root.c_str(), (root + "/loop").c_str()), 0);
    ASSERT_EQ(::symlink((tree / "missing").c_str(), (root + "/dangling.py").c_str()), 0);
    // A symlinked ignore file is not read either.
    write_file(tree / "elsewhere/rules", "a.py\n");
    ASSERT_EQ(::symlink((tree / "elsewhere/rules").c_str(), (root + "/.ignore").c_str()), 0);
    EXPECT_EQ(walk_rel(root), (std::set<std::string>{"a.py"}));
    // A root that is a link to a directory is walked.
    ASSERT_EQ(::symlink(root.c_str(), (tree / "rootlink").c_str()), 0);
    EXPECT_EQ(walk_rel(tree / "rootlink"), (std::set<std::string>{"a.py"}));
}

TEST(IgnoreWalk, DepthFirstInNameOrder) {
    // Created out of order, so that the order the file system lists them in
    // is unlikely to be the order asked for.
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "proj";
    for (const char* f : {"z/b.py", "m.py", "a/z/q.py", "Z.py", "a/b.py", "b/a.py", "a.py", "a/c/x.py", "a-b.py"})
        write_file(root + "/" + f, "");
    std::vector<std::string> got;
    for (const Path& p : ignore::walk(root, std::nullopt)) got.push_back(p.native().substr(root.size() + 1));
    EXPECT_EQ(got, (std::vector<std::string>{"Z.py", "a-b.py", "a.py", "m.py", "a/b.py", "a/c/x.py", "a/z/q.py",
                                             "b/a.py", "z/b.py"}));
}

TEST(IgnoreWalk, NamesThatAreNotUtf8) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "proj";
    write_file(root + "/\xff\xfe.py", "");
    write_file(root + "/dir\xc3/a.py", "");
    write_file(root + "/ign\xe9/b.py", "");
    write_file(root + "/.ignore", "ign\xe9/\n");
    EXPECT_EQ(walk_rel(root), (std::set<std::string>{"\xff\xfe.py", "dir\xc3/a.py"}));
}

TEST(IgnoreWalk, ErrorsGoToStandardError) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string root = tree / "proj";
    write_file(root + "/a.py", "");

    testing::internal::CaptureStderr();
    auto missing = ignore::walk(tree / "nope", std::nullopt);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(err, "tarnwick: walk error: " + (tree / "nope") +
                       ": No such file or directory (os error 2)\n");

    // A missing extra ignore file is reported and changes nothing.
    testing::internal::CaptureStderr();
    auto with_missing = walk_rel(root, Path(tree / "no\xffrules"));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(with_missing, (std::set<std::string>{"a.py"}));
    EXPECT_EQ(err, "tarnwick: could not load ignore file " + tree.path +
                       "/no\xEF\xBF\xBDrules: No such file or directory (os error 2)\n");

    // A directory given as the extra ignore file cannot be read either.
    testing::internal::CaptureStderr();
    auto with_dir = walk_rel(root, Path(root));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(with_dir, (std::set<std::string>{"a.py"}));
    EXPECT_TRUE(err.starts_with("tarnwick: could not load ignore file " + root + ": ")) << err;

    // An unreadable directory is reported and skipped (root can read anything).
    if (::geteuid() != 0) {
        write_file(root + "/locked/b.py", "");
        ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
        testing::internal::CaptureStderr();
        auto partial = walk_rel(root);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(partial, (std::set<std::string>{"a.py"}));
        EXPECT_EQ(err, "tarnwick: walk error: " + root + "/locked: Permission denied (os error 13)\n");
    }
}

namespace {

size_t open_descriptors() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

// A chain deeper than PATH_MAX with a side directory at every level: the walk
// opens each directory below the one above while it keeps that one open, up to
// a bounded number at once, and by path beyond; every file is found, ignore
// files apply at any depth, and no descriptor is left open.
TEST(IgnoreWalk, DeepChainWithSideDirectories) {
    TempTree tree;
    IsolatedEnv env(tree);
    const std::string name(30, 'd');
    const int depth = 200;
    int fd = ::open(tree.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::set<std::string> expected;
    std::string rel;
    auto put = [&](int dir, const char* file) {
        int f = ::openat(dir, file, O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(f, 0);
        ::close(f);
    };
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "side", 0700), 0);
        int side = ::openat(fd, "side", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(side, 0);
        put(side, "s.py");
        put(side, "x.tmp");
        ::close(side);
        expected.insert(rel + "side/s.py");
        if (i == 100) put(fd, ".ignore");  // written below
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        rel += name + "/";
    }
    put(fd, "bottom.py");
    ::close(fd);
    expected.insert(rel + "bottom.py");
    // Below level 100, *.tmp files are ignored; above it they are kept.
    {
        std::string ignore_rel;
        for (int i = 0; i < 100; ++i) ignore_rel += name + "/";
        std::string where = tree.path + "/" + ignore_rel;
        ASSERT_LT(where.size(), size_t(PATH_MAX));
        std::ofstream(where + ".ignore") << "*.tmp\n";
        std::string r;
        for (int i = 0; i < 100; ++i, r += name + "/") expected.insert(r + "side/x.tmp");
    }
    ASSERT_GT(tree.path.size() + rel.size(), size_t(PATH_MAX));

    const size_t before = open_descriptors();
    auto got = ignore::walk(tree.path, std::nullopt);
    EXPECT_EQ(open_descriptors(), before);
    std::set<std::string> found;
    for (const Path& p : got) found.insert(p.native().substr(tree.path.size() + 1));
    EXPECT_EQ(found, expected);
    // The file system library cannot remove it; rm works below descriptors.
    EXPECT_EQ(std::system(("rm -rf '" + tree.path + "'").c_str()), 0);
}
