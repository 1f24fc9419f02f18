#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_ops/ia.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "pixel_drano_mock/pixel_drano_mock.hpp"

using namespace morvex_ops;
using namespace morvex_core;

namespace {

constexpr std::uint32_t W = 4000, H = 3000;

std::vector<std::uint8_t> ruido(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

// Stale layers over a 4000 × 3000 original, redone each iteration: the whole cost of the
// regenerated layers, store insertion (hashing, tiling) included.
void regenerar_hijas(benchmark::State& state, const std::function<std::vector<Capa>(const Id&)>& hijas) {
  Lienzo lienzo{W, H, {}};
  morvex_tiles::AlmacenEnMemoria almacen;
  Capa original = Capa::raster("o", almacen.insertar(ruido(std::size_t{W} * H * 4)));
  const Id id = original.id;
  lienzo.apilar(std::move(original));
  std::size_t n = 0;
  for (Capa& c : hijas(id)) lienzo.apilar(std::move(c)), ++n;
  almacen.preparar(lienzo, lienzo.hashes());
  const pixel_drano_mock::ProveedorMock mock;
  for (auto _ : state) {
    lienzo.propagar_stale(id);
    auto r = regenerar_stale_con_ia(lienzo, almacen, mock);
    if (!r || r->size() != n) state.SkipWithError("no se regeneró");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{W} * H);
}

// One stale layer: the cost of one regenerated layer.
void regenerar_una(benchmark::State& state, const std::function<Capa(const Id&)>& hija) {
  regenerar_hijas(state, [&](const Id& id) { return std::vector{hija(id)}; });
}

void BM_RegenerarLocal(benchmark::State& state) {
  regenerar_una(state, [](const Id& m) {
    return Capa::derivada("d", m, TransformacionPixel::Local{OpLocal::Saturacion{1.4f}}, {});
  });
}

// A mirror costs little more than a copy: what is left is the pass itself and the store.
void BM_RegenerarEspejo(benchmark::State& state) {
  regenerar_una(state, [](const Id& m) {
    return Capa::derivada("d", m, TransformacionPixel::Local{OpLocal::EspejarV{}}, {});
  });
}

void BM_RegenerarFiltro(benchmark::State& state) {
  regenerar_una(state, [](const Id& m) {
    filtro::Filtro f{{0, 0, float(W), float(H)},
                     {filtro::Primitiva{std::nullopt, "", false,
                                        filtro::Clase::Desenfoque{filtro::Entrada::FuenteGrafica{}, 2, 2}}}};
    return Capa::derivada("d", m, TransformacionPixel::Filtro{std::move(f)}, {});
  });
}

void BM_RegenerarIaMock(benchmark::State& state) {
  regenerar_una(state, [](const Id& m) {
    return Capa::derivada("d", m, transformacion_ia("pixel-drano-mock-v0", pixel_drano_core::OpPixel::Segmentar{}),
                          {});
  });
}

void BM_RegenerarCompuesta(benchmark::State& state) {
  regenerar_una(state, [](const Id& m) {
    return Capa::compuesta("k", {m, m}, OpCompuesta::Booleano{OpBooleano::Union}, {});
  });
}

// Four independent layers over one original (two blurs, two AI operations of the mock), redone
// together; the argument is the engine's thread count (0: the hardware's).
void BM_RegenerarIndependientes(benchmark::State& state) {
  foreign_svg_filtros::filtro::fijar_hilos(static_cast<unsigned>(state.range(0)));
  regenerar_hijas(state, [](const Id& id) {
    std::vector<Capa> capas;
    for (float sigma : {2.0f, 4.0f}) {
      filtro::Filtro f{{0, 0, float(W), float(H)},
                       {filtro::Primitiva{std::nullopt, "", false,
                                          filtro::Clase::Desenfoque{filtro::Entrada::FuenteGrafica{}, sigma, sigma}}}};
      capas.push_back(Capa::derivada("f", id, TransformacionPixel::Filtro{std::move(f)}, {}));
    }
    capas.push_back(Capa::derivada(
        "a", id, transformacion_ia("pixel-drano-mock-v0", pixel_drano_core::OpPixel::Segmentar{}), {}));
    capas.push_back(Capa::derivada(
        "b", id, transformacion_ia("pixel-drano-mock-v0", pixel_drano_core::OpPixel::Profundidad{}), {}));
    return capas;
  });
  foreign_svg_filtros::filtro::fijar_hilos(0);
}

}  // namespace

BENCHMARK(BM_RegenerarIndependientes)->ArgNames({"threads"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RegenerarLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerarEspejo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerarFiltro)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerarIaMock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerarCompuesta)->Unit(benchmark::kMillisecond);
