// The repaint cache over several frames: hits and misses, what is drawn and where, which
// boundaries are collected, which attributes invalidate a recording, over-layer roots.
#include "quandor_compositor/render/cache.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"

using namespace quandor_compositor;

namespace {

const Color kGreen{0, 1, 0, 1};
constexpr float kW = 200, kH = 100;

using Mut = std::function<View(View)>;
// The default for the three hooks of tree(): it hands the view back unchanged, so a test names
// only the part it wants to alter.
View same(View v) { return v; }

// root row [ spacer dx wide, boundary 1 (80×40 blue) [ red 30×20, text ] ]; `inner` changes
// the red child, `text` the text node, `panel` the boundary itself.
View tree(float dx, const Mut& inner = same, const Mut& text = same, const Mut& panel = same) {
  // Mounting numbers the nodes in tree order: root 0, spacer 1, this boundary 2, red child 3, text
  // 4. The tests below pass 2 and 3 as bare indices, so adding or reordering nodes here means
  // changing them too.
  View b = View::new_().width_px(80).height_px(40).background(kBlue).repaint_boundary(1).children(
      kids(inner(View::new_().width_px(30).height_px(20).background(kRed)), text(View::new_().text("Capas", 12, kWhite))));
  // The spacer lies outside the boundary, so dx shifts the boundary sideways and leaves its own
  // content alone. `panel` receives the finished boundary, so it may also return a new parent with
  // the boundary inside it.
  return View::new_().width_px(kW).height_px(kH).children(kids(View::new_().width_px(dx).height_px(1), panel(std::move(b))));
}

// All that one painted frame needs. The layout is looked up by the nodes of the same mount, so the
// two must come from the same layout_of() call.
struct Frame {
  Mounted m;
  quandor_layout::ComputedLayout l;
  Scene scene;
};

// Mounts and measures the view but leaves the scene empty; cached() and direct() then fill it in
// their two ways from the same starting point. If the layout fails, the test is marked as failed
// and goes on with a default layout.
Frame layout_of(View v) {
  Frame f;
  quandor_layout::LayoutTree t;
  f.m = montaje::mount(t, std::move(v));
  auto& ts = qc_fixture::typesetter();
  auto l = t.compute_with_measure_reciclando(f.m.root, kW, kH, medicion::standard_measure(f.m, ts), std::nullopt);
  EXPECT_TRUE(l.has_value());
  if (l) f.l = std::move(*l);
  return f;
}

// Paints one frame through the cache. The cache belongs to the caller and outlives the frame, so
// consecutive calls with one cache play the part of consecutive frames. `hovered` and `drop` are
// node indices in the mounted tree.
Frame cached(View v, RepaintCache& cache, std::optional<std::size_t> hovered = {}, std::optional<std::size_t> drop = {}) {
  Frame f = layout_of(std::move(v));
  cache::paint_cached(f.scene, f.m, f.l, qc_fixture::typesetter(), hovered, drop, cache);
  return f;
}

// The reference picture: the same view painted as one range over all its nodes, with no cache
// involved. What cached() draws is compared with this.
Frame direct(View v, std::optional<std::size_t> hovered = {}) {
  Frame f = layout_of(std::move(v));
  Affine xf;
  rango::paint_range(f.scene, f.m.nodes, f.l, qc_fixture::typesetter(), hovered, std::nullopt, 0, f.m.nodes.size(), xf);
  return f;
}

// The largest difference found in one channel of one pixel, so 0 means identical pictures. Only
// the size of `a` bounds the loop, hence `b` must be at least as large; the callers render both at
// kW × kH.
int max_diff(const qc_fixture::Picture& a, const qc_fixture::Picture& b) {
  int d = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) d = std::max(d, std::abs(int(a.px[i]) - int(b.px[i])));
  return d;
}

using Counts = std::pair<std::uint64_t, std::uint64_t>;
// The counters add up over the life of the cache, so an expectation gives the totals so far and
// not those of the last frame.
Counts counts(const RepaintCache& c) { return {c.hits, c.misses}; }
// Gives the pair in the same order as counts(): hits first, then misses.
Counts hm(std::uint64_t hits, std::uint64_t misses) { return {hits, misses}; }

}  // namespace

// The first frame records the boundary, which is a miss; the second differs only in dx. A hit
// there shows that the position is no part of what makes a recording valid. The pixels are chosen
// to tell the two places apart: the red child moves from x 0–30 to 10–40, so x = 35 turns from
// blue to red, x = 5 is uncovered, and x = 85 is blue only once the right edge has gone from 80 to
// 90.
TEST(RepaintCache, AMovedBoundaryIsAHitDrawnAtItsNewPlace) {
  RepaintCache cache;
  cached(tree(0), cache);
  EXPECT_EQ(counts(cache), hm(0, 1));
  Frame moved = cached(tree(10), cache);
  EXPECT_EQ(counts(cache), hm(1, 1));
  const auto got = qc_fixture::render(moved.scene, kW, kH);
  EXPECT_LE(max_diff(got, qc_fixture::render(direct(tree(10)).scene, kW, kH)), 2);
  EXPECT_EQ(got.at(35, 10), (std::array<int, 4>{255, 0, 0, 255}));  // the red child, 10 px right
  EXPECT_EQ(got.at(5, 10), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(got.at(85, 30), (std::array<int, 4>{0, 0, 255, 255}));
}

// A hovered node is drawn in another colour than the one recorded, so the boundary around it can
// neither replay its recording nor make a new one. Its entry is dropped meanwhile, which is why
// the first frame after the hover is a miss and not a hit.
TEST(RepaintCache, HoverInsideABoundaryPaintsItDirectlyUntilTheHoverEnds) {
  RepaintCache cache;
  const Mut hoverable = [](View v) { return std::move(v).hover_background(kGreen); };
  cached(tree(0, hoverable), cache);
  EXPECT_EQ(counts(cache), hm(0, 1));
  for (int i = 0; i < 2; ++i) {
    // Index 3 is the red child, whose hover colour is green; a replayed recording would show red
    // at (5, 5).
    Frame f = cached(tree(0, hoverable), cache, std::size_t{3});
    EXPECT_EQ(counts(cache), hm(0, 1));  // neither hit nor miss
    EXPECT_TRUE(cache.boundaries.empty());
    EXPECT_EQ(qc_fixture::render(f.scene, kW, kH).at(5, 5), (std::array<int, 4>{0, 255, 0, 255}));
  }
  cached(tree(0, hoverable), cache);
  EXPECT_EQ(counts(cache), hm(0, 2));  // recorded again
  // Index 2 is the boundary node itself, so its own index counts as inside. Without the drop
  // target this frame would find the recording just made and count a hit, giving (1, 2).
  cached(tree(0, hoverable), cache, std::nullopt, std::size_t{2});  // a drop target inside
  EXPECT_EQ(counts(cache), hm(0, 2));
}

// Each case uses the `panel` hook to put the boundary inside a parent that has one layer-forming
// attribute. The boundary is then painted along with its parent, so the counters stay where the
// first, unwrapped frame left them, and the picture must still match direct painting.
TEST(RepaintCache, BoundariesUnderALayerFormingAncestorAreNeverCollected) {
  struct Case {
    const char* name;
    Mut wrap;
  };
  const Case cases[] = {
      {"opacity", [](View v) { return View::new_().alpha(0.5f).children(kids(std::move(v))); }},
      {"clip", [](View v) { return View::new_().clip(true).children(kids(std::move(v))); }},
      {"transform", [](View v) { return View::new_().transform(Affine::translate(1, 0)).children(kids(std::move(v))); }},
      {"blend", [](View v) { return View::new_().blend(BlendMode{platform::scene::Mix::Multiply}).children(kids(std::move(v))); }},
      {"clip inset", [](View v) { return View::new_().clip_rect_inset({1, 1, 1, 1}).children(kids(std::move(v))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepaintCache cache;
    // Fills the cache from the unwrapped tree first, so that finding it empty later proves that
    // the entry was dropped, not merely never made.
    cached(tree(0), cache);
    ASSERT_EQ(cache.boundaries.size(), 1u);
    for (int i = 0; i < 2; ++i) {
      Frame f = cached(tree(0, same, same, c.wrap), cache);
      EXPECT_TRUE(cache.boundaries.empty());  // the old entry dropped
      EXPECT_EQ(counts(cache), hm(0, 1));
      EXPECT_LE(max_diff(qc_fixture::render(f.scene, kW, kH),
                         qc_fixture::render(direct(tree(0, same, same, c.wrap)).scene, kW, kH)),
                2);
    }
  }
}

// The red child becomes boundary 2 inside boundary 1. Three equal frames give one miss and two
// hits, all for the outer key: the inner one is neither counted nor stored, as its drawing is
// already in the outer recording.
TEST(RepaintCache, ANestedBoundaryIsPartOfTheOuterRecording) {
  RepaintCache cache;
  const Mut inner_boundary = [](View v) { return std::move(v).repaint_boundary(2); };
  for (int i = 0; i < 3; ++i) cached(tree(0, inner_boundary), cache);
  EXPECT_EQ(counts(cache), hm(2, 1));
  EXPECT_EQ(cache.boundaries.size(), 1u);
  EXPECT_TRUE(cache.boundaries.contains(1));
  // Key 2 is absent here as well, so the inner boundary was not even noted as met.
  EXPECT_FALSE(cache.seen.contains(2));
}

// One such node anywhere inside is enough to keep the whole boundary out of the cache: each
// attribute is set on the red child alone. Two frames that leave both counters at 0 show that the
// boundary was neither looked up nor recorded.
TEST(RepaintCache, DynamicContentIsPaintedDirectlyEveryFrame) {
  struct Case {
    const char* name;
    Mut m;
  };
  const Case cases[] = {
      {"custom painter", [](View v) { return std::move(v).paint_with([](Scene&, Typesetter&, PaintRect) {}); }},
      {"over painter", [](View v) { return std::move(v).paint_over([](Scene&, Typesetter&, PaintRect) {}); }},
      {"ripple", [](View v) { return std::move(v).ripple(RippleSpec{kWhite, 3, Duracion::ms(100)}); }},
      {"hero", [](View v) { return std::move(v).hero(HeroSpec{4, anim::ease_out_cubic, Duracion::ms(100)}); }},
      {"enter animation", [](View v) { return std::move(v).animated_enter(5, Duracion::ms(100)); }},
      {"sticky", [](View v) { return std::move(v).sticky(StickyInsets{0.0f, {}, {}, {}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepaintCache cache;
    for (int i = 0; i < 2; ++i) cached(tree(0, c.m), cache);
    EXPECT_EQ(counts(cache), hm(0, 0));
    EXPECT_TRUE(cache.boundaries.empty());
  }
  // An underlay is filled in after mounting, so it cannot be hashed either.
  RepaintCache cache;
  // cached() mounts and paints in one go, which leaves no moment to set the underlay. So the steps
  // are done by hand here: lay out, change node 3 (the red child), then paint.
  Frame f = layout_of(tree(0));
  f.m.nodes[3].underlay = std::make_shared<const Scene>();
  cache::paint_cached(f.scene, f.m, f.l, qc_fixture::typesetter(), std::nullopt, std::nullopt, cache);
  EXPECT_EQ(counts(cache), hm(0, 0));
}

// Each case records the plain tree in a fresh cache, then paints a changed one. What shows only
// under a pointer or a drag, or is not drawn at all, keeps the recording; this is sound because
// hovered boundaries are painted directly.
TEST(RepaintCache, WhichChangesInvalidateARecording) {
  // `inner` changes the red child, `text` the text node, and `hit` says whether the second frame
  // may replay the first one's recording.
  struct Case {
    const char* name;
    Mut inner, text;
    bool hit;
  };
  // Several misses change nothing visible: the red child has no image for an image fit and no
  // transform for an origin. The attributes themselves are compared, not their effect, so a
  // needless miss is accepted where a wrong hit would not be. A new attribute that affects drawing
  // needs a row here.
  const Case cases[] = {
      {"nothing", same, same, true},
      {"hover colour", [](View v) { return std::move(v).hover_background(kGreen); }, same, true},
      {"drop-hover fill", [](View v) { return std::move(v).drop_hover_fill(kGreen); }, same, true},
      {"a handler", [](View v) { return std::move(v).on_click(7); }, same, true},
      {"semantics", [](View v) { return std::move(v).aria_label("rojo"); }, same, true},
      {"background", [](View v) { return std::move(v).background(kGreen); }, same, false},
      {"radius", [](View v) { return std::move(v).radius(3); }, same, false},
      {"border", [](View v) { return std::move(v).border(1, kWhite); }, same, false},
      {"size", [](View v) { return std::move(v).width_px(31); }, same, false},
      {"image fit", [](View v) { return std::move(v).image_fit(1); }, same, false},
      {"blend", [](View v) { return std::move(v).blend(BlendMode{platform::scene::Mix::Screen}); }, same, false},
      {"transform origin", [](View v) { return std::move(v).transform_origin(TransformOrigin{1, 0, 0, 0}); }, same, false},
      {"clip shape", [](View v) { return std::move(v).clip_shape(ClipEllipse{}); }, same, false},
      {"clip polygon", [](View v) { return std::move(v).clip_polygon(ClipPolygon{0, {{0, 0, 0, 0}}}); }, same, false},
      {"clip path", [](View v) { return std::move(v).clip_path(ClipPath{0, "M0 0 L1 1 Z"}); }, same, false},
      {"clip rect inset", [](View v) { return std::move(v).clip_rect_inset({1, 0, 0, 0}); }, same, false},
      {"filters", [](View v) { return std::move(v).filters({FilterOp{FilterOp::Blur{2}}}); }, same, false},
      {"over-layer flag", [](View v) { return std::move(v).over_layer(true); }, same, false},
      {"text content", same, [](View) { return View::new_().text("Capaz", 12, kWhite); }, false},
      {"text colour", same, [](View) { return View::new_().text("Capas", 12, kRed); }, false},
      {"font family", same, [](View v) { return std::move(v).font_family("Noto Sans Mono"); }, false},
      {"letter spacing", same, [](View v) { return std::move(v).letter_spacing(1); }, false},
      {"underline", same, [](View v) { return std::move(v).underline(true); }, false},
      {"no wrap", same, [](View v) { return std::move(v).no_wrap(true); }, false},
      {"max lines", same, [](View v) { return std::move(v).ellipsis(1); }, false},
      {"font features", same, [](View v) { return std::move(v).font_features("liga=0"); }, false},
      {"stretch", same, [](View v) { return std::move(v).font_stretch(80); }, false},
      {"runs", same, [](View v) { return std::move(v).text_runs({{0, 2, RunBrush{1, 0, 0, 1}}}); }, false},
      {"spans", same, [](View v) { return std::move(v).text_spans({bold_span()}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepaintCache cache;
    cached(tree(0), cache);
    Frame f = cached(tree(0, c.inner, c.text), cache);
    // A hit gives (1, 1), the first frame's miss plus this hit; a changed recording gives (0, 2).
    EXPECT_EQ(counts(cache), c.hit ? hm(1, 1) : hm(0, 2));
    // Whatever the outcome, what is drawn is what painting directly draws.
    EXPECT_LE(max_diff(qc_fixture::render(f.scene, kW, kH), qc_fixture::render(direct(tree(0, c.inner, c.text)).scene, kW, kH)),
              2);
  }
}

// With nothing to cut out, the cached path must produce the very commands of direct painting. So
// the encodings are compared exactly, with no tolerance for pixel differences.
TEST(RepaintCache, WithoutBoundariesTheFrameIsOneRangeAndTheCacheStaysEmpty) {
  RepaintCache cache;
  Frame f = cached(View::new_().width_px(kW).height_px(kH).background(kBlue).children(
                       kids(View::new_().width_px(10).height_px(10).background(kRed))),
                   cache);
  Frame d = direct(View::new_().width_px(kW).height_px(kH).background(kBlue).children(
      kids(View::new_().width_px(10).height_px(10).background(kRed))));
  EXPECT_EQ(f.scene.encoding().draw_tags, d.scene.encoding().draw_tags);
  EXPECT_EQ(f.scene.encoding().path_data, d.scene.encoding().path_data);
  EXPECT_TRUE(cache.boundaries.empty());
  EXPECT_EQ(counts(cache), hm(0, 0));
}

// Over-layer roots still take up their place in the row but must be skipped by this pass, both
// when the root is itself a boundary and when it opens the stretch painted between boundaries.
TEST(RepaintCache, OverLayerRootsAreLeftToTheOverPass) {
  // root [ boundary 1, over-layer root (green), blue leaf ]: the gap after the boundary
  // begins at the over-layer root.
  const auto make = [](bool over_boundary) {
    // The three boxes stand side by side, 20 px each: red at x 0–20, this one at 20–40, blue at
    // 40–60. The pixels read below, at x = 10, 30 and 50, are their centres.
    View over = View::new_().width_px(20).height_px(20).background(kGreen).over_layer(true);
    if (over_boundary) over = std::move(over).repaint_boundary(9);
    return View::new_().width_px(kW).height_px(kH).children(
        kids(View::new_().width_px(20).height_px(20).background(kRed).repaint_boundary(1), std::move(over),
             View::new_().width_px(20).height_px(20).background(kBlue)));
  };
  for (bool over_boundary : {false, true}) {
    SCOPED_TRACE(over_boundary ? "the root is a boundary" : "the root follows a boundary");
    RepaintCache cache;
    // The second round starts with the cache the first one left, so the root must be skipped then
    // too.
    for (int i = 0; i < 2; ++i) {
      Frame f = cached(make(over_boundary), cache);
      const auto pic = qc_fixture::render(f.scene, kW, kH);
      EXPECT_EQ(pic.at(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
      EXPECT_EQ(pic.at(30, 10), (std::array<int, 4>{255, 255, 255, 255}));  // not drawn here
      EXPECT_EQ(pic.at(50, 10), (std::array<int, 4>{0, 0, 255, 255}));
    }
    // A recording under key 9 would mean that this pass had painted the over-layer root.
    EXPECT_FALSE(cache.boundaries.contains(9));
  }
}

// The key alone does not identify a recording. Red and blue share key 1, and replaying one for the
// other would show the wrong colour. Neither finds a recording that fits, so each of the two
// frames counts two misses: 2 × 2 = 4.
TEST(RepaintCache, TwoBoundariesUnderOneKeyStillPaintCorrectly) {
  RepaintCache cache;
  const auto make = [] {
    return View::new_().width_px(kW).height_px(kH).children(
        kids(View::new_().width_px(20).height_px(20).background(kRed).repaint_boundary(1),
             View::new_().width_px(20).height_px(20).background(kBlue).repaint_boundary(1)));
  };
  for (int i = 0; i < 2; ++i) {
    Frame f = cached(make(), cache);
    EXPECT_LE(max_diff(qc_fixture::render(f.scene, kW, kH), qc_fixture::render(direct(make()).scene, kW, kH)), 2);
  }
  EXPECT_EQ(counts(cache), hm(0, 4));
  // Clearing drops the recordings only.
  cache.clear();
  EXPECT_TRUE(cache.boundaries.empty());
  EXPECT_EQ(counts(cache), hm(0, 4));  // the counters go on
}
