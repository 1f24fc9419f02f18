// Thumbnails of a drawing of many small shapes (each an SVG layer): every layer's at once on the
// calling thread, and the share start-up makes before its first frame with a worker for the rest.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "carga.hpp"
#include "compose.hpp"
#include "documento.hpp"
#include "miniaturas.hpp"
#include "quandor_ui/handle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex;

// `n` rectangles of 10 × 8 on a canvas of `lado`², spread as the issue's heavy files spread them.
fs::path dibujo(std::uint32_t lado, int n) {
  std::string plantilla = (fs::temp_directory_path() / "morvex-miniaturas-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(plantilla.data());
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(lado) + "\" height=\"" +
                    std::to_string(lado) + "\">";
  for (int i = 0; i < n; ++i) {
    char color[8];
    std::snprintf(color, sizeof color, "%06x", static_cast<unsigned>((std::uint64_t(i) * 2654435761u) & 0xFFFFFF));
    svg += "<rect x=\"" + std::to_string((i * 37) % (lado - 12)) + "\" y=\"" + std::to_string((i * 101) % (lado - 12)) +
           "\" width=\"10\" height=\"8\" fill=\"#" + color + "\"/>";
  }
  svg += "</svg>";
  const fs::path ruta = dir / "formas.svg";
  std::ofstream(ruta) << svg;
  return ruta;
}

model::Model cargado(std::uint32_t lado, int n) {
  const fs::path ruta = dibujo(lado, n);
  auto c = carga::cargar_arg(ruta);
  std::error_code ec;
  fs::remove_all(ruta.parent_path(), ec);
  if (!c) return model::modelo_inicial({}, {}, {}, "", model::DocAbierto{});
  return model::modelo_inicial(std::move(c->lienzo), std::move(c->almacen), c->activa, "", model::DocAbierto{});
}

void BM_MiniaturasDeFormas(benchmark::State& st) {
  auto m = cargado(1000, static_cast<int>(st.range(0)));
  if (m.lienzo.capas.size() != std::size_t(st.range(0))) return st.SkipWithError("carga");
  for (auto _ : st) {
    m.miniaturas.clear();
    compose::sincronizar_thumbs(m);
  }
  st.counters["capas"] = double(m.lienzo.capas.size());
}
BENCHMARK(BM_MiniaturasDeFormas)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What start-up makes before its first frame: the thumbnails within its share, the rest left
// to a worker (waited for outside the timing), and the worker's whole time to its message.
void BM_MiniaturasAntesDelPrimerCuadro(benchmark::State& st) {
  auto m = cargado(1000, static_cast<int>(st.range(0)));
  if (m.lienzo.capas.size() != std::size_t(st.range(0))) return st.SkipWithError("carga");
  std::atomic<bool> llegado{false};
  const auto h = quandor_ui::Handle::callback([&](quandor_ui::Msg) { llegado = true; });
  double hasta_el_mensaje = 0;
  for (auto _ : st) {
    m.miniaturas.clear();
    m.miniaturas_en_curso.reset();
    llegado = false;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(miniaturas::sincronizar(m, h));
    st.PauseTiming();
    miniaturas::esperar();
    hasta_el_mensaje += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!llegado) st.SkipWithError("sin mensaje");
    st.ResumeTiming();
  }
  st.counters["hasta_el_mensaje_ms"] = hasta_el_mensaje / double(st.iterations());
}
BENCHMARK(BM_MiniaturasAntesDelPrimerCuadro)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
