// Throughput of the document branch over Markdown, reStructuredText, text
// and YAML files held in memory: the whole per-file work of a document (raw
// pass, code-block extraction, the blocks' token and AST passes, the prose
// pass) on all cores and on one, and on one core the extraction alone and the
// prose pass alone, so that the prose pass's share shows. Run by hand through
// bench/doc_bench.py.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "embedded/document.hpp"
#include "language.hpp"
#include "raw/raw.hpp"

using namespace tarnwick;

namespace {

// Keeps the language found at load time, so each document is analysed as that language without
// looking it up again.
struct File {
    Path path;
    Language language;
    std::string text;
};

// Takes only files whose extension names a language that is_code rejects. There is no "#!" check,
// so files without a recognised extension are never loaded. The first iterator error ends the
// walk.
std::vector<File> load_files(const Path& root) {
    std::vector<File> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_symlink(ec) || !it->is_regular_file(ec) || it->file_size(ec) > 10 * 1024 * 1024) continue;
        const auto language = language::from_extension(it->path());
        if (!language || language::is_code(*language)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (std::string_view(text).substr(0, 8192).find('\0') != std::string_view::npos) continue;
        files.push_back({it->path(), *language, std::move(text)});
    }
    return files;
}

// Unlike the AST benchmark, this sets no parallelism itself; the thread count comes from whatever
// global_control is alive in main. Returns the fastest of `rounds` runs, or 1e30 if rounds is 0 or
// less.
template <class Work>
double best_seconds(int rounds, Work&& work) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// One line index is built and shared by the raw pass and the document analysis. The raw findings
// are moved into analyze_document, and the function returns the size of its result.
size_t whole_document(const File& f) {
    const LineIndex index = LineIndex::build(f.text);
    std::vector<Finding> raw = raw::analyze(f.path, f.text, index).findings;
    return embedded::analyze_document(f.path, f.text, f.language, index, std::move(raw), {}).size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: doc_bench ROOT [ROUNDS]\n");
        return 2;
    }
    // atoi yields 0 for a non-numeric argument. Then no round runs, every timing stays 1e30, and
    // the printed rates come out near zero.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::vector<File> files = load_files(argv[1]);
    double mb = 0;
    // Indexed by the Language's underlying value, so every document language must be below
    // language::count. Only four of the counts are printed.
    size_t by_language[language::count] = {};
    for (const File& f : files) {
        mb += f.text.size() / 1e6;
        ++by_language[static_cast<size_t>(f.language)];
    }
    std::printf("%zu documents (%zu text, %zu markdown, %zu yaml, %zu rst), %.2f MB\n", files.size(),
                by_language[static_cast<size_t>(Language::Text)], by_language[static_cast<size_t>(Language::Markdown)],
                by_language[static_cast<size_t>(Language::Yaml)], by_language[static_cast<size_t>(Language::Rst)], mb);

    size_t findings = 0;
    // Each parallel task writes only its own slot in counts, so no lock is needed. findings is
    // reset every round and ends up holding one round's total.
    const double all_cores = best_seconds(rounds, [&] {
        std::vector<size_t> counts(files.size());
        tbb::parallel_for(size_t(0), files.size(), [&](size_t i) { counts[i] = whole_document(files[i]); });
        findings = 0;
        for (size_t c : counts) findings += c;
    });
    // This cap stays in force until main returns. The all-cores measurement therefore has to come
    // before this line, and every measurement after it runs on one thread.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    const double one_core = best_seconds(rounds, [&] {
        for (const File& f : files) whole_document(f);
    });
    // The blocks and markers from this run are thrown away, so only the extraction work is timed.
    const double extraction = best_seconds(rounds, [&] {
        for (const File& f : files) {
            std::vector<uint64_t> markers;
            embedded::extract_blocks(f.text, f.language, markers);
        }
    });
    // The prose pass alone, given each document's blocks (found beforehand).
    std::vector<std::vector<EmbeddedBlock>> blocks(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        std::vector<uint64_t> markers;
        blocks[i] = embedded::extract_blocks(files[i].text, files[i].language, markers);
    }
    const double prose = best_seconds(rounds, [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            const File& f = files[i];
            // YAML documents get no prose pass, so the prose time covers only the other document
            // languages.
            if (f.language == Language::Yaml) continue;
            // The line index is built inside the timed region, so its cost counts toward the prose
            // time.
            const LineIndex index = LineIndex::build(f.text);
            std::vector<Finding> out;
            embedded::prose_pass(f.path, f.text, index, embedded::BlockMap(blocks[i]), std::chrono::hours(1), out);
        }
    });
    std::printf("whole document branch: %.1f MB/s on all cores (%zu findings), %.1f MB/s on one\n", mb / all_cores,
                findings, mb / one_core);
    // Both shares are taken against the one-core whole-document time. They are measured
    // separately, so they need not add up. Example: 0.5 s extraction in a 2.0 s run prints 25%.
    std::printf("on one core: block extraction %.2f s (%.0f%%), prose pass %.2f s (%.0f%%) of %.2f s\n", extraction,
                100 * extraction / one_core, prose, 100 * prose / one_core, one_core);
    return 0;
}
