#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_ops/pixeles.hpp"

using namespace morvex_ops;
using u8 = std::uint8_t;

TEST(Premultiplicar, EveryColourAndAlphaRoundsToNearest) {
  std::vector<u8> in, want;
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c < 256; ++c) {
      in.insert(in.end(), {u8(c), u8(255 - c), u8(c / 2), u8(a)});
      auto r = [&](unsigned v) { return u8(std::lround(double(v) * a / 255.0)); };
      want.insert(want.end(), {r(c), r(255 - c), r(c / 2), u8(a)});
    }
  std::vector<u8> out(in.size());
  premultiplicar(in, out);
  EXPECT_EQ(out, want);
  // Runs that end inside a step of the vector loop.
  for (std::size_t n : {1u, 7u, 9u, 13u, 31u}) {
    std::vector<u8> parte(n * 4);
    const std::size_t desde = 4 * 1021;
    premultiplicar(std::span(in).subspan(desde, n * 4), parte);
    EXPECT_TRUE(std::equal(parte.begin(), parte.end(), want.begin() + std::ptrdiff_t(desde))) << n << " pixels";
  }
  premultiplicar(in, in);  // in place
  EXPECT_EQ(in, want);
}

TEST(Despremultiplicar, EveryValidPremultipliedPixel) {
  std::vector<u8> in, want;
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c <= a; ++c) {
      in.insert(in.end(), {u8(c), u8(a - c), u8(c / 2), u8(a)});
      auto r = [&](unsigned v) { return a == 0 ? u8(0) : u8(std::min(255.0, std::floor(v * 255.0 / a + 0.5))); };
      want.insert(want.end(), {r(c), r(a - c), r(c / 2), u8(a)});
    }
  std::vector<u8> out(in.size());
  despremultiplicar(in, out);
  EXPECT_EQ(out, want);

  // Colour above alpha cannot come from a premultiplied draw, but must still clamp; a
  // transparent pixel loses its colour; an opaque one is copied.
  std::vector<u8> raros{200, 10, 255, 100, 9, 9, 9, 0, 1, 2, 3, 255};
  despremultiplicar(raros, raros);
  EXPECT_EQ(raros, (std::vector<u8>{255, 26, 255, 100, 0, 0, 0, 0, 1, 2, 3, 255}));
}

TEST(Despremultiplicar, EveryAlphaAndChannelPairAsTheRoundedQuotient) {
  // Every (alpha, channel) pair, channels above alpha included, in each colour lane; the runs
  // are then cut to lengths that end inside a step of the vector loop, and done in place.
  std::vector<u8> in, want;
  auto r = [](unsigned v, unsigned a) {
    return a == 0 ? u8(0) : u8(std::min(255.0, std::floor(double(v) * 255.0 / double(a) + 0.5)));
  };
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c < 256; ++c) {
      in.insert(in.end(), {u8(c), u8(255 - c), u8((c * 7) & 255), u8(a)});
      want.insert(want.end(), {r(c, a), r(255 - c, a), r((c * 7) & 255, a), u8(a)});
    }
  std::vector<u8> out(in.size());
  despremultiplicar(in, out);
  ASSERT_EQ(out, want);
  struct Tramo {
    std::size_t desde, pixeles;
  };
  for (Tramo t : {Tramo{0, 1}, {3, 7}, {1021, 9}, {40000, 13}, {65000, 31}, {5, 33}, {65535, 1}, {100, 1001}}) {
    std::vector<u8> parte(t.pixeles * 4);
    despremultiplicar(std::span(in).subspan(t.desde * 4, t.pixeles * 4), parte);
    EXPECT_TRUE(std::equal(parte.begin(), parte.end(), want.begin() + std::ptrdiff_t(t.desde * 4)))
        << t.pixeles << " pixels from " << t.desde;
  }
  despremultiplicar(in, in);
  EXPECT_EQ(in, want);
}

namespace {

std::vector<u8> uniforme(std::uint32_t w, std::uint32_t h, std::array<u8, 4> px) {
  std::vector<u8> v;
  for (std::uint32_t i = 0; i < w * h; ++i) v.insert(v.end(), px.begin(), px.end());
  return v;
}

// Left half (x < w / 2) one colour, right half the other, in every channel.
std::vector<u8> escalon(std::uint32_t w, std::uint32_t h, u8 izq, u8 der) {
  std::vector<u8> v;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) v.insert(v.end(), 4, x < w / 2 ? izq : der);
  return v;
}

}  // namespace

TEST(Desenfocar, FlatImagesStayFlatAtEverySize) {
  // Edges repeat the outermost pixels, so no blur may pull in transparent black, whichever
  // path the radius takes (sampled kernel, three boxes, boxes far wider than the image).
  const std::array<u8, 4> px{200, 17, 0, 129};
  for (float radio : {0.0f, -3.0f, 2.65e-23f, 1e-45f, 1.0f, 8.0f, 21.0f, 22.0f, 100.0f, 1e30f,
                      std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
    for (auto [w, h] : {std::pair{1u, 1u}, {7u, 3u}, {40u, 90u}}) {
      const auto in = uniforme(w, h, px);
      EXPECT_EQ(desenfocar(in, w, h, radio), in) << "radius " << radio << " on " << w << "x" << h;
    }
  }
  EXPECT_TRUE(desenfocar({}, 0, 5, 3).empty());
}

TEST(Desenfocar, SmallRadiiFollowTheSampledGaussian) {
  // A step edge, blurred along x only: each output is 255 × the kernel weight to its right.
  struct Caso {
    float radio, sigma;
  };
  for (Caso c : {Caso{0, 0.8f}, {2, 1}, {8, 4}, {21, 10.5f}}) {
    const std::uint32_t w = 100, h = 3;
    const auto out = desenfocar(escalon(w, h, 0, 255), w, h, c.radio);
    const int r = int(std::ceil(3 * c.sigma));
    std::vector<double> k;
    double suma = 0;
    for (int i = -r; i <= r; ++i) suma += k.emplace_back(std::exp(-double(i * i) / (2.0 * c.sigma * c.sigma)));
    for (std::uint32_t x = 0; x < w; ++x) {
      double v = 0;
      for (int i = -r; i <= r; ++i)
        if (int(x) + i >= int(w / 2)) v += 255 * k[std::size_t(i + r)] / suma;
      for (std::uint32_t y = 0; y < h; ++y)
        ASSERT_NEAR(out[(y * w + x) * 4], v, 1.0) << "radius " << c.radio << " x " << x;
    }
  }
}

TEST(Desenfocar, WideRadiiStayCloseToTheGaussian) {
  // Three boxes of the same variance: within a few levels of 255 × Φ(d / σ) across the edge,
  // the same along columns as along rows, and symmetric about the edge.
  for (float sigma : {11.0f, 40.0f}) {
    const std::uint32_t w = 400, h = 2;
    const auto out = desenfocar(escalon(w, h, 0, 255), w, h, sigma * 2);
    for (std::uint32_t x = 100; x < 300; ++x) {
      const double d = x + 0.5 - w / 2.0;
      const double want = 255 * 0.5 * std::erfc(-d / (sigma * std::sqrt(2.0)));
      ASSERT_NEAR(out[x * 4 + 1], want, 4.0) << "sigma " << sigma << " x " << x;
      ASSERT_NEAR(int(out[x * 4]) + int(out[(w - 1 - x) * 4]), 255, 1) << "x " << x;
    }
    // The transposed image, blurred along columns.
    std::vector<u8> t;
    for (std::uint32_t y = 0; y < w; ++y)
      for (std::uint32_t x = 0; x < h; ++x) t.insert(t.end(), 4, y < w / 2 ? 0 : 255);
    const auto tout = desenfocar(t, h, w, sigma * 2);
    for (std::uint32_t y = 0; y < w; ++y) ASSERT_NEAR(tout[(y * h) * 4 + 2], out[y * 4 + 2], 1) << "y " << y;
  }
}

TEST(Desenfocar, ChannelsBlurIndependentlyWithoutPremultiplying) {
  // A transparent red pixel next to opaque blue: straight alpha means the red spreads in R
  // even though it had no coverage.
  const std::vector<u8> in{255, 0, 0, 0, 0, 0, 255, 255};
  const auto out = desenfocar(in, 2, 1, 2);
  EXPECT_GT(out[4], 0);
  EXPECT_LT(out[0], 255);
  EXPECT_GT(out[3], 0);
  EXPECT_LT(out[7], 255);
}

TEST(Desenfocar, BandsOnSeveralThreadsGiveTheBytesOfOnePass) {
  // Large enough to be split, with uneven sides, for the sampled kernel and the three boxes.
  const std::uint32_t w = 613, h = 457;
  std::vector<u8> in(std::size_t{w} * h * 4);
  std::uint32_t s = 68;
  for (auto& v : in) v = u8((s = s * 1664525u + 1013904223u) >> 24);
  for (float radio : {5.0f, 80.0f}) {
    std::vector<u8> una;
    {
      const foreign_svg_filtros::filtro::HilosEnEsteHilo uno(1);
      una = desenfocar(in, w, h, radio);
    }
    for (unsigned hilos : {3u, 7u}) {
      const foreign_svg_filtros::filtro::HilosEnEsteHilo varios(hilos);
      EXPECT_EQ(desenfocar(in, w, h, radio), una) << "radius " << radio << ", " << hilos << " threads";
    }
  }
}

namespace {

// The sampled kernel as plain scalar loops: the kernel, the edge-repeating row pass into
// value × 256 in 16 bits and the column pass, summed tap by tap.
std::vector<u8> gauss_escalar(const std::vector<u8>& src, std::size_t w, std::size_t h, float sigma) {
  const int r = int(std::ceil(3.0f * sigma));
  std::vector<float> k(std::size_t(2 * r + 1));
  float suma = 0;
  for (int i = -r; i <= r; ++i) suma += k[std::size_t(i + r)] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
  for (float& v : k) v /= suma;
  const std::size_t fila = w * 4;
  std::vector<std::uint16_t> medio(fila * h);
  std::vector<u8> out(fila * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t j = 0; j < fila; ++j) {
      float acc = 0;
      for (int t = 0; t <= 2 * r; ++t) {
        const auto x = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(j / 4) + t - r, 0, std::ptrdiff_t(w) - 1);
        acc += k[std::size_t(t)] * float(src[y * fila + std::size_t(x) * 4 + j % 4]);
      }
      medio[y * fila + j] = std::uint16_t(std::min(std::max(acc, 0.0f) * 256.0f + 0.5f, 65535.0f));
    }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t j = 0; j < fila; ++j) {
      float acc = 0;
      for (int t = 0; t <= 2 * r; ++t) {
        const auto fy = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y) + t - r, 0, std::ptrdiff_t(h) - 1);
        acc += k[std::size_t(t)] * float(medio[std::size_t(fy) * fila + j]);
      }
      out[y * fila + j] = u8(std::min(std::max(acc / 256.0f, 0.0f) + 0.5f, 255.0f));
    }
  return out;
}

}  // namespace

// The vector sums (eight values a step, with scalar tails on odd widths) give the scalar
// loops' bytes, on one thread and on several.
TEST(Desenfocar, SampledKernelEqualsTheScalarSums) {
  struct Caso {
    std::uint32_t w, h;
    float radio;
  };
  for (const Caso& c : {Caso{1, 9, 2}, Caso{7, 5, 0}, Caso{33, 21, 1}, Caso{65, 3, 8}, Caso{613, 219, 8}, Caso{301, 257, 21}}) {
    std::vector<u8> in(std::size_t{c.w} * c.h * 4);
    std::uint32_t s = c.w * 7 + c.h;
    for (auto& v : in) v = u8((s = s * 1664525u + 1013904223u) >> 24);
    const float sigma = c.radio == 0 ? 0.8f : c.radio * 0.5f;
    const auto esperado = gauss_escalar(in, c.w, c.h, sigma);
    for (unsigned hilos : {1u, 5u}) {
      const foreign_svg_filtros::filtro::HilosEnEsteHilo limite(hilos);
      EXPECT_EQ(desenfocar(in, c.w, c.h, c.radio), esperado) << c.w << "x" << c.h << " radius " << c.radio << ", " << hilos << " threads";
    }
  }
}
