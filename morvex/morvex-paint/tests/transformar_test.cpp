// The free transform's plain and vector loops, on one thread and in bands, against the
// reference pass, byte for byte.
#include "transformar.hpp"

#include <gtest/gtest.h>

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
using prueba::Bytes;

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
            const Bytes t = morvex_paint::detalle::transformar_afin_por(via, b, w, h, cx, cy, mz.sx, mz.sy, mz.angulo,
                                                                        mz.tx, mz.ty);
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
    const Bytes t = morvex_paint::detalle::transformar_afin_por(ViaAfin::avx2, b, w, h, cx, cy, sx, sy, a, tx, ty);
    EXPECT_EQ(diferencia(t, ref, w), "") << cx << " " << cy << " " << sx << " " << sy << " " << a << " " << tx << " "
                                         << ty;
  }
}

}  // namespace
