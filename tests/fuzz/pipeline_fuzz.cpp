// The per-file pipeline and the three reports: the first byte picks the file
// name (and so the language), the rest is the file's contents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reporter/human.hpp"
#include "reporter/json.hpp"
#include "reporter/sarif.hpp"
#include "scan.hpp"

using namespace tarnwick;

// The first byte picks the file name, so empty input has nothing to run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kNames[] = {"a.sh", "a.c",  "a.py",  "a.rs",  "a.ts",  "a.tsx", "a.js",
                                         "a.md", "a.txt", "a.yaml", "a.rst", "package.json", "noext"};
    // The byte is taken modulo the 13 names.
    Path path = Path("root") / kNames[data[0] % (sizeof kNames / sizeof *kNames)];
    std::string_view contents(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto analysis = scan::analyze_contents(path, contents, ScanOptions{});
    // Builds a one-file result by hand, filling the totals and severity counts the reports read.
    ScanResult result;
    result.root = "root";
    if (analysis) {
        for (const Finding& f : analysis->findings) {
            if (f.byte_offset > contents.size()) __builtin_trap();
            ++result.findings_by_severity[f.severity];
        }
        result.findings_total = analysis->findings.size();
        result.files_with_findings = !analysis->findings.empty();
        result.files.push_back(std::move(*analysis));
        result.files_scanned = 1;
    }
    // An empty verdict map exercises the enriched JSON output alongside the plain one.
    VerdictMap empty;
    // Every report is rendered at two minimum severities; the human report is only required not to
    // crash.
    for (Severity min : {Severity::Info, Severity::Warn}) {
        std::string human, json, enriched, sarif;
        Writer h(&human), j(&json), e(&enriched), s(&sarif);
        (void)reporter::human::render(result, min, nullptr, h);
        // Every JSON document the reports write must read back.
        if (reporter::json::render(result, min, nullptr, j) && !nlohmann::json::accept(json)) __builtin_trap();
        if (reporter::json::render(result, min, &empty, e) && !nlohmann::json::accept(enriched)) __builtin_trap();
        if (reporter::sarif::render(result, min, nullptr, s) && !nlohmann::json::accept(sarif)) __builtin_trap();
    }
    return 0;
}
