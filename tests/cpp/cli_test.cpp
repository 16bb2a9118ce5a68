#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fcntl.h>

#include "cli.hpp"

using namespace tarnwick;

namespace {

// Runs the front end with standard output sent to /dev/null.
Result<uint8_t> run_quietly(std::vector<std::string> argv) {
    int saved = ::dup(1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    auto result = cli::run_cli(argv);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    return result;
}

}  // namespace

TEST(RunCli, ProgramNamesAndStatuses) {
    // Program names with and without directories, as a console command starts.
    for (const char* program : {"tarnwick", "/usr/local/bin/tarnwick", "./bin/t", "/"}) {
        auto version = run_quietly({program, "--version"});
        ASSERT_TRUE(version) << program;
        EXPECT_EQ(*version, 0) << program;
    }
    auto usage = run_quietly({"/usr/bin/tarnwick", "scan", "--no-such-option", "x"});
    ASSERT_TRUE(usage);
    EXPECT_EQ(*usage, 2);
    auto bad = run_quietly({"tarnwick", "scan", "/nonexistent-root", "--severity", "high"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), "unknown severity 'high'");
}
