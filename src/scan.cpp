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
#include "embedded/document.hpp"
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
// change: the name is not followed when it has become a symbolic link (only a
// root named on the command line is), a FIFO or device never blocks the
// open, and the caller checks what the descriptor refers to. Paths longer
// than PATH_MAX are opened below their directories (util::open_path).
int open_listed_file(const Path& path, bool follow_link) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = util::open_path(path.native(), flags);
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

// The document branch: code blocks in their own language, prose lines as shell.
std::vector<Finding> analyze_document(const Path& path, std::string_view contents, Language language,
                                      const LineIndex& index, std::vector<Finding> raw_findings,
                                      const ScanOptions& options) {
    return embedded::analyze_document(path, contents, language, index, std::move(raw_findings),
                                      {.run_token = options.run_token, .run_ast = options.run_ast, .prose_budget = {}});
}

}  // namespace

// Sorts a permutation and applies it in place: a stable sort of the findings
// themselves would take a buffer of half of them, which for a file of
// millions of findings is hundreds of megabytes.
void sort_findings(std::vector<Finding>& findings) {
    std::vector<size_t> order(findings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
        const Finding& a = findings[i];
        const Finding& b = findings[j];
        if (a.byte_offset != b.byte_offset) return a.byte_offset < b.byte_offset;
        return as_str(a.kind) < as_str(b.kind);
    });
    // Position i receives findings[order[i]]; follow each cycle once.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Finding held = std::move(findings[start]);
        size_t at = start;
        while (order[at] != start) {
            size_t from = order[at];
            findings[at] = std::move(findings[from]);
            order[at] = at;
            at = from;
        }
        findings[at] = std::move(held);
        order[at] = at;
    }
}

void elevate_unsafe(std::vector<Finding>& findings) {
    for (Finding& f : findings) {
        if (f.severity != Severity::Warn) continue;
        f.severity = Severity::Critical;
        f.message += kElevated;
    }
}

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
    const SharedPath shared(path);  // one copy for all the file's findings
    FileAnalysis fa;
    fa.path = path;
    fa.language = *lang;
    std::vector<Finding> findings;

    if (options.run_raw) {
        RawOutput raw = raw::analyze(shared, contents, index);
        findings = std::move(raw.findings);
        fa.file_complexity_mean = raw.complexity_mean;
        fa.file_complexity_max = raw.complexity_max;
    }

    if (language::is_code(*lang)) {
        if (options.run_token) findings = token::analyze(shared, contents, *lang, index, std::move(findings));
        if (options.run_ast) {
            AstOutput ast = ast::analyze(path, contents, *lang);
            findings.insert(findings.end(), std::make_move_iterator(ast.findings.begin()),
                            std::make_move_iterator(ast.findings.end()));
            fa.parse_error = std::move(ast.parse_error);
            if (*lang == Language::Rust && ast.unsafe_present) elevate_unsafe(findings);
        }
    } else {
        findings = analyze_document(shared, contents, *lang, index, std::move(findings), options);
    }

    sort_findings(findings);
    if (findings.capacity() - findings.size() > 4096) findings.shrink_to_fit();
    fa.findings = std::move(findings);
    return fa;
}

Result<std::optional<FileAnalysis>> analyze_file(const Path& path, const ScanOptions& options, bool follow_link) {
    const int fd = open_listed_file(path, follow_link);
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

std::optional<FileAnalysis> analyze_or_skip(const Path& path, const ScanOptions& options, bool follow_link) {
    Result<std::optional<FileAnalysis>> result = std::optional<FileAnalysis>();
    try {
        result = analyze_file(path, options, follow_link);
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
    // The walk lists the root itself when it is a file; only then is a
    // symbolic link followed.
    tbb::parallel_for(size_t(0), paths.size(), [&](size_t i) {
        if (options.interrupted && options.interrupted->load(std::memory_order_relaxed)) return;
        slots[i] = analyze_or_skip(paths[i], options, paths[i].native() == root.native());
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
