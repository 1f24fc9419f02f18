#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <string>

#include "foreign_svg/importar.hpp"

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

}  // namespace

BENCHMARK(BM_ImportarSvg)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
