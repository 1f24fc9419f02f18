// Burn, dodge, divide and vivid light where backdrop and top reach black and white, against
// the W3C formulas worked in double precision: the channel function, the reference loop and
// the fast loops (which must also agree with the reference bit for bit), at several alphas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "doc.hpp"
#include "interno.hpp"
#include "morvex_render/fusion.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;

namespace {

// Burn, dodge and divide test the backdrop's edge first: burn keeps white, dodge keeps black,
// 0 / 0 is 0. Vivid light tests its top's edge first: a black or white top gives black or white.
double quemar(double s, double d) { return d == 1.0 ? 1.0 : s == 0.0 ? 0.0 : 1.0 - std::min(1.0, (1.0 - d) / s); }
double sobreexponer(double s, double d) { return d == 0.0 ? 0.0 : s == 1.0 ? 1.0 : std::min(1.0, d / (1.0 - s)); }
double luz_viva(double s, double d) {
  if (s < 0.5) {
    const double t = 2.0 * s;
    return t <= kEps ? 0.0 : std::clamp(1.0 - (1.0 - d) / t, 0.0, 1.0);
  }
  const double t = 2.0 * s - 1.0;
  return t >= 1.0 - kEps ? 1.0 : std::clamp(d / (1.0 - t), 0.0, 1.0);
}
double w3c(M modo, double s, double d) {
  switch (modo) {
    case M::SubExpQuemado: return quemar(s, d);
    case M::SobreExpAclarado: return sobreexponer(s, d);
    case M::Division: return d == 0.0 ? 0.0 : s == 0.0 ? 1.0 : std::min(1.0, d / s);
    case M::LuzViva: return luz_viva(s, d);
    default: return -1.0;
  }
}

// One channel of a layer of alpha sa over a backdrop of alpha da (W3C: over a transparent
// backdrop the layer's own colour shows).
double compuesto(M modo, double s, double d, double sa, double da) {
  const double out_a = (1.0 - sa) * da + sa;
  if (out_a <= kEps) return 0.0;
  const double b = (1.0 - da) * s + da * w3c(modo, s, d);
  return (b * sa + d * da * (1.0 - sa)) / out_a;
}

constexpr M kModos[] = {M::SubExpQuemado, M::SobreExpAclarado, M::Division, M::LuzViva};
constexpr float kBordes[] = {0.0f, kEps, 0.5f, 1.0f - kEps, 1.0f};
constexpr std::uint8_t kBytes[] = {0, 1, 128, 254, 255};

std::string nombre(M modo) { return std::string(morvex_core::nombre_depuracion(modo)); }
// Enough digits to tell ε from 0 and 1 − ε from 1.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

}  // namespace

TEST(Bordes, TheChannelFunctionTestsEachModesEdgeInItsOrder) {
  for (M modo : kModos)
    for (float s : kBordes)
      for (float d : kBordes) {
        SCOPED_TRACE(nombre(modo) + " s=" + num(s) + " d=" + num(d));
        EXPECT_NEAR(mezclar_canal(modo, s, d), w3c(modo, s, d), 1e-6);
      }
}

// Every (top, backdrop) pair in every channel position, under source and backdrop alphas from
// nothing to opaque and two opacities; float tops (a group's accumulator reaches ε) and byte
// tops. 25 pairs × 12 alpha pairs: more pixels than one chunk of the fast loop.
TEST(Bordes, ReferenceAndFastLoopsFollowTheFormulasAtEveryAlpha) {
  const float alfas_fuente[] = {1.0f, 0.5f, kEps, 0.0f};
  const float alfas_fondo[] = {1.0f, 0.5f, 0.0f};
  constexpr std::size_t kPares = std::size(kBordes) * std::size(kBordes);
  const std::size_t n = kPares * std::size(alfas_fuente) * std::size(alfas_fondo);
  const Ventana v{0, 0, static_cast<std::uint32_t>(n), 1, static_cast<std::uint32_t>(n), 1};
  // Pixel i, channel k: pair (i + 9k) mod 25, so each channel meets every pair.
  auto par = [&](std::size_t i, int k) { return (i + 9 * static_cast<std::size_t>(k)) % kPares; };
  for (bool con_bytes : {false, true}) {
    std::vector<float> fondo(n * 4), fuente(n * 4), sa(n), da(n);
    std::vector<std::uint8_t> bytes(n * 4);
    std::vector<double> s_de(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = i / kPares;
      sa[i] = alfas_fuente[a % std::size(alfas_fuente)];
      da[i] = alfas_fondo[a / std::size(alfas_fuente)];
      for (int k = 0; k < 3; ++k) {
        const std::size_t p = par(i, k);
        fondo[4 * i + k] = kBordes[p % std::size(kBordes)];
        fuente[4 * i + k] = kBordes[p / std::size(kBordes)];
        bytes[4 * i + k] = kBytes[p / std::size(kBytes)];
        s_de[4 * i + k] = con_bytes ? bytes[4 * i + k] / 255.0 : fuente[4 * i + k];
      }
      fondo[4 * i + 3] = da[i];
      fuente[4 * i + 3] = sa[i];
      // A byte alpha cannot be ε; the nearest step stands in for it.
      bytes[4 * i + 3] = sa[i] == 0.0f ? 0 : sa[i] == kEps ? 1 : static_cast<std::uint8_t>(std::lround(sa[i] * 255.0f));
      if (con_bytes) sa[i] = static_cast<float>(bytes[4 * i + 3]) / 255.0f;
    }
    for (M modo : kModos)
      for (float op : {1.0f, 0.6f}) {
        SCOPED_TRACE(nombre(modo) + " op=" + std::to_string(op) + (con_bytes ? " bytes" : " floats"));
        Capa capa = Capa::raster("c", Digest{});
        capa.modo = modo;
        capa.opacidad = op;
        auto rapido = fondo, lento = fondo;
        std::vector<float> cob_r(n), cob_l(n);
        const std::uint8_t* b8 = con_bytes ? bytes.data() : nullptr;
        const float* bf = con_bytes ? nullptr : fuente.data();
        interno::fundir(rapido, v, b8, bf, capa, nullptr, nullptr, cob_r.data());
        interno::fundir_referencia(lento, v, b8, bf, capa, nullptr, nullptr, cob_l.data());
        for (std::size_t i = 0; i < n; ++i)
          for (int k = 0; k < 3; ++k) {
            const double esperado =
                compuesto(modo, s_de[4 * i + k], fondo[4 * i + k], double{sa[i]} * op, da[i]);
            ASSERT_NEAR(lento[4 * i + k], esperado, 2e-6)
                << "pixel " << i << " channel " << k << ": s=" << s_de[4 * i + k] << " d=" << fondo[4 * i + k]
                << " sa=" << sa[i] * op << " da=" << da[i];
          }
        EXPECT_EQ(std::memcmp(rapido.data(), lento.data(), n * 4 * sizeof(float)), 0)
            << "the fast loop left other bits than the reference";
        EXPECT_EQ(std::memcmp(cob_r.data(), cob_l.data(), n * sizeof(float)), 0);
      }
  }
}

// The picture the issue was about, through the whole compositor: a black burn stroke on white
// paper leaves it white, a white dodge on black leaves it black, and black divided by black is
// black; vivid light, which tests its top first, turns white paper black under a black top and
// black paper white under a white one.
TEST(Bordes, BlackAndWhitePaperKeepTheirColour) {
  struct Caso {
    M modo;
    Color papel, trazo, esperado;
  };
  const Caso casos[] = {
      {M::SubExpQuemado, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
      {M::SobreExpAclarado, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}},
      {M::Division, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {M::LuzViva, {255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {M::LuzViva, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      // Red over blue: each channel takes its top's edge.
      {M::LuzViva, {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},
      // Away from the backdrop's edge the top's edge still rules.
      {M::SubExpQuemado, {254, 128, 1, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {M::SobreExpAclarado, {254, 128, 1, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {M::Division, {254, 128, 1, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(nombre(c.modo));
    Doc doc(2, 1);
    doc.solido(c.papel);
    doc.solido(c.trazo, c.modo);
    EXPECT_EQ(doc.componer().pixels, px({c.esperado, c.esperado}));
  }
}
