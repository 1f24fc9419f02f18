// Retained mounting, the memo splice and painting through the repaint cache, on panel-like
// trees of labelled rows (10 views a row, each row a repaint boundary where asked).
#include <benchmark/benchmark.h>

#include "platform/testkit/fuentes.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_compositor/render/retenido.hpp"

using namespace quandor_compositor;
namespace pl = platform::layout;

namespace {

Typesetter& ts() {
  platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
  static Typesetter t;
  return t;
}

const Color kText{0.9f, 0.9f, 0.9f, 1}, kRow{0.2f, 0.3f, 0.5f, 1};

View bench_row(int i, bool boundary) {
  std::vector<View> kids;
  kids.push_back(View::new_().flex_grow(1).text_aligned("Capa " + std::to_string(i % 50), 13, kText, 0));
  for (int k = 0; k < 7; ++k) kids.push_back(View::new_().width_px(10).height_px(10).background(kRow).radius(2));
  kids.push_back(View::new_().padding_px(2).background(kRow).children([] {
    std::vector<View> t;
    t.push_back(View::new_().text("ok", 11, kText));
    return t;
  }()));
  View r = View::new_().gap_px(4).padding_px(2).children(std::move(kids));  // 1 + 1 + 7 + 2 = 11 views
  return boundary ? std::move(r).repaint_boundary(std::uint64_t(i) + 1) : std::move(r);
}

View rows(int views, bool boundaries) {
  std::vector<View> v;
  for (int i = 0; i * 11 < views; ++i) v.push_back(bench_row(i, boundaries));
  return View::new_().width_px(320).flex_direction(pl::FlexDirection::column).children(std::move(v));
}

quandor_layout::ComputedLayout lay_out(quandor_layout::LayoutTree& tree, const Mounted& m,
                                       std::optional<quandor_layout::ComputedLayout> prev) {
  auto r = tree.compute_with_measure_reciclando(m.root, 320, 1e6f, medicion::standard_measure(m, ts()), std::move(prev));
  return r ? std::move(*r) : quandor_layout::ComputedLayout{};
}

void BM_MountLayoutFresh(benchmark::State& state) {
  quandor_layout::LayoutTree tree;
  std::optional<quandor_layout::ComputedLayout> layout;
  std::size_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    View v = rows(int(state.range(0)), false);
    state.ResumeTiming();
    tree.clear();
    Mounted m = montaje::mount(tree, std::move(v));
    layout = lay_out(tree, m, std::move(layout));
    nodes = m.nodes.size();
  }
  state.counters["views"] = double(nodes);
}
BENCHMARK(BM_MountLayoutFresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MountLayoutRetained(benchmark::State& state) {
  quandor_layout::LayoutTree tree;
  std::optional<retenido::RetainedLayout> retained;
  std::optional<Mounted> prev;
  std::optional<quandor_layout::ComputedLayout> layout;
  for (auto _ : state) {
    state.PauseTiming();
    View v = rows(int(state.range(0)), false);
    state.ResumeTiming();
    auto r = retenido::mount_incremental_reciclando(tree, std::move(v), std::move(retained), std::move(prev));
    layout = lay_out(tree, r.mounted, std::move(layout));
    retained = std::move(r.retained);
    prev = std::move(r.mounted);
  }
  state.counters["views"] = double(prev ? prev->nodes.size() : 0);
}
BENCHMARK(BM_MountLayoutRetained)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MemoSplice1000(benchmark::State& state) {
  memo::MemoRegistry reg;
  auto frame = [&](bool timed_splice, benchmark::State* st) {
    View root = View::new_().width_px(320).children([] {
      std::vector<View> k;
      k.push_back(View::new_().width_px(320).height_px(2000).memo(
          MemoNode{share<View()>([] { return rows(1000, false); }), 1, 1}));
      return k;
    }());
    std::vector<memo::MemoRecord> records;
    memo::take_memo_builders(root, records);
    quandor_layout::LayoutTree tree;
    Mounted m = montaje::mount(tree, std::move(root));
    auto layout = lay_out(tree, m, std::nullopt);
    if (timed_splice && st) st->ResumeTiming();
    memo::splice_memos(std::move(records), m, layout, reg, ts());
    if (timed_splice && st) st->PauseTiming();
    return m.nodes.size();
  };
  std::size_t nodes = frame(false, nullptr);  // the entry is built once
  for (auto _ : state) {
    state.PauseTiming();
    nodes = frame(true, &state);
    state.ResumeTiming();
  }
  state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_MemoSplice1000)->Unit(benchmark::kMicrosecond);

struct Painted {
  quandor_layout::LayoutTree tree;
  Mounted m;
  quandor_layout::ComputedLayout layout;
};

Painted laid(bool boundaries) {
  Painted p;
  p.m = montaje::mount(p.tree, rows(1000, boundaries));
  p.layout = lay_out(p.tree, p.m, std::nullopt);
  return p;
}

void BM_Paint1000Direct(benchmark::State& state) {
  const Painted p = laid(false);
  Scene scene;
  for (auto _ : state) {
    scene.reset();
    Affine xf;
    rango::paint_range(scene, p.m.nodes, p.layout, ts(), std::nullopt, std::nullopt, 0, p.m.nodes.size(), xf);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.size());
  }
}
BENCHMARK(BM_Paint1000Direct)->Unit(benchmark::kMicrosecond);

void BM_Paint1000CachedHits(benchmark::State& state) {
  const Painted p = laid(true);
  RepaintCache cache;
  Scene scene;
  cache::paint_cached(scene, p.m, p.layout, ts(), std::nullopt, std::nullopt, cache);
  for (auto _ : state) {
    scene.reset();
    cache::paint_cached(scene, p.m, p.layout, ts(), std::nullopt, std::nullopt, cache);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.size());
  }
  state.counters["boundaries"] = double(cache.boundaries.size());
}
BENCHMARK(BM_Paint1000CachedHits)->Unit(benchmark::kMicrosecond);

void BM_Paint1000CachedMisses(benchmark::State& state) {
  const Painted p = laid(true);
  RepaintCache cache;
  Scene scene;
  for (auto _ : state) {
    state.PauseTiming();
    cache.clear();
    scene.reset();
    state.ResumeTiming();
    cache::paint_cached(scene, p.m, p.layout, ts(), std::nullopt, std::nullopt, cache);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.size());
  }
}
BENCHMARK(BM_Paint1000CachedMisses)->Unit(benchmark::kMicrosecond);

}  // namespace
