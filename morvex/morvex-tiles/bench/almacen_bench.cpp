// The store's costs on a 4000 × 3000 canvas: a brush-sized change stored as a delta, the same
// buffer stored from scratch, a rebuild from tiles, a band read and a thumbnail; and a small
// shape's layer on canvases of two sizes.
#include <benchmark/benchmark.h>

#include "morvex_tiles/almacen.hpp"

namespace {

using morvex_tiles::AlmacenEnMemoria;
using morvex_tiles::Digest;

constexpr std::uint32_t W = 4000, H = 3000;

std::vector<std::uint8_t> canvas() {
  std::vector<std::uint8_t> b(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &b[(std::size_t{y} * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x ^ y), p[3] = 255;
    }
  return b;
}

// A 64 × 64 stroke at (1000, 1000), different on every call so nothing is found already tiled.
void stroke(std::vector<std::uint8_t>& b, std::uint8_t v) {
  for (std::uint32_t y = 1000; y < 1064; ++y)
    for (std::uint32_t x = 1000; x < 1064; ++x) b[(std::size_t{y} * W + x) * 4] = v;
}

struct Fixture {
  AlmacenEnMemoria store;
  std::vector<std::uint8_t> base = canvas();
  Digest base_hash{};
  Fixture() {
    store.preparar(morvex_core::Lienzo{W, H, {}}, {});
    base_hash = store.insertar(base);
  }
};

void insert(benchmark::State& state, bool delta) {
  Fixture f;
  std::uint8_t v = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto next = f.base;
    stroke(next, ++v);
    state.ResumeTiming();
    const Digest h = delta ? f.store.insertar(std::move(next), f.base_hash)
                           : f.store.insertar(std::move(next));
    benchmark::DoNotOptimize(h);
    state.PauseTiming();
    f.store.recolectar(std::vector{f.base_hash});
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{W} * H * 4);
}

void BM_insertar_desde_64x64(benchmark::State& state) { insert(state, true); }
void BM_insertar_sin_base(benchmark::State& state) { insert(state, false); }

void BM_traer_desde_baldosas(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.store.preparar(morvex_core::Lienzo{W, H, {}}, {});
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.store.traer(f.base_hash));
  }
}

void BM_region_banda_256(benchmark::State& state) {
  Fixture f;
  f.store.preparar(morvex_core::Lienzo{W, H, {}}, {});
  for (auto _ : state)
    benchmark::DoNotOptimize(f.store.region(f.base_hash, {0, 1000, W, 1256, W, H}, 4));
}

void BM_miniatura_22_desde_baldosas(benchmark::State& state) {
  Fixture f;
  f.store.preparar(morvex_core::Lienzo{W, H, {}}, {});
  for (auto _ : state) {
    auto view = f.store.vista(f.base_hash);
    benchmark::DoNotOptimize(platform::codecs::thumbnail(*view, 22, 22));
  }
}

// A worker's copy of a store of ten such layers kept by their tiles: for reading, or adopted
// layer by layer as the PSD export's.
void copia(benchmark::State& state, bool adoptando) {
  AlmacenEnMemoria store;
  const morvex_core::Lienzo lienzo{W, H, {}};
  store.preparar(lienzo, {});
  std::vector<Digest> capas;
  auto b = canvas();
  for (std::uint8_t i = 0; i < 10; ++i) {
    // Every tile of every layer its own (the canvas alone repeats one tile).
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const std::uint32_t k = ((y >> 8) * 16 + (x >> 8)) * 10 + i;
        b[(std::size_t{y} * W + x) * 4] = static_cast<std::uint8_t>(x + k);
        b[(std::size_t{y} * W + x) * 4 + 1] = static_cast<std::uint8_t>(y + (k >> 8));
      }
    capas.push_back(store.insertar(b));
  }
  store.preparar(lienzo, {});
  state.counters["MiB_baldosas"] = static_cast<double>(store.baldosas().bytes_en_memoria() >> 20);
  for (auto _ : state) {
    if (adoptando) {
      AlmacenEnMemoria c;
      c.preparar(lienzo, {});
      for (const Digest& h : capas) benchmark::DoNotOptimize(c.adoptar(store, h));
      benchmark::DoNotOptimize(c.bytes_baldosas());
    } else {
      benchmark::DoNotOptimize(store.copia_de_lectura().bytes_baldosas());
    }
  }
}

void BM_copia_de_lectura_10_capas(benchmark::State& state) { copia(state, false); }
void BM_adoptar_10_capas(benchmark::State& state) { copia(state, true); }

// A small shape's layer (a 12 × 12 piece) on a square canvas of the side given: storing it by
// its piece, reading a 256-row band of the canvas through it and its thumbnail's view; the
// hashes its mosaic holds, a counter (the box's tiles, whatever the canvas).
void BM_forma_pequena(benchmark::State& state) {
  const auto lado = static_cast<std::uint32_t>(state.range(0));
  AlmacenEnMemoria store;
  store.preparar(morvex_core::Lienzo{lado, lado, {}}, {});
  std::vector<std::uint8_t> px(12 * 12 * 4, 200);
  std::uint8_t v = 0;
  std::size_t hashes = 0;
  for (auto _ : state) {
    px[0] = ++v;  // a new shape each time
    const morvex_tiles::Trozo t{{300, 300, 312, 312, lado, lado}, px};
    const auto h = store.insertar_trozos(std::span(&t, 1));
    benchmark::DoNotOptimize(store.region(*h, {0, 256, lado, 512, lado, lado}, 4));
    benchmark::DoNotOptimize(store.vista(*h));
    const morvex_tiles::Mosaico& m = *store.mosaico(*h);
    hashes = std::size_t{m.caja().ancho()} * m.caja().alto();
    state.PauseTiming();
    store.recolectar({});
    state.ResumeTiming();
  }
  state.counters["hashes_held"] = static_cast<double>(hashes);
}

}  // namespace

BENCHMARK(BM_forma_pequena)->Arg(1000)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_copia_de_lectura_10_capas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_adoptar_10_capas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_insertar_desde_64x64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_insertar_sin_base)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_traer_desde_baldosas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_region_banda_256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_miniatura_22_desde_baldosas)->Unit(benchmark::kMicrosecond);
