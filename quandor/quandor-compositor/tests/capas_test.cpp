// Over layers and over painters: the over box, painting at the pass's origin, nested roots
// and the debug traces.
#include "quandor_compositor/render/capas.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture.hpp"

using namespace quandor_compositor;
namespace pl = platform::layout;

namespace {

// The trace switch is read once per process: on (empty) before any test asks.
const bool kTraces = (setenv("QUANDOR_DEBUG_OVER", "", 1), true);

// The window-sized root for these tests. It is node 0, so its first child is node 1, the index
// that the trace test expects.
View canvas_400x200(std::vector<View> c) { return View::new_().width_px(400).height_px(200).children(std::move(c)); }

// The box is the union of what is drawn over, widened by 8 on each side and given as left, top,
// right, bottom. A root at (100, 50) of 20×10 gives 92, 42, 128, 68. With the shadow, the box is
// also moved 4 to the right and grown by k = 7: left 100 + 4 − 7 − 8 = 89, right 120 + 4 + 7 + 8 =
// 139, top 50 − 7 − 8 = 35.
TEST(OverBox, RootsPaintersAndShadows) {
  // `tree` is a function because painting consumes the view. An empty `want` stands for a tree
  // with nothing over.
  struct Case {
    const char* name;
    std::function<View()> tree;
    std::optional<capas::OverBox> want;
  } cases[] = {
      {"nothing over", [] { return canvas_400x200(kids(at(100, 50, 20, 10).background(kRed))); }, std::nullopt},
      {"a root without shadow", [] { return canvas_400x200(kids(at(100, 50, 20, 10).over_layer(true))); },
       capas::OverBox{92, 42, 128, 68}},
      {"the same root with a shadow (k = 7)",
       [] {
         return canvas_400x200(kids(at(100, 50, 20, 10).over_layer(true).shadow(ShadowSpec{kBlue, 2, 4, 0, 1})));
       },
       capas::OverBox{89, 35, 139, 75}},
      {"a root's child outside its box counts",
       [] { return canvas_400x200(kids(at(100, 50, 20, 10).over_layer(true).children(kids(at(30, 0, 10, 10))))); },
       capas::OverBox{92, 42, 148, 68}},
      {"an over painter and a root",
       [] {
         return canvas_400x200(kids(at(10, 10, 10, 10).paint_over([](Scene&, Typesetter&, PaintRect) {}),
                            at(100, 50, 20, 10).over_layer(true)));
       },
       capas::OverBox{2, 2, 128, 68}},
  };
  for (const auto& c : cases) {
    const auto p = paint(c.tree(), 400, 200);
    EXPECT_EQ(capas::over_bbox(p.mounted.nodes, p.layout), c.want) << c.name;
    // Despite its name, has_over_painter is also true for a tree with only an over-layer root, so
    // it agrees with the presence of a box.
    EXPECT_EQ(capas::has_over_painter(p.mounted.nodes), c.want.has_value()) << c.name;
  }
}

// Both passes return false and add no draw, which is how a caller learns that there is nothing to
// put on top.
TEST(OverPaint, NothingOverLeavesTheSceneAlone) {
  const auto p = paint(canvas_400x200(kids(at(100, 50, 20, 10).background(kRed))), 400, 200);
  Scene s;
  EXPECT_FALSE(capas::paint_over_at(s, p.mounted.nodes, p.layout, qc_fixture::typesetter(), 0, 0));
  EXPECT_FALSE(capas::paint_over_layers_at(s, p.mounted.nodes, p.layout, qc_fixture::typesetter(), {}, {}, 0, 0));
  EXPECT_TRUE(qc_fixture::draw_tags(s).empty());
}

// The main pass leaves the root out; the over pass draws it as if the window's origin were
// at (ox, oy), and a root nested inside it right after it.
TEST(OverPaint, RootsDrawnAtTheOriginWithNestedRootsToo) {
  // The child is placed relative to its parent, so the nested root lands at (110, 50) and covers
  // the right half of the red one.
  auto tree = canvas_400x200(kids(at(100, 50, 20, 10).background(kRed).over_layer(true).children(
      kids(at(10, 0, 10, 10).background(kBlue).over_layer(true)))));
  const auto p = paint(std::move(tree), 400, 200);
  const auto main = qc_fixture::render(p.scene, 400, 200);
  EXPECT_EQ(main.at(105, 55), (std::array<int, 4>{255, 255, 255, 255}));

  Scene s;
  // The origin (92, 42) is the corner of the over box, so the root at (100, 50) is drawn at (8, 8)
  // and the nested one at (18, 8).
  EXPECT_TRUE(capas::paint_over_layers_at(s, p.mounted.nodes, p.layout, qc_fixture::typesetter(), {}, {}, 92, 42));
  // The backdrop is transparent, so a pixel outside the roots reads as all zeros.
  const auto over = qc_fixture::render(s, 64, 32, {0, 0, 0, 0});
  EXPECT_EQ(over.at(8 + 5, 8 + 5), (std::array<int, 4>{255, 0, 0, 255}));   // the root at (100, 50)
  EXPECT_EQ(over.at(8 + 15, 8 + 5), (std::array<int, 4>{0, 0, 255, 255}));  // the nested root at (110, 50)
  EXPECT_EQ(over.at(40, 5), (std::array<int, 4>{0, 0, 0, 0}));
}

// Over painters draw into the scene of the pass, so their box follows its origin: 100 − 92 = 8 and
// 50 − 42 = 8. GPU painters get window coordinates and the target's size as passed in. The plain
// node between them checks that nodes without a painter cause no call.
TEST(OverPaint, PaintersGetTheirBoxShiftedAndGpuPaintersUnshifted) {
  std::vector<PaintRect> over, gpu;
  auto tree = canvas_400x200(kids(at(100, 50, 20, 10).paint_over([&](Scene&, Typesetter&, PaintRect r) { over.push_back(r); }),
                          at(0, 0, 5, 5),
                          at(30, 40, 8, 9).gpu_painter([&](const GpuPaintTarget& t) {
                            gpu.push_back(t.rect);
                            EXPECT_EQ(t.target_w, 640u);
                            EXPECT_EQ(t.target_h, 480u);
                          })));
  const auto p = paint(std::move(tree), 400, 200);
  Scene s;
  EXPECT_TRUE(capas::paint_over_at(s, p.mounted.nodes, p.layout, qc_fixture::typesetter(), 92, 42));
  EXPECT_EQ(over, (std::vector<PaintRect>{{8, 8, 20, 10}}));
  EXPECT_TRUE(capas::has_gpu_painter(p.mounted.nodes));
  // The four null handles suffice because the painter in this test reads only the rectangle and
  // the target's size.
  EXPECT_TRUE(capas::paint_gpu(p.mounted.nodes, p.layout, nullptr, nullptr, nullptr, nullptr, 640, 480));
  EXPECT_EQ(gpu, (std::vector<PaintRect>{{30, 40, 8, 9}}));
}

// The text is compared whole, so a change in its wording or number format fails here. The canvas
// is node 0 and the root node 1; subtree_end = 2 is one past the root's last node, and nodos = 2
// counts the canvas too.
TEST(OverPaint, DebugTracesNameEachLayerAndTheTotal) {
  ASSERT_TRUE(kTraces && capas::debug_over_enabled());
  const auto p = paint(canvas_400x200(kids(at(100, 50, 20, 10).over_layer(true))), 400, 200);
  Scene s;
  // Capturing starts after paint(), so only the traces of the over pass itself are compared.
  testing::internal::CaptureStderr();
  capas::paint_over_layers_at(s, p.mounted.nodes, p.layout, qc_fixture::typesetter(), {}, {}, 0, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[over] capa #0 idx=1 subtree_end=2 rect=Some(Rect { x: 100.0, y: 50.0, w: 20.0, h: 10.0 })\n"
            "[over] total capas over pintadas: 1 (nodos=2)\n");
}

}  // namespace
