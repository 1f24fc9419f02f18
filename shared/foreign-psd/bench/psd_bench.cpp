// The export and the import of a layered canvas of photo size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foreign_psd/export.hpp"
#include "foreign_psd/importar.hpp"
#include "../tests/ruido.hpp"

namespace {

using morvex_core::Capa;
using morvex_core::Lienzo;
using morvex_core::ModoFusion;
using morvex_tiles::AlmacenEnMemoria;
using prueba::ruido;

constexpr std::uint32_t W = 2000, H = 1500;
constexpr int kCapas = 6;

struct Documento {
  Lienzo lienzo{W, H, {}};
  AlmacenEnMemoria almacen;
  Documento() {
    for (int i = 0; i < kCapas; ++i) {
      Capa c = Capa::raster("capa", almacen.insertar(ruido(std::size_t{W} * H * 4, i + 1)));
      c.modo = static_cast<ModoFusion>(i * 4);
      c.opacidad = 0.7f;
      lienzo.apilar(std::move(c));
    }
  }
};

void BM_ConstruirPsd(benchmark::State& st) {
  Documento d;
  for (auto _ : st) {
    auto f = foreign_psd::construir_psd(d.lienzo, d.almacen);
    benchmark::DoNotOptimize(f);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * W * H * 4 * kCapas);
}
BENCHMARK(BM_ConstruirPsd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportarPsd(benchmark::State& st) {
  Documento d;
  const auto f = foreign_psd::construir_psd(d.lienzo, d.almacen);
  if (!f) {
    st.SkipWithError("export failed");
    return;
  }
  for (auto _ : st) {
    auto doc = foreign_psd::importar_psd(*f);
    benchmark::DoNotOptimize(doc);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(f->size()));
}
BENCHMARK(BM_ImportarPsd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
