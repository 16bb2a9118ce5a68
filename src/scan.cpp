#include "scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "ast/ast.hpp"
#include "ast/toolkit.hpp"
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

// What the bytes read so far say about the rest of the file.
enum class ReadOn : uint8_t { More, All, Skip };

// For a file whose language only its `#!` line can decide: skip it as soon as
// the bytes read show it has no such line naming a language, or is binary, so
// that the rest is never read; read all once the line decides.
ReadOn shebang_decides(std::string_view head) {
    if (std::memchr(head.data(), 0, std::min(head.size(), kBinaryProbe))) return ReadOn::Skip;
    if (head.size() >= 2 && head.substr(0, 2) != "#!") return ReadOn::Skip;
    if (head.find('\n') == std::string_view::npos) return ReadOn::More;
    return language::from_shebang(head) ? ReadOn::All : ReadOn::Skip;
}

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

// Reads at most one byte past the size limit from an open regular file; with
// `decide`, stops as soon as it says the rest is not needed.
Result<std::string> read_whole(int fd, uint64_t size_hint, ReadOn (*decide)(std::string_view)) {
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
        if (decide) {
            const ReadOn on = decide(data);
            if (on == ReadOn::Skip) {
                data.clear();
                break;
            }
            if (on == ReadOn::All) decide = nullptr;
        }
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
            AstOutput ast = ast::analyze(path, contents, *lang, index);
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

namespace {

// The open, the checks on the descriptor, the size limit and the read of the
// per-file pipeline: an error, nothing (skipped) or the bytes to analyse.
Result<std::optional<std::string>> read_for_analysis(const Path& path, const ScanOptions& options, size_t trusted) {
    const int fd = open_listed_file(path, trusted);
    if (fd < 0) return std::unexpected(os_error(errno).context("stat failed for " + util::path_text(path)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno).context("stat failed for " + util::path_text(path)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular().context("read failed for " + util::path_text(path)));
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) return std::optional<std::string>();
    // Only the `#!` line can give this file a language: read no further than it.
    const bool by_shebang_only = !options.lang_override && util::file_name_bytes(path) != "package.json" &&
                                 !language::from_extension(path);
    auto contents = read_whole(fd, static_cast<uint64_t>(st.st_size), by_shebang_only ? shebang_decides : nullptr);
    if (!contents) return std::unexpected(std::move(contents.error()).context("read failed for " + util::path_text(path)));
    if (by_shebang_only && shebang_decides(*contents) == ReadOn::Skip) return std::optional<std::string>();
    // The file may have grown between the fstat and the read.
    if (contents->size() > kMaxFileSize) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*contents));
}

}  // namespace

Result<std::optional<FileAnalysis>> analyze_file(const Path& path, const ScanOptions& options, size_t trusted) {
    auto contents = read_for_analysis(path, options, trusted);
    if (!contents) return std::unexpected(std::move(contents.error()));
    if (!*contents) return std::optional<FileAnalysis>();
    return analyze_contents(path, **contents, options);
}

namespace {

// Runs `analyze` (giving an analysis, nothing or an error) and reports its
// error, or an exception it throws, on standard error.
template <class Analyze>
std::optional<FileAnalysis> run_or_report(const Path& path, Analyze&& analyze) {
    Result<std::optional<FileAnalysis>> result = std::optional<FileAnalysis>();
    try {
        result = analyze();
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

// The files of one scan as the walk hands them over, and the workers that
// analyse them meanwhile. The largest file found so far goes first, so that a
// large file does not start last and leave the other workers idle at the end.
// A file whose parse does not fit the parse budget now is put aside while
// the worker takes other files, and retried as soon as it fits.
class WorkQueue {
public:
    struct Item {
        uint64_t size = 0;
        size_t index = 0;
        Path path;
        uint64_t cost = 0;  // expected parse memory, once the file was read and put aside
        size_t trusted = kTrustDirectory;  // see open_listed_file
    };

    void add(Item item) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(item));
            std::push_heap(pending_.begin(), pending_.end(), by_size);
        }
        changed_.notify_one();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    // The next file to analyse, with its parse share when it was put aside
    // before; nothing when every file was handed out.
    std::optional<std::pair<Item, std::optional<ast::ParseBudgetTicket>>> next() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A file put aside goes first once it fits.
            for (size_t i = 0; i < aside_.size(); ++i) {
                if (auto ticket = ast::ParseBudgetTicket::try_acquire(aside_[i].cost)) return take_aside(i, std::move(ticket));
            }
            if (!pending_.empty()) {
                std::pop_heap(pending_.begin(), pending_.end(), by_size);
                Item item = std::move(pending_.back());
                pending_.pop_back();
                return std::pair{std::move(item), std::optional<ast::ParseBudgetTicket>()};
            }
            if (!aside_.empty()) {
                // Nothing else to do: wait for room for the largest one put aside.
                auto largest = std::max_element(aside_.begin(), aside_.end(),
                                                [](const Item& a, const Item& b) { return a.cost < b.cost; });
                Item item = std::move(*largest);
                aside_.erase(largest);
                lock.unlock();
                ast::ParseBudgetTicket ticket = ast::ParseBudgetTicket::acquire(item.cost);
                return std::pair{std::move(item), std::optional<ast::ParseBudgetTicket>(std::move(ticket))};
            }
            if (closed_) return std::nullopt;
            changed_.wait(lock);
        }
    }

    void put_aside(Item item) {
        std::lock_guard lock(mutex_);
        aside_.push_back(std::move(item));
    }

private:
    static bool by_size(const Item& a, const Item& b) {
        return a.size != b.size ? a.size < b.size : a.index > b.index;
    }
    std::pair<Item, std::optional<ast::ParseBudgetTicket>> take_aside(size_t i, std::optional<ast::ParseBudgetTicket> ticket) {
        Item item = std::move(aside_[i]);
        aside_.erase(aside_.begin() + static_cast<std::ptrdiff_t>(i));
        return {std::move(item), std::move(ticket)};
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Item> pending_;  // a heap, largest on top
    std::vector<Item> aside_;
    bool closed_ = false;
};

// What the analysis of one listed file gave: its record (none when the file
// was skipped or failed), the lines it has for standard error, and what its
// parses did.
struct Outcome {
    size_t index = 0;
    std::optional<FileAnalysis> analysis;
    std::vector<std::string> lines;
    ast::ParseAccount account;
};

// Reads and analyses one listed file, under the reduced parse allowance or
// the full one, holding what it says for standard error. With a queue, a file
// whose parse does not fit the parse budget now is put aside instead
// (nothing is returned); without one, its parses wait for room.
std::optional<Outcome> analyse(WorkQueue::Item& item, std::optional<ast::ParseBudgetTicket>& ticket,
                               const ScanOptions& options, bool reduced, WorkQueue* queue) {
    Outcome outcome;
    outcome.index = item.index;
    outcome.account.name = util::path_text(item.path);
    outcome.account.reduced = reduced;
    bool put_aside = false;
    {
        const util::HeldLines held(&outcome.lines);
        const ast::ParseAccountScope scope(&outcome.account);
        outcome.analysis = run_or_report(item.path, [&]() -> Result<std::optional<FileAnalysis>> {
            auto contents = read_for_analysis(item.path, options, item.trusted);
            if (!contents) return std::unexpected(std::move(contents.error()));
            if (!*contents) return std::optional<FileAnalysis>();
            if (options.run_ast && queue) {
                const uint64_t cost = ast::parse_cost(**contents);
                // A file put aside is read again: it may have grown meanwhile
                // beyond the share it waited for.
                if (ticket && ticket->bytes() < cost) ticket.reset();
                if (!ticket) ticket = ast::ParseBudgetTicket::try_acquire(cost);
                if (!ticket) {
                    // Read again when it fits: the bytes are not held meanwhile.
                    item.cost = cost;
                    put_aside = true;
                    return std::optional<FileAnalysis>();
                }
            }
            return analyze_contents(item.path, **contents, options);
        });
    }
    ticket.reset();
    if (put_aside) {
        queue->put_aside(std::move(item));
        return std::nullopt;
    }
    return outcome;
}

// The work lost to given-up parses in one scan, summed as files finish. Once
// it reaches the limit, the files begun after get the reduced allowance; the
// order in which files finish decides only how much is analysed twice, never
// a result (see `settle`).
struct LostWork {
    std::atomic<uint64_t> total = 0;
    bool reached() const { return total.load(std::memory_order_relaxed) >= ast::kParseWorkLostLimit; }
};

// One worker: takes files until none are left, and keeps what they gave.
void work(WorkQueue& queue, const ScanOptions& options, LostWork& lost, std::vector<Outcome>& out) {
    while (auto next = queue.next()) {
        // After an interrupt the files not yet started are left alone.
        if (options.interrupted && options.interrupted->load(std::memory_order_relaxed)) continue;
        auto& [item, ticket] = *next;
        std::optional<Outcome> outcome = analyse(item, ticket, options, lost.reached(), &queue);
        if (!outcome) continue;
        lost.total.fetch_add(outcome->account.lost, std::memory_order_relaxed);
        out.push_back(std::move(*outcome));
    }
}

// Makes every file's outcome the one of a scan that analysed the files one
// after the other in the order given (by path): a file gets the full
// allowance while the work lost by the files before it is below the limit,
// the reduced one after. A file analysed under the other allowance is
// analysed again when one of its parses went past the reduced allowance
// (else both give the same). The analyses again under the full allowance are
// made a batch ahead, in parallel; those that turn out to lie past the limit
// are dropped unused. The ones under the reduced allowance all go in
// parallel at the end.
void settle(std::vector<Outcome>& outcomes, const std::vector<WorkQueue::Item>& items, const ScanOptions& options) {
    const auto interrupted = [&] { return options.interrupted && options.interrupted->load(std::memory_order_relaxed); };
    const auto again = [&](const Outcome& o, bool reduced) {
        WorkQueue::Item item = items[o.index];
        std::optional<ast::ParseBudgetTicket> ticket;
        return *analyse(item, ticket, options, reduced, nullptr);
    };
    const auto workers = static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    std::vector<std::optional<Outcome>> ahead;
    uint64_t lost = 0;
    std::vector<size_t> to_reduce;
    for (size_t i = 0; i < outcomes.size() && !interrupted(); ++i) {
        Outcome& o = outcomes[i];
        const bool reduced = lost >= ast::kParseWorkLostLimit;
        if (o.account.reduced != reduced && o.account.past_reduced) {
            if (reduced) {
                to_reduce.push_back(i);
                continue;
            }
            if (ahead.empty()) ahead.resize(outcomes.size());
            if (!ahead[i]) {
                // A file given up again under the full allowance loses at
                // least its base (unless out of memory first): no more than
                // this many of them can come before the limit.
                const uint64_t can_lose = (ast::kParseWorkLostLimit - lost + ast::kParseWorkBase - 1) / ast::kParseWorkBase;
                const size_t batch_size = static_cast<size_t>(std::min<uint64_t>(workers, can_lose));
                std::vector<size_t> batch;
                for (size_t j = i; j < outcomes.size() && batch.size() < batch_size; ++j)
                    if (outcomes[j].account.reduced && outcomes[j].account.past_reduced) batch.push_back(j);
                tbb::parallel_for(size_t(0), batch.size(),
                                  [&](size_t k) { ahead[batch[k]] = again(outcomes[batch[k]], false); });
            }
            o = std::move(*ahead[i]);
            ahead[i].reset();
        }
        lost += o.account.lost;
    }
    tbb::parallel_for(size_t(0), to_reduce.size(), [&](size_t k) {
        if (interrupted()) return;
        Outcome& o = outcomes[to_reduce[k]];
        o = again(o, true);
    });
}

// Writes the lines the files' analyses held, in the order of the outcomes.
void write_held_lines(const std::vector<Outcome>& outcomes) {
    for (const Outcome& o : outcomes)
        for (const std::string& line : o.lines) util::eprint_line(line);
}

// The outcomes of all workers, in the order of the report: by path, not in
// the order the workers took or finished them.
std::vector<Outcome> by_path(std::vector<std::vector<Outcome>>& analysed, const std::vector<WorkQueue::Item>& listed) {
    std::vector<Outcome> outcomes;
    for (std::vector<Outcome>& part : analysed) std::move(part.begin(), part.end(), std::back_inserter(outcomes));
    std::sort(outcomes.begin(), outcomes.end(), [&](const Outcome& a, const Outcome& b) {
        const auto order = util::compare_paths(listed[a.index].path.native(), listed[b.index].path.native());
        return order != 0 ? order < 0 : a.index < b.index;
    });
    return outcomes;
}

}  // namespace

std::optional<FileAnalysis> analyze_or_skip(const Path& path, const ScanOptions& options, size_t trusted) {
    return run_or_report(path, [&] { return analyze_file(path, options, trusted); });
}

ScanResult scan(const Path& root, const ScanOptions& options) {
    // Workers of the pool analyse files while this thread walks the tree, one
    // more worker for each file found beyond the first, up to the pool's
    // size; then this thread joins them. A tree of one file is analysed here
    // alone, so no worker (and no allocator arena of its own) is woken for it.
    WorkQueue queue;
    LostWork lost;
    const auto workers = static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    std::vector<std::vector<Outcome>> analysed(workers);
    std::vector<WorkQueue::Item> listed;
    tbb::task_group group;
    size_t started = 0;
    try {
        ignore::walk(root, options.ignore_file, [&](Path path) {
            struct stat st;
            const uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
            // Every listed path begins with the root as given: links are
            // followed only there (the whole path when the walk listed the
            // root, a file).
            const std::string& p = path.native();
            const std::string& r = root.native();
            const size_t trusted = p == r ? p.size() : p.starts_with(r) ? r.size() : kTrustDirectory;
            listed.push_back({size, listed.size(), path, 0, trusted});
            queue.add({size, listed.size() - 1, std::move(path), 0, trusted});
            if (listed.size() > started + 1 && started + 1 < workers) {
                const size_t w = ++started;
                group.run([&, w] { work(queue, options, lost, analysed[w]); });
            }
        });
        queue.close();
        work(queue, options, lost, analysed[0]);
    } catch (...) {
        queue.close();
        group.wait();
        // What the files analysed so far had to say is not lost.
        write_held_lines(by_path(analysed, listed));
        throw;
    }
    group.wait();

    std::vector<Outcome> outcomes = by_path(analysed, listed);
    settle(outcomes, listed, options);
    write_held_lines(outcomes);

    ScanResult result;
    result.root = root;
    result.diff_ref = options.diff_ref;
    for (Outcome& o : outcomes)
        if (o.analysis) result.files.push_back(std::move(*o.analysis));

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
