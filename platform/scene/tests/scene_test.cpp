// The recorder's streams and its handling of bad input; the rasteriser's limits, caches and
// text.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "../src/effects.hpp"
#include "golden.hpp"

using namespace platform::scene;
using namespace golden;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool same_streams(const Encoding& a, const Encoding& b) {
  return a.path_tags == b.path_tags && a.path_data == b.path_data && a.draw_tags == b.draw_tags &&
         a.draw_data == b.draw_data && a.transforms == b.transforms && a.styles == b.styles &&
         a.counters == b.counters && a.resources.patches.size() == b.resources.patches.size();
}

Scene card() {
  Scene s;
  s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{2, 2, 30, 20});
  return s;
}

// Glyph ids and pen positions for a text in one font, without shaping.
GlyphRun run_of(const platform::font::FontData& font, std::u32string_view text, float size, float x, float y) {
  const auto face = platform::font::Face::parse(font.bytes(), int(font.index()));
  GlyphRun r;
  r.font = font;
  r.font_size = size;
  if (!face) return r;
  const float scale = size / float(face->units_per_em());
  for (char32_t c : text) {
    const auto g = face->glyph(c).value_or(0);
    r.glyphs.push_back({g, x, y});
    x += face->advance(g) * scale;
  }
  return r;
}

// Columns and rows that hold any ink differing from the white base.
Rect ink_box(const Picture& p) {
  double x0 = 1e9, y0 = 1e9, x1 = -1, y1 = -1;
  for (std::uint32_t y = 0; y < p.h; ++y)
    for (std::uint32_t x = 0; x < p.w; ++x) {
      const auto c = p.at(x, y);
      if (c[0] < 250 || c[1] < 250 || c[2] < 250) {
        x0 = std::min(x0, double(x)), y0 = std::min(y0, double(y));
        x1 = std::max(x1, double(x + 1)), y1 = std::max(y1, double(y + 1));
      }
    }
  return {x0, y0, x1, y1};
}

}  // namespace

TEST(Recorder, EqualContentGivesEqualStreamsAndMovingARectChangesOnlyPathData) {
  Scene a = card(), b = card(), moved;
  moved.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{3, 2, 31, 20});
  EXPECT_TRUE(same_streams(a.encoding(), b.encoding()));
  EXPECT_EQ(a.encoding().path_tags, moved.encoding().path_tags);
  EXPECT_NE(a.encoding().path_data, moved.encoding().path_data);
  EXPECT_EQ(a.encoding().draw_data, moved.encoding().draw_data);
  const Counters& c = a.encoding().counters;
  EXPECT_EQ(c.paths, 1u);
  EXPECT_EQ(c.path_segments, 4u);  // three lines and the close
}

TEST(Recorder, CommandsWithNonFiniteNumbersAreDroppedWhole) {
  const Scene before = card();
  BezPath bad;
  bad.move_to({0, 0});
  bad.line_to({kNaN, 4});
  Stroke pen;
  pen.width = kInf;
  const std::vector<std::function<void(Scene&)>> drops = {
      [](Scene& s) { s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{0, 0, kInf, 4}); },
      [bad](Scene& s) { s.fill(Fill::NonZero, I, kInk, std::nullopt, bad); },
      [](Scene& s) { s.fill(Fill::NonZero, Affine{kNaN, 0, 0, 1, 0, 0}, kInk, std::nullopt, Rect{0, 0, 4, 4}); },
      [](Scene& s) { s.fill(Fill::NonZero, I, kInk, Affine::translate(kInf, 0), Rect{0, 0, 4, 4}); },
      [](Scene& s) { s.fill(Fill::NonZero, I, Color{float(kNaN), 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4}); },
      [](Scene& s) { s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{0, 0, 1e300, 4}); /* past float range */ },
      [pen](Scene& s) { s.stroke(pen, I, kInk, std::nullopt, Rect{0, 0, 4, 4}); },
      [](Scene& s) {
        Gradient g{Linear{{0, 0}, {kNaN, 0}}, Extend::Pad, {{0, kInk}, {1, kInk}}};
        s.fill(Fill::NonZero, I, g, std::nullopt, Rect{0, 0, 4, 4});
      },
      [](Scene& s) { s.fill(Fill::NonZero, I, Gradient{Linear{{0, 0}, {1, 0}}, Extend::Pad, {}}, std::nullopt, Rect{0, 0, 4, 4}); },
      [](Scene& s) { s.draw_blurred_rounded_rect(I, Rect{0, 0, 4, 4}, kInk, 2, kNaN); },
      [](Scene& s) { s.draw_image({nullptr}, I); },
      [](Scene& s) {
        GlyphRun r;
        r.font = platform::font::FontData::from_static(platform::font::inter_regular());
        r.glyphs = {{36, float(kNaN), 0}};
        s.draw_glyphs(r);
      },
      [](Scene& s) { s.append(card(), Affine::scale(kInf)); },
      [](Scene& s) { s.pop_layer(); },  // an extra pop
      [](Scene& s) {
        s.push_layer({}, 1, Affine{1, 0, 0, kNaN, 0, 0}, Rect{0, 0, 4, 4});  // dropped with its pop
        s.pop_layer();
      },
  };
  for (std::size_t i = 0; i < drops.size(); ++i) {
    Scene s = card();
    drops[i](s);
    EXPECT_TRUE(same_streams(s.encoding(), before.encoding())) << "case " << i;
  }
}

TEST(Recorder, LayerDepthIsCappedAndPopsStayBalanced) {
  Scene s;
  for (int i = 0; i < 100; ++i) s.push_layer({}, 0.99f, I, Rect{0, 0, 50, 50});
  EXPECT_EQ(s.encoding().counters.clips, Scene::kMaxLayerDepth);
  EXPECT_EQ(s.open_layers(), 100u);
  for (int i = 0; i < 100; ++i) s.pop_layer();
  EXPECT_EQ(s.open_layers(), 0u);
  EXPECT_EQ(s.encoding().counters.open_clips, 0u);
  EXPECT_EQ(s.encoding().counters.clips, 2 * Scene::kMaxLayerDepth);
  s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{0, 0, 10, 10});
  const Picture p = render(s, 16, 16);
  EXPECT_EQ(p.at(5, 5), (std::array<int, 4>{30, 60, 200, 255}));  // the fill is outside every layer
}

TEST(Recorder, OpenLayersCloseAtTheEndOfTheSceneOrOfAnAppendedPart) {
  auto inner = [](Scene& s) {
    s.push_layer({}, 0.5f, I, Rect{0, 0, 8, 16});
    s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{0, 0, 16, 16});
  };
  Scene open, closed;
  inner(open);
  inner(closed);
  closed.pop_layer();
  EXPECT_EQ(render(open, 16, 16).px, render(closed, 16, 16).px);

  // Appended, the open layer ends with the part: what follows is not inside it.
  Scene part;
  inner(part);
  Scene s;
  s.append(part);
  s.fill(Fill::NonZero, I, Color{1, 0, 0, 1}, std::nullopt, Rect{12, 0, 16, 16});
  const Picture p = render(s, 16, 16);
  EXPECT_EQ(p.at(14, 8), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(p.at(10, 8), (std::array<int, 4>{255, 255, 255, 255}));  // clipped away
}

TEST(Rasterizer, GeometryFarBeyondTheFrameIsCutNotWrapped) {
  // cairo keeps 24.8 fixed point; coordinates past it would wrap around into the frame.
  Scene s;
  s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{-1e12, -1e12, 1e12, 1e12});
  BezPath spike;
  spike.move_to({4, 4});
  spike.line_to({3e9, 4});
  spike.line_to({3e9, 5e9});
  spike.close_path();
  s.fill(Fill::NonZero, I, Color{1, 0, 0, 1}, std::nullopt, spike);
  Stroke pen;
  pen.width = 2;
  BezPath line;
  line.move_to({-4e10, 20});
  line.line_to({4e10, 20});
  s.stroke(pen, I, Color{0, 1, 0, 1}, std::nullopt, line);
  s.push_layer({}, 1, I, Rect{-1e15, 24, 1e15, 1e15});
  s.fill(Fill::NonZero, I, Color{0, 0, 0, 1}, std::nullopt, Rect{0, 0, 32, 32});
  s.pop_layer();
  const Picture p = render(s, 32, 32);
  EXPECT_EQ(p.at(0, 10), (std::array<int, 4>{30, 60, 200, 255}));
  EXPECT_EQ(p.at(31, 5), (std::array<int, 4>{255, 0, 0, 255}));  // the spike's inside, near its tip
  EXPECT_EQ(p.at(2, 10), (std::array<int, 4>{30, 60, 200, 255}));  // left of the spike
  EXPECT_EQ(p.at(16, 20), (std::array<int, 4>{0, 255, 0, 255}));   // the long line's middle
  EXPECT_EQ(p.at(16, 28), (std::array<int, 4>{0, 0, 0, 255}));     // the far clip
}

TEST(Rasterizer, CostlyOrDegenerateInputDrawsLittleAndQuickly) {
  Scene s;
  // A blur far beyond the cap, a dash list too fine to draw, a singular transform and a
  // gradient of no length: none reaches cairo in a form it refuses or spends long on.
  s.draw_blurred_rounded_rect(I, Rect{10, 10, 20, 20}, Color{0, 0, 0, 1}, 4, 1e12);
  Stroke fine;
  fine.width = 1;
  fine.dashes = {1e-4, 1e-4};
  BezPath long_line;
  long_line.move_to({0, 5});
  long_line.line_to({1e6, 5});
  s.stroke(fine, I, kInk, std::nullopt, long_line);
  s.fill(Fill::NonZero, Affine::scale(0), kInk, std::nullopt, Rect{0, 0, 10, 10});
  s.push_layer({}, 1, Affine::scale(1, 0), Rect{0, 0, 10, 10});
  s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{0, 0, 32, 32});
  s.pop_layer();
  s.fill(Fill::NonZero, I, Gradient{Linear{{4, 4}, {4, 4}}, Extend::Pad, {{0, kInk}, {1, Color{1, 0, 0, 1}}}},
         std::nullopt, Rect{0, 24, 8, 32});
  s.fill(Fill::NonZero, I, Gradient{Radial{{4, 4}, 0, {4, 4}, 0}, Extend::Pad, {{0, kInk}, {1, Color{1, 0, 0, 1}}}},
         std::nullopt, Rect{8, 24, 16, 32});
  s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{24, 24, 32, 32});
  Rasterizer r;
  auto px = r.render(s, 32, 32, {1, 1, 1, 1});
  ASSERT_TRUE(px.has_value()) << px.error().mensaje();
  const Picture p{32, 32, *px};
  EXPECT_EQ(p.at(28, 28), (std::array<int, 4>{30, 60, 200, 255}));  // drawing went on after them
  EXPECT_EQ(p.at(16, 16), (std::array<int, 4>{255, 255, 255, 255}));  // the blur spread to nothing here
}

TEST(Rasterizer, RefusesBadSizesAndShortTargets) {
  Rasterizer r;
  Scene s;
  using K = RenderError::Kind;
  EXPECT_EQ(r.render(s, 0, 4, {}).error().kind, K::InvalidSize);
  EXPECT_EQ(r.render(s, 4, Rasterizer::kMaxSide + 1, {}).error().kind, K::InvalidSize);
  std::vector<std::uint8_t> out(4 * 4 * 4 - 1);
  EXPECT_EQ(r.render(s, 4, 4, {}, out, 16).error().kind, K::ShortTarget);
  out.resize(64);
  EXPECT_EQ(r.render(s, 4, 4, {}, out, 12).error().kind, K::ShortTarget);
  // A padded stride leaves the padding alone.
  std::vector<std::uint8_t> padded(2 * 12, 7);
  ASSERT_TRUE(r.render(s, 2, 2, {1, 0, 0, 1}, padded, 12).has_value());
  EXPECT_EQ(padded[8], 7);
  EXPECT_EQ(padded[0], 255);
  EXPECT_EQ(padded[12], 255);
}

TEST(Rasterizer, BaseColourIsStoredPremultiplied) {
  const Picture p = render(Scene{}, 2, 2, {1, 0.5f, 0, 0.5f});
  EXPECT_EQ(p.at(1, 1), (std::array<int, 4>{128, 64, 0, 128}));
}

TEST(Rasterizer, ImagesAreConvertedOncePerIdAndLeaveTheCacheWhenUnused) {
  std::vector<std::uint8_t> px = {255, 0, 0, 128, 0, 255, 0, 255};
  const auto img = ImageData::create(2, 1, px);
  const auto other = ImageData::create(2, 1, px);
  ASSERT_TRUE(img && other);
  EXPECT_NE(img->id(), other->id());
  EXPECT_EQ(ImageData::create(2, 2, px), nullptr);  // wrong byte count
  EXPECT_EQ(ImageData::create(0, 1, {}), nullptr);

  Rasterizer r;
  Scene with;
  with.draw_image({img, Extend::Pad, Extend::Pad, ImageQuality::Low}, I);
  auto a = r.render(with, 2, 1, {0, 0, 0, 0});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(r.cached_images(), 1u);
  // Straight pixels become premultiplied.
  EXPECT_EQ((std::vector<std::uint8_t>(a->begin(), a->begin() + 4)), (std::vector<std::uint8_t>{128, 0, 0, 128}));
  for (std::uint32_t i = 0; i < Rasterizer::kImageCacheFrames; ++i) ASSERT_TRUE(r.render(Scene{}, 1, 1, {}).has_value());
  EXPECT_EQ(r.cached_images(), 0u);
  EXPECT_EQ(r.render(with, 2, 1, {0, 0, 0, 0}), a);  // and come back the same
}

TEST(Blur, TheMaskKeepsTheShapesAreaAndIsHalfAtAStraightEdge) {
  const Rect r{0, 0, 40, 30};
  for (double radius : {0.0, 6.0, 15.0}) {
    for (double sigma : {1.0, 4.0}) {
      double sum = 0;
      for (int y = -20; y < 50; ++y)
        for (int x = -20; x < 60; ++x) sum += detail::blurred_rrect_alpha(x + 0.5, y + 0.5, r, radius, sigma);
      const double rad = std::min(radius, 15.0);
      const double area = 40 * 30 - (4 - 3.141592653589793) * rad * rad;
      EXPECT_NEAR(sum, area, area * 0.002) << "radius " << radius << " sigma " << sigma;
    }
  }
  EXPECT_NEAR(detail::blurred_rrect_alpha(0, 15, r, 6, 2), 0.5, 1e-3);
  EXPECT_NEAR(detail::blurred_rrect_alpha(20, 15, r, 6, 2), 1.0, 1e-6);
  EXPECT_NEAR(detail::blurred_rrect_alpha(-12, 15, r, 6, 2), 0.0, 1e-6);
}

TEST(Blur, TheAxisAlignedAndThePixelByPixelPathsAgree) {
  // A rotation by a quarter turn takes the general path; it must give the same mask turned.
  auto draw = [](const Affine& m) {
    Scene s;
    s.draw_blurred_rounded_rect(m, Rect{-15, -10, 15, 10}, Color{0, 0, 0, 1}, 6, 3);
    return render(s, 48, 48);
  };
  const Picture straight = draw(Affine::translate(24, 24));
  const Picture turned = draw(Affine::translate(24, 24) * Affine::rotate(3.141592653589793 / 2));
  int worst = 0;
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 48; ++x) worst = std::max(worst, std::abs(straight.at(x, y)[0] - turned.at(47 - y, x)[0]));
  EXPECT_LE(worst, 2);
}

namespace {

// Each set of rectangles redrawn over a frame that held `otra`: inside them the pixels are the
// whole raster's `todo`, byte for byte, and outside them something of `otra` is kept.
struct CasoParcial {
  const char* que;
  std::vector<PixelRect> rects;
};
void esperar_parcial_igual(const Scene& s, const Scene& otra, const std::vector<std::uint8_t>& todo, std::uint32_t kW,
                           std::uint32_t kH, std::span<const CasoParcial> casos) {
  for (const CasoParcial& c : casos) {
    SCOPED_TRACE(c.que);
    Rasterizer r;
    std::vector<std::uint8_t> out(std::size_t{kW} * kH * 4, 0);
    ASSERT_TRUE(r.render(otra, kW, kH, {0, 0, 0, 1}, out, std::size_t{kW} * 4).has_value());
    ASSERT_TRUE(r.render(s, kW, kH, {0, 0, 0, 1}, out, std::size_t{kW} * 4, c.rects).has_value());
    std::size_t distintos = 0, fuera = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        const bool dentro = std::any_of(c.rects.begin(), c.rects.end(), [&](const PixelRect& q) {
          return x >= q.x0 && x < q.x1 && y >= q.y0 && y < q.y1;
        });
        const std::size_t i = (std::size_t{y} * kW + x) * 4;
        if (!std::equal(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(i + 4), todo.begin() + std::ptrdiff_t(i)))
          ++(dentro ? distintos : fuera);
      }
    EXPECT_EQ(distintos, 0u);
    EXPECT_GT(fuera, 0u) << "the frame held nothing else to keep out";
  }
}

}  // namespace

// A frame redrawn over some rectangles gives there, byte for byte, what a whole raster gives,
// with shadows that reach far past the rectangles: straight, rounded, turned, in a
// half-transparent layer and under a clip; the rectangles alone, apart, overlapping, across a
// shadow's corner and at the frame's edges.
TEST(Blur, APartialFrameGivesTheWholeRastersShadowsWhereItRedraws) {
  constexpr std::uint32_t kW = 160, kH = 120;
  Scene s;
  s.fill(Fill::NonZero, I, Color::rgba8(240, 240, 236), std::nullopt, Rect{0, 0, kW, kH});
  s.draw_blurred_rounded_rect(I, Rect{8, 6, 150, 40}, Color{0, 0, 0, 0.6f}, 0, 5);
  s.draw_blurred_rounded_rect(I, Rect{20, 50, 90, 110}, Color{0.1f, 0.2f, 0.5f, 0.8f}, 9, 3.5);
  s.draw_blurred_rounded_rect(Affine::translate(120, 80) * Affine::rotate(0.4), Rect{-25, -15, 25, 15},
                              Color{0.4f, 0, 0, 1}, 6, 4);
  s.push_layer({}, 0.5f, I, Rect{60, 30, 158, 118});
  s.draw_blurred_rounded_rect(I, Rect{70, 40, 140, 100}, Color{0, 0.3f, 0, 1}, 12, 6);
  s.pop_layer();
  s.push_layer({}, 1, I, RoundedRect::from_rect(Rect{0, 70, 70, 120}, 10));
  s.draw_blurred_rounded_rect(I, Rect{-10, 80, 60, 130}, Color{0.2f, 0.2f, 0.2f, 0.9f}, 4, 8);
  s.pop_layer();
  Rasterizer entero;
  const auto todo = entero.render(s, kW, kH, {0, 0, 0, 1});
  ASSERT_TRUE(todo.has_value());

  Scene otra;  // what the frame held before: none of it may show through
  otra.fill(Fill::NonZero, I, Color{1, 0, 1, 1}, std::nullopt, Rect{0, 0, kW, kH});
  otra.draw_blurred_rounded_rect(I, Rect{10, 10, 150, 110}, Color{0, 1, 0, 1}, 20, 9);
  using Caso = CasoParcial;
  const Caso casos[] = {
      {"one pixel inside a shadow's tail", {{95, 44, 96, 45}}},
      {"a row across every shadow", {{0, 60, kW, 63}}},
      {"apart", {{3, 2, 17, 12}, {100, 90, 130, 119}, {40, 45, 52, 57}}},
      {"overlapping", {{30, 30, 80, 70}, {60, 50, 110, 95}}},
      {"across the turned shadow's corner", {{130, 55, 160, 75}}},
      {"at the frame's edges", {{0, 0, 6, kH}, {kW - 4, 0, kW, kH}, {0, kH - 3, kW, kH}}},
  };
  esperar_parcial_igual(s, otra, *todo, kW, kH, casos);
}

// A frame redrawn over some rectangles gives there, byte for byte, what a whole raster gives,
// for shapes far larger than the rectangles (a background over the frame, a panel): boxes on
// whole pixels and off them, filled and stroked, dashed, anti-aliased and turned, with gradients
// and translucent colours, under a rounded clip, an even-odd clip, a half-transparent group and a
// multiplying layer, with text.
TEST(Raster, APartialFrameGivesTheWholeRastersShapesWhereItRedraws) {
  constexpr std::uint32_t kW = 200, kH = 150;
  const auto inter = platform::font::FontData::from_static(platform::font::inter_regular());
  Scene s;
  s.fill(Fill::NonZero, I, Color::rgba8(236, 238, 240), std::nullopt, Rect{0, 0, kW, kH});
  Gradient lineal{Linear{{0, 0}, {kW, kH}}, Extend::Pad, {{0, Color{1, 0.5f, 0, 1}}, {1, Color{0, 0.2f, 0.9f, 0.7f}}}};
  s.fill(Fill::NonZero, I, lineal, std::nullopt, RoundedRect::from_rect(Rect{6, 5, 190, 140}, 14));
  Gradient radial{Radial{{100, 70}, 4, {110, 80}, 90}, Extend::Reflect,
                  {{0, Color{0, 0, 0, 0.1f}}, {0.5f, Color{0.9f, 0.9f, 0.2f, 0.8f}}, {1, Color{0.2f, 0.6f, 0.3f, 1}}}};
  s.fill(Fill::NonZero, Affine::translate(100, 75) * Affine::rotate(0.35), radial, std::nullopt,
         Ellipse{{0, 0}, 80, 33.3});
  Stroke punteado;
  punteado.width = 3.5;
  punteado.dashes = {7, 3.25};
  punteado.dash_offset = 1.5;
  s.stroke(punteado, Affine::rotate(0.1), Color{0.1f, 0.1f, 0.4f, 0.9f}, std::nullopt, Rect{15.3, 12.7, 180.2, 128.9});
  s.fill(Fill::NonZero, I, Color{0.8f, 0.1f, 0.1f, 0.45f}, std::nullopt, Rect{30.5, 40.25, 170.75, 95.5});
  s.push_layer({}, 1, I, RoundedRect::from_rect(Rect{20, 20, 120, 130}, 18));
  s.fill(Fill::NonZero, Affine::rotate(-0.2), Color::rgba8(20, 150, 90), std::nullopt, Rect{0, 30, 150, 70});
  s.fill(Fill::NonZero, Affine::translate(5, 0), Color{0.1f, 0.1f, 0.1f, 0.7f}, std::nullopt, Rect{20, 50, 105, 125});
  s.pop_layer();
  BezPath ele;  // an L of whole pixels, scaled onto them
  ele.move_to({10, 10});
  ele.line_to({30, 10});
  ele.line_to({30, 20});
  ele.line_to({20, 20});
  ele.line_to({20, 40});
  ele.line_to({10, 40});
  ele.close_path();
  s.fill(Fill::NonZero, Affine::translate(100, 40) * Affine::scale(2), Color{0.9f, 0.9f, 0.95f, 0.8f}, std::nullopt, ele);
  BezPath anillo;  // two rings: the even-odd rule leaves the hole
  anillo.move_to({40, 60});
  anillo.line_to({190, 60});
  anillo.line_to({190, 145});
  anillo.line_to({40, 145});
  anillo.close_path();
  anillo.move_to({70, 80});
  anillo.line_to({160, 80});
  anillo.line_to({160, 125});
  anillo.line_to({70, 125});
  anillo.close_path();
  s.push_layer({}, 0.6f, I, anillo, Fill::EvenOdd);
  s.fill(Fill::NonZero, I, Color{0.3f, 0.2f, 0.8f, 1}, std::nullopt, Rect{0, 0, kW, kH});
  s.stroke(Stroke{}, I, Color{1, 1, 1, 1}, std::nullopt, Ellipse{{120, 100}, 60, 30});
  s.pop_layer();
  s.push_layer({Mix::Multiply, Compose::SrcOver}, 1, I, Rect{0, 90, kW, kH});
  s.fill(Fill::NonZero, I, Color{0.9f, 0.5f, 0.2f, 0.8f}, std::nullopt, Ellipse{{60, 120}, 70, 25});
  s.pop_layer();
  s.draw_glyphs(run_of(inter, U"Deshacer trazo", 15, 24, 34));
  Rasterizer entero;
  const auto todo = entero.render(s, kW, kH, {0, 0, 0, 1});
  ASSERT_TRUE(todo.has_value());

  Scene otra;  // what the frame held before: none of it may show through
  otra.fill(Fill::NonZero, I, Color{1, 0, 1, 1}, std::nullopt, Rect{0, 0, kW, kH});
  using Caso = CasoParcial;
  const Caso casos[] = {
      {"one pixel on an anti-aliased edge", {{44, 33, 45, 34}}},
      {"a row across everything", {{0, 70, kW, 74}}},
      {"apart", {{3, 2, 17, 12}, {100, 90, 130, 119}, {40, 45, 52, 57}, {150, 120, 199, 149}}},
      {"overlapping, inside the even-odd clip's hole and across it", {{60, 70, 120, 110}, {100, 95, 170, 140}}},
      {"over the text", {{20, 20, 90, 40}}},
      {"at the frame's edges", {{0, 0, 6, kH}, {kW - 4, 0, kW, kH}, {0, kH - 3, kW, kH}}},
  };
  esperar_parcial_igual(s, otra, *todo, kW, kH, casos);
}

TEST(Glyphs, AGlyphRunSitsWhereTheTextLayerPutIt) {
  const auto inter = platform::font::FontData::from_static(platform::font::inter_regular());
  Scene s;
  GlyphRun r = run_of(inter, U"HHHH", 20, 10, 30);
  ASSERT_EQ(r.glyphs.size(), 4u);
  s.draw_glyphs(r);
  const Rect box = ink_box(render(s, 80, 40));
  // Inter's H: cap height 0.727 em, left bearing about 0.08 em; unhinted, so no snapping.
  EXPECT_NEAR(box.y0, 30 - 0.727 * 20, 1.0);
  EXPECT_NEAR(box.y1, 30, 0.6);
  EXPECT_NEAR(box.x0, 10 + 0.08 * 20, 1.0);

  // A run transform moves everything, the brush included; a glyph transform skews each glyph.
  Scene moved;
  r.transform = Affine::translate(5, 3);
  moved.draw_glyphs(r);
  const Rect mbox = ink_box(render(moved, 80, 40));
  EXPECT_NEAR(mbox.x0, box.x0 + 5, 0.01);
  EXPECT_NEAR(mbox.y0, box.y0 + 3, 0.01);
}

TEST(Glyphs, ColourEmojiAreDrawnInColour) {
  const std::filesystem::path path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const platform::font::FontData emoji{std::move(bytes)};
  // A bitmap-only font: the glyph id comes from FreeType's own character map.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, emoji.bytes().data(), FT_Long(emoji.bytes().size()), 0, &face), 0);
  const std::uint32_t id = FT_Get_Char_Index(face, 0x1F600);  // grinning face: yellow
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  ASSERT_NE(id, 0u);
  Scene s;
  GlyphRun r;
  r.font = emoji;
  r.font_size = 32;
  r.glyphs = {{id, 4, 36}};
  r.brush = Color{0, 0, 0, 1};  // a colour glyph keeps its own colours
  s.draw_glyphs(r);
  const Picture p = render(s, 48, 48);
  int yellow = 0;
  for (std::uint32_t y = 0; y < p.h; ++y)
    for (std::uint32_t x = 0; x < p.w; ++x) {
      const auto c = p.at(x, y);
      if (c[0] > 200 && c[1] > 150 && c[2] < 100) ++yellow;
    }
  EXPECT_GT(yellow, 200);
}

TEST(ImageData, TakePixelsMovesOnlyFromTheSoleOwner) {
  const std::vector<std::uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8};
  auto sola = ImageData::create(2, 1, px);
  const std::uint8_t* datos = sola->pixels().data();
  auto movidos = ImageData::take_pixels(std::move(sola));
  EXPECT_EQ(movidos, px);
  EXPECT_EQ(movidos.data(), datos);  // the same block: nothing was copied
  EXPECT_EQ(sola, nullptr);

  // Another owner (a frame still drawing it) keeps its image whole.
  auto compartida = ImageData::create(2, 1, px);
  const auto vista = compartida;
  auto copia = ImageData::take_pixels(std::move(compartida));
  EXPECT_EQ(copia, px);
  EXPECT_NE(copia.data(), vista->pixels().data());
  EXPECT_TRUE(std::ranges::equal(vista->pixels(), px));

  EXPECT_TRUE(ImageData::take_pixels(nullptr).empty());
}
