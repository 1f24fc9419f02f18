// The free transform's plain and vector loops, on one thread and in bands, against the
// reference pass, byte for byte.
#include "transformar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "referencias.hpp"

namespace {

using morvex_paint::detalle::ViaAfin;

struct Matriz {
  const char* nombre;
  // The pivot as a fraction of the size plus an offset in pixels, so one row serves every size.
  double fx, fy, ox, oy;
  double sx, sy, angulo, tx, ty;
};

constexpr double kPi = std::numbers::pi;
const double kNan = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();

// The interface has no shear of its own: an anisotropic scale under a turn slants the image
// against the pixel grid, which is what a shear asks of the sampler.
const Matriz kMatrices[] = {
    {"identidad", 0.5, 0.5, 0, 0, 1, 1, 0, 0, 0},
    {"identidad_pivote_raro", 0, 0, 7.3, -2.9, 1, 1, 0, 0, 0},
    {"traslacion_entera", 0.5, 0.5, 0, 0, 1, 1, 0, 3, -2},
    {"traslacion_media", 0.5, 0.5, 0, 0, 1, 1, 0, 0.5, 0.5},
    {"traslacion_fraccionaria", 0.5, 0.5, 0, 0, 1, 1, 0, -1.75, 2.125},
    {"traslacion_fuera", 0.5, 0.5, 0, 0, 1, 1, 0, 5000, 0},
    {"escala_arriba", 0.5, 0.5, 0, 0, 2.5, 1.5, 0, 0, 0},
    {"escala_abajo", 0.5, 0.5, 0, 0, 0.3, 0.7, 0, 0.25, 0},
    {"escala_enorme", 0.3, 0.6, 0, 0, 1e6, 3e5, 0, 0, 0},
    {"espejo_x", 0.5, 0.5, 0, 0, -1, 1, 0, 0, 0},
    {"espejo_y", 0.5, 0.5, 0.5, 0, 1, -1, 0, 0, 0},
    {"espejo_ambos_girado", 0.5, 0.5, 0, 0, -1.2, -0.8, 0.4, 1, 1},
    {"cuarto_de_vuelta", 0.5, 0.5, 0, 0, 1, 1, kPi / 2, 0, 0},
    {"cuarto_de_vuelta_atras", 0.5, 0.5, 0, 0, 1, 1, -kPi / 2, 0.5, 0},
    {"media_vuelta", 0.5, 0.5, 0, 0, 1, 1, kPi, 0, 0},
    {"giro_arbitrario", 0.5, 0.5, 0, 0, 1, 1, 0.3, 0, 0},
    {"giro_minimo", 0.5, 0.5, 0, 0, 1, 1, 1e-9, 0, 0},
    {"giro_escala_traslacion", 0.2, 0.7, 1.5, 0, 1.3, 0.9, 2.1, -3.3, 4.4},
    {"inclinado", 0.5, 0.5, 0, 0, 3, 0.4, 0.7, 0, 0},
    {"escala_cero", 0.5, 0.5, 0, 0, 0, 1, 0, 0, 0},
    {"escala_casi_cero", 0.5, 0.5, 0, 0, 1e-9, -1e-9, 0.5, 0, 0},
    {"casi_singular", 0.5, 0.5, 0, 0, 0.0011, 900, 0.1, 0, 0},
    {"angulo_nan", 0.5, 0.5, 0, 0, 1, 1, kNan, 0, 0},
    {"escala_nan", 0.5, 0.5, 0, 0, kNan, 1, 0, 0, 0},
    {"traslacion_infinita", 0.5, 0.5, 0, 0, 1, 1, 0, kInf, 0},
    {"traslacion_gigante", 0.5, 0.5, 0, 0, 1, 1, 0, 1e300, -1e300},
    {"escalas_extremas", 0.5, 0.5, 0, 0, 1e-300, 1e300, 0, 0, 0},
};

// Random pixels (every alpha), a wholly opaque white one (bilinear sums at the 255 edge), and
// opaque rectangles with soft edges in a clear field.
Bytes fuente(int tipo, std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
  const std::size_t n = std::size_t{w} * h * 4;
  if (tipo == 0) return prueba::aleatorios(rng, n);
  if (tipo == 1) return Bytes(n, 255);
  Bytes b(n, 0);
  for (std::uint32_t y = h / 4; y < h - h / 4; ++y)
    for (std::uint32_t x = w / 5; x < w - w / 5; ++x) {
      std::uint8_t* p = b.data() + (std::size_t{y} * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 3), p[1] = static_cast<std::uint8_t>(y * 5), p[2] = 128;
      p[3] = (x + y) % 3 == 0 ? 255 : static_cast<std::uint8_t>(x * 7 + y);
    }
  return b;
}

// The first byte where two buffers differ, to say where a mismatch is rather than print both.
std::string diferencia(const Bytes& a, const Bytes& b, std::uint32_t w) {
  if (a.size() != b.size()) return "longitudes " + std::to_string(a.size()) + " y " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "pixel (" + std::to_string(i / 4 % w) + ", " + std::to_string(i / 4 / w) + ") canal " +
             std::to_string(i % 4) + ": " + std::to_string(a[i]) + " y " + std::to_string(b[i]);
  return {};
}

// Every matrix on every size and source, by both loops on one thread and on eight; 613 × 449 is
// large enough to be split in bands (uneven ones), the others are one band with a tail of
// pixels past the last group of four (or no group at all).
TEST(TransformarAfin, BucleVectorialYEnBandasComoLaReferencia) {
  std::mt19937 rng(7);
  const std::pair<std::uint32_t, std::uint32_t> tamanos[] = {{1, 1}, {3, 7}, {7, 3}, {4, 2}, {257, 129}, {1000, 3}, {613, 449}};
  for (const auto& [w, h] : tamanos)
    for (int tipo = 0; tipo < 3; ++tipo) {
      const Bytes b = fuente(tipo, w, h, rng);
      for (const Matriz& mz : kMatrices) {
        const double cx = mz.fx * w + mz.ox, cy = mz.fy * h + mz.oy;
        const Bytes ref = prueba::transformar_afin_referencia(b, w, h, cx, cy, mz.sx, mz.sy, mz.angulo, mz.tx, mz.ty);
        for (const ViaAfin via : {ViaAfin::escalar, ViaAfin::avx2})
          for (const unsigned hilos : {1u, 8u}) {
            const morvex_paint::HilosEnBandas tope(hilos);
            const Bytes t = morvex_paint::detalle::transformar_afin_por(
                via, b, w, h, {cx, cy, mz.sx, mz.sy, mz.angulo, mz.tx, mz.ty});
            EXPECT_EQ(diferencia(t, ref, w), "")
                << mz.nombre << " " << w << "x" << h << " fuente " << tipo << " via " << int(via) << " hilos " << hilos;
          }
        // The public entry takes the vector loop where it can.
        EXPECT_EQ(diferencia(morvex_paint::transformar_afin(b, w, h, cx, cy, mz.sx, mz.sy, mz.angulo, mz.tx, mz.ty), ref, w),
                  "")
            << mz.nombre << " " << w << "x" << h;
      }
    }
}

// Random matrices near the ones a drag makes (small turns, scales round 1, fractional moves) on
// a size whose rows end in a partial group, against the reference.
TEST(TransformarAfin, MatricesAleatoriasComoLaReferencia) {
  std::mt19937 rng(11);
  const std::uint32_t w = 131, h = 67;
  const Bytes b = prueba::aleatorios(rng, std::size_t{w} * h * 4);
  std::uniform_real_distribution<double> angulo(-4, 4), escala(-3, 3), mover(-80, 80), pivote(-10, 140);
  for (int i = 0; i < 200; ++i) {
    const double cx = pivote(rng), cy = pivote(rng), sx = escala(rng), sy = escala(rng), a = angulo(rng),
                 tx = mover(rng), ty = mover(rng);
    const Bytes ref = prueba::transformar_afin_referencia(b, w, h, cx, cy, sx, sy, a, tx, ty);
    const Bytes t = morvex_paint::detalle::transformar_afin_por(ViaAfin::avx2, b, w, h, {cx, cy, sx, sy, a, tx, ty});
    EXPECT_EQ(diferencia(t, ref, w), "") << cx << " " << cy << " " << sx << " " << sy << " " << a << " " << tx << " "
                                         << ty;
  }
}

// A random patch (alpha zero among its pixels, colour kept) at [x0, x1) × [y0, y1) of a clear
// field, and the box every byte other than zero falls in, found the plain way.
Bytes parche(std::uint32_t w, std::uint32_t h, const morvex_paint::CajaPx& r, std::mt19937& rng) {
  Bytes b(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = r.y0; y < r.y1; ++y)
    for (std::uint32_t x = r.x0; x < r.x1; ++x) {
      std::uint8_t* p = b.data() + (std::size_t{y} * w + x) * 4;
      for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(rng());
      if ((x + y) % 4 == 0) p[3] = 0;
    }
  return b;
}

morvex_paint::CajaPx caja_a_mano(const Bytes& b, std::uint32_t w, std::uint32_t h) {
  morvex_paint::CajaPx r{w, h, 0, 0};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = b.data() + (std::size_t{y} * w + x) * 4;
      if ((p[0] | p[1] | p[2] | p[3]) == 0) continue;
      r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x + 1), std::max(r.y1, y + 1)};
    }
  return r.vacia() ? morvex_paint::CajaPx{} : r;
}

// The window resampled in place over any other bytes: inside the reach of a patch every byte is
// the full pass's, outside it the full pass gives only zeros and the old bytes stay. Every
// matrix, patches inside, on the edges, of one pixel and none, both loops on one and eight
// threads; 613 × 449 is split in uneven bands.
TEST(TransformarAfin, EnSitioDentroDelAlcanceComoElPasoEntero) {
  using morvex_paint::CajaPx;
  std::mt19937 rng(5);
  struct Caso {
    std::uint32_t w, h;
    CajaPx r;
  };
  const Caso casos[] = {{7, 3, {1, 1, 5, 2}},         {257, 129, {40, 30, 200, 100}}, {257, 129, {0, 0, 13, 129}},
                        {257, 129, {250, 120, 257, 129}}, {613, 449, {100, 50, 611, 300}}, {613, 449, {300, 200, 301, 201}},
                        {613, 449, {0, 0, 0, 0}},         {1000, 3, {0, 0, 1000, 3}}};
  for (const Caso& k : casos) {
    const Bytes b = parche(k.w, k.h, k.r, rng);
    const CajaPx caja = morvex_paint::caja_no_nula(b, k.w, k.h);
    ASSERT_EQ(caja, caja_a_mano(b, k.w, k.h)) << k.w << "x" << k.h;
    for (const Matriz& mz : kMatrices) {
      const double cx = mz.fx * k.w + mz.ox, cy = mz.fy * k.h + mz.oy;
      const Bytes ref = morvex_paint::transformar_afin(b, k.w, k.h, cx, cy, mz.sx, mz.sy, mz.angulo, mz.tx, mz.ty);
      const CajaPx alcance =
          morvex_paint::alcance_afin(caja, k.w, k.h, {cx, cy, mz.sx, mz.sy, mz.angulo, mz.tx, mz.ty});
      ASSERT_LE(alcance.x1, k.w);
      ASSERT_LE(alcance.y1, k.h);
      Bytes esperado(ref.size(), 0x5A);
      for (std::uint32_t y = 0; y < k.h; ++y)
        for (std::uint32_t x = 0; x < k.w; ++x) {
          const std::size_t i = (std::size_t{y} * k.w + x) * 4;
          const bool dentro = x >= alcance.x0 && x < alcance.x1 && y >= alcance.y0 && y < alcance.y1;
          if (dentro) std::copy_n(ref.begin() + i, 4, esperado.begin() + i);
          else if ((ref[i] | ref[i + 1] | ref[i + 2] | ref[i + 3]) != 0)
            ADD_FAILURE() << mz.nombre << " " << k.w << "x" << k.h << ": (" << x << ", " << y << ") fuera del alcance";
        }
      for (const ViaAfin via : {ViaAfin::escalar, ViaAfin::avx2})
        for (const unsigned hilos : {1u, 8u}) {
          const morvex_paint::HilosEnBandas tope(hilos);
          Bytes t(ref.size(), 0x5A);
          morvex_paint::detalle::transformar_afin_en_por(via, b, t, k.w, k.h, alcance,
                                                         {cx, cy, mz.sx, mz.sy, mz.angulo, mz.tx, mz.ty});
          EXPECT_EQ(diferencia(t, esperado, k.w), "")
              << mz.nombre << " " << k.w << "x" << k.h << " via " << int(via) << " hilos " << hilos;
        }
    }
  }
}

// Random drag-like matrices on a patch: the full pass is zero outside the reach and the window
// in place gives its bytes inside.
TEST(TransformarAfin, AlcanceDeMatricesAleatorias) {
  std::mt19937 rng(13);
  const std::uint32_t w = 131, h = 67;
  const Bytes b = parche(w, h, {20, 10, 97, 55}, rng);
  const auto caja = morvex_paint::caja_no_nula(b, w, h);
  std::uniform_real_distribution<double> angulo(-4, 4), escala(-3, 3), mover(-80, 80), pivote(-10, 140);
  for (int i = 0; i < 200; ++i) {
    const double cx = pivote(rng), cy = pivote(rng), sx = escala(rng), sy = escala(rng), a = angulo(rng),
                 tx = mover(rng), ty = mover(rng);
    const Bytes ref = morvex_paint::transformar_afin(b, w, h, cx, cy, sx, sy, a, tx, ty);
    const auto alcance = morvex_paint::alcance_afin(caja, w, h, {cx, cy, sx, sy, a, tx, ty});
    Bytes t(ref.size(), 0);
    morvex_paint::transformar_afin_en(b, t, w, h, alcance, {cx, cy, sx, sy, a, tx, ty});
    EXPECT_EQ(diferencia(t, ref, w), "") << cx << " " << cy << " " << sx << " " << sy << " " << a << " " << tx << " "
                                         << ty;
  }
}

// Sizes that do not match leave the output alone.
TEST(TransformarAfin, EnSitioConTamanosMalosNoToca) {
  const Bytes b(3 * 2 * 4, 9);
  Bytes corto(3 * 2 * 4 - 1, 7), bien(3 * 2 * 4, 7);
  morvex_paint::transformar_afin_en(b, corto, 3, 2, {0, 0, 3, 2}, {1, 1, 1, 1, 0, 0, 0});
  EXPECT_EQ(corto, Bytes(3 * 2 * 4 - 1, 7));
  morvex_paint::transformar_afin_en(Bytes(5, 1), bien, 3, 2, {0, 0, 3, 2}, {1, 1, 1, 1, 0, 0, 0});
  EXPECT_EQ(bien, Bytes(3 * 2 * 4, 7));
  EXPECT_TRUE(morvex_paint::caja_no_nula(Bytes(5, 1), 3, 2).vacia());
}

}  // namespace
