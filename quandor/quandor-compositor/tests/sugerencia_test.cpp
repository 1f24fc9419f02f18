// Boundary suggestions over runs of identical frames: when a subtree is suggested, what
// restarts its count, which subtrees are never candidates, and the printed line.
#include "quandor_compositor/sugerencia.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

using namespace quandor_compositor;

namespace {

// A panel of n nodes: the root and n − 1 rows, the first one labelled.
View panel(std::size_t n, std::string label = "Capas", Color row = kBlue) {
  std::vector<View> rows;
  rows.push_back(View::new_().height_px(10).text(label, 10, kWhite));
  for (std::size_t i = 2; i < n; ++i) rows.push_back(View::new_().width_px(4).height_px(4).background(row));
  return View::new_().width_px(300).height_px(40).children(std::move(rows));
}

struct Laid {
  Mounted m;
  quandor_layout::ComputedLayout l;
};

Laid laid(View v) {
  Laid f;
  quandor_layout::LayoutTree t;
  f.m = montaje::mount(t, std::move(v));
  auto l = t.compute_with_measure_reciclando(f.m.root, 400, 300, medicion::standard_measure(f.m, qc_fixture::typesetter()),
                                             std::nullopt);
  EXPECT_TRUE(l.has_value());
  if (l) f.l = std::move(*l);
  return f;
}

// The frame counts of the suggestions of each observed frame (0: none).
std::vector<std::uint32_t> run(DetectorBoundaries& d, const Laid& f, int frames,
                               std::optional<std::size_t> hovered_at_frame = {}) {
  std::vector<std::uint32_t> out;
  for (int i = 1; i <= frames; ++i) {
    const auto s = d.observar(f.m, f.l, hovered_at_frame && *hovered_at_frame == std::size_t(i) ? std::optional<std::size_t>(3)
                                                                                                 : std::nullopt,
                              std::nullopt);
    out.push_back(s.empty() ? 0 : s.front().frames);
  }
  return out;
}

}  // namespace

TEST(Sugerencia, ALargeStaticSubtreeIsSuggestedFromItsThirtiethFrame) {
  struct Case {
    std::size_t nodes;
    bool suggested;
  };
  for (const Case c : {Case{20, true}, Case{16, true}, Case{15, false}}) {
    SCOPED_TRACE(c.nodes);
    DetectorBoundaries d;
    const Laid f = laid(panel(c.nodes));
    const auto got = run(d, f, 32);
    std::vector<std::uint32_t> want(32, 0);
    if (c.suggested) want[29] = 30, want[30] = 31, want[31] = 32;
    EXPECT_EQ(got, want);
  }
  DetectorBoundaries d;
  const Laid f = laid(panel(20));
  run(d, f, 29);
  const auto s = d.observar(f.m, f.l, std::nullopt, std::nullopt);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].index, 0u);
  EXPECT_EQ(s[0].nodes, 20u);
  EXPECT_EQ(s[0].label, std::optional<std::string>("Capas"));
  EXPECT_EQ(s[0].w, 300);
  EXPECT_EQ(s[0].h, 40);
}

TEST(Sugerencia, AChangeOrAHoverRestartsTheCount) {
  DetectorBoundaries d = DetectorBoundaries::con(16, 3);
  const Laid a = laid(panel(20)), b = laid(panel(20, "Capas", Color{0, 0, 0.5f, 1}));
  EXPECT_EQ(run(d, a, 4), (std::vector<std::uint32_t>{0, 0, 3, 4}));
  EXPECT_EQ(run(d, b, 3), (std::vector<std::uint32_t>{0, 0, 3}));  // a row's colour changed
  // Hovered in its 2nd frame: no candidate then, from 1 again after.
  EXPECT_EQ(run(d, b, 5, std::size_t{2}), (std::vector<std::uint32_t>{4, 0, 0, 0, 3}));
}

TEST(Sugerencia, SubtreesThatAreNeverSuggested) {
  // Node 1, the wrapper, is hovered throughout: neither it nor the root is a candidate.
  const auto under = [](View wrapper, View inner) {
    std::vector<View> k;
    k.push_back(std::move(inner));
    std::vector<View> r;
    r.push_back(std::move(wrapper).children(std::move(k)));
    return View::new_().children(std::move(r));
  };
  std::vector<View> two;
  two.push_back(panel(20));
  two.push_back(panel(20));
  struct Case {
    const char* name;
    View v;
    std::vector<std::size_t> suggested;  // indices on the 30th frame
  };
  Case cases[] = {
      {"a plain wrapper", under(View::new_(), panel(20)), {2}},
      {"under an ancestor with opacity", under(View::new_().alpha(0.5f), panel(20)), {}},
      {"under a clip", under(View::new_().clip(true), panel(20)), {}},
      {"already a boundary", under(View::new_().repaint_boundary(1), panel(20)), {}},
      {"with a custom painter", under(View::new_(), panel(20).paint_with([](Scene&, Typesetter&, PaintRect) {})), {}},
      // Of nested static subtrees only the outermost, which covers both panels.
      {"nested", under(View::new_(), View::new_().children(std::move(two))), {2}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetectorBoundaries d;
    const Laid f = laid(std::move(c.v));
    std::vector<SugerenciaBoundary> s;
    for (int i = 0; i < 30; ++i) s = d.observar(f.m, f.l, std::size_t{1}, std::nullopt);
    std::vector<std::size_t> got;
    for (const auto& x : s) got.push_back(x.index);
    EXPECT_EQ(got, c.suggested);
  }
}

TEST(Sugerencia, Describir) {
  SugerenciaBoundary s{std::string("Capas"), 12, 20, 10.4f, 20.6f, 300, 40, 31};
  EXPECT_EQ(sugerencia::describir(s), "  nodo 12 · 20 nodos · (10,21 300×40) · 31 cuadros quieto «Capas»");
  s.label.reset();
  s.x = -0.2f;
  EXPECT_EQ(sugerencia::describir(s), "  nodo 12 · 20 nodos · (0,21 300×40) · 31 cuadros quieto");
  // 28 characters, not bytes.
  s.label = std::string("ñandú ") + std::string(34, 'x');
  EXPECT_EQ(sugerencia::describir(s), "  nodo 12 · 20 nodos · (0,21 300×40) · 31 cuadros quieto «ñandú " + std::string(22, 'x') + "»");
}
