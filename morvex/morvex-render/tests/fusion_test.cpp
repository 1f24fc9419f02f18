// Blend modes, dissolve, adjustment layers and the quantisation, against pixels worked out
// by hand from the formulas (in double precision, away from rounding ties).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <vector>
#include <limits>
#include <string>

#include "doc.hpp"
#include "morvex_core/capa.hpp"
#include "morvex_render/fusion.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;
using morvex_core::OpLocal;

namespace {

// Composes tiny documents, often a single pixel, and compares the resulting bytes with values
// calculated beforehand, so a changed formula shows up as a wrong channel. The mode tests stack
// one layer on another, and this helper drops the alpha bytes so that their tables need list only
// colour. Dissolve and adjustment layers are tested the same way, with opacity, masks and clipping
// added. Other tests skip composition and call the colour formulas, the adjustment step and the
// float-to-byte conversion directly, to reach guards and rounding cases that whole documents
// rarely hit.
std::vector<std::uint8_t> rgb_de(const platform::codecs::RgbaImage& img) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < img.pixels.size(); i += 4)
    out.insert(out.end(), img.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               img.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  return out;
}

}  // namespace

// Three pixels chosen so that every mode takes each of its branches somewhere: backdrop
// channels below and above one half and a quarter, source channels at 0 and 255.
TEST(Modos, OpaqueLayerOverOpaqueBackdrop) {
  const auto fondo = px({{52, 128, 215, 255}, {230, 10, 60, 255}, {90, 170, 250, 255}});
  const auto capa = px({{204, 51, 140, 255}, {20, 240, 100, 255}, {0, 255, 77, 255}});
  // Each row lists the three result pixels one after another, three channels each. For Multiplicar
  // the first channel is 52 · 204 / 255 = 41.6, so 42; for Pantalla it is 255 − 203 · 51 / 255 =
  // 214.4, so 214.
  struct Caso {
    M modo;
    std::vector<std::uint8_t> rgb;
  };
  const Caso casos[] = {
      {M::Normal, {204, 51, 140, 20, 240, 100, 0, 255, 77}},
      {M::Multiplicar, {42, 26, 118, 18, 9, 24, 0, 170, 75}},
      {M::Pantalla, {214, 153, 237, 232, 241, 136, 90, 255, 252}},
      {M::Superponer, {83, 52, 219, 209, 19, 47, 0, 255, 248}},
      {M::Aclarar, {204, 128, 215, 230, 240, 100, 90, 255, 250}},
      {M::Oscurecer, {52, 51, 140, 20, 10, 60, 0, 170, 77}},
      {M::Diferencia, {152, 77, 75, 210, 230, 40, 90, 85, 173}},
      {M::Aditivo, {255, 179, 255, 250, 250, 160, 90, 255, 255}},
      {M::SubExpQuemado, {1, 0, 182, 0, 0, 0, 0, 170, 238}},
      {M::SubLinealQuemado, {1, 0, 100, 0, 0, 0, 0, 170, 72}},
      {M::SobreExpAclarado, {255, 160, 255, 250, 170, 99, 90, 255, 255}},
      {M::LuzFuerte, {174, 51, 219, 36, 226, 47, 0, 255, 151}},
      {M::LuzSuave, {90, 90, 217, 211, 33, 50, 32, 208, 248}},
      {M::LuzViva, {130, 0, 238, 96, 85, 6, 0, 255, 247}},
      {M::LuzLineal, {205, 0, 240, 15, 235, 5, 0, 255, 149}},
      {M::LuzPunto, {153, 102, 215, 40, 225, 60, 0, 255, 154}},
      {M::MezclaDura, {255, 0, 255, 0, 0, 0, 0, 255, 255}},
      {M::Exclusion, {173, 128, 119, 214, 231, 113, 90, 85, 176}},
      {M::Resta, {0, 77, 75, 210, 0, 0, 90, 0, 173}},
      {M::Division, {65, 255, 255, 255, 11, 153, 255, 170, 255}},
      {M::HslTono, {218, 55, 150, 0, 129, 47, 55, 215, 103}},
      {M::HslSaturacion, {56, 127, 209, 230, 10, 60, 87, 171, 255}},
      {M::HslColor, {212, 59, 148, 0, 129, 47, 0, 248, 75}},
      {M::HslLuminosidad, {44, 120, 207, 255, 112, 145, 94, 174, 254}},
      {M::ColorMasOscuro, {204, 51, 140, 230, 10, 60, 90, 170, 250}},
      {M::ColorMasClaro, {52, 128, 215, 20, 240, 100, 0, 255, 77}},
  };
  // Disolver is the one mode left out, as its result depends on a seed; it has tests of its own
  // below. Adding a mode stops the build here until its row is written.
  static_assert(std::size(casos) == morvex_core::kModosFusion - 1);
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(morvex_core::nombre_depuracion(c.modo)));
    Doc doc(3, 1);
    doc.raster(fondo);
    doc.raster(capa, c.modo);
    const auto img = doc.componer();
    EXPECT_EQ(rgb_de(img), c.rgb);
    // Opaque over opaque must stay opaque in every mode, and rgb_de has dropped the alpha that
    // this checks.
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) EXPECT_EQ(img.pixels[i], 255);
  }
}

// Where the backdrop is empty or partly transparent the layer's own colour shows through.
TEST(Modos, PartialAlphaOnEitherSide) {
  struct Caso {
    const char* que;
    M modo;
    morvex_core::Color fuente;
    float opacidad;
    morvex_core::Color fondo;
    morvex_core::Color esperado;
  };
  // Over a half-transparent backdrop, the blend counts only as far as the backdrop covers. In the
  // fourth row, red blends to 200 · 100 / 255 = 78.4, and 0.498 · 200 + 0.502 · 78.4 = 139. Alphas
  // join as a + b − a · b: in the last row 200 · 0.75 = 150 over 60 gives 150 + 60 − 35.3 = 175.
  const Caso casos[] = {
      {"multiply over nothing is not black", M::Multiplicar, {200, 100, 50, 255}, 1, {0, 0, 0, 0}, {200, 100, 50, 255}},
      {"screen over nothing", M::Pantalla, {200, 100, 50, 255}, 1, {0, 0, 0, 0}, {200, 100, 50, 255}},
      {"luminosity over nothing", M::HslLuminosidad, {200, 100, 50, 255}, 1, {0, 0, 0, 0}, {200, 100, 50, 255}},
      {"multiply over a half-transparent backdrop", M::Multiplicar, {200, 100, 50, 255}, 1, {100, 150, 250, 128}, {139, 79, 50, 255}},
      {"half-opaque white over black", M::Normal, {255, 255, 255, 255}, 0.5f, {0, 0, 0, 255}, {128, 128, 128, 255}},
      {"half-transparent multiply", M::Multiplicar, {200, 100, 50, 128}, 1, {100, 150, 250, 255}, {89, 104, 149, 255}},
      {"difference, both partial", M::Diferencia, {200, 100, 50, 200}, 1, {100, 150, 250, 100}, {155, 87, 123, 222}},
      {"colour, both partial, with opacity", M::HslColor, {200, 100, 50, 200}, 0.75f, {100, 150, 250, 60}, {190, 111, 83, 175}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Doc doc(1, 1);
    doc.raster(px({c.fondo}));
    doc.raster(px({c.fuente}), c.modo, c.opacidad);
    EXPECT_EQ(doc.componer().pixels, px({c.esperado}));
  }
}

// A NaN compares false with everything, so an ordinary clamp can let it through and spoil the
// whole pixel. It has to end up as 0, while 2 counts as 1 and −1 as 0.
TEST(Modos, OpacityIsClampedAndNaNDrawsNothing) {
  struct Caso {
    float opacidad;
    morvex_core::Color esperado;
  };
  const Caso casos[] = {
      {2.0f, {255, 255, 255, 255}},
      {-1.0f, {0, 0, 0, 255}},
      {std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 255}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opacidad);
    Doc doc(1, 1);
    doc.solido({0, 0, 0, 255});
    doc.solido({255, 255, 255, 255}, M::Normal, c.opacidad);
    EXPECT_EQ(doc.componer().pixels, px({c.esperado}));
  }
}

TEST(Formulas, NonSeparableHelpers) {
  // Equal channels keep r, g, b order in the sort: g, the later of the two maxima, gets s.
  const Rgb t = set_sat({0.5f, 0.5f, 0.2f}, 0.6f);
  EXPECT_EQ(t[1], 0.6f);
  EXPECT_EQ(t[2], 0.0f);
  // A grey has no spread between its channels to stretch, so it becomes black whatever saturation
  // is asked for, with no division by zero.
  EXPECT_EQ(set_sat({0.3f, 0.3f, 0.3f}, 0.9f), (Rgb{0, 0, 0}));
  // White having luminance 1 means that the three channel weights add up to 1.
  EXPECT_FLOAT_EQ(lum({1, 1, 1}), 1.0f);
  // Saturation is the largest channel minus the smallest, here 0.9 − 0.2.
  EXPECT_FLOAT_EQ(sat({0.2f, 0.9f, 0.5f}), 0.7f);
  // A grey past 1 has nothing to pull towards: it stays finite (no 0/0).
  for (float v : clip_color({1.5f, 1.5f, 1.5f})) EXPECT_EQ(v, 1.5f);
  for (float v : clip_color({-0.5f, -0.5f, -0.5f})) EXPECT_EQ(v, -0.5f);
  // A colour past 1 is pulled back to the cube keeping its luminance.
  const Rgb c = clip_color({1.2f, 0.5f, 0.1f});
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  // The pull towards grey goes through rounded float arithmetic, so luminance is compared within a
  // tolerance.
  EXPECT_NEAR(lum(c), lum({1.2f, 0.5f, 0.1f}), 1e-6);
  // Channel functions at their guards.
  EXPECT_EQ(mezclar_canal(M::SubExpQuemado, 0.0f, 0.7f), 0.0f);
  // The source channel comes first and the backdrop second. A zero source would divide by zero,
  // and the result is fixed at 1, as in the table above where backdrop 90 over source 0 gives 255.
  EXPECT_EQ(mezclar_canal(M::Division, 0.0f, 0.7f), 1.0f);
  // Here the divisor would be 1 − source, which is zero at a source of 1.
  EXPECT_EQ(mezclar_canal(M::SobreExpAclarado, 1.0f, 0.2f), 1.0f);
  // LuzViva dodges with bright sources and burns with dark ones, so it needs the guards of both: 1
  // at a full source and 0 at an empty one.
  EXPECT_EQ(mezclar_canal(M::LuzViva, 1.0f, 0.2f), 1.0f);
  EXPECT_EQ(mezclar_canal(M::LuzViva, 0.0f, 0.7f), 0.0f);
}

TEST(Disolver, PatternFollowsTheSeedAndTheCanvasIndex) {
  // Thresholds of seed 0x0807060504030201 at indices 0…15, worked out by hand:
  // 0.435 0.011 0.794 0.381 0.673 0.011 0.181 0.712 0.914 0.013 0.780 0.856 0.862 0.916 0.457 0.934
  const std::string patron = "1101011001000010";  // alpha 128/255 above the threshold
  // The first and last thresholds are checked directly, so a failure here points at the generator
  // and not at the compositing.
  EXPECT_NEAR(umbral_dissolve(0x0807060504030201ull, 0), 0.4348, 1e-4);
  EXPECT_NEAR(umbral_dissolve(0x0807060504030201ull, 15), 0.9344, 1e-4);

  struct Caso {
    const char* que;
    Reparto reparto;
  };
  // The pattern must not depend on how the canvas is split among windows and threads. Windows of
  // three pixels on rows of four start in the middle of rows, so a threshold taken from the
  // position within the window would show up as a shifted pattern.
  const Caso casos[] = {
      {"one window", {1, 0}},
      {"one pixel per window", {1, 1}},
      {"windows of three pixels, four threads", {4, 3}},
      {"two rows per window", {2, 8}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Doc doc(4, 4);
    doc.solido({10, 20, 30, 255});
    Capa& d = doc.solido({200, 150, 100, 128}, M::Disolver);
    // The thresholds are seeded from the layer's id, so the id has to be fixed for the pattern
    // above to apply.
    d.id = id_fijo(0x0807060504030201ull);
    const auto img = doc.componer(c.reparto);
    for (std::size_t i = 0; i < 16; ++i) {
      // Alpha decides only whether a pixel appears. A covered one takes the layer's colour at full
      // opacity and an uncovered one keeps the backdrop, with no mixture of the two.
      const bool cubierto = patron[i] == '1';
      const morvex_core::Color esperado =
          cubierto ? morvex_core::Color{200, 150, 100, 255} : morvex_core::Color{10, 20, 30, 255};
      EXPECT_EQ(morvex_core::Color({img.pixels[4 * i], img.pixels[4 * i + 1],
                                    img.pixels[4 * i + 2], img.pixels[4 * i + 3]}),
                esperado)
          << "pixel " << i;
    }
  }
}

TEST(Disolver, FullAlphaCoversAllAndZeroNone) {
  // The ends of the range are where the strictness of the comparison matters: chance 1 must beat
  // every threshold and chance 0 none, over 64 · 64 = 4096 pixels. The id is left alone because
  // the result may not depend on the seed.
  for (std::uint8_t alfa : {std::uint8_t{255}, std::uint8_t{0}}) {
    SCOPED_TRACE(int(alfa));
    Doc doc(64, 64);
    doc.solido({200, 150, 100, alfa}, M::Disolver);
    const auto img = doc.componer();
    const morvex_core::Color esperado =
        alfa ? morvex_core::Color{200, 150, 100, 255} : morvex_core::Color{0, 0, 0, 0};
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
      ASSERT_EQ(morvex_core::Color({img.pixels[i], img.pixels[i + 1], img.pixels[i + 2],
                                    img.pixels[i + 3]}),
                esperado);
  }
}

// A clipped dissolve layer is gated by its base: only covered pixels inside the base show.
TEST(Disolver, ClipAndMaskScaleTheChance) {
  Doc doc(4, 1);
  // Together with the mask below, the four pixels go through each pairing of base present or
  // absent with mask open or closed. Only the first has both, so only it can turn white.
  doc.raster(px({{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
  Capa& d = doc.solido({255, 255, 255, 255}, M::Disolver);
  d.clipping = true;
  d.mascara = doc.mascara({255, 0, 255, 0});
  const auto img = doc.componer();
  EXPECT_EQ(img.pixels, px({{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

// Opacity, mask and base coverage multiply into one share h. At a quarter, red is 0.25 · 215 +
// 0.75 · 40 = 83.75, so 84. A mask of 128 at half opacity gives 0.251 and the same bytes.
TEST(Ajustes, MixByOpacityMaskAndClip) {
  struct Caso {
    const char* que;
    float opacidad;
    // No value means that the layer has no mask and applies everywhere, unlike a mask of 0, which
    // hides it completely.
    std::optional<std::uint8_t> mascara;
    morvex_core::Color base;      // the non-clipped layer the adjustment may clip to
    bool clipping;
    morvex_core::Color esperado;  // over an opaque (40, 100, 200) backdrop
  };
  // Inverted (215, 155, 55); at h the result is round(((255 − v) · h + v · (1 − h))).
  const Caso casos[] = {
      {"full", 1.0f, std::nullopt, {0, 0, 0, 0}, false, {215, 155, 55, 255}},
      {"quarter opacity", 0.25f, std::nullopt, {0, 0, 0, 0}, false, {84, 114, 164, 255}},
      {"half mask, half opacity", 0.5f, 128, {0, 0, 0, 0}, false, {84, 114, 164, 255}},
      {"zero opacity", 0.0f, std::nullopt, {0, 0, 0, 0}, false, {40, 100, 200, 255}},
      {"mask zero", 1.0f, 0, {0, 0, 0, 0}, false, {40, 100, 200, 255}},
      {"clipped to an empty base", 1.0f, std::nullopt, {9, 9, 9, 0}, true, {40, 100, 200, 255}},
      {"clipped to a quarter base", 1.0f, std::nullopt, {40, 100, 200, 64}, true, {84, 114, 164, 255}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Doc doc(1, 1);
    doc.solido({40, 100, 200, 255});
    if (c.clipping) doc.raster(px({c.base}));  // the backdrop's colour: it only gives coverage
    Capa& a = doc.ajuste(OpLocal::Invertir{}, c.opacidad);
    a.clipping = c.clipping;
    if (c.mascara) a.mascara = doc.mascara({*c.mascara});
    EXPECT_EQ(doc.componer().pixels, px({c.esperado}));
  }
}

TEST(Ajustes, GeometricOperationsLeaveTheCompositeAlone) {
  const auto fondo = ruido(8 * 4 * 4, 3);
  // Blur and the mirrors need other pixels, and opacity would change alpha. Used as adjustment
  // layers they must do nothing, so each result is compared byte for byte with a document that
  // lacks the adjustment.
  for (const OpLocal& op : {OpLocal{OpLocal::Blur{3}}, OpLocal{OpLocal::Opacidad{0.5f}},
                            OpLocal{OpLocal::EspejarH{}}, OpLocal{OpLocal::EspejarV{}}}) {
    SCOPED_TRACE(op.index());
    Doc doc(8, 4);
    doc.raster(fondo);
    doc.ajuste(op);
    Doc sin(8, 4);
    sin.raster(fondo);
    EXPECT_EQ(doc.componer().pixels, sin.componer().pixels);
  }
}

// The mix uses the unquantised accumulator; alpha never changes.
TEST(Ajustes, AlphaUntouchedAndBaseUnquantised) {
  // Two RGBA pixels, the second fully transparent, so that empty pixels are covered as well.
  std::vector<float> acc = {0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f};
  // If the old value were quantised before mixing, both halves would be 26/255 and the result
  // 0.10196 instead of 0.10098.
  aplicar_ajuste(acc, 2, OpLocal::Brillo{0.0f}, 0.5f, std::nullopt, std::nullopt);
  // Brightness 0 gives back each byte: round(0.1 · 255) = 26, so 26/255 · 0.5 + 0.1 · 0.5.
  EXPECT_FLOAT_EQ(acc[0], 26.0f / 255.0f * 0.5f + 0.1f * 0.5f);
  EXPECT_EQ(acc[3], 0.4f);
  EXPECT_EQ(acc[7], 0.0f);
}

TEST(Cuantizar, ClampRoundHalfAwayNaN) {
  struct Caso {
    float v;
    std::uint8_t b;
  };
  const Caso casos[] = {
      {0.0f, 0},
      {-3.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::infinity(), 255},
      {1.0f, 255},
      {7.0f, 255},
      {0.5f, 128},               // 127.5
      {2.5f / 255.0f, 3},        // 2.5 up, not to even
      {1.4999f / 255.0f, 1},
      {254.6f / 255.0f, 255},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(cuantizar_valor(c.v), c.b) << c.v;
    // The same value also goes through the version for runs, as a run of one.
    EXPECT_EQ(cuantizar(std::vector<float>{c.v}), std::vector<std::uint8_t>{c.b});
  }
}

TEST(Buffers, SolidAndMask) {
  EXPECT_EQ(buffer_solido(2, 1, {1, 2, 3, 4}), px({{1, 2, 3, 4}, {1, 2, 3, 4}}));
  // A mask takes one byte per pixel, so 3 × 2 gives six, where a colour buffer takes four per
  // pixel.
  EXPECT_EQ(buffer_mascara(3, 2, 255), std::vector<std::uint8_t>(6, 255));
  // A side of zero is accepted and gives an empty buffer.
  EXPECT_TRUE(buffer_solido(0, 5, {1, 2, 3, 4}).empty());
}

// The quantisation of a run of values, however it is done, gives each value's own byte: every
// 997th bit pattern of a float (NaNs, infinities, denormals and negatives among them), the
// values around each half step, and runs of every length up to 17 for the tail.
TEST(Cuantizar, ARunGivesEachValuesOwnByte) {
  std::vector<float> v;
  // The counter is 64 bits wide because a 32-bit one could never exceed the limit, and the loop
  // would not end. The step gives about 4.3 million values.
  for (std::uint64_t b = 0; b <= 0xFFFFFFFFull; b += 997) {
    const auto bits = static_cast<std::uint32_t>(b);
    float f;
    // Copying the bytes reinterprets the pattern as a float without breaking the aliasing rules
    // that a pointer cast would.
    std::memcpy(&f, &bits, sizeof f);
    v.push_back(f);
  }
  for (int k = 0; k <= 255; ++k) {
    // This is the point where rounding switches from k to k + 1, so the neighbouring floats on
    // either side must fall on the right bytes. For k = 255 it lies above 1 and checks the clamp
    // instead.
    const float medio = (float(k) + 0.5f) / 255.0f;
    for (float f : {medio, std::nextafter(medio, 0.0f), std::nextafter(medio, 2.0f), float(k) / 255.0f})
      v.push_back(f);
  }
  for (float f : {0.0f, -0.0f, 1.0f, std::nextafter(1.0f, 0.0f), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::denorm_min()})
    v.push_back(f);
  const auto q = morvex_render::cuantizar(v);
  ASSERT_EQ(q.size(), v.size());
  // The one-value function is the reference here, since the previous Cuantizar test checks it
  // against values worked out by hand.
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(q[i], morvex_render::cuantizar_valor(v[i])) << v[i];
  for (std::size_t n = 0; n <= 17; ++n) {
    // The span borrows v's memory, so v must not grow from here on.
    const std::span<const float> tramo(v.data() + 1000, n);
    const auto t = morvex_render::cuantizar(tramo);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(t[i], morvex_render::cuantizar_valor(tramo[i]));
  }
}
