// A file can make millions of findings, so the findings of one file share
// their path and are sorted without a second copy of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "scan.hpp"

using namespace tarnwick;

TEST(FindingMemory, FindingsOfAFileShareOnePath) {
    // Raw findings (bidi controls, a long line), token findings and AST findings.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "x = '\xE2\x80\xAE' + 'ev' + 'al'\n";
    text += "exec(compile(x, 'f', 'exec'))\n" + std::string(600, 'y') + "\n";
    auto analysis = scan::analyze_contents("deep/enough/to/leave/the/small/string/buffer/a.py", text, ScanOptions{});
    ASSERT_TRUE(analysis);
    ASSERT_GT(analysis->findings.size(), 200u);
    std::set<const Path*> copies;
    std::set<PassKind> passes;
    for (const Finding& f : analysis->findings) {
        EXPECT_EQ(f.path, analysis->path);
        copies.insert(&f.path.get());
        passes.insert(f.pass);
    }
    EXPECT_EQ(passes.size(), 3u);
    EXPECT_LE(copies.size(), 3u);  // at most one for each pass
}

TEST(FindingMemory, SharedPathReadsLikeAPath) {
    SharedPath none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none, Path());
    SharedPath a = Path("dir/a.py");
    SharedPath b = a;
    EXPECT_EQ(&a.get(), &b.get());
    EXPECT_EQ(a, SharedPath("dir/a.py"));  // equal by value too
    EXPECT_FALSE(a == SharedPath("dir/b.py"));
    const Path& as_path = a;
    EXPECT_EQ(as_path.filename(), "a.py");
    EXPECT_STREQ(a.c_str(), "dir/a.py");
}

// The permutation sort agrees with a stable sort of the records, ties included.
TEST(FindingMemory, SortIsStableByOffsetThenKindText) {
    std::mt19937 rng(3);
    for (size_t n : {0, 1, 2, 7, 100, 5000}) {
        std::vector<Finding> findings(n);
        for (size_t i = 0; i < n; ++i) {
            findings[i].byte_offset = rng() % (n / 4 + 1);
            findings[i].kind = static_cast<SignalKind>(rng() % 4 * 10);  // kinds whose texts do not sort by number
            findings[i].message = std::to_string(i);
        }
        std::vector<Finding> want = findings;
        std::stable_sort(want.begin(), want.end(), [](const Finding& a, const Finding& b) {
            if (a.byte_offset != b.byte_offset) return a.byte_offset < b.byte_offset;
            return as_str(a.kind) < as_str(b.kind);
        });
        scan::sort_findings(findings);
        ASSERT_EQ(findings.size(), want.size());
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(findings[i].message, want[i].message) << n << " at " << i;
    }
}
