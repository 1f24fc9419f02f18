// Painting a mounted range: the recorded commands, and the visual cases rasterised against
// committed golden pictures.
#include "quandor_compositor/render/rango.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/medicion.hpp"

using namespace quandor_compositor;
using platform::scene::DrawTag;
namespace pl = platform::layout;

namespace {
// Its 0.6 green comes back from the rasteriser as 0.6 × 255 = 153, the value the sticky test looks
// for in the picture.
const Color kDarkGreen{0, 0.6f, 0, 1};

// The root of most trees here. It has no background of its own, so the first colour a scene
// records belongs to a child. Nodes are numbered in tree order: the root is 0 and its first child
// 1, which is the index the hover and range tests pass.
View canvas(float w, float h, std::vector<View> c) { return View::new_().width_px(w).height_px(h).children(std::move(c)); }

// Copies the bit pattern, so a float can be compared exactly with a 32-bit word of the scene's
// draw data. Equality is stricter than for floats: 0.0 and -0.0 differ here.
std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// Compares channel by channel with an inclusive tolerance: at the default of 3 a channel of 252
// passes for 255 and 251 does not. This absorbs rounding in the rasteriser while still telling the
// flat test colours apart.
bool near(std::array<int, 4> got, std::array<int, 4> want, int tol = 3) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tol) return false;
  return true;
}
// Pixels nothing was drawn on come out white, so kWhitePx also stands for "clipped or masked
// away".
const std::array<int, 4> kWhitePx{255, 255, 255, 255}, kRedPx{255, 0, 0, 255};

// Nested views, each built by f from its child.
View nest(int n, const std::function<View(View)>& f, View inner) {
  // Wraps from the inside out: the last call of f gives the outermost view, and n = 0 returns
  // inner unchanged.
  View v = std::move(inner);
  for (int i = 0; i < n; ++i) v = f(std::move(v));
  return v;
}
}  // namespace

// ---- recorded commands ----

TEST(PaintRange, ShadowInsideTheOpacityLayer) {
  // The box covers 15 to 45 and its shadow is moved 6 px right and down, so part of the shadow
  // falls outside the box. The golden picture records how the opacity layer cuts that part.
  auto p = paint(canvas(60, 60, kids(at(15, 15, 30, 30).background(kBlue).alpha(0.5f).shadow(
                                        ShadowSpec{kBlack, 3, 6, 6, 0}))),
                 60, 60);
  // The order is the point: the blurred rectangle must come after BeginClip, so the shadow fades
  // with the box, and before Color, so the box covers it.
  EXPECT_EQ(draw_tags(p.scene), (std::vector<DrawTag>{DrawTag::BeginClip, DrawTag::BlurRect, DrawTag::Color,
                                                      DrawTag::EndClip}));
  // Zero open layers means the BeginClip found its EndClip; a scene left unbalanced would go on
  // clipping whatever is appended after it.
  EXPECT_EQ(p.scene.open_layers(), 0u);
  expect_golden("shadow_cut_by_opacity", render(p.scene, 60, 60));
}

TEST(PaintRange, OpacityIsClampedAndAlwaysLayered) {
  // The middle pair shows that an opacity of exactly 1 still opens a layer; the outer two are
  // clamped, 2 to 1 and -1 to 0.
  for (auto [in, want] : {std::pair{2.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, 0.0f}}) {
    auto p = paint(View::new_().width_px(10).height_px(10).alpha(in), 10, 10);
    // The view has no background, so the layer's own pair is the whole scene. ASSERT stops the
    // test here when the pair is missing, because the next line indexes into the draw data.
    ASSERT_EQ(draw_tags(p.scene), (std::vector<DrawTag>{DrawTag::BeginClip, DrawTag::EndClip})) << in;
    // BeginClip is the first command, and word 2 of its data holds the layer's alpha.
    EXPECT_EQ(p.scene.encoding().draw_data[2], bits(want)) << in;
  }
}

TEST(PaintRange, LayerAndClipLimits) {
  // The two wrappers are separate because opacity layers and clips are counted against different
  // limits: four for opacity, three for clips.
  auto opacity = [](View c) { return View::new_().alpha(0.9f).children(kids(std::move(c))); };
  auto clipping = [](View c) { return View::new_().clip(true).children(kids(std::move(c))); };
  struct Case {
    const char* name;
    View view;
    // Counts BeginClip commands from every source together: opacity layers, clips, an image's own
    // clip and masks.
    std::size_t begin_clips;
  };
  std::vector<Case> cases;
  cases.push_back({"a fifth opacity is ignored", nest(5, opacity, View::new_().background(kRed)), 4});
  cases.push_back({"a fourth clip does not clip", nest(4, clipping, View::new_().background(kRed)), 3});
  // An image normally brings a clip to its box. Three clips already use up the limit, so the count
  // stays at 3 and not 4.
  cases.push_back({"an image under three clips is not clipped",
                   nest(3, clipping, View::new_().width_px(4).height_px(4).image(qc_fixture::solid_image(4, 4, 0, 0, 0))), 3});
  // Two clips leave room for the image's own: 2 + 1 = 3.
  cases.push_back({"an image under two clips is clipped",
                   nest(2, clipping, View::new_().width_px(4).height_px(4).image(qc_fixture::solid_image(4, 4, 0, 0, 0))), 3});
  // Four opacity layers reach their limit, yet the mask still opens its two layers: 4 + 2 = 6.
  cases.push_back({"masks ignore the layer limit",
                   nest(4, opacity, View::new_().mask_image(qc_fixture::solid_image(4, 4, 255, 255, 255))), 6});
  // Taken by non-const reference because the view is moved out of the case; the name and the count
  // are still read afterwards.
  for (auto& c : cases) {
    auto p = paint(View::new_().width_px(40).height_px(40).children(kids(std::move(c.view))), 40, 40);
    EXPECT_EQ(count_tag(p.scene, DrawTag::BeginClip), c.begin_clips) << c.name;
    // A layer that was refused must not be closed either. An extra or a lacking EndClip would show
    // in one of these two counters.
    EXPECT_EQ(p.scene.open_layers(), 0u) << c.name;
    EXPECT_EQ(p.scene.encoding().counters.open_clips, 0u) << c.name;
  }
  // The content under the ignored layer is still painted.
  auto p = paint(View::new_().width_px(40).height_px(40).children(kids(nest(5, opacity, View::new_().background(kRed)))), 40, 40);
  EXPECT_EQ(count_tag(p.scene, DrawTag::Color), 1u);
}

TEST(PaintRange, OverLayerSubtrees) {
  auto tree = [] {
    // Node numbers: root 0, red 1, over-layer root 2, dark green 3. The range 2 to 4 below depends
    // on this order, so a view added in front would shift it.
    return canvas(20, 20, kids(View::new_().background(kRed),
                               View::new_().over_layer(true).background(kBlue).children(kids(View::new_().background(kDarkGreen)))));
  };
  auto p = paint(tree(), 20, 20);
  // The one colour is the red sibling. Skipping the over-layer root also skips its dark green
  // child, or the count would be higher.
  EXPECT_EQ(count_tag(p.scene, DrawTag::Color), 1u);  // the nested over-layer root is skipped
  // A range that starts at the over-layer root paints it and its subtree.
  platform::scene::Scene over;
  Affine xf;
  // The end index is exclusive: nodes 2 and 3 are painted, giving the blue and the dark green
  // fills. The range reuses the nodes and the layout of the first paint.
  quandor_compositor::rango::paint_range(over, p.mounted.nodes, p.layout, qc_fixture::typesetter(), {}, {}, 2, 4, xf);
  EXPECT_EQ(count_tag(over, DrawTag::Color), 2u);
}

TEST(PaintRange, BackgroundByState) {
  platform::scene::Gradient g;
  g.kind = platform::scene::Linear{{0, 0}, {1, 0}};
  g.stops = {{0, kRed}, {1, kBlue}};
  // Their red channels, 0.1 and 0.4, differ from each other and from the 1.0 of kRed, so one word
  // of draw data tells which fill was chosen.
  const Color hover{0.1f, 0.2f, 0.3f, 1}, drop{0.4f, 0.5f, 0.6f, 1};
  // The node carries all four fills at once, so each paint below shows which one wins: the drop
  // fill over the hover fill when both apply, and the gradient when neither state is set.
  auto node = [&] {
    return canvas(10, 10, kids(View::new_().gradient(g).background(kRed).hover_background(hover).drop_hover_fill(drop)));
  };
  // For a solid fill the first word is the red channel. This works because the root records
  // nothing before the node under test.
  auto first_color = [](const platform::scene::Scene& s) { return s.encoding().draw_data[0]; };
  auto plain = paint(node(), 10, 10);
  EXPECT_EQ(draw_tags(plain.scene)[0], DrawTag::Linear);
  // The fourth argument is the index of the hovered node and the fifth that of the drop target; 1
  // is the child of the canvas.
  auto hovered = paint(node(), 10, 10, 1);
  EXPECT_EQ(draw_tags(hovered.scene)[0], DrawTag::Color);
  EXPECT_EQ(first_color(hovered.scene), bits(hover.r));
  auto dropped = paint(node(), 10, 10, 1, 1);
  EXPECT_EQ(first_color(dropped.scene), bits(drop.r));
  // Hovered without hover colour: the background, not the gradient.
  auto bg_only = paint(canvas(10, 10, kids(View::new_().gradient(g).background(kRed))), 10, 10, 1);
  EXPECT_EQ(draw_tags(bg_only.scene)[0], DrawTag::Color);
  EXPECT_EQ(first_color(bg_only.scene), bits(1.0f));
}

TEST(PaintRange, ImageFits) {
  // Twice as wide as the 100 × 100 box. Contain scales by min(0.5, 1) = 0.5, which leaves a height
  // of 50 and an offset of (100 - 50) / 2 = 25. Cover scales by max(0.5, 1) = 1 and centres the
  // width at (100 - 200) / 2 = -50. Natural keeps scale 1 and centres, so it gives the same matrix
  // as cover here.
  const auto img = qc_fixture::split_image(200, 100, {255, 0, 0, 255}, {0, 0, 255, 255});
  struct Case {
    const char* name;
    std::uint8_t fit;
    // In the order a, b, c, d, e, f: scale x, two skews, scale y, then the offsets in x and y.
    Affine want;
  } cases[] = {
      {"contain", 0, {0.5, 0, 0, 0.5, 0, 25}},
      {"unset", 4, {0.5, 0, 0, 0.5, 0, 25}},
      {"cover", 1, {1, 0, 0, 1, -50, 0}},
      {"fill", 2, {0.5, 0, 0, 1, 0, 0}},
      {"natural", 3, {1, 0, 0, 1, -50, 0}},
  };
  for (const auto& c : cases) {
    auto p = paint(View::new_().width_px(100).height_px(100).image(img).image_fit(c.fit), 100, 100);
    EXPECT_TRUE(has_transform(p.scene, c.want)) << c.name;
    // The clip to the box is recorded for every fit, even contain, where the image does not reach
    // past it.
    EXPECT_EQ(draw_tags(p.scene), (std::vector<DrawTag>{DrawTag::BeginClip, DrawTag::Image, DrawTag::EndClip}))
        << c.name;
    // The unset fit has the same matrix as contain, so it needs no picture of its own.
    if (c.fit != 4) expect_golden(std::string("image_") + c.name, render(p.scene, 100, 100));
  }
  // A zero-sized image draws nothing.
  platform::scene::ImageBrush none;
  // A default brush has no pixels; neither the image nor its clip may be recorded, so the list of
  // tags is empty and not just free of Image.
  auto p = paint(View::new_().width_px(10).height_px(10).image(none), 10, 10);
  EXPECT_TRUE(draw_tags(p.scene).empty());
}

TEST(PaintRange, ProbeCountsImagesAndDepth) {
  // The switch is held on for this test only: the rest of the binary paints without the probe.
  struct SwitchedOn {
    // Forces the probe on first and then restarts its counts, so nothing painted earlier in the
    // binary enters the line checked below.
    SwitchedOn() {
      medicion::detail::force_probe(true);
      medicion::detail::restart_probe();
    }
    // Done in a destructor so that the switch is also released when the ASSERT below leaves the
    // test early. An empty value drops the override, and the restart discards this test's counts.
    ~SwitchedOn() {
      medicion::detail::force_probe(std::nullopt);
      medicion::detail::restart_probe();
    }
  } switched_on;
  ASSERT_TRUE(medicion::sonda_capas_activa());
  platform::scene::ImageBrush none;
  // One paint of a four-node tree should read "4n×1". Two nodes carry an image but the empty one
  // is not drawn, hence "1/2". The line is compared whole, so a change of its wording also needs a
  // change here.
  paint(canvas(20, 20, kids(View::new_().alpha(0.5f).children(kids(View::new_().image(none))),
                            View::new_().width_px(4).height_px(4).image(qc_fixture::solid_image(2, 2, 0, 0, 0)))),
        20, 20);
  // Root, the opacity node, its image child, the drawn image: deepest is the image's clip (1).
  EXPECT_EQ(medicion::detail::pending_line(),
            "quandor-capas · en 1s por árbol: 4n×1 img 1/2 prof 1 · pico histórico 1");
}

TEST(PaintRange, BorderIsInsideTheBox) {
  // The box's top edge is at y 10 and the border is 4 px wide, so it should cover y 10 to 14. A
  // stroke centred on the edge would cover 8 to 12 and turn the pixel at y 8 red, which is why
  // that row is sampled.
  auto p = paint(canvas(120, 70, kids(at(10, 10, 100, 50).background(kBlue).border(4, kRed).radius(8))), 120, 70);
  EXPECT_EQ(draw_tags(p.scene), (std::vector<DrawTag>{DrawTag::Color, DrawTag::Color}));
  auto pic = render(p.scene, 120, 70);
  EXPECT_TRUE(near(pic.at(60, 11), kRedPx));    // inside the box's top edge
  EXPECT_TRUE(near(pic.at(60, 8), kWhitePx));   // outside it
  expect_golden("inset_border", pic);
}

TEST(PaintRange, RadiusLimitedToHalfTheShortSide) {
  // Half the short side is 20 / 2 = 10, so a radius of 50 is drawn as 10 and the box becomes a
  // pill.
  auto p = paint(canvas(60, 40, kids(at(10, 10, 40, 20).background(kRed).radius(50))), 60, 40);
  expect_golden("radius_50_on_40x20", render(p.scene, 60, 40));
}

TEST(PaintRange, StickyShift) {
  // The container clips at y 20; the sticky header sits 30 above it until shifted.
  auto tree = canvas(100, 100, kids(at(20, 20, 60, 60).clip(true).background(kBlue).children(kids(
                                        at(0, -30, 60, 20).sticky(StickyInsets{0.0f, {}, {}, {}}).background(kRed)
                                            .children(kids(at(5, 5, 10, 10).background(kDarkGreen)))))));
  auto p = paint(std::move(tree), 100, 100);
  // The header starts at 20 - 30 = -10 in the window and its top inset is 0 from the container's
  // top at 20, so the shift is 20 - (-10) = 30.
  EXPECT_TRUE(has_transform(p.scene, Affine::translate(0, 30)));
  auto pic = render(p.scene, 100, 100);
  EXPECT_TRUE(near(pic.at(50, 25), kRedPx));                   // the header under the container's top
  // Shifted with its parent, the child covers x 25 to 35 and y 25 to 35. Without the shift it
  // would lie at y -5 to 5, outside the clip.
  EXPECT_TRUE(near(pic.at(27, 32), {0, 153, 0, 255}));          // its child moved with it
  expect_golden("sticky_shift", pic);
}

TEST(PaintRange, EllipseClipOfClosestSides) {
  ClipEllipse e;  // centre 50 %, 50 %; closest side on both axes
  auto p = paint(canvas(100, 60, kids(View::new_().width_px(100).height_px(60).clip(true).clip_shape(e)
                                          .children(kids(View::new_().width_px(100).height_px(60).background(kRed))))),
                 100, 60);
  auto pic = render(p.scene, 100, 60);
  // The centre is (50, 30) and the closest side is 30 px away, so the shape is a circle from x 20
  // to 80: 78 is inside and 83 is not. The pixel at y 2 is 28 px above the centre, still inside.
  EXPECT_TRUE(near(pic.at(50, 2), kRedPx));
  EXPECT_TRUE(near(pic.at(78, 30), kRedPx));
  EXPECT_TRUE(near(pic.at(83, 30), kWhitePx));  // radius 30, not 50
  EXPECT_TRUE(near(pic.at(50, 30), kRedPx));
  expect_golden("ellipse_closest_side", pic);
}

TEST(PaintRange, ClipPath) {
  // Path coordinates count from the box's origin at (5, 5), so the triangle has its corners at (5,
  // 5), (15, 5) and (15, 15) of the window.
  auto tree = [](std::string data) {
    return canvas(30, 30, kids(at(5, 5, 20, 20).clip(true).clip_path(ClipPath{0, std::move(data)})
                                   .children(kids(View::new_().width_px(20).height_px(20).background(kRed)))));
  };
  auto tri = paint(tree("M0,0 L10,0 L10,10 Z"), 30, 30);
  auto pic = render(tri.scene, 30, 30);
  // In box coordinates these samples are (8, 2), right of the diagonal and so inside, (2, 8), left
  // of it, and (15, 15), past the last corner.
  EXPECT_TRUE(near(pic.at(13, 7), kRedPx));    // inside the triangle at the box origin
  EXPECT_TRUE(near(pic.at(7, 13), kWhitePx));  // below its diagonal
  EXPECT_TRUE(near(pic.at(20, 20), kWhitePx));
  expect_golden("clip_path_triangle", pic);
  // Path data that does not parse: no clip at all.
  auto bad = paint(tree("M0,0 L10"), 30, 30);
  // Dropping the clip shows the whole child, so the pixel that the triangle hid at (20, 20) is
  // red. The alternative, an empty clip, would hide everything.
  EXPECT_EQ(count_tag(bad.scene, DrawTag::BeginClip), 0u);
  EXPECT_TRUE(near(render(bad.scene, 30, 30).at(20, 20), kRedPx));
}

TEST(PaintRange, ClipPolygonAndInsets) {
  // In the 40 × 40 box the corners are (0, 0), (40, 0) and (0, 40). A pixel is inside while x + y
  // stays under 40: 5 + 5 = 10 is, 35 + 35 = 70 is not.
  ClipPolygon poly{0, {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 100}}};  // the top-left half
  auto p = paint(canvas(40, 40, kids(View::new_().width_px(40).height_px(40).clip(true).clip_polygon(poly)
                                         .children(kids(View::new_().width_px(40).height_px(40).background(kRed))))),
                 40, 40);
  auto pic = render(p.scene, 40, 40);
  EXPECT_TRUE(near(pic.at(5, 5), kRedPx));
  EXPECT_TRUE(near(pic.at(35, 35), kWhitePx));
  // The insets take 10 px off the top and the left, so the child stays visible from (10, 10) to
  // (40, 40). One sample lies in each removed strip.
  auto q = paint(canvas(40, 40, kids(View::new_().width_px(40).height_px(40).clip(true).clip_inset({10, 0, 0, 10})
                                         .children(kids(View::new_().width_px(40).height_px(40).background(kRed))))),
                 40, 40);
  auto qic = render(q.scene, 40, 40);
  EXPECT_TRUE(near(qic.at(5, 20), kWhitePx));
  EXPECT_TRUE(near(qic.at(20, 5), kWhitePx));
  EXPECT_TRUE(near(qic.at(20, 20), kRedPx));
}

TEST(PaintRange, CentredTextIsCentredVertically) {
  // Paints the same text with a given alignment and returns the vertical offset of its first glyph
  // run.
  auto run_y = [](std::uint8_t align) {
    auto p = paint(View::new_().width_px(200).height_px(80).children(
                       kids(View::new_().width_px(200).height_px(80).text_aligned("Hola", 16, kBlack, align))),
                   200, 80);
    const auto& runs = p.scene.encoding().resources.glyph_runs;
    EXPECT_FALSE(runs.empty());
    // EXPECT does not stop the function, so the empty case needs its own answer instead of an
    // index out of range.
    return runs.empty() ? 0.0f : runs[0].transform.m[5];
  };
  // Subtracting the two offsets cancels the baseline's distance from the top of the line, leaving
  // the shift due to centring alone.
  const float top = run_y(0), centre = run_y(1);
  auto& ts = qc_fixture::typesetter();
  // The line is measured with the typesetter and not written as a number, so the test does not
  // depend on the font's metrics. With a height of 20, for example, the shift would be (80 - 20) /
  // 2 = 30.
  const float lh = ts.layout("Hola", 16, 201.0f, 1, 1.2f, false, std::nullopt, 400, false, false, 0, 0).height();
  EXPECT_NEAR(centre - top, (80 - lh) * 0.5f, 0.01f);
}

TEST(PaintRange, CustomPainterGetsTheBoxAndNodesWithoutRectanglesAreSkipped) {
  PaintRect got;
  // The painter runs inside paint(), so got is filled by the time it is compared. The rectangle is
  // the box in window coordinates, before any drawing of its own.
  auto p = paint(canvas(50, 50, kids(at(3, 4, 20, 10).paint_with([&](Scene&, Typesetter&, PaintRect r) { got = r; }))), 50, 50);
  EXPECT_EQ(got, (PaintRect{3, 4, 20, 10}));
  // Nodes 0 and 1 exist but this layout holds no rectangle for them; they must be passed over
  // without a lookup failing or a command being recorded.
  quandor_layout::ComputedLayout empty;
  platform::scene::Scene s;
  Affine xf;
  quandor_compositor::rango::paint_range(s, p.mounted.nodes, empty, qc_fixture::typesetter(), {}, {}, 0, 2, xf);
  EXPECT_TRUE(draw_tags(s).empty());
}

TEST(PaintRange, NonFiniteValuesNeverUnbalanceTheScene) {
  const double nan = std::nan("");
  // Non-finite numbers go in through the opacity, the radius, the shadow, the transform and the
  // border at once, on a node that also clips and has a child, so opening and closing of layers is
  // exercised too. The second node is scaled to zero, a finite matrix that has no inverse.
  auto p = paint(canvas(40, 40, kids(at(5, 5, 30, 30)
                                         .alpha(std::nanf(""))
                                         .radius(nan)
                                         .shadow(ShadowSpec{kBlack, nan, nan, 1, std::numeric_limits<double>::infinity()})
                                         .transform(Affine{nan, 0, 0, 1, 0, 0})
                                         .border(nan, kRed)
                                         .background(kRed)
                                         .clip(true)
                                         .children(kids(View::new_().background(kBlue))),
                                     at(0, 0, 10, 10).transform(Affine::scale(0)).background(kDarkGreen))),
                 40, 40);
  EXPECT_EQ(p.scene.open_layers(), 0u);
  EXPECT_EQ(p.scene.encoding().counters.open_clips, 0u);
  // One NaN in a recorded transform would reach everything drawn under it, so the check covers
  // each coefficient, not just the balance of layers.
  for (const auto& t : p.scene.encoding().transforms)
    for (float v : t.m) EXPECT_TRUE(std::isfinite(v));
  // No picture is compared; the rasteriser just has to get through the scene.
  render(p.scene, 40, 40);
}

// ---- image masks ----

namespace {
// 40 × 40 red content masked by alpha images: the first keeps the left half, the second the top.
View masked(MaskCompose how) {
  using A = std::array<std::uint8_t, 4>;
  // The two values differ in alpha, which is what counts because the placement below selects alpha
  // mode.
  const A on{255, 255, 255, 255}, off{0, 0, 0, 0};
  const auto left = qc_fixture::split_image(40, 40, on, off);
  // Starts fully transparent; the loop then writes 255 to the four channels of the upper 20 rows.
  // Four bytes per pixel, so pixel (x, y) begins at (y × 40 + x) × 4.
  std::vector<std::uint8_t> px(40 * 40 * 4, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) std::fill_n(px.begin() + (y * 40 + x) * 4, 4, 255);
  ImageBrush top{platform::scene::ImageData::create(40, 40, std::move(px))};
  MaskPlacement alpha;
  alpha.alpha_mode = true;
  // The left-half mask is the base and the top-half one is combined with it by the given
  // operation. Their edges cross at the centre, which yields four quadrants with different
  // coverage.
  return canvas(40, 40, kids(View::new_().width_px(40).height_px(40).mask_image(left).masks({{top, how}})
                                 .mask_placement(alpha)
                                 .children(kids(View::new_().width_px(40).height_px(40).background(kRed)))));
}
}  // namespace

TEST(PaintRange, MaskComposition) {
  struct Case {
    const char* name;
    MaskCompose how;
    // Coverage by left and top: top-left has both, top-right just the top, bottom-left just the
    // left, bottom-right none. So SourceIn keeps the first, Xor the two with a single mask, and
    // Union these three.
    bool tl, tr, bl, br;  // which quadrants keep the content
  } cases[] = {
      {"mask_source_in", MaskCompose::SourceIn, true, false, false, false},
      {"mask_xor", MaskCompose::Xor, false, true, true, false},
      {"mask_union", MaskCompose::Union, true, true, true, false},
  };
  for (const auto& c : cases) {
    auto p = paint(masked(c.how), 40, 40);
    EXPECT_EQ(p.scene.open_layers(), 0u);
    auto pic = render(p.scene, 40, 40);
    auto kept = [&](int x, int y) { return near(pic.at(x, y), kRedPx); };
    // The samples are the centres of the 20 × 20 quadrants, away from the mask edges where
    // coverage may be blended.
    EXPECT_EQ(kept(10, 10), c.tl) << c.name;
    EXPECT_EQ(kept(30, 10), c.tr) << c.name;
    EXPECT_EQ(kept(10, 30), c.bl) << c.name;
    EXPECT_EQ(kept(30, 30), c.br) << c.name;
    if (c.how != MaskCompose::Union) expect_golden(c.name, pic);
  }
}

TEST(PaintRange, LuminanceMaskStretched) {
  // No placement: a 10 × 10 mask, white on the left, black on the right, over a 200 × 100 box.
  const auto m = qc_fixture::split_image(10, 10, {255, 255, 255, 255}, {0, 0, 0, 255});
  // The black half is opaque, so its alpha would let the content through; it is hidden only if
  // luminance is used. Stretched to 200 px, the mask changes at x 100, and the samples at 40 and
  // 160 keep well clear of the blended edge.
  auto p = paint(canvas(200, 100, kids(View::new_().width_px(200).height_px(100).mask_image(m)
                                           .children(kids(View::new_().width_px(200).height_px(100).background(kRed))))),
                 200, 100);
  auto pic = render(p.scene, 200, 100);
  EXPECT_TRUE(near(pic.at(40, 50), kRedPx));
  EXPECT_TRUE(near(pic.at(160, 50), kWhitePx));
}

TEST(PaintRange, TiledMaskColumns) {
  // Tiles 30 wide whose left 15 px are opaque, repeated from x 10: columns −20, 10, 40, 70.
  const auto tile = qc_fixture::split_image(30, 20, {255, 255, 255, 255}, {0, 0, 0, 0});
  // This local hides the layout namespace alias of the same name until the end of the test.
  MaskPlacement pl;
  pl.alpha_mode = true;
  pl.repeat_x = true;
  pl.position_x = {MaskLength::Kind::Px, 10};
  auto p = paint(canvas(100, 20, kids(View::new_().width_px(100).height_px(20).mask_image(tile).mask_placement(pl)
                                          .children(kids(View::new_().width_px(100).height_px(20).background(kRed))))),
                 100, 20);
  // Repetition runs both ways from x 10 in steps of 30. The tile at -20 still overlaps the box,
  // though just with its transparent half; the next one after 70 would start at 100, the box's
  // right edge, and is not drawn.
  EXPECT_EQ(count_tag(p.scene, DrawTag::Image), 4u);
  auto pic = render(p.scene, 100, 20);
  // The opaque parts are 10 to 25, 40 to 55 and 70 to 85. The white samples fall in the gaps: 2 in
  // the tile at -20, and 30, 60 and 90 in the transparent halves of the others.
  for (int x : {12, 42, 72}) EXPECT_TRUE(near(pic.at(x, 10), kRedPx)) << x;
  for (int x : {2, 30, 60, 90}) EXPECT_TRUE(near(pic.at(x, 10), kWhitePx)) << x;
  expect_golden("mask_tiled_columns", pic);
}

TEST(PaintRange, GradientInTheUnitBoxFollowsTheNode) {
  platform::scene::Gradient g;
  g.kind = platform::scene::Linear{{0, 0}, {1, 0}};
  g.stops = {{0, kRed}, {1, kBlue}};
  // The gradient runs from 0 to 1 across the node, so x 50 is red and x 100 blue. At x 51 about 3
  // % of the way is done, which leaves red near 247, above the threshold of 230.
  auto p = paint(canvas(100, 20, kids(at(50, 0, 50, 20).gradient(g))), 100, 20);
  auto pic = render(p.scene, 100, 20);
  EXPECT_TRUE(near(pic.at(20, 10), kWhitePx));
  EXPECT_GT(pic.at(51, 10)[0], 230);
  EXPECT_GT(pic.at(98, 10)[2], 230);
  // In window mode the same gradient spans 0..1 px: everything right of x 1 is blue.
  auto q = paint(canvas(100, 20, kids(at(50, 0, 50, 20).gradient(g).gradient_absolute(true))), 100, 20);
  // The same pixel that was nearly red is now blue, because the last stop's colour continues past
  // the gradient's end.
  EXPECT_GT(render(q.scene, 100, 20).at(51, 10)[2], 230);
}

TEST(PaintRange, BlendNodeTransformAndFilters) {
  using platform::scene::Mix;
  // Four filters, of which two leave a command: the blur records nothing here, nor does the drop
  // shadow with zero alpha.
  FilterOp blur{FilterOp::Blur{3}}, shadow1{FilterOp::DropShadow{{kBlack, 2, 1, 1, 0}}},
      shadow2{FilterOp::DropShadow{{kRed, 2, 1, 1, 0}}}, invisible{FilterOp::DropShadow{{{0, 0, 0, 0}, 2, 1, 1, 0}}};
  auto p = paint(canvas(40, 40, kids(at(10, 10, 20, 20)
                                         .blend(BlendMode{Mix::Multiply, platform::scene::Compose::SrcOver})
                                         .transform(Affine::scale(2))
                                         .filters({shadow1, blur, shadow2, invisible}))),
                 40, 40);
  // The node has no fill, so between the layer's pair stand just the two visible shadows.
  EXPECT_EQ(draw_tags(p.scene), (std::vector<DrawTag>{DrawTag::BeginClip, DrawTag::BlurRect, DrawTag::BlurRect,
                                                      DrawTag::EndClip}));
  EXPECT_EQ(p.scene.encoding().draw_data[0], std::uint32_t(Mix::Multiply));
  // Scaled by 2 about the node's centre (20, 20).
  EXPECT_TRUE(has_transform(p.scene, Affine{2, 0, 0, 2, -20, -20}));
  // Last drop shadow first: the red one, then the black one.
  EXPECT_EQ(p.scene.encoding().draw_data[4], bits(1.0f));
}

TEST(PaintRange, TextForms) {
  // Same measure as in the centring test, but taking a finished view, so the three forms of text
  // can be compared in identical boxes.
  auto first_run = [](View v) {
    auto p = paint(View::new_().width_px(200).height_px(80).children(kids(std::move(v))), 200, 80);
    const auto& e = p.scene.encoding();
    EXPECT_FALSE(e.resources.glyph_runs.empty());
    return e.resources.glyph_runs.empty() ? 0.0f : e.resources.glyph_runs[0].transform.m[5];
  };
  auto box = [] { return View::new_().width_px(200).height_px(80); };
  const float plain_y = first_run(box().text("Hola", 16, kBlack));
  // Coloured runs are laid out without centring (origin at the box's top).
  const float runs_y = first_run(box().text("Hola", 16, kBlack).text_runs({{0, 2, RunBrush{1, 0, 0, 1}}}));
  EXPECT_LT(runs_y, plain_y);
  // Spans are centred like plain text.
  TextSpan span;
  span.start = 0;
  span.end = 4;
  span.color = RunBrush{0, 0, 1, 1};
  // The tolerance of half a pixel leaves room for small differences between the two ways of laying
  // out; a missing centring would be far larger in an 80 px box with 16 px text.
  const float spans_y = first_run(box().text("Hola", 16, kBlack).text_spans({span}));
  EXPECT_NEAR(spans_y, plain_y, 0.5f);
}

// ---- subtrees a rectangular clip hides ----

namespace {

// Row i starts at 17.25 × i, so the fractions 0, 0.25, 0.5 and 0.75 come round every four rows and
// the 40 rows are 690 px tall.
constexpr float kRow = 17.25f;  // rows off the pixel grid
constexpr float kAncho = 120, kAlto = 150;

// What sits in the scrolled column beside the plain rows.
enum class Extra { Ninguno, OverflowingText, LongShadow, FreePainter, BoxedPainter, ClippedText, NoEffectClip };

View fila(int i, bool with_painter) {
  // The remainders by 7 and by 9 repeat together after 63 rows, so rows 0 to 39 all have different
  // colours and a row missing or misplaced changes the picture. The channels stay between 0 and 1.
  const Color fondo{0.1f * float(i % 7), 0.5f, 1.0f - 0.08f * float(i % 9), 1};
  std::vector<View> k;
  k.push_back(View::new_().width_px(40).height_px(kRow - 4).text("fila " + std::to_string(i), 11, kBlack));
  if (with_painter)
    k.push_back(View::new_().width_px(12).height_px(12).paint_in_box(
        [](Scene& s, Typesetter&, PaintRect r) {
          // Fits the ellipse exactly into the rectangle received, as an in-box painter must: its
          // node may be left out when that box is hidden. The identity transform suits the window
          // coordinates of r.
          s.fill(platform::scene::Fill::NonZero, Affine(), kRed, std::nullopt,
                 platform::scene::Ellipse{{r.x + r.w / 2, r.y + r.h / 2}, r.w / 2, r.h / 2});
        }));
  return View::new_()
      .width_px(100)
      .height_px(kRow)
      .flex_direction(pl::FlexDirection::row)
      .background(fondo)
      .radius(3)
      .border(1.0, kBlack)
      .shadow(ShadowSpec{{0, 0, 0, 0.4f}, 1.5, 0, 1, 0})
      .children(std::move(k));
}

// Each extra is a case where the node's own box says too little, or less than it seems, about
// where its pixels land. That is the judgement culling has to make before it skips a node.
View extra(Extra e, bool with_painter) {
  switch (e) {
    case Extra::OverflowingText:
      // A box two pixels tall whose wrapped text runs many lines down, into the clip.
      return View::new_().width_px(30).height_px(2).text("uno dos tres cuatro cinco seis siete ocho nueve diez", 11,
                                                         kBlue);
    case Extra::LongShadow:
      // The box is 4 px tall but its shadow falls 70 px lower, so a box wholly above the clip can
      // still darken rows in view.
      return View::new_().width_px(60).height_px(4).background(kDarkGreen).shadow(ShadowSpec{kBlack, 2, 0, 70, 0});
    case Extra::FreePainter:
      // Draws at a fixed place of the window, whatever its own box.
      return View::new_().width_px(20).height_px(4).paint_with([](Scene& s, Typesetter&, PaintRect) {
        // In the free painter cases the viewport spans y 10 to 90, so this rectangle is in view
        // even when the node is hundreds of pixels away.
        s.fill(platform::scene::Fill::NonZero, Affine(), kDarkGreen, std::nullopt,
               platform::geometry::Rect{50, 60, 90, 80});
      });
    case Extra::BoxedPainter: return fila(99, with_painter);
    case Extra::ClippedText:
      // The same overflowing text inside a clip of its box: none of it shows.
      return View::new_().width_px(30).height_px(2).clip(true).children(kids(
          View::new_().width_px(30).height_px(2).text("uno dos tres cuatro cinco seis siete ocho nueve diez", 11,
                                                      kBlue)));
    // With a limit of three clips, the viewport, the outer box and the inner one use them up.
    // Culling must not count on the fourth, or it would drop text that is really shown.
    case Extra::NoEffectClip: {
      // Three rows of two nested clips (with the viewport's, the limit): the clip of the
      // 2 px box at their top is not applied, and its text runs down into view.
      View recortado = View::new_().width_px(30).height_px(2).clip(true).children(
          kids(View::new_().width_px(30).height_px(2).text("uno dos tres cuatro cinco seis siete ocho nueve diez",
                                                           11, kBlue)));
      View dentro = View::new_().width_px(100).height_px(3 * kRow).clip(true).align_items(pl::AlignItems::flex_start)
                        .children(kids(std::move(recortado)));
      return View::new_().width_px(100).height_px(3 * kRow).clip(true).children(kids(std::move(dentro)));
    }
    case Extra::Ninguno: break;
  }
  return View::new_().width_px(10).height_px(0);
}

// The viewport's position and height, and how far the column is scrolled up; the trailing fields
// have defaults so the plain cases can leave them out.
struct ClipCase {
  const char* nombre;
  float x, y, alto, desplazamiento;
  Extra extra = Extra::Ninguno;
  int extra_in = 0;  // the row the extra comes before
  // Puts a second clip around the column, so the visible part is the intersection of two.
  bool nested = false;
};

// A clipped viewport at (x, y) over a column of 40 rows moved up by the offset.
View ventana(const ClipCase& c, bool with_painter, bool boundary) {
  std::vector<View> filas;
  for (int i = 0; i < 40; ++i) {
    // The extra is one more item of the column, so it pushes down the rows after it by its own
    // height.
    if (c.extra != Extra::Ninguno && i == c.extra_in) filas.push_back(extra(c.extra, with_painter));
    filas.push_back(fila(i, with_painter));
  }
  View columna = View::new_().width_px(100).flex_direction(pl::FlexDirection::column).children(std::move(filas));
  if (c.nested)
    columna = View::new_().width_px(100).clip(true).children(kids(std::move(columna)));
  // The width of 104 leaves 2 px on either side of the 100 px column, enough for the rows' shadows
  // to show. The column is placed absolutely with a negative top, which scrolls it without
  // changing the viewport's size.
  View vista = at(c.x, c.y, 104, c.alto).clip(true).background(kWhite).children(
      kids(View::new_()
               .position(pl::Position::absolute)
               .inset({pl::Dimension::px(2), pl::Dimension::autom(), pl::Dimension::px(-c.desplazamiento),
                       pl::Dimension::autom()})
               .children(kids(std::move(columna)))));
  if (boundary) vista = std::move(vista).repaint_boundary(7);
  return canvas(kAncho, kAlto, kids(std::move(vista)));
}

// Shared by both culling tests. Most offsets are multiples of kRow: 3 rows are 51.75 px, which
// puts row 3 exactly on the clip's top. In the long shadow case the box starts at 9 × 17.25 =
// 155.25, the scroll is 207, and the shadow lands at 155.25 + 70 - 207 = 18.25 px below the clip's
// top.
const std::vector<ClipCase>& clip_cases() {
  static const std::vector<ClipCase> c = {
      {"top", 0, 0, 90, 0},
      {"row edge on the clip's top", 0, 0, 90, 3 * kRow},
      {"half a pixel either side of a row edge", 0, 0, 90, 3 * kRow + 0.5f},
      {"half a pixel before a row edge", 0, 0, 90, 3 * kRow - 0.5f},
      {"a quarter past a row edge", 0, 0, 90, 5 * kRow + 0.25f},
      {"row edge on the clip's bottom", 0, 0, 5 * kRow, 2 * kRow},
      {"bottom edge half a pixel off", 0, 0, 5 * kRow + 0.5f, 2 * kRow},
      {"viewport off the grid", 3.5f, 7.25f, 101.3f, 9 * kRow + 0.75f},
      {"last rows", 0, 20, 100, 40 * kRow - 100},
      {"past the end", 0, 20, 100, 60 * kRow},
      {"nested clips", 1.5f, 2.5f, 80, 11 * kRow + 0.5f, Extra::Ninguno, 0, true},
      {"text overflowing into the clip from above", 0, 10, 80, 12 * kRow, Extra::OverflowingText, 10},
      {"shadow reaching down into the clip", 0, 10, 80, 12 * kRow, Extra::LongShadow, 9},
      {"a free painter far below", 0, 10, 80, 2 * kRow, Extra::FreePainter, 35},
      {"a free painter far above", 0, 10, 80, 30 * kRow, Extra::FreePainter, 1},
      {"an in-box painter just outside", 0, 10, 80, 12 * kRow + 0.5f, Extra::BoxedPainter, 12},
      {"overflowing text clipped to its box", 0, 10, 80, 12 * kRow, Extra::ClippedText, 10},
      {"a clip past the limit, its text running into view", 0, 10, 80, 12 * kRow, Extra::NoEffectClip, 10},
  };
  return c;
}

}  // namespace

// Draws each case twice from one mounted tree and one layout, with culling and without, so a
// difference in the pictures can come from the culling alone.
TEST(PaintRange, CullingBelowAClipKeepsEveryPixel) {
  auto& ts = qc_fixture::typesetter();
  for (const auto& c : clip_cases())
    for (bool with_painter : {false, true}) {
      SCOPED_TRACE(std::string(c.nombre) + (with_painter ? ", with painters" : ""));
      auto p = paint(ventana(c, with_painter, false), kAncho, kAlto);
      Scene integer;
      Affine xf;
      // The final false turns culling off; the range is the whole tree, so this scene is the
      // reference.
      rango::paint_range(integer, p.mounted.nodes, p.layout, ts, std::nullopt, std::nullopt, 0, p.mounted.nodes.size(),
                         xf, false);
      // 40 rows of 17.25 never fit the viewport: something is always left out.
      EXPECT_LT(p.scene.encoding().draw_tags.size(), integer.encoding().draw_tags.size());
      const auto a = render(p.scene, std::uint32_t(kAncho), std::uint32_t(kAlto));
      const auto b = render(integer, std::uint32_t(kAncho), std::uint32_t(kAlto));
      // Compares the raw pixels without tolerance: a neighbour dropped half a pixel too early
      // would alter the blending at the clip's edge by just a few levels.
      EXPECT_TRUE(a.px == b.px);
    }
}

// Recorded into a repaint boundary and appended moved back, on the miss and on the hit.
TEST(PaintRange, CullingInsideARepaintBoundaryKeepsEveryPixel) {
  auto& ts = qc_fixture::typesetter();
  for (const auto& c : clip_cases()) {
    if (c.extra == Extra::FreePainter) continue;  // painters are never recorded
    SCOPED_TRACE(c.nombre);
    // Supplies the mounted tree and its layout; the scene it painted is not compared here. The
    // reference below comes from the same nodes with culling off.
    auto p = paint(ventana(c, false, true), kAncho, kAlto);
    Scene integer;
    Affine xf;
    rango::paint_range(integer, p.mounted.nodes, p.layout, ts, std::nullopt, std::nullopt, 0, p.mounted.nodes.size(), xf,
                       false);
    const auto b = render(integer, std::uint32_t(kAncho), std::uint32_t(kAlto));
    // A new cache for each case, so the first frame has to record and the second can replay.
    RepaintCache cache;
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      Scene s;
      // Each frame goes into an empty scene, so the second picture is made from the cached
      // recording and not from leftovers of the first.
      cache::paint_cached(s, p.mounted, p.layout, ts, std::nullopt, std::nullopt, cache);
      EXPECT_TRUE(render(s, std::uint32_t(kAncho), std::uint32_t(kAlto)).px == b.px) << "frame " << vuelta;
    }
    // Exactly one: the first frame missed and the second hit. Without this check two misses would
    // pass, since they give the right pixels too.
    EXPECT_EQ(cache.hits, 1u);
  }
}
