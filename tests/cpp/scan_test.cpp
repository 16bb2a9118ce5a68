#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <string>

#include "ast/toolkit.hpp"
#include "scan.hpp"

using namespace tarnwick;

namespace {

struct TempDir {
    Path path;
    TempDir() {
        char tmpl[] = "/tmp/tarnwick-scan-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace

TEST(AnalyzeFile, ErrorsNameThePath) {
    TempDir dir;
    auto missing = scan::analyze_file(dir.path / "missing.py", ScanOptions{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().outermost(), "stat failed for " + (dir.path / "missing.py").string());
    EXPECT_GE(missing.error().messages().size(), 2u);

    // A directory can be stat'ed but not read.
    std::filesystem::create_directory(dir.path / "pkg.py");
    auto unreadable = scan::analyze_file(dir.path / "pkg.py", ScanOptions{});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().outermost(), "read failed for " + (dir.path / "pkg.py").string());
}

TEST(AnalyzeFile, OnlyRegularFilesAreRead) {
    // What the walk listed may have been swapped since: a FIFO with no
    // writer must not block the read, and a symbolic link must not lead
    // out of the tree (its target would be reported under the in-tree name).
    TempDir dir;
    Path fifo = dir.path / "swapped.py";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto from_fifo = scan::analyze_file(fifo, ScanOptions{});
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error().chain(), "read failed for " + fifo.string() + ": not a regular file");

    std::ofstream(dir.path / "outside.py") << "eval(input())\n";
    Path link = dir.path / "link.py";
    std::filesystem::create_symlink(dir.path / "outside.py", link);
    auto through_link = scan::analyze_file(link, ScanOptions{});
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().outermost(), "stat failed for " + link.string());
    // A root named on the command line is followed.
    auto named = scan::analyze_file(link, ScanOptions{}, link.native().size());
    ASSERT_TRUE(named && *named);
    EXPECT_EQ((*named)->path, link);
    EXPECT_FALSE((*named)->findings.empty());

    // Nor may a directory between the root and the file have become a link:
    // root/sub was walked, then swapped for a link to a directory outside.
    const Path root = dir.path / "root";
    std::filesystem::create_directories(dir.path / "elsewhere");
    std::ofstream(dir.path / "elsewhere/x.py") << "eval(input())\n";
    std::filesystem::create_directories(root);
    std::filesystem::create_symlink(dir.path / "elsewhere", root / "sub");
    for (const Path& listed : {root / "sub/x.py", root / "./sub//x.py"}) {
        auto below = scan::analyze_file(listed, ScanOptions{}, root.native().size());
        ASSERT_FALSE(below) << listed;
        EXPECT_EQ(below.error().outermost(), "stat failed for " + listed.string());
    }
    // The root itself may be reached through links (the user named it).
    const Path via = dir.path / "via";
    std::filesystem::create_symlink(dir.path / "elsewhere", via);
    auto in_linked_root = scan::analyze_file(via / "x.py", ScanOptions{}, via.native().size());
    ASSERT_TRUE(in_linked_root && *in_linked_root);

    // The size limit is taken from the open file.
    Path big = dir.path / "big.py";
    std::filesystem::resize_file((std::ofstream(big), big), scan::kMaxFileSize + 1);
    auto over = scan::analyze_file(big, ScanOptions{});
    ASSERT_TRUE(over);
    EXPECT_FALSE(*over);
}

TEST(AnalyzeFile, FailureLineEscapesTheName) {
    TempDir dir;
    Path fifo = dir.path / "a\x1b]0;x\x07\u202e\u061c.py";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scan::analyze_or_skip(fifo, ScanOptions{}));
    const std::string shown = dir.path.string() + "/a\\u{1b}]0;x\\u{7}\\u{202e}\\u{61c}.py";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarnwick: " + shown + ": read failed for " + shown + "\n");
}

TEST(AnalyzeFile, PathsLongerThanPathMax) {
    TempDir dir;
    const std::string name(200, 'd');
    std::string rel;
    while (rel.size() <= 2 * PATH_MAX) rel += name + "/";
    // Made below a descriptor, since the path itself is too long for mkdir.
    int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (size_t i = 0; i < rel.size() / (name.size() + 1); ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    int file = ::openat(fd, "a.py", O_WRONLY | O_CREAT, 0600);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "eval(input())\n", 14), 14);
    ::close(file);

    Path path = dir.path / (rel + "a.py");
    ASSERT_GT(path.native().size(), size_t(PATH_MAX));
    auto result = scan::analyze_file(path, ScanOptions{});
    ASSERT_TRUE(result) << result.error().chain();
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->path, path);
    EXPECT_FALSE((*result)->findings.empty());

    ScanResult r = scan::scan(dir.path, ScanOptions{});
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].path, path);
    // The file system library cannot remove it; rm works below descriptors.
    EXPECT_EQ(std::system(("rm -rf '" + dir.path.native() + "'").c_str()), 0);
}

TEST(AnalyzeFile, SkipsAndAnalyses) {
    ScanOptions all_off;
    all_off.run_raw = all_off.run_token = all_off.run_ast = false;
    auto empty = scan::analyze_contents("a.py", "", all_off);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->language, Language::Python);
    EXPECT_TRUE(empty->findings.empty());
    EXPECT_EQ(empty->file_complexity_mean, 0.0f);
    EXPECT_FALSE(empty->parse_error);

    EXPECT_FALSE(scan::analyze_contents("Makefile", "all:\n", ScanOptions{}));
    ScanOptions bash;
    bash.lang_override = Language::Bash;
    auto makefile = scan::analyze_contents("Makefile", "all:\n", bash);
    ASSERT_TRUE(makefile);
    EXPECT_EQ(makefile->language, Language::Bash);

    std::string nul_late(8192, 'a');
    nul_late += '\0';
    EXPECT_TRUE(scan::analyze_contents("a.py", nul_late, ScanOptions{}));
    std::string nul_edge(8191, 'a');
    nul_edge += '\0';
    EXPECT_FALSE(scan::analyze_contents("a.py", nul_edge, ScanOptions{}));
}

TEST(AnalyzeFile, PackageJsonKeepsHookOrder) {
    std::string text = R"({"scripts": {"postinstall": "sh a", "preinstall": "bash b"}})";
    ScanOptions opts;
    opts.lang_override = Language::Python;
    auto fa = scan::analyze_contents("dir/package.json", text, opts);
    ASSERT_TRUE(fa);
    EXPECT_EQ(fa->language, Language::JavaScript);
    ASSERT_EQ(fa->findings.size(), 2u);
    // Hook order (preinstall first) even though postinstall lies earlier in the text.
    EXPECT_GT(fa->findings[0].byte_offset, fa->findings[1].byte_offset);
    EXPECT_FALSE(scan::analyze_contents("dir/Package.json", text, ScanOptions{}));
}

TEST(Scan, OrdersCountsAndReportsFailures) {
    TempDir dir;
    for (const char* rel : {"a-b/package.json", "a/package.json", "a.b/package.json"}) {
        std::filesystem::create_directories((dir.path / rel).parent_path());
        std::ofstream(dir.path / rel) << R"({"scripts": {"install": "sh x"}})";
    }
    std::ofstream(dir.path / "b.py") << "";
    ScanResult r = scan::scan(dir.path, ScanOptions{});
    ASSERT_EQ(r.files.size(), 4u);
    EXPECT_EQ(r.files[0].path, dir.path / "a" / "package.json");
    EXPECT_EQ(r.files[1].path, dir.path / "a-b" / "package.json");
    EXPECT_EQ(r.files[2].path, dir.path / "a.b" / "package.json");
    EXPECT_EQ(r.files[3].path, dir.path / "b.py");
    EXPECT_EQ(r.files_scanned, 4u);
    EXPECT_EQ(r.files_with_findings, 3u);
    EXPECT_EQ(r.findings_total, 3u);
    ASSERT_EQ(r.findings_by_severity.size(), 1u);
    EXPECT_EQ(r.findings_by_severity.at(Severity::Warn), 3u);
    EXPECT_FALSE(r.diff_ref);
}

// A file that did not fit the parse budget is put aside and read again when
// its share is free. If it grew meanwhile, the share it waited for no longer
// covers its parse: it must wait for one that does.
TEST(Scan, FileGrownWhilePutAsideWaitsForItsNewShare) {
    TempDir dir;
    const Path file = dir.path / "grows.py";
    auto write = [&](size_t lines) {
        std::ofstream out(file, std::ios::trunc);
        for (size_t i = 0; i < lines; ++i) out << "value_" << i << " = compute(first, second)\n";
    };
    write(3000);  // about 100 KiB
    const uint64_t small_cost = ast::parse_cost(std::string(100 * 1024, 'x'));
    ASSERT_GT(small_cost, 0u);

    // The budget is full: most of it held here, the rest by a second holder.
    const uint64_t rest = 2 * small_cost;
    ast::ParseBudgetTicket most = ast::ParseBudgetTicket::acquire(ast::kParseBudgetBytes - rest);
    std::promise<void> release_rest, rest_held;
    std::thread holder([&] {
        ast::ParseBudgetTicket ticket = ast::ParseBudgetTicket::acquire(rest);
        rest_held.set_value();
        release_rest.get_future().wait();
    });
    rest_held.get_future().wait();

    auto scanned = std::async(std::launch::async, [&] { return scan::scan(dir.path, ScanOptions{}); });
    // Give the scan time to read the file and put it aside (if it has not,
    // it reads the grown file first, which must wait just the same).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    write(40000);  // about 1.3 MiB: a share far above what is free below
    release_rest.set_value();
    holder.join();
    // Room for the old share only: the grown file must not start.
    EXPECT_EQ(scanned.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    { ast::ParseBudgetTicket gone = std::move(most); }
    ScanResult result = scanned.get();
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].path, file);
    EXPECT_EQ(ast::parse_budget_in_use(), 0u);
}
