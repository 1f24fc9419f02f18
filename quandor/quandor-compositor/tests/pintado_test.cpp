/*
 * Checks the geometry and mask helpers against values worked out by hand, then against the draw
 * tags and pixels of the scenes they build. mask_tiles turns an image, a box and an optional
 * placement into a tile size with column and row offsets measured from the box's corner.
 * draw_mask_layer paints such a layout either as one image per tile or, past a bound, as a single
 * repeating fill. paint_mask_close combines several masks inside nested layers, so there the order
 * of the tags is what counts.
 */
#include "quandor_compositor/render/pintado.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "quandor_compositor/render/geometria.hpp"

using namespace quandor_compositor;
using quandor_compositor::pintado::Caja;
using quandor_compositor::pintado::draw_mask_layer;
using quandor_compositor::pintado::kMaxMaskDraws;
using quandor_compositor::pintado::mask_tiles;
using quandor_compositor::pintado::paint_mask_close;
using quandor_compositor::pintado::resolve_node_transform;

using platform::scene::DrawTag;

TEST(Geometria, NodeRrect) {
  // The uniform radius applies when radii is empty. The expected corners in want run clockwise
  // from the top left.
  struct Case {
    const char* name;
    double x0, y0, x1, y1, radius;
    std::optional<Radii4> radii;
    double inset;
    platform::geometry::Rect rect;
    std::array<double, 4> want;
  } cases[] = {
      {"radius limited to half the shorter side", 0, 0, 40, 20, 50, {}, 0, {0, 0, 40, 20}, {10, 10, 10, 10}},
      {"inset border box", 0, 0, 100, 50, 0, {}, 2, {2, 2, 98, 48}, {0, 0, 0, 0}},
      {"radii shrink with the inset", 0, 0, 100, 50, 6, {}, 2, {2, 2, 98, 48}, {4, 4, 4, 4}},
      {"per-corner radii win", 0, 0, 100, 100, 9, Radii4{1, 2, 3, 70}, 0, {0, 0, 100, 100}, {1, 2, 3, 50}},
      {"inverted box is normalised", 10, 10, 0, 0, 1, {}, 0, {0, 0, 10, 10}, {1, 1, 1, 1}},
      {"NaN and negative radii are square", 0, 0, 10, 10, std::nan(""), Radii4{-1, std::nan(""), 2, 2}, 0,
       {0, 0, 10, 10}, {0, 0, 2, 2}},
  };
  // The expected corners follow two rules. The inset is taken off the radius, so 6 with inset 2
  // gives 4. Each corner is then held between 0 and half the shorter side, so 50 in a 40 by 20 box
  // gives 10 and 70 in a 100 by 100 box gives 50. NaN counts as 0.
  for (const auto& c : cases) {
    const auto rr = geometria::node_rrect(c.x0, c.y0, c.x1, c.y1, c.radius, c.radii, c.inset);
    EXPECT_EQ(rr.rect, c.rect) << c.name;
    EXPECT_EQ((std::array<double, 4>{rr.radii.top_left, rr.radii.top_right, rr.radii.bottom_right,
                                     rr.radii.bottom_left}),
              c.want)
        << c.name;
  }
}

TEST(Pintado, ResolveNodeTransform) {
  // Position 10, 20 and size 100 by 50, so the centre used as the default origin is 60, 45.
  const quandor_layout::Rect r{10, 20, 100, 50};
  // An origin alone makes no transform: with neither a matrix nor a fraction the result is empty.
  EXPECT_FALSE(resolve_node_transform(std::nullopt, std::nullopt, TransformOrigin{}, r));
  // About the centre by default.
  auto s = resolve_node_transform(Affine::scale(2), std::nullopt, std::nullopt, r);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s * platform::geometry::Point{60, 45}), (platform::geometry::Point{60, 45}));
  // Scaling by 2 doubles the distance from the centre: 60 + 2 × (10 - 60) = -40 and 45 + 2 × (20 -
  // 45) = -5.
  EXPECT_EQ((*s * platform::geometry::Point{10, 20}), (platform::geometry::Point{-40, -5}));
  // A fractional translation in units of the node's size.
  auto t = resolve_node_transform(std::nullopt, Frac2{0.5, -1}, std::nullopt, r);
  ASSERT_TRUE(t);
  // Each axis uses its own side: 0.5 × 100 = 50 and -1 × 50 = -50.
  EXPECT_EQ(*t, Affine::translate(50, -50));
  // An explicit origin: the top-left corner plus an offset.
  auto o = resolve_node_transform(Affine::scale(2), std::nullopt, TransformOrigin{5, 0, 0, 0}, r);
  // The fixed point is the corner 10, 20 moved right by 5, so scaling leaves 15, 20 where it is.
  EXPECT_EQ((*o * platform::geometry::Point{15, 20}), (platform::geometry::Point{15, 20}));
  // A singular transform stays finite.
  auto z = resolve_node_transform(Affine::scale(0), std::nullopt, std::nullopt, r);
  EXPECT_TRUE(z->is_finite());
}

TEST(Pintado, MaskTiles) {
  const auto img = qc_fixture::solid_image(40, 20, 0, 0, 0);
  // Starts from a default placement and lets the callable change only the fields a case is about,
  // so whatever it leaves alone also tests the defaults.
  auto placed = [](auto f) {
    MaskPlacement p;
    f(p);
    return p;
  };
  struct Case {
    const char* name;
    ImageBrush image;
    Caja box;
    std::optional<MaskPlacement> placement;
    double tw, th;
    std::vector<double> cols, rows;
  };
  // Cover takes the larger of the two ratios 200/50 and 100/100, so 50 by 100 grows four times to
  // 200 by 400. Contain takes the smaller and keeps 50 by 100. A percentage position is a share of
  // the free space, so 100 % puts a 40 wide tile at 200 - 40 = 160.
  std::vector<Case> cases = {
      {"no placement stretches", qc_fixture::solid_image(10, 10, 0, 0, 0), {0, 0, 200, 100}, std::nullopt, 200, 100,
       {0}, {0}},
      {"repeat x from position 10",
       qc_fixture::solid_image(30, 10, 0, 0, 0),
       {0, 0, 100, 10},
       placed([](MaskPlacement& p) {
         p.repeat_x = true;
         // The 30 wide tile at 10 leaves a gap on its left, so the columns step back once to -20
         // and then run 10, 40, 70. The next would start at 100, the box's right edge, and is not
         // listed.
         p.position_x = {MaskLength::Kind::Px, 10};
       }),
       30, 10, {-20, 10, 40, 70}, {0}},
      {"cover", qc_fixture::solid_image(50, 100, 0, 0, 0), {0, 0, 200, 100},
       placed([](MaskPlacement& p) { p.size.kind = MaskSize::Kind::Cover; }), 200, 400, {0}, {0}},
      {"contain", qc_fixture::solid_image(50, 100, 0, 0, 0), {0, 0, 200, 100},
       placed([](MaskPlacement& p) { p.size.kind = MaskSize::Kind::Contain; }), 50, 100, {0}, {0}},
      {"explicit half width, auto height", img, {0, 0, 200, 100},
       placed([](MaskPlacement& p) {
         p.size.kind = MaskSize::Kind::Explicit;
         // Half of the 200 wide box is 100, and the automatic height keeps the image's 40 to 20
         // ratio, which gives 50.
         p.size.width = {MaskSideSize::Kind::Percent, 50};
       }),
       100, 50, {0}, {0}},
      {"position 100 % is flush right", img, {0, 0, 200, 100},
       placed([](MaskPlacement& p) { p.position_x = {MaskLength::Kind::Percent, 100}; }), 40, 20, {160}, {0}},
  };
  for (const auto& c : cases) {
    auto t = mask_tiles(c.image, c.box, c.placement);
    ASSERT_TRUE(t) << c.name;
    EXPECT_DOUBLE_EQ(t->tile_w, c.tw) << c.name;
    EXPECT_DOUBLE_EQ(t->tile_h, c.th) << c.name;
    EXPECT_EQ(t->columns, c.cols) << c.name;
    EXPECT_EQ(t->rows, c.rows) << c.name;
  }
  // Tiles of half a pixel or less draw nothing.
  auto tiny = placed([](MaskPlacement& p) {
    // The height of 10 is ample, so the width of 0.5 alone must be enough to reject the tile.
    p.size.kind = MaskSize::Kind::Explicit;
    p.size.width = {MaskSideSize::Kind::Px, 0.5f};
    p.size.height = {MaskSideSize::Kind::Px, 10};
  });
  EXPECT_FALSE(mask_tiles(img, {0, 0, 100, 100}, tiny));
}

TEST(Pintado, RepeatedMaskWorkIsBounded) {
  // 1×1 tiles over 2000×2000 would be four million draws: one repeating fill instead.
  MaskPlacement p;
  p.repeat_x = p.repeat_y = true;
  const auto img = qc_fixture::solid_image(1, 1, 255, 255, 255);
  auto t = mask_tiles(img, {0, 0, 2000, 2000}, p);
  ASSERT_TRUE(t);
  // The list of columns is not capped. The bound acts when the layer is drawn, which the single
  // image tag below shows.
  EXPECT_EQ(t->columns.size(), 2000u);
  platform::scene::Scene s;
  draw_mask_layer(s, img, {0, 0, 2000, 2000}, Affine{}, p);
  EXPECT_EQ(qc_fixture::draw_tags(s), (std::vector<DrawTag>{DrawTag::Image}));
  // A few tiles are drawn one by one.
  platform::scene::Scene few;
  // Three columns by two rows of 1 × 1 tiles make six images.
  draw_mask_layer(few, img, {0, 0, 3, 2}, Affine{}, p);
  EXPECT_EQ(qc_fixture::count_tag(few, DrawTag::Image), 6u);
}

TEST(Pintado, MaskCloseLayers) {
  const auto a = qc_fixture::solid_image(4, 4, 255, 255, 255);
  platform::scene::Scene s;
  MaskList extra{{a, MaskCompose::Union}, {a, MaskCompose::SourceIn}, {a, MaskCompose::Xor}};
  // The tags trace as follows: the outer layer opens, the base mask is drawn, and the Union mask
  // is drawn straight over it. SourceIn and Xor each get a nested layer of their own around one
  // image, and the last EndClip closes the outer layer.
  paint_mask_close(s, a, extra, {0, 0, 10, 10}, Affine{}, std::nullopt);
  using T = DrawTag;
  EXPECT_EQ(qc_fixture::draw_tags(s), (std::vector<T>{T::BeginClip, T::Image, T::Image, T::BeginClip, T::Image,
                                                      T::EndClip, T::BeginClip, T::Image, T::EndClip, T::EndClip}));
  // The tags cannot tell a mask layer from an ordinary clip, so the encoding's flag is checked to
  // show that a luminance mask is in use.
  EXPECT_TRUE(s.encoding().counters.flags & platform::scene::kUsesLuminanceMask);
}

TEST(Pintado, BoundedMaskFillGivesTheSamePixelsAsTheTiles) {
  // 2 × 2 tiles with one opaque pixel over 200 × 100: 5,000 tiles, past the draw bound.
  std::vector<std::uint8_t> px(2 * 2 * 4, 0);
  // Four bytes make one RGBA pixel, so only the top left pixel is opaque white. A tile this uneven
  // exposes a fill that is shifted by a single pixel.
  std::fill_n(px.begin(), 4, 255);
  ImageBrush tile{platform::scene::ImageData::create(2, 2, std::move(px))};
  MaskPlacement p;
  p.repeat_x = p.repeat_y = true;
  // An offset of half a tile makes the first column start at -1, outside the box, so the fill must
  // get its phase right and not merely its period.
  p.position_x = {MaskLength::Kind::Px, 1};
  const Caja box{10, 10, 210, 110};
  auto t = mask_tiles(tile, box, p);
  ASSERT_TRUE(t);
  // Makes sure the case is past the bound. If the limit were raised above this count, the test
  // would stop here rather than compare two tile by tile drawings.
  ASSERT_GT(t->columns.size() * t->rows.size(), kMaxMaskDraws);

  platform::scene::Scene bounded;
  draw_mask_layer(bounded, tile, box, Affine{}, p);
  ASSERT_EQ(qc_fixture::count_tag(bounded, DrawTag::Image), 1u);
  platform::scene::Scene each;
  // The reference drawing places every tile by hand. Offsets are relative to the box, so its
  // corner is added to each.
  for (double c : t->columns)
    for (double r : t->rows) each.draw_image(tile, Affine::translate(box.x0 + c, box.y0 + r));
  const auto a = qc_fixture::render(bounded, 220, 120, {0, 0, 0, 0});
  const auto b = qc_fixture::render(each, 220, 120, {0, 0, 0, 0});
  // The tiles outside the box are not part of the fill (the mask layer clips them anyway).
  int differ = 0;
  // Only pixels inside the box are compared, channel by channel. A difference of up to 2 passes,
  // which leaves room for rounding between the two ways of drawing.
  for (std::uint32_t y = 10; y < 110; ++y)
    for (std::uint32_t x = 10; x < 210; ++x)
      for (int ch = 0; ch < 4; ++ch) differ += std::abs(a.at(x, y)[ch] - b.at(x, y)[ch]) > 2;
  EXPECT_EQ(differ, 0);
}
