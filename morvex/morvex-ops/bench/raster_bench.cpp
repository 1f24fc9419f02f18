#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "morvex_core/formas.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_tiles/almacen.hpp"

using namespace morvex_ops;
using namespace morvex_core;

namespace {

// A star over most of the canvas, filled with a gradient and stroked round.
ParamsVector estrella_grande(std::uint32_t lado) {
  const float c = float(lado) / 2;
  auto p = estrella(c, c, c * 0.9f, c * 0.4f, 7, Color{200, 40, 40, 255});
  p.gradiente = Gradiente::radial(c, c, c, Color{255, 255, 0, 255}, Color{0, 0, 160, 200});
  p.trazo = Color{0, 0, 0, 255};
  p.ancho_trazo = 6;
  p.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Redondo, {}};
  return p;
}

std::vector<std::uint8_t> ruido(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> v(std::size_t(w) * h * 4);
  std::uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

void BM_RasterizarVector(benchmark::State& state) {
  const auto lado = std::uint32_t(state.range(0));
  const auto forma = estrella_grande(lado);
  for (auto _ : state) benchmark::DoNotOptimize(rasterizar_vector(forma, lado, lado));
  state.SetItemsProcessed(state.iterations() * std::int64_t(lado) * lado);
}

void BM_Sombra(benchmark::State& state) {
  const auto lado = std::uint32_t(state.range(0));
  const auto fuente = rasterizar_vector(estrella_grande(lado), lado, lado);
  for (auto _ : state) benchmark::DoNotOptimize(sombra(fuente, lado, lado, 8, 8, 8, Color{0, 0, 0, 160}));
  state.SetItemsProcessed(state.iterations() * std::int64_t(lado) * lado);
}

void BM_Desenfocar(benchmark::State& state) {
  const std::uint32_t w = 2048, h = 2048;
  const auto img = ruido(w, h);
  const float radio = float(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(desenfocar(img, w, h, radio));
  state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}

void BM_Despremultiplicar(benchmark::State& state) {
  auto img = ruido(4000, 3000);
  std::vector<std::uint8_t> out(img.size());
  for (auto _ : state) {
    despremultiplicar(img, out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(img.size()));
}

// A polyline from one corner of an A4 page at 300 dpi to the other in 40 strides that wander
// off the diagonal, stroked 3 px wide: its box is the page, its ink a few tiles of each row.
ParamsVector polilinea_pagina(std::uint32_t semilla) {
  constexpr float W = 2480, H = 3508;
  std::uint32_t x = semilla;
  const auto azar = [&x] {
    x = x * 1664525u + 1013904223u;
    return float(x >> 8) / float(1u << 24) * 240 - 120;
  };
  ParamsVector p;
  for (int k = 0; k <= 40; ++k) {
    const float t = float(k) / 40;
    const float px = std::clamp(10 + t * (W - 20) + azar(), 10.0f, W - 10);
    const float py = std::clamp(10 + t * (H - 20) + azar(), 10.0f, H - 10);
    if (k == 0)
      p.comandos.push_back(ComandoPath::MoverA{px, py});
    else
      p.comandos.push_back(ComandoPath::LineaA{px, py});
  }
  p.trazo = Color{30, 90, 160, 255};
  p.ancho_trazo = 3;
  p.estilo = EstiloTrazo{CapTrazo::Plano, JoinTrazo::Redondo, {}};
  return p;
}

// Drawing such a shape by the tiles it reaches and storing it (its tiles cut and hashed, the
// whole buffer's hash), as an import of the page does for each; a new shape each time.
void BM_InsertarVectorPagina(benchmark::State& state) {
  constexpr std::uint32_t W = 2480, H = 3508;
  morvex_tiles::AlmacenEnMemoria almacen;
  almacen.preparar(Lienzo{W, H, {}}, {});
  std::uint32_t semilla = 113;
  for (auto _ : state) {
    benchmark::DoNotOptimize(insertar_vector(polilinea_pagina(++semilla), almacen, W, H));
    state.PauseTiming();
    almacen.recolectar({});
    state.ResumeTiming();
  }
}

// The drawing alone.
void BM_DibujarEnBaldosasPagina(benchmark::State& state) {
  constexpr std::uint32_t W = 2480, H = 3508;
  std::uint32_t semilla = 113;
  for (auto _ : state) benchmark::DoNotOptimize(dibujar_en_baldosas(polilinea_pagina(++semilla), W, H));
}

}  // namespace

BENCHMARK(BM_RasterizarVector)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sombra)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
// 0: σ 0.8; 8: σ 4 (the add-shadow command); 64: three boxes; 1e6: boxes wider than the image.
BENCHMARK(BM_Desenfocar)->Arg(0)->Arg(8)->Arg(20)->Arg(64)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Despremultiplicar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertarVectorPagina)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DibujarEnBaldosasPagina)->Unit(benchmark::kMillisecond)->UseRealTime();
