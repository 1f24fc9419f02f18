// Switching between two open 4000 × 3000 documents of 10 layers each (stow, restore,
// thumbnails, recomposition), and undoing a 500-segment brush stroke at the end of a history
// of 64 steps on such a document. Both on the GPU compositor with CPU fallback (0) and on the
// CPU compositor alone (1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "compose.hpp"
#include "documento.hpp"
#include "documentos.hpp"
#include "ops/documentos/mensajes.hpp"
#include "ops/historia/mensajes.hpp"
#include "ops/pintura/mensajes.hpp"

namespace {

using namespace morvex;
using banco_bench::kAlto;
using banco_bench::kAncho;
using banco_bench::percentil;

// Ten uniform layers whose values start at `base`, so two documents share no buffer.
morvex_core::Lienzo diez_capas(morvex_tiles::AlmacenEnMemoria& a, int base) {
  morvex_core::Lienzo l;
  l.ancho = kAncho;
  l.alto = kAlto;
  for (int i = 0; i < 10; ++i)
    l.apilar(morvex_core::Capa::raster(
        "c" + std::to_string(i),
        a.insertar(std::vector<std::uint8_t>(std::size_t{kAncho} * kAlto * 4, static_cast<std::uint8_t>(base + 20 * i)))));
  return l;
}

model::Model dos_documentos() {
  morvex_tiles::AlmacenEnMemoria a;
  auto la = diez_capas(a, 10);
  const auto activa = la.capas.back().id;
  auto m = banco_bench::preparado(std::move(la), std::move(a), activa);
  m.docs[0].titulo = "uno";
  morvex_tiles::AlmacenEnMemoria b;
  auto lb = diez_capas(b, 15);
  const auto activa_b = lb.capas.back().id;
  m.docs.push_back(model::DocAbierto{"dos", std::nullopt, documentos::estado_nuevo(std::move(lb), std::move(b), activa_b)});
  return m;
}

void BM_CambiarDocumento(benchmark::State& st) {
  compose::solo_cpu(st.range(0) != 0);
  auto m = dos_documentos();
  // Both documents composed once (the first visit to the second one makes its store ready).
  for (std::size_t i : {std::size_t{1}, std::size_t{0}})
    m = ops::documentos::mensajes::cambiar(std::move(m), model::msg::CambiarDocumento{i});
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    m = ops::documentos::mensajes::cambiar(std::move(m), model::msg::CambiarDocumento{1 - m.doc_activo});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(m.compuesto);
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
  compose::solo_cpu(false);
}

// A stroke: the press at (x, y) and `segmentos` drags, then the release (one undo step).
model::Model trazo(model::Model m, float x, float y, int segmentos) {
  namespace p = ops::pintura::mensajes;
  m = p::pincel_presionar(std::move(m), {x, y, float(kAncho), float(kAlto)});
  for (int i = 0; i < segmentos; ++i) m = p::pincel_arrastrar(std::move(m), {i % 2 ? 5.0f : -4.0f, 3.0f});
  return p::pincel_soltar(std::move(m));
}

void BM_DeshacerTrazoLargo(benchmark::State& st) {
  compose::solo_cpu(st.range(0) != 0);
  auto m = banco_bench::capas_uniformes(10, false);
  m.radio_pincel = 8;
  m.color = model::Color{200, 30, 30, 255};
  // 63 short strokes, then the long one: 64 steps past the root.
  for (int i = 0; i < 63; ++i) m = trazo(std::move(m), 100.0f + 50.0f * float(i), 200.0f, 1);
  m = trazo(std::move(m), 1000.0f, 1000.0f, 500);
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    m = ops::historia::mensajes::deshacer(std::move(m));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    m = ops::historia::mensajes::rehacer(std::move(m));
  }
  st.counters["pasos"] = double(m.pasos.pasos.size());
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
  compose::solo_cpu(false);
}

BENCHMARK(BM_CambiarDocumento)->ArgName("solo_cpu")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DeshacerTrazoLargo)->ArgName("solo_cpu")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
