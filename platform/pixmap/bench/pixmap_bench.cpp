#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <numbers>

#include "../tests/fixtures.hpp"
#include "platform/pixmap.hpp"

using namespace platform::pixmap;
namespace geo = platform::geometry;

namespace {

Pixmap noise(std::uint32_t n, unsigned seed) { return fixtures::noise(n, n, seed); }

void BM_DrawPixmap(benchmark::State& st) {
  const auto mode = static_cast<BlendMode>(st.range(0));
  const Pixmap src = noise(1024, 1);
  Pixmap dst = noise(1024, 2);
  for (auto _ : st) {
    dst.draw_pixmap(0, 0, src, mode);
    benchmark::DoNotOptimize(dst.data().data());
  }
  st.SetItemsProcessed(st.iterations() * 1024 * 1024);
}
BENCHMARK(BM_DrawPixmap)
    ->Arg(int(BlendMode::SourceOver))
    ->Arg(int(BlendMode::SourceAtop))
    ->Arg(int(BlendMode::Multiply))
    ->Arg(int(BlendMode::SoftLight))
    ->Arg(int(BlendMode::Hue));

void BM_FillRectPattern(benchmark::State& st) {
  const Pixmap tile = noise(37, 3);
  Pixmap dst = Pixmap::try_create(1024, 1024).value();
  for (auto _ : st) {
    dst.fill_rect_pattern({0, 0, 1024, 1024}, tile, 5, 9);
    benchmark::DoNotOptimize(dst.data().data());
  }
  st.SetItemsProcessed(st.iterations() * 1024 * 1024);
}
BENCHMARK(BM_FillRectPattern);

void BM_FillEllipse(benchmark::State& st) {
  Pixmap dst = Pixmap::try_create(1024, 1024).value();
  const geo::BezPath e = geo::ellipse_path({512, 512}, 500, 300);
  const LinearGradient g{{0, 0}, {1024, 0}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.5f}}}, {}};
  for (auto _ : st) {
    dst.fill_path(e, g, FillRule::NonZero);
    benchmark::DoNotOptimize(dst.data().data());
  }
}
BENCHMARK(BM_FillEllipse);

void BM_StrokeDashed(benchmark::State& st) {
  Pixmap dst = Pixmap::try_create(1024, 1024).value();
  const geo::BezPath e = geo::ellipse_path({512, 512}, 500, 300);
  Stroke s;
  s.width = 3;
  s.dash = {10, 5};
  s.join = LineJoin::Round;
  for (auto _ : st) {
    dst.stroke_path(e, Color{0, 0, 0, 1}, s);
    benchmark::DoNotOptimize(dst.data().data());
  }
}
BENCHMARK(BM_StrokeDashed);

// A small pixmap and curves reaching 10^12 pixels away: nearly all the work is flattening
// the far curves, carrying the dash phase across them and cutting the fill to the pixmap.
void BM_FarCurvesDashedAndFilled(benchmark::State& st) {
  Pixmap dst = Pixmap::try_create(48, 40).value();
  const geo::BezPath path =
      geo::parse_svg_path("M0 0C10 0 10 10 5 10C0 10-12 0 0 0ZM0 0Q9e11 -3e12 40 30T-2e12 5e11 20 20Z").path;
  Stroke s;
  s.width = 2;
  s.dash = {4, 2};
  for (auto _ : st) {
    dst.fill_path(path, Color{1, 0, 0, 1}, FillRule::NonZero);
    dst.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
    benchmark::DoNotOptimize(dst.data().data());
  }
}
BENCHMARK(BM_FarCurvesDashedAndFilled);

// One path of n short segments winding over a 1000 × 1000 pixmap (a scribble, a traced
// contour), stroked or filled on `threads` threads: the bands each draw only their part.
// Counters: the process's peak resident memory so far (it only grows across the runs).
geo::BezPath scribble(std::int64_t n, bool curves) {
  geo::BezPath p;
  p.move_to({500, 500});
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = double(i) / double(n);
    const double r = 20 + 470 * t + 6 * std::sin(double(i) * 0.7);
    const double a = t * 600 * std::numbers::pi;
    const geo::Point q{500 + r * std::cos(a), 500 + r * std::sin(a)};
    if (curves) {
      const geo::Point c = *p.current_point();
      p.curve_to(c.lerp(q, 0.3) + geo::Vec2{3, -3}, c.lerp(q, 0.7) + geo::Vec2{-3, 3}, q);
    } else {
      p.line_to(q);
    }
  }
  p.close_path();
  return p;
}

void peak_rss(benchmark::State& st) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  st.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024;
}

void BM_StrokeManySegments(benchmark::State& st) {
  const geo::BezPath path = scribble(st.range(0), st.range(2) != 0);
  const DrawThreads threads(unsigned(st.range(1)));
  Stroke s;
  s.width = 1.5;
  for (auto _ : st) {
    Pixmap dst = Pixmap::try_create(1000, 1000).value();
    dst.stroke_path(path, Color{0.1f, 0.2f, 0.5f, 1}, s);
    benchmark::DoNotOptimize(dst.data().data());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
  peak_rss(st);
}
BENCHMARK(BM_StrokeManySegments)
    ->ArgNames({"segments", "threads", "curves"})
    ->Args({100000, 1, 0})
    ->Args({100000, 8, 0})
    ->Args({1000000, 1, 0})
    ->Args({1000000, 8, 0})
    ->Args({100000, 8, 1})
    ->Unit(benchmark::kMillisecond);

void BM_FillManySegments(benchmark::State& st) {
  const geo::BezPath path = scribble(st.range(0), false);
  const DrawThreads threads(unsigned(st.range(1)));
  for (auto _ : st) {
    Pixmap dst = Pixmap::try_create(1000, 1000).value();
    dst.fill_path(path, Color{0.8f, 0.2f, 0.1f, 1}, FillRule::EvenOdd);
    benchmark::DoNotOptimize(dst.data().data());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
  peak_rss(st);
}
BENCHMARK(BM_FillManySegments)
    ->ArgNames({"segments", "threads"})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond);

// What the import's estimate of a path's scan conversion costs beside the drawing: n long
// segments back and forth across 1000 rows (heavy_paths.py's zigzag, every row crossed by
// n / 25 of them) or the scribble's short ones, counted to the document's bound.
void BM_ScanCost(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  geo::BezPath path;
  if (st.range(1) != 0) {
    path.move_to({0, 0});
    for (std::int64_t i = 0; i < n; ++i)
      path.line_to({double((i * 7919) % 1000), 1000 * double(i) / double(n) + double(i % 2) * 40});
  } else {
    path = scribble(n, false);
  }
  for (auto _ : st) {
    ScanCost sc(1000);
    for (const auto& el : path.elements()) {
      if (const auto* m = std::get_if<geo::MoveTo>(&el)) sc.move_to(m->p);
      else if (const auto* l = std::get_if<geo::LineTo>(&el)) sc.line_to(l->p);
      else sc.close();
    }
    benchmark::DoNotOptimize(sc.cost(false, true, kMaxScanCostPerDocument));
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_ScanCost)
    ->ArgNames({"segments", "zigzag"})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
