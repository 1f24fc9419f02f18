// Layers computed from groups: the group's children are composed before the transformation
// runs, and the dependency graph brings in every layer under the group.
#include <benchmark/benchmark.h>

#include <vector>

#include "morvex_ops/regeneracion.hpp"

using namespace morvex_ops;
using namespace morvex_core;

namespace {

constexpr std::uint32_t W = 4000, H = 3000;

std::vector<std::uint8_t> ruido(std::size_t n, std::uint32_t x) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

// A saturation layer over a group of `hijos` 4000 × 3000 layers, redone each iteration (compare
// BM_RegenerarLocal, the same layer over one original).
void BM_RegenerarDesdeGrupo(benchmark::State& state) {
  Lienzo lienzo{W, H, {}};
  morvex_tiles::AlmacenEnMemoria almacen;
  Capa grupo = Capa::grupo("g");
  const Id id = grupo.id;
  grupo.visible = false;
  lienzo.apilar(std::move(grupo));
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    Capa c = Capa::raster("h", almacen.insertar(ruido(std::size_t{W} * H * 4, 7 + std::uint32_t(i))));
    c.padre = id;
    c.opacidad = 0.7f;
    lienzo.apilar(std::move(c));
  }
  lienzo.apilar(Capa::derivada("d", id, TransformacionPixel::Local{OpLocal::Saturacion{1.4f}}, {}));
  almacen.preparar(lienzo, lienzo.hashes());
  for (auto _ : state) {
    lienzo.propagar_stale(id);
    auto r = regenerar_stale(lienzo, almacen);
    if (!r || r->size() != 1) state.SkipWithError("no se regeneró");
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    almacen.recolectar(lienzo.hashes());  // the group's content is not kept between passes
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{W} * H);
}
BENCHMARK(BM_RegenerarDesdeGrupo)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The graph of a document of `grupos` groups of ten layers each, every group with an effect on
// it, as the editor builds it for each stale marking.
void BM_GrafoConGrupos(benchmark::State& state) {
  Lienzo lienzo{W, H, {}};
  for (std::int64_t g = 0; g < state.range(0); ++g) {
    Capa grupo = Capa::grupo("g");
    const Id id = grupo.id;
    lienzo.apilar(std::move(grupo));
    for (int i = 0; i < 10; ++i) {
      Capa c = Capa::raster("h", {});
      c.padre = id;
      lienzo.apilar(std::move(c));
    }
    lienzo.apilar(Capa::derivada("d", id, TransformacionPixel::Local{OpLocal::Invertir{}}, {}));
  }
  for (auto _ : state) benchmark::DoNotOptimize(lienzo.grafo());
  state.SetItemsProcessed(state.iterations() * std::int64_t(lienzo.capas.size()));
}
BENCHMARK(BM_GrafoConGrupos)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

// The first regeneration of a drawing's filtered groups on 8192² (an SVG's, as the import gives
// it): 32 groups of one 900 × 1800 shape, each read by a derived layer of two blurs of unequal
// deviations over the group's box grown by a tenth. Made over the shapes' boxes and stored from
// those pieces; the counter is what the pass left laid out whole in the store.
void BM_PrimeraRegeneracionGruposFiltrados(benchmark::State& state) {
  namespace fm = morvex_core::filtro;
  constexpr std::uint32_t L = 8192, FW = 900, FH = 1800;
  const std::vector<std::uint8_t> forma = [] {
    std::vector<std::uint8_t> b(std::size_t{FW} * FH * 4);
    for (std::size_t i = 0; i < b.size(); i += 4) b[i] = 0xcc, b[i + 1] = 0x33, b[i + 2] = 0x33, b[i + 3] = 255;
    return b;
  }();
  double enteros = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Lienzo lienzo{L, L, {}};
    morvex_tiles::AlmacenEnMemoria almacen;
    almacen.preparar(lienzo, {});
    const Digest claro = *almacen.insertar_trozos({});
    for (std::uint32_t i = 0; i < 32; ++i) {
      const std::uint32_t x = (i % 8) * 1000, y = (i / 8) * 2000;
      const morvex_tiles::Trozo t{{x, y, x + FW, y + FH, L, L}, forma};
      Capa g = Capa::grupo("g");
      g.visible = false;
      const Id gid = g.id;
      lienzo.apilar(std::move(g));
      Capa c = Capa::raster("forma", *almacen.insertar_trozos({&t, 1}));
      c.padre = gid;
      lienzo.apilar(std::move(c));
      const fm::Rectangulo region{float(x) - FW / 10.0f, float(y) - FH / 10.0f, FW * 1.2f, FH * 1.2f};
      fm::Filtro f{region,
                   {fm::Primitiva{std::nullopt, "a", false, fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, 3, 5}},
                    fm::Primitiva{std::nullopt, "", false, fm::Clase::Desenfoque{fm::Entrada::Resultado{"a"}, 8, 2}}}};
      lienzo.apilar(Capa::derivada("filtro", gid, TransformacionPixel::Filtro{std::move(f)}, claro));
    }
    state.ResumeTiming();
    auto r = regenerar_stale(lienzo, almacen);
    if (!r || r->size() != 32) state.SkipWithError("no se regeneró");
    state.PauseTiming();
    enteros += double(almacen.bytes_materializados());
    state.ResumeTiming();
  }
  state.counters["enteros_MB"] = enteros / 1e6 / double(state.iterations());
}
BENCHMARK(BM_PrimeraRegeneracionGruposFiltrados)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
