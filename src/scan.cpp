#include "scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <tbb/parallel_for.h>

#include "ast/ast.hpp"
#include "diff.hpp"
#include "ignore.hpp"
#include "package_json.hpp"
#include "raw/raw.hpp"
#include "token/token.hpp"

namespace tarnwick::scan {

namespace {

constexpr std::string_view kElevated = " [elevated: unsafe block in same file]";

Error os_error(int err) { return Error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"); }

Error not_regular() { return Error("not a regular file"); }

// Opens a file the walk listed. Between the walk and this open the tree may
// change: no name below the root is followed when it has become a symbolic
// link (only a root named on the command line is), a FIFO or device never
// blocks the open, and the caller checks what the descriptor refers to.
// Paths longer than PATH_MAX are opened piece by piece (util::open_beneath).
int open_listed_file(const Path& path, size_t trusted) {
    const std::string& text = path.native();
    if (trusted == kTrustDirectory) {
        size_t slash = text.rfind('/');
        trusted = slash == std::string::npos ? 0 : slash;
    }
    const bool whole = trusted >= text.size();
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (whole ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = util::open_beneath(text, trusted, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads at most one byte past the size limit from an open regular file.
Result<std::string> read_whole(int fd, uint64_t size_hint) {
    std::string data;
    data.reserve(static_cast<size_t>(std::min<uint64_t>(size_hint, kMaxFileSize)) + 1);
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
        // A file that grew past the limit after its size was taken is
        // skipped anyway; one byte beyond the limit is enough to tell.
        if (data.size() > kMaxFileSize) break;
    }
    return data;
}

void elevate_unsafe(std::vector<Finding>& findings) {
    for (Finding& f : findings) {
        if (f.severity != Severity::Warn) continue;
        f.severity = Severity::Critical;
        f.message += kElevated;
    }
}

// The document branch: code blocks and prose lines are analysed by the
// document handling; until it is in place the raw findings stand as they are.
std::vector<Finding> analyze_document(const Path&, std::string_view, Language, const LineIndex&,
                                      std::vector<Finding> raw_findings, const ScanOptions&) {
    return raw_findings;
}

void sort_findings(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.byte_offset != b.byte_offset) return a.byte_offset < b.byte_offset;
        return as_str(a.kind) < as_str(b.kind);
    });
}

}  // namespace

std::optional<FileAnalysis> analyze_contents(const Path& path, std::string_view contents, const ScanOptions& options) {
    if (std::memchr(contents.data(), 0, std::min(contents.size(), kBinaryProbe))) return std::nullopt;

    if (util::file_name_bytes(path) == "package.json") {
        FileAnalysis fa;
        fa.path = path;
        fa.language = Language::JavaScript;
        fa.findings = package_json::analyze(path, contents);
        return fa;
    }

    std::optional<Language> lang = options.lang_override;
    if (!lang) lang = language::from_extension(path);
    if (!lang) lang = language::from_shebang(contents);
    if (!lang) return std::nullopt;

    LineIndex index = LineIndex::build(contents);
    FileAnalysis fa;
    fa.path = path;
    fa.language = *lang;
    std::vector<Finding> findings;

    if (options.run_raw) {
        RawOutput raw = raw::analyze(path, contents, index);
        findings = std::move(raw.findings);
        fa.file_complexity_mean = raw.complexity_mean;
        fa.file_complexity_max = raw.complexity_max;
    }

    if (language::is_code(*lang)) {
        if (options.run_token) findings = token::analyze(path, contents, *lang, index, std::move(findings));
        if (options.run_ast) {
            AstOutput ast = ast::analyze(path, contents, *lang);
            findings.insert(findings.end(), std::make_move_iterator(ast.findings.begin()),
                            std::make_move_iterator(ast.findings.end()));
            fa.parse_error = std::move(ast.parse_error);
            if (*lang == Language::Rust && ast.unsafe_present) elevate_unsafe(findings);
        }
    } else {
        findings = analyze_document(path, contents, *lang, index, std::move(findings), options);
    }

    sort_findings(findings);
    fa.findings = std::move(findings);
    return fa;
}

Result<std::optional<FileAnalysis>> analyze_file(const Path& path, const ScanOptions& options, size_t trusted) {
    const int fd = open_listed_file(path, trusted);
    if (fd < 0) return std::unexpected(os_error(errno).context("stat failed for " + util::path_text(path)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno).context("stat failed for " + util::path_text(path)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular().context("read failed for " + util::path_text(path)));
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) return std::optional<FileAnalysis>();
    auto contents = read_whole(fd, static_cast<uint64_t>(st.st_size));
    if (!contents) return std::unexpected(std::move(contents.error()).context("read failed for " + util::path_text(path)));
    // The file may have grown between the fstat and the read.
    if (contents->size() > kMaxFileSize) return std::optional<FileAnalysis>();
    return analyze_contents(path, *contents, options);
}

std::optional<FileAnalysis> analyze_or_skip(const Path& path, const ScanOptions& options, size_t trusted) {
    Result<std::optional<FileAnalysis>> result = std::optional<FileAnalysis>();
    try {
        result = analyze_file(path, options, trusted);
    } catch (const std::exception& e) {
        // One file that cannot be analysed (memory exhausted, say) must not end the whole scan.
        result = std::unexpected(Error(e.what()).context("analysis failed for " + util::path_text(path)));
    }
    if (!result) {
        util::eprint_safe_line("tarnwick: " + util::path_text(path) + ": " + result.error().outermost());
        return std::nullopt;
    }
    return std::move(*result);
}

ScanResult scan(const Path& root, const ScanOptions& options) {
    std::vector<Path> paths = ignore::walk(root, options.ignore_file);

    std::vector<std::optional<FileAnalysis>> slots(paths.size());
    // Every listed path begins with the root as given: links are followed
    // only there (the whole path when the walk listed the root, a file).
    tbb::parallel_for(size_t(0), paths.size(), [&](size_t i) {
        const std::string& p = paths[i].native();
        const std::string& r = root.native();
        const size_t trusted = p == r ? p.size() : p.starts_with(r) ? r.size() : kTrustDirectory;
        slots[i] = analyze_or_skip(paths[i], options, trusted);
    });

    ScanResult result;
    result.root = root;
    result.diff_ref = options.diff_ref;
    for (auto& slot : slots)
        if (slot) result.files.push_back(std::move(*slot));
    std::stable_sort(result.files.begin(), result.files.end(), [](const FileAnalysis& a, const FileAnalysis& b) {
        return util::compare_paths(a.path.native(), b.path.native()) < 0;
    });

    if (options.diff_ref) {
        auto added = diff::compute_added_lines(root, *options.diff_ref);
        if (!added) {
            util::eprint_safe_line("tarnwick: --diff annotation skipped: " + added.error().chain() +
                                   "; continuing without diff info");
        } else {
            // Keys and walked paths both start with the root as given; match by components.
            std::unordered_map<std::string, const diff::LineRanges*> by_components;
            for (const auto& [file, lines] : *added) {
                std::string key;
                for (auto c : util::path_components(file)) (key += c) += '\0';
                by_components.emplace(std::move(key), &lines);
            }
            for (FileAnalysis& fa : result.files) {
                std::string key;
                for (auto c : util::path_components(fa.path.native())) (key += c) += '\0';
                auto it = by_components.find(key);
                if (it == by_components.end()) continue;
                for (Finding& f : fa.findings)
                    if (diff::contains(*it->second, f.line)) f.diff_introduced = true;
            }
        }
    }

    result.files_scanned = result.files.size();
    for (const FileAnalysis& fa : result.files) {
        if (!fa.findings.empty()) ++result.files_with_findings;
        result.findings_total += fa.findings.size();
        for (const Finding& f : fa.findings) ++result.findings_by_severity[f.severity];
    }
    return result;
}

}  // namespace tarnwick::scan
