// Throughput of the AST pass next to tree-sitter's own parse throughput, over
// the same Python or Bash files held in memory: parse-only (a fresh parser per
// file, no walk), the parse plus one bare cursor walk of the tree, and the
// whole analyser (`ast::analyze`), on all cores and on one. Python files are
// the *.py files below ROOT; Bash files those that the scan itself would take
// for Bash, by extension or by "#!" line. Run by hand through
// bench/ast_bench.py.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "ast/ast.hpp"
#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"
#include "language.hpp"

using namespace tarnwick;

namespace {

struct File {
    Path path;
    std::string text;
};

// For Python only the ".py" extension counts and the "#!" line is never read. For other languages
// a known extension decides the answer, and the "#!" line is used only when the extension names no
// language. So "run.py" starting with "#!/bin/bash" is not taken as Bash.
bool wanted(const Path& path, std::string_view head, Language language) {
    if (language == Language::Python) return path.extension() == ".py";
    if (auto by_extension = language::from_extension(path)) return *by_extension == language;
    return language::from_shebang(head) == language;
}

// Walks ROOT recursively and skips directories it cannot enter. The first iterator error ends the
// walk, so files after that point are not loaded. Every file is read whole into memory before any
// timing starts.
std::vector<File> load_files(const Path& root, Language language) {
    std::vector<File> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The scan neither follows symbolic links nor reads files above 10 MiB.
        if (it->is_symlink(ec) || !it->is_regular_file(ec) || it->file_size(ec) > 10 * 1024 * 1024) continue;
        // In Python mode files without ".py" are skipped before they are read. Bash mode has to
        // read every file, because a file without an extension can still qualify by its "#!" line.
        if (language == Language::Python && it->path().extension() != ".py") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The head is at most the first 8192 bytes, and substr clamps it for shorter files. A NUL
        // anywhere in the head marks the file as binary and drops it.
        const std::string_view head = std::string_view(text).substr(0, 8192);
        if (head.find('\0') != std::string_view::npos || !wanted(it->path(), head, language)) continue;
        files.push_back({it->path(), std::move(text)});
    }
    return files;
}

// Set once in main before any timed work and only read afterwards, so all worker threads share it
// without locking.
const TSLanguage* grammar = nullptr;

// A parser is created and freed for each file, so that cost is part of the timing. The function
// returns 1 when the root node has an error and 0 otherwise, and best_seconds discards the value.
uint64_t parse_only(const File& file) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    TSTree* tree =
        ts_parser_parse_string(parser, nullptr, file.text.data(), static_cast<uint32_t>(file.text.size()));
    uint64_t has_error = tree && ts_node_has_error(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return has_error;
}

// Parses through ast::parse_text and adds each visited node's symbol id to a sum. When parsing
// yields no tree, the walk is skipped and 0 is returned.
uint64_t parse_and_walk(const File& file) {
    ast::ParsedText parsed = ast::parse_text(grammar, file.text);
    uint64_t sum = 0;
    if (parsed.tree) ast::walk(parsed.root(), 0, [&](TSNode node, int) { sum += ts_node_symbol(node); return 0; });
    return sum;
}

// The global_control object caps TBB at `threads` workers for all rounds, and the cap ends when
// the function returns. The function returns the fastest round's wall time. With rounds of 0 or
// less it returns 1e30.
template <class Work>
double best_seconds(const std::vector<File>& files, size_t threads, int rounds, Work&& work) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        tbb::parallel_for(size_t(0), files.size(), [&](size_t i) { work(files[i]); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ast_bench ROOT [THREADS] [ROUNDS] [python|bash]\n");
        return 2;
    }
    const size_t threads = argc > 2 ? std::stoul(argv[2]) : std::thread::hardware_concurrency();
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    // Any fourth argument other than exactly "bash", including a misspelling, selects Python.
    const Language language = argc > 4 && std::string_view(argv[4]) == "bash" ? Language::Bash : Language::Python;
    grammar = language == Language::Bash ? tree_sitter_bash() : tree_sitter_python();
    const std::vector<File> files = load_files(argv[1], language);
    uint64_t bytes = 0;
    for (const File& f : files) bytes += f.text.size();
    // Sizes are in decimal megabytes, so every rate printed below is mb divided by seconds.
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%zu %s files, %.1f MB\n", files.size(), language == Language::Bash ? "Bash" : "Python", mb);

    // This counter is atomic because analyze runs on many TBB threads at once. It accumulates over
    // every round at both thread counts.
    std::atomic<uint64_t> findings = 0;
    auto analyze = [&](const File& f) { findings += ast::analyze(f.path, f.text, language).findings.size(); };
    // Each phase runs at the requested thread count and again on one thread. If THREADS is 1, the
    // same setting is simply measured twice.
    for (size_t t : {threads, size_t(1)}) {
        const double parse = best_seconds(files, t, rounds, parse_only);
        const double walked = best_seconds(files, t, rounds, parse_and_walk);
        const double ast = best_seconds(files, t, rounds, analyze);
        std::printf("%2zu thread(s): parse only %6.1f MB/s (%.2f s)  parse + 1 walk %6.1f MB/s (%.2f s)  "
                    "ast::analyze %6.1f MB/s (%.2f s)\n",
                    t, mb / parse, parse, mb / walked, walked, mb / ast, ast);
    }
    // analyze ran `rounds` times at each of two thread counts. Example: with 3 rounds and 120
    // findings per pass, the total is 720, and 720 / 6 prints 120.
    std::printf("findings per round: %llu\n",
                static_cast<unsigned long long>(findings.load() / (2 * static_cast<uint64_t>(rounds))));
    return 0;
}
