// TCString against std::string: building texts by appending, and searching.
#include <benchmark/benchmark.h>

#include <string>

#include "TCString.h"

namespace {

// Runs the same jobs on TCString and std::string: appending short pieces, appending single
// characters, and finding a text or a character. The append jobs are templates over the string
// class, so both classes run the same source, and thin wrappers give each instance a name to
// register. The search jobs build their text with Haystack before the timed loop, and its match
// lies at the very end.
const char* const kPieces[] = {"RKOpenCursor(", "0x10008", ", ", "\"Customers\"", ", ",      "\"ByName\"", ", ",
                               "NULL",          ", ",      "1",  ") = ",          "0x10010", "\n"};

// The 13 pieces join into one line of 64 characters. The string is new in each iteration, so
// growth from empty and destruction are timed too.
template <class S>
void AppendPieces(benchmark::State& state) {
    for (auto _ : state) {
        S line;
        for (const char* pieceP : kPieces) line += pieceP;
        benchmark::DoNotOptimize(line);
    }
}

template <class S>
void AppendChars(benchmark::State& state) {
    const int64_t count = state.range(0);
    for (auto _ : state) {
        S text;
        // The letters run from a to z and start again: i = 27 gives 'b'.
        for (int64_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The filler has no 'n', so "needle" and 'n' are both first found at offset prmLength. For 64, the
// 28-character filler is added three times (84), cut to 64, and the result is 70 long.
std::string Haystack(int64_t prmLength) {
    std::string text;
    while (static_cast<int64_t>(text.size()) < prmLength) text += "lorem ipsum dolor sit amet, ";
    text.resize(static_cast<std::size_t>(prmLength));
    return text + "needle";
}

void FindText_TCString(benchmark::State& state) {
    const TCString text(Haystack(state.range(0)).c_str());
    for (auto _ : state) benchmark::DoNotOptimize(text.Find("needle"));
    // Counts the filler passed over before the match, without the six letters of "needle".
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void FindText_StdString(benchmark::State& state) {
    const std::string text = Haystack(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(text.find("needle"));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void FindChar_TCString(benchmark::State& state) {
    const TCString text(Haystack(state.range(0)).c_str());
    for (auto _ : state) benchmark::DoNotOptimize(text.Find('n'));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void FindChar_StdString(benchmark::State& state) {
    const std::string text = Haystack(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(text.find('n'));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void AppendPieces_TCString(benchmark::State& state) { AppendPieces<TCString>(state); }
void AppendPieces_StdString(benchmark::State& state) { AppendPieces<std::string>(state); }
void AppendChars_TCString(benchmark::State& state) { AppendChars<TCString>(state); }
void AppendChars_StdString(benchmark::State& state) { AppendChars<std::string>(state); }

}  // namespace

BENCHMARK(AppendPieces_TCString);
BENCHMARK(AppendPieces_StdString);
// Both classes get the same sizes, so the results can be compared pair by pair.
BENCHMARK(AppendChars_TCString)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(AppendChars_StdString)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(FindText_TCString)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(FindText_StdString)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(FindChar_TCString)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(FindChar_StdString)->Arg(64)->Arg(1024)->Arg(16384);
