#include "diff.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    return {it->second.begin(), it->second.end()};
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
    // Outside a work tree git's message is about the missing files; within
    // one, about the unknown revision: either way git's own, trimmed.
    const std::string& message = added.error().outermost();
    const std::string prefix = "git diff no-such-ref..HEAD failed: ";
    ASSERT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_GT(message.size(), prefix.size());
    EXPECT_FALSE(message.ends_with("\n") || message.ends_with(" "));
}

}  // namespace
}  // namespace tarnwick
