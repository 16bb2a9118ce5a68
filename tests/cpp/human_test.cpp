/*
 * Tests the plain-text report by rendering hand-built scan results into a string and comparing
 * exact text. make_finding fills every field the renderer reads with fixed defaults, result_of
 * groups the findings and tallies the counts the summary line uses, and render runs
 * reporter::human::render through a Writer over a string sink. The layout checked throughout is: a
 * first line with the severity and location, a message line indented ten spaces, an optional
 * verdict line, then a blank line and the summary, with an optional diff base line.
 */
#include "reporter/human.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Defaults are column 1, the Ast pass and confidence 0.9, so a test sets only what it varies; the
// column and kind also feed FindingKey::of, which VerdictLine relies on.
Finding make_finding(std::string path, uint64_t offset, uint64_t line, Severity severity,
                     SignalKind kind = SignalKind::DynamicExecution, std::string message = "m") {
    Finding f;
    f.path = Path(std::move(path));
    f.byte_offset = offset;
    f.line = line;
    f.col = 1;
    f.pass = PassKind::Ast;
    f.kind = kind;
    f.severity = severity;
    f.confidence = 0.9f;
    f.message = std::move(message);
    return f;
}

// A result over the given files (one FileAnalysis per run of equal paths),
// counted as the scan counts.
ScanResult result_of(const std::vector<Finding>& findings, uint64_t files_scanned) {
    ScanResult r;
    r.root = "root";
    r.files_scanned = files_scanned;
    for (const Finding& f : findings) {
        // A new FileAnalysis starts only when the path differs from the previous finding's, so
        // findings for one file must be adjacent: a.py, b.py, a.py gives three entries, two of
        // them for a.py.
        if (r.files.empty() || r.files.back().path != f.path) {
            r.files.emplace_back();
            r.files.back().path = f.path;
        }
        r.files.back().findings.push_back(f);
        r.findings_total += 1;
        r.findings_by_severity[f.severity] += 1;
    }
    // Each entry created above gets at least one finding, so this ends equal to r.files.size().
    for (const FileAnalysis& file : r.files) r.files_with_findings += file.findings.empty() ? 0 : 1;
    return r;
}

// The status must hold a value, meaning the render succeeded; the text is whatever reached the
// sink.
std::string render(const ScanResult& r, Severity min = Severity::Warn, const VerdictMap* verdicts = nullptr) {
    std::string sink;
    Writer out(&sink);
    auto st = reporter::human::render(r, min, verdicts, out);
    EXPECT_TRUE(st.has_value());
    return sink;
}

// A final newline adds no empty element, but consecutive newlines do: "a\n\nb\n" gives {"a", "",
// "b"}, which is how tests find the blank line before the summary.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// The indent of every message and verdict line under a finding's first line.
const std::string kTen(10, ' ');

TEST(HumanReport, WorkedExample) {
    Finding f = make_finding("package.json", 40, 7, Severity::Warn, SignalKind::InstallHookShellout,
                             "`postinstall` script shells out: curl x | sh");
    f.col = 5;
    f.diff_introduced = true;
    ScanResult r = result_of({f}, 4);
    r.diff_ref = "main";
    VerdictMap verdicts;
    verdicts[FindingKey::of(f)] = LLMVerdict{Verdict::Suspicious, 3, 0.85f, "pipes a download into a shell", "why"};

    // The label is padded to ten columns; "package.json:7" is 14 characters, padded with 18 spaces
    // to 32, then ":". The verdict shows its number, name and confidence as a whole percent.
    EXPECT_EQ(render(r, Severity::Warn, &verdicts),
              "WARN" + std::string(6, ' ') + "package.json:7" + std::string(18, ' ') + ":\n" + kTen +
                  "install-hook-shellout [NEW] `postinstall` script shells out: curl x | sh\n" + kTen +
                  "llm [3/suspicious  85%] pipes a download into a shell\n"
                  "\n"
                  "1 findings (0 critical, 1 warn, 0 info) in 4 files\n"
                  "diff base: main\n");
}

TEST(HumanReport, NothingSelected) {
    EXPECT_EQ(render(result_of({}, 5)),
              "tarnwick: scanned 5 files, no findings at or above warn threshold\n"
              "0 findings (0 critical, 0 warn, 0 info) in 5 files\n");

    // The summary counts the whole scan, not the selection.
    ScanResult warns = result_of({make_finding("a.py", 1, 1, Severity::Warn), make_finding("a.py", 2, 1, Severity::Warn),
                                  make_finding("b.py", 1, 1, Severity::Warn)},
                                 7);
    // The critical threshold hides all three warnings, yet the summary still reports 3 findings.
    EXPECT_EQ(render(warns, Severity::Critical),
              "tarnwick: scanned 7 files, no findings at or above critical threshold\n"
              "3 findings (0 critical, 3 warn, 0 info) in 7 files\n");

    ScanResult infos = result_of({make_finding("a.py", 1, 1, Severity::Info)}, 1);
    infos.diff_ref = "v1.0";
    EXPECT_EQ(render(infos),
              "tarnwick: scanned 1 files, no findings at or above warn threshold\n"
              "1 findings (0 critical, 0 warn, 1 info) in 1 files\n"
              "diff base: v1.0\n");
}

TEST(HumanReport, OrderBySeverityThenPathComponentsThenOffset) {
    // Files arrive in an order the report must not rely on; a-b.py sorts after
    // a/b.py because the component "a" is a prefix of "a-b.py".
    ScanResult r = result_of(
        {
            make_finding("a-b.py", 5, 1, Severity::Warn),
            make_finding("a/b.py", 1, 1, Severity::Info),
            make_finding("a/b.py", 30, 3, Severity::Warn),
            make_finding("a/b.py", 10, 2, Severity::Warn),
            make_finding("a/b.py", 50, 5, Severity::Critical),
        },
        2);
    // With the info threshold all five show, two lines each, so even indexes are first lines until
    // the blank line, which is skipped because it does not end in ":".
    auto lines = lines_of(render(r, Severity::Info));
    std::vector<std::string> firsts;
    for (size_t i = 0; i < lines.size(); i += 2)
        if (!lines[i].empty() && lines[i].back() == ':') firsts.push_back(lines[i]);
    // Rebuilds the first-line layout: label padded to 9, one space, location padded to 32, then
    // ":".
    auto first_line = [](std::string label, std::string location) {
        label.resize(9, ' ');
        location.resize(32, ' ');
        return label + " " + location + ":";
    };
    EXPECT_EQ(firsts, (std::vector<std::string>{
                          first_line("CRITICAL", "a/b.py:5"),
                          first_line("WARN", "a/b.py:2"),
                          first_line("WARN", "a/b.py:3"),
                          first_line("WARN", "a-b.py:1"),
                          first_line("INFO", "a/b.py:1"),
                      }));
    EXPECT_EQ(lines.back(), "5 findings (1 critical, 3 warn, 1 info) in 2 files");
}

TEST(HumanReport, EqualKeysKeepTheFileOrder) {
    // Many findings at one offset (kinds deliberately not in text order) among
    // others of the same file: a sort that is not stable would mix them up.
    std::vector<Finding> findings;
    std::string expected;
    // Forty findings share offset 7 (every i not divisible by 3); the rest get distinct offsets 3,
    // 6, 9 and so on, some before 7 and some after. Kinds alternate, so sorting by kind would
    // reorder the offset-7 group.
    for (int i = 0; i < 60; ++i) {
        SignalKind kind = i % 2 ? SignalKind::DynamicExecution : SignalKind::EncodingBase64;
        findings.push_back(make_finding("x.py", i % 3 ? 7 : 3 + i, 1, Severity::Warn, kind, std::to_string(i)));
    }
    for (int i = 0; i < 60; ++i)
        if (i % 3) expected += std::to_string(i) + " ";
    auto lines = lines_of(render(result_of(findings, 1)));
    std::string at_seven;
    // Message lines sit at odd indexes until the blank line; each message is its index i, so the
    // last word identifies the finding.
    for (size_t i = 1; i < lines.size(); i += 2) {
        if (lines[i - 1].empty()) break;
        std::string last_word = lines[i].substr(lines[i].rfind(' ') + 1);
        if (std::stoi(last_word) % 3) at_seven += last_word + " ";
    }
    EXPECT_EQ(at_seven, expected);
    // The first message line is i = 0, at offset 3, the lowest, with kind EncodingBase64 because 0
    // is even.
    EXPECT_EQ(lines[1], kTen + "encoding-base64 0");
}

TEST(HumanReport, LocationPadding) {
    struct Case {
        std::string path;
        uint64_t line;
        Severity severity;
        std::string expected;
    };
    // "src/x.py:12" is 11 characters, so 21 spaces pad it to 32; thirty p's plus ":9" fill exactly
    // 32 and get none.
    std::vector<Case> cases = {
        {"src/x.py", 12, Severity::Critical, "CRITICAL  src/x.py:12" + std::string(21, ' ') + ":"},
        {"src/x.py", 12, Severity::Info, "INFO      src/x.py:12" + std::string(21, ' ') + ":"},
        // 32 characters exactly, then longer: written whole, ":" right after.
        {std::string(30, 'p'), 9, Severity::Warn, "WARN      " + std::string(30, 'p') + ":9:"},
        {std::string(40, 'p'), 123, Severity::Warn, "WARN      " + std::string(40, 'p') + ":123:"},
        // Padding counts characters, not bytes.
        {"d/\u00e9\u00e9.py", 1, Severity::Warn, "WARN      d/\u00e9\u00e9.py:1" + std::string(23, ' ') + ":"},
        // Bytes that are not UTF-8 show as U+FFFD, one character each here.
        {"d/\xff\xfe.py", 1, Severity::Warn, "WARN      d/\uFFFD\uFFFD.py:1" + std::string(23, ' ') + ":"},
    };
    for (const Case& c : cases) {
        ScanResult r = result_of({make_finding(c.path, 0, c.line, c.severity)}, 1);
        EXPECT_EQ(lines_of(render(r, Severity::Info))[0], c.expected) << c.path;
    }
}

TEST(HumanReport, NewMarker) {
    Finding old_f = make_finding("a.py", 1, 1, Severity::Warn, SignalKind::LongLine, "old");
    Finding new_f = make_finding("a.py", 2, 1, Severity::Warn, SignalKind::LongLine, "new");
    new_f.diff_introduced = true;
    auto lines = lines_of(render(result_of({old_f, new_f}, 1)));
    EXPECT_EQ(lines[1], kTen + "long-line old");
    EXPECT_EQ(lines[3], kTen + "long-line [NEW] new");
}

TEST(HumanReport, VerdictLine) {
    struct Case {
        float confidence;
        const char* percent;
    };
    // The percent is confidence times 100 rounded, halves going to the even neighbour (12.5 gives
    // 12, 37.5 gives 38), and values above 1 are not capped: 85 gives 8500.
    const Case cases[] = {
        {0.85f, "85"}, {0.5f, "50"}, {0.125f, "12"}, {0.375f, "38"}, {0.0f, "0"}, {1.0f, "100"}, {85.0f, "8500"},
    };
    Finding f = make_finding("a.py", 3, 2, Severity::Critical);
    f.col = 4;
    for (const Case& c : cases) {
        VerdictMap verdicts;
        verdicts[FindingKey::of(f)] = LLMVerdict{Verdict::LikelyBenign, 10, c.confidence, "sum", ""};
        auto lines = lines_of(render(result_of({f}, 1), Severity::Warn, &verdicts));
        // Lines are first line, message, verdict, blank and summary, so the verdict is index 2.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], kTen + "llm [10/likely_benign  " + c.percent + "%] sum") << c.confidence;
    }

    // No entry for the finding's key (another column, another kind), an empty
    // map or no map: no verdict line.
    VerdictMap others;
    Finding other_col = f;
    other_col.col = 5;
    others[FindingKey::of(other_col)] = LLMVerdict{};
    Finding other_kind = f;
    other_kind.kind = SignalKind::DynamicImport;
    others[FindingKey::of(other_kind)] = LLMVerdict{};
    VerdictMap empty;
    const VerdictMap* maps[] = {&others, &empty, nullptr};
    for (const VerdictMap* v : maps) {
        auto lines = lines_of(render(result_of({f}, 1), Severity::Warn, v));
        // Without a verdict there are four lines and index 2 is the blank line.
        EXPECT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "");
    }
}

TEST(HumanReport, ControlAndBidiCharactersAreEscaped) {
    Finding f = make_finding("d/\x1b[2J.py", 0, 1, Severity::Warn, SignalKind::InstallHookShellout,
                             "run \u202e\u2066x\u2069\x7f\u0085\t\n\r \u200e\u200f\u061c end");
    f.col = 2;
    ScanResult r = result_of({f}, 1);
    r.diff_ref = "ref\x07";
    VerdictMap verdicts;
    verdicts[FindingKey::of(f)] = LLMVerdict{Verdict::Confirmed, 9, 0.9f, "line\nbreak\u202d", ""};
    // "d/\u{1b}[2J.py:1" is 16 characters as written.
    EXPECT_EQ(render(r, Severity::Warn, &verdicts),
              "WARN      d/\\u{1b}[2J.py:1" + std::string(16, ' ') + ":\n" + kTen +
                  "install-hook-shellout run \\u{202e}\\u{2066}x\\u{2069}\\u{7f}\\u{85}\\u{9}\\u{a}\\u{d} "
                  "\\u{200e}\\u{200f}\\u{61c} end\n" + kTen +
                  "llm [9/confirmed  90%] line\\u{a}break\\u{202d}\n"
                  "\n"
                  "1 findings (0 critical, 1 warn, 0 info) in 1 files\n"
                  "diff base: ref\\u{7}\n");

    // Characters next to the escaped ranges are written as they are, and a
    // NUL is escaped too.
    Finding g = make_finding("g.py", 0, 1, Severity::Warn, SignalKind::LongLine,
                             std::string("\u00a0\u2029\u202f\u2065\u206a\u200d\u2010\u061b\u061d~ ") + '\0' + "!");
    // Index 1 is the message line; NO-BREAK SPACE, ZERO WIDTH JOINER and the neighbours of each
    // escaped range pass through unchanged.
    EXPECT_EQ(lines_of(render(result_of({g}, 1)))[1],
              kTen + "long-line \u00a0\u2029\u202f\u2065\u206a\u200d\u2010\u061b\u061d~ \\u{0}!");
}

TEST(HumanReport, StopsAtTheFirstWriteError) {
    // Writes to /dev/full fail with no space left, so the first flush that reaches it yields an
    // error.
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "/dev/full not available";
    // A message larger than the writer's buffer makes the second line's write
    // reach the device, which refuses it.
    ScanResult r = result_of({make_finding("a.py", 0, 1, Severity::Warn, SignalKind::LongLine,
                                           std::string(100000, 'x'))},
                             1);
    Status st;
    {
        // The writer lives only in this block, so it is destroyed before the descriptor it writes
        // to is closed.
        Writer out(fd);
        st = reporter::human::render(r, Severity::Warn, nullptr, out);
    }
    ::close(fd);
    // An error status must carry a non-empty outermost message describing the failure.
    ASSERT_FALSE(st.has_value());
    EXPECT_FALSE(st.error().outermost().empty());
}

}  // namespace
}  // namespace tarnwick
