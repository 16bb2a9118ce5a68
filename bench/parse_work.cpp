// Calibration of the parse allowance: walks trees as a scan does, parses every
// text a scan would parse (code files, the extraction parse of Markdown and
// YAML documents, embedded code blocks, the prose lines the prose pass
// parses) and reports the parser work each one did against the allowance of
// its size. Run by hand through bench/parse_work.py.
//
// Usage: parse_work ROOT...
// Prints, per root and for all roots: files, parses, bytes, work per byte,
// the highest share of its allowance any parse used (with the allowance's
// margin over it), the highest share of a document's prose budget, and the
// texts that came closest.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <tbb/parallel_for_each.h>

#include "ast/grammars.hpp"
#include "ast/toolkit.hpp"
#include "ast/typescript.hpp"
#include "embedded/document.hpp"
#include "ignore.hpp"
#include "language.hpp"

using namespace tarnwick;

namespace {

struct Parse {
    double share = 0;  // work over allowance
    double reduced_share = 0;  // work over the reduced allowance
    uint64_t work = 0;
    uint64_t bytes = 0;
    std::string what;
};

struct Tally {
    uint64_t files = 0, parses = 0, bytes = 0, work = 0;
    uint64_t past_reduced = 0;  // parses that would be given up under the reduced allowance
    double reduced_share = 0;
    std::vector<Parse> closest;  // the highest shares, most first
    double prose_share = 0;
    std::string prose_what;

    void keep(Parse parse) {
        closest.push_back(std::move(parse));
        std::sort(closest.begin(), closest.end(), [](const Parse& a, const Parse& b) { return a.share > b.share; });
        if (closest.size() > 5) closest.pop_back();
    }
    void add(Parse parse) {
        ++parses;
        if (parse.reduced_share > 1) ++past_reduced;
        reduced_share = std::max(reduced_share, parse.reduced_share);
        bytes += parse.bytes;
        work += parse.work;
        keep(std::move(parse));
    }
    void merge(const Tally& other) {
        files += other.files;
        parses += other.parses;
        bytes += other.bytes;
        work += other.work;
        past_reduced += other.past_reduced;
        reduced_share = std::max(reduced_share, other.reduced_share);
        for (const Parse& p : other.closest) keep(p);
        if (other.prose_share > prose_share) {
            prose_share = other.prose_share;
            prose_what = other.prose_what;
        }
    }
};

const TSLanguage* grammar_of(const Path& path, Language language) {
    switch (language) {
        case Language::Bash: return tree_sitter_bash();
        case Language::C: return tree_sitter_c();
        case Language::Python: return tree_sitter_python();
        case Language::Rust: return tree_sitter_rust();
        case Language::TypeScript:
        case Language::JavaScript: return ast::typescript::grammar_for(path);
        case Language::Markdown: return tree_sitter_markdown();
        case Language::Yaml: return tree_sitter_yaml();
        default: return nullptr;
    }
}

Parse measure(const TSLanguage* grammar, std::string_view text, std::string what) {
    const ast::ParsedText parsed = ast::parse_text(grammar, text);
    return {static_cast<double>(parsed.work) / static_cast<double>(ast::parse_allowance(text.size())),
            static_cast<double>(parsed.work) / static_cast<double>(ast::parse_allowance(text.size(), true)), parsed.work,
            text.size(), std::move(what)};
}

// Every parse a scan makes of one file.
void parse_file(const Path& path, Tally& tally) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > (10u << 20)) return;
    if (std::string_view(text).substr(0, 8192).find('\0') != std::string_view::npos) return;
    if (util::file_name_bytes(path) == "package.json") return;
    std::optional<Language> language = language::from_extension(path);
    if (!language) language = language::from_shebang(text);
    if (!language) return;
    ++tally.files;
    const std::string name = util::path_text(path);
    if (language::is_code(*language)) {
        tally.add(measure(grammar_of(path, *language), text, name));
        return;
    }
    // The extraction parse happens inside extract_blocks; measured apart.
    if (const TSLanguage* grammar = grammar_of(path, *language)) tally.add(measure(grammar, text, name + " (extraction)"));
    std::vector<uint64_t> markers;
    const std::vector<EmbeddedBlock> blocks = embedded::extract_blocks(text, *language, markers);
    for (const EmbeddedBlock& block : blocks) {
        if (!language::is_code(block.language)) continue;
        tally.add(measure(grammar_of(path, block.language), std::string_view(text).substr(block.start, block.end - block.start),
                          name + " (block at byte " + std::to_string(block.start) + ")"));
    }
    if (*language == Language::Yaml) return;
    const embedded::BlockMap map(blocks);
    uint64_t prose = 0, number = 0;
    for (size_t start = 0;;) {
        ++number;
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string::npos ? text.size() : lf;
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (!map.covers_range(start, end) && embedded::prose_line_may_report(line) && line.size() <= 16 * 1024) {
            Parse p = measure(tree_sitter_bash(), line, name + " (prose line " + std::to_string(number) + ")");
            prose += p.work;
            tally.add(std::move(p));
        }
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    const double share = static_cast<double>(prose) / static_cast<double>(ast::parse_allowance(text.size()));
    if (share > tally.prose_share) {
        tally.prose_share = share;
        tally.prose_what = name;
    }
}

void print(const char* label, const Tally& t) {
    std::printf("%s: %llu files, %llu parses, %.1f MB, %.2f units of work per byte\n", label,
                static_cast<unsigned long long>(t.files), static_cast<unsigned long long>(t.parses), t.bytes / 1e6,
                t.bytes ? static_cast<double>(t.work) / static_cast<double>(t.bytes) : 0.0);
    if (!t.closest.empty())
        std::printf("  highest share of its allowance: %.4f (margin %.1f)\n", t.closest[0].share,
                    t.closest[0].share > 0 ? 1 / t.closest[0].share : 0.0);
    for (const Parse& p : t.closest)
        std::printf("    %.4f  %llu units, %llu bytes (%.1f per byte)  %s\n", p.share,
                    static_cast<unsigned long long>(p.work), static_cast<unsigned long long>(p.bytes),
                    p.bytes ? static_cast<double>(p.work) / static_cast<double>(p.bytes) : 0.0, p.what.c_str());
    std::printf("  parses past the reduced allowance: %llu (highest share %.2f)\n",
                static_cast<unsigned long long>(t.past_reduced), t.reduced_share);
    if (t.prose_share > 0)
        std::printf("  highest share of a document's prose budget: %.4f  %s\n", t.prose_share, t.prose_what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parse_work ROOT...\n");
        return 2;
    }
    Tally all;
    for (int i = 1; i < argc; ++i) {
        const std::vector<Path> paths = ignore::walk(argv[i], std::nullopt);
        std::mutex mutex;
        Tally tree;
        tbb::parallel_for_each(paths.begin(), paths.end(), [&](const Path& path) {
            Tally one;
            parse_file(path, one);
            std::lock_guard lock(mutex);
            tree.merge(one);
        });
        print(argv[i], tree);
        all.merge(tree);
    }
    if (argc > 2) print("all", all);
    return 0;
}
