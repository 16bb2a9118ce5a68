// Times the raw pass alone, single-threaded, over the files named on the
// command line (directories are walked). Files are chosen as the scan
// chooses them: at most 10 MiB, no NUL in the first 8 KiB, a known language.
// Prints one line per file with --each, then the totals; --skip=NAME leaves
// out directories of that name, --repeat=N keeps the best of N runs per file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "language.hpp"
#include "raw/raw.hpp"
#include "util.hpp"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

// The detected language only serves as a yes/no test. memchr checks at most the first 8192 bytes,
// so a NUL further in does not exclude the file.
bool wanted(const fs::path& path, const std::string& bytes) {
    if (bytes.size() > 10 * 1024 * 1024) return false;
    if (std::memchr(bytes.data(), 0, std::min<size_t>(bytes.size(), 8192))) return false;
    return language::from_extension(path) || language::from_shebang(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    bool each = false;
    int repeat = 1;
    std::vector<fs::path> files;
    std::vector<std::string> skip;
    // Arguments act in order, and a directory is walked when its argument is reached. So
    // "--skip=build" affects only directories given after it.
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--each") {
            each = true;
            continue;
        }
        if (arg.rfind("--skip=", 0) == 0) {
            skip.push_back(arg.substr(7));
            continue;
        }
        if (arg.rfind("--repeat=", 0) == 0) {
            // The offset 9 skips "--repeat=". A non-numeric value or one below 1 becomes 1.
            repeat = std::max(1, std::atoi(arg.c_str() + 9));
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (auto it = fs::recursive_directory_iterator(arg, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (ec) break;
                // A directory whose file name matches a --skip entry is neither entered nor
                // listed.
                if (it->is_directory(ec) && std::find(skip.begin(), skip.end(), it->path().filename()) != skip.end()) {
                    it.disable_recursion_pending();
                    continue;
                }
                // is_regular_file follows links, so the extra is_symlink test is what leaves out
                // links to files.
                if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
            }
        } else {
            // A path given directly is kept without any check. If it cannot be opened it reads as
            // empty, and wanted then decides by name alone.
            files.push_back(arg);
        }
    }
    // Sorting makes the order of --each lines independent of directory iteration order.
    std::sort(files.begin(), files.end());

    uint64_t total_bytes = 0, total_findings = 0, analysed = 0;
    double total_seconds = 0, worst_seconds = 0;
    std::string worst;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!wanted(path, bytes)) continue;
        // The line index is built outside the timed region, so only raw::analyze is measured.
        LineIndex index = LineIndex::build(bytes);
        double best = 1e30;
        size_t found = 0;
        // Each file keeps its best time over `repeat` runs, while `found` comes from the last run.
        for (int r = 0; r < repeat; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            RawOutput out = raw::analyze(path, bytes, index);
            auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            found = out.findings.size();
        }
        ++analysed;
        total_bytes += bytes.size();
        total_findings += found;
        total_seconds += best;
        // Tracks the slowest file by its best time. The comparison is strict, so of two equally
        // slow files the first in sorted order is reported.
        if (best > worst_seconds) {
            worst_seconds = best;
            worst = path.string();
        }
        if (each)
            std::printf("%-40s %10zu bytes %9.3f s %8.1f MB/s %9zu findings\n", path.filename().c_str(), bytes.size(),
                        best, bytes.size() / 1e6 / best, found);
    }
    // Throughput is total bytes over the sum of per-file best times. The zero check avoids
    // dividing by zero when no file was analysed.
    std::printf("files %llu, bytes %llu, findings %llu, raw pass %.3f s, %.1f MB/s; slowest %s (%.3f s)\n",
                static_cast<unsigned long long>(analysed), static_cast<unsigned long long>(total_bytes),
                static_cast<unsigned long long>(total_findings), total_seconds,
                total_seconds > 0 ? total_bytes / 1e6 / total_seconds : 0.0, worst.c_str(), worst_seconds);
    return 0;
}
