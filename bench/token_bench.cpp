// Throughput of the token pass, by hand: `bench/token_bench.sh [--tree-only] [DIR...]`.
//
// Real trees: every file with a code extension under the given directories is
// read into memory, then lexed (tokenizers alone) and run through the whole
// token pass (no raw findings), best of three rounds, reported in MB/s.
// Hostile shapes: inputs built to make giving-back rules rescan, at 1 MiB and
// 4 MiB and 16 MiB; a linear pass keeps roughly the same MB/s at every size
// (a rescanning one would lose a factor of 4 at each step).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "token/token.hpp"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

struct Source {
    std::string text;
    Language language;
};

// Uses its own fixed extension table, separate from the scan's detection, and never reads "#!"
// lines. ".tsx" counts as TypeScript and ".h" as C.
std::optional<Language> by_extension(const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext == ".py") return Language::Python;
    if (ext == ".c" || ext == ".h") return Language::C;
    if (ext == ".rs") return Language::Rust;
    if (ext == ".ts" || ext == ".tsx") return Language::TypeScript;
    if (ext == ".js" || ext == ".mjs" || ext == ".cjs") return Language::JavaScript;
    if (ext == ".sh" || ext == ".bash") return Language::Bash;
    return std::nullopt;
}

// Always runs the body exactly three times and returns the fastest wall time.
double seconds(const std::function<void()>& body) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

double mb_per_s(size_t bytes, double s) { return static_cast<double>(bytes) / 1e6 / s; }

// There is no size cap, NUL check or symlink test here, so every regular file with a listed
// extension is loaded whole. An entry with an error is skipped, and the walk goes on.
void bench_tree(const std::vector<std::string>& roots) {
    std::vector<Source> sources;
    size_t bytes = 0;
    for (const std::string& root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec || !it->is_regular_file(ec)) continue;
            auto lang = by_extension(it->path());
            if (!lang) continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            sources.push_back({ss.str(), *lang});
            bytes += sources.back().text.size();
        }
    }
    size_t tokens = 0, findings = 0;
    // tokens is reset each round, so the printed count is one round's tokens rather than three
    // rounds'.
    double lex = seconds([&] {
        tokens = 0;
        for (const Source& s : sources) tokens += token::tokenize(s.text, s.language).size();
    });
    double pass = seconds([&] {
        findings = 0;
        for (const Source& s : sources) {
            LineIndex index = LineIndex::build(s.text);
            // Every file is passed the same placeholder path "f" and an empty final argument. The
            // line index is rebuilt inside the timed body.
            findings += token::analyze("f", s.text, s.language, index, {}).size();
        }
    });
    std::printf("tree: %zu files, %.1f MB, %zu tokens, %zu findings\n", sources.size(), bytes / 1e6, tokens, findings);
    std::printf("  tokenizers alone: %8.1f MB/s\n", mb_per_s(bytes, lex));
    std::printf("  whole token pass: %8.1f MB/s (line index included)\n", mb_per_s(bytes, pass));
}

// Appends whole units only while they fit, so the result never exceeds size unless head already
// does. Example: head "`${" (3 bytes), unit "`" and size 1 MiB give 3 + 1048573 backticks, exactly
// 1048576 bytes.
std::string repeat_to(std::string head, const std::string& unit, size_t size) {
    while (head.size() + unit.size() <= size) head += unit;
    return head;
}

void bench_hostile() {
    // Each shape builds a text of at most the requested size from a short head and a repeated
    // unit. The C string shape adds a closing quote afterwards: for 1 MiB that is 1 + 524287 × 2
    // bytes plus the quote, exactly 1048576.
    struct Shape {
        const char* name;
        Language language;
        std::function<std::string(size_t)> make;
    } shapes[] = {
        {"ts template `${ then backticks", Language::TypeScript, [](size_t n) { return repeat_to("`${", "`", n); }},
        {"ts nested `${ without }", Language::TypeScript, [](size_t n) { return repeat_to("", "`${", n); }},
        {"ts regex class of \\/", Language::TypeScript, [](size_t n) { return repeat_to("=/[", "\\/", n); }},
        {"ts string of \\'", Language::TypeScript, [](size_t n) { return repeat_to("'", "\\'", n); }},
        {"ts '( repeated", Language::TypeScript, [](size_t n) { return repeat_to("", "'(/", n); }},
        {"python string of \\'", Language::Python, [](size_t n) { return repeat_to("", "r'\\'", n); }},
        {"rust string of \\\"", Language::Rust, [](size_t n) { return repeat_to("", "b\"\\\"", n); }},
        {"rust raw r###\" with \"##", Language::Rust, [](size_t n) { return repeat_to("r###\"", "\"##", n); }},
        {"bash << per line", Language::Bash, [](size_t n) { return repeat_to("", "a <<EOF\nx\n", n); }},
        {"c #define continued", Language::C, [](size_t n) { return repeat_to("#", "\\\n", n); }},
        {"c blanks and \\\\n", Language::C, [](size_t n) { return repeat_to("x", "      \\\n", n); }},
        {"c string of NUL escapes", Language::C, [](size_t n) { return repeat_to("\"", "\\0", n) + "\""; }},
    };
    std::printf("hostile shapes, whole token pass (MB/s at 1 MiB / 4 MiB / 16 MiB):\n");
    for (const Shape& shape : shapes) {
        double rate[3];
        // Each size is four times the one before.
        size_t sizes[3] = {1u << 20, 4u << 20, 16u << 20};
        for (int k = 0; k < 3; ++k) {
            std::string text = shape.make(sizes[k]);
            LineIndex index = LineIndex::build(text);
            // The line index is built outside the timed body, so the rate covers token::analyze
            // alone, and its result is discarded.
            double s = seconds([&] { (void)token::analyze("f", text, shape.language, index, {}); });
            rate[k] = mb_per_s(text.size(), s);
        }
        std::printf("  %-34s %8.1f / %8.1f / %8.1f\n", shape.name, rate[0], rate[1], rate[2]);
    }
}

}  // namespace

// "--tree-only" is recognised only as the first argument; anywhere else it is taken as a
// directory. With no directories the tree run is skipped, and only the hostile shapes run.
int main(int argc, char** argv) {
    std::vector<std::string> roots(argv + 1, argv + argc);
    bool tree_only = !roots.empty() && roots[0] == "--tree-only";
    if (tree_only) roots.erase(roots.begin());
    if (!roots.empty()) bench_tree(roots);
    if (!tree_only) bench_hostile();
    return 0;
}
