#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

TEST(AnalyzeFile, StopsReadingPastTheSizeLimit) {
    // A file that grows after its size was taken (here a pipe that never
    // ends by itself) is read no further than one byte past the limit.
    TempDir dir;
    Path fifo = dir.path / "endless.py";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    const uint64_t offered = 16 * scan::kMaxFileSize;
    uint64_t written = 0;
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::string chunk(1 << 16, 'a');
        while (written < offered) {
            ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0) break;
            written += static_cast<uint64_t>(n);
        }
        ::close(fd);
    });
    auto result = scan::analyze_file(fifo, ScanOptions{});
    writer.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_LT(written, 2 * scan::kMaxFileSize);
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
