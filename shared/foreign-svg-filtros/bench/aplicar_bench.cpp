// The cost around the engine: writing and parsing a document filter on every call, and the
// tiled application on a large pixmap.
#include <benchmark/benchmark.h>

#include "../tests/util.hpp"
#include "foreign_svg_filtros/aplicar.hpp"
#include "foreign_svg_filtros/emisor.hpp"

namespace {

namespace fm = morvex_core::filtro;
using foreign_svg_filtros::Transform;

fm::Primitiva prim(fm::Clase c, std::string r = "") { return fm::Primitiva{std::nullopt, std::move(r), false, std::move(c)}; }

// A drop shadow built from five primitives, as an imported file would have it.
fm::Filtro sombra(float w, float h) {
  const fm::Entrada fuente = fm::Entrada::FuenteGrafica{};
  return {{0, 0, w, h},
          {prim(fm::Clase::Desenfoque{fm::Entrada::FuenteAlfa{}, 3, 3}, "b"),
           prim(fm::Clase::Correr{fm::Entrada::Resultado{"b"}, 4, 4}, "o"),
           prim(fm::Clase::Inundar{{0, 0, 0, 160}}, "c"),
           prim(fm::Clase::Componer{fm::Entrada::Resultado{"c"}, fm::Entrada::Resultado{"o"}, fm::Composicion::Dentro{}}, "s"),
           prim(fm::Clase::Apilar{{fm::Entrada::Resultado{"s"}, fuente}})}};
}

void BM_EmitirYParsear(benchmark::State& state) {
  const auto f = sombra(4000, 3000);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        foreign_svg_filtros::parsear_fragmento(foreign_svg_filtros::emisor::emitir_filtro(f, "f"), f.region, 4000, 3000));
}
BENCHMARK(BM_EmitirYParsear)->Unit(benchmark::kMicrosecond);

// The shadow over a fresh copy of a 2000 × 2000 pixmap, on each iteration.
template <class F>
void sobre_copias(benchmark::State& state, F aplicar) {
  const auto fuente = prueba::ruido(2000, 2000, 1);
  const auto f = sombra(2000, 2000);
  for (auto _ : state) {
    state.PauseTiming();
    auto p = fuente;
    state.ResumeTiming();
    benchmark::DoNotOptimize(aplicar(f, p));
  }
  state.SetItemsProcessed(state.iterations() * 2000 * 2000);
}

void BM_AplicarFiltro(benchmark::State& state) {
  sobre_copias(state, [](const fm::Filtro& f, platform::pixmap::Pixmap& p) {
    return foreign_svg_filtros::aplicar_filtro(f, f.region, f.region, Transform{}, p);
  });
}
BENCHMARK(BM_AplicarFiltro)->Unit(benchmark::kMillisecond);

void BM_AplicarFiltroPorBaldosa(benchmark::State& state) {
  const auto lado = std::uint32_t(state.range(0));
  sobre_copias(state, [lado](const fm::Filtro& f, platform::pixmap::Pixmap& p) {
    return foreign_svg_filtros::aplicar_filtro_por_baldosa(f, f.region, f.region, Transform{}, p, lado);
  });
}
BENCHMARK(BM_AplicarFiltroPorBaldosa)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
