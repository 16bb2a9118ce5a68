// The parse-only floor of a scan: parses exactly the files a scan parsed, with
// the same pinned grammars, on N threads, biggest first, one parser per
// thread, and nothing else (no read in the timed part, no walk, no analysis).
// Run by hand through bench/throughput.py.
//
// Usage: parse_floor LIST THREADS
//   LIST: one file a line, "GRAMMAR<TAB>PATH", GRAMMAR one of bash, c,
//   python, rust, typescript, tsx.
// Prints "files N bytes B wall S cpu S".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ast/grammars.hpp"

namespace {

struct File {
    const TSLanguage* language;
    std::string text;
};

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: parse_floor LIST THREADS\n");
        return 2;
    }
    const std::map<std::string, const TSLanguage*> grammars = {
        {"bash", tree_sitter_bash()},   {"c", tree_sitter_c()},
        {"python", tree_sitter_python()}, {"rust", tree_sitter_rust()},
        {"typescript", tree_sitter_typescript()}, {"tsx", tree_sitter_tsx()},
    };
    std::vector<File> files;
    std::ifstream list(argv[1]);
    std::string line;
    uint64_t bytes = 0;
    while (std::getline(list, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        auto grammar = grammars.find(line.substr(0, tab));
        if (grammar == grammars.end()) continue;
        std::ifstream in(line.substr(tab + 1), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes += text.size();
        files.push_back({grammar->second, std::move(text)});
    }
    std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.text.size() > b.text.size(); });

    const int threads = std::max(1, std::atoi(argv[2]));
    std::atomic<size_t> next = 0;
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            TSParser* parser = ts_parser_new();
            for (size_t i; (i = next.fetch_add(1)) < files.size();) {
                ts_parser_set_language(parser, files[i].language);
                TSTree* tree = ts_parser_parse_string(parser, nullptr, files[i].text.data(),
                                                      static_cast<uint32_t>(files[i].text.size()));
                ts_tree_delete(tree);
                ts_parser_reset(parser);
            }
            ts_parser_delete(parser);
        });
    }
    for (auto& t : pool) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %zu bytes %llu wall %.3f cpu %.3f\n", files.size(), static_cast<unsigned long long>(bytes), wall,
                process_cpu_seconds() - cpu_start);
    return 0;
}
