// Small shared pieces: error values, the line index, snippets, UTF-8 helpers,
// path ordering and the writers for standard output and standard error.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

using Path = std::filesystem::path;

// An error value: a chain of messages, outermost first.
class Error {
public:
    explicit Error(std::string message) { messages_.push_back(std::move(message)); }

    // Wraps this error in an outer context message.
    Error context(std::string outer) && {
        messages_.insert(messages_.begin(), std::move(outer));
        return std::move(*this);
    }

    const std::string& outermost() const { return messages_.front(); }
    const std::vector<std::string>& messages() const { return messages_; }
    // All messages joined by ": ", outermost first.
    std::string chain() const;

private:
    std::vector<std::string> messages_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

// Line starts of one text; turns byte offsets into 1-based line and column.
class LineIndex {
public:
    static LineIndex build(std::string_view text);

    struct Position {
        uint64_t line;
        uint64_t col;
    };
    Position locate(uint64_t offset) const;

    std::vector<uint64_t> line_starts;
    uint64_t len = 0;
};

namespace util {

// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Decodes the code point at text[i] and advances i past it. An ill-formed
// sequence gives U+FFFD and advances by its maximal subpart (at least one byte).
char32_t next_code_point(std::string_view text, size_t& i);

// Whether a character is written as itself in messages. Characters of the
// general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other than U+0020
// are written as escapes instead, so that decoded payloads never put
// invisible or bidirectional characters into a report.
bool is_printable(char32_t c);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t c);

// General category Nd, Nl or No.
bool is_numeric(char32_t c);

// Decodes bytes as UTF-8, replacing each maximal ill-formed subsequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Byte window of `width` around `offset`, decoded lossily.
std::string snippet_around(std::string_view text, uint64_t offset, uint64_t width);

// A path as text, with bytes that are not UTF-8 shown as U+FFFD.
std::string path_text(const Path& path);

// Text from a scanned tree made safe for a terminal: bytes that are not UTF-8
// become U+FFFD, and control characters (C0, DEL, C1) and the twelve
// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) are written as visible escapes such as "\u{1b}",
// so that no file name or message can move the cursor, rewrite earlier lines
// or reorder what the reader sees. `chars` receives the number of characters
// written, when asked.
std::string terminal_safe(std::string_view raw, size_t* chars = nullptr);

// The file name (last component) of a path as raw bytes; empty when none.
std::string_view file_name_bytes(const Path& path);

// Components of a path for ordering and matching: a leading "/" is a root
// component; empty components and "." components after the first are dropped.
std::vector<std::string_view> path_components(std::string_view path);

// Orders two paths component by component (root < "." < ".." < names, names as bytes).
std::strong_ordering compare_paths(std::string_view a, std::string_view b);
bool same_path(std::string_view a, std::string_view b);

// Formats a 32-bit float in the shortest text that reads back as the same value,
// always with a fraction or an exponent ("0.85", "0.0", "1e-7").
std::string format_f32(float value);
// The same for a 64-bit float (0.8500000238418579 for 0.85f widened).
std::string format_f64(double value);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view text);

// Writes one line (a line feed is appended) to standard error as a single
// write, or adds it to the lines a `HeldLines` holds on this thread.
void eprint_line(std::string_view line);

// While alive, keeps the lines that eprint_line is asked to write on the
// calling thread, in order, instead of writing them. A scan holds what each
// file's analysis says and writes it in the order of the walk, so that
// standard error does not depend on which worker finished first.
class HeldLines {
public:
    explicit HeldLines(std::vector<std::string>* into);
    ~HeldLines();
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

private:
    std::vector<std::string>* previous_;
};

// Opens a path like open(2) with the same flags (O_NOFOLLOW still applies to
// the last component only), also when the path is longer than PATH_MAX: the
// leading directories are then opened piece by piece and the rest relative
// to them. Gives the descriptor, or -1 with errno set.
int open_path(std::string_view path, int flags);

// Opens a path whose first `trusted` bytes name a directory given by the user
// (symbolic links are followed there, as by open_path) while no name after
// them may be a symbolic link, the last one included: a tree that swaps one
// of its directories for a link cannot lead the open out of it. Gives the
// descriptor, or -1 with errno set (ELOOP for a link).
int open_beneath(std::string_view path, size_t trusted, int flags);

// eprint_line for a line that carries text from the scanned tree (file names,
// git's messages): written through terminal_safe.
void eprint_safe_line(std::string_view line);

}  // namespace util

// A byte sink for reports: standard output (buffered, written with write(2)) or a string.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    explicit Writer(std::string* sink) : sink_(sink) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { (void)flush(); }

    Status write(std::string_view bytes);
    Status flush();
    // Once *flag is set, every further write fails (an interrupted report).
    void stop_when(const std::atomic<bool>* flag) { stop_ = flag; }

private:
    const std::atomic<bool>* stop_ = nullptr;
    int fd_ = -1;
    std::string* sink_ = nullptr;
    std::string buffer_;
    bool failed_ = false;
};

}  // namespace tarnwick
