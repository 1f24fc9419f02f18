// A pass split into bands on the pool's workers writes what one pass over all the rows writes,
// also for rows that do not divide into the bands, from several threads at once and from
// inside another pass's band.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bands.hpp"
#include "convert.hpp"

using namespace platform::scene;

namespace {

constexpr std::uint32_t kSentinel = 0xDEADBEEF;

std::shared_ptr<const ImageData> imagen(std::uint32_t w, std::uint32_t h, AlphaType alpha, std::uint32_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::uint32_t v = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < px.size(); ++i) {
    v = v * 1664525u + 1013904223u;
    px[i] = std::uint8_t(v >> 24);
    if (alpha == AlphaType::Premultiplied && i % 4 == 3) px[i] = 255;
  }
  return ImageData::create(w, h, std::move(px), alpha);
}

// The rectangle converted into a buffer of the image's size, everything else left as the sentinel.
std::vector<std::uint32_t> en_una_pasada(const ImageData& img, PixelRect r) {
  std::vector<std::uint32_t> out(std::size_t{img.width()} * img.height(), kSentinel);
  detail::convert_into(img, r, out.data() + std::size_t(r.y0) * img.width() + r.x0, img.width());
  return out;
}

std::vector<std::uint32_t> en_bandas(const ImageData& img, PixelRect r, std::size_t min_pixels) {
  std::vector<std::uint32_t> out(std::size_t{img.width()} * img.height(), kSentinel);
  detail::in_bands(
      int(r.y0), int(r.y1), std::size_t(r.x1 - r.x0),
      [&](int y0, int y1) {
        detail::convert_into(img, {r.x0, std::uint32_t(y0), r.x1, std::uint32_t(y1)},
                             out.data() + std::size_t(y0) * img.width() + r.x0, img.width());
      },
      min_pixels);
  return out;
}

}  // namespace

TEST(Bands, ConversionInBandsEqualsOnePass) {
  struct Caso {
    const char* nombre;
    std::uint32_t w, h;
    PixelRect r;
    std::size_t min_pixels;
    AlphaType alpha = AlphaType::Straight;
  };
  const Caso casos[] = {
      {"an undo's band, rows not a multiple of the bands", 1200, 400, {101, 17, 1098, 198}, detail::kBandPixels},
      {"as many bands as rows", 64, 40, {3, 5, 64, 12}, 1},
      {"fewer rows than threads", 500, 9, {0, 2, 500, 5}, 1},
      {"one column", 30, 301, {29, 0, 30, 301}, 1},
      {"a prime number of rows, premultiplied", 1000, 1100, {0, 0, 1000, 1097}, detail::kBandPixels,
       AlphaType::Premultiplied},
      {"below the size worth a worker", 300, 100, {0, 0, 300, 100}, detail::kBandPixels},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto img = imagen(c.w, c.h, c.alpha, c.w ^ c.h);
    ASSERT_TRUE(img);
    EXPECT_TRUE(en_bandas(*img, c.r, c.min_pixels) == en_una_pasada(*img, c.r));
  }
}

TEST(Bands, PassesFromSeveralThreadsAndFromInsideABandEqualOnePass) {
  const auto img = imagen(640, 480, AlphaType::Straight, 7);
  const PixelRect r{5, 3, 637, 479};
  const auto esperado = en_una_pasada(*img, r);

  // Threads racing for the pool: whoever does not get it runs its bands itself.
  std::vector<std::vector<std::uint32_t>> hechos(6);
  {
    std::vector<std::jthread> hilos;
    for (auto& h : hechos)
      hilos.emplace_back([&] {
        for (int i = 0; i < 20; ++i) h = en_bandas(*img, r, 1);
      });
  }
  for (const auto& h : hechos) EXPECT_TRUE(h == esperado);

  // Each band of an outer pass converts its rows by a pass of its own.
  std::vector<std::uint32_t> anidado(std::size_t{img->width()} * img->height(), kSentinel);
  detail::in_bands(
      int(r.y0), int(r.y1), 1,
      [&](int a, int b) {
        detail::in_bands(
            a, b, std::size_t(r.x1 - r.x0),
            [&](int y0, int y1) {
              detail::convert_into(*img, {r.x0, std::uint32_t(y0), r.x1, std::uint32_t(y1)},
                                   anidado.data() + std::size_t(y0) * img->width() + r.x0, img->width());
            },
            1);
      },
      1);
  EXPECT_TRUE(anidado == esperado);
}

// The conversion's vector loops give the baseline loops' bytes for every colour byte under
// every alpha, straight and premultiplied, over rectangles of odd widths away from the origin.
TEST(Bands, TheVectorConversionIsTheBaselineConversion) {
  std::vector<std::uint8_t> todos(256 * 256 * 4);
  for (std::uint32_t a = 0; a < 256; ++a)
    for (std::uint32_t v = 0; v < 256; ++v) {
      std::uint8_t* p = &todos[(a * 256 + v) * 4];
      p[0] = std::uint8_t(v), p[1] = std::uint8_t(255 - v), p[2] = std::uint8_t(v * 7 + a), p[3] = std::uint8_t(a);
    }
  for (const AlphaType alpha : {AlphaType::Straight, AlphaType::Premultiplied}) {
    const auto img = ImageData::create(256, 256, todos, alpha);
    ASSERT_TRUE(img);
    for (const PixelRect r : {PixelRect{0, 0, 256, 256}, PixelRect{3, 5, 250, 201}, PixelRect{17, 0, 18, 256}}) {
      SCOPED_TRACE(std::to_string(r.x0) + "," + std::to_string(r.y0) + " " + std::to_string(r.x1) + "," +
                   std::to_string(r.y1) + (alpha == AlphaType::Straight ? " straight" : " premultiplied"));
      const auto vector_ = en_una_pasada(*img, r);
      detail::convert_baseline_only = true;
      const auto baseline = en_una_pasada(*img, r);
      detail::convert_baseline_only = false;
      EXPECT_EQ(vector_, baseline);
    }
  }
}
