#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "foreign_svg/capas.hpp"
#include "foreign_svg/importar.hpp"
#include "morvex_tiles/almacen.hpp"

namespace {

// A drawing of n groups, each with a transformed path with arcs and curves, a gradient-filled
// rectangle and a stroked, dashed ellipse; every tenth group is filtered.
std::string dibujo(int n) {
  std::string s = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000"><defs>)~"
                  R"~(<linearGradient id="g" x2="1"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient>)~"
                  R"~(<filter id="f"><feGaussianBlur stdDeviation="2 3"/><feOffset dx="2"/></filter></defs>)~";
  for (int i = 0; i < n; ++i) {
    s += fmt::format(R"~(<g id="g{0}" opacity="0.9" transform="translate({1} {2}) rotate({3})"{4}>)~", i, i % 40 * 50,
                     i / 40 * 50, i % 360, i % 10 == 0 ? R"~( filter="url(#f)")~" : "");
    s += R"~(<path d="M0 0 C10 -10 20 10 30 0 A10 10 0 0 1 30 20 Q15 30 0 20 Z" fill="#3a7"/>)~";
    s += R"~(<rect x="2" y="2" width="20" height="20" fill="url(#g)"/>)~";
    s += R"~(<ellipse cx="15" cy="15" rx="12" ry="7" fill="none" stroke="#000" stroke-width="1.5" stroke-dasharray="3 2"/></g>)~";
  }
  return s + "</svg>";
}

void BM_ImportarSvg(benchmark::State& state) {
  const std::string texto = dibujo(int(state.range(0)));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size());
  for (auto _ : state) benchmark::DoNotOptimize(foreign_svg::importar_svg(bytes));
  state.SetBytesProcessed(state.iterations() * std::int64_t(texto.size()));
  state.counters["formas"] = double(state.range(0) * 3);
}

// An A4 page at 300 dpi on white with 200 polylines from its top left to its bottom right in 40
// strides that wander off the diagonal (as bench/pagina_a4.py writes it): each shape's box is
// the page, its ink a few tiles of each row.
std::string pagina(int n) {
  std::string s = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="2480" height="3508" viewBox="0 0 2480 3508">)~"
                  R"~(<rect width="2480" height="3508" fill="#fff"/>)~";
  std::uint32_t x = 113;
  const auto azar = [&x](double a, double b) {
    x = x * 1664525u + 1013904223u;
    return a + (b - a) * double(x >> 8) / double(1u << 24);
  };
  for (int i = 0; i < n; ++i) {
    std::string puntos;
    for (int k = 0; k <= 40; ++k) {
      const double t = k / 40.0;
      const double px = std::clamp(10 + t * 2460 + azar(-120, 120), 10.0, 2470.0);
      const double py = std::clamp(10 + t * 3488 + azar(-120, 120), 10.0, 3498.0);
      puntos += fmt::format("{}{:.1f},{:.1f}", k ? " " : "", px, py);
    }
    s += fmt::format(R"~(<polyline fill="none" stroke="#{:06x}" stroke-width="{:.2f}" stroke-linejoin="round" points="{}"/>)~",
                     std::uint32_t(azar(0, 16777215)), azar(1, 4), puntos);
  }
  return s + "</svg>";
}

// The page read and its layers made in a new document's store.
void BM_ImportarPaginaA4(benchmark::State& state) {
  const std::string texto = pagina(int(state.range(0)));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size());
  for (auto _ : state) {
    const auto svg = foreign_svg::importar_svg(bytes);
    if (!svg) {
      state.SkipWithError("the page did not import");
      return;
    }
    morvex_core::Lienzo lienzo;
    lienzo.ancho = svg->ancho;
    lienzo.alto = svg->alto;
    morvex_tiles::AlmacenEnMemoria almacen;
    benchmark::DoNotOptimize(foreign_svg::construir_documento(*svg, lienzo, almacen));
  }
  state.counters["formas"] = double(state.range(0));
}

}  // namespace

BENCHMARK(BM_ImportarSvg)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportarPaginaA4)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
