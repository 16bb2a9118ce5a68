#include "diff.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace tarnwick {
namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarnwick-diff-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::set<uint64_t> lines_of(const diff::AddedLines& added, const std::string& path) {
    auto it = added.find(path);
    if (it == added.end()) return {};
    std::set<uint64_t> lines;
    for (const diff::HunkRange& r : it->second)
        for (uint64_t k = 0; k < r.count && k < 1000; ++k) lines.insert(r.start + k);
    return lines;
}

TEST(HunkHeader, NewSideRange) {
    struct Case {
        const char* line;
        std::optional<std::pair<uint64_t, uint64_t>> range;
    };
    const Case cases[] = {
        {"@@ -10,3 +12,2 @@ fn main", std::pair<uint64_t, uint64_t>{12, 2}},
        {"@@ -5 +7 @@", std::pair<uint64_t, uint64_t>{7, 1}},
        {"@@ -5,2 +4,0 @@", std::pair<uint64_t, uint64_t>{4, 0}},
        {"@@ -0,0 +1,3 @@", std::pair<uint64_t, uint64_t>{1, 3}},
        // Runs of white space, Unicode white space included, separate words.
        {"@@  -1\xE3\x80\x80+3,2\t@@", std::pair<uint64_t, uint64_t>{3, 2}},
        // The numbers take one optional "+" of their own.
        {"@@ -1 ++12,+2 @@", std::pair<uint64_t, uint64_t>{12, 2}},
        {"@@ -1 +18446744073709551615 @@", std::pair<uint64_t, uint64_t>{18446744073709551615ULL, 1}},
        {"@@ -1 +18446744073709551616 @@", std::nullopt},
        // Only the first word with "+" counts, even when it cannot be read.
        {"@@ -1 +x +2 @@", std::nullopt},
        {"@@ -1 +1, @@", std::nullopt},
        {"@@ -1 + @@", std::nullopt},
        {"@@ -1 +-1 @@", std::nullopt},
        {"@@ -1 +1,2,3 @@", std::nullopt},
        {"@@ -1 @@", std::nullopt},
        {"@@@ -1 -1 +1 @@@", std::nullopt},
        {"@@-1 +1 @@", std::nullopt},
        {"+++ b/a", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto got = diff::parse_hunk_header(c.line);
        ASSERT_EQ(got.has_value(), c.range.has_value());
        if (got) EXPECT_EQ(std::make_pair(got->start, got->count), *c.range);
    }
}

TEST(UnifiedDiff, FilesHunksAndDeletions) {
    const std::string text =
        "diff --git a/src/a.py b/src/a.py\n"
        "index 1..2 100644\n"
        "--- a/src/a.py\n"
        "+++ b/src/a.py\n"
        "@@ -1,0 +2,2 @@ def f():\n"
        "+x\n"
        "+y\n"
        "@@ -9 +10,0 @@\n"
        "-gone\n"
        "@@ -20 +20 @@\n"
        "-old\n"
        "+new\n"
        "diff --git a/new.sh b/new.sh\n"
        "new file mode 100644\n"
        "--- /dev/null\n"
        "+++ b/new.sh\n"
        "@@ -0,0 +1,3 @@\n"
        "+a\n"
        "+b\n"
        "+c\n"
        "diff --git a/old.c b/old.c\n"
        "deleted file mode 100644\n"
        "--- a/old.c\n"
        "+++ /dev/null\n"
        "@@ -1,2 +0,0 @@\n"
        "-a\n"
        "-b\n"
        "diff --git a/shrunk.py b/shrunk.py\n"
        "--- a/shrunk.py\n"
        "+++ b/shrunk.py\n"
        "@@ -3 +2,0 @@\n"
        "-z\n";
    auto added = diff::parse_unified_diff("proj", text);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(lines_of(added, "proj/src/a.py"), (std::set<uint64_t>{2, 3, 20}));
    EXPECT_EQ(lines_of(added, "proj/new.sh"), (std::set<uint64_t>{1, 2, 3}));
    EXPECT_FALSE(added.contains("proj/old.c"));
    EXPECT_FALSE(added.contains("proj/shrunk.py"));
}

TEST(UnifiedDiff, AddedLinesThatLookLikeHeaders) {
    // An added line "++ b/other" is printed "+++ b/other" and a removed line
    // "-- a/x" as "--- a/x": inside a hunk they are content, so the second
    // hunk still belongs to a.txt.
    const std::string text =
        "--- a/a.txt\n"
        "+++ b/a.txt\n"
        "@@ -1 +1,2 @@\n"
        "--- a/x\n"
        "+++ b/other\n"
        "+@@ -1 +100,5 @@\n"
        "@@ -9,0 +10 @@\n"
        "+tail\n"
        "\\ No newline at end of file\n";
    auto added = diff::parse_unified_diff("r", text);
    EXPECT_EQ(added.size(), 1u);
    EXPECT_EQ(lines_of(added, "r/a.txt"), (std::set<uint64_t>{1, 2, 10}));
}

TEST(UnifiedDiff, NamesAsGitPrintsThem) {
    const std::string text =
        // git quotes names with tabs, quotes, backslashes and newlines...
        "+++ \"b/t\\tab\\\"q\\\\\\n\"\n"
        "@@ -0,0 +1 @@\n"
        "+1\n"
        // ...octal-escapes bytes when asked to quote paths...
        "+++ \"b/\\303\\251.txt\"\n"
        "@@ -0,0 +2 @@\n"
        "+2\n"
        // ...prints them raw otherwise...
        "+++ b/\xC3\xBC.txt\n"
        "@@ -0,0 +3 @@\n"
        "+3\n"
        // ...and puts a tab after a name that holds a space.
        "+++ b/x y.txt\t\n"
        "@@ -0,0 +4 @@\n"
        "+4\n"
        "+++ \"b/a b\\tc\"\t\n"
        "@@ -0,0 +5 @@\n"
        "+5\n"
        // A name without the prefix is taken as it is; so is a broken quote.
        "+++ plain.txt\n"
        "@@ -0,0 +6 @@\n"
        "+6\n"
        "+++ \"b/open\n"
        "@@ -0,0 +7 @@\n"
        "+7\n";
    auto added = diff::parse_unified_diff("p", text);
    EXPECT_EQ(lines_of(added, "p/t\tab\"q\\\n"), std::set<uint64_t>{1});
    EXPECT_EQ(lines_of(added, "p/\xC3\xA9.txt"), std::set<uint64_t>{2});
    EXPECT_EQ(lines_of(added, "p/\xC3\xBC.txt"), std::set<uint64_t>{3});
    EXPECT_EQ(lines_of(added, "p/x y.txt"), std::set<uint64_t>{4});
    EXPECT_EQ(lines_of(added, "p/a b\tc"), std::set<uint64_t>{5});
    EXPECT_EQ(lines_of(added, "p/plain.txt"), std::set<uint64_t>{6});
    EXPECT_EQ(lines_of(added, "p/\"b/open"), std::set<uint64_t>{7});
    EXPECT_EQ(added.size(), 7u);
}

TEST(UnifiedDiff, OddInput) {
    // Hunks before any file, CR before LF, a last line without LF, and a
    // header that promises far more lines than follow.
    const std::string text =
        "@@ -0,0 +1,2 @@\n"
        "+orphan\n"
        "+orphan\n"
        "+++ b/a\r\n"
        "@@ -0,0 +5,2 @@\r\n"
        "+x\r\n"
        "+y\r\n"
        "+++ b/b\n"
        "@@ -0,0 +1,18446744073709551615 @@\n"
        "+only";
    auto added = diff::parse_unified_diff("", text);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(lines_of(added, "a"), (std::set<uint64_t>{5, 6}));
    EXPECT_EQ(lines_of(added, "b"), std::set<uint64_t>{1});
}

TEST(UnifiedDiff, AddedLinesAreKeptAsRanges) {
    // One hunk of many added lines is one range, whatever its length; hunks
    // given out of order or overlapping are joined into sorted runs.
    std::string text = "+++ b/big\n@@ -0,0 +1,200000 @@\n";
    for (int i = 0; i < 200000; ++i) text += "+\n";
    text += "+++ b/parts\n"
            "@@ -40 +40,2 @@\n-x\n+y\n+y\n"
            "@@ -9 +9 @@\n-x\n+y\n"
            "@@ -10 +10 @@\n-x\n+y\n"
            "@@ -41 +41,3 @@\n-x\n+y\n+y\n+y\n"
            "@@ -1 +18446744073709551615 @@\n-x\n+y\n";
    auto added = diff::parse_unified_diff("", text);
    ASSERT_EQ(added["big"].size(), 1u);
    EXPECT_EQ(added["big"][0].start, 1u);
    EXPECT_EQ(added["big"][0].count, 200000u);
    const auto& parts = added["parts"];
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ((std::pair{parts[0].start, parts[0].count}), (std::pair<uint64_t, uint64_t>{9, 2}));
    EXPECT_EQ((std::pair{parts[1].start, parts[1].count}), (std::pair<uint64_t, uint64_t>{40, 4}));
    EXPECT_EQ((std::pair{parts[2].start, parts[2].count}), (std::pair<uint64_t, uint64_t>{18446744073709551615ULL, 1}));

    struct Case {
        uint64_t line;
        bool in;
    };
    for (Case c : {Case{0, false}, Case{8, false}, Case{9, true}, Case{10, true}, Case{11, false}, Case{39, false},
                   Case{40, true}, Case{43, true}, Case{44, false}, Case{18446744073709551614ULL, false},
                   Case{18446744073709551615ULL, true}})
        EXPECT_EQ(diff::contains(parts, c.line), c.in) << c.line;
    EXPECT_FALSE(diff::contains({}, 1));
}

TEST(ComputeAddedLines, GitThatDoesNotFinishIsStopped) {
    // A stand-in git that never ends, with a child of its own holding the pipes.
    TempDir bin;
    ASSERT_FALSE(bin.path.empty());
    const auto pid_file = bin.path / "child";
    {
        std::ofstream fake(bin.path / "git");
        fake << "#!/bin/sh\nsleep 1000 &\necho $! > '" << pid_file.native() << "'\nwait\n";
    }
    ::chmod((bin.path / "git").c_str(), 0755);
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    ::setenv("PATH", (bin.path.native() + ":" + saved).c_str(), 1);
    auto added = diff::compute_added_lines(".", "main", std::chrono::milliseconds(1500));
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().chain(), "git diff main..HEAD failed: git did not finish within 1 seconds and was stopped");
    pid_t child = 0;
    std::ifstream(pid_file) >> child;
    ASSERT_GT(child, 0);
    // The child went with git: it is gone, or a zombie waiting for its reaper.
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        if (!(stat >> pid >> name >> state) || state == "Z") break;
        ASSERT_LT(i, 99) << "the stand-in's child is still running";
        ::usleep(20000);
    }
}

TEST(ComputeAddedLines, GitThatCannotBeStarted) {
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    TempDir empty;  // holds no git
    ASSERT_FALSE(empty.path.empty());
    ::setenv("PATH", empty.path.c_str(), 1);
    auto added = diff::compute_added_lines(".", "HEAD");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(added);
    ASSERT_EQ(added.error().messages().size(), 2u);
    EXPECT_EQ(added.error().outermost(), "failed to exec git \xE2\x80\x94 is git installed?");
    EXPECT_EQ(added.error().messages()[1], "No such file or directory (os error 2)");
}

TEST(ComputeAddedLines, FailureCarriesGitsMessage) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ::setenv("GIT_CEILING_DIRECTORIES", dir.path.parent_path().c_str(), 1);
    auto added = diff::compute_added_lines(dir.path, "no-such-ref");
    ::unsetenv("GIT_CEILING_DIRECTORIES");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().messages().size(), 1u);
    // Outside a work tree git is not run at all; within one, git's message
    // about the unknown revision is given, trimmed.
    const std::string& message = added.error().outermost();
    const std::string prefix = "git diff no-such-ref..HEAD failed: ";
    ASSERT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_GT(message.size(), prefix.size());
    EXPECT_FALSE(message.ends_with("\n") || message.ends_with(" "));
}

}  // namespace
}  // namespace tarnwick
