#include "ast/toolkit.hpp"

#include <locale.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "util.hpp"

// Added to the runtime by cmake/patches/runtime-parse-work.patch.
extern "C" uint64_t ts_parse_work_done(void);

namespace tarnwick::ast {

namespace {

// The parse budget is the one piece of state the workers share: a counting
// semaphore on expected parse memory. Blocking requests are served in arrival
// order, so a large file waiting for room is not starved by a stream of
// small ones.
struct ParseBudget {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t in_use = 0;
    uint64_t next_ticket = 0;
    uint64_t now_serving = 0;

    bool fits(uint64_t bytes) const { return in_use == 0 || in_use + bytes <= kParseBudgetBytes; }
};

ParseBudget& parse_budget() {
    static ParseBudget budget;
    return budget;
}

// Bytes held by tickets of the calling thread. A thread that already holds a
// share (a document parsed while its code blocks are analysed, say) is
// admitted at once: waiting for itself to release would never end.
thread_local uint64_t held_by_this_thread = 0;

// Hands the free memory of the heap back to the system. The C library's
// keeps what a thread freed in that thread's own arena, where parses on other
// workers cannot reuse it: without this, each worker that took its turn with
// a large tree would keep that tree's gigabytes, and the budget would bound
// nothing.
void return_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

ParseBudgetTicket ParseBudgetTicket::acquire(uint64_t bytes) {
    if (bytes == 0 || held_by_this_thread != 0) return ParseBudgetTicket();
    ParseBudget& budget = parse_budget();
    std::unique_lock lock(budget.mutex);
    const uint64_t mine = budget.next_ticket++;
    budget.changed.wait(lock, [&] { return budget.now_serving == mine && budget.fits(bytes); });
    ++budget.now_serving;
    budget.in_use += bytes;
    held_by_this_thread += bytes;
    lock.unlock();
    // The next in line may fit as well.
    budget.changed.notify_all();
    return ParseBudgetTicket(bytes);
}

std::optional<ParseBudgetTicket> ParseBudgetTicket::try_acquire(uint64_t bytes) {
    if (bytes == 0 || held_by_this_thread != 0) return ParseBudgetTicket();
    ParseBudget& budget = parse_budget();
    std::lock_guard lock(budget.mutex);
    if (budget.now_serving != budget.next_ticket || !budget.fits(bytes)) return std::nullopt;
    budget.in_use += bytes;
    held_by_this_thread += bytes;
    return ParseBudgetTicket(bytes);
}

ParseBudgetTicket& ParseBudgetTicket::operator=(ParseBudgetTicket&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void ParseBudgetTicket::release() {
    if (bytes_ == 0) return;
    // Before the share goes back, so the next large parse starts with the
    // memory of this one returned.
    if (bytes_ >= kParseBudgetTrimFrom) return_free_memory();
    ParseBudget& budget = parse_budget();
    {
        std::lock_guard lock(budget.mutex);
        budget.in_use -= bytes_;
        held_by_this_thread -= std::min(held_by_this_thread, bytes_);
    }
    bytes_ = 0;
    budget.changed.notify_all();
}

uint64_t parse_budget_in_use() {
    ParseBudget& budget = parse_budget();
    std::lock_guard lock(budget.mutex);
    return budget.in_use;
}

uint64_t parse_cost(std::string_view text) {
    if (text.size() < kParseBudgetUnmetered) return 0;
    // The deepest bracket nesting, counted over the whole text (strings and
    // comments included: the estimate may err high, never by much low), and
    // the longest run of prefix operators (`!!!!x`, `- - -x`, `****p`), which
    // nests one level per byte or two without any bracket.
    // Per byte: the change of bracket depth, and how a run of prefix
    // operators goes on (a prefix operator adds one, a blank keeps the run,
    // anything else ends it). Branch-free: the loop runs over every byte of
    // every file a scan parses.
    struct Step {
        int8_t depth = 0;
        uint8_t run_add = 0;
        uint8_t run_keep = 0;  // 0 or 0xff, masks the run
    };
    static constexpr auto kStep = [] {
        std::array<Step, 256> step{};
        for (unsigned char c : {'(', '[', '{'}) step[c].depth = 1;
        for (unsigned char c : {')', ']', '}'}) step[c].depth = -1;
        for (unsigned char c : {'-', '+', '!', '~', '*', '&'}) step[c] = {0, 1, 0xff};
        for (unsigned char c : {' ', '\t', '\r', '\n'}) step[c] = {0, 0, 0xff};
        return step;
    }();
    // Past this nesting the estimate is the high one, and no further byte can
    // change it.
    constexpr int64_t kDeep = 256;
    int64_t depth = 0, deepest = 0, run = 0;
    for (size_t at = 0; at < text.size() && deepest < kDeep;) {
        const size_t end = std::min(text.size(), at + 4096);
        for (; at < end; ++at) {
            const Step step = kStep[static_cast<unsigned char>(text[at])];
            depth = std::max<int64_t>(depth + step.depth, 0);
            run = (run + step.run_add) & -static_cast<int64_t>(step.run_keep != 0);
            deepest = std::max(deepest, std::max(depth, run));
        }
    }
    // Peak bytes of memory per byte of source, measured: ordinary code 60 to
    // 105 (minified JavaScript the most), nested input 115 to 245 (an
    // unclosed run of brackets the most), since the parse stack and its nodes
    // stay alive to the end. Rounded up.
    const uint64_t per_byte = deepest < kDeep ? 160 : 320;
    return text.size() * per_byte;
}

namespace {

// The account of the file the calling thread analyses (none outside a scan).
thread_local ParseAccount* current_account = nullptr;

struct TextInput {
    const char* data;
    uint32_t size;
};

// Hands tree-sitter the rest of the text from the requested offset, and
// nothing at or past the end.
const char* read_text(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
    const auto* input = static_cast<const TextInput*>(payload);
    if (byte_index >= input->size) {
        *bytes_read = 0;
        return "";
    }
    *bytes_read = input->size - byte_index;
    return input->data + byte_index;
}

// What tree-sitter holds, counted on the thread that allocates or frees: a
// parse and its tree live on one thread, so the growth of this count during a
// parse is what the parse holds. Plain thread-local arithmetic, no locks.
thread_local int64_t held_by_tree_sitter = 0;

// tree-sitter allocates from the C library's heap, each block carrying the
// size asked for in front of it, so that what a parse holds is counted in
// bytes asked for: the same count whatever the allocator rounds blocks up
// to, and in a sanitizer build, whose allocator rounds differently.
constexpr size_t kSizeHeader = alignof(std::max_align_t);
static_assert(kSizeHeader >= sizeof(size_t));

// tree-sitter expects its allocations to succeed, as with its own allocator.
[[noreturn]] void out_of_memory(size_t bytes) {
    std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", bytes);
    std::abort();
}

void* with_size(void* block, size_t bytes) {
    std::memcpy(block, &bytes, sizeof bytes);
    held_by_tree_sitter += static_cast<int64_t>(bytes);
    return static_cast<char*>(block) + kSizeHeader;
}

char* block_of(void* data) { return static_cast<char*>(data) - kSizeHeader; }

size_t size_of(const char* block) {
    size_t bytes;
    std::memcpy(&bytes, block, sizeof bytes);
    return bytes;
}

void* counted_malloc(size_t bytes) {
    if (bytes > SIZE_MAX - kSizeHeader) out_of_memory(bytes);
    void* block = std::malloc(bytes + kSizeHeader);
    if (!block) out_of_memory(bytes);
    return with_size(block, bytes);
}

void* counted_calloc(size_t count, size_t size) {
    if (size != 0 && count > (SIZE_MAX - kSizeHeader) / size) out_of_memory(SIZE_MAX);
    const size_t bytes = count * size;
    void* block = std::calloc(1, bytes + kSizeHeader);
    if (!block) out_of_memory(bytes);
    return with_size(block, bytes);
}

void* counted_realloc(void* old, size_t bytes) {
    if (!old) return counted_malloc(bytes);
    if (bytes > SIZE_MAX - kSizeHeader) out_of_memory(bytes);
    char* block = block_of(old);
    const size_t before = size_of(block);
    void* moved = std::realloc(block, bytes + kSizeHeader);
    if (!moved) out_of_memory(bytes);
    held_by_tree_sitter -= static_cast<int64_t>(before);
    return with_size(moved, bytes);
}

void counted_free(void* data) {
    if (!data) return;
    char* block = block_of(data);
    held_by_tree_sitter -= static_cast<int64_t>(size_of(block));
    std::free(block);
}

// Installed while the library loads, before any thread parses and before
// tree-sitter allocates anything: no block of the default allocator ever
// reaches counted_free. Nothing else in the library calls tree-sitter while
// it loads.
[[maybe_unused]] const bool counting_allocator_installed = [] {
    ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
    return true;
}();

// Processor time used by the calling thread, in nanoseconds: only for the
// backstop, which no result may rely on.
uint64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

struct ParseLimits {
    uint64_t work_from;
    uint64_t allowance;
    uint64_t reduced_allowance;
    int64_t memory_from;
    uint64_t memory_cap;
    uint64_t backstop_ns;
    uint32_t calls = 0;
    bool past_reduced = false;
    bool over_work = false;
    bool over_memory = false;
    bool over_time = false;
};

// tree-sitter asks every hundred parse operations. The memory held and the
// work done are checked on every question (two thread-local reads): a single
// operation of the error recovery can allocate megabytes. The backstop's
// clock is read on every sixteenth question, which keeps its system calls out
// of the parse's own cost.
bool past_limits(TSParseState* state) {
    auto* limits = static_cast<ParseLimits*>(state->payload);
    if (held_by_tree_sitter - limits->memory_from > static_cast<int64_t>(limits->memory_cap)) {
        limits->over_memory = true;
        return true;
    }
    const uint64_t work = ts_parse_work_done() - limits->work_from;
    if (work > limits->reduced_allowance) limits->past_reduced = true;
    if (work > limits->allowance) {
        limits->over_work = true;
        return true;
    }
    if (limits->calls++ % 16 == 0 && thread_cpu_ns() >= limits->backstop_ns) {
        limits->over_time = true;
        return true;
    }
    return false;
}

// Grammar scanners classify characters with iswspace, iswalpha and the like,
// which follow the C library's locale: under a UTF-8 locale (which Python sets
// from the environment) `FOO\u00e9=1 eval` parses as an assignment before
// `eval`, under "C" as one command word. A scanned file must get one tree
// wherever it is scanned, so each parse runs with the "C" locale on its own
// thread, the others and the host process left as they are. The locale
// object is made once and never changed.
class ScannerLocale {
public:
    ScannerLocale() {
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        if (c_locale) previous_ = uselocale(c_locale);
    }
    ~ScannerLocale() {
        if (previous_) uselocale(previous_);
    }
    ScannerLocale(const ScannerLocale&) = delete;
    ScannerLocale& operator=(const ScannerLocale&) = delete;

private:
    locale_t previous_{};
};

}  // namespace

uint64_t parse_work_done() { return ts_parse_work_done(); }

ParseAccountScope::ParseAccountScope(ParseAccount* account) : previous_(std::exchange(current_account, account)) {}

ParseAccountScope::~ParseAccountScope() { current_account = previous_; }

int64_t parse_memory_held() { return held_by_tree_sitter; }

void ParserDeleter::operator()(TSParser* parser) const { ts_parser_delete(parser); }

ParsedText parse_text(const TSLanguage* language, std::string_view text, std::optional<uint64_t> memory_cap) {
    ParsedText parsed;
    // A new parser each time: one that has parsed keeps arrays grown to what
    // that parse needed, which the next parse would then not ask for, so
    // whether a text fits its memory cap would depend on what its thread
    // parsed before.
    parsed.parser.reset(ts_parser_new());
    if (!parsed.parser || !ts_parser_set_language(parsed.parser.get(), language)) {
        parsed.note = std::string(kNoteSetLanguageFailed);
        return parsed;
    }
    // Offsets in tree-sitter are 32-bit; the scan's file-size limit keeps
    // every text far below that.
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(text.size(), std::numeric_limits<uint32_t>::max()));
    const uint64_t cost = parse_cost(text.substr(0, size));
    parsed.ticket = ParseBudgetTicket::acquire(cost);
    TextInput payload{text.data(), size};
    TSInput input{&payload, read_text, TSInputEncodingUTF8, nullptr};
    ParseAccount* account = current_account;
    const bool reduced = account && (account->reduced || account->lost >= kParseWorkLostLimit);
    const uint64_t allowance = parse_allowance(size, reduced);
    const uint64_t started_ns = thread_cpu_ns();
    const uint64_t backstop_ns = started_ns + std::min<uint64_t>(allowance, UINT64_MAX / 2 / kParseBackstopNsPerUnit) *
                                                  kParseBackstopNsPerUnit;
    ParseLimits limits{parse_work_done(), allowance, parse_allowance(size, true), held_by_tree_sitter,
                       memory_cap.value_or(parse_memory_cap(cost)), backstop_ns};
    TSParseOptions options{&limits, past_limits};
    {
        const ScannerLocale c_locale;
        parsed.tree.reset(ts_parser_parse_with_options(parsed.parser.get(), nullptr, input, options));
    }
    parsed.work = parse_work_done() - limits.work_from;
    if (account) account->past_reduced = account->past_reduced || limits.past_reduced;
    if (limits.over_time) {
        const uint64_t seconds = (thread_cpu_ns() - started_ns) / 1'000'000'000u;
        util::eprint_safe_line("tarnwick: " + (account ? std::string(account->name) + ": " : std::string()) +
                               "parse stopped after " + std::to_string(seconds) + " s of processor time");
    }
    if (!parsed.tree) {
        if (account) account->lost += parsed.work;
        parsed.note = std::string(kNoteParseReturnedNone);
        return parsed;
    }
    if (ts_node_has_error(parsed.root())) parsed.note = std::string(kNotePartialParse);
    return parsed;
}

AstOutput parse_only(const TSLanguage* language, std::string_view text) {
    AstOutput out;
    out.parse_error = parse_text(language, text).note;
    return out;
}

std::string_view node_bytes(TSNode node, std::string_view source) {
    const size_t start = std::min<size_t>(ts_node_start_byte(node), source.size());
    const size_t end = std::min<size_t>(ts_node_end_byte(node), source.size());
    if (end <= start) return {};
    return source.substr(start, end - start);
}

std::string_view node_text(TSNode node, std::string_view source) {
    std::string_view bytes = node_bytes(node, source);
    return util::is_utf8(bytes) ? bytes : std::string_view();
}

bool node_text_is(TSNode node, std::string_view source, std::string_view expected) {
    if (ts_node_end_byte(node) - ts_node_start_byte(node) != expected.size()) return false;
    // `expected` is valid UTF-8, so equal bytes are valid UTF-8 too.
    return node_bytes(node, source) == expected;
}

KindTable::KindTable(const TSLanguage* language, std::span<const std::string_view> names) {
    const uint32_t count = ts_language_symbol_count(language);
    kinds_.assign(count, 0);
    for (uint32_t symbol = 0; symbol < count; ++symbol) {
        const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
        if (!name) continue;
        const std::string_view text(name);
        for (size_t kind = 1; kind < names.size(); ++kind) {
            if (names[kind] == text) {
                kinds_[symbol] = static_cast<uint8_t>(kind);
                break;
            }
        }
    }
}

TSFieldId field_id(const TSLanguage* language, std::string_view name) {
    return ts_language_field_id_for_name(language, name.data(), static_cast<uint32_t>(name.size()));
}

void Cursor::list_children(TSNode node, std::vector<TSNode>& out) {
    out.clear();
    for_each_child(node, [&](TSNode child) {
        out.push_back(child);
        return true;
    });
}

void FindingSink::emit(TSNode at, SignalKind kind, Severity severity, float confidence, std::string message,
                       uint64_t snippet_width) const {
    const uint64_t offset = std::min<uint64_t>(ts_node_start_byte(at), text.size());
    out->push_back(finding::make(path, text, index, offset, PassKind::Ast, kind, severity, confidence,
                                std::move(message), snippet_width));
}

}  // namespace tarnwick::ast
