// Encoding, fingerprinting and regeneration order of a busy canvas.
#include <benchmark/benchmark.h>

#include "morvex_core/lienzo.hpp"

namespace morvex_core {
namespace {

// n layers: rasters, vector shapes of 64 commands, filtered derivations of the layer below.
Lienzo lienzo_de(std::size_t n) {
  // Layers repeat in threes, so 30 layers give 10 rasters, 10 vector shapes and 10 filtered ones.
  // A filtered layer comes third, so there is always a layer below it to serve as its mother.
  Lienzo l{4000, 3000, {}};
  for (std::size_t i = 0; i < n; ++i) {
    Digest h{};
    // Two bytes of the index keep the hashes distinct up to 65536 layers. One byte would repeat
    // after 256, and the largest run here uses 3000.
    h[0] = static_cast<std::uint8_t>(i);
    h[1] = static_cast<std::uint8_t>(i >> 8);
    switch (i % 3) {
      case 0: l.apilar(Capa::raster("capa", h)); break;
      case 1: {
        ParamsVector v;
        for (int k = 0; k < 64; ++k) v.comandos.push_back(ComandoPath::LineaA{1.0f * k, 2.0f});
        v.relleno = Color{1, 2, 3, 255};
        l.apilar(Capa::vector("forma", h, v));
        break;
      }
      default: {
        filtro::Filtro f{{0, 0, 4000, 3000}, {}};
        f.primitivas.push_back({std::nullopt, "a", false,
                                filtro::Clase::Desenfoque{filtro::Entrada::FuenteGrafica{}, 2, 2}});
        // This primitive reads the result named "a" of the blur above, so the filter holds a
        // reference between primitives and not just a flat list.
        f.primitivas.push_back({std::nullopt, "", true,
                                filtro::Clase::Sombra{filtro::Entrada::Resultado{"a"}, 1, 1, 2, 2,
                                                      {0, 0, 0, 128}}});
        l.apilar(Capa::derivada("derivada", l.capas.back().id,
                                TransformacionPixel::Filtro{std::move(f)}, h));
      }
    }
  }
  return l;
}

void BM_Codificar(benchmark::State& st) {
  // The canvas is built before the timed loop, so its cost is not measured.
  const Lienzo l = lienzo_de(static_cast<std::size_t>(st.range(0)));
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto b = lienzo::codificar(l);
    // The size is kept outside the loop because the buffer dies with each pass; the canvas does
    // not change, so the last size holds for all of them.
    bytes = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_Codificar)->Arg(30)->Arg(300);

void BM_Decodificar(benchmark::State& st) {
  // Encoding happens once, up front, so the loop times decoding alone.
  const auto b = lienzo::codificar(lienzo_de(static_cast<std::size_t>(st.range(0))));
  for (auto _ : st) {
    auto l = lienzo::decodificar(b);
    benchmark::DoNotOptimize(l);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * b.size()));
}
BENCHMARK(BM_Decodificar)->Arg(30)->Arg(300);

void BM_Huella(benchmark::State& st) {
  const Lienzo l = lienzo_de(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(l.huella());
}
BENCHMARK(BM_Huella)->Arg(30)->Arg(300);

void BM_OrdenRegeneracion(benchmark::State& st) {
  const Lienzo l = lienzo_de(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(l.orden_regeneracion());
}
// The extra run of 3000 layers, 1000 of them derived, shows how the cost of ordering grows with
// the stack.
BENCHMARK(BM_OrdenRegeneracion)->Arg(30)->Arg(300)->Arg(3000);

void BM_LienzoAObjeto(benchmark::State& st) {
  const Lienzo l = lienzo_de(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(lienzo::lienzo_a_objeto(l));
}
BENCHMARK(BM_LienzoAObjeto)->Arg(300);

}  // namespace
}  // namespace morvex_core
