// The command frame and html's FuncProc, beside a 256-byte memcpy and an
// empty call. CommandProc is measured on every built plug-in (bin/NAME.so,
// loaded at run time) with a word that is no keyword: block copy, command
// word, keyword dispatch and the fall-back (status 14, or 1 for html, which
// reads no block).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_blocks.h"
#include "plugframe.h"
#include "plugins.h"

namespace {

void BM_Memcpy256(benchmark::State& state) { bench::memcpy_baseline(state); }
BENCHMARK(BM_Memcpy256);

__attribute__((noinline)) int32_t empty_call(const char* block) {
    asm volatile("" : : "r"(block) : "memory");
    return 0;
}
int32_t (*volatile empty_call_ptr)(const char*) = empty_call;

void BM_EmptyCall(benchmark::State& state) {
    std::vector<char> b = bench::make_block("anything", "");
    for (auto _ : state) benchmark::DoNotOptimize(empty_call_ptr(b.data()));
}
BENCHMARK(BM_EmptyCall);

void BM_CommandFrame(benchmark::State& state) {
    // The steps every command plug-in runs before its handler.
    std::vector<char> b = bench::make_block("show", "");
    for (auto _ : state) {
        plug::copy_block(b.data());
        char* word = plug::upper_in_place(plug::next_field());
        benchmark::DoNotOptimize(plug::is_blank(word));
        benchmark::DoNotOptimize(plug::same_text(word, "SHOW"));
    }
}
BENCHMARK(BM_CommandFrame);

void BM_HtmlFuncProc255(benchmark::State& state) {
    std::string text;
    while (text.size() < 255) text += "<b>bold</b> text ";
    text.resize(255);
    std::vector<char> b = bench::make_block(text.c_str(), "");
    for (auto _ : state) benchmark::DoNotOptimize(FuncProc(b.data()));
}
BENCHMARK(BM_HtmlFuncProc255);

void CommandProcUnknownWord(benchmark::State& state, bench::LoadedPlugin plugin) {
    std::vector<char> b(512, 0);
    std::memcpy(b.data(), "nosuchword\0" "100", 15);
    state.counters["status"] = plugin.command(b.data());
    for (auto _ : state) benchmark::DoNotOptimize(plugin.command(b.data()));
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* name : {"html", "midi", "speaker", "netc", "splash"}) {
        bench::LoadedPlugin p = bench::load_plugin(PLUGKIT_BENCH_BIN_DIR, name);
        if (p) benchmark::RegisterBenchmark((std::string("CommandProcUnknownWord/") + name).c_str(),
                                            CommandProcUnknownWord, p);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
