// The selection on a 4000 × 3000 canvas: a wand click (its fresh CPU composite included), one
// drag step of a pixel move with its recomposition, a feather, an invert and an overlay
// rebuild. "frio" returns the pooled large blocks to the kernel before each iteration, so the
// step pays for first-touch memory as the first one after an idle spell does.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <algorithm>
#include <vector>

#include "compose.hpp"
#include "ops/seleccion/mensajes.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "platform/large_blocks.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;

constexpr std::uint32_t W = 4000, H = 3000;

// One layer: the left half dark red, the right half light blue, opaque.
model::Model documento() {
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      auto* p = px.data() + (y * W + x) * 4;
      const bool izq = x < W / 2;
      p[0] = izq ? 120 : 40, p[1] = izq ? 20 : 160, p[2] = izq ? 20 : 230, p[3] = 255;
    }
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  l.apilar(Capa::raster("fondo", a.insertar(std::move(px))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

// A 1000 × 1000 block, as a rectangle or as a mask.
void seleccionar_bloque(model::Model& m, bool mascara) {
  const model::CajaPx r{1000, 1000, 2000, 2000};
  if (!mascara) {
    m.seleccion = r;
    return;
  }
  std::vector<std::uint8_t> b(std::size_t{W} * H);
  for (std::size_t y = r.y0; y < r.y1; ++y) std::fill_n(b.data() + y * W + r.x0, r.x1 - r.x0, 255);
  ops::seleccion::fijar_con_modo(m, std::move(b), 0, "bloque");
}

void enfriar(benchmark::State& st) {
  if (st.range(0) == 0) return;
  st.PauseTiming();
  platform::sys::large_pool_trim(0);
  st.ResumeTiming();
}

using banco_bench::percentil;

// args: frio, contigua.
void BM_VaritaClic(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento();
  m.varita_contigua = st.range(1) != 0;
  for (auto _ : st) {
    enfriar(st);
    m = ops::seleccion::mensajes::varita_clic(std::move(m), {100.5f, 100.5f, float(W), float(H)});
  }
}

// args: frio, mask selection. The view is the canvas at 1:1; the steps go back and forth by
// one pixel, so every step moves the block.
void BM_MoverArrastre(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento();
  seleccionar_bloque(m, st.range(1) != 0);
  m = ops::seleccion::mensajes::marco_presionar(std::move(m), {1500.5f, 1500.5f, float(W), float(H)});
  float paso = 1;
  for (auto _ : st) {
    enfriar(st);
    m = ops::seleccion::mensajes::marco_arrastrar(std::move(m), {paso, 0});
    paso = -paso;
  }
  m = ops::seleccion::mensajes::marco_soltar(std::move(m));
}

// args: frio, radius.
void BM_Desvanecer(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento();
  seleccionar_bloque(m, true);
  const auto hash = *m.mascara_seleccion;
  for (auto _ : st) {
    enfriar(st);
    m.mascara_seleccion = hash;  // always the same hard block
    ops::seleccion::desvanecer_seleccion(m, static_cast<std::uint32_t>(st.range(1)));
  }
}

void BM_Invertir(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento();
  seleccionar_bloque(m, true);
  for (auto _ : st) {
    enfriar(st);
    ops::seleccion::invertir_seleccion(m);
  }
}

void BM_Overlay(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento();
  seleccionar_bloque(m, true);
  for (auto _ : st) {
    enfriar(st);
    ops::seleccion::sincronizar_overlay_seleccion(m);
  }
}

#define MORVEX_AJUSTES                                                                 \
  Unit(benchmark::kMillisecond)                                                        \
      ->Iterations(5)                                                                  \
      ->Repetitions(6)                                                                 \
      ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentil(v, 0.95); }) \
      ->ReportAggregatesOnly(true)

BENCHMARK(BM_VaritaClic)->ArgNames({"frio", "contigua"})->Args({0, 1})->Args({0, 0})->Args({1, 1})->MORVEX_AJUSTES;
BENCHMARK(BM_MoverArrastre)->ArgNames({"frio", "mascara"})->Args({0, 0})->Args({0, 1})->Args({1, 1})->MORVEX_AJUSTES;
BENCHMARK(BM_Desvanecer)->ArgNames({"frio", "radio"})->Args({0, 4})->Args({0, 40})->Args({1, 4})->MORVEX_AJUSTES;
BENCHMARK(BM_Invertir)->ArgNames({"frio"})->Arg(0)->Arg(1)->MORVEX_AJUSTES;
BENCHMARK(BM_Overlay)->ArgNames({"frio"})->Arg(0)->Arg(1)->MORVEX_AJUSTES;

}  // namespace
