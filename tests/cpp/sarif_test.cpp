/*
 * Tests the SARIF renderer. Findings become result objects in file and finding order, dropped
 * below the severity threshold, each with a level, a rule id, an artifact URI relative to the scan
 * root, a region, and properties that may add verdict fields. Other tests cover the SRCROOT base
 * URI built from the root and the shape of the whole log, with every rule listed even when no
 * result remains. Rendered logs are also checked against the SARIF 2.1.0 schema by running
 * Python's jsonschema on a file in a temporary directory that is removed afterwards.
 */
#include "reporter/sarif.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The OASIS SARIF 2.1.0 schema, fetched with the pinned sources (the build passes its path).
fs::path schema_path() { return fs::path(TARNWICK_SARIF_SCHEMA); }

// Makes a fresh directory from the XXXXXX template through mkdtemp, which fills the buffer in
// place; on failure path stays empty, which callers assert against. The destructor removes the
// tree, and the error_code overload keeps a failure from throwing.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tarnwick-sarif-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (made) path = made;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Checks a document against the SARIF schema with python's jsonschema.
void expect_valid_sarif(const std::string& text) {
    fs::path schema = schema_path();
    ASSERT_TRUE(fs::exists(schema)) << "the SARIF 2.1.0 schema is expected at " << schema;
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::path doc = dir.path / "log.sarif";
    std::ofstream(doc, std::ios::binary) << text;
    std::string cmd =
        "python3 -c 'import json, sys, jsonschema; s = json.load(open(sys.argv[1])); "
        "c = jsonschema.validators.validator_for(s); c(s, format_checker=c.FORMAT_CHECKER).validate(json.load(open(sys.argv[2])))' '" +
        schema.string() + "' '" + doc.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "schema validation failed for:\n" << text;
}

Finding make_finding(std::string path, uint64_t line, Severity severity, SignalKind kind, std::string snippet = "") {
    Finding f;
    f.path = Path(std::move(path));
    f.byte_offset = line * 10;
    f.line = line;
    f.col = 2;
    f.pass = PassKind::Raw;
    f.kind = kind;
    f.severity = severity;
    f.confidence = 0.85f;
    f.message = "message " + std::to_string(line);
    f.snippet = std::move(snippet);
    return f;
}

ScanResult sample(std::string root = "proj/") {
    ScanResult r;
    r.root = root;
    FileAnalysis& a = r.files.emplace_back();
    a.path = root + "src/a b#1.py";
    // Severity does not reorder results: warn, then critical, in file order.
    a.findings.push_back(make_finding(a.path, 1, Severity::Warn, SignalKind::EncodingBase64, "QUJD"));
    a.findings.push_back(make_finding(a.path, 2, Severity::Critical, SignalKind::LongLine));
    a.findings.push_back(make_finding(a.path, 3, Severity::Info, SignalKind::LongLine));
    FileAnalysis& b = r.files.emplace_back();
    b.path = root + "x\\y.sh";
    b.findings.push_back(make_finding(b.path, 4, Severity::Warn, SignalKind::IfsManipulation));
    return r;
}

std::string render(const ScanResult& r, Severity min = Severity::Warn, const VerdictMap* verdicts = nullptr) {
    std::string sink;
    Writer out(&sink);
    EXPECT_TRUE(reporter::sarif::render(r, min, verdicts, out));
    return sink;
}

TEST(SarifLog, ResultObjectsInFileAndFindingOrder) {
    auto results = reporter::sarif::build_results(sample(), Severity::Warn, nullptr);
    ASSERT_EQ(results.size(), 3u);
    // The URI is relative to the root, with the space as %20 and the # as %23; the confidence is
    // the float widened to double, and keys come out in byte order.
    EXPECT_EQ(finding::dump_json(results[0]), R"({
  "level": "warning",
  "locations": [
    {
      "physicalLocation": {
        "artifactLocation": {
          "uri": "src/a%20b%231.py",
          "uriBaseId": "SRCROOT"
        },
        "region": {
          "byteOffset": 10,
          "startColumn": 2,
          "startLine": 1
        }
      }
    }
  ],
  "message": {
    "text": "message 1"
  },
  "properties": {
    "confidence": 0.8500000238418579,
    "diffIntroduced": false,
    "pass": "raw",
    "snippet": "QUJD"
  },
  "ruleId": "encoding-base64"
})");
    // A critical finding of a kind whose rule defaults to "note" is an error;
    // an empty snippet leaves the property out.
    EXPECT_EQ(results[1]["level"], "error");
    EXPECT_EQ(results[1]["ruleId"], "long-line");
    EXPECT_FALSE(results[1]["properties"].contains("snippet"));
    // A backslash in a name becomes "/".
    EXPECT_EQ(results[2]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "x/y.sh");

    EXPECT_EQ(reporter::sarif::build_results(sample(), Severity::Info, nullptr).size(), 4u);
    EXPECT_EQ(reporter::sarif::build_results(sample(), Severity::Critical, nullptr).size(), 1u);
}

TEST(SarifLog, RootIsStrippedByComponents) {
    // With or without a trailing slash, or spelled with "./" and doubled
    // separators, the root comes off the file paths alike.
    for (const char* root : {"proj", "proj/", "./proj", "proj//"}) {
        SCOPED_TRACE(root);
        ScanResult r;
        r.root = root;
        FileAnalysis& file = r.files.emplace_back();
        // The file path is the root text plus src/a.py, with a slash added only when the root
        // lacks one.
        file.path = std::string(root) + (std::string(root).ends_with('/') ? "" : "/") + "src/a.py";
        file.findings.push_back(make_finding(file.path.native(), 1, Severity::Warn, SignalKind::DynamicImport));
        auto results = reporter::sarif::build_results(r, Severity::Warn, nullptr);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "src/a.py");
    }
}

TEST(SarifLog, VerdictProperties) {
    ScanResult r = sample();
    VerdictMap verdicts;
    verdicts[FindingKey::of(r.files[0].findings[0])] = {Verdict::LikelyBenign, 1, 0.9f, "looks fine", "because"};
    verdicts[FindingKey::of(r.files[1].findings[0])] = {Verdict::Confirmed, 4, 0.9f, "bad", "because"};
    auto results = reporter::sarif::build_results(r, Severity::Warn, &verdicts);
    ASSERT_EQ(results.size(), 3u);
    // Verdict fields appear as llm_score, llm_summary and llm_verdict, with the verdict name in
    // lower case; the reasoning text is not among the properties.
    EXPECT_EQ(results[0]["properties"], nlohmann::json::parse(R"({
        "confidence": 0.8500000238418579, "diffIntroduced": false, "pass": "raw", "snippet": "QUJD",
        "llm_score": 1, "llm_summary": "looks fine", "llm_verdict": "likelybenign"})"));
    // Result 1 is the critical line-2 finding, which has no verdict; result 2 is the second file's
    // finding.
    EXPECT_FALSE(results[1]["properties"].contains("llm_verdict"));
    EXPECT_EQ(results[2]["properties"]["llm_verdict"], "confirmed");
    EXPECT_EQ(results[2]["properties"]["llm_score"], 4);

    // An empty map is the same as none.
    VerdictMap empty;
    EXPECT_EQ(reporter::sarif::build_results(r, Severity::Warn, &empty),
              reporter::sarif::build_results(r, Severity::Warn, nullptr));
    expect_valid_sarif(render(r, Severity::Warn, &verdicts));
}

TEST(SarifLog, NonFiniteConfidenceIsNull) {
    ScanResult r = sample();
    r.files[0].findings[0].confidence = std::numeric_limits<float>::quiet_NaN();
    r.files[0].findings[1].confidence = 0.75f;
    auto results = reporter::sarif::build_results(r, Severity::Warn, nullptr);
    EXPECT_TRUE(results[0]["properties"]["confidence"].is_null());
    // 0.75 is exact in binary, so widening adds no digits, unlike 0.85.
    EXPECT_EQ(finding::dump_json(results[1]["properties"]["confidence"]), "0.75");
    expect_valid_sarif(render(r));
}

TEST(SarifLog, WholeLog) {
    std::string text = render(sample("/home/u/proj"));
    // The log ends with exactly one newline, and the top-level keys run $schema, runs, version.
    ASSERT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
    // Keys in ascending byte order at the top level.
    EXPECT_TRUE(text.starts_with("{\n  \"$schema\": \"" + std::string(reporter::sarif::kSchemaUri) + "\",\n  \"runs\": ["));
    EXPECT_TRUE(text.ends_with("  ],\n  \"version\": \"2.1.0\"\n}\n"));
    auto doc = nlohmann::json::parse(text);
    const auto& run = doc["runs"][0];
    EXPECT_EQ(run["originalUriBaseIds"]["SRCROOT"]["uri"], "file:///home/u/proj/");
    const auto& driver = run["tool"]["driver"];
    EXPECT_EQ(driver["name"], "tarnwick");
    EXPECT_EQ(driver["version"], "2.0.0");
    EXPECT_EQ(driver["informationUri"], reporter::sarif::kInformationUri);
    // 53 rules are listed whether or not any result uses them.
    ASSERT_EQ(driver["rules"].size(), 53u);
    EXPECT_EQ(driver["rules"][11]["defaultConfiguration"]["level"], "note");
    EXPECT_EQ(driver["rules"][52]["defaultConfiguration"]["level"], "warning");
    EXPECT_EQ(driver["rules"][28]["name"], "LegacyKAndRMain");
    EXPECT_EQ(run["results"].size(), 3u);
    expect_valid_sarif(text);

    // Nothing at the threshold: no results, but every rule and the base.
    ScanResult quiet = sample("/home/u/proj");
    // Clearing the second file and lowering the rest to Info leaves nothing at the Warn threshold.
    quiet.files[1].findings.clear();
    for (Finding& f : quiet.files[0].findings) f.severity = Severity::Info;
    auto empty = nlohmann::json::parse(render(quiet));
    EXPECT_EQ(empty["runs"][0]["results"], nlohmann::json::array());
    EXPECT_EQ(empty["runs"][0]["tool"]["driver"]["rules"].size(), 53u);
    EXPECT_TRUE(empty["runs"][0].contains("originalUriBaseIds"));

    // The bare document from empty_document has no base, yet it still passes the schema.
    std::string failed = finding::dump_json(reporter::sarif::empty_document()) + "\n";
    EXPECT_FALSE(nlohmann::json::parse(failed)["runs"][0].contains("originalUriBaseIds"));
    expect_valid_sarif(failed);
}

TEST(SarifLog, SrcrootIsAnAbsoluteDirectoryUri) {
    struct Case {
        const char* root;
        const char* uri;
    };
    // The root becomes an absolute directory URI ending in /. Dot segments are resolved on the
    // text, and space, non-ASCII bytes, %, # and ? are percent-encoded while ~, _, - and . stay. A
    // byte that is not UTF-8 is encoded as well rather than rejected.
    for (Case c : {
             Case{"/home/u/proj", "file:///home/u/proj/"},
             Case{"/home/u/proj/", "file:///home/u/proj/"},
             Case{"/", "file:///"},
             Case{"/a b/\xC3\xBC%#?/", "file:///a%20b/%C3%BC%25%23%3F/"},
             Case{"/x/./y/../z", "file:///x/z/"},
             Case{"/p/~a_b-c.d", "file:///p/~a_b-c.d/"},
             Case{"/bad\xFF", "file:///bad%FF/"},
         }) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(reporter::sarif::srcroot_uri(c.root), c.uri);
    }
    // A relative root is resolved against the working directory.
    std::string cwd = reporter::sarif::percent_encode(fs::current_path().native());
    EXPECT_EQ(reporter::sarif::srcroot_uri("."), "file://" + cwd + "/");
    EXPECT_EQ(reporter::sarif::srcroot_uri("proj/"), "file://" + cwd + "/proj/");
    EXPECT_EQ(reporter::sarif::srcroot_uri("proj"), "file://" + cwd + "/proj/");
}

// Resolves an artifact URI against a file:// base ending in "/" and decodes it.
std::string resolve(const std::string& base, const std::string& uri) {
    std::string joined = base.substr(std::string("file://").size()) + uri;
    std::string out;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '%' && i + 2 < joined.size()) {
            out += static_cast<char>(std::stoi(joined.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += joined[i];
        }
    }
    return out;
}

TEST(SarifLog, RootThatIsAFileUsesItsDirectory) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::path sub = dir.path / "my pkg";
    fs::create_directories(sub);
    fs::path file = sub / "package.json";
    std::ofstream(file) << "{}";

    ScanResult r;
    r.root = file;
    FileAnalysis& fa = r.files.emplace_back();
    fa.path = file;
    fa.findings.push_back(make_finding(file.native(), 1, Severity::Warn, SignalKind::InstallHookShellout));
    // A root naming a file makes its parent directory the base, with the space in "my pkg"
    // encoded, and the URI is just the file name; resolving the two gives back the file's path.
    auto doc = nlohmann::json::parse(render(r));
    std::string base = doc["runs"][0]["originalUriBaseIds"]["SRCROOT"]["uri"];
    std::string uri = doc["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"];
    EXPECT_EQ(uri, "package.json");
    EXPECT_EQ(base, "file://" + reporter::sarif::percent_encode(sub.native()) + "/");
    EXPECT_EQ(resolve(base, uri), file.native());
}

}  // namespace
}  // namespace tarnwick
