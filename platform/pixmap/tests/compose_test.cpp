// The integer-exact routines: creation limits, fills, rectangle fills, pixmap draws with every
// mode and pattern fills.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.hpp"
#include "platform/pixmap.hpp"

using namespace platform::pixmap;
using platform::geometry::Rect;
using Px = std::array<std::uint8_t, 4>;

namespace {

Pixmap make(std::uint32_t w, std::uint32_t h) { return Pixmap::try_create(w, h).value(); }

Pixmap one(Px p) {
  Pixmap m = make(1, 1);
  std::copy(p.begin(), p.end(), m.data().begin());
  return m;
}

Px blend1(Px src, Px dst, BlendMode mode) {
  Pixmap d = one(dst);
  d.draw_pixmap(0, 0, one(src), mode);
  return d.pixel(0, 0);
}

using fixtures::noise;

}  // namespace

TEST(TryCreate, RefusesEmptyWideAndOversizedPixmaps) {
  using K = Error::Kind;
  struct Case {
    std::uint32_t w, h;
    std::optional<K> error;
  };
  const Case cases[] = {
      {0, 10, K::InvalidSize},
      {10, 0, K::InvalidSize},
      {1u << 29, 1, K::InvalidSize},
      {(1u << 29) - 1, 1, K::TooLarge},
      {16384, 16385, K::TooLarge},
      {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max(), K::InvalidSize},
      {65536, 65536, K::TooLarge},  // 2^34 bytes: the product needs 64 bits
      {1, 1, std::nullopt},
      {300, 7, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = Pixmap::try_create(c.w, c.h);
    if (c.error) {
      ASSERT_FALSE(p) << c.w << "×" << c.h;
      EXPECT_EQ(p.error().kind, *c.error) << c.w << "×" << c.h;
    } else {
      ASSERT_TRUE(p);
      EXPECT_EQ(p->data().size(), std::size_t{c.w} * c.h * 4);
      EXPECT_TRUE(std::all_of(p->data().begin(), p->data().end(), [](auto b) { return b == 0; }));
    }
  }
  EXPECT_EQ(Pixmap::try_create(0, 10).error().mensaje(), "tamaño de pixmap inválido: 0×10");
  EXPECT_EQ(Pixmap::try_create(16384, 16385).error().mensaje(), "pixmap demasiado grande: 16384×16385");
}

TEST(Fill, StoresEachChannelPremultipliedAndRounded) {
  struct Case {
    Color c;
    Px stored;
  };
  const Case cases[] = {
      {{1, 0, 0, 0.5f}, {128, 0, 0, 128}},
      // a flood of (255, 0, 0) at opacity 0.5: α = 0.5·255 + 0.5 truncated = 128
      {Color::from_rgba8(255, 0, 0, 128), {128, 0, 0, 128}},
      {{0.2f, 0.4f, 0.6f, 0.3f}, {15, 31, 46, 77}},
      {{0.5f, 0.25f, 0.75f, 0.8f}, {102, 51, 153, 204}},
      {Color::from_rgba8(10, 20, 30, 255), {10, 20, 30, 255}},
      {{2, -1, std::nanf(""), 1}, {255, 0, 0, 255}},  // out of range clamps, NaN is 0
      {{1, 1, 1, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(premultiplied_rgba8(c.c), c.stored) << c.c.r << " " << c.c.a;
    Pixmap p = make(3, 2);
    p.fill(c.c);
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(p.pixel(x, y), c.stored);
  }
  Pixmap p = noise(4, 4, 1);
  p.clear();
  EXPECT_EQ(p, make(4, 4));
}

TEST(FillRect, ClearBandsAreExactAndEdgesAreCovered) {
  // The four bands that cut an image down to (2, 1)–(5, 4), as a filter's subregion does.
  Pixmap p = noise(7, 6, 2);
  const Pixmap before = p;
  for (Rect band : {Rect::from_xywh(0, 0, 7, 1), Rect::from_xywh(0, 0, 2, 6), Rect::from_xywh(5, 0, 2, 6),
                    Rect::from_xywh(0, 4, 7, 2)})
    p.fill_rect(band, {}, BlendMode::Clear);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) {
      const bool keep = x >= 2 && x < 5 && y >= 1 && y < 4;
      EXPECT_EQ(p.pixel(x, y), keep ? before.pixel(x, y) : Px{}) << x << "," << y;
    }

  struct Case {
    Rect r;
    std::vector<Px> row;  // row 0 of a 4×1 transparent pixmap after an opaque red fill
  };
  const Px red{255, 0, 0, 255}, half{128, 0, 0, 128}, none{};
  const Case cases[] = {
      {{1, 0, 3, 1}, {none, red, red, none}},
      {{0.5, 0, 1.5, 1}, {half, half, none, none}},  // each pixel half covered
      {{3, 1, 1, 0}, {none, red, red, none}},        // corners in any order
      {{-100, -5, 100, 5}, {red, red, red, red}},
      {{4, 0, 9, 1}, {none, none, none, none}},
      {{0, 0, 0, 1}, {none, none, none, none}},
      {{std::nan(""), 0, 2, 1}, {none, none, none, none}},
      {{0, 0, std::numeric_limits<double>::infinity(), 1}, {red, red, red, red}},
  };
  for (const auto& c : cases) {
    Pixmap q = make(4, 1);
    q.fill_rect(c.r, {1, 0, 0, 1}, BlendMode::SourceOver);
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(q.pixel(x, 0), c.row[x]) << c.r.x0 << " x=" << x;
  }
}

TEST(DrawPixmap, CopiesExactlyAndOnlyWhereTheSourceLies) {
  const Pixmap src = noise(5, 4, 3);
  struct Case {
    std::int32_t x, y;
  };
  const Case cases[] = {{0, 0}, {2, 1}, {-3, -2}, {6, 3}, {-5, 0}, {100, 100},
                        {std::numeric_limits<std::int32_t>::max(), 0},
                        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()}};
  for (const auto& c : cases) {
    // Source-over onto transparency is a copy; clear empties exactly the overlap.
    Pixmap dst = make(8, 6);
    dst.draw_pixmap(c.x, c.y, src);
    Pixmap cleared = noise(8, 6, 4);
    const Pixmap before = cleared;
    cleared.draw_pixmap(c.x, c.y, src, BlendMode::Clear);
    for (std::int64_t y = 0; y < 6; ++y)
      for (std::int64_t x = 0; x < 8; ++x) {
        const std::int64_t sx = x - c.x, sy = y - c.y;
        const bool in = sx >= 0 && sy >= 0 && sx < 5 && sy < 4;
        EXPECT_EQ(dst.pixel(x, y), in ? src.pixel(sx, sy) : Px{}) << c.x << "," << c.y;
        EXPECT_EQ(cleared.pixel(x, y), in ? Px{} : before.pixel(x, y)) << c.x << "," << c.y;
      }
  }
  // An opaque source replaces, a transparent one leaves the backdrop as it was.
  Pixmap back = noise(3, 3, 5);
  const Pixmap kept = back;
  back.draw_pixmap(0, 0, make(3, 3));
  EXPECT_EQ(back, kept);
  Pixmap opaque = make(3, 3);
  opaque.fill({0.3f, 0.6f, 0.9f, 1});
  back.draw_pixmap(0, 0, opaque);
  EXPECT_EQ(back, opaque);
  // Drawing a pixmap onto itself reads the pixels as they were.
  Pixmap self = noise(4, 1, 6);
  const Pixmap orig = self;
  self.draw_pixmap(1, 0, self, BlendMode::SourceIn);
  Pixmap expect = orig;
  expect.draw_pixmap(1, 0, Pixmap(orig), BlendMode::SourceIn);
  EXPECT_EQ(self, expect);
}

TEST(DrawPixmap, PorterDuffIsExactlyRounded) {
  // s = (100, 50, 0, 200) onto d = (60, 120, 30, 150); every value is the exact rational
  // result of the premultiplied operator rounded to the nearest byte.
  const Px s{100, 50, 0, 200}, d{60, 120, 30, 150};
  struct Case {
    BlendMode mode;
    Px out;
  };
  const Case cases[] = {
      {BlendMode::Clear, {0, 0, 0, 0}},
      {BlendMode::SourceOver, {113, 76, 6, 232}},  // s + d·(1 − αs)
      {BlendMode::SourceIn, {59, 29, 0, 118}},     // s·αd
      {BlendMode::SourceOut, {41, 21, 0, 82}},     // s·(1 − αd)
      {BlendMode::SourceAtop, {72, 55, 6, 150}},   // s·αd + d·(1 − αs)
      {BlendMode::Xor, {54, 46, 6, 115}},          // s·(1 − αd) + d·(1 − αs)
  };
  for (const auto& c : cases) EXPECT_EQ(blend1(s, d, c.mode), c.out) << int(c.mode);
  // in with a transparent backdrop is transparent (an feComposite "in" over nothing)
  EXPECT_EQ(blend1(s, {}, BlendMode::SourceIn), Px{});
}

namespace {

// Separable blend modes in their premultiplied form (s, d colour; sa, da alpha; all in [0, 1]),
// derived independently of the straight-colour form the library uses.
double reference(BlendMode m, double s, double d, double sa, double da) {
  const double rest = s * (1 - da) + d * (1 - sa);
  switch (m) {
    case BlendMode::Multiply: return rest + s * d;
    case BlendMode::Screen: return s + d - s * d;
    case BlendMode::Darken: return s + d - std::max(s * da, d * sa);
    case BlendMode::Lighten: return s + d - std::min(s * da, d * sa);
    case BlendMode::Difference: return s + d - 2 * std::min(s * da, d * sa);
    case BlendMode::Exclusion: return s + d - 2 * s * d;
    case BlendMode::HardLight:
      return 2 * s <= sa ? rest + 2 * s * d : rest + sa * da - 2 * (da - d) * (sa - s);
    case BlendMode::Overlay:
      return 2 * d <= da ? rest + 2 * s * d : rest + sa * da - 2 * (da - d) * (sa - s);
    case BlendMode::ColorDodge:
      if (d == 0) return s * (1 - da);
      if (s >= sa) return sa * da + rest;
      return sa * std::min(da, d * sa / (sa - s)) + rest;
    case BlendMode::ColorBurn:
      if (d >= da) return sa * da + rest;
      if (s == 0) return d * (1 - sa);
      return sa * (da - std::min(da, (da - d) * sa / s)) + rest;
    default: return -1;
  }
}

}  // namespace

TEST(DrawPixmap, SeparableBlendModesMatchTheW3cFormulasWithinOne) {
  const BlendMode modes[] = {BlendMode::Multiply,   BlendMode::Screen,    BlendMode::Overlay,
                             BlendMode::Darken,     BlendMode::Lighten,   BlendMode::ColorDodge,
                             BlendMode::ColorBurn,  BlendMode::HardLight, BlendMode::Difference,
                             BlendMode::Exclusion};
  const Pixmap src = noise(64, 16, 7), dst = noise(64, 16, 8);
  for (BlendMode m : modes) {
    Pixmap out = dst;
    out.draw_pixmap(0, 0, src, m);
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 64; ++x) {
        const Px s = src.pixel(x, y), d = dst.pixel(x, y), o = out.pixel(x, y);
        const double sa = s[3] / 255.0, da = d[3] / 255.0;
        for (int c = 0; c < 3; ++c) {
          const double want = reference(m, s[c] / 255.0, d[c] / 255.0, sa, da) * 255;
          EXPECT_NEAR(o[c], want, 1.0) << "mode " << int(m) << " at " << x << "," << y;
        }
        EXPECT_NEAR(o[3], (sa + da * (1 - sa)) * 255, 1.0);
      }
  }
}

TEST(DrawPixmap, BlendModesOnOpaquePixels) {
  // Backdrop (204, 102, 51) = (0.8, 0.4, 0.2), source (51, 153, 102) = (0.2, 0.6, 0.4), both
  // opaque; expected values worked out by hand from the W3C definitions.
  const Px cb{204, 102, 51, 255}, cs{51, 153, 102, 255};
  struct Case {
    BlendMode mode;
    Px out;
  };
  const Case cases[] = {
      {BlendMode::Luminosity, {194, 92, 41, 255}},  // SetLum(Cb, Lum(Cs) = 0.458)
      {BlendMode::Color, {61, 163, 112, 255}},      // SetLum(Cs, Lum(Cb) = 0.498)
      {BlendMode::Hue, {28, 181, 105, 255}},        // SetLum(SetSat(Cs, 0.6), 0.498)
      {BlendMode::Saturation, {178, 110, 76, 255}}, // SetLum(SetSat(Cb, 0.4), 0.498)
      {BlendMode::Multiply, {41, 61, 20, 255}},
      {BlendMode::Difference, {153, 51, 51, 255}},
  };
  for (const auto& c : cases) {
    const Px o = blend1(cs, cb, c.mode);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(o[i], c.out[i], 1) << "mode " << int(c.mode) << " ch " << i;
  }
  // Soft light on both branches of Cs and of D(Cb).
  struct Soft {
    std::uint8_t b, s, out;
  };
  const Soft soft[] = {{153, 51, 116}, {51, 204, 89}, {153, 204, 180}, {0, 255, 0}, {255, 0, 255}};
  for (const auto& c : soft) {
    const Px o = blend1({c.s, c.s, c.s, 255}, {c.b, c.b, c.b, 255}, BlendMode::SoftLight);
    EXPECT_NEAR(o[0], c.out, 1) << int(c.b) << " " << int(c.s);
  }
  // Dodge and burn at their special cases.
  EXPECT_EQ(blend1({255, 255, 255, 255}, {10, 10, 10, 255}, BlendMode::ColorDodge)[0], 255);
  EXPECT_EQ(blend1({200, 200, 200, 255}, {0, 0, 0, 255}, BlendMode::ColorDodge)[0], 0);
  EXPECT_EQ(blend1({0, 0, 0, 255}, {250, 250, 250, 255}, BlendMode::ColorBurn)[0], 0);
  EXPECT_EQ(blend1({40, 40, 40, 255}, {255, 255, 255, 255}, BlendMode::ColorBurn)[0], 255);
}

TEST(DrawPixmap, BlendModesKeepTheLayerWhereTheBackdropIsEmpty) {
  // Over transparency every blend mode gives the source itself, and a transparent source
  // leaves the backdrop: exact, not ±1.
  const Pixmap a = noise(32, 8, 9);
  for (int m = int(BlendMode::Multiply); m <= int(BlendMode::Luminosity); ++m) {
    Pixmap empty = make(32, 8);
    empty.draw_pixmap(0, 0, a, BlendMode(m));
    EXPECT_EQ(empty, a) << "mode " << m;
    Pixmap back = a;
    back.draw_pixmap(0, 0, make(32, 8), BlendMode(m));
    EXPECT_EQ(back, a) << "mode " << m;
  }
}

TEST(FillRectPattern, RepeatsThePatternExactlyFromItsOrigin) {
  const Pixmap tile = noise(3, 2, 10);
  struct Case {
    std::int32_t tx, ty;
    Rect r;
  };
  const Case cases[] = {
      {0, 0, {0, 0, 10, 7}},
      {1, -1, {0, 0, 10, 7}},
      {-7, 5, {2, 1, 9, 6}},
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), {0, 0, 10, 7}},
  };
  for (const auto& c : cases) {
    Pixmap out = make(10, 7);
    out.fill_rect_pattern(c.r, tile, c.tx, c.ty);
    for (std::int64_t y = 0; y < 7; ++y)
      for (std::int64_t x = 0; x < 10; ++x) {
        const bool in = x >= c.r.x0 && x < c.r.x1 && y >= c.r.y0 && y < c.r.y1;
        const std::int64_t sx = ((x - c.tx) % 3 + 3) % 3, sy = ((y - c.ty) % 2 + 2) % 2;
        EXPECT_EQ(out.pixel(x, y), in ? tile.pixel(sx, sy) : Px{}) << c.tx << "," << c.ty << " at " << x << "," << y;
      }
  }
  // A 10×10 block inside a larger image, repeated across it aligned to the block's position.
  Pixmap block = make(10, 10);
  block.fill({0, 0.5f, 1, 1});
  Pixmap region = make(35, 25);
  region.fill_rect_pattern({0, 0, 35, 25}, block, 4, 4);
  for (std::uint32_t y = 0; y < 25; ++y)
    for (std::uint32_t x = 0; x < 35; ++x) ASSERT_EQ(region.pixel(x, y), block.pixel(0, 0));
}
