/*
 * Times BLAKE3 over large buffers in three ways: one call over the whole input, building a
 * TreeHash at several thread counts, and updating a kept tree after a small area changes. Buffers
 * are filled before the timed loops, and each digest goes to DoNotOptimize so the work isn't
 * dropped. The first two report bytes per second, the update only its time.
 */
#include "platform/hash.hpp"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Blake3_48MB(benchmark::State& state) {
  std::vector<std::uint8_t> buf(48u << 20);
  // The cast keeps bits 24 to 31 of the product: i = 1 gives 158, i = 2 gives 60.
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  for (auto _ : state) {
    auto d = platform::hash::blake3(buf);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buf.size()));
}
BENCHMARK(BM_Blake3_48MB)->Unit(benchmark::kMillisecond);

#include "platform/hash_tree.hpp"

namespace {
std::vector<std::uint8_t> canvas_4000x3000() {
  std::vector<std::uint8_t> buf(std::size_t{4000} * 3000 * 4);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  return buf;
}
}  // namespace

// The whole tree of a 4000×3000 RGBA buffer; the argument is the thread count.
static void BM_TreeHash_4000x3000(benchmark::State& state) {
  const auto buf = canvas_4000x3000();
  for (auto _ : state) {
    auto t = platform::hash::TreeHash::of(buf, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(t.digest());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buf.size()));
}
// Arg(0) lets the tree choose the thread count. Real time is used because helper threads do part
// of the work.
BENCHMARK(BM_TreeHash_4000x3000)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 256×256 area of that buffer changed: its 256 row pieces are hashed again, one thread.
static void BM_TreeHashUpdate_256x256(benchmark::State& state) {
  auto buf = canvas_4000x3000();
  auto t = platform::hash::TreeHash::of(buf, 1);
  std::vector<platform::hash::TreeHash::Range> rows;
  // Row 1000 starts at byte 16,006,000, inside leaf 3907.
  for (std::size_t y = 1000; y < 1256; ++y) rows.push_back({(y * 4000 + 1500) * 4, 256 * 4});
  std::uint8_t v = 0;
  for (auto _ : state) {
    for (const auto& r : rows) buf[r.offset + 7] = ++v;
    t.update(buf, rows, 1);
    benchmark::DoNotOptimize(t.digest());
  }
}
BENCHMARK(BM_TreeHashUpdate_256x256)->Unit(benchmark::kMicrosecond);
