#include "diff.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

extern char** environ;

namespace tarnwick::diff {

namespace {

Error os_error(int err) { return Error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Moves a descriptor above the standard three: when the process runs with a
// standard stream closed, a pipe end could land on 0, 1 or 2 and be clobbered
// by the child's own redirections.
Result<Fd> above_standard(Fd fd) {
    if (fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(os_error(errno));
    return Fd(moved);
}

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
    auto read_end = above_standard(Fd(fds[0]));
    auto write_end = above_standard(Fd(fds[1]));
    if (!read_end) return std::unexpected(std::move(read_end.error()));
    if (!write_end) return std::unexpected(std::move(write_end.error()));
    return Pipe{std::move(*read_end), std::move(*write_end)};
}

// git's standard error is kept up to this size for the failure message.
constexpr size_t kMaxErrorText = 64 * 1024;

struct Output {
    std::string err;
    int status = 0;
    bool timed_out = false;
};

using Sink = std::function<void(std::string_view)>;

// Reads both pipes until both reach end of file, whichever git fills first,
// so that a full stderr pipe can never stall git while stdout is read.
// Standard output goes to `out` chunk by chunk; standard error is kept up to
// kMaxErrorText. Gives false when the deadline passed first.
Result<bool> drain(int out_fd, int err_fd, const Sink& out, std::string& err,
                   std::chrono::steady_clock::time_point deadline) {
    std::array<pollfd, 2> fds = {{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    char buf[1 << 16];
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return std::unexpected(os_error(errno));
            }
            if (got == 0) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open;
                continue;
            }
            std::string_view chunk(buf, static_cast<size_t>(got));
            if (i == 0) {
                out(chunk);
            } else if (err.size() < kMaxErrorText) {
                err.append(chunk.substr(0, kMaxErrorText - err.size()));
            }
        }
    }
    return true;
}

// The process environment with git barred from every transport. In a partial
// clone git fetches missing objects from the promisor remote, and the scanned
// repository's config decides how (an upload-pack command run through the
// shell, an ssh command, a remote helper). An empty allow list overrides that
// config for every protocol; newer git also skips the fetch altogether.
std::vector<std::string> git_environment() {
    static constexpr std::string_view kOverridden[] = {"GIT_ALLOW_PROTOCOL=", "GIT_NO_LAZY_FETCH="};
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool overridden = false;
        for (std::string_view name : kOverridden) overridden = overridden || entry.starts_with(name);
        if (!overridden) env.emplace_back(entry);
    }
    env.emplace_back("GIT_ALLOW_PROTOCOL=");
    env.emplace_back("GIT_NO_LAZY_FETCH=1");
    return env;
}

// Runs git with the argument vector: stdin from /dev/null, stdout handed to
// `out` as it arrives, stderr captured. git runs in a process group of its
// own, which is killed when it has not finished by the deadline. An error
// here means git could not be started or waited for.
Result<Output> run_git(const std::vector<std::string>& args, const Sink& out,
                       std::chrono::steady_clock::time_point deadline) {
    auto out_pipe = make_pipe();
    if (!out_pipe) return std::unexpected(std::move(out_pipe.error()));
    auto err_pipe = make_pipe();
    if (!err_pipe) return std::unexpected(std::move(err_pipe.error()));

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = git_environment();
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return std::unexpected(os_error(rc));
    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(os_error(rc));
    }
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out_pipe->write.get(), 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err_pipe->write.get(), 2);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // posix_spawnp reports a failed exec (git not on PATH: ENOENT) as its return value.
    if (rc == 0) rc = posix_spawnp(&pid, "git", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(os_error(rc));

    out_pipe->write.reset();
    err_pipe->write.reset();
    Output output;
    Result<bool> finished = drain(out_pipe->read.get(), err_pipe->read.get(), out, output.err, deadline);
    // Anything git started (a helper, a hook) goes with it, so that no pipe
    // stays open and no process outlives the scan.
    if (!finished || !*finished) ::kill(-pid, SIGKILL);
    out_pipe->read.reset();
    err_pipe->read.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
    if (!finished) return std::unexpected(std::move(finished.error()));
    output.status = status;
    output.timed_out = !*finished;
    return output;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view text) {
    size_t first = std::string_view::npos, end = 0, i = 0;
    while (i < text.size()) {
        size_t at = i;
        char32_t c = util::next_code_point(text, i);
        if (is_white_space(c)) continue;
        if (first == std::string_view::npos) first = at;
        end = i;
    }
    if (first == std::string_view::npos) return {};
    return text.substr(first, end - first);
}

// An unsigned decimal number: one optional leading "+", then digits only.
std::optional<uint64_t> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The range of one side of a hunk header: the first word after "@@ " that
// begins with `sign`, as "start,count" or "start" (count 1).
std::optional<HunkRange> parse_side(std::string_view line, char sign) {
    if (!line.starts_with("@@ ")) return std::nullopt;
    std::string_view rest = line.substr(3);
    size_t i = 0;
    while (i < rest.size()) {
        size_t word_start = i;
        size_t next = i;
        while (next < rest.size()) {
            size_t at = next;
            if (is_white_space(util::next_code_point(rest, next))) {
                next = at;
                break;
            }
        }
        std::string_view word = rest.substr(word_start, next - word_start);
        while (next < rest.size()) {
            size_t after = next;
            if (!is_white_space(util::next_code_point(rest, after))) break;
            next = after;
        }
        i = next;
        if (word.empty() || word.front() != sign) continue;
        word.remove_prefix(1);
        size_t comma = word.find(',');
        std::optional<uint64_t> start, count;
        if (comma == std::string_view::npos) {
            start = parse_number(word);
            count = 1;
        } else {
            start = parse_number(word.substr(0, comma));
            count = parse_number(word.substr(comma + 1));
        }
        if (!start || !count) return std::nullopt;
        return HunkRange{*start, *count};
    }
    return std::nullopt;
}

// Reverses git's C-style quoting of a path ("a\tb", octal escapes for bytes).
// Gives none when the text is not one well-formed quoted string.
std::optional<std::string> unquote_c_style(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'v': out += '\v'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            default: {
                if (i + 2 >= text.size()) return std::nullopt;
                int value = 0;
                for (size_t k = i; k < i + 3; ++k) {
                    if (text[k] < '0' || text[k] > '7') return std::nullopt;
                    value = value * 8 + (text[k] - '0');
                }
                if (value > 0xFF) return std::nullopt;
                out += static_cast<char>(value);
                i += 2;
            }
        }
    }
    return out;
}

// The new-side name of a "+++ " line: none for /dev/null; otherwise the name
// without git's decorations (the tab git appends to a name holding a space,
// C-style quotes) and without one leading "b/".
std::optional<std::string> new_side_name(std::string_view rest) {
    if (rest == "/dev/null") return std::nullopt;
    // A name that itself ends in a tab is always quoted, so a trailing tab is git's.
    if (rest.ends_with('\t')) rest.remove_suffix(1);
    std::string name;
    if (auto unquoted = unquote_c_style(rest))
        name = std::move(*unquoted);
    else
        name = std::string(rest);
    if (name.starts_with("b/")) name.erase(0, 2);
    return name;
}

}  // namespace

std::optional<HunkRange> parse_hunk_header(std::string_view line) { return parse_side(line, '+'); }

bool contains(const LineRanges& ranges, uint64_t line) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), line,
                                  [](uint64_t l, const HunkRange& r) { return l < r.start; });
    if (after == ranges.begin()) return false;
    const HunkRange& r = *std::prev(after);
    return line - r.start < r.count;
}

namespace {

// One past the last line of a range, saturated at the largest number.
uint64_t end_of(const HunkRange& r) {
    return r.start + std::min(r.count, std::numeric_limits<uint64_t>::max() - r.start);
}

// Reads git's zero-context unified diff as it arrives, keeping one range per
// run of added lines. Only header lines are buffered; a line of a hunk's
// content is decided by its first byte and skipped.
class DiffReader {
public:
    explicit DiffReader(const Path& root) : root_(root) {}

    void feed(std::string_view chunk) {
        while (!chunk.empty()) {
            if (skipping_) {
                size_t nl = chunk.find('\n');
                if (nl == std::string_view::npos) return;
                chunk.remove_prefix(nl + 1);
                skipping_ = false;
                at_line_start_ = true;
                continue;
            }
            if (at_line_start_) {
                at_line_start_ = false;
                if (content_line(chunk.front())) {
                    skipping_ = true;
                    continue;
                }
            }
            size_t nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                line_.append(chunk);
                return;
            }
            line_.append(chunk.substr(0, nl));
            chunk.remove_prefix(nl + 1);
            header_line(line_);
            line_.clear();
            at_line_start_ = true;
        }
    }

    AddedLines finish() && {
        if (!at_line_start_ && !skipping_) header_line(line_);
        for (auto& [name, ranges] : added_) {
            // git lists a file's hunks in order; sort and join anyway so that
            // the look-up never depends on it.
            std::sort(ranges.begin(), ranges.end(),
                      [](const HunkRange& a, const HunkRange& b) { return a.start < b.start; });
            LineRanges joined;
            for (const HunkRange& r : ranges) {
                if (!joined.empty() && r.start - joined.back().start <= joined.back().count) {
                    HunkRange& last = joined.back();
                    last.count = std::max(end_of(last), end_of(r)) - last.start;
                } else {
                    joined.push_back(r);
                }
            }
            ranges = std::move(joined);
        }
        return std::move(added_);
    }

private:
    // Lines still to come in the current hunk, per side. While either is
    // positive, lines beginning with "+", "-" or " " are the hunk's content,
    // so an added line "++ x" (shown as "+++ x") is never read as a header.
    // Gives true when the line beginning with `first` is such a line.
    bool content_line(char first) {
        if (old_left_ == 0 && new_left_ == 0) return false;
        if (first == '+' && new_left_ > 0) {
            if (current_name_) add(new_line_);
            ++new_line_;
            --new_left_;
            return true;
        }
        if (first == '-' && old_left_ > 0) {
            --old_left_;
            return true;
        }
        if (first == ' ' && old_left_ > 0 && new_left_ > 0) {
            --old_left_;
            --new_left_;
            ++new_line_;
            return true;
        }
        if (first == '\\') return true;  // "\ No newline at end of file"
        // Anything else ends a hunk that was shorter than its header said.
        old_left_ = new_left_ = 0;
        return false;
    }

    void add(uint64_t line) {
        if (!current_) current_ = &added_[(root_ / *current_name_).native()];
        if (!current_->empty()) {
            HunkRange& last = current_->back();
            if (line >= last.start && line - last.start == last.count) {
                ++last.count;
                return;
            }
        }
        current_->push_back({line, 1});
    }

    void header_line(std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("+++ ")) {
            current_name_ = new_side_name(line.substr(4));
            current_ = nullptr;
        } else if (line.starts_with("@@ ")) {
            auto new_side = parse_side(line, '+');
            auto old_side = parse_side(line, '-');
            if (!new_side) return;
            old_left_ = old_side ? old_side->count : 0;
            new_left_ = new_side->count;
            new_line_ = new_side->start;
        }
    }

    const Path& root_;
    AddedLines added_;
    LineRanges* current_ = nullptr;
    std::optional<std::string> current_name_;
    uint64_t old_left_ = 0, new_left_ = 0, new_line_ = 0;
    std::string line_;
    bool at_line_start_ = true;
    bool skipping_ = false;
};

}  // namespace

AddedLines parse_unified_diff(const Path& root, std::string_view text) {
    DiffReader reader(root);
    reader.feed(text);
    return std::move(reader).finish();
}

namespace {

std::string canonical_or_absolute(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string out(real);
        std::free(real);
        return out;
    }
    std::error_code ec;
    std::string out = std::filesystem::absolute(Path(path), ec).lexically_normal().native();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

struct WorkTree {
    bool found = false;
    std::string top;  // empty when git is left to find it (GIT_DIR is set)
};

// The git work tree `root` lies in, looked for the way git does it without
// running git: a ".git" directory or file in the root or in a directory
// above it, not going up into GIT_CEILING_DIRECTORIES. When GIT_DIR is set,
// git decides.
WorkTree find_work_tree(const Path& root) {
    if (std::getenv("GIT_DIR")) return {true, {}};
    std::vector<std::string> ceilings;
    if (const char* list = std::getenv("GIT_CEILING_DIRECTORIES")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string entry(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (!entry.empty() && entry.front() == '/') ceilings.push_back(canonical_or_absolute(entry));
        }
    }
    std::string dir = canonical_or_absolute(root.native().empty() ? "." : root.native());
    for (;;) {
        struct stat sb;
        std::string dot_git = dir == "/" ? "/.git" : dir + "/.git";
        if (::stat(dot_git.c_str(), &sb) == 0 && (S_ISDIR(sb.st_mode) || S_ISREG(sb.st_mode)))
            return {true, std::move(dir)};
        if (dir == "/") return {};
        size_t slash = dir.rfind('/');
        std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
        for (const std::string& c : ceilings)
            if (c == parent) return {};
        dir = std::move(parent);
    }
}

}  // namespace

Result<AddedLines> compute_added_lines(const Path& root, std::string_view reference,
                                       std::chrono::milliseconds time_limit) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    const std::string failed = "git diff " + std::string(reference) + "..HEAD failed: ";
    auto git_failure = [&](const Output& output) {
        if (output.timed_out)
            return fail(failed + "git did not finish within " + std::to_string(time_limit.count() / 1000) +
                        " seconds and was stopped");
        return fail(failed + std::string(trim(util::lossy_utf8(output.err))));
    };
    // The scanned tree is untrusted and may carry its own git configuration:
    // nothing in it may start a program (external diff, textconv, fsmonitor,
    // a second git diff inside a submodule that would read the submodule's
    // own config, a fetch; see git_environment), nothing in it may change the
    // "b/" prefix the names are read with or make the diff slow (rename and
    // copy detection without limit, a large big-file threshold: files above
    // the scan's own size limit are compared as binary), and the reference
    // can never be read as an option, nor "HEAD" as a file of that name.
    //
    // Outside a work tree git diff would compare two plain files named after
    // the reference and HEAD, and git's own search for a repository reads a
    // file named HEAD in each directory it passes: a FIFO there blocks it.
    // So the work tree is found here and named to git.
    const WorkTree tree = find_work_tree(root);
    if (!tree.found) return fail(failed + "not inside a git work tree");
    std::vector<std::string> config = {
        "git", "-c", "core.quotePath=false", "-c", "core.fsmonitor=false", "-c", "diff.renames=true",
        "-c", "diff.renameLimit=1000", "-c", "core.bigFileThreshold=10m",
    };
    if (!tree.top.empty()) {
        const std::string top = tree.top == "/" ? std::string() : tree.top;
        config.insert(config.end(), {"--git-dir=" + top + "/.git", "--work-tree=" + (top.empty() ? "/" : top)});
    }
    config.insert(config.end(), {"-C", root.native()});

    std::vector<std::string> args = config;
    args.insert(args.end(), {"diff", "--no-color", "--unified=0", "--relative", "--no-ext-diff", "--no-textconv",
                             "--submodule=short", "--src-prefix=a/", "--dst-prefix=b/",
                             "--end-of-options", std::string(reference), "HEAD", "--"});
    DiffReader reader(root);
    auto output = run_git(args, [&](std::string_view chunk) { reader.feed(chunk); }, deadline);
    if (!output) return std::unexpected(std::move(output.error()).context("failed to exec git \xE2\x80\x94 is git installed?"));
    if (output->timed_out || !WIFEXITED(output->status) || WEXITSTATUS(output->status) != 0)
        return git_failure(*output);
    return std::move(reader).finish();
}

}  // namespace tarnwick::diff
