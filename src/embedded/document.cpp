#include "embedded/document.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <queue>
#include <string>

#include "ast/ast.hpp"
#include "ast/bash.hpp"
#include "ast/toolkit.hpp"
#include "embedded/markdown.hpp"
#include "embedded/rst.hpp"
#include "embedded/yaml.hpp"
#include "scan.hpp"
#include "token/token.hpp"

namespace tarnwick::embedded {

BlockMap::BlockMap(std::span<const EmbeddedBlock> blocks) {
    std::vector<size_t> by_start(blocks.size());
    std::iota(by_start.begin(), by_start.end(), size_t(0));
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](size_t a, size_t b) { return blocks[a].start < blocks[b].start; });
    std::vector<uint64_t> bounds;
    bounds.reserve(2 * blocks.size());
    for (const EmbeddedBlock& b : blocks) {
        bounds.push_back(b.start);
        bounds.push_back(b.end);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    // Sweep the boundaries with the open blocks in a min-heap of extraction
    // indexes; a block that has ended leaves the heap when it reaches the top.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> open;
    size_t next = 0;
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const uint64_t at = bounds[k];
        for (; next < by_start.size() && blocks[by_start[next]].start <= at; ++next) open.push(by_start[next]);
        while (!open.empty() && blocks[open.top()].end <= at) open.pop();
        if (open.empty()) continue;
        const uint64_t to = bounds[k + 1];
        if (!owners_.empty() && owners_.back().end == at && owners_.back().block == open.top())
            owners_.back().end = to;
        else
            owners_.push_back({at, to, open.top()});
    }
    for (const Segment& s : owners_) {
        if (!union_.empty() && union_.back().second == s.start)
            union_.back().second = s.end;
        else
            union_.emplace_back(s.start, s.end);
    }
}

std::optional<size_t> BlockMap::first_containing(uint64_t offset) const {
    auto it = std::upper_bound(owners_.begin(), owners_.end(), offset,
                               [](uint64_t o, const Segment& s) { return o < s.start; });
    if (it == owners_.begin()) return std::nullopt;
    --it;
    if (offset >= it->end) return std::nullopt;
    return it->block;
}

bool BlockMap::covers_range(uint64_t first, uint64_t last) const {
    auto it = std::upper_bound(union_.begin(), union_.end(), first,
                               [](uint64_t o, const std::pair<uint64_t, uint64_t>& s) { return o < s.first; });
    if (it == union_.begin()) return false;
    --it;
    return last < it->second;
}

namespace {

constexpr std::string_view kProsePrefix = "[markup prose] ";

// The findings of one block, at file positions with the block's prefix.
void analyze_block(const Path& path, std::string_view contents, const LineIndex& index, const EmbeddedBlock& block,
                   std::span<const uint64_t> quote_markers, std::vector<Finding> findings,
                   const DocumentPasses& passes, std::vector<Finding>& out) {
    std::string_view text = contents.substr(block.start, block.end - block.start);
    // Block-quote markers inside the span become spaces; offsets stay.
    std::string blanked;
    auto first = std::lower_bound(quote_markers.begin(), quote_markers.end(), block.start);
    if (first != quote_markers.end() && *first < block.end) {
        blanked.assign(text);
        for (auto it = first; it != quote_markers.end() && *it < block.end; ++it) blanked[*it - block.start] = ' ';
        text = blanked;
    }
    const LineIndex block_index = LineIndex::build(text);
    for (Finding& f : findings) {
        f.byte_offset -= block.start;
        auto at = block_index.locate(f.byte_offset);
        f.line = at.line;
        f.col = at.col;
    }
    if (passes.run_token) findings = token::analyze(path, text, block.language, block_index, std::move(findings));
    if (passes.run_ast) {
        AstOutput ast = ast::analyze(path, text, block.language, block_index);
        findings.insert(findings.end(), std::make_move_iterator(ast.findings.begin()),
                        std::make_move_iterator(ast.findings.end()));
        if (block.language == Language::Rust && ast.unsafe_present) scan::elevate_unsafe(findings);
    }
    const std::string prefix = "[embedded " + std::string(as_str(block.language)) + "] ";
    for (Finding& f : findings) {
        f.byte_offset += block.start;
        auto at = index.locate(f.byte_offset);
        f.line = at.line;
        f.col = at.col;
        f.message.insert(0, prefix);
        out.push_back(std::move(f));
    }
}

// The tests of the prose filter that look at the line around the finding:
// `before` is the part of the line before it.
bool prose_position_kept(const Finding& f, std::string_view before) {
    if (f.kind == SignalKind::DynamicExecution && f.message.find("pipeline feeds into") != std::string::npos)
        return true;
    const size_t first = before.find_first_not_of(" \t\n\f\r");
    if (first != std::string_view::npos && before[first] == '|') return false;  // a table row
    return std::count(before.begin(), before.end(), '`') % 2 == 0;               // else inside inline code
}

// Moves the findings of one prose line that the filter keeps to `out`, at
// file positions with the prose prefix.
void keep_prose_findings(std::vector<Finding> findings, std::string_view contents, size_t start, size_t length,
                         const LineIndex& index, const BlockMap& blocks, std::vector<Finding>& out) {
    for (Finding& f : findings) {
        if (!prose_kind_kept(f)) continue;
        const uint64_t at = start + std::min<uint64_t>(f.byte_offset, length);
        if (blocks.covers(at)) continue;
        if (!prose_position_kept(f, contents.substr(start, at - start))) continue;
        f.byte_offset = at;
        auto pos = index.locate(at);
        f.line = pos.line;
        f.col = pos.col;
        f.message.insert(0, kProsePrefix);
        out.push_back(std::move(f));
    }
}

// Longer prose lines are not given to the Bash grammar: on some shapes of
// line ("a | " repeated) its time and memory grow with the square of the
// length, past any allowance (128 KB take half a minute and 12 GB), while at
// this length the worst case stays under a second and 250 MB.
constexpr size_t kProseLineLimit = 16 * 1024;

}  // namespace

void prose_pass(const Path& path, std::string_view contents, const LineIndex& index, const BlockMap& blocks,
                uint64_t budget, std::vector<Finding>& out) {
    uint64_t spent = 0, number = 0, too_long = 0, first_too_long = 0, cancelled = 0, first_cancelled = 0;
    for (size_t start = 0;;) {
        ++number;
        const size_t lf = contents.find('\n', start);
        const size_t end = lf == std::string_view::npos ? contents.size() : lf;
        std::string_view line = contents.substr(start, end - start);
        // A finding lies at most at the line's end; inside a block every one is dropped.
        if (!blocks.covers_range(start, end) && prose_line_may_report(line)) {
            if (line.size() > kProseLineLimit) {
                if (too_long++ == 0) first_too_long = number;
            } else {
                if (spent >= budget) {
                    util::eprint_safe_line("tarnwick: " + util::path_text(path) + ": prose pass stopped at line " +
                                      std::to_string(number) + " (work budget spent); later lines not analysed");
                    break;
                }
                const uint64_t work_before = ast::parse_work_done();
                AstOutput bash = ast::bash::analyze(path, line, LineIndex::build(line));
                spent += ast::parse_work_done() - work_before;
                // A parse cancelled for its own allowance analysed nothing on
                // this line; the pass goes on while the document's budget lasts.
                if (bash.parse_error == ast::kNoteParseReturnedNone && cancelled++ == 0) first_cancelled = number;
                keep_prose_findings(std::move(bash.findings), contents, start, line.size(), index, blocks, out);
            }
        }
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    if (too_long > 0)
        util::eprint_safe_line("tarnwick: " + util::path_text(path) + ": " + std::to_string(too_long) + " prose line" +
                          (too_long == 1 ? "" : "s") + " longer than " + std::to_string(kProseLineLimit) +
                          " bytes not analysed (the first at line " + std::to_string(first_too_long) + ")");
    if (cancelled > 0)
        util::eprint_safe_line("tarnwick: " + util::path_text(path) + ": " + std::to_string(cancelled) + " prose line" +
                          (cancelled == 1 ? "" : "s") + " not analysed: parse cancelled (the first at line " +
                          std::to_string(first_cancelled) + ")");
}

namespace {

// A prose finding that the filter keeps needs a command name the analyser
// acts on (eval, exec, a shell, an archive tool) with what its rule reads on
// the line, or a destructive pattern inside a string. The analyser compares
// names and options after removing backslashes and the quotes of
// single-quoted words, so such a name is in the line once every backslash and
// single quote is taken out; only "$'...'" decodes escapes into any text.
struct Trigger {
    std::string_view word;
    std::array<std::string_view, 4> with_any;  // one of these too; none when all empty
};
constexpr Trigger kNameTriggers[] = {
    {"eval", {}},
    {"exec", {"$", "`", "<", ">"}},  // a dynamic first argument
    {"sh", {"|", "-c"}},             // piped into, or "-c" (sh, bash, zsh, ksh, dash)
    {"7z", {"-p"}},
    {"gpg", {"--passphrase"}},
    {"unzip", {"-P"}},
    {"openssl", {"enc"}},
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::vector<EmbeddedBlock> extract_blocks(std::string_view contents, Language language,
                                          std::vector<uint64_t>& quote_markers) {
    switch (language) {
        case Language::Markdown: {
            markdown::Extraction found = markdown::extract_with_markers(contents);
            quote_markers = std::move(found.quote_markers);
            return std::move(found.blocks);
        }
        case Language::Rst:
            return rst::extract(contents);
        case Language::Yaml:
            return yaml::extract(contents);
        default:
            return {};
    }
}

bool prose_kind_kept(const Finding& f) {
    switch (f.kind) {
        case SignalKind::DynamicExecution:
            return f.message.find("command name is a variable") == std::string::npos;
        case SignalKind::DestructiveCommandPayload:
        case SignalKind::EncryptedArchiveExtraction:
            return true;
        default:
            return false;
    }
}

bool prose_line_may_report(std::string_view line) {
    if (contains(line, "$'")) return true;
    if (ast::bash::find_destructive_pattern(line)) return true;
    std::string bare;
    std::string_view text = line;
    if (line.find_first_of("\\'") != std::string_view::npos) {
        bare.reserve(line.size());
        for (char c : line)
            if (c != '\\' && c != '\'') bare += c;
        text = bare;
    }
    return std::ranges::any_of(kNameTriggers, [&](const Trigger& t) {
        if (!contains(text, t.word)) return false;
        if (t.with_any[0].empty()) return true;
        return std::ranges::any_of(t.with_any, [&](std::string_view w) { return !w.empty() && contains(text, w); });
    });
}

std::vector<Finding> analyze_document(const Path& path, std::string_view contents, Language language,
                                      const LineIndex& index, std::vector<Finding> raw_findings,
                                      const DocumentPasses& passes) {
    std::vector<uint64_t> quote_markers;
    const std::vector<EmbeddedBlock> blocks = extract_blocks(contents, language, quote_markers);
    const BlockMap map(blocks);

    std::vector<Finding> out;
    std::vector<std::vector<Finding>> per_block(blocks.size());
    for (Finding& f : raw_findings) {
        if (std::optional<size_t> b = map.first_containing(f.byte_offset))
            per_block[*b].push_back(std::move(f));
        else
            out.push_back(std::move(f));
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        analyze_block(path, contents, index, blocks[i], quote_markers, std::move(per_block[i]), passes, out);

    if (passes.run_ast && language != Language::Yaml) {
        const uint64_t budget = ast::parse_allowance(contents.size());
        prose_pass(path, contents, index, map, passes.prose_budget.value_or(budget), out);
    }
    return out;
}

}  // namespace tarnwick::embedded
