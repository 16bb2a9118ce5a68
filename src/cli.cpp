/*
 * Parses the command line for the "scan" and "help" subcommands and turns a scan request into
 * options, a scan, an optional model review and a rendered report, returning the exit status.
 * run_cli checks the raw words, rewrites "--name=value" forms that CLI11 reads differently,
 * parses, then prints help or passes the filled ScanArgs to run_scan_cli. run_scan_cli validates
 * format, severity and language, and scan_and_report installs a SIGINT guard whose flag,
 * g_interrupted, is shared by the scan and the output writer so an interrupt cuts both short.
 * Usage errors give 2, and with --exit-code a finding at or above the threshold gives 1; for SARIF
 * output a failure still prints an empty SARIF document.
 */
#include "cli.hpp"

#include <csignal>

#include <atomic>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "finding.hpp"
#include "llm/provider.hpp"
#include "llm/review.hpp"
#include "llm/verdict.hpp"
#include "reporter/human.hpp"
#include "reporter/json.hpp"
#include "reporter/output_format.hpp"
#include "reporter/sarif.hpp"
#include "scan.hpp"

namespace tarnwick::cli {

namespace {

constexpr const char* kAbout = "Detect obfuscation in source code packages";
constexpr const char* kLongAbout =
    "Scan a source tree for signs that the code is hiding its intent from a human reader (unicode attacks, "
    "encoded payloads, dynamic execution, etc.). Not a vulnerability scanner, not a secrets detector.";
constexpr const char* kVersion = "2.0.0";

// Parsed option values; "human" and "warn" are the defaults that capture_default_str shows in the
// help.
struct ScanArgs {
    std::string path;
    std::optional<std::string> lang;
    std::string format = "human";
    std::string severity = "warn";
    bool exit_code = false;
    std::optional<std::string> ignore;
    std::optional<std::string> diff;
    bool no_raw = false;
    bool no_token = false;
    bool no_ast = false;
    bool llm = false;
    std::optional<std::string> llm_provider;
    std::optional<std::string> llm_model;
    std::optional<std::string> llm_base_url;
};

// Uses the last path component of argv[0], e.g. "/usr/local/bin/tw" gives "tw", and falls back to
// "tarnwick" when argv is empty or that component is empty.
std::string program_name(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return "tarnwick";
    const Path program(argv[0]);
    std::string_view name = util::file_name_bytes(program);
    return name.empty() ? std::string("tarnwick") : util::lossy_utf8(name);
}

void write_stdout(std::string_view text) {
    Writer out(1);
    (void)out.write(text);
    (void)out.flush();
}

// Trailing newlines are dropped before printing, so a CLI11 message ending in "\n\n" is printed
// without them.
void write_stderr(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    util::eprint_line(text);
}

// Used on failure paths so that a SARIF consumer still reads a valid, empty log from stdout.
void print_empty_sarif() {
    Writer out(1);
    (void)out.write(finding::dump_json(reporter::sarif::empty_document()));
    (void)out.write("\n");
    (void)out.flush();
}

// Set by SIGINT while a scan runs. Signal handlers can only reach static
// storage, so this one flag is process-wide.
std::atomic<bool> g_interrupted{false};

// The writer stops once the interrupt flag is set. The flush runs even after a failed render, and
// a render error takes precedence over a flush error.
Status render(OutputFormat format, const ScanResult& result, Severity min_severity, const VerdictMap* verdicts,
              const std::atomic<bool>* interrupted) {
    Writer out(1);
    out.stop_when(interrupted);
    Status status;
    switch (format) {
        case OutputFormat::Human:
            status = reporter::human::render(result, min_severity, verdicts, out);
            break;
        case OutputFormat::Json:
            status = reporter::json::render(result, min_severity, verdicts, out);
            break;
        case OutputFormat::Sarif:
            status = reporter::sarif::render(result, min_severity, verdicts, out);
            break;
    }
    Status flushed = out.flush();
    if (!status) return status;
    return flushed;
}

// The optional review: the verdicts, or none when no provider could be chosen
// or an exchange failed. Never makes the run fail.
std::optional<VerdictMap> review(ScanResult& result, const ScanArgs& args) {
    // A missing or unusable provider is reported on stderr and the review is skipped instead of
    // failing the run.
    auto config = llm::detect_provider(args.llm_provider, args.llm_model, args.llm_base_url);
    if (!config) {
        util::eprint_line("tarnwick: llm skipped \xE2\x80\x94 " + config.error().outermost());
        return std::nullopt;
    }
    util::eprint_line("tarnwick: sending findings to " + std::string(llm::display_name(config->provider)) + " (" +
                      config->model + ") for review\xE2\x80\xA6");
    auto verdicts = llm::review_scan(result, *config);
    if (!verdicts) {
        util::eprint_line("tarnwick: llm review failed, reporting without verdicts \xE2\x80\x94 " +
                          verdicts.error().outermost());
        return std::nullopt;
    }
    // The verdicts are applied to the findings themselves before the report is rendered, and the
    // same map is returned for the reporter.
    llm::apply_llm_verdicts(result, *verdicts);
    return std::move(*verdicts);
}

// Only sets the flag; the scan and the writer check it themselves.
extern "C" void on_sigint(int) { g_interrupted.store(true, std::memory_order_relaxed); }

// Catches SIGINT for its lifetime and puts the previous action back after.
// The interpreter's own handler only runs between bytecodes, never during a
// scan, so without this an interrupt would be noticed after the report.
class SigintGuard {
public:
    SigintGuard() {
        g_interrupted.store(false);
        // An interrupt the process was started to ignore (a background job
        // of a script) stays ignored.
        struct sigaction current = {};
        // sa_handler is only meaningful without SA_SIGINFO, so an ignored SIGINT is detected only
        // in that case. Returning early leaves installed_ false, so the destructor restores
        // nothing.
        if (::sigaction(SIGINT, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_IGN)
            return;
        struct sigaction action = {};
        action.sa_handler = on_sigint;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        // When installation fails, installed_ stays false and the previous action is never
        // touched.
        installed_ = ::sigaction(SIGINT, &action, &previous_) == 0;
    }
    ~SigintGuard() {
        if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
    }
    // A copy would restore the same previous action a second time.
    SigintGuard(const SigintGuard&) = delete;
    SigintGuard& operator=(const SigintGuard&) = delete;
    bool interrupted() const { return g_interrupted.load(); }

private:
    struct sigaction previous_ = {};
    bool installed_ = false;
};

Result<uint8_t> scan_and_report(const ScanArgs& args, OutputFormat format, Severity min_severity,
                                std::optional<Language> lang) {
    ScanOptions options;
    if (args.ignore) options.ignore_file = Path(*args.ignore);
    options.diff_ref = args.diff;
    options.run_raw = !args.no_raw;
    options.run_token = !args.no_token;
    options.run_ast = !args.no_ast;
    options.lang_override = lang;

    SigintGuard sigint;
    // The scan polls the same flag so it can stop early.
    options.interrupted = &g_interrupted;
    ScanResult result = scan::scan(Path(args.path), options);
    // An interrupted scan ends here, before any review or report output.
    if (sigint.interrupted()) return kInterrupted;

    std::optional<VerdictMap> verdicts;
    if (args.llm) verdicts = review(result, args);

    // A write that failed because of an interrupt is reported as the interrupt, not as a write
    // error.
    if (auto st = render(format, result, min_severity, verdicts ? &*verdicts : nullptr, &g_interrupted); !st) {
        if (sigint.interrupted()) return kInterrupted;
        return std::unexpected(std::move(st.error()));
    }
    if (sigint.interrupted()) return kInterrupted;

    // Exit code 1 on the first finding whose severity is at or above the threshold, e.g. with
    // "warn" a critical finding counts and an info one does not.
    if (args.exit_code) {
        for (const FileAnalysis& file : result.files)
            for (const Finding& f : file.findings)
                if (f.severity >= min_severity) return uint8_t{1};
    }
    return uint8_t{0};
}

Result<uint8_t> run_scan_cli(const ScanArgs& args) {
    // Lower-cased so that "SARIF" or "Sarif" still gets an empty log on failure.
    const bool sarif = util::ascii_lower(args.format) == "sarif";
    auto on_error = [&](Error error) -> Result<uint8_t> {
        if (sarif) print_empty_sarif();
        return std::unexpected(std::move(error));
    };

    auto format = reporter::parse_format(args.format);
    if (!format) return std::unexpected(Error("unknown format '" + args.format + "'"));
    auto min_severity = parse_severity(args.severity);
    if (!min_severity) return on_error(Error("unknown severity '" + args.severity + "'"));
    std::optional<Language> lang;
    if (args.lang) {
        lang = language::parse_flag(*args.lang);
        if (!lang) return on_error(Error("unknown language '" + *args.lang + "'"));
    }

    // Whatever fails below, a SARIF consumer still receives a valid log.
    Result<uint8_t> status = uint8_t{0};
    // Exceptions become "internal error" failures so they take the same path as other errors,
    // including the empty SARIF log.
    try {
        status = scan_and_report(args, *format, *min_severity, lang);
    } catch (const std::exception& e) {
        status = std::unexpected(Error(std::string("internal error: ") + e.what()));
    }
    if (!status) return on_error(std::move(status.error()));
    return status;
}

}  // namespace

Result<uint8_t> run_cli(const std::vector<std::string>& argv) {
    const std::string name = program_name(argv);
    CLI::App app(std::string(kAbout) + "\n\n" + kLongAbout, name);
    app.set_version_flag("-V,--version", std::string("tarnwick ") + kVersion);
    // Exactly one subcommand must be given; none at all is a parse error.
    app.require_subcommand(1);

    ScanArgs args;
    CLI::App* scan = app.add_subcommand("scan", "Recursively scan a source tree");
    scan->add_option("PATH", args.path, "Path to the source tree root")->required();
    scan->add_option("--lang", args.lang, "Override language detection (python|rust|ts|js)")->type_name("LANG");
    scan->add_option("--format", args.format, "Output format: human (default), json, sarif")
        ->type_name("FORMAT")
        ->capture_default_str();
    scan->add_option("--severity", args.severity, "Minimum severity to report: info|warn|critical")
        ->type_name("SEVERITY")
        ->capture_default_str();
    scan->add_flag("--exit-code", args.exit_code, "Exit non-zero if any findings at or above --severity threshold");
    scan->add_option("--ignore", args.ignore, "Path to an additional ignore file (gitignore syntax)")
        ->type_name("IGNORE");
    scan->add_option("--diff", args.diff, "Annotate findings with recency against a git ref (e.g. `main`, a tag, a SHA)")
        ->type_name("DIFF");
    scan->add_flag("--no-raw", args.no_raw, "Skip raw byte analysis (not recommended)");
    scan->add_flag("--no-token", args.no_token, "Skip token-level analysis");
    scan->add_flag("--no-ast", args.no_ast, "Skip AST analysis (faster, less accurate)");
    scan->add_flag("--llm", args.llm, "Send findings to an LLM for validation (requires an API key in env)");
    scan->add_option("--llm-provider", args.llm_provider,
                     "LLM provider: anthropic|openai|ollama (auto-detected from env if omitted)")
        ->type_name("LLM_PROVIDER");
    scan->add_option("--llm-model", args.llm_model, "Override the default model for the selected provider")
        ->type_name("LLM_MODEL");
    scan->add_option("--llm-base-url", args.llm_base_url, "Override the API base URL (e.g. a custom Ollama endpoint)")
        ->type_name("LLM_BASE_URL");

    std::string help_topic;
    CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("COMMAND", help_topic, "Print help for the subcommand");

    // The words become C strings (paths, git arguments), where a NUL would
    // silently cut them short.
    for (const std::string& word : argv) {
        // Checked before any parsing, so even help requests with a NUL are rejected with status 2.
        if (word.find('\0') != std::string::npos) {
            write_stderr("error: an argument holds a NUL byte");
            return uint8_t{2};
        }
    }

    // With no arguments at all the help is shown, as a usage error.
    if (argv.size() <= 1) {
        write_stderr(app.help());
        return uint8_t{2};
    }

    std::vector<std::string> forward(argv.begin() + 1, argv.end());
    try {
        // Two readings of "--name=value" in CLI11 differ from "each option
        // takes exactly one value, the flags take none": "--format=" is taken
        // as the option without a value, which then swallows the next word
        // (the empty text after "=" is the value as typed), and
        // "--exit-code=false" sets a flag to the value given. So an empty
        // value is passed on as its own word, and any value of a flag is a
        // usage error. Words after "--" are positional and left alone.
        for (size_t i = 0; i < forward.size() && forward[i] != "--"; ++i) {
            const std::string& word = forward[i];
            size_t equals = word.find('=');
            // Skips words without a "--" prefix or an "=" and the nameless "--=x" form, where "="
            // sits at index 2.
            if (!word.starts_with("--") || equals == std::string::npos || equals < 3) continue;
            const std::string name = word.substr(0, equals);
            CLI::Option* option = scan->get_option_no_throw(name);
            // Falls back to the app level so options such as --version are found too.
            if (option == nullptr) option = app.get_option_no_throw(name);
            if (option == nullptr) continue;
            // A flag expects no value, so "--no-ast=true" or "--exit-code=false" is rejected as a
            // usage error.
            if (option->get_expected_min() == 0) throw CLI::ArgumentMismatch::FlagOverride(name);
            // "--format=" becomes the two words "--format" and "", and ++i steps over the inserted
            // empty word so it is not examined again.
            if (equals + 1 == word.size()) {
                forward[i].pop_back();
                forward.insert(forward.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
                ++i;
            }
        }
        // CLI11's vector overload of parse consumes the words from the back, so they are passed
        // reversed.
        std::vector<std::string> words(forward.rbegin(), forward.rend());
        app.parse(words);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        // app.exit writes help, version or error text to the streams and returns 0 for help and
        // version requests; any other code becomes 2.
        int code = app.exit(e, out, err);
        if (!out.str().empty()) write_stdout(out.str());
        if (!err.str().empty()) write_stderr(err.str());
        return static_cast<uint8_t>(code == 0 ? 0 : 2);
    }

    if (help->parsed()) {
        if (help_topic.empty()) {
            // app.help() would describe the selected subcommand, "help" itself.
            write_stdout(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
        } else if (help_topic == "scan") {
            write_stdout(scan->help(app.get_name()));
        } else {
            // Only "scan" has its own help, so any other topic is a usage error.
            write_stderr("error: unrecognized subcommand '" + help_topic + "'");
            return uint8_t{2};
        }
        return uint8_t{0};
    }
    return run_scan_cli(args);
}

}  // namespace tarnwick::cli
