// First layout, steady re-layout (nothing dirty) and re-layout after one dirty leaf, for
// 100, 1,000 and 10,000 nodes in four shapes. Reported per node (items/s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/layout/tree.hpp"

using namespace platform::layout;

namespace {

const Size<AvailableSpace> kWindow{AvailableSpace::definite(1280), AvailableSpace::definite(800)};

// Words of 7 × 14 that wrap, like a short label.
const MeasureFn kMeasure = [](Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeKey k) {
  const float words = static_cast<float>(3 + k.slot() % 5);
  const float max_w = words * 7.f;
  float w = known.width ? *known.width
            : avail.width.kind == AvailableSpace::Kind::min_content ? 7.f
            : avail.width.kind == AvailableSpace::Kind::max_content ? max_w
                                                                     : std::clamp(avail.width.value, 7.f, max_w);
  const float per_line = std::max(1.f, std::floor(w / 7.f));
  return Size<float>{w, known.height ? *known.height : 14.f * std::ceil(words / per_line)};
};

struct Built {
  Tree tree;
  NodeKey root;
  NodeKey some_leaf;
};

// A flat list of measured leaves in a wrapping row.
void flat(Built& b, int n) {
  std::vector<NodeKey> kids;
  for (int i = 0; i < n - 1; ++i) {
    Style s;
    s.padding = {Length::px(4), Length::px(4), Length::px(2), Length::px(2)};
    kids.push_back(*b.tree.new_leaf(s));
  }
  Style root;
  root.flex_wrap = FlexWrap::wrap;
  root.gap = {Length::px(4), Length::px(4)};
  b.root = *b.tree.new_node(root, kids);
  b.some_leaf = kids[kids.size() / 2];
}

// Rows × columns of nested flex: a column of rows, each row of cells holding a label.
void grid_of_rows(Built& b, int n) {
  const int cells = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
  std::vector<NodeKey> rows;
  int made = 1;
  while (made + 1 + 2 * cells <= n || rows.empty()) {
    std::vector<NodeKey> row;
    for (int c = 0; c < cells; ++c) {
      Style cell;
      cell.flex_grow = 1;
      cell.padding = {Length::px(3), Length::px(3), Length::px(3), Length::px(3)};
      NodeKey label[] = {*b.tree.new_leaf({})};
      row.push_back(*b.tree.new_node(cell, label));
      if (rows.size() == 2 && c == 1) b.some_leaf = label[0];
    }
    Style r;
    r.gap = {Length::px(2), Length::px(0)};
    rows.push_back(*b.tree.new_node(r, row));
    made += 1 + 2 * cells;
  }
  Style col;
  col.flex_direction = FlexDirection::column;
  b.root = *b.tree.new_node(col, rows);
  if (b.some_leaf.bits == 0) b.some_leaf = *b.tree.child_at(*b.tree.child_at(rows[0], 0), 0);
}

// Deep chains: each node pads its only child; chains of 250 levels side by side under
// the root (the engine refuses trees deeper than kMaxDepth).
void chain(Built& b, int n) {
  const int per = std::min(n - 1, 250);
  std::vector<NodeKey> heads;
  for (int made = 0; made + per <= n - 1 || heads.empty(); made += per) {
    NodeKey k = *b.tree.new_leaf({});
    if (heads.empty()) b.some_leaf = k;
    for (int i = 1; i < per; ++i) {
      Style s;
      s.padding = {Length::px(0.5f), Length::px(0), Length::px(0.25f), Length::px(0)};
      NodeKey kid[] = {k};
      k = *b.tree.new_node(s, kid);
    }
    heads.push_back(k);
  }
  b.root = *b.tree.new_node({}, heads);
}

// A column of cards, each a grid of labels in auto, fr and auto columns whose height is its
// content's (every third one clamped below its rows by a maximum height).
void cards(Built& b, int n) {
  std::vector<NodeKey> list;
  for (int made = 1; made + 10 <= n || list.empty(); made += 10) {
    std::vector<NodeKey> labels;
    for (int i = 0; i < 9; ++i) {
      Style s;
      s.padding = {Length::px(2), Length::px(2), Length::px(1), Length::px(1)};
      labels.push_back(*b.tree.new_leaf(s));
    }
    if (list.size() == 1) b.some_leaf = labels[4];
    Style g;
    g.display = Display::grid;
    g.grid_template_columns = {TrackSize::autom(), TrackSize::fr(1), TrackSize::autom()};
    g.gap = {Length::px(4), Length::px(2)};
    if (list.size() % 3 == 2) g.max_size.height = Dimension::px(30);
    list.push_back(*b.tree.new_node(g, labels));
  }
  if (b.some_leaf.bits == 0) b.some_leaf = *b.tree.child_at(list[0], 4);
  Style col;
  col.flex_direction = FlexDirection::column;
  col.align_items = AlignItems::flex_start;
  b.root = *b.tree.new_node(col, list);
}

using Shape = void (*)(Built&, int);

void first_layout(benchmark::State& st, Shape shape) {
  const int n = static_cast<int>(st.range(0));
  for (auto _ : st) {
    st.PauseTiming();
    Built b;
    shape(b, n);
    st.ResumeTiming();
    benchmark::DoNotOptimize(b.tree.compute(b.root, kWindow, &kMeasure));
    st.PauseTiming();
    { Built gone = std::move(b); }
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

void steady(benchmark::State& st, Shape shape) {
  const int n = static_cast<int>(st.range(0));
  Built b;
  shape(b, n);
  (void)b.tree.compute(b.root, kWindow, &kMeasure);
  for (auto _ : st) benchmark::DoNotOptimize(b.tree.compute(b.root, kWindow, &kMeasure));
  st.SetItemsProcessed(st.iterations() * n);
}

void one_dirty(benchmark::State& st, Shape shape) {
  const int n = static_cast<int>(st.range(0));
  Built b;
  shape(b, n);
  (void)b.tree.compute(b.root, kWindow, &kMeasure);
  for (auto _ : st) {
    (void)b.tree.mark_dirty(b.some_leaf);
    benchmark::DoNotOptimize(b.tree.compute(b.root, kWindow, &kMeasure));
  }
  st.SetItemsProcessed(st.iterations() * n);
}

}  // namespace

#define SHAPES(fn)                                                                         \
  BENCHMARK_CAPTURE(fn, flat, flat)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(fn, rows_of_cells, grid_of_rows)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(fn, chain, chain)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(fn, cards, cards)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
SHAPES(first_layout)
SHAPES(steady)
SHAPES(one_dirty)
