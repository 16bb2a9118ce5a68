#include "diff.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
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

struct Output {
    std::string out;
    std::string err;
    int status = 0;
};

// Reads both pipes until both reach end of file, whichever git fills first,
// so that a full stderr pipe can never stall git while stdout is read.
Status drain(int out_fd, int err_fd, Output& output) {
    std::array<pollfd, 2> fds = {{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks = {&output.out, &output.err};
    char buf[1 << 16];
    int open = 2;
    while (open > 0) {
        int n = ::poll(fds.data(), fds.size(), -1);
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
            sinks[i]->append(buf, static_cast<size_t>(got));
        }
    }
    return {};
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

// Runs git with the argument vector: stdin from /dev/null, stdout and stderr
// captured. An error here means git could not be started or waited for.
Result<Output> run_git(const std::vector<std::string>& args) {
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
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out_pipe->write.get(), 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err_pipe->write.get(), 2);
    pid_t pid = -1;
    // posix_spawnp reports a failed exec (git not on PATH: ENOENT) as its return value.
    if (rc == 0) rc = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected(os_error(rc));

    out_pipe->write.reset();
    err_pipe->write.reset();
    Output output;
    Status drained = drain(out_pipe->read.get(), err_pipe->read.get(), output);
    out_pipe->read.reset();
    err_pipe->read.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
    if (!drained) return std::unexpected(std::move(drained.error()));
    output.status = status;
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

AddedLines parse_unified_diff(const Path& root, std::string_view text) {
    AddedLines added;
    std::unordered_set<uint64_t>* current = nullptr;
    std::optional<std::string> current_name;
    // Lines still to come in the current hunk, per side. While either is
    // positive, lines beginning with "+", "-" or " " are the hunk's content,
    // so an added line "++ x" (shown as "+++ x") is never read as a header.
    uint64_t old_left = 0, new_left = 0, new_line = 0;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        std::string_view line = text.substr(pos, (eol == std::string_view::npos ? text.size() : eol) - pos);
        pos = next;
        if (line.ends_with('\r')) line.remove_suffix(1);

        if (old_left > 0 || new_left > 0) {
            char sign = line.empty() ? '\0' : line.front();
            if (sign == '+' && new_left > 0) {
                if (current_name) {
                    if (!current) current = &added[(root / *current_name).native()];
                    current->insert(new_line);
                }
                ++new_line;
                --new_left;
                continue;
            }
            if (sign == '-' && old_left > 0) {
                --old_left;
                continue;
            }
            if (sign == ' ' && old_left > 0 && new_left > 0) {
                --old_left;
                --new_left;
                ++new_line;
                continue;
            }
            if (sign == '\\') continue;  // "\ No newline at end of file"
            // Anything else ends a hunk that was shorter than its header said.
            old_left = new_left = 0;
        }

        if (line.starts_with("+++ ")) {
            current_name = new_side_name(line.substr(4));
            current = nullptr;
        } else if (line.starts_with("@@ ")) {
            auto new_side = parse_side(line, '+');
            auto old_side = parse_side(line, '-');
            if (!new_side) continue;
            old_left = old_side ? old_side->count : 0;
            new_left = new_side->count;
            new_line = new_side->start;
        }
    }
    return added;
}

Result<AddedLines> compute_added_lines(const Path& root, std::string_view reference) {
    // The scanned tree is untrusted and may carry its own git configuration:
    // nothing in it may start a program (external diff, textconv, fsmonitor,
    // a second git diff inside a submodule that would read the submodule's
    // own config, a fetch; see git_environment), nothing in it may change the
    // "b/" prefix the names are read with, and the reference can never be
    // read as an option.
    std::vector<std::string> args = {
        "git", "-c", "core.quotePath=false", "-c", "core.fsmonitor=false", "-C", root.native(),
        "diff", "--no-color", "--unified=0", "--relative", "--no-ext-diff", "--no-textconv", "--submodule=short",
        "--src-prefix=a/", "--dst-prefix=b/", "--end-of-options", std::string(reference), "HEAD",
    };
    auto output = run_git(args);
    if (!output) return std::unexpected(std::move(output.error()).context("failed to exec git \xE2\x80\x94 is git installed?"));
    if (!WIFEXITED(output->status) || WEXITSTATUS(output->status) != 0) {
        std::string err = util::lossy_utf8(output->err);
        return fail("git diff " + std::string(reference) + "..HEAD failed: " + std::string(trim(err)));
    }
    return parse_unified_diff(root, output->out);
}

}  // namespace tarnwick::diff
