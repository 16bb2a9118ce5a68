/*
 * Writes the plain-text report. Each finding at or above the threshold takes two lines, plus a
 * third when a model verdict exists for it, ordered by sorts_before. After the findings come a
 * blank line, or a "no findings" line when none were selected, then a totals line and, when there
 * is one, the diff base. Text that comes from the scanned tree or from the model passes through
 * terminal_safe, which also counts scalar values so that columns pad by characters rather than
 * bytes. The first failed write ends the report and its status is returned, which can leave
 * partial output.
 */
#include "reporter/human.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::reporter::human {

namespace {

// Indexed by Severity value, so its order must follow that enum's.
constexpr std::array<std::string_view, 3> kLabels = {"INFO", "WARN", "CRITICAL"};
constexpr std::string_view kIndent = "          ";  // ten spaces before lines 2 and 3
// The label is padded to 9 and followed by a space, so the location starts at column 10, lined up
// with kIndent: "CRITICAL" is 8 characters, padded to 9, plus the space.
constexpr size_t kLabelWidth = 9;
// Locations longer than this are not cut; the ':' simply follows them.
constexpr size_t kLocationWidth = 32;

std::string_view label(Severity severity) { return kLabels[static_cast<size_t>(severity)]; }

struct Shown {
    std::string text;
    size_t chars = 0;  // Unicode scalar values, as written
};

// Paths, messages, kind texts and verdict summaries come from the scanned tree
// or from a model's reply, and this report goes to terminals.
Shown terminal_safe(std::string_view raw) {
    Shown shown;
    shown.text = util::terminal_safe(raw, &shown.chars);
    return shown;
}

void pad_to(std::string& line, size_t chars, size_t width) {
    if (chars < width) line.append(width - chars, ' ');
}

// The verdict's confidence as a whole percentage: the product is taken in
// single precision, then rounded to nearest with ties to even (printf's
// rounding of the exact binary value).
std::string percent(float confidence) {
    // Worked example: 0.125f gives 12.5, which prints as "12", while 0.875f gives 87.5, which
    // prints as "88".
    float product = confidence * 100.0f;
    if (std::isnan(product)) return "NaN";
    if (std::isinf(product)) return product > 0 ? "inf" : "-inf";
    char buf[64];  // a finite float has at most 39 integer digits
    int n = std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(product));
    // A negative snprintf result gives an empty string.
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// A severity missing from the map counts as 0.
uint64_t count_of(const SeverityCounts& counts, Severity severity) {
    auto it = counts.find(severity);
    return it == counts.end() ? 0 : it->second;
}

// Orders by higher severity first, then by compare_paths, then by byte offset. Paths with equal
// text skip compare_paths, and differing paths it ranks equal fall through to the offset;
// stable_sort keeps input order for complete ties.
bool sorts_before(const Finding* a, const Finding* b) {
    if (a->severity != b->severity) return a->severity > b->severity;
    const std::string& pa = a->path.native();
    const std::string& pb = b->path.native();
    if (pa != pb) {
        auto order = util::compare_paths(pa, pb);
        if (order != 0) return order < 0;
    }
    return a->byte_offset < b->byte_offset;
}

}  // namespace

Status render(const ScanResult& result, Severity min_severity, const VerdictMap* verdicts, Writer& out) {
    std::vector<const Finding*> selected;
    for (const FileAnalysis& file : result.files)
        for (const Finding& f : file.findings)
            if (f.severity >= min_severity) selected.push_back(&f);
    std::stable_sort(selected.begin(), selected.end(), sorts_before);

    // An empty map counts as no map, so no lookups happen.
    const bool with_verdicts = verdicts != nullptr && !verdicts->empty();
    std::string line;
    for (const Finding* f : selected) {
        line.assign(label(f->severity));
        pad_to(line, label(f->severity).size(), kLabelWidth);
        line += ' ';
        Shown location = terminal_safe(f->path.native());
        std::string line_number = std::to_string(f->line);
        location.text += ':';
        location.text += line_number;
        // The added count is one for ':' plus the ASCII digits.
        location.chars += 1 + line_number.size();
        line += location.text;
        pad_to(line, location.chars, kLocationWidth);
        line += ":\n";
        if (auto st = out.write(line); !st) return st;

        line.assign(kIndent);
        line += terminal_safe(as_str(f->kind)).text;
        line += ' ';
        if (f->diff_introduced) line += "[NEW] ";
        line += terminal_safe(f->message).text;
        line += '\n';
        if (auto st = out.write(line); !st) return st;

        if (with_verdicts) {
            auto it = verdicts->find(FindingKey::of(*f));
            if (it != verdicts->end()) {
                const LLMVerdict& v = it->second;
                line.assign(kIndent);
                line += "llm [";
                // Produces a line such as "llm [7/<verdict>  88%] summary".
                line += std::to_string(v.score);
                line += '/';
                line += as_str(v.verdict);
                line += "  ";
                line += percent(v.confidence);
                line += "%] ";
                line += terminal_safe(v.summary).text;
                line += '\n';
                if (auto st = out.write(line); !st) return st;
            }
        }
    }

    // A blank line separates the findings from the totals. With nothing selected, a line naming
    // the threshold is written instead.
    if (!selected.empty()) {
        if (auto st = out.write("\n"); !st) return st;
    } else {
        line = "tarnwick: scanned ";
        line += std::to_string(result.files_scanned);
        line += " files, no findings at or above ";
        line += as_str(min_severity);
        line += " threshold\n";
        if (auto st = out.write(line); !st) return st;
    }

    // These totals are read from result rather than counted from selected, so min_severity does
    // not change them.
    const SeverityCounts& counts = result.findings_by_severity;
    line = std::to_string(result.findings_total);
    line += " findings (";
    line += std::to_string(count_of(counts, Severity::Critical));
    line += " critical, ";
    line += std::to_string(count_of(counts, Severity::Warn));
    line += " warn, ";
    line += std::to_string(count_of(counts, Severity::Info));
    line += " info) in ";
    line += std::to_string(result.files_scanned);
    line += " files\n";
    if (auto st = out.write(line); !st) return st;

    if (result.diff_ref) {
        line = "diff base: ";
        line += terminal_safe(*result.diff_ref).text;
        line += '\n';
        if (auto st = out.write(line); !st) return st;
    }
    return {};
}

}  // namespace tarnwick::reporter::human
