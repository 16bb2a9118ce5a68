/*
 * Shared helpers: an error message chain, a line index that maps byte offsets to 1-based line and
 * column, UTF-8 decoding, validation and lossy repair, and path splitting and ordering. It also
 * holds shortest float formatting, escaping of control and bidirectional characters for terminal
 * output, path opening beyond PATH_MAX or without symbolic links, serialized stderr lines that a
 * HeldLines scope can capture per thread, and a buffered report Writer. Every UTF-8 helper goes
 * through utf8_sequence, so decoding, validation, repair and escaping agree on sequence boundaries
 * and on how many bytes one U+FFFD replaces. The open helpers pass a directory descriptor from
 * piece to piece, closing each one once the next is open.
 */
#include "util.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include <unicode/uchar.h>

namespace tarnwick {

// Messages are joined in stored order with ": " between them; an empty list gives an empty string.
std::string Error::chain() const {
    std::string out;
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (i) out += ": ";
        out += messages_[i];
    }
    return out;
}

// line_starts holds 0 and then one past each newline; e.g. "a\nb" gives {0, 2}, and text ending in
// a newline gets a final start equal to its length.
LineIndex LineIndex::build(std::string_view text) {
    LineIndex index;
    index.len = text.size();
    index.line_starts.reserve(text.size() / 40 + 1);
    index.line_starts.push_back(0);
    const char* base = text.data();
    const char* end = base + text.size();
    for (const char* p = base; p < end;) {
        const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (!hit) break;
        p = static_cast<const char*>(hit) + 1;
        index.line_starts.push_back(static_cast<uint64_t>(p - base));
    }
    return index;
}

LineIndex::Position LineIndex::locate(uint64_t offset) const {
    uint64_t p = std::min(offset, len);
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), p);
    size_t i = static_cast<size_t>(it - line_starts.begin()) - 1;
    return {i + 1, p - line_starts[i] + 1};
}

namespace util {

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are ill-formed. `maximal` receives the length of the maximal
// ill-formed prefix to replace (at least 1) when the result is 0.
size_t utf8_sequence(std::string_view text, size_t i, size_t& maximal) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    unsigned char b0 = s[i];
    maximal = 1;
    if (b0 < 0x80) return 1;
    size_t need;
    // These ranges follow the Unicode well-formed byte table. Leads C0, C1 and F5..FF are
    // rejected, E0 and F0 narrow the second byte to exclude overlong forms, ED excludes
    // surrogates, and F4 caps the value at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Only the second byte has a narrowed range. On failure, maximal is the number of bytes
    // accepted so far; e.g. E2 82 followed by 'A' is replaced as one 2-byte unit and 'A' is kept.
    for (size_t k = 1; k < need; ++k) {
        if (i + k >= n) {
            maximal = k;
            return 0;
        }
        unsigned char b = s[i + k];
        unsigned char l = (k == 1) ? lo : 0x80;
        unsigned char h = (k == 1) ? hi : 0xBF;
        if (b < l || b > h) {
            maximal = k;
            return 0;
        }
    }
    return need;
}

}  // namespace

// i must be below the text size. It always advances, past the sequence or past its ill-formed
// prefix with U+FFFD returned, so loops over the text make progress.
char32_t next_code_point(std::string_view text, size_t& i) {
    size_t maximal;
    size_t len = utf8_sequence(text, i, maximal);
    if (len == 0) {
        i += maximal;
        return U'\uFFFD';
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + i;
    i += len;
    switch (len) {
        case 1: return s[0];
        // The masks strip the lead marker bits and each continuation's top two bits; e.g. C3 A9
        // gives (3 << 6) | 0x29 = 0xE9.
        case 2: return (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        case 3: return (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        default:
            return (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
                   (s[3] & 0x3F);
    }
}

// U+0020 is tested first because it is a space separator, a category rejected below; all other
// separators, controls, format, surrogate, private-use and unassigned code points are not
// printable.
bool is_printable(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// The byte count is chosen by value; e.g. U+20AC is at least 0x800 and below 0x10000, so it takes
// three bytes, E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Any Unicode number category counts, so letter numbers and other numbers pass as well as decimal
// digits.
bool is_numeric(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

// The first ill-formed sequence, including one cut off at the end, makes the result false.
bool is_utf8(std::string_view bytes) {
    size_t i = 0, n = bytes.size();
    while (i < n) {
        // Fast path over ASCII runs.
        while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
        if (i >= n) break;
        size_t maximal;
        size_t len = utf8_sequence(bytes, i, maximal);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// ASCII runs and well-formed sequences are copied unchanged, and each maximal ill-formed prefix
// becomes one U+FFFD, so the output is valid UTF-8.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0, n = bytes.size();
    while (i < n) {
        size_t start = i;
        while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
        out.append(bytes.substr(start, i - start));
        if (i >= n) break;
        size_t maximal;
        size_t len = utf8_sequence(bytes, i, maximal);
        if (len) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += maximal;
        }
    }
    return out;
}

// Takes width/2 bytes on each side of offset, clipped to the text; e.g. offset 10 and width 8 give
// bytes 6 to 14. A width below 2, or an offset more than half the width past the end, gives an
// empty string. A character split at an edge comes out as U+FFFD.
std::string snippet_around(std::string_view text, uint64_t offset, uint64_t width) {
    uint64_t half = width / 2;
    uint64_t start = offset >= half ? offset - half : 0;
    uint64_t end = std::min<uint64_t>(text.size(), offset + half);
    start = std::min<uint64_t>(start, text.size());
    if (start >= end) return {};
    return lossy_utf8(text.substr(start, end - start));
}

std::string path_text(const Path& path) { return lossy_utf8(path.native()); }

// Trailing slashes are dropped except for a lone '/', and the name is what follows the last slash;
// e.g. "a/b//" gives "b". ".", ".." and the root give an empty view.
std::string_view file_name_bytes(const Path& path) {
    std::string_view s = path.native();
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    size_t slash = s.rfind('/');
    std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
    if (name == "." || name == ".." || name == "/") return {};
    return name;
}

// A leading slash becomes a "/" component, and empty names from repeated slashes are skipped. "."
// is kept only as the first component, so "a/./b" gives a, b and "./a" gives ., a.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out.push_back(path.substr(0, 1));
        while (i < path.size() && path[i] == '/') ++i;
    }
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view name = path.substr(i, j - i);
        if (!name.empty() && !(name == "." && !out.empty())) out.push_back(name);
        i = j;
        while (i < path.size() && path[i] == '/') ++i;
    }
    return out;
}

namespace {

// The root ranks lowest, then ".", then "..", then ordinary names; the root rank applies only in
// first position.
int component_rank(std::string_view c, bool first) {
    if (first && c == "/") return 0;
    if (c == ".") return 1;
    if (c == "..") return 2;
    return 3;
}

}  // namespace

// Paths are compared by components, so "a//b" and "a/b/" are equal and a proper prefix sorts
// first; e.g. "/x" sorts before "x" because the root ranks lowest.
std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
    auto ca = path_components(a);
    auto cb = path_components(b);
    size_t n = std::min(ca.size(), cb.size());
    for (size_t i = 0; i < n; ++i) {
        int ra = component_rank(ca[i], i == 0), rb = component_rank(cb[i], i == 0);
        if (ra != rb) return ra <=> rb;
        if (ra == 3) {
            int c = ca[i].compare(cb[i]);  // unsigned byte comparison (char_traits<char>)
            if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    return ca.size() <=> cb.size();
}

bool same_path(std::string_view a, std::string_view b) { return compare_paths(a, b) == 0; }

namespace {

// Shortest round-trip digits, then laid out like a JSON number with a
// fraction: decimal notation for moderate exponents, else d.ddde±x.
template <class Float>
std::string format_shortest(Float value) {
    char buf[64];
    // Scientific to_chars with no precision gives the shortest digits that round-trip; e.g. 150
    // becomes "1.5e+02".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp10 = 0;
    // The '+' is skipped before parsing because from_chars does not accept a leading plus sign.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    // Zero of either sign comes out as "0.0" or "-0.0".
    if (digits == "0") return out + "0.0";
    int length = static_cast<int>(digits.size());
    // Examples: 150 has digits "15", k 1 and kk 3, giving "150.0"; 0.015 has k -3 and kk -1,
    // giving "0.015"; 1e22 has kk 23, giving "1e22".
    int k = exp10 - (length - 1);  // value = digits * 10^k
    int kk = length + k;           // position of the decimal point
    if (k >= 0 && kk <= 21) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 21) {
        out += digits.substr(0, static_cast<size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<size_t>(kk));
    } else if (kk > -6 && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += 'e';
        out += std::to_string(kk - 1);
    } else {
        out += digits.substr(0, 1);
        out += '.';
        out += digits.substr(1);
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

}  // namespace

std::string format_f32(float value) { return format_shortest(value); }
std::string format_f64(double value) { return format_shortest(value); }

// Only A to Z change; every other byte, UTF-8 included, is copied unchanged.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

std::mutex& stderr_mutex() {
    static std::mutex m;
    return m;
}

// Loops because write may take fewer bytes than asked. EINTR retries, and any other error returns
// false with errno left set.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

namespace {

// Matches C0 and C1 controls, DEL, and the Unicode bidirectional marks, embeddings, overrides and
// isolates.
bool must_escape(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string terminal_safe(std::string_view raw, size_t* chars) {
    std::string decoded;
    // Ill-formed input is repaired first, so each step below decodes a real code point or U+FFFD.
    if (!is_utf8(raw)) {
        decoded = lossy_utf8(raw);
        raw = decoded;
    }
    std::string out;
    out.reserve(raw.size());
    size_t count = 0;
    static constexpr char kHex[] = "0123456789abcdef";
    size_t i = 0;
    while (i < raw.size()) {
        size_t start = i;
        char32_t cp = next_code_point(raw, i);
        if (must_escape(cp)) {
            char digits[8];
            size_t n = 0;
            char32_t v = cp;
            // Hex digits are produced least significant first and emitted in reverse; the do-while
            // gives U+0000 a single digit.
            do {
                digits[n++] = kHex[v & 0xF];
                v >>= 4;
            } while (v);
            count += 4 + n;  // backslash, "u{", the digits, "}"
            out += "\\u{";
            while (n) out += digits[--n];
            out += '}';
        } else {
            out.append(raw.substr(start, i - start));
            count += 1;
        }
    }
    if (chars) *chars = count;
    return out;
}

int open_path(std::string_view path, int flags) {
    // Only paths of PATH_MAX bytes or more are walked in pieces. Each piece runs up to the last
    // slash that keeps it under PATH_MAX and is opened as a directory relative to the previous
    // one, until the rest fits.
    if (path.size() < PATH_MAX) return ::open(std::string(path).c_str(), flags, 0);
    int dir = AT_FDCWD;
    // errno from the failing call is kept across closing the current directory.
    auto done = [&](int fd) {
        int saved = errno;
        if (dir != AT_FDCWD) ::close(dir);
        errno = saved;
        return fd;
    };
    size_t pos = 0;
    while (path.size() - pos >= PATH_MAX) {
        // The longest leading piece that ends before a slash and fits.
        size_t cut = path.rfind('/', pos + PATH_MAX - 1);
        if (cut == std::string_view::npos || cut < pos) {
            errno = ENAMETOOLONG;
            return done(-1);
        }
        std::string piece(path.substr(pos, cut - pos));
        pos = cut + 1;
        if (piece.empty()) {
            if (cut != 0) continue;  // a doubled slash
            // An empty piece at offset 0 stands for the root of an absolute path.
            piece = "/";
        }
        int next = ::openat(dir, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return done(-1);
        if (dir != AT_FDCWD) ::close(dir);
        dir = next;
    }
    std::string rest(path.substr(pos));
    // An empty remainder, left by a trailing slash, opens the last directory itself.
    return done(::openat(dir, rest.empty() ? "." : rest.c_str(), flags, 0));
}

namespace {

// openat with no symbolic link allowed anywhere in `rel`: openat2 where the
// kernel has it, otherwise one name at a time with O_NOFOLLOW.
int openat_no_links(int dir, std::string_view rel, int flags) {
    std::string text(rel);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, dir, text.c_str(), &how, sizeof how));
    // Any openat2 failure other than ENOSYS is returned as it is; only a kernel without openat2
    // takes the name-by-name fallback.
    if (fd >= 0 || errno != ENOSYS) return fd;
    int at = dir;
    size_t pos = 0;
    for (;;) {
        size_t slash = rel.find('/', pos);
        const bool last = slash == std::string_view::npos;
        std::string name(rel.substr(pos, last ? std::string_view::npos : slash - pos));
        // An empty name, from a doubled or trailing slash, resolves to the directory reached so
        // far.
        if (name.empty()) name = ".";
        const int step_flags = last ? flags : O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        int next = ::openat(at, name.c_str(), step_flags | O_NOFOLLOW, 0);
        int saved = errno;
        // The caller's dir is never closed here, only directories opened during the walk.
        if (at != dir) ::close(at);
        errno = saved;
        if (next < 0 || last) return next;
        at = next;
        pos = slash + 1;
    }
}

}  // namespace

int open_beneath(std::string_view path, size_t trusted, int flags) {
    // The leading part of path, of the length given by the second argument, is opened with
    // open_path and follows links. The remainder is opened below it with no symbolic link allowed,
    // in pieces when it is long. A length at or past the path's end opens the whole path with
    // open_path.
    if (trusted >= path.size()) return open_path(path, flags);
    std::string_view head = path.substr(0, trusted);
    std::string_view rest = path.substr(trusted);
    // A split at 0 in an absolute path keeps the root as the base, so the remainder is resolved
    // from "/" rather than from the working directory.
    if (head.empty() && rest.starts_with('/')) head = "/";
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) rest = ".";
    int dir = AT_FDCWD;
    if (!head.empty()) {
        dir = open_path(head, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return -1;
    }
    auto done = [&](int fd) {
        int saved = errno;
        if (dir != AT_FDCWD) ::close(dir);
        errno = saved;
        return fd;
    };
    // Pieces shorter than PATH_MAX, cut before a slash.
    while (rest.size() >= PATH_MAX) {
        size_t cut = rest.rfind('/', PATH_MAX - 1);
        // A first piece with no slash within PATH_MAX bytes is a single name too long to open,
        // reported as ENAMETOOLONG.
        if (cut == std::string_view::npos || cut == 0) {
            errno = ENAMETOOLONG;
            return done(-1);
        }
        int next = openat_no_links(dir, rest.substr(0, cut), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return done(-1);
        if (dir != AT_FDCWD) ::close(dir);
        dir = next;
        rest = rest.substr(cut + 1);
        while (rest.starts_with('/')) rest.remove_prefix(1);
    }
    return done(openat_no_links(dir, rest.empty() ? std::string_view(".") : rest, flags));
}

void eprint_safe_line(std::string_view line) { eprint_line(terminal_safe(line)); }

namespace {
// The current thread's capture target for eprint_line; null means lines go to stderr.
thread_local std::vector<std::string>* held_lines = nullptr;
}  // namespace

// Scopes nest: each installs its vector and its destructor restores the one it replaced, so scopes
// on a thread must end in reverse order.
HeldLines::HeldLines(std::vector<std::string>* into) : previous_(std::exchange(held_lines, into)) {}

HeldLines::~HeldLines() { held_lines = previous_; }

void eprint_line(std::string_view line) {
    // Captured lines are stored without the newline.
    if (held_lines) {
        held_lines->emplace_back(line);
        return;
    }
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out += '\n';
    // The newline is appended before taking the lock, so each line goes out in one locked write
    // and lines from different threads do not interleave. A write error is ignored.
    std::lock_guard lock(stderr_mutex());
    (void)write_all(2, out);
}

}  // namespace util

Status Writer::write(std::string_view bytes) {
    // After a failed flush every call fails, and a set stop flag fails writes as well. A sink
    // takes bytes directly; otherwise they are buffered and flushed once the buffer reaches 65536
    // bytes.
    if (failed_) return fail("failed to write the report: stream closed");
    if (stop_ && stop_->load(std::memory_order_relaxed)) return fail("interrupted");
    if (sink_) {
        sink_->append(bytes);
        return {};
    }
    buffer_.append(bytes);
    if (buffer_.size() >= (1u << 16)) return flush();
    return {};
}

Status Writer::flush() {
    // With a sink or an empty buffer nothing is written. A write error marks the writer failed and
    // drops the buffer, so later writes report a closed stream; the message carries strerror and
    // the errno number.
    if (sink_ || buffer_.empty()) return {};
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            failed_ = true;
            buffer_.clear();
            return fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    buffer_.clear();
    return {};
}

}  // namespace tarnwick
