// Input lookups and per-frame registry work over hand-built mounted lists: groups of a
// clipped, transformed container with nine clickable children, as toolbars and layer rows are.
#include <benchmark/benchmark.h>

#include "quandor_compositor/anim.hpp"
#include "quandor_compositor/render/hit.hpp"

using namespace quandor_compositor;
using quandor_layout::ComputedLayout;

namespace {

struct Lista {
  std::vector<MountedNode> nodes;
  ComputedLayout layout;
};

Lista groups(std::size_t n) {
  Lista l;
  l.nodes.reserve(n + 1);
  auto& root = l.nodes.emplace_back();
  root.layout_id = 1;
  l.layout.insert(1, {0, 0, 1000, 100000});
  while (l.nodes.size() < n) {
    const std::size_t g = l.nodes.size();
    const float y = float(g / 10) * 20;
    auto& c = l.nodes.emplace_back();
    c.layout_id = l.nodes.size();
    c.clip = true;
    c.rare_mut().transform = Affine::translate(1, 0) * Affine::scale(1.01);
    c.subtree_end = std::min(n, g + 10);
    l.layout.insert(c.layout_id, {0, y, 1000, 20});
    for (std::size_t k = 1; k < 10 && l.nodes.size() < n; ++k) {
      auto& b = l.nodes.emplace_back();
      b.layout_id = l.nodes.size();
      b.subtree_end = l.nodes.size();
      b.on_click = Message(int(k));
      l.layout.insert(b.layout_id, {float(k) * 100, y, 90, 20});
    }
  }
  l.nodes[0].subtree_end = l.nodes.size();
  return l;
}

void BM_HitTestClick(benchmark::State& st) {
  const Lista l = groups(std::size_t(st.range(0)));
  // A point in the last group: every earlier group is visited and skipped by its clip.
  const float y = float((l.nodes.size() - 2) / 10) * 20 + 10;
  for (auto _ : st) benchmark::DoNotOptimize(hit::hit_test_click(l.nodes, l.layout, 455, y));
}
BENCHMARK(BM_HitTestClick)->Arg(1000)->Arg(10000);

// A press's lookups (click, focus, selection, double tap, long press, ripple, drag payload)
// over a long list's 21,000 row boxes in unclipped runs, as the layers panel mounts them:
// each lookup its own walk (0), or one walk of the point that all of them ask (1).
void BM_BusquedasDeUnaPulsacion(benchmark::State& st) {
  Lista l;
  auto& root = l.nodes.emplace_back();
  root.layout_id = 1;
  l.layout.insert(1, {0, 0, 300, 21000 * 30});
  for (std::size_t r = 0; r < 21000; ++r) {
    auto& b = l.nodes.emplace_back();
    b.layout_id = l.nodes.size();
    b.subtree_end = l.nodes.size();
    b.on_click = Message(int(r));
    l.layout.insert(b.layout_id, {0, float(r) * 30, 300, 30});
  }
  l.nodes[0].subtree_end = l.nodes.size();
  const float x = 150, y = 300 * 30 + 15;
  const hit::Nodes n = l.nodes;
  for (auto _ : st) {
    if (st.range(0) == 0) {
      benchmark::DoNotOptimize(hit::hit_test_click(n, l.layout, x, y));
      benchmark::DoNotOptimize(hit::hit_test_focusable(n, l.layout, x, y));
      benchmark::DoNotOptimize(hit::hit_test_selectable(n, l.layout, x, y));
      benchmark::DoNotOptimize(hit::hit_test_double_tap(n, l.layout, x, y));
      benchmark::DoNotOptimize(hit::hit_test_long_press(n, l.layout, x, y));
      benchmark::DoNotOptimize(hit::hit_test_ripple(n, l.layout, x, y));
      benchmark::DoNotOptimize(hit::hit_test_click(n, l.layout, x, y));
    } else {
      const auto p = hit::nodes_at(n, l.layout, x, y);
      benchmark::DoNotOptimize(hit::hit_test_pred(p, n, hit::is_click));
      benchmark::DoNotOptimize(hit::hit_test_focusable(p, n));
      benchmark::DoNotOptimize(hit::hit_test_pred(p, n, hit::is_selectable));
      benchmark::DoNotOptimize(hit::hit_test_pred(p, n, hit::is_double_tap));
      benchmark::DoNotOptimize(hit::hit_test_pred(p, n, hit::is_long_press));
      benchmark::DoNotOptimize(hit::hit_test_pred(p, n, hit::is_ripple));
      benchmark::DoNotOptimize(hit::hit_test_pred(p, n, hit::is_click));
    }
  }
}
BENCHMARK(BM_BusquedasDeUnaPulsacion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ScrollChain(benchmark::State& st) {
  // Five nested scrollers around a 1,000-node list.
  Lista l = groups(1000);
  for (std::size_t i = 0; i < 5; ++i) {
    l.nodes[i * 10 + 1].rare_mut().on_scroll = share<ScrollResult(float, float)>([](float, float dy) {
      return ScrollResult{Message(), 0, dy * 0.5f};
    });
    l.nodes[i * 10 + 1].clip = false;
    l.nodes[i * 10 + 1].subtree_end = l.nodes.size();
  }
  for (auto _ : st) {
    auto chain = hit::hit_test_scroll_chain(l.nodes, l.layout, 455, 50);
    benchmark::DoNotOptimize(hit::consume_scroll_chain(l.nodes, chain, 0, 100));
  }
}
BENCHMARK(BM_ScrollChain);

void BM_AnimReconcile(benchmark::State& st) {
  std::vector<MountedNode> nodes(1000);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    AnimSpec s;
    s.key = i * 7919 + 1;
    s.duration = Duracion::ms(200);
    s.animate_in = st.range(0) != 0;
    nodes[i].rare_mut().enter = s;
    nodes[i].background = Color{0.1f, 0.2f, 0.3f, 1};
  }
  AnimRegistry reg;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  reg.reconcile(nodes, now);
  for (auto _ : st) {
    now += std::chrono::milliseconds(16);
    benchmark::DoNotOptimize(reg.reconcile(nodes, now));
  }
}
// 0: settled keys; 1: keys that entered (settled after the first 200 ms).
BENCHMARK(BM_AnimReconcile)->Arg(0)->Arg(1);

}  // namespace
