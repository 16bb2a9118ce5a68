// One scan of a source tree: walk, analyse each file on the worker pool, order, annotate, count.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "finding.hpp"
#include "language.hpp"
#include "util.hpp"

namespace tarnwick {

struct ScanOptions {
    std::optional<Path> ignore_file;
    std::optional<std::string> diff_ref;
    bool run_raw = true;
    bool run_token = true;
    bool run_ast = true;
    std::optional<Language> lang_override;
    // Once this is set (by a signal handler), files not yet begun are left out.
    const std::atomic<bool>* interrupted = nullptr;
};

namespace scan {

inline constexpr uint64_t kMaxFileSize = 10 * 1024 * 1024;
inline constexpr size_t kBinaryProbe = 8192;

// Never fails: per-file and diff problems are reported on standard error.
ScanResult scan(const Path& root, const ScanOptions& options);

// `trusted` for a path of which only the directory is known to be the user's.
inline constexpr size_t kTrustDirectory = static_cast<size_t>(-1);

// One file: an error, nothing (skipped) or its analysis. Only a regular file
// is read. Symbolic links are followed only within the first `trusted` bytes
// of the path (the root named by the user: the whole path when the root is
// this file), so a file of the tree, or a directory on its way, that was
// replaced by a link after the walk fails like a file that cannot be read.
Result<std::optional<FileAnalysis>> analyze_file(const Path& path, const ScanOptions& options,
                                                 size_t trusted = kTrustDirectory);

// Runs analyze_file and reports its error on standard error.
std::optional<FileAnalysis> analyze_or_skip(const Path& path, const ScanOptions& options,
                                            size_t trusted = kTrustDirectory);

// Orders a file's findings by byte offset, then by the kind's text, keeping
// the order of equal ones.
void sort_findings(std::vector<Finding>& findings);

// The analysis of bytes already read; the steps of analyze_file after the read.
std::optional<FileAnalysis> analyze_contents(const Path& path, std::string_view contents, const ScanOptions& options);

// Raises every warn finding to critical and appends
// " [elevated: unsafe block in same file]" to its message (Rust text with an
// unsafe block).
void elevate_unsafe(std::vector<Finding>& findings);

}  // namespace scan
}  // namespace tarnwick
