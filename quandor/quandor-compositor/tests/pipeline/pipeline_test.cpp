// The compositor and raster stages of a full frame, in the redraw's order (memo builders
// taken, retained mount, layout, memo splice, painting through the repaint cache,
// fingerprint, render): after a message that changes nothing visible, the frame creates and
// dirties no engine node, counts only boundary hits and does not rasterise again.
#include <gtest/gtest.h>

#include "../fixture.hpp"
#include "platform/testkit/salida.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/retenido.hpp"
#include "quandor_hal/hal.hpp"
#include "quandor_raster/huella.hpp"
#include "quandor_raster/renderer.hpp"

using namespace quandor_compositor;

namespace {

const Color kPanel{0.2f, 0.2f, 0.25f, 1}, kRowColor{0.3f, 0.3f, 0.4f, 1};
constexpr std::uint32_t kW = 320, kH = 200;

struct Model {
  int clicks = 0;  // never shown
  std::string title = "Capas";
};

// Counts how often the memo's builder runs. It keeps its value between frames, so the test sets it
// to zero before the first one.
int memo_calls = 0;

View rows(int n) {
  std::vector<View> v;
  for (int i = 0; i < n; ++i)
    v.push_back(View::new_().height_px(12).background(kRowColor).text("capa " + std::to_string(i), 10, kWhite).on_click(i));
  return View::new_().flex_direction(platform::layout::FlexDirection::column).gap_px(2).children(std::move(v));
}

// Builds the whole tree afresh from the model on each call. Only the title depends on the model,
// and it lies inside repaint boundary 1, so changing it must invalidate that recording but not the
// memo.
View view(const Model& m) {
  std::vector<View> panel;
  panel.push_back(View::new_().height_px(16).text(m.title, 12, kWhite));
  panel.push_back(rows(4));
  std::vector<View> root;
  root.push_back(View::new_().width_px(150).padding_px(4).background(kPanel).repaint_boundary(1).flex_direction(
      platform::layout::FlexDirection::column).children(std::move(panel)));
  // Each call wraps the builder in a new shared object, while the two numbers stay 2 and 1. The
  // test expects one run over three frames, so reuse cannot rest on the identity of the builder.
  root.push_back(View::new_().width_px(150).height_px(120).memo(MemoNode{share<View()>([] {
                                                                           ++memo_calls;
                                                                           return rows(6);
                                                                         }),
                                                                         2, 1}));
  root.push_back(View::new_().width_px(20).height_px(20).background(kWhite).on_click(99));
  return View::new_().width_px(float(kW)).height_px(float(kH)).gap_px(8).children(std::move(root));
}

// Holds what must outlive a frame: the layout tree, the previous mount, the memo registry, the
// repaint cache and the renderer. Members are destroyed in reverse order, so the target and the
// renderer go before the hal they were created from.
struct Window {
  Window(quandor_hal::Hal h, quandor_raster::Renderer r, platform::gpu::Image t)
      : hal(std::move(h)), renderer(std::move(r)), target(std::move(t)) {}
  quandor_hal::Hal hal;
  quandor_raster::Renderer renderer;
  platform::gpu::Image target;
  quandor_layout::LayoutTree tree;
  std::optional<retenido::RetainedLayout> retained;
  std::optional<Mounted> prev;
  memo::MemoRegistry memos;
  RepaintCache cache;
  Scene scene;
};

// The dirty count is taken after the mount and before layout, so it shows what the mount itself
// changed.
struct FrameStats {
  bool reused = false;
  std::size_t engine_nodes_before = 0, engine_nodes_after = 0, dirty = 0;
};

FrameStats run_frame(Window& w, const Model& m) {
  auto& ts = qc_fixture::typesetter();
  FrameStats s;
  View main = view(m);
  std::vector<memo::MemoRecord> records;
  // The builders have to be taken while main is still whole, since the mount below consumes it.
  // They wait in records until the layout is known.
  memo::take_memo_builders(main, records);
  s.engine_nodes_before = w.tree.engine().size();
  // Gives up the last frame's state for reuse. Both members are filled again further down, so the
  // next frame finds them, and on the first frame both are empty and nothing can be reused.
  auto r = retenido::mount_incremental_reciclando(w.tree, std::move(main), std::move(w.retained), std::move(w.prev));
  s.reused = r.reused;
  s.engine_nodes_after = w.tree.engine().size();
  // This has to come before layout, which clears the flags. The memo's own content is not counted,
  // as it is spliced in later.
  for (const auto& n : r.mounted.nodes) s.dirty += *w.tree.engine().dirty({n.layout_id});
  w.retained = std::move(r.retained);
  auto layout = w.tree.compute_with_measure_reciclando(r.mounted.root, float(kW), float(kH),
                                                       medicion::standard_measure(r.mounted, ts), std::nullopt);
  EXPECT_TRUE(layout.has_value());
  // Splicing needs the computed layout and must come before painting, or the memo's rows would be
  // absent from the scene.
  memo::splice_memos(std::move(records), r.mounted, *layout, w.memos, ts);
  // The same scene object serves every frame, so the last frame's drawing is cleared before
  // painting.
  w.scene.reset();
  cache::paint_cached(w.scene, r.mounted, *layout, ts, std::nullopt, std::nullopt, w.cache);
  EXPECT_TRUE(w.renderer.render_to_view(w.hal, w.scene, w.target, kW, kH, {0, 0, 0, 1}).has_value());
  // The mount is stored last because measuring, splicing and painting all read it.
  w.prev = std::move(r.mounted);
  return s;
}

// Returns nothing when there is no device or the target image cannot be created, and the test then
// skips instead of failing.
std::optional<Window> window() {
  auto h = quandor_hal::Hal::new_generico();
  if (!h) return std::nullopt;
  std::optional<quandor_raster::Renderer> r;
  platform::testkit::captured([&] { r = std::move(*quandor_raster::Renderer::create(*h)); });
  auto t = h->device.create_image(kW, kH, platform::gpu::TextureFormat::of(platform::gpu::TextureFormat::Kind::Rgba8Unorm),
                                  platform::gpu::kImageSampled | platform::gpu::kImageStorage | platform::gpu::kImageRender,
                                  "quandor-intermediate");
  if (!t) return std::nullopt;
  return std::optional<Window>(std::in_place, std::move(*h), std::move(*r), std::move(*t));
}

}  // namespace

TEST(Pipeline, AnInvisibleChangeReusesEngineNodesRecordingsAndTheRaster) {
  auto w = window();
  if (!w) GTEST_SKIP() << "no Vulkan device";
  memo_calls = 0;
  Model m;
  const FrameStats first = run_frame(*w, m);
  EXPECT_FALSE(first.reused);
  // The cache and renderer counters add up over the window's life, so later checks expect running
  // totals. This first miss is the panel, the only repaint boundary in the view.
  EXPECT_EQ(w->cache.misses, 1u);
  EXPECT_EQ(w->renderer.rasterizados(), 1u);
  const auto engine_nodes = first.engine_nodes_after;

  m.clicks = 1;  // the message's update: nothing that is drawn
  const FrameStats second = run_frame(*w, m);
  EXPECT_TRUE(second.reused);
  EXPECT_EQ(second.engine_nodes_after, engine_nodes);
  EXPECT_EQ(second.dirty, 0u);
  // The panel's recording is replayed, which adds a hit and leaves the misses at 1. The renderer
  // likewise counts a reuse and no new raster.
  EXPECT_EQ(w->cache.hits, 1u);
  EXPECT_EQ(w->cache.misses, 1u);
  EXPECT_EQ(w->renderer.rasterizados(), 1u);
  EXPECT_EQ(w->renderer.reutilizados(), 1u);
  EXPECT_EQ(memo_calls, 1);

  // What the kept raster shows is this frame's scene.
  EXPECT_EQ(w->hal.device.read_image(w->target).value(),
            platform::scene::Rasterizer().render(w->scene, kW, kH, {0, 0, 0, 1}).value());

  m.title = "Capas 2";  // a visible change inside the boundary
  const FrameStats third = run_frame(*w, m);
  // New text does not alter the shape of the tree, so the engine nodes are still reused even
  // though some become dirty.
  EXPECT_TRUE(third.reused);
  EXPECT_GT(third.dirty, 0u);  // the title and its ancestors
  // The boundary is recorded again and the picture is rasterised again, taking both totals from 1
  // to 2, while the memo keeps its first result.
  EXPECT_EQ(w->cache.misses, 2u);
  EXPECT_EQ(w->renderer.rasterizados(), 2u);
  EXPECT_EQ(memo_calls, 1);
}
