#include <benchmark/benchmark.h>

#include <string>

#include "platform/geometry.hpp"

namespace geo = platform::geometry;

namespace {

std::string sample_data() {
  std::string d = "M10 10";
  for (int i = 0; i < 2000; ++i)
    d += " c1.5-2.25 3.125 4 5.5.5 s2 2 3-1 q1 1 2 0 t3 0 a5 3 30 0 1 4 4 h-2.5 v1e1";
  return d + "z";
}

void BM_ParseSvgPath(benchmark::State& st) {
  const std::string d = sample_data();
  for (auto _ : st) benchmark::DoNotOptimize(geo::parse_svg_path(d));
  st.SetBytesProcessed(st.iterations() * std::int64_t(d.size()));
}
BENCHMARK(BM_ParseSvgPath);

void BM_FlattenAndBounds(benchmark::State& st) {
  const geo::BezPath p = geo::parse_svg_path(sample_data()).path;
  for (auto _ : st) {
    benchmark::DoNotOptimize(p.flatten(0.25));
    benchmark::DoNotOptimize(p.bounding_box());
  }
}
BENCHMARK(BM_FlattenAndBounds);

}  // namespace
