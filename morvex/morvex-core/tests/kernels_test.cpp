/*
 * Checks the colour kernels and the curve tables on RGBA byte buffers changed in place. Small
 * helpers build the input: a ramp of 256 pixels, the identity table and a table made from a list
 * of points. The tests run ajustar_rgb_inplace on a buffer and compare it with worked values, with
 * a copy taken before or with the table from lut_curva. Saturation is also held against
 * saturacion_escalar over the whole 24-bit colour space.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "morvex_core/pixel.hpp"

using namespace morvex_core;
using namespace morvex_core::pixel;

namespace {
// Each of the four channels takes every byte value exactly once over the 256 pixels: 7 is odd, so
// i * 7 modulo 256 never repeats, and neither does the XOR. The buffer is 1024 bytes long.
std::vector<std::uint8_t> rampa() {
  std::vector<std::uint8_t> v;
  for (int i = 0; i < 256; ++i) {
    v.push_back(static_cast<std::uint8_t>(i));
    v.push_back(static_cast<std::uint8_t>(255 - i));
    v.push_back(static_cast<std::uint8_t>((i * 7) & 255));
    v.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
  }
  return v;
}
std::array<std::uint8_t, 256> identidad() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  return t;
}
// Takes a vector so that callers can pass a braced list of points, {} included.
std::array<std::uint8_t, 256> tabla(std::vector<PuntoCurva> p) { return lut_curva(p); }
}  // namespace

TEST(Kernels, ColourCasesAnswerTrueGeometricOnesLeaveTheBuffer) {
  const OpLocal colour[] = {OpLocal::Invertir{}, OpLocal::Brillo{0.1f}, OpLocal::Contraste{2},
                            OpLocal::Niveles{0, 1, 1}, OpLocal::Saturacion{0.5f}, OpLocal::Tonalidad{30},
                            OpLocal::curvas_identidad()};
  const OpLocal geometric[] = {OpLocal::Blur{3}, OpLocal::Opacidad{0.5f}, OpLocal::EspejarH{}, OpLocal::EspejarV{}};
  for (const auto& op : colour) {
    std::vector<std::uint8_t> vacio;
    // The answer depends on the kind of operation, so it is true even with no pixel to change.
    EXPECT_TRUE(ajustar_rgb_inplace(op, vacio));
    auto buf = rampa();
    buf.push_back(7);
    buf.push_back(9);  // a partial pixel stays as it was
    auto antes = buf;
    EXPECT_TRUE(ajustar_rgb_inplace(op, buf));
    for (std::size_t i = 3; i < 1024; i += 4) ASSERT_EQ(buf[i], antes[i]) << "alpha changed";
    EXPECT_EQ(buf[1024], 7);
    EXPECT_EQ(buf[1025], 9);
  }
  for (const auto& op : geometric) {
    auto buf = rampa();
    auto antes = buf;
    EXPECT_FALSE(ajustar_rgb_inplace(op, buf));
    EXPECT_EQ(buf, antes);
  }
}

TEST(Kernels, PerChannelExamples) {
  struct Caso {
    const char* nombre;
    OpLocal op;
    std::uint8_t in, out;
  };
  // The threshold rows put the second level below the first, which makes a hard step at 0.5:
  // 127/255 = 0.498 falls to 0 and 128/255 = 0.502 goes to 255. Contrast 0 flattens to 0.5 · 255 =
  // 127.5, rounded up to 128.
  const Caso casos[] = {
      {"invert", OpLocal::Invertir{}, 10, 245},
      {"brightness 0 identity", OpLocal::Brillo{0}, 77, 77},
      {"brightness +0.25", OpLocal::Brillo{0.25f}, 60, 124},  // (60/255 + 0.25) · 255 = 123.75
      {"brightness clamps", OpLocal::Brillo{2}, 1, 255},
      {"contrast 1 identity", OpLocal::Contraste{1}, 201, 201},
      {"contrast 0 gives 128", OpLocal::Contraste{0}, 3, 128},
      {"contrast 2", OpLocal::Contraste{2}, 60, 0},
      {"levels identity", OpLocal::Niveles{0, 1, 1}, 150, 150},
      {"levels gamma 0 is gamma 1", OpLocal::Niveles{0, 1, 0}, 150, 150},
      {"levels threshold below", OpLocal::Niveles{0.5f, 0.2f, 1}, 127, 0},
      {"levels threshold above", OpLocal::Niveles{0.5f, 0.2f, 1}, 128, 255},
      {"levels gamma 2", OpLocal::Niveles{0, 1, 2}, 64, 128},  // sqrt(0.25098) = 0.50098 → 127.75 → 128
      {"brightness NaN", OpLocal::Brillo{std::numeric_limits<float>::quiet_NaN()}, 100, 0},
  };
  for (const auto& c : casos) {
    std::vector<std::uint8_t> px{c.in, c.in, c.in, 255};
    ajustar_rgb_inplace(c.op, px);
    EXPECT_EQ(px[0], c.out) << c.nombre;
    EXPECT_EQ(px[1], c.out) << c.nombre;
  }
}

TEST(Kernels, HslExamplesAndGreysStayGrey) {
  // Red is in the lowest byte of the packed result. With saturation 0 the hue 0.37 has no effect,
  // and lightness 0.5 gives 127.5, rounded to 0x80.
  EXPECT_EQ(hsl_a_rgb(0, 1, 0.5f), 0x0000FFu);
  EXPECT_EQ(hsl_a_rgb(0.37f, 0, 0.5f), 0x808080u);
  EXPECT_EQ(hsl_a_rgb(1.0f / 3.0f, 1, 0.5f), 0x00FF00u);
  for (const OpLocal& op : {OpLocal{OpLocal::Saturacion{3}}, OpLocal{OpLocal::Tonalidad{90}}}) {
    std::vector<std::uint8_t> gris{90, 90, 90, 255, 0, 0, 0, 0, 255, 255, 255, 1};
    auto antes = gris;
    ajustar_rgb_inplace(op, gris);
    EXPECT_EQ(gris, antes);
  }
  // A hue turn of ±360° leaves colours where they were (up to one step of rounding).
  for (float g : {360.f, -360.f}) {
    auto buf = rampa();
    auto antes = buf;
    ajustar_rgb_inplace(OpLocal::Tonalidad{g}, buf);
    for (std::size_t i = 0; i < buf.size(); ++i) EXPECT_NEAR(buf[i], antes[i], 1) << i;
  }
  std::vector<std::uint8_t> rojo{255, 0, 0, 255};
  ajustar_rgb_inplace(OpLocal::Tonalidad{120}, rojo);
  EXPECT_EQ(rojo, (std::vector<std::uint8_t>{0, 255, 0, 255}));
  std::vector<std::uint8_t> sat{200, 100, 100, 255};
  // Saturation 0 leaves the HSL lightness, (200 + 100) / 2 = 150, and not the channel mean of 133.
  ajustar_rgb_inplace(OpLocal::Saturacion{0}, sat);
  EXPECT_EQ(sat, (std::vector<std::uint8_t>{150, 150, 150, 255}));
}

// The eight-lane saturation against the pixel-at-a-time loop, byte for byte: every RGB colour
// (each with its own alpha, kept), under factors that grey, keep, raise, saturate past the edge,
// and the odd ones (negative, infinite, NaN) the scalar comparisons let through; a length that
// leaves a tail of whole pixels and a partial pixel after them.
TEST(Kernels, SaturationOfEveryColourEqualsThePixelAtATimeLoop) {
  constexpr std::size_t kColores = std::size_t{1} << 24;
  // Five whole pixels and three loose bytes follow the 2^24 colours; 2^24 is a multiple of 8, so
  // those five cannot fill a block of eight lanes.
  std::vector<std::uint8_t> todos(kColores * 4 + 5 * 4 + 3);
  for (std::size_t c = 0; c < kColores + 5; ++c) {
    const std::size_t k = c % kColores;
    todos[4 * c] = static_cast<std::uint8_t>(k), todos[4 * c + 1] = static_cast<std::uint8_t>(k >> 8);
    todos[4 * c + 2] = static_cast<std::uint8_t>(k >> 16), todos[4 * c + 3] = static_cast<std::uint8_t>(k * 31 + 7);
  }
  for (std::size_t j = kColores * 4 + 20; j < todos.size(); ++j) todos[j] = static_cast<std::uint8_t>(j);
  for (const float f : {0.0f, 0.5f, 1.0f, 1.4f, 3.0f, -0.5f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()}) {
    auto rapido = todos, referencia = todos;
    ajustar_rgb_inplace(OpLocal::Saturacion{f}, rapido);
    saturacion_escalar(referencia, f);
    // Mismatches are counted and checked once per factor, because an expectation for each of some
    // 67 million bytes would be slow and would flood the output on failure; primero keeps the
    // first mismatch only.
    std::size_t distintos = 0, primero = 0;
    for (std::size_t j = 0; j < rapido.size(); ++j)
      if (rapido[j] != referencia[j] && distintos++ == 0) primero = j;
    EXPECT_EQ(distintos, 0u) << "factor " << f << ", first at byte " << primero;
  }
}

TEST(LutCurva, Tables) {
  std::array<std::uint8_t, 256> invertida{};
  for (int i = 0; i < 256; ++i) invertida[i] = static_cast<std::uint8_t>(255 - i);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Caso {
    const char* nombre;
    std::vector<PuntoCurva> puntos;
    std::array<std::uint8_t, 256> esperado;
  };
  // Fewer than two distinct x values give the identity: in the third row -1 clamps to 0, so both
  // points share x = 0. In the near-duplicate row the second point is dropped; were it to replace
  // the first, the table would no longer start at 255.
  const Caso casos[] = {
      {"none", {}, identidad()},
      {"one", {{0.3f, 0.9f}}, identidad()},
      {"same x after clamping", {{-1, 0}, {0, 1}}, identidad()},
      {"diagonal", {{0, 0}, {1, 1}}, identidad()},
      {"inverted", {{0, 1}, {1, 0}}, invertida},
      {"out of order", {{1, 0}, {0, 1}}, invertida},
      {"clamped (-1,2) acts as (0,1)", {{-1, 2}, {1, 0}}, invertida},
      {"near-duplicate x: first in sorted order counts", {{0, 1}, {0.0000005f, 0}, {1, 0}}, invertida},
      {"NaN point counts as (0,0)", {{nan, nan}, {1, 1}}, identidad()},
  };
  for (const auto& c : casos) EXPECT_EQ(tabla(c.puntos), c.esperado) << c.nombre;

  auto meseta = tabla({{0.5f, 0.2f}, {1, 1}});
  for (int i = 0; i <= 127; ++i) EXPECT_EQ(meseta[i], 51) << i;  // 0.2 · 255 = 51
  // 128/255 = 0.502 is just past the point at 0.5, and the slope of 0.8 / 0.5 = 1.6 lifts it to
  // about 51.8, which rounds to 52.
  EXPECT_GT(meseta[128], 51);
  // An S curve stays monotone (Fritsch–Carlson) and passes through its points.
  auto s = tabla({{0, 0}, {0.25f, 0.1f}, {0.75f, 0.9f}, {1, 1}});
  for (int i = 1; i < 256; ++i) EXPECT_GE(s[i], s[i - 1]) << i;
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[255], 255);
}

TEST(LutCurva, CurvesKernelIndexesTheTable) {
  auto buf = rampa();
  auto t = tabla({{0, 1}, {1, 0}});
  auto antes = buf;
  // The points must be the same as those given to tabla above, since that table is the expected
  // answer.
  ajustar_rgb_inplace(OpLocal::Curvas{{{0, 1}, {1, 0}}}, buf);
  for (std::size_t i = 0; i < buf.size(); i += 4)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(buf[i + c], t[antes[i + c]]);
}
