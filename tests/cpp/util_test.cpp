/*
 * Checks the shared helpers against fixed inputs whose expected values spell out each helper's
 * contract. It covers offset-to-line lookup, byte windows that repair cut UTF-8, validation and
 * decoding of UTF-8, ordering of paths by component, shortest float text, and buffered writing.
 * Each test builds its input, calls one helper and compares the result exactly.
 */
#include <gtest/gtest.h>

#include "util.hpp"

using namespace tarnwick;

TEST(LineIndex, LocatesOffsets) {
    struct Case {
        std::string text;
        uint64_t offset, line, col;
    } cases[] = {
        {"a\nb\n", 0, 1, 1}, {"a\nb\n", 1, 1, 2}, {"a\nb\n", 2, 2, 1}, {"a\nb\n", 4, 3, 1},
        {"a\nb\n", 99, 3, 1}, {"", 0, 1, 1},     {"", 7, 1, 1},       {"x\r\ny", 3, 2, 1},
        {"x\r\ny", 1, 1, 2},
    };
    for (const auto& c : cases) {
        auto idx = LineIndex::build(c.text);
        auto pos = idx.locate(c.offset);
        EXPECT_EQ(pos.line, c.line) << c.text << " @" << c.offset;
        EXPECT_EQ(pos.col, c.col) << c.text << " @" << c.offset;
    }
    auto idx = LineIndex::build("a\nb\n");
    EXPECT_EQ(idx.line_starts, (std::vector<uint64_t>{0, 2, 4}));
}

// In the 200-byte text, centre 60 and width 100 give the bytes from 10 for 100; width 101 gives
// the same 100 bytes. A centre past the end gives an empty snippet.
TEST(Snippet, WindowsAndLossyEdges) {
    EXPECT_EQ(util::snippet_around("0123456789", 3, 100), "0123456789");
    std::string text(200, 'a');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(util::snippet_around(text, 60, 100), text.substr(10, 100));
    EXPECT_EQ(util::snippet_around(text, 60, 101), text.substr(10, 100));
    // A window that starts inside a 3-byte character shows one U+FFFD per cut continuation byte.
    std::string euro = "\xE2\x82\xAC";
    std::string t = "ab" + euro + "cd";
    EXPECT_EQ(util::snippet_around(t, 4, 2), "\xEF\xBF\xBD\xEF\xBF\xBD");  // window [3,5): two cut continuation bytes
    EXPECT_EQ(util::lossy_utf8("\x82\xAC"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // A window that ends after the first two bytes of a 3-byte character ends with one U+FFFD.
    EXPECT_EQ(util::lossy_utf8("x\xE2\x82"), "x\xEF\xBF\xBD");
    EXPECT_EQ(util::snippet_around("abc", 10, 4), "");
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(util::is_utf8(""));
    EXPECT_TRUE(util::is_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
    EXPECT_FALSE(util::is_utf8("\xC0\x80"));          // overlong
    EXPECT_FALSE(util::is_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(util::is_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(util::is_utf8("\xF0"));              // truncated at the end
    EXPECT_EQ(util::lossy_utf8("a\xF0\x9F\x98z"), "a\xEF\xBF\xBDz");  // maximal subpart -> one U+FFFD
}

// Paths compare component by component, not as raw strings. In raw bytes "/" sorts after "-", yet
// "a" sorts before "a-b" as a component. Empty and inner "." components are ignored.
TEST(Paths, ComponentOrder) {
    using util::compare_paths;
    EXPECT_TRUE(compare_paths("proj/a/b.py", "proj/a-b.py") < 0);
    EXPECT_TRUE(compare_paths("proj/a-b.py", "proj/a.b/c.py") < 0);
    EXPECT_TRUE(compare_paths("proj/a", "proj/a/b") < 0);
    EXPECT_TRUE(compare_paths("proj//a.py", "proj/./a.py") == 0);
    EXPECT_TRUE(compare_paths("proj/a.py", "proj//a.py") == 0);
    EXPECT_TRUE(compare_paths("/x", "./x") < 0);
    EXPECT_TRUE(compare_paths("./x", "../x") < 0);
    EXPECT_TRUE(compare_paths("../x", "a/x") < 0);
    EXPECT_TRUE(compare_paths("a/\x7f", "a/\xc3\xa9") < 0);  // bytes compare unsigned
    EXPECT_TRUE(compare_paths("./a", "a") != 0);               // a leading "." counts
}

// Integers keep ".0", and small or large values use an exponent with no plus sign or padding, as
// in 1e-7 and 3e30.
TEST(FloatText, ShortestRoundTrip) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.85f, "0.85"}, {0.0f, "0.0"},  {1.0f, "1.0"},   {0.5f, "0.5"},        {0.7f, "0.7"},
        {1.25f, "1.25"}, {100.0f, "100.0"}, {1e-7f, "1e-7"}, {1.5e-7f, "1.5e-7"}, {0.0001f, "0.0001"},
        {-2.5f, "-2.5"}, {3e30f, "3e30"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::format_f32(c.value), c.text);
}

// The sink is read only after w leaves scope, so the test does not depend on when buffered bytes
// reach the string.
TEST(Writer, StringSink) {
    std::string sink;
    {
        Writer w(&sink);
        ASSERT_TRUE(w.write("ab"));
        ASSERT_TRUE(w.write("c"));
    }
    EXPECT_EQ(sink, "abc");
}

// The write is only buffered and succeeds; the failure on descriptor -1 shows up at flush.
TEST(Writer, ClosedDescriptorFails) {
    Writer w(-1);
    ASSERT_TRUE(w.write("x"));
    EXPECT_FALSE(w.flush());
}

// next_code_point advances i itself. The lone 0xFF byte yields one U+FFFD and consumes one byte,
// so z is still read.
TEST(Utf8, CodePointsAndPrintable) {
    std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xFFz";
    size_t i = 0;
    std::vector<char32_t> cps;
    while (i < text.size()) cps.push_back(util::next_code_point(text, i));
    EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0xE9, 0x1F600, 0xFFFD, U'z'}));
    for (char32_t c : {U' ', U'a', char32_t(0xE9), char32_t(0x1F600)}) EXPECT_TRUE(util::is_printable(c)) << uint32_t(c);
    for (char32_t c : {char32_t(0x0A), char32_t(0x7F), char32_t(0x202E), char32_t(0x200B), char32_t(0xE0041),
                       char32_t(0xE000), char32_t(0x2028), char32_t(0x00A0),
                       char32_t(0x0378)})
        EXPECT_FALSE(util::is_printable(c)) << uint32_t(c);
}
