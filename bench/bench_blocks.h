// Shared by the benchmarks: a 256-byte parameter block and the memcpy
// baseline every figure is read beside.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "test_block.h"

namespace bench {

inline std::vector<char> make_block(const char* first, const char* second) {
    return plugtest::make_block(256, {first, second});
}

inline void memcpy_baseline(benchmark::State& state) {
    std::vector<char> src(256, 'a'), dst(256);
    for (auto _ : state) {
        benchmark::DoNotOptimize(src.data());
        std::memcpy(dst.data(), src.data(), 256);
        benchmark::ClobberMemory();
    }
}

}  // namespace bench
