#include <gtest/gtest.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"
#include "scan.hpp"

using namespace tarnwick;
using namespace tarnwick::ast;

namespace {

// Reference pre-order over ts_node_child, fine for the small trees here.
void reference_preorder(TSNode node, int depth, std::vector<std::pair<TSNode, int>>& out) {
    out.emplace_back(node, depth);
    for (uint32_t i = 0; i < ts_node_child_count(node); ++i) reference_preorder(ts_node_child(node, i), depth + 1, out);
}

}  // namespace

// The cursor lists the same children as ts_node_child, hidden rules
// flattened, anonymous tokens, comments and ERROR subtrees included, and the
// walk visits them in pre-order with the flags of their ancestors.
TEST(AstToolkit, WalkMatchesChildIndexPreorder) {
    struct Sample {
        const TSLanguage* (*grammar)();
        const char* text;
    } samples[] = {
        {tree_sitter_python, "import os  # c\ndef f(a, *b, **c):\n    return [x for x in a if x](1)\nf(1,, 2\n"},
        {tree_sitter_bash, "for f in *; do echo \"$f ${x:-y}\" | tr a b; done\ncat <<EOF\nx\nEOF\n"},
        {tree_sitter_c, "#define X(a) a\nint main(void) { return X(1) + ; }\n"},
        {tree_sitter_typescript, "const f = (a: number): string => `${a}`; if (x) {\n"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.text);
        ParsedText parsed = parse_text(s.grammar(), s.text);
        ASSERT_TRUE(parsed.tree);
        std::vector<std::pair<TSNode, int>> expected;
        reference_preorder(parsed.root(), 0, expected);
        std::vector<std::pair<TSNode, int>> seen;
        walk(parsed.root(), 0, [&](TSNode node, int depth) {
            seen.emplace_back(node, depth);
            return depth + 1;
        });
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(ts_node_eq(seen[i].first, expected[i].first)) << i;
            EXPECT_EQ(seen[i].second, expected[i].second) << i;
        }
    }
}

TEST(AstToolkit, ParseNotes) {
    EXPECT_EQ(parse_text(tree_sitter_python(), "").note, std::nullopt);
    EXPECT_EQ(parse_text(tree_sitter_python(), "x = (\n").note, "tree-sitter: partial parse (errors present)");
    // A parser without a language gives no tree.
    ParsedText none = parse_text(nullptr, "x = 1\n");
    EXPECT_FALSE(none.tree);
    EXPECT_EQ(none.note, "tree-sitter: parse returned None");
    // The reader hands over exactly the view's bytes, not what follows them.
    const std::string buffer = "x = 1\n(";
    EXPECT_EQ(parse_text(tree_sitter_python(), std::string_view(buffer).substr(0, 6)).note, std::nullopt);
}

TEST(AstToolkit, NodeTextAndKinds) {
    const std::string source = "ab\xff = 1\nok = 'x'\n";
    ParsedText parsed = parse_text(tree_sitter_python(), source);
    ASSERT_TRUE(parsed.tree);
    constexpr std::array<std::string_view, 4> names = {"", "identifier", "=", "ERROR"};
    KindTable kinds(tree_sitter_python(), names);
    std::vector<std::string> identifiers;
    int equals = 0;
    walk(parsed.root(), 0, [&](TSNode node, int) {
        if (kinds.of(node) == 1) identifiers.push_back("[" + std::string(node_text(node, source)) + "]");
        if (kinds.of(node) == 2) ++equals;
        // ERROR nodes carry a symbol outside the grammar's table.
        if (std::string_view(ts_node_type(node)) == "ERROR") EXPECT_EQ(kinds.of(node), 0);
        return 0;
    });
    EXPECT_EQ(equals, 2);
    ASSERT_FALSE(identifiers.empty());
    EXPECT_EQ(identifiers.back(), "[ok]");
    // A node whose bytes are not UTF-8 reads as empty.
    const TSNode first = ts_node_named_descendant_for_byte_range(parsed.root(), 0, 3);
    EXPECT_EQ(node_bytes(first, source).substr(0, 2), "ab");
    EXPECT_EQ(node_text(first, source), "");
    EXPECT_FALSE(node_text_is(first, source, "ab"));
}

TEST(AstToolkit, ParseBudget) {
    // A cost of nothing takes no share.
    ParseBudgetTicket small = ParseBudgetTicket::acquire(0);
    EXPECT_EQ(small.bytes(), 0u);
    EXPECT_EQ(parse_budget_in_use(), 0u);

    // A cost larger than the whole budget proceeds when nothing else is held...
    ParseBudgetTicket huge = ParseBudgetTicket::acquire(3 * kParseBudgetBytes);
    EXPECT_EQ(parse_budget_in_use(), 3 * kParseBudgetBytes);

    // ...and holds back everything else until it is released.
    std::atomic<bool> admitted = false;
    std::atomic<bool> tried = false;
    std::thread other([&] {
        EXPECT_FALSE(ParseBudgetTicket::try_acquire(1).has_value());
        tried = true;
        ParseBudgetTicket ticket = ParseBudgetTicket::acquire(1);
        admitted = true;
    });
    while (!tried) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(admitted);
    {
        // The holder itself is never made to wait, and its share covers what
        // it parses meanwhile.
        ParseBudgetTicket nested = ParseBudgetTicket::acquire(kParseBudgetBytes);
        EXPECT_EQ(nested.bytes(), 0u);
        auto tried_nested = ParseBudgetTicket::try_acquire(kParseBudgetBytes);
        ASSERT_TRUE(tried_nested.has_value());
        EXPECT_EQ(tried_nested->bytes(), 0u);
        EXPECT_EQ(parse_budget_in_use(), 3 * kParseBudgetBytes);
    }
    EXPECT_FALSE(admitted);
    ParseBudgetTicket moved = std::move(huge);
    EXPECT_EQ(huge.bytes(), 0u);
    moved = ParseBudgetTicket();
    other.join();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(parse_budget_in_use(), 0u);
}

// Shares that fit together are admitted together without waiting; one that
// does not fit is refused to the caller that cannot wait, and so is everyone
// while a waiting caller is in line (it would otherwise be starved).
TEST(AstToolkit, ParseBudgetTryAcquire) {
    std::thread([] {
        auto half = ParseBudgetTicket::try_acquire(kParseBudgetBytes / 2);
        ASSERT_TRUE(half.has_value());
        std::thread([] {
            auto quarter = ParseBudgetTicket::try_acquire(kParseBudgetBytes / 4);
            ASSERT_TRUE(quarter.has_value());
            EXPECT_EQ(parse_budget_in_use(), kParseBudgetBytes / 4 * 3);
            std::thread([] {
                EXPECT_FALSE(ParseBudgetTicket::try_acquire(kParseBudgetBytes / 2).has_value());
                auto fits = ParseBudgetTicket::try_acquire(kParseBudgetBytes / 4);
                ASSERT_TRUE(fits.has_value());
                EXPECT_EQ(fits->bytes(), kParseBudgetBytes / 4);
            }).join();

            std::atomic<bool> admitted = false;
            std::thread waiter([&] {
                ParseBudgetTicket ticket = ParseBudgetTicket::acquire(kParseBudgetBytes / 2);
                admitted = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::thread([] { EXPECT_FALSE(ParseBudgetTicket::try_acquire(1).has_value()); }).join();
            quarter.reset();
            waiter.join();
            EXPECT_TRUE(admitted);
        }).join();
    }).join();
    EXPECT_EQ(parse_budget_in_use(), 0u);
}

// The runtime's allocator hooks, which ts_set_allocator sets.
extern "C" {
extern void* (*ts_current_malloc)(size_t);
extern void* (*ts_current_calloc)(size_t, size_t);
extern void* (*ts_current_realloc)(void*, size_t);
extern void (*ts_current_free)(void*);
}

namespace {

// The most bytes a tree-sitter parse holds at once, counted through the
// runtime's allocator hooks (which forward to malloc).
std::atomic<int64_t> live_bytes = 0;
std::atomic<int64_t> peak_bytes = 0;

void count(int64_t delta) {
    const int64_t now = live_bytes.fetch_add(delta) + delta;
    int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}
void* counting_malloc(size_t n) {
    void* p = std::malloc(n);
    if (p) count(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}
void* counting_calloc(size_t n, size_t size) {
    void* p = std::calloc(n, size);
    if (p) count(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}
void* counting_realloc(void* old, size_t n) {
    const int64_t before = old ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
    void* p = std::realloc(old, n);
    if (p) count(static_cast<int64_t>(malloc_usable_size(p)) - before);
    return p;
}
void counting_free(void* p) {
    if (p) count(-static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}

// The parser lives within the swap as well: the toolkit's allocator need not
// be malloc, and no block may cross from one heap to the other.
uint64_t peak_parse_memory(const TSLanguage* language, const std::string& text) {
    // The toolkit's own counting allocator comes back afterwards.
    auto* const previous_malloc = ts_current_malloc;
    auto* const previous_calloc = ts_current_calloc;
    auto* const previous_realloc = ts_current_realloc;
    auto* const previous_free = ts_current_free;
    ts_set_allocator(counting_malloc, counting_calloc, counting_realloc, counting_free);
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, language);
    live_bytes = 0;
    peak_bytes = 0;
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
    ts_tree_delete(tree);
    const uint64_t peak = static_cast<uint64_t>(peak_bytes.load());
    ts_parser_delete(parser);
    ts_set_allocator(previous_malloc, previous_calloc, previous_realloc, previous_free);
    return peak;
}

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

// The budget meters what a parse really holds: the estimate covers the peak
// memory of parses of ordinary and of hostile shapes, and is nothing for a
// small text.
TEST(AstToolkit, ParseCostCoversWhatTheParseHolds) {
    EXPECT_EQ(parse_cost(std::string(kParseBudgetUnmetered - 1, '(')), 0u);
    // Closing brackets before any opening one do not hide the nesting after them.
    EXPECT_EQ(parse_cost(std::string(1 << 17, ')') + std::string(1 << 17, '(')), (uint64_t(1) << 18) * 320);
    // The estimate turns high at a nesting of 256: brackets, or a run of
    // prefix operators that blanks do not end and anything else does.
    const std::string pad(kParseBudgetUnmetered, 'x');
    struct Threshold {
        std::string text;
        uint64_t per_byte;
    };
    const Threshold thresholds[] = {
        {pad + std::string(255, '[') + std::string(300, ']'), 160},
        {pad + std::string(256, '{') + std::string(300, '}'), 320},
        {pad + repeat("(x)", 300), 160},
        {pad + std::string(255, '!') + "x" + std::string(255, '-'), 160},
        {pad + repeat("! ", 128) + repeat("~\t", 128), 320},
        {pad + repeat("*\n", 255) + "(" + repeat("&\r", 255), 160},
        {pad + repeat("+ ", 255) + "\n+x", 320},
        {std::string(255, '(') + pad + std::string(255, ')') + std::string(256, '&'), 320},
    };
    for (const Threshold& t : thresholds)
        EXPECT_EQ(parse_cost(t.text), t.text.size() * t.per_byte) << t.text.substr(kParseBudgetUnmetered, 40);

    const size_t depth = 1 << 16;
    struct Case {
        const char* what;
        const TSLanguage* language;
        std::string text;
    };
    const Case cases[] = {
        {"flat python", tree_sitter_python(), repeat("def f(a, b):\n    return g(a)[b] + {'k': [1, 2]}\n", 3000)},
        {"nested python calls", tree_sitter_python(), "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n"},
        {"nested python lists", tree_sitter_python(), "x = " + repeat("[1, ", depth) + std::string(depth, ']') + "\n"},
        {"unclosed python", tree_sitter_python(), "x = " + std::string(2 * depth, '(') + "\n"},
        {"nested javascript", tree_sitter_typescript(), "x = " + repeat("{a: [", depth / 2) + repeat("]}", depth / 2) + ";\n"},
        {"minified javascript", tree_sitter_typescript(), repeat("function a(b){return b.c(d,e)?f[g]:h({i:j})}", 4000)},
        {"nested bash", tree_sitter_bash(), "echo " + repeat("$(", depth) + "x" + std::string(depth, ')') + "\n"},
        {"nested c", tree_sitter_c(), "int x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";\n"},
        {"many statements of c", tree_sitter_c(), repeat("int f(int a) { return a * (a + 1); }\n", 4000)},
        // Nesting without brackets.
        {"python not chain", tree_sitter_python(), "x = " + repeat("not ", depth) + "1\n"},
        {"python lambda chain", tree_sitter_python(), "x = " + repeat("lambda:", depth) + "1\n"},
        {"python conditional chain", tree_sitter_python(), "x = " + repeat("a if b else ", depth / 4) + "c\n"},
        {"python sum", tree_sitter_python(), "x = " + repeat("1+", depth) + "1\n"},
        {"javascript arrow chain", tree_sitter_typescript(), "x = " + repeat("a=>", depth) + "1;\n"},
        {"javascript unclosed template", tree_sitter_typescript(), "x = " + repeat("`${", depth) + "\n"},
        {"bash negation chain", tree_sitter_bash(), std::string(depth, '!') + " true\n"},
        {"javascript spaced unary chain", tree_sitter_typescript(), "x = " + repeat("- ", depth) + "1;\n"},
        {"c spaced unary chain", tree_sitter_c(), "int x = " + repeat("! ", depth) + "1;\n"},
        {"python unary chain", tree_sitter_python(), "x = " + std::string(depth, '-') + "1\n"},
        {"javascript unary chain", tree_sitter_typescript(), "x = " + std::string(depth, '!') + "1;\n"},
        {"javascript mixed unary chain", tree_sitter_typescript(), "x = " + repeat("!~-+", depth / 4) + "1;\n"},
        {"c pointer chain", tree_sitter_c(), "int x = " + std::string(depth, '*') + "p;\n"},
        {"c address and unary chain", tree_sitter_c(), "int x = " + repeat("!&*~", depth / 4) + "p;\n"},
        {"bash nested if", tree_sitter_bash(), repeat("if a;then ", depth / 4) + repeat("fi;", depth / 4) + "\n"},
    };
    for (const Case& c : cases) {
        const uint64_t cost = parse_cost(c.text);
        const uint64_t peak = peak_parse_memory(c.language, c.text);
        EXPECT_GE(cost, peak) << c.what << ": " << c.text.size() << " bytes";
    }
}

// A cancelled parse leaves nothing behind for the next one on its thread, of
// the same grammar or another.
TEST(AstToolkit, ParserReuseAfterCancelledParse) {
    const std::string python = repeat("x = f(a)[b]\n", 20000);
    const std::string bash = "echo ok\n";
    auto expect_parsed = [](const TSLanguage* language, const std::string& text, std::string_view root) {
        ParsedText parsed = parse_text(language, text);
        ASSERT_NE(parsed.tree, nullptr);
        EXPECT_EQ(parsed.note, std::nullopt);
        EXPECT_EQ(std::string_view(ts_node_type(parsed.root())), root);
        EXPECT_EQ(ts_node_end_byte(parsed.root()), text.size());
    };
    for (int round = 0; round < 2; ++round) {
        {
            // Under the reduced allowance the error recovery on this text
            // is given up.
            ParseAccount account{.reduced = true};
            ParseAccountScope scope(&account);
            const std::string text = repeat("x(){}\n", 2000);
            ParsedText parsed = parse_text(tree_sitter_c(), text);
            EXPECT_EQ(parsed.tree, nullptr);
            EXPECT_EQ(parsed.note, std::string(kNoteParseReturnedNone));
            // The work lost is counted.
            EXPECT_GT(account.lost, parse_allowance(text.size(), true));
            EXPECT_EQ(account.lost, parsed.work);
            EXPECT_TRUE(account.past_reduced);
        }
        expect_parsed(tree_sitter_python(), python, "module");
        expect_parsed(tree_sitter_bash(), bash, "program");
        // Two parses alive at once on one thread get two parsers.
        ParsedText outer = parse_text(tree_sitter_python(), python);
        expect_parsed(tree_sitter_python(), "y = 1\n", "module");
        EXPECT_EQ(ts_node_end_byte(outer.root()), python.size());
    }
}

// An unfinished shell pipeline makes the error recovery merge one more path
// into the parse stack at each stage; popping them all at the end of the
// input copied every path, memory growing with the square of the text, in
// one step of the parse (gigabytes for 128 KB). It now grows linearly.
TEST(AstToolkit, MergedStackPathsCostLinearMemory) {
    const auto pipe = [](size_t stages) { return "sh | " + repeat("a | ", stages); };
    const uint64_t small = peak_parse_memory(tree_sitter_bash(), pipe(2000));
    const uint64_t large = peak_parse_memory(tree_sitter_bash(), pipe(8000));
    EXPECT_LT(large, 6 * small) << small << " then " << large;
}

// A parse that holds more memory than its cap is given up like one out of
// time, and the thread's count of what tree-sitter holds goes back to where
// it was once trees and parsers are freed.
TEST(AstToolkit, ParseMemoryCap) {
    EXPECT_EQ(parse_memory_cap(0), kParseMemoryFloor);
    EXPECT_EQ(parse_memory_cap(kParseMemoryFloor), 4 * kParseMemoryFloor);
    // Texts above the floor that hold the most per byte: deep nesting, and a
    // long pipeline (about 470 bytes per byte, three times its estimate).
    const std::string nested = "x = " + std::string(1 << 20, '(') + "1" + std::string(1 << 20, ')') + "\n";
    const std::string pipeline = "curl x" + repeat(" | cat", 100000) + " | sh\n";
    for (const auto& [language, text] : {std::pair{tree_sitter_python(), &nested}, {tree_sitter_bash(), &pipeline}}) {
        const uint64_t peak = peak_parse_memory(language, *text);
        EXPECT_GT(peak, kParseMemoryFloor);
        EXPECT_GE(parse_memory_cap(parse_cost(*text)), peak + peak / 4);
    }

    const int64_t before = parse_memory_held();
    // The error recovery keeps every stage's stack version alive to the end.
    const std::string pipe = "sh | " + repeat("a | ", 2000);
    ASSERT_GT(peak_parse_memory(tree_sitter_bash(), pipe), uint64_t(2) << 20);
    {
        ParsedText capped = parse_text(tree_sitter_bash(), pipe, 1u << 20);
        EXPECT_EQ(capped.tree, nullptr);
        EXPECT_EQ(capped.note, std::string(kNoteParseReturnedNone));
        // The thread then parses the same text under its own cap, and other
        // texts as before.
        capped.parser.reset();
        ParsedText whole = parse_text(tree_sitter_bash(), pipe);
        ASSERT_NE(whole.tree, nullptr);
        EXPECT_EQ(ts_node_end_byte(whole.root()), pipe.size());
        ParsedText small = parse_text(tree_sitter_bash(), "echo ok\n", 1u << 20);
        ASSERT_NE(small.tree, nullptr);
        EXPECT_EQ(small.note, std::nullopt);
    }
    // Trees and parsers are freed: nothing of theirs remains.
    EXPECT_EQ(parse_memory_held(), before);
    // Every allocation is counted as it is freed, through malloc, calloc and
    // realloc alike.
    std::thread([&] {
        const int64_t start = parse_memory_held();
        TSParser* parser = ts_parser_new();
        ts_parser_set_language(parser, tree_sitter_bash());
        TSTree* tree = ts_parser_parse_string(parser, nullptr, pipe.data(), static_cast<uint32_t>(pipe.size()));
        EXPECT_GT(parse_memory_held(), start);
        ts_tree_delete(tree);
        ts_parser_delete(parser);
        EXPECT_EQ(parse_memory_held(), start);
    }).join();
}

// Whether a parse fits its memory cap depends on the text alone, not on what
// its thread parsed before: a parser that has parsed already holds arrays
// grown to what that parse needed, which a parse of the next text would then
// not ask for, and which file a worker parses after which changes from one
// run of a scan to the next.
TEST(AstToolkit, ParseMemoryCapIsTheSameAfterOtherParses) {
    const std::string text = repeat("int f(int a) { return g(a, (a + 1) * 2); }\n", 200);
    const std::string pipe = "sh | " + repeat("a | ", 2000);
    const std::string stall = repeat("x(){}\n", 2000);
    const auto fits = [&](uint64_t cap, const std::function<void()>& before) {
        bool parsed = false;
        std::thread([&] {
            before();
            parsed = parse_text(tree_sitter_c(), text, cap).tree != nullptr;
        }).join();
        return parsed;
    };
    // The largest cap the text does not fit on a thread that parsed nothing.
    uint64_t over = 0, fit = uint64_t(64) << 20;
    ASSERT_TRUE(fits(fit, [] {}));
    while (fit - over > 1) {
        const uint64_t mid = over + (fit - over) / 2;
        (fits(mid, [] {}) ? fit : over) = mid;
    }
    const std::pair<const char*, std::function<void()>> befores[] = {
        {"a parse of the same grammar", [&] { parse_text(tree_sitter_c(), text); }},
        {"a parse given up", [&] {
             ParseAccount account{.reduced = true};
             ParseAccountScope scope(&account);
             parse_text(tree_sitter_c(), stall);
         }},
        {"a parse of another grammar", [&] { parse_text(tree_sitter_bash(), pipe); }},
    };
    for (const auto& [what, before] : befores) {
        EXPECT_FALSE(fits(over, before)) << what;
        EXPECT_TRUE(fits(fit, before)) << what;
    }
}

TEST(AstToolkit, ParseAllowance) {
    EXPECT_EQ(parse_allowance(0), kParseWorkBase);
    EXPECT_EQ(parse_allowance(1000), kParseWorkBase + 1000 * kParseWorkPerByte);
    EXPECT_EQ(parse_allowance(1000, true), kParseWorkReducedBase + 1000 * kParseWorkReducedPerByte);
    // The reduced allowance is below the full one for every size, and the
    // largest text the scan reads does not overflow either.
    for (uint64_t bytes : {uint64_t(0), uint64_t(1), uint64_t(1) << 20, uint64_t(std::numeric_limits<uint32_t>::max())})
        EXPECT_LT(parse_allowance(bytes, true), parse_allowance(bytes)) << bytes;
    EXPECT_LT(parse_allowance(std::numeric_limits<uint32_t>::max()), std::numeric_limits<uint64_t>::max() / kParseBackstopNsPerUnit);
}

// The work of a parse depends on the text and the grammar only: the same
// count on any thread, from a fresh parser or from one whose last parse was
// given up in the middle (whose lexer had counted characters the parser had
// not yet taken).
TEST(AstToolkit, ParseWorkIsTheSameForTheSameText) {
    const std::string python = repeat("def f(a, b):\n    return g(a)[b] + {'k': [1, 2]}\n", 300);
    const std::string stall = repeat("x(){}\n", 2000);
    const uint64_t alone = parse_text(tree_sitter_python(), python).work;
    ASSERT_GT(alone, python.size());
    for (int round = 0; round < 3; ++round) {
        {
            ParseAccount account{.reduced = true};
            ParseAccountScope scope(&account);
            ASSERT_EQ(parse_text(tree_sitter_c(), stall).tree, nullptr);
        }
        ParsedText parsed = parse_text(tree_sitter_python(), python);
        ASSERT_NE(parsed.tree, nullptr);
        EXPECT_EQ(parsed.work, alone);
        std::thread([&] { EXPECT_EQ(parse_text(tree_sitter_python(), python).work, alone); }).join();
    }
}

// Work whose cost grows with the input within one parse operation is
// counted: the error recovery on `x(){}` repeated summarizes an ERROR node
// that grows by a few children at each step, so its work grows with the
// square of the text, and a text that would run for seconds within an
// allowance counted in operations is given up at its work allowance.
TEST(AstToolkit, ParseWorkCountsWorkThatGrowsWithTheInput) {
    const uint64_t small = parse_text(tree_sitter_c(), repeat("x(){}\n", 1000)).work;
    const uint64_t large = parse_text(tree_sitter_c(), repeat("x(){}\n", 4000)).work;
    EXPECT_GT(large, 8 * small) << small << " then " << large;
    // An unterminated regular expression class, rescanned to the end of the
    // text at every position.
    const uint64_t lexed = parse_text(tree_sitter_typescript(), repeat("/[", 2000)).work;
    EXPECT_GT(lexed, uint64_t(2000) * 2000) << lexed;
    // Unfinished heredocs, which the bash scanner walks before every later
    // token once they no longer fit its saved state.
    const auto heredocs = [](size_t count) { return repeat("cat <<A && ", count) + "x\n"; };
    const uint64_t few = parse_text(tree_sitter_bash(), heredocs(2000)).work;
    const uint64_t many = parse_text(tree_sitter_bash(), heredocs(8000)).work;
    EXPECT_GT(many, 8 * few) << few << " then " << many;

    const std::string text = repeat("x(){}\n", 18000);
    ParsedText parsed = parse_text(tree_sitter_c(), text);
    EXPECT_EQ(parsed.tree, nullptr);
    EXPECT_EQ(parsed.note, std::string(kNoteParseReturnedNone));
    // Given up at the first progress report past the allowance.
    EXPECT_GT(parsed.work, parse_allowance(text.size()));
    EXPECT_LT(parsed.work, parse_allowance(text.size()) + parse_allowance(text.size()) / 10);
}

// The memory a parse holds is counted in bytes asked for, whatever the heap
// rounds a block up to: the same count in every build.
TEST(AstToolkit, ParseMemoryCountsBytesAskedFor) {
    const int64_t before = parse_memory_held();
    void* a = ts_current_malloc(1);
    EXPECT_EQ(parse_memory_held() - before, 1);
    void* b = ts_current_calloc(3, 7);
    EXPECT_EQ(parse_memory_held() - before, 22);
    EXPECT_EQ(static_cast<unsigned char*>(b)[20], 0);
    a = ts_current_realloc(a, 1000);
    EXPECT_EQ(parse_memory_held() - before, 1021);
    static_cast<char*>(a)[999] = 'x';
    ts_current_free(a);
    ts_current_free(b);
    ts_current_free(nullptr);
    EXPECT_EQ(parse_memory_held(), before);
}

// Once a scan has lost its limit of work to given-up parses, small ordinary
// files are still parsed whole: a tree of stalling files must not switch the
// AST pass off for the small files that follow them.
TEST(AstToolkit, SmallTextsParseUnderTheReducedAllowance) {
    ParseAccount account{.reduced = true};
    ParseAccountScope scope(&account);
    struct Case {
        const TSLanguage* language;
        std::string text;
    };
    const Case cases[] = {
        {tree_sitter_python(), repeat("import os\nexec(os.environ['X'])\n", 12)},
        {tree_sitter_c(), "#include <stdio.h>\nint main(void) { return system(getenv(\"X\")); }\n"},
        {tree_sitter_bash(), "eval \"$X\"\n"},
        {tree_sitter_python(), "x = 1\n"},
        {tree_sitter_typescript(), repeat("function a(b){return b.c(d,e)?f[g]:h({i:j})}", 20)},
    };
    for (const Case& c : cases) {
        ParsedText parsed = parse_text(c.language, c.text);
        ASSERT_NE(parsed.tree, nullptr) << c.text;
        EXPECT_EQ(ts_node_end_byte(parsed.root()), c.text.size());
        EXPECT_LT(parsed.work, parse_allowance(c.text.size(), true) / 4) << c.text;
    }
    EXPECT_EQ(account.lost, 0u);
    EXPECT_FALSE(account.past_reduced);
}

TEST(AstDispatch, DocumentsAreNotParsed) {
    for (Language lang : {Language::Text, Language::Markdown, Language::Yaml, Language::Rst}) {
        AstOutput out = ast::analyze("doc", "exec(code) ((( `", lang);
        EXPECT_TRUE(out.findings.empty());
        EXPECT_EQ(out.parse_error, std::nullopt);
        EXPECT_FALSE(out.unsafe_present);
    }
}

TEST(AstDispatch, CodeLanguagesGetTheirParseNote) {
    struct Case {
        const char* path;
        Language lang;
        const char* text;
        bool partial;
    } cases[] = {
        {"a.sh", Language::Bash, "echo \"unclosed\n", true},
        {"a.sh", Language::Bash, "", false},
        {"a.c", Language::C, "int main(void) { return 0; }\n", false},
        {"a.rs", Language::Rust, "unsafe fn main() { }\n", false},
        {"a.py", Language::Python, "\xff\xfe = 1\n", true},
        // TSX only for the lower-case extensions tsx and jsx.
        {"app.jsx", Language::JavaScript, "const a = <div>hi</div>;\n", false},
        {"view.tsx", Language::TypeScript, "const a = <div>hi</div>;\n", false},
        {"app.js", Language::JavaScript, "const a = <div>hi</div>;\n", true},
        {"app.js", Language::TypeScript, "const a = <div>hi</div>;\n", true},
        {"App.TSX", Language::TypeScript, "const a = <div>hi</div>;\n", true},
        {".tsx", Language::TypeScript, "const a = <div>hi</div>;\n", true},
        {"README.md", Language::TypeScript, "const a = <div>hi</div>;\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + ": " + c.text);
        AstOutput out = ast::analyze(c.path, c.text, c.lang);
        EXPECT_TRUE(out.findings.empty());
        EXPECT_FALSE(out.unsafe_present);
        if (c.partial)
            EXPECT_EQ(out.parse_error, "tree-sitter: partial parse (errors present)");
        else
            EXPECT_EQ(out.parse_error, std::nullopt);
    }
}

// Hostile shapes: each finishes, with the findings the rules give, and
// without deep recursion (a recursive walk overflows the stack at these depths).
TEST(AstRobustness, HostileShapesFinish) {
    const std::string module_eval =
        "dynamic-execution critical 0.8 `eval` at module scope (runs on import) on a non-literal expression";
    auto run = [](const std::string& text) { return ast::analyze("h.py", text, Language::Python); };
    auto only = [](const AstOutput& out) {
        return out.findings.size() == 1 ? std::string(as_str(out.findings[0].kind)) + " " +
                                              std::string(as_str(out.findings[0].severity)) + " " +
                                              util::format_f32(out.findings[0].confidence) + " " +
                                              out.findings[0].message
                                        : "count " + std::to_string(out.findings.size());
    };

    {
        SCOPED_TRACE("200,000 nested parentheses");
        AstOutput out = run("eval(" + std::string(200000, '(') + "x" + std::string(200000, ')') + ")\n");
        EXPECT_EQ(out.parse_error, std::nullopt);
        EXPECT_EQ(only(out), module_eval);
    }
    {
        SCOPED_TRACE("50,000-term concatenation, string at the bottom of the left spine");
        std::string text = "eval('a'";
        for (int i = 0; i < 50000; ++i) text += " + x";
        AstOutput out = run(text + ")\n");
        EXPECT_EQ(only(out), "dynamic-execution critical 0.8 `eval` called on a constructed string");
        text = "eval(x";
        for (int i = 0; i < 50000; ++i) text += " + x";
        EXPECT_EQ(only(run(text + ")\n")), module_eval);
    }
    {
        SCOPED_TRACE("flat 1 MB ERROR node");
        AstOutput out = run(std::string(1 << 20, '('));
        EXPECT_EQ(out.parse_error, "tree-sitter: partial parse (errors present)");
        EXPECT_TRUE(out.findings.empty());
    }
    {
        SCOPED_TRACE("50,000 chained method calls");
        std::string text = "eval(a";
        for (int i = 0; i < 50000; ++i) text += ".f()";
        EXPECT_EQ(only(run(text + ".decode())\n")),
                  "dynamic-execution critical 0.9 `eval` called on a decoded/decompressed value");
    }
    {
        SCOPED_TRACE("20,000 nested exec calls around a decoder");
        const int depth = 20000;
        std::string text;
        for (int i = 0; i < depth; ++i) text += "exec(";
        text += "b64decode(s)";
        text += std::string(depth, ')');
        AstOutput out = run(text + "\n");
        ASSERT_EQ(out.findings.size(), static_cast<size_t>(depth));
        EXPECT_EQ(out.findings.back().byte_offset, 5u * (depth - 1));
        EXPECT_EQ(out.findings.back().message, "`exec` called on a decoded/decompressed value");
    }
}

// The note of a whole code file lands in its record and its JSON form.
TEST(AstDispatch, ParseNoteReachesFileRecord) {
    ScanOptions options;
    options.run_raw = options.run_token = false;
    auto broken = scan::analyze_contents("m.py", "def f(:\n    exec(code)\n", options);
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->parse_error, "tree-sitter: partial parse (errors present)");
    std::string json;
    {
        Writer out(&json);
        ASSERT_TRUE(finding::write_json(out, *broken, 0));
    }
    EXPECT_NE(json.find("\"parse_error\": \"tree-sitter: partial parse (errors present)\""), std::string::npos) << json;

    auto clean = scan::analyze_contents("m.py", "x = 1\n", options);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->parse_error, std::nullopt);
}
