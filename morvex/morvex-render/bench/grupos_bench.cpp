// Composition of a fan-out of nested groups as an SVG's `use` tree imports (each instance a
// group holding a group of two instances, each leaf a 3 × 3 square on 1024²): 1,022 and 8,190
// layers, the whole canvas and a 256 × 256 patch of it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "morvex_render/componer.hpp"

namespace {

using morvex_core::Capa;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_tiles::AlmacenEnMemoria;

constexpr std::uint32_t L = 1024;

struct Abanico {
  Lienzo lienzo{L, L, {}};
  AlmacenEnMemoria store;
  int cuadros = 0;

  explicit Abanico(int niveles) {
    store.preparar(lienzo, {});  // tiling on, as the editor composes
    instancia(std::nullopt, niveles, 0, 0);
    store.preparar(lienzo, {});
  }

  // Instance k placed at (x, y): a group for the `use`, holding the group of two instances of
  // k − 1 (the second shifted right or down by 4 · 2^((k − 1) / 2)), or the square when k is 0.
  void instancia(const std::optional<Id>& padre, int k, std::uint32_t x, std::uint32_t y) {
    Capa uso = Capa::grupo("grupo");
    uso.padre = padre;
    const Id id = uso.id;
    lienzo.apilar(std::move(uso));
    if (k == 0) {
      std::vector<std::uint8_t> b(std::size_t{L} * L * 4, 0);
      for (std::uint32_t j = y; j < y + 3 && j < L; ++j)
        for (std::uint32_t i = x; i < x + 3 && i < L; ++i) {
          const std::uint8_t px[4] = {0x33, 0x99, 0x33, 0xff};
          std::memcpy(&b[(std::size_t{j} * L + i) * 4], px, 4);
        }
      Capa c = Capa::raster("path", store.insertar(std::move(b)));
      c.padre = id;
      lienzo.apilar(std::move(c));
      ++cuadros;
      return;
    }
    Capa g = Capa::grupo("g");
    g.padre = id;
    const Id gid = g.id;
    lienzo.apilar(std::move(g));
    const std::uint32_t paso = 4u << ((k - 1) / 2);
    instancia(gid, k - 1, x, y);
    instancia(gid, k - 1, k % 2 ? x + paso : x, k % 2 ? y : y + paso);
  }
};

void BM_Abanico(benchmark::State& state) {
  const Abanico doc(static_cast<int>(state.range(0)));
  const morvex_render::Reparto reparto{static_cast<unsigned>(state.range(1)), 0};
  for (auto _ : state) {
    auto img = morvex_render::componer(doc.lienzo, doc.store, reparto);
    if (!img) state.SkipWithError(img.error().mensaje().c_str());
    benchmark::DoNotOptimize(img);
  }
  state.counters["layers"] = static_cast<double>(doc.lienzo.capas.size());
}
BENCHMARK(BM_Abanico)
    ->ArgNames({"levels", "threads"})
    ->Args({8, 0})
    ->Args({11, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 256 × 256 patch where the squares are, as a frame recomposes after an edit there.
void BM_AbanicoArea(benchmark::State& state) {
  const Abanico doc(static_cast<int>(state.range(0)));
  auto img = morvex_render::componer(doc.lienzo, doc.store);
  if (!img) {
    state.SkipWithError(img.error().mensaje().c_str());
    return;
  }
  const morvex_core::CajaPx area{64, 64, 320, 320};
  for (auto _ : state) {
    auto r = morvex_render::componer_area(doc.lienzo, doc.store, area, *img);
    if (!r) state.SkipWithError(r.error().mensaje().c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  state.counters["layers"] = static_cast<double>(doc.lienzo.capas.size());
}
BENCHMARK(BM_AbanicoArea)->ArgNames({"levels"})->Arg(8)->Arg(11)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
