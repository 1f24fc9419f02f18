// The halvings kept for sampling large images scaled down: built from scratch they are the
// rounded 2 × 2 means of the edge-padded image; kept up to date over changed rectangles they are,
// byte for byte, what building them afresh gives. In the frame, an image drawn scaled down is
// sampled from the level that leaves it shrinking by less than half.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <tuple>

#include "platform/scene_raster.hpp"
#include "bands.hpp"
#include "pyramid.hpp"

using namespace platform::scene;
using platform::scene::detail::PixelView;
using platform::scene::detail::Pyramid;

namespace {

struct Imagen {
  int w, h;
  std::vector<std::uint32_t> px;
  PixelView view() const { return {px.data(), w, h, std::size_t(w)}; }
};

std::uint32_t azar(std::uint32_t& v) {
  v = v * 1664525u + 1013904223u;
  return v;
}

// Premultiplied words (each colour byte at most the alpha byte, the top one).
std::uint32_t pixel(std::uint32_t& v) {
  const std::uint32_t a = azar(v) >> 24;
  std::uint32_t p = a << 24;
  for (int k = 0; k < 3; ++k) p |= (a == 0 ? 0 : (azar(v) >> 24) % (a + 1)) << (8 * k);
  return p;
}

Imagen imagen(int w, int h, std::uint32_t seed) {
  Imagen i{w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h))};
  for (auto& p : i.px) p = pixel(seed);
  return i;
}

void pintar(Imagen& i, PixelRect r, std::uint32_t& seed) {
  for (std::uint32_t y = r.y0; y < std::min<std::uint32_t>(r.y1, i.h); ++y)
    for (std::uint32_t x = r.x0; x < std::min<std::uint32_t>(r.x1, i.w); ++x) i.px[std::size_t(y) * i.w + x] = pixel(seed);
}

// Level by level, where two pyramids first differ ("" when they agree).
std::string diferencia(const Pyramid& a, const Pyramid& b) {
  if (a.built() != b.built()) return "levels " + std::to_string(a.built()) + " vs " + std::to_string(b.built());
  for (int k = 1; k <= a.built(); ++k) {
    const auto &x = a.level(k), &y = b.level(k);
    if (x.width != y.width || x.height != y.height) return "level " + std::to_string(k) + " size";
    const std::size_t n = std::size_t(x.width) * std::size_t(x.height);
    for (std::size_t i = 0; i < n; ++i)
      if (x.px[i] != y.px[i])
        return "level " + std::to_string(k) + " pixel (" + std::to_string(i % x.width) + ", " +
               std::to_string(i / x.width) + ")";
  }
  return "";
}

}  // namespace

TEST(Pyramid, LevelsAreTheRoundedMeansOfTheEdgePaddedImage) {
  EXPECT_EQ(Pyramid::depth(1, 1), 0);
  EXPECT_EQ(Pyramid::depth(2, 1), 1);
  EXPECT_EQ(Pyramid::depth(3, 3), 2);
  EXPECT_EQ(Pyramid::depth(30000, 1), 15);
  EXPECT_EQ(Pyramid::depth(4000, 3000), 12);

  // The last size is halved in bands of rows on several threads.
  for (const auto& [w, h] : {std::pair{7, 5}, {8, 8}, {1, 9}, {6, 1}, {2049, 1537}}) {
    SCOPED_TRACE(std::to_string(w) + "×" + std::to_string(h));
    const Imagen base = imagen(w, h, 7);
    Pyramid p;
    ASSERT_TRUE(p.build(base.view(), 99));
    ASSERT_EQ(p.built(), Pyramid::depth(w, h));
    PixelView above = base.view();
    for (int k = 1; k <= p.built(); ++k) {
      const auto& l = p.level(k);
      ASSERT_EQ(l.width, (above.width + 1) / 2);
      ASSERT_EQ(l.height, (above.height + 1) / 2);
      for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
          auto at = [&](int i, int j) {
            return above.px[std::size_t(std::min(j, above.height - 1)) * above.stride + std::size_t(std::min(i, above.width - 1))];
          };
          const std::uint32_t q[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)};
          std::uint32_t want = 0;
          for (int c = 0; c < 4; ++c) {
            std::uint32_t sum = 2;
            for (std::uint32_t v : q) sum += v >> (8 * c) & 0xFF;
            want |= (sum / 4) << (8 * c);
          }
          ASSERT_EQ(l.px[std::size_t(y) * l.width + x], want) << "level " << k << " (" << x << ", " << y << ")";
        }
      above = l.view();
    }
  }
}

// Bands cover the rows once each, in order, never more of them than the threads or the rows,
// and none below the pixels a thread is worth (but one).
TEST(Bands, EveryRowOnceInOrder) {
  using platform::scene::detail::bands_of;
  using platform::scene::detail::kBandPixels;
  for (const auto& [y0, y1, w, threads] : {std::tuple{0, 1537, 2049, 8}, {0, 1, 10000000, 8}, {5, 5, 100, 8}, {3, 1000, 10, 8},
                                           {0, 3000, 4000, 3}, {100, 3100, 4000, 8}, {0, 7, 1 << 20, 16}}) {
    SCOPED_TRACE(testing::Message() << y0 << "–" << y1 << " × " << w << ", " << threads << " threads");
    const auto b = bands_of(y0, y1, std::size_t(w), std::size_t(threads));
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.front().first, y0);
    EXPECT_EQ(b.back().second, std::max(y0, y1));
    for (std::size_t i = 1; i < b.size(); ++i) EXPECT_EQ(b[i].first, b[i - 1].second);
    EXPECT_LE(b.size(), std::size_t(threads));
    EXPECT_LE(b.size(), std::size_t(std::max(1, y1 - y0)));
    if (b.size() > 1) {
      for (const auto& [a, z] : b) {
        EXPECT_GT(z, a);
        EXPECT_GE(std::size_t(z - a + 1) * std::size_t(w), kBandPixels);
      }
    }
  }
}

TEST(Pyramid, KeptUpToDateOverPatchesItEqualsAFreshOne) {
  struct Caso {
    const char* nombre;
    int w, h;
    int niveles;                                // built before the patches (then all of them)
    std::vector<std::vector<PixelRect>> pasos;  // the changed rectangles of each revision
  };
  const std::uint32_t lejos = 1u << 30;
  const Caso casos[] = {
      {"1×1", 1, 1, 99, {{{0, 0, 1, 1}}, {{0, 0, lejos, lejos}}}},
      {"30000×1", 30000, 1, 99,
       {{{0, 0, 1, 1}}, {{29999, 0, 30000, 1}}, {{12345, 0, 12346, 1}, {16383, 0, 16385, 1}}, {{1, 0, 29999, 1}}}},
      {"1×30000", 1, 30000, 99, {{{0, 29999, 1, 30000}}, {{0, 8191, 1, 8193}}}},
      {"odd sides", 37, 23, 99,
       {{{36, 0, 37, 23}}, {{0, 22, 37, 23}}, {{35, 21, 37, 23}}, {{3, 3, 4, 4}, {5, 5, 6, 6}}, {{0, 0, 37, 23}}}},
      {"at the levels' edges", 64, 64, 99,
       {{{31, 31, 33, 33}}, {{15, 0, 17, 64}}, {{0, 7, 64, 9}}, {{32, 32, 33, 33}}, {{63, 63, 64, 64}},
        {{1, 1, 2, 2}, {2, 2, 3, 3}}}},
      {"odd rectangles, overlapping", 129, 65, 99,
       {{{3, 5, 70, 6}, {60, 1, 61, 64}}, {{127, 0, 129, 65}, {0, 63, 129, 65}}, {{10, 10, 90, 50}, {40, 30, 100, 60}}}},
      {"past the image", 20, 12, 99, {{{18, 10, 40, 40}}, {{25, 0, 30, 5}}, {{0, 0, 0, 0}}}},
      {"two levels kept, the rest built after", 300, 201, 2,
       {{{0, 0, 300, 1}}, {{150, 100, 151, 101}}, {{299, 200, 300, 201}}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::uint32_t seed = 11;
    Imagen base = imagen(c.w, c.h, seed);
    Pyramid kept;
    ASSERT_TRUE(kept.build(base.view(), c.niveles));
    for (std::size_t paso = 0; paso < c.pasos.size(); ++paso) {
      for (const PixelRect& r : c.pasos[paso]) pintar(base, r, seed);
      kept.update(base.view(), c.pasos[paso]);
      Pyramid fresh;
      ASSERT_TRUE(fresh.build(base.view(), kept.built()));
      ASSERT_EQ(diferencia(kept, fresh), "") << "after step " << paso;
    }
    // Levels built later, from kept ones, agree too.
    ASSERT_TRUE(kept.build(base.view(), 99));
    Pyramid fresh;
    ASSERT_TRUE(fresh.build(base.view(), 99));
    EXPECT_EQ(diferencia(kept, fresh), "");
  }
}

// A level made from the base a few rows at a time (no level above it kept whole) is the
// pyramid's level, whole and over the reach of a change; the reach is what `update` redoes.
TEST(Pyramid, ALevelMadeFromTheBaseInBandsIsThePyramidsLevel) {
  struct Caso {
    const char* nombre;
    int w, h;
    std::vector<PixelRect> cambios;  // base pixels
  };
  const Caso casos[] = {
      {"1×1", 1, 1, {{0, 0, 1, 1}}},
      {"30000×1", 30000, 1, {{29999, 0, 30000, 1}, {12345, 0, 16385, 1}}},
      {"1×3000", 1, 3000, {{0, 2047, 1, 2049}}},
      {"odd sides", 37, 23, {{36, 0, 37, 23}, {35, 21, 37, 23}, {3, 3, 4, 4}}},
      // Tall enough that a band of the top levels holds more than a million base pixels.
      {"many bands, odd", 2049, 1027, {{0, 0, 2049, 1}, {1000, 500, 1049, 1027}, {2048, 1026, 2049, 1027}}},
      {"past the image", 20, 12, {{18, 10, 40, 40}, {0, 0, 0, 0}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Imagen base = imagen(c.w, c.h, 5);
    Pyramid p;
    ASSERT_TRUE(p.build(base.view(), 99));
    std::size_t leidos = 0, mayor = 0;
    const detail::BaseSource fuente = [&](const PixelRect& r, std::uint32_t* dst, std::size_t stride) {
      ASSERT_LE(r.x1, std::uint32_t(c.w));
      ASSERT_LE(r.y1, std::uint32_t(c.h));
      const std::size_t n = std::size_t(r.x1 - r.x0) * (r.y1 - r.y0);
      leidos += n, mayor = std::max(mayor, n);
      for (std::uint32_t y = r.y0; y < r.y1; ++y)
        std::memcpy(dst + std::size_t(y - r.y0) * stride, base.px.data() + std::size_t(y) * c.w + r.x0,
                    std::size_t(r.x1 - r.x0) * 4);
    };
    for (int k = 1; k <= p.built(); ++k) {
      const auto& l = p.level(k);
      ASSERT_EQ(detail::level_size(c.w, c.h, k), std::make_pair(l.width, l.height)) << "level " << k;
      std::vector<std::uint32_t> hecho(std::size_t(l.width) * l.height, 0xDEADBEEFu);
      leidos = mayor = 0;
      detail::level_pixels(c.w, c.h, k, {0, 0, std::uint32_t(l.width), std::uint32_t(l.height)}, hecho.data(),
                           std::size_t(l.width), fuente);
      ASSERT_EQ(std::memcmp(hecho.data(), l.px.get(), hecho.size() * 4), 0) << "level " << k;
      EXPECT_LE(leidos, std::size_t(c.w) * c.h) << "level " << k << ": base pixels read more than once";
      EXPECT_LE(mayor, std::max<std::size_t>(std::size_t(1) << 21, std::size_t(c.w) << (k + 1))) << "level " << k;
      // Over the reach of each change, inside a larger level buffer: those pixels, no others.
      for (const PixelRect& cambio : c.cambios) {
        const PixelRect r = detail::level_reach(c.w, c.h, k, cambio);
        std::vector<std::uint32_t> parte(hecho.size(), 0);
        detail::level_pixels(c.w, c.h, k, r, parte.data() + std::size_t(r.y0) * l.width + r.x0, std::size_t(l.width),
                             fuente);
        for (int y = 0; y < l.height; ++y)
          for (int x = 0; x < l.width; ++x) {
            const bool dentro = x >= int(r.x0) && x < int(r.x1) && y >= int(r.y0) && y < int(r.y1);
            const std::uint32_t want = dentro ? l.px[std::size_t(y) * l.width + x] : 0;
            ASSERT_EQ(parte[std::size_t(y) * l.width + x], want) << "level " << k << " (" << x << ", " << y << ")";
          }
      }
    }
    // The reach is what keeping the pyramid up to date redoes: a change there and a fresh
    // level agree with an updated one only if the reach covers every pixel the change moved.
    for (const PixelRect& cambio : c.cambios) {
      Imagen otra = base;
      std::uint32_t seed = 77;
      pintar(otra, cambio, seed);
      Pyramid nueva;
      ASSERT_TRUE(nueva.build(otra.view(), 99));
      for (int k = 1; k <= p.built(); ++k) {
        const auto &a = p.level(k), &b = nueva.level(k);
        const PixelRect r = detail::level_reach(c.w, c.h, k, cambio);
        for (int y = 0; y < a.height; ++y)
          for (int x = 0; x < a.width; ++x)
            if (!(x >= int(r.x0) && x < int(r.x1) && y >= int(r.y0) && y < int(r.y1))) {
              ASSERT_EQ(a.px[std::size_t(y) * a.width + x], b.px[std::size_t(y) * b.width + x])
                  << "level " << k << " (" << x << ", " << y << ") moved outside the reach";
            }
      }
    }
  }
}

namespace {

constexpr std::uint32_t kW = 1500, kH = 1000;  // large enough to be kept and sampled apart

std::vector<std::uint8_t> rgba(const Imagen& i) {
  std::vector<std::uint8_t> out(i.px.size() * 4);
  for (std::size_t k = 0; k < i.px.size(); ++k) {
    const std::uint32_t p = i.px[k];  // premultiplied ARGB words: byte 0 blue
    out[4 * k] = std::uint8_t(p >> 16), out[4 * k + 1] = std::uint8_t(p >> 8), out[4 * k + 2] = std::uint8_t(p);
    out[4 * k + 3] = std::uint8_t(p >> 24);
  }
  return out;
}

Scene dibujo(const std::shared_ptr<const ImageData>& img, const Affine& t) {
  Scene s;
  s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(14, 16, 22), std::nullopt, Rect{0, 0, 400, 300});
  s.push_layer({}, 1, Affine::identity(), Rect{6, 6, 394, 294});
  s.fill(Fill::NonZero, t, ImageBrush{img}, std::nullopt, Rect{0, 0, double(img->width()), double(img->height())});
  s.pop_layer();
  return s;
}

std::vector<std::uint8_t> pintado(const Scene& s, bool kept = true) {
  Rasterizer r;
  r.keep_resampled_images(kept);
  return r.render(s, 400, 300, {0, 0, 0, 1}).value_or(std::vector<std::uint8_t>{});
}

}  // namespace

TEST(Pyramid, AnImageScaledDownIsSampledFromTheLevelThatLeavesItShrinkingByLessThanHalf) {
  const Imagen base = imagen(int(kW), int(kH), 5);
  const auto img = ImageData::create(kW, kH, rgba(base), AlphaType::Premultiplied);
  Pyramid p;
  ASSERT_TRUE(p.build(base.view(), 3));
  struct Caso {
    double scale;
    int level;  // 0: the image itself
  } const casos[] = {{1.0, 0}, {0.75, 0}, {0.51, 0}, {0.5, 1}, {0.3, 1}, {0.2, 2}, {0.13, 2}, {0.1, 3}};
  for (const Caso& c : casos) {
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    const Affine at = Affine::translate(9.25, 7.5);
    const Scene s = dibujo(img, at * Affine::scale(c.scale));
    const auto got = pintado(s);
    EXPECT_EQ(got, pintado(s, false));
    if (c.level == 0) continue;
    // The level as an image of its own, drawn where the image is: the same frame.
    const auto& l = p.level(c.level);
    const Imagen li{l.width, l.height, std::vector<std::uint32_t>(l.px.get(), l.px.get() + std::size_t(l.width) * l.height)};
    const auto level = ImageData::create(std::uint32_t(l.width), std::uint32_t(l.height), rgba(li), AlphaType::Premultiplied);
    const Affine t = at * Affine::scale(c.scale * double(1 << c.level));
    Scene sl;
    sl.fill(Fill::NonZero, Affine::identity(), Color::rgba8(14, 16, 22), std::nullopt, Rect{0, 0, 400, 300});
    sl.push_layer({}, 1, Affine::identity(), Rect{6, 6, 394, 294});
    // The image's own rectangle, in the level's pixels.
    sl.fill(Fill::NonZero, t, ImageBrush{level}, std::nullopt,
            Rect{0, 0, double(kW) / (1 << c.level), double(kH) / (1 << c.level)});
    sl.pop_layer();
    EXPECT_EQ(got, pintado(sl, false));
  }
}

// Drawn scaled down, a large image is held as the level it is sampled from, not converted
// whole; drawn at half its size or more, it is converted, and that goes once it is no longer
// drawn so, the level staying while the image is drawn from it.
TEST(Pyramid, AnImageDrawnScaledDownIsNotConvertedWhole) {
  const Imagen base = imagen(int(kW), int(kH), 5);
  const auto img = ImageData::create(kW, kH, rgba(base), AlphaType::Premultiplied);
  const std::uint64_t entera = std::uint64_t{kW} * kH * 4;
  const ImageMemory antes = image_memory();
  {
    Rasterizer r;
    auto frame = [&](double scale) {
      return r.render(dibujo(img, Affine::translate(9.25, 7.5) * Affine::scale(scale)), 400, 300, {0, 0, 0, 1});
    };
    ASSERT_TRUE(frame(0.2).has_value());
    EXPECT_EQ(image_memory().converted, antes.converted);
    EXPECT_GT(image_memory().levels, antes.levels);
    EXPECT_LE(image_memory().levels - antes.levels, entera / 16);
    ASSERT_TRUE(frame(1.0).has_value());
    EXPECT_EQ(image_memory().converted - antes.converted, entera);
    for (std::uint32_t i = 0; i < Rasterizer::kImageCacheFrames; ++i) ASSERT_TRUE(frame(0.2).has_value());
    EXPECT_EQ(image_memory().converted, antes.converted);
    EXPECT_GT(image_memory().levels, antes.levels);
  }
  // A rasteriser gone holds nothing.
  EXPECT_EQ(image_memory().converted, antes.converted);
  EXPECT_EQ(image_memory().levels, antes.levels);
  EXPECT_EQ(image_memory().resampled, antes.resampled);
}

TEST(Pyramid, FramesAfterRevisionsEqualThoseOfAFreshRasteriser) {
  // Dabs at the levels' edges and at the image's, drawn straight and turned, with the kept
  // samples and without: the updated pyramid gives the frame a fresh one gives.
  const std::vector<std::vector<PixelRect>> pasos = {
      {{700, 500, 740, 540}}, {{0, 0, 3, 3}, {kW - 1, kH - 1, kW, kH}}, {{511, 255, 513, 257}},
      {{3, 3, 1497, 997}}, {{0, 0, kW, kH}}};
  const Affine dibujos[] = {Affine::translate(9.25, 7.5) * Affine::scale(0.2),
                            Affine::translate(30, 20.6) * Affine::scale(0.13, 0.24),
                            Affine::translate(200, -40) * Affine::rotate(0.4) * Affine::scale(0.18)};
  for (const bool kept : {true, false})
    for (const Affine& t : dibujos) {
      SCOPED_TRACE(std::string(kept ? "kept samples" : "in place") + ", scale " + std::to_string(t.a));
      std::uint32_t seed = 3;
      Imagen base = imagen(int(kW), int(kH), seed);
      auto img = ImageData::create(kW, kH, rgba(base), AlphaType::Premultiplied);
      Rasterizer r;
      r.keep_resampled_images(kept);
      ASSERT_TRUE(r.render(dibujo(img, t), 400, 300, {0, 0, 0, 1}).has_value());
      for (const auto& cambio : pasos) {
        for (const PixelRect& c : cambio) pintar(base, c, seed);
        const auto px = rgba(base);
        img = ImageData::revise(std::move(img), cambio, [&](std::vector<std::uint8_t>& v) { v = px; });
        ASSERT_NE(img, nullptr);
        const Scene s = dibujo(img, t);
        const auto got = r.render(s, 400, 300, {0, 0, 0, 1});
        ASSERT_TRUE(got.has_value());
        ASSERT_TRUE(*got == pintado(s, false));
      }
    }
}

// New pictures of one size in turn (not revisions), each drawn scaled down after the one
// before has left the frame, two of them in one frame too: a new picture takes the buffers of one
// the frame has not drawn, and every frame is what a fresh rasteriser draws.
TEST(Pyramid, NewPicturesOfOneSizeEachGiveTheFrameOfAFreshRasteriser) {
  const Affine t = Affine::translate(9.25, 7.5) * Affine::scale(0.2);
  Rasterizer r;
  std::vector<std::shared_ptr<const ImageData>> imgs;
  for (std::uint32_t seed : {11u, 12u, 13u, 14u})
    imgs.push_back(ImageData::create(kW, kH, rgba(imagen(int(kW), int(kH), seed)), AlphaType::Premultiplied));
  auto ambas = [&](const std::shared_ptr<const ImageData>& a, const std::shared_ptr<const ImageData>& b) {
    Scene s = dibujo(a, t);
    s.fill(Fill::NonZero, Affine::translate(200, 150) * Affine::scale(0.1), ImageBrush{b}, std::nullopt,
           Rect{0, 0, double(kW), double(kH)});
    return s;
  };
  const Scene frames[] = {dibujo(imgs[0], t), dibujo(imgs[1], t), ambas(imgs[1], imgs[2]), dibujo(imgs[3], t),
                          ambas(imgs[0], imgs[3]), dibujo(imgs[2], t)};
  int n = 0;
  for (const Scene& s : frames) {
    SCOPED_TRACE(n++);
    const auto got = r.render(s, 400, 300, {0, 0, 0, 1});
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(*got == pintado(s, false));
  }
}

// A layer shown and hidden in turn: two pictures of one size, each the other's whole rewrite,
// both held by their owner. Each keeps what was made of it for its return (no conversion then),
// while a picture let go before the next is drawn gives its buffers to that one; every frame is
// what a fresh rasteriser draws.
TEST(Pyramid, TwoPicturesHeldInTurnKeepTheirLevelsAndOneLetGoGivesItsBuffers) {
  const Affine t = Affine::translate(9.25, 7.5) * Affine::scale(0.2);
  const PixelRect all{0, 0, kW, kH};
  auto rewritten = [&](std::shared_ptr<const ImageData> base, std::uint32_t seed) {
    const auto px = rgba(imagen(int(kW), int(kH), seed));
    return ImageData::rewrite(std::move(base), [&](std::vector<std::uint8_t>& v) { v = px; });
  };
  auto same = [&](Rasterizer& r, const std::shared_ptr<const ImageData>& img) {
    const Scene s = dibujo(ImageData::shown(img), t);
    const auto got = r.render(s, 400, 300, {0, 0, 0, 1});
    return got.has_value() && *got == pintado(s, false);
  };
  {
    Rasterizer r;
    const auto shown = ImageData::create(kW, kH, rgba(imagen(int(kW), int(kH), 21)), AlphaType::Premultiplied);
    const auto hidden = rewritten(shown, 22);
    ASSERT_NE(hidden, nullptr);
    ASSERT_EQ(hidden->ancestors().size(), 1u);
    ASSERT_EQ(hidden->ancestors()[0].changed, std::vector<PixelRect>{all});
    for (const auto& img : {shown, hidden, shown, hidden, shown}) {
      ASSERT_TRUE(same(r, img));
      EXPECT_LE(r.cached_images(), 2u);
    }
    EXPECT_EQ(r.cached_images(), 2u);
    const ImageMemory two = image_memory();
    ASSERT_TRUE(same(r, hidden));
    EXPECT_EQ(image_memory().levels, two.levels);
  }
  {
    Rasterizer r;
    auto img = ImageData::create(kW, kH, rgba(imagen(int(kW), int(kH), 23)), AlphaType::Premultiplied);
    ASSERT_TRUE(same(r, img));
    for (std::uint32_t seed : {24u, 25u}) {
      img = rewritten(std::move(img), seed);  // the one before goes with its displays
      ASSERT_TRUE(same(r, img));
      EXPECT_EQ(r.cached_images(), 1u);
    }
    for (std::uint32_t seed : {26u, 27u}) {  // new pictures, not revisions
      img = ImageData::create(kW, kH, rgba(imagen(int(kW), int(kH), seed)), AlphaType::Premultiplied);
      ASSERT_TRUE(same(r, img));
      EXPECT_EQ(r.cached_images(), 1u);
    }
  }
}

// The halving's vector loop gives the baseline loop's bytes: odd and even sides, rectangles
// away from the origin, rows of a stride wider than the image.
TEST(Pyramid, TheVectorHalvingIsTheBaselineHalving) {
  struct Caso {
    int w, h;
    int x0, y0, x1, y1;  // of the halved level
  };
  const Caso casos[] = {{1, 1, 0, 0, 1, 1}, {3, 5, 0, 0, 2, 3}, {67, 33, 0, 0, 34, 17}, {256, 256, 5, 3, 100, 128},
                        {1001, 7, 11, 0, 501, 4}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Imagen base = imagen(c.w, c.h, std::uint32_t(c.w * 31 + c.h));
    const int lw = (c.w + 1) / 2, lh = (c.h + 1) / 2;
    std::vector<std::uint32_t> vector_(std::size_t(lw) * lh, 0xDEADBEEF), baseline(vector_);
    detail::halve(base.view(), vector_.data(), std::size_t(lw), c.x0, c.y0, c.x1, c.y1);
    detail::halve_baseline_only = true;
    detail::halve(base.view(), baseline.data(), std::size_t(lw), c.x0, c.y0, c.x1, c.y1);
    detail::halve_baseline_only = false;
    EXPECT_EQ(vector_, baseline);
  }
}

// A picture rewritten whole on another thread (a composite made on a worker) with the level its
// predecessor was last drawn from made there ahead: the frame takes that level, and draws what a
// fresh rasteriser draws from the picture itself, at that scale, turned and at other scales
// (whose levels are made in the frame), straight or premultiplied, the picture before it held
// (a composite kept for a toggle back) or let go.
TEST(Pyramid, ALevelMadeAheadGivesTheFrameTheRasteriserMakes) {
  const Affine dibujos[] = {Affine::translate(9.25, 7.5) * Affine::scale(0.2),
                            Affine::translate(200, -40) * Affine::rotate(0.4) * Affine::scale(0.18),
                            Affine::translate(3, 2) * Affine::scale(0.06)};
  for (const bool soltado : {false, true})
  for (const AlphaType alpha : {AlphaType::Premultiplied, AlphaType::Straight})
    for (const Affine& t : dibujos) {
      SCOPED_TRACE(std::string(alpha == AlphaType::Straight ? "straight" : "premultiplied") + ", scale " +
                   std::to_string(t.a) + (soltado ? ", the one before let go" : ", the one before held"));
      Rasterizer r;
      auto shown = ImageData::create(kW, kH, rgba(imagen(int(kW), int(kH), 31)), alpha);
      EXPECT_EQ(shown->last_level_drawn(), 0);
      ASSERT_TRUE(r.render(dibujo(ImageData::shown(shown), t), 400, 300, {0, 0, 0, 1}).has_value());
      const int k = shown->last_level_drawn();
      ASSERT_GE(k, 2);
      const auto px = rgba(imagen(int(kW), int(kH), 32));
      std::shared_ptr<const ImageData> next;
      std::thread([&] {
        next = ImageData::rewrite(std::shared_ptr<const ImageData>(shown), [&](std::vector<std::uint8_t>& v) { v = px; });
        ImageData::prepare_level(next, k);
      }).join();
      ASSERT_NE(next, nullptr);
      // Let go, the one before gives the new one its buffers, brought up to date from the level.
      if (soltado) shown.reset();
      EXPECT_TRUE(next->level_prepared(k));
      EXPECT_FALSE(next->level_prepared(k + 1));
      for (const Affine& u : {t, Affine::translate(9.25, 7.5) * Affine::scale(0.45)}) {
        const Scene s = dibujo(ImageData::shown(next), u);
        const auto got = r.render(s, 400, 300, {0, 0, 0, 1});
        ASSERT_TRUE(got.has_value());
        EXPECT_FALSE(next->level_prepared(k));  // taken by the first frame
        const Scene fresca = dibujo(ImageData::create(kW, kH, std::vector<std::uint8_t>(px), alpha), u);
        ASSERT_TRUE(*got == pintado(fresca, false));
      }
    }
  // Levels past the image's depth, or the image itself, are never made.
  const auto img = ImageData::create(kW, kH, rgba(imagen(int(kW), int(kH), 33)), AlphaType::Premultiplied);
  for (const int k : {0, -1, Pyramid::depth(int(kW), int(kH)) + 1}) {
    ImageData::prepare_level(img, k);
    EXPECT_FALSE(img->level_prepared(k)) << k;
  }
  ImageData::prepare_level(nullptr, 2);
}
