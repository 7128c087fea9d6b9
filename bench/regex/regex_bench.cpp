// Whole-text match over 1 MiB and compile time: this engine against RE2 and
// PCRE2-JIT. Every engine must report a match; the loop checks it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "TCRegEx.h"

namespace {

// Times regular expression engines on two jobs, matching a whole text of about 1 MiB and compiling
// a pattern. The match benchmarks take a pattern and text from Load(), compile before the loop and
// time only the match; the compile benchmarks do all their work inside the loop. The benchmark's
// argument is an index into the tables, and picks the label as well, so the tables and the
// registered ranges must stay in step.
constexpr size_t kTextSize = size_t{1} << 20;

struct Workload {
    const char* ours;  // this engine's syntax
    const char* re2;   // RE2 / PCRE2 syntax of the same language
    std::string text;
};

// Adds whole units only, so the text can end short of prmSize: 15 letters fit 69,905 times into
// 1,048,576, which gives 1,048,575. prmUnit must not be empty, or the loop would not end.
std::string Repeat(const std::string& prmUnit, size_t prmSize) {
    std::string text;
    while (text.size() + prmUnit.size() <= prmSize) {
        text += prmUnit;
    }
    return text;
}

// The fixed seed gives the same text on every run with the same standard library. The alphabet
// must not be empty, as size() - 1 would wrap around.
std::string RandomLetters(size_t prmSize, const char* prmAlphabet, uint32_t prmSeed) {
    std::mt19937 random(prmSeed);
    std::string alphabet(prmAlphabet);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text(prmSize, ' ');
    for (char& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

// The texts are built on the first call, which the benchmarks make before their timed loop. The
// endings make the whole text match: the "." and "abb" that their patterns require, and a "0"
// because a number list may not end in a comma. prmIndex must be 0 to 4.
const Workload& Load(int prmIndex) {
    static const Workload workloads[] = {
        {"[a-z]+", "[a-z]+", RandomLetters(kTextSize, "abcdefghijklmnopqrstuvwxyz", 1)},
        {"(foo|bar|baz)*", "(?:foo|bar|baz)*", Repeat("foobarbazbarfoo", kTextSize)},
        {"[a-zA-Z0-9 ,]*\\.", "[a-zA-Z0-9 ,]*\\.", RandomLetters(kTextSize - 1, "ab cd,EF09", 2) + "."},
        {"(a|b)*abb", "(?:a|b)*abb", RandomLetters(kTextSize - 3, "ab", 3) + "abb"},
        {"([0-9]+,)*[0-9]+", "(?:[0-9]+,)*[0-9]+", Repeat("12,345,6789,", kTextSize) + "0"},
    };
    return workloads[prmIndex];
}

// In the order of the workloads in Load(), since one index selects from both.
const char* const kNames[] = {"letters", "words_alternation", "class_star_dot", "ab_abb", "number_list"};

void Ours(benchmark::State& prmState) {
    const Workload& load = Load(static_cast<int>(prmState.range(0)));
    TCRegExMbParser parser(load.ours);
    TCRegEx re(parser.ParseRegEx());
    for (auto _ : prmState) {
        bool matched = re.RegExMatchBytes(load.text.c_str());
        if (!matched) {
            prmState.SkipWithError("no match");
        }
        benchmark::DoNotOptimize(matched);
    }
    prmState.SetBytesProcessed(static_cast<int64_t>(prmState.iterations() * load.text.size()));
    prmState.SetLabel(kNames[prmState.range(0)]);
}

void OursWide(benchmark::State& prmState) {
    const Workload& load = Load(static_cast<int>(prmState.range(0)));
    TCRegExMbParser parser(load.ours);
    TCRegEx re(parser.ParseRegEx());
    // Widens each char to one UTF-16 unit, which is right because the texts are plain ASCII.
    std::u16string wide(load.text.begin(), load.text.end());
    for (auto _ : prmState) {
        bool matched = re.RegExMatchWide(wide.c_str());
        if (!matched) {
            prmState.SkipWithError("no match");
        }
        benchmark::DoNotOptimize(matched);
    }
    // Counts characters, not the two bytes each takes here, so the rate compares directly with
    // that of Ours.
    prmState.SetBytesProcessed(static_cast<int64_t>(prmState.iterations() * load.text.size()));
    prmState.SetLabel(kNames[prmState.range(0)]);
}

void Re2(benchmark::State& prmState) {
    const Workload& load = Load(static_cast<int>(prmState.range(0)));
    RE2::Options options;
    // 64 MiB, shared by the compiled program and the automaton states that RE2 caches while
    // matching.
    options.set_max_mem(int64_t{64} << 20);
    RE2 re(load.re2, options);
    for (auto _ : prmState) {
        bool matched = RE2::FullMatch(load.text, re);
        if (!matched) {
            prmState.SkipWithError("no match");
        }
        benchmark::DoNotOptimize(matched);
    }
    prmState.SetBytesProcessed(static_cast<int64_t>(prmState.iterations() * load.text.size()));
    prmState.SetLabel(kNames[prmState.range(0)]);
}

void Pcre2Jit(benchmark::State& prmState) {
    const Workload& load = Load(static_cast<int>(prmState.range(0)));
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The two anchor options demand a match of the whole text, the same question that
    // RE2::FullMatch answers.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(load.re2), PCRE2_ZERO_TERMINATED,
                                     PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    // Repeated groups over a long text can need more than the 32 KiB of machine stack that JIT
    // code uses by default. This stack starts at 32 KiB and may grow to 512 MiB; the match uses it
    // only through the context.
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024 * 1024, nullptr);
    pcre2_jit_stack_assign(context, nullptr, stack);
    for (auto _ : prmState) {
        // Calls the JIT code directly, without the checks of pcre2_match, so the pattern must have
        // been JIT-compiled. A negative result means no match or an error.
        int rc = pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(load.text.data()), load.text.size(), 0, 0, data,
                                 context);
        if (rc < 0) {
            prmState.SkipWithError(("no match, code " + std::to_string(rc)).c_str());
            break;
        }
    }
    prmState.SetBytesProcessed(static_cast<int64_t>(prmState.iterations() * load.text.size()));
    prmState.SetLabel(kNames[prmState.range(0)]);
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
}

// Column 0 is for this engine, column 1 for RE2 and PCRE2, where groups are written as
// non-capturing. The second pattern is hard on deterministic automata: they must remember which of
// the last 9 letters were 'a', which takes 2^9 = 512 states.
const char* const kCompilePatterns[][2] = {
    {"[a-z]+@[a-z]+\\.(com|org|net)", "[a-z]+@[a-z]+\\.(?:com|org|net)"},
    {"(a|b)*a(a|b){8}", "(?:a|b)*a(?:a|b){8}"},
    {"x{1,50}(y|z){2,30}", "x{1,50}(?:y|z){2,30}"},
};

void CompileOurs(benchmark::State& prmState) {
    const char* pattern = kCompilePatterns[prmState.range(0)][0];
    // Declared outside the loop so that the count of the last compile can be reported after it.
    size_t states = 0;
    for (auto _ : prmState) {
        TCRegExMbParser parser(pattern);
        TCRegEx re(parser.ParseRegEx());
        states = re.StateCount();
        benchmark::DoNotOptimize(states);
    }
    prmState.counters["states"] = static_cast<double>(states);
    prmState.SetLabel(pattern);
}

void CompileRe2(benchmark::State& prmState) {
    const char* pattern = kCompilePatterns[prmState.range(0)][1];
    // "a" matches none of the three patterns in full; the call is made for the work it causes, not
    // for its answer.
    std::string sample = "a";
    for (auto _ : prmState) {
        RE2 re(pattern);
        // RE2 builds its automaton lazily; one short match makes it build some.
        benchmark::DoNotOptimize(RE2::FullMatch(sample, re));
    }
    prmState.SetLabel(pattern);
}

void CompilePcre2Jit(benchmark::State& prmState) {
    const char* pattern = kCompilePatterns[prmState.range(0)][1];
    for (auto _ : prmState) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                         PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        // Freed inside the loop, so release is timed here as the destructors are in the other two
        // compile benchmarks.
        pcre2_code_free(code);
    }
    prmState.SetLabel(pattern);
}

}  // namespace

BENCHMARK(Ours)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursWide)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Re2)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Pcre2Jit)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
// 0 to 2 are the rows of kCompilePatterns.
BENCHMARK(CompileOurs)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompileRe2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompilePcre2Jit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
