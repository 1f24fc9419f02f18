/*
 * Checks operations on masks of one byte per pixel: picking by colour, bucket fill, brush discs
 * and strokes, combining, shifting, blurring, growing, polygons and gradients. Hand-worked tables
 * settle rounding and edge cases; random or tabulated inputs then run a function beside a plain
 * reference that must agree byte for byte. Some references come from the prueba helpers, those for
 * blur and morphology are defined here, and the gradient tests repeat the float formula inline.
 * Refusals differ: fills return an empty optional, while brush, shift, blur, morphology and
 * gradient leave the mask as it was. Random generators have fixed seeds, so a failing iteration
 * can be replayed.
 */
#include "morvex_paint/mascara.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "morvex_paint/bandas.hpp"
#include "referencias.hpp"

namespace {

using namespace morvex_paint;

// ----- selections by colour -----

TEST(Varita, UniformeYTableroDeAjedrez) {
  const Bytes uniforme = buffer_relleno(5, 4, 0x11223344);
  EXPECT_EQ(*flood_mascara(uniforme, 5, 4, 2, 2, 0), Bytes(20, 255));
  Bytes tablero(5 * 4 * 4);
  // Only the first byte of a pixel is set, to 0 or 9 by the parity of column plus row. The seed
  // (2, 2) is even and holds 0, and its four neighbours hold 9, so at tolerance 0 the wand cannot
  // leave it.
  for (std::size_t i = 0; i < 20; ++i) tablero[i * 4] = static_cast<std::uint8_t>((i % 5 + i / 5) % 2 * 9);
  Bytes solo(20, 0);
  solo[2 * 5 + 2] = 255;
  EXPECT_EQ(*flood_mascara(tablero, 5, 4, 2, 2, 0), solo);
  // Select by colour takes both halves of the board, the wand only the seed's.
  Bytes todos(20);
  for (std::size_t i = 0; i < 20; ++i) todos[i] = (i % 5 + i / 5) % 2 ? 0 : 255;
  EXPECT_EQ(*mascara_por_color_global(tablero, 5, 4, 2, 2, 0), todos);
  // With tolerance 9 every pixel is within reach.
  EXPECT_EQ(*flood_mascara(tablero, 5, 4, 2, 2, 9), Bytes(20, 255));
  // Tolerance is inclusive: a difference of 9 is within 9 but not within 8, so here the odd
  // squares stay out.
  EXPECT_EQ(*mascara_por_color_global(tablero, 5, 4, 2, 2, 8), todos);
}

TEST(Varita, SemillaFueraOLongitudEquivocada) {
  const Bytes b = buffer_relleno(3, 3, 0);
  EXPECT_FALSE(flood_mascara(b, 3, 3, 3, 0, 10));
  EXPECT_FALSE(flood_mascara(b, 3, 3, 0, 3, 10));
  EXPECT_FALSE(mascara_por_color_global(b, 3, 3, 3, 0, 10));
  // A 3 × 3 image needs 36 bytes; one too few and one too many are both refused, even with a seed
  // that lies inside.
  EXPECT_FALSE(flood_mascara(Bytes(35), 3, 3, 0, 0, 10));
  EXPECT_FALSE(mascara_por_color_global(Bytes(37), 3, 3, 0, 0, 10));
}

TEST(Varita, MismaRegionQueLaPilaDeCuatroVecinos) {
  std::mt19937 rng(11);
  for (int iter = 0; iter < 2000; ++iter) {
    const std::uint32_t w = 1 + rng() % 30, h = 1 + rng() % 30;
    const Bytes buf = prueba::paleta(rng, std::size_t{w} * h, 2 + rng() % 4);
    const std::uint32_t sx = rng() % w, sy = rng() % h, tol = rng() % 600;
    // Distances are taken to the seed pixel and not to the neighbour the fill came from, so a
    // region cannot creep along a gradual change of colour.
    const std::uint8_t* ref = buf.data() + (std::size_t{sy} * w + sx) * 4;
    Bytes esperado = prueba::region_4_vecinos(w, h, 0, 0, w, h, sx, sy, [&](std::size_t i) {
      return prueba::distancia(buf.data() + i * 4, ref) <= tol;
    });
    // The reference marks its region with nonzero bytes, while the wand's mask uses 255.
    for (auto& v : esperado) v = v ? 255 : 0;
    ASSERT_EQ(*flood_mascara(buf, w, h, sx, sy, tol), esperado) << iter;
  }
}

// ----- bucket fill on a mask -----

TEST(FloodFillMascara, MismaRegionQueLaPilaDeCuatroVecinos) {
  std::mt19937 rng(12);
  for (int iter = 0; iter < 2000; ++iter) {
    const std::uint32_t w = 1 + rng() % 30, h = 1 + rng() % 30;
    const Bytes m = prueba::aleatorios(rng, std::size_t{w} * h, 4);
    // The modulus w + 2 lets the seed fall one or two columns past the mask, and h + 2 does the
    // same for rows, so refusals are drawn as well.
    const std::uint32_t sx = rng() % (w + 2), sy = rng() % (h + 2), tol = rng() % 200;
    const std::uint8_t valor = static_cast<std::uint8_t>(rng() % 2 ? rng() : 85 * (rng() % 4));
    const auto rec = prueba::recorte_aleatorio(rng, w, h);
    std::int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (rec) {
      x0 = rec->x0, y0 = rec->y0;
      // Only the far edges are capped to the mask. A clip that starts beyond it leaves an empty
      // range, which no seed can be inside. Signed 64-bit limits keep unsigned wrap out of the
      // comparisons.
      x1 = std::min<std::int64_t>(w, rec->x1), y1 = std::min<std::int64_t>(h, rec->y1);
    }
    const auto got = flood_fill_mascara(m, w, h, sx, sy, valor, tol, rec);
    if (!(sx >= x0 && sx < x1 && sy >= y0 && sy < y1)) {
      ASSERT_FALSE(got);
      continue;
    }
    const int ref = m[std::size_t{sy} * w + sx];
    const Bytes region = prueba::region_4_vecinos(w, h, x0, y0, x1, y1, sx, sy, [&](std::size_t i) {
      return static_cast<std::uint32_t>(std::abs(m[i] - ref)) <= tol;
    });
    Bytes esperado = m;
    for (std::size_t i = 0; i < m.size(); ++i)
      if (region[i]) esperado[i] = valor;
    // An empty optional also means that the fill would change nothing, for example when the region
    // already holds valor. Callers cannot tell this from a refused seed.
    if (esperado == m) ASSERT_FALSE(got) << iter;
    else ASSERT_EQ(*got, esperado) << iter;
  }
}

// The magic wand over every layout, size, seed and tolerance against the four-way stack.
TEST(Varita, TablaDeTrazados) {
  using prueba::Trazado;
  for (const Trazado t : {Trazado::liso, Trazado::anillos, Trazado::peine, Trazado::islas, Trazado::diagonal})
    for (const auto [w, h] : prueba::kTamanosRelleno) {
      const Bytes buf = prueba::trazado_rgba(t, w, h);
      for (const auto& [sx, sy] : prueba::semillas(w, h))
        for (const std::uint32_t tol : {0u, 3u, 12u, 60u, 1020u, 0xFFFFFFFFu}) {
          SCOPED_TRACE(testing::Message() << "trazado " << int(t) << " " << w << "x" << h << " semilla " << sx << ","
                                          << sy << " tol " << tol);
          // Points into buf, which the wand reads without changing, so it stays valid for the
          // lambda below.
          const std::uint8_t* ref = buf.data() + (std::size_t{sy} * w + sx) * 4;
          Bytes esperado = prueba::region_4_vecinos(w, h, 0, 0, w, h, sx, sy, [&](std::size_t i) {
            return prueba::distancia(buf.data() + i * 4, ref) <= tol;
          });
          for (auto& v : esperado) v = v ? 255 : 0;
          ASSERT_EQ(*flood_mascara(buf, w, h, sx, sy, tol), esperado);
        }
    }
}

// The mask fill over every layout, size, seed, tolerance and clip, with a value off every byte
// and the ground's noiseless one: both forms against the four-way stack, the in-place form's
// box against the bytes that changed.
TEST(FloodFillMascara, TablaDeTrazados) {
  using prueba::Trazado;
  for (const Trazado t : {Trazado::liso, Trazado::anillos, Trazado::peine, Trazado::islas, Trazado::diagonal})
    for (const auto [w, h] : prueba::kTamanosRelleno) {
      const Bytes m = prueba::trazado_mascara(t, w, h);
      for (const auto& [sx, sy] : prueba::semillas(w, h))
        for (const std::uint32_t tol : {0u, 3u, 12u, 59u, 60u, 255u, 0xFFFFFFFFu})
          for (const auto& rec : prueba::recortes(w, h))
            for (const std::uint8_t valor : {std::uint8_t{7}, std::uint8_t{100}}) {
              SCOPED_TRACE(testing::Message() << "trazado " << int(t) << " " << w << "x" << h << " semilla " << sx
                                              << "," << sy << " tol " << tol << " recorte " << rec.has_value()
                                              << " valor " << int(valor));
              std::int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
              if (rec) {
                x0 = rec->x0, y0 = rec->y0;
                x1 = std::min<std::int64_t>(w, rec->x1), y1 = std::min<std::int64_t>(h, rec->y1);
              }
              // Starts as a plain copy and stays one when the seed is outside the clip. The single
              // test of got.has_value() against esperado != m then covers both a refused seed and
              // a fill without effect.
              Bytes esperado = m;
              if (sx >= x0 && sx < x1 && sy >= y0 && sy < y1) {
                const int ref = m[std::size_t{sy} * w + sx];
                const Bytes region = prueba::region_4_vecinos(w, h, x0, y0, x1, y1, sx, sy, [&](std::size_t i) {
                  return static_cast<std::uint32_t>(std::abs(m[i] - ref)) <= tol;
                });
                for (std::size_t i = 0; i < m.size(); ++i)
                  if (region[i]) esperado[i] = valor;
              }
              const auto got = flood_fill_mascara(m, w, h, sx, sy, valor, tol, rec);
              ASSERT_EQ(got.has_value(), esperado != m);
              if (got) {
                ASSERT_EQ(*got, esperado);
              }
              // A second copy is needed because m must keep the original bytes: the box check
              // below compares m with esperado to find what changed.
              Bytes en_sitio = m;
              const auto caja = flood_fill_mascara_en_sitio(en_sitio, w, h, sx, sy, valor, tol, rec);
              ASSERT_EQ(en_sitio, esperado);
              ASSERT_TRUE(prueba::caja_valida(caja, prueba::caja_distinta(m, esperado, w, 1), w, h, rec));
            }
    }
}

// Bytes at the largest distances apart, so a tolerance cut short of 255 shows.
TEST(FloodFillMascara, DistanciasExtremas) {
  constexpr std::uint32_t w = 37, h = 3;
  const std::uint8_t valores[] = {0, 255, 254, 1, 253};
  Bytes m(std::size_t{w} * h);
  // The index i × 7 mod 5 runs 0, 2, 4, 1, 3, so a row reads 0, 254, 253, 255, 1 and starts again.
  // From a seed of 0, tolerance 252 admits only 0 and 1, 253 adds 253, 254 adds 254, and 255 adds
  // the last value. Larger tolerances must act like 255; one cut to a byte would turn 256 into 0.
  for (std::uint32_t i = 0; i < w * h; ++i) m[i] = valores[i * 7 % 5];
  for (const auto& [sx, sy] : prueba::semillas(w, h))
    for (const std::uint32_t tol : {252u, 253u, 254u, 255u, 256u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "semilla " << sx << "," << sy << " tol " << tol);
      const int ref = m[std::size_t{sy} * w + sx];
      const Bytes region = prueba::region_4_vecinos(w, h, 0, 0, w, h, sx, sy, [&](std::size_t i) {
        return static_cast<std::uint32_t>(std::abs(m[i] - ref)) <= tol;
      });
      Bytes esperado = m;
      // 77 is none of the five values, so the seed's own byte changes and the optional
      // dereferenced below holds a mask.
      for (std::size_t i = 0; i < m.size(); ++i)
        if (region[i]) esperado[i] = 77;
      ASSERT_EQ(*flood_fill_mascara(m, w, h, sx, sy, 77, tol, std::nullopt), esperado);
    }
}

TEST(FloodFillMascara, YaIgualNoDevuelveNada) {
  EXPECT_FALSE(flood_fill_mascara(Bytes(9, 200), 3, 3, 1, 1, 200, 0, std::nullopt));
  EXPECT_FALSE(flood_fill_mascara(Bytes(8, 0), 3, 3, 1, 1, 200, 0, std::nullopt));
  // Seed 0 with tolerance 10 takes the 10 but stops at 11, although 11 is only one away from its
  // neighbour: the measure is the seed's byte.
  const Bytes m{0, 10, 11, 30};
  EXPECT_EQ(*flood_fill_mascara(m, 4, 1, 0, 0, 99, 10, std::nullopt), (Bytes{99, 99, 11, 30}));
}

// ----- brush on a mask -----

TEST(DiscoMascara, CoberturaYRedondeo) {
  struct Caso {
    std::int32_t r;
    float dureza;
    std::uint8_t inicial, valor;
    std::uint32_t x;     // pixel on the centre row, centre at 4
    std::uint8_t esperado;
  };
  // With r = 4 and dureza 0.5, coverage is full up to distance 2 and reaches 0 at distance 4.
  // Column 7 is at distance 3, so it gets (4 − 3) / (4 − 2) = 0.5, and half of 201 is 100.5,
  // stored as 101 in either direction.
  const Caso casos[] = {
      {4, 1.0f, 10, 200, 8, 200},  // hard: the value, also at distance r
      {4, 0.5f, 10, 200, 8, 10},   // soft: distance r untouched
      {4, 0.5f, 0, 201, 7, 101},   // coverage 0.5: round(100.5) away from zero
      {4, 0.5f, 201, 0, 7, 101},   // towards a smaller value: round(100.5)
      {4, 0.5f, 0, 201, 5, 201},   // inside dureza × r: coverage 1
      {0, 0.0f, 0, 77, 4, 77},     // radius 0: the centre, fully
      {-1, 1.0f, 5, 77, 4, 5},     // negative radius: nothing
  };
  for (const auto& c : casos) {
    Bytes m(9 * 9, c.inicial);
    estampar_disco_mascara(m, 9, 9, 4, 4, c.r, c.valor, c.dureza, std::nullopt);
    EXPECT_EQ(m[4 * 9 + c.x], c.esperado) << "r=" << c.r << " dureza=" << c.dureza << " x=" << c.x;
  }
  Bytes m(9 * 9, 0);
  // The clip's right edge of 5 is exclusive: column 4 is painted, while column 5 is within the
  // radius but stays 0.
  estampar_disco_mascara(m, 9, 9, 4, 4, 4, 255, 1.0f, CajaPx{0, 0, 5, 9});
  EXPECT_EQ(m[4 * 9 + 5], 0);
  EXPECT_EQ(m[4 * 9 + 4], 255);
  // 80 bytes are one short of 9 × 9, and both the disc and the stroke must then leave the mask
  // alone.
  Bytes corto(80, 3);
  estampar_disco_mascara(corto, 9, 9, 4, 4, 4, 255, 1.0f, std::nullopt);
  trazar_linea_mascara(corto, 9, 9, 0, 0, 8, 8, 4, 255, 1.0f, std::nullopt);
  EXPECT_EQ(corto, Bytes(80, 3));
}

// The mask stroke places its discs where the buffer stroke does.
TEST(DiscoMascara, TrazoConElEspaciadoDelPincel) {
  std::mt19937 rng(13);
  for (int iter = 0; iter < 500; ++iter) {
    const std::uint32_t w = 1 + rng() % 20, h = 1 + rng() % 20;
    // Gives −20 to 39 for masks of at most 20 × 20, so strokes often begin or end outside. The
    // cast comes before the subtraction because an unsigned 5 − 20 would wrap.
    auto coord = [&] { return static_cast<std::int32_t>(rng() % 60) - 20; };
    const std::int32_t x0 = coord(), y0 = coord(), x1 = coord(), y1 = coord();
    const auto rec = prueba::recorte_aleatorio(rng, w, h);
    Bytes m(std::size_t{w} * h, 0);
    Bytes b = buffer_relleno(w, h, 0);
    // At radius 0 a disc is a single pixel, so the marked bytes are the disc positions themselves.
    // Value 255 on an empty mask then has to equal the alpha that an opaque brush leaves on a
    // transparent buffer.
    trazar_linea_mascara(m, w, h, x0, y0, x1, y1, 0, 255, 1.0f, rec);
    trazar_linea_pincel(b, w, h, x0, y0, x1, y1, 0, 0xFFFFFFFFu, false, 1.0f, rec);
    for (std::size_t i = 0; i < m.size(); ++i) ASSERT_EQ(m[i], b[i * 4 + 3]) << iter;
  }
  Bytes m(16 * 16, 0), uno(16 * 16, 0);
  // The ends lie 2^32 − 1 apart on both axes, a difference that 32-bit signed arithmetic cannot
  // hold. Within the mask, the stroke must come to one disc at the origin.
  trazar_linea_mascara(m, 16, 16, kMin, kMin, kMax, kMax, 1, 255, 1.0f, std::nullopt);
  estampar_disco_mascara(uno, 16, 16, 0, 0, 1, 255, 1.0f, std::nullopt);
  EXPECT_EQ(m, uno);
}

// ----- combining and moving -----

TEST(Combinar, Modos) {
  struct Caso {
    ModoSeleccion modo;
    Bytes actual, nueva, esperado;
  };
  // Adding takes the larger byte and intersecting the smaller, over the shorter of the two
  // lengths. Subtracting gives min(actual, 255 − nueva): 255 against 128 leaves 127, and 100
  // against 1 stays 100 because the limit is 254. Replacing takes the new mask with its own
  // length, and an unknown mode keeps the current one.
  const Caso casos[] = {
      {ModoSeleccion::reemplazar, {1, 2, 3}, {9, 8, 7, 6}, {9, 8, 7, 6}},
      {ModoSeleccion::anadir, {1, 200, 3}, {9, 8, 7, 6}, {9, 200, 7}},
      {ModoSeleccion::intersecar, {1, 200, 3, 5}, {9, 8, 7}, {1, 8, 3}},
      {ModoSeleccion::restar, {0, 17, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}},
      {ModoSeleccion::restar, {0, 17, 128, 255}, {0, 0, 0, 0}, {0, 17, 128, 255}},
      {ModoSeleccion::restar, {255, 100}, {128, 1}, {127, 100}},
      {static_cast<ModoSeleccion>(7), {1, 2}, {3, 4, 5}, {1, 2}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(combinar_mascaras(c.actual, c.nueva, c.modo), c.esperado) << static_cast<int>(c.modo);
}

TEST(Trasladar, Desplazamientos) {
  const Bytes m{1, 2, 3, 4, 5, 6};  // 3 × 2
  struct Caso {
    std::int32_t dx, dy;
    Bytes esperado;
  };
  // Bytes pushed past an edge are lost and the gap fills with 0, without wrapping. For (−1, 1),
  // row 0 moves down and one column left, so 1, 2, 3 becomes 2, 3, 0 in row 1.
  const Caso casos[] = {
      {0, 0, {1, 2, 3, 4, 5, 6}}, {1, 0, {0, 1, 2, 0, 4, 5}},   {-1, 1, {0, 0, 0, 2, 3, 0}},
      {3, 0, {0, 0, 0, 0, 0, 0}}, {0, -2, {0, 0, 0, 0, 0, 0}},  {kMin, kMax, {0, 0, 0, 0, 0, 0}},
      {kMax, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : casos) EXPECT_EQ(trasladar_mascara(m, 3, 2, c.dx, c.dy), c.esperado) << c.dx << "," << c.dy;
  // A negative width, or a size that does not match the 6 bytes, returns the mask unshifted.
  EXPECT_EQ(trasladar_mascara(m, -3, 2, 1, 0), m);
  EXPECT_EQ(trasladar_mascara(m, 3, 3, 1, 0), m);
}

// ----- feathering -----

// The box pass through each sample's multiplicity: how many of the window's 2r + 1 indices clamp
// to it. Exact for any radius, with no sum over the window.
Bytes caja_filas(const Bytes& in, std::int64_t w, std::int64_t h, std::int64_t r) {
  Bytes out(in.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t a = x - r, b = x + r;
      unsigned __int128 s = 0;
      for (std::int64_t j = 0; j < w; ++j) {
        // An inner sample counts once if the window covers it; the two edge samples also take the
        // indices that fall beyond them. For w = 3, r = 1 and x = 0 the window is −1 to 1, so the
        // counts are 2, 1 and 0, which add up to 2r + 1.
        std::int64_t veces = j >= a && j <= b ? 1 : 0;
        if (j == 0) veces = std::max<std::int64_t>(0, std::min<std::int64_t>(b, 0) - a + 1);
        if (j == w - 1) veces = std::max<std::int64_t>(0, b - std::max<std::int64_t>(a, w - 1) + 1);
        // With a single column both edge rules apply to the same sample and neither is complete,
        // so this line must come last and give it the whole window.
        if (w == 1) veces = 2 * r + 1;
        s += static_cast<unsigned __int128>(veces) * in[y * w + j];
      }
      // The quotient is truncated, not rounded, and the exact byte comparisons rely on it.
      out[y * w + x] = static_cast<std::uint8_t>(s / static_cast<unsigned __int128>(2 * r + 1));
    }
  return out;
}

// Swaps rows and columns: the result is h wide and w high, so a caller has to exchange the two
// sizes from then on.
Bytes transpuesta(const Bytes& in, std::int64_t w, std::int64_t h) {
  Bytes out(in.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) out[x * h + y] = in[y * w + x];
  return out;
}

Bytes desenfoque_referencia(const Bytes& m, std::int64_t w, std::int64_t h, std::int64_t r) {
  const Bytes horizontal = caja_filas(m, w, h, r);
  // The vertical pass is the row pass on the transposed mask, hence h, w in the inner call and
  // again when turning back. Rows come first because each pass truncates, and swapping the order
  // could change a byte.
  return transpuesta(caja_filas(transpuesta(horizontal, w, h), h, w, r), h, w);
}

TEST(Desenfocar, PixelSueltoRadioUno) {
  // Across the row 255 / 3 gives 85 in three columns, then 85 / 3 = 28.33 is cut to 28 in three
  // rows.
  EXPECT_EQ(desenfocar_mascara(prueba::cuadro(5, 5, 2, 2, 3, 3, 255), 5, 5, 1), prueba::cuadro(5, 5, 1, 1, 4, 4, 28));
}

TEST(Desenfocar, IgualQueLaReferencia) {
  std::mt19937 rng(14);
  for (int iter = 0; iter < 600; ++iter) {
    const std::uint32_t w = 1 + rng() % 12, h = 1 + rng() % 12;
    // Radii up to 20 on sides of at most 12 make many windows wider than the mask, so both edges
    // are clamped at once.
    const std::int32_t r = 1 + static_cast<std::int32_t>(rng() % 20);
    const Bytes m = prueba::aleatorios(rng, std::size_t{w} * h, rng() % 2 ? 2 : 256);
    ASSERT_EQ(desenfocar_mascara(m, w, h, r), desenfoque_referencia(m, w, h, r)) << w << "x" << h << " r=" << r;
  }
}

// Radii where a 32-bit window sum would wrap, and on both sides of where the division by the
// window switches from the reciprocal to the plain quotient.
TEST(Desenfocar, RadiosEnormes) {
  std::mt19937 rng(15);
  for (std::int32_t r : {(1 << 27) - 1, 1 << 27, (1 << 27) + 1, 1 << 30, kMax}) {
    // The reference loops over the samples and not over the window, so even kMax, with a window of
    // 4,294,967,295, costs no more than radius 1.
    const Bytes m = prueba::aleatorios(rng, 3 * 2);
    EXPECT_EQ(desenfocar_mascara(m, 3, 2, r), desenfoque_referencia(m, 3, 2, r)) << r;
  }
  // At x = 0 the window holds 255 r + 1 times and 0 r times; at x = 1 it is the reverse. Both
  // averages lie within a hair of 127.5 and truncate to 127.
  EXPECT_EQ(desenfocar_mascara(Bytes{255, 0}, 2, 1, kMax), (Bytes{127, 127}));
}

// Radius 0, a negative radius, a zero width and a size of 8 for 6 bytes all give the mask back.
TEST(Desenfocar, SinEfecto) {
  const Bytes m{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(desenfocar_mascara(m, 3, 2, 0), m);
  EXPECT_EQ(desenfocar_mascara(m, 3, 2, -4), m);
  EXPECT_EQ(desenfocar_mascara(m, 0, 2, 3), m);
  EXPECT_EQ(desenfocar_mascara(m, 4, 2, 3), m);
}

// ----- growing and shrinking -----

Bytes morfologia_referencia(const Bytes& m, std::int64_t w, std::int64_t h, std::int64_t r) {
  const std::int64_t k = std::abs(r);
  // The sign of r picks the operation: positive takes the maximum and grows, negative takes the
  // minimum and shrinks. For r = 0 the window is the pixel itself, so the choice does not matter.
  auto op = [&](std::uint8_t a, std::uint8_t b) { return r > 0 ? std::max(a, b) : std::min(a, b); };
  Bytes tmp(m.size()), out(m.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t v = m[y * w + x];
      // Clamping repeats the edge pixel instead of reading zeros from outside, so shrinking does
      // not eat into a mask from its border. The row pass followed by the column pass covers a
      // square of side 2k + 1.
      for (std::int64_t i = -k; i <= k; ++i) v = op(v, m[y * w + std::clamp<std::int64_t>(x + i, 0, w - 1)]);
      tmp[y * w + x] = v;
    }
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t v = tmp[y * w + x];
      for (std::int64_t j = -k; j <= k; ++j) v = op(v, tmp[std::clamp<std::int64_t>(y + j, 0, h - 1) * w + x]);
      out[y * w + x] = v;
    }
  return out;
}

TEST(Morfologia, PixelSueltoYMascaraLlena) {
  const Bytes m = prueba::cuadro(5, 5, 2, 2, 3, 3, 255);
  EXPECT_EQ(morfologia_mascara(m, 5, 5, 1), prueba::cuadro(5, 5, 1, 1, 4, 4, 255));
  EXPECT_EQ(morfologia_mascara(m, 5, 5, -1), Bytes(25, 0));
  // A full mask survives shrinking by 2 because nothing beyond the border counts as unselected.
  EXPECT_EQ(morfologia_mascara(Bytes(25, 255), 5, 5, -2), Bytes(25, 255));
  EXPECT_EQ(morfologia_mascara(m, 5, 5, 0), m);
  EXPECT_EQ(morfologia_mascara(Bytes(24, 1), 5, 5, 1), Bytes(24, 1));
}

TEST(Morfologia, IgualQueLaReferencia) {
  std::mt19937 rng(16);
  for (int iter = 0; iter < 1500; ++iter) {
    const std::uint32_t w = 1 + rng() % 14, h = 1 + rng() % 14;
    const std::int32_t r = static_cast<std::int32_t>(rng() % 33) - 16;
    const Bytes m = prueba::aleatorios(rng, std::size_t{w} * h, rng() % 2 ? 2 : 256);
    ASSERT_EQ(morfologia_mascara(m, w, h, r), morfologia_referencia(m, w, h, r)) << w << "x" << h << " r=" << r;
  }
}

TEST(Morfologia, RadiosExtremos) {
  std::mt19937 rng(17);
  const Bytes m = prueba::aleatorios(rng, 7 * 5);
  const auto [mn, mx] = std::minmax_element(m.begin(), m.end());
  // A reach beyond every side makes each byte the maximum or minimum of the whole mask. The
  // magnitude of kMin does not fit in 32 signed bits, so negating it there would overflow.
  EXPECT_EQ(morfologia_mascara(m, 7, 5, kMax), Bytes(35, *mx));
  EXPECT_EQ(morfologia_mascara(m, 7, 5, kMin), Bytes(35, *mn));
}

// ----- lasso -----

using Vertices = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(Lazo, CasosDelBorde) {
  // Two points enclose no area, so the mask is clear; a height of 0 gives an empty one, and so
  // does a size of 2^40 pixels, which is refused.
  EXPECT_EQ(poligono_a_mascara(Vertices{{0, 0}, {5, 5}}, 6, 6), Bytes(36, 0));
  EXPECT_EQ(poligono_a_mascara(Vertices{{0, 0}, {5, 0}, {5, 5}}, 6, 0), Bytes{});
  EXPECT_TRUE(poligono_a_mascara(Vertices{{0, 0}, {5, 0}, {5, 5}}, 1u << 20, 1u << 20).empty());
  // A square: rows through pixel centres 1.5 … 3.5, columns ⌈1⌉ … ⌊4⌋.
  const Bytes sq = poligono_a_mascara(Vertices{{1, 1}, {4, 1}, {4, 4}, {1, 4}}, 6, 6);
  // Rows are judged at y + 0.5 but columns at whole x with both ends included, so the square fills
  // 3 rows and 4 columns.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(sq[y * 6 + x], y >= 1 && y <= 3 && x >= 1 && x <= 4 ? 255 : 0) << x << "," << y;
  // A thin sliver: on row 0 both crossings fall between columns 0 and 1 (nothing), on row 4 column 1.
  const Bytes astilla = poligono_a_mascara(Vertices{{0, 0}, {2, 8}, {1, 8}}, 4, 8);
  // At y = 0.5 the edges cross at x = 0.0625 and 0.125; the first rounds up to 1 and the second
  // down to 0, an empty span.
  EXPECT_EQ(std::count(astilla.begin(), astilla.begin() + 4, 255), 0);
  // At y = 4.5 the crossings are 0.5625 and 1.125, which round to 1 and 1, so exactly one column
  // is set.
  EXPECT_EQ(Bytes(astilla.begin() + 16, astilla.begin() + 20), (Bytes{0, 255, 0, 0}));
  // Coordinates at the ends of i32 saturate instead of overflowing.
  const Bytes enorme = poligono_a_mascara(Vertices{{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}, 4, 3);
  EXPECT_EQ(enorme, Bytes(12, 255));
}

TEST(Lazo, PentagramaParImpar) {
  Vertices v;
  for (int k = 0; k < 5; ++k) {
    // Steps of 144° visit every second corner of a pentagon, which draws the star in one closed
    // line. The start at −π/2 is the top because y points down.
    const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    v.emplace_back(static_cast<std::int32_t>(std::lround(50 + 45 * std::cos(a))),
                   static_cast<std::int32_t>(std::lround(50 + 45 * std::sin(a))));
  }
  const Bytes m = poligono_a_mascara(v, 100, 100);
  EXPECT_EQ(m[50 * 100 + 50], 0);    // the centre is crossed twice: outside by even-odd
  EXPECT_EQ(m[15 * 100 + 50], 255);  // the top point
  // The top corner is at y = 50 − 45 = 5, so row 2 lies above the star.
  EXPECT_EQ(m[2 * 100 + 50], 0);
}

// ----- gradient on a mask -----

TEST(GradienteMascara, ValoresYCasos) {
  // Pixel centres give t = 0.125, 0.375, 0.625 and 0.875, and 255 × (1 − t) is 223.125, 159.375,
  // 95.625 and 31.875 before rounding. The value is full at the start of the segment and fades
  // into the existing mask towards its end.
  const Bytes g = rellenar_gradiente_mascara(Bytes(4, 0), 4, 1, 0.0f, 0.0f, 4.0f, 0.0f, 255, std::nullopt);
  EXPECT_EQ(g, (Bytes{223, 159, 96, 32}));
  const Bytes h = rellenar_gradiente_mascara(Bytes(4, 255), 4, 1, 0.0f, 0.0f, 4.0f, 0.0f, 0, std::nullopt);
  EXPECT_EQ(h, (Bytes{32, 96, 159, 223}));
  // Both ends coincide, so t would be 0 / 0; the rule treats that as t = 0 and writes the full
  // value, as it does for NaN ends further down.
  EXPECT_EQ(rellenar_gradiente_mascara(Bytes(6, 9), 3, 2, 1, 1, 1, 1, 200, std::nullopt), Bytes(6, 200));
  EXPECT_EQ(rellenar_gradiente_mascara(Bytes(6, 9), 3, 2, 1, 1, 1, 1, 200, CajaPx{2, 0, 3, 1}),
            (Bytes{9, 9, 200, 9, 9, 9}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(rellenar_gradiente_mascara(Bytes(6, 9), 3, 2, nan, 1, 1, nan, 200, std::nullopt), Bytes(6, 200));
  EXPECT_EQ(rellenar_gradiente_mascara(Bytes(5, 9), 3, 2, 0, 0, 3, 0, 200, std::nullopt), Bytes(5, 9));
  EXPECT_EQ(rellenar_gradiente_mascara(Bytes{}, 0, 0xFFFFFFFFu, 0, 0, 3, 0, 200, std::nullopt), Bytes{});
}

// Enough rows for several bands: one thread and all of them give the formula's bytes, and the
// in-place form the copying one's, clipped or not, with NaN ends too.
TEST(GradienteMascara, UnHiloYVariosComoLaFormula) {
  constexpr std::uint32_t w = 613, h = 431;
  Bytes m(std::size_t{w} * h);
  // Values run through 0 to 250, and since 613 is no multiple of 251, neighbouring rows differ and
  // a row written to the wrong place shows.
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i * 37 % 251);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float segmentos[][4] = {{0, 0, 700, 500}, {600, 10, -30, 20}, {nan, 0, 9, 9}};
  for (const auto& s : segmentos)
    for (const auto& rec : prueba::recortes(w, h)) {
      Bytes esperado = m;
      const std::uint32_t xa = rec ? rec->x0 : 0, ya = rec ? rec->y0 : 0;
      const std::uint32_t xb = rec ? std::min(rec->x1, w) : w, yb = rec ? std::min(rec->y1, h) : h;
      // Kept in float, like the reference steps below: a double would round differently and could
      // move a result that lies near a half to another byte.
      const float dx = s[2] - s[0], dy = s[3] - s[1], l = dx * dx + dy * dy;
      for (std::uint32_t y = ya; y < yb; ++y)
        for (std::uint32_t x = xa; x < xb; ++x) {
          float t = ((static_cast<float>(x) + 0.5f - s[0]) * dx + (static_cast<float>(y) + 0.5f - s[1]) * dy) / l;
          // NaN has to be caught before the clamp, which would pass it on, and converting NaN to a
          // byte is undefined.
          t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
          const float mm = m[std::size_t{y} * w + x];
          const float v = std::round(mm + (1.0f - t) * (200.0f - mm));
          esperado[std::size_t{y} * w + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
      for (const unsigned hilos : {1u, kMaxHilosBandas}) {
        // Being a named object, tope lives to the end of the loop body and so spans both the
        // copying and the in-place call.
        const HilosEnBandas tope(hilos);
        ASSERT_EQ(rellenar_gradiente_mascara(m, w, h, s[0], s[1], s[2], s[3], 200, rec), esperado) << hilos;
        Bytes en_sitio = m;
        rellenar_gradiente_mascara_en_sitio(en_sitio, w, h, s[0], s[1], s[2], s[3], 200, rec);
        ASSERT_EQ(en_sitio, esperado) << hilos;
      }
    }
}

// The row loop must give the rule's bytes at every position, vector lanes and tail alike.
TEST(GradienteMascara, IgualQueLaFormulaEscalar) {
  std::mt19937 rng(18);
  std::uniform_real_distribution<float> pos(-20.0f, 60.0f);
  for (int iter = 0; iter < 200; ++iter) {
    // Widths from 1 to 45 give rows shorter than a vector as well as rows with leftovers of many
    // lengths.
    const std::uint32_t w = 1 + rng() % 45, h = 1 + rng() % 5;
    const Bytes m = prueba::aleatorios(rng, std::size_t{w} * h);
    const float x0 = pos(rng), y0 = pos(rng), x1 = pos(rng), y1 = pos(rng);
    const std::uint8_t valor = static_cast<std::uint8_t>(rng());
    const Bytes got = rellenar_gradiente_mascara(m, w, h, x0, y0, x1, y1, valor, std::nullopt);
    const float dx = x1 - x0, dy = y1 - y0, l = dx * dx + dy * dy;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        float t = ((static_cast<float>(x) + 0.5f - x0) * dx + (static_cast<float>(y) + 0.5f - y0) * dy) / l;
        // NaN would need both ends to coincide, so unlike the test above there is no branch for
        // it.
        t = std::clamp(t, 0.0f, 1.0f);
        const float mm = m[y * w + x];
        const float v = std::round(mm + (1.0f - t) * (static_cast<float>(valor) - mm));
        ASSERT_EQ(got[y * w + x], static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f))) << iter << " " << x;
      }
  }
}

}  // namespace
