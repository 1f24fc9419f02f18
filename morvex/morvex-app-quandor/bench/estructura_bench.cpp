// Layer structure operations on a 4000 × 3000 canvas of two layers: merge down, a drop shadow
// and a live boolean, each with its recording and the recomposition it ends with. Undoing the
// operation between iterations is not timed.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <vector>

#include "compose.hpp"
#include "historial.hpp"
#include "ops/capas/estructura.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;

constexpr std::uint32_t W = 4000, H = 3000;

// An opaque gradient below and, above it, a half-transparent disc on a transparent field.
model::Model documento() {
  std::vector<std::uint8_t> abajo(std::size_t{W} * H * 4), arriba(std::size_t{W} * H * 4, 0);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      auto* p = abajo.data() + (y * W + x) * 4;
      p[0] = std::uint8_t(x * 255 / W), p[1] = std::uint8_t(y * 255 / H), p[2] = 90, p[3] = 255;
      const long dx = long(x) - W / 2, dy = long(y) - H / 2;
      if (dx * dx + dy * dy < 1200L * 1200L) {
        auto* q = arriba.data() + (y * W + x) * 4;
        q[0] = 20, q[1] = 40, q[2] = 220, q[3] = 180;
      }
    }
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  l.apilar(Capa::raster("abajo", a.insertar(std::move(abajo))));
  l.apilar(Capa::raster("arriba", a.insertar(std::move(arriba))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

template <class Op>
void medir(benchmark::State& st, Op op) {
  const banco_bench::ComoElEditor como_el_editor;
  model::Model m = documento();
  const model::Id arriba = m.lienzo.capas.back().id;
  for (auto _ : st) {
    if (!op(m, arriba)) st.SkipWithError("the operation refused");
    st.PauseTiming();
    m.pasos.cerrar(std::nullopt);
    historial::aplicar_undo(m);
    compose::actualizar(m, compose::cambio::Todo{});
    st.ResumeTiming();
  }
}

void BM_CombinarAbajo(benchmark::State& st) { medir(st, ops::capas::combinar_capa_abajo); }
void BM_Sombra(benchmark::State& st) { medir(st, ops::capas::agregar_sombra); }
void BM_BooleanoVivo(benchmark::State& st) {
  medir(st, [](model::Model& m, const model::Id& id) {
    m.booleana_viva = true;
    return ops::capas::booleano_segun_perilla(m, id, 0);
  });
}

BENCHMARK(BM_CombinarAbajo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sombra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BooleanoVivo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
