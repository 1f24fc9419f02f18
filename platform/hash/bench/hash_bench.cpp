#include "platform/hash.hpp"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Blake3_48MB(benchmark::State& state) {
  std::vector<std::uint8_t> buf(48u << 20);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  for (auto _ : state) {
    auto d = platform::hash::blake3(buf);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buf.size()));
}
BENCHMARK(BM_Blake3_48MB)->Unit(benchmark::kMillisecond);
