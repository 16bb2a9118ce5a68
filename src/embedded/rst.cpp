#include "embedded/rst.hpp"

#include <optional>

namespace tarnwick::embedded::rst {

namespace {

struct Line {
    size_t start;
    std::string_view text;  // without its line feed
    size_t next;            // start of the next line
    size_t indent;          // bytes of leading white space
    bool blank;
};

// The line starting at `start` (< text.size()); a final part after the last
// line feed is a line, an empty one after it is not.
Line line_at(std::string_view text, size_t start) {
    const size_t lf = text.find('\n', start);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    const size_t indent = leading_space(line);
    return {start, line, lf == std::string_view::npos ? text.size() : lf + 1, indent, indent == line.size()};
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && util::ascii_lower(a) == b;
}

// The language of a code directive line, or none when the line is not one.
std::optional<Language> directive_language(std::string_view line) {
    std::string_view t = trim_space(line);
    if (t.size() < 2 || !t.starts_with("..")) return std::nullopt;
    std::string_view rest = t.substr(2);
    rest.remove_prefix(leading_space(rest));
    const size_t sep = rest.find("::");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view name = trim_space(rest.substr(0, sep));
    if (!iequals_ascii(name, "code") && !iequals_ascii(name, "code-block") && !iequals_ascii(name, "sourcecode"))
        return std::nullopt;
    std::string_view argument = trim_space(rest.substr(sep + 2));
    if (argument.empty()) return std::nullopt;
    return language::from_fence_info(argument);
}

// A field list line of the directive, such as ":linenos:" or ":caption: x".
bool is_option_line(const Line& line) {
    std::string_view body = line.text.substr(line.indent);
    return body.starts_with(':') && body.find(':', 1) != std::string_view::npos;
}

}  // namespace

std::vector<EmbeddedBlock> extract(std::string_view text) {
    std::vector<EmbeddedBlock> blocks;
    if (!util::is_utf8(text)) return blocks;
    size_t pos = 0;
    while (pos < text.size()) {
        const Line directive = line_at(text, pos);
        pos = directive.next;
        const std::optional<Language> language = directive_language(directive.text);
        if (!language) continue;
        const size_t depth = directive.indent;
        // Before the body: blank lines and the directive's options.
        Line line{};
        for (; pos < text.size(); pos = line.next) {
            line = line_at(text, pos);
            if (!line.blank && !(line.indent > depth && is_option_line(line))) break;
        }
        // A line that is not deeper ends the directive without a body and is
        // looked at again as a directive.
        if (pos == text.size() || line.indent <= depth) continue;
        const size_t start = line.start;
        size_t end = start + line.text.size();
        for (pos = line.next; pos < text.size(); pos = line.next) {
            line = line_at(text, pos);
            if (line.blank) continue;
            if (line.indent <= depth) break;
            end = line.start + line.text.size();
        }
        blocks.push_back({start, end, *language});
    }
    return blocks;
}

}  // namespace tarnwick::embedded::rst
