/*
 * Pins down, byte for byte, how quarter turns, affine resampling, crops and placement on a canvas
 * treat flat pixel buffers stored row by row. Inputs are numbered, of one flat colour, or random
 * from fixed seeds; expectations come from hand-worked pixels, per-pixel rules or another
 * function, as when the affine transform is held against the quarter turns. Malformed sizes belong
 * to the contract: a turn or transform answers a wrong length with zeros of the input's length, a
 * crop or extraction with an empty buffer, placement with a clear canvas. The tests share no state
 * and can run in any order.
 */
#include "morvex_paint/geometria.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "morvex_paint/pintura.hpp"
#include "referencias.hpp"

namespace {

using namespace morvex_paint;

// Pixel i of a w × h buffer holds (i, i + 1, i + 2, i + 3) mod 256, so every pixel is distinct.
Bytes numerado(std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
  Bytes b(std::size_t{w} * h * bpp);
  // Byte k of pixel p is 7p + k mod 256, so pixel 2 of a four-byte buffer is 14, 15, 16, 17. As 7
  // is odd, first bytes repeat only after 256 pixels, more than the tests here ask for.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i / bpp * 7 + i % bpp);
  return b;
}

// ----- quarter turns -----

TEST(Rotar, VueltasCompletasYVueltaAtras) {
  for (std::uint32_t bpp : {1u, 3u, 4u})
    for (auto [w, h] : {std::pair{3u, 2u}, std::pair{1u, 5u}, std::pair{4u, 4u}, std::pair{7u, 1u}}) {
      const Bytes b = numerado(w, h, bpp);
      Bytes r = b;
      std::uint32_t rw = w, rh = h;
      // A turn of a w × h image returns h × w, so the sides swap before the next call; after four
      // swaps they are w and h again.
      for (int i = 0; i < 4; ++i) {
        r = rotar_buffer_90_cw_bpp(r, rw, rh, bpp);
        std::swap(rw, rh);
      }
      EXPECT_EQ(r, b) << w << "x" << h << " bpp " << bpp;
      EXPECT_EQ(rotar_buffer_90_ccw_bpp(rotar_buffer_90_cw_bpp(b, w, h, bpp), h, w, bpp), b);
      EXPECT_EQ(rotar_buffer_90_cw_bpp(rotar_buffer_90_ccw_bpp(b, w, h, bpp), h, w, bpp), b);
    }
}

TEST(Rotar, EsquinaSuperiorIzquierda) {
  const Bytes b = numerado(3, 2, 4);
  // Clockwise, source (x, y) lands at (h − 1 − y, x); counter-clockwise it lands at (y, w − 1 −
  // x). The third argument of pixel is the column, the second the width of the turned image, here
  // 2.
  const Bytes cw = rotar_buffer_90_cw(b, 3, 2);  // 2 × 3
  EXPECT_EQ(pixel(cw, 2, 1, 0), pixel(b, 3, 0, 0));  // top-left becomes top-right
  EXPECT_EQ(pixel(cw, 2, 0, 0), pixel(b, 3, 0, 1));  // bottom-left becomes top-left
  const Bytes ccw = rotar_buffer_90_ccw(b, 3, 2);
  EXPECT_EQ(pixel(ccw, 2, 0, 2), pixel(b, 3, 0, 0));  // top-left becomes bottom-left
  EXPECT_EQ(pixel(ccw, 2, 0, 0), pixel(b, 3, 2, 0));  // top-right becomes top-left
}

TEST(Rotar, AnchoCeroOLongitudEquivocada) {
  EXPECT_EQ(rotar_buffer_90_cw(Bytes(8, 5), 0, 2), Bytes(8, 0));
  EXPECT_EQ(rotar_buffer_90_ccw(Bytes(8, 5), 3, 1), Bytes(8, 0));
  EXPECT_EQ(rotar_buffer_90_cw_bpp(Bytes(6, 5), 3, 1, 3), Bytes(6, 0));  // needs 9
  // 2^31 × 2 × 2^31 is 2^63, which fits an unsigned 64-bit size but would wrap to 0 in 32 bits.
  EXPECT_EQ(rotar_buffer_90_cw_bpp(Bytes(3, 5), 0x80000000u, 2, 0x80000000u), Bytes(3, 0));
  // No bytes per pixel: an empty buffer "matches" any size and must not be walked.
  EXPECT_EQ(rotar_buffer_90_cw_bpp(Bytes{}, 0xFFFF0000u, 0xFFFF0000u, 0), Bytes{});
  EXPECT_EQ(rotar_buffer_90_ccw_bpp(Bytes{}, 0xFFFF0000u, 42, 0), Bytes{});
}

// ----- free transform -----

TEST(TransformarAfin, IdentidadConCualquierPivote) {
  std::mt19937 rng(21);
  const Bytes b = prueba::aleatorios(rng, 9 * 7 * 4);
  // After the pivot come the two scales, the angle in radians and the two shifts. Values such as
  // 0.1 and −3.3 have no exact binary form, and what is left after taking the pivot away and
  // adding it back must not reach the bytes.
  for (auto [cx, cy] : {std::pair{0.0, 0.0}, std::pair{4.5, 3.5}, std::pair{-123.25, 0.1}, std::pair{1e6, -3.3}})
    EXPECT_EQ(transformar_afin(b, 9, 7, cx, cy, 1, 1, 0, 0, 0), b) << cx << "," << cy;
}

TEST(TransformarAfin, TraslacionDeUnaColumna) {
  std::mt19937 rng(22);
  const Bytes b = prueba::aleatorios(rng, 5 * 3 * 4);
  const Bytes t = transformar_afin(b, 5, 3, 2, 1, 1, 1, 0, 1, 0);
  for (std::uint32_t y = 0; y < 3; ++y) {
    // Column 0 would read from x = −1, outside the layer, which counts as transparent zero; column
    // 4 does not wrap round to it.
    EXPECT_EQ(pixel(t, 5, 0, y), 0u);
    for (std::uint32_t x = 1; x < 5; ++x) EXPECT_EQ(pixel(t, 5, x, y), pixel(b, 5, x - 1, y));
  }
}

TEST(TransformarAfin, MediaColumnaEnElBorde) {
  const Bytes b = buffer_relleno(4, 2, rgba(200, 100, 50, 255));
  const Bytes t = transformar_afin(b, 4, 2, 0, 0, 1, 1, 0, 0.5, 0);
  // The centre of column 0 maps back from 0.5 to 0.0, halfway between the transparent outside and
  // the first column, so all four channels are halved. Column 2 falls between two equal pixels and
  // keeps its colour.
  EXPECT_EQ(pixel(t, 4, 0, 0), rgba(100, 50, 25, 128));  // 127.5 rounds away from zero
  EXPECT_EQ(pixel(t, 4, 2, 1), rgba(200, 100, 50, 255));
}

// A quarter turn about the centre of a square is the exact quarter rotation: a positive angle
// turns clockwise with y pointing down.
TEST(TransformarAfin, CuartoDeVueltaComoRotar) {
  std::mt19937 rng(23);
  const Bytes b = prueba::aleatorios(rng, 5 * 5 * 4);
  // The cosine of the double nearest π/2 is about 6e-17 and not 0, so sample points miss the pixel
  // centres by a hair; the result must still be exact.
  EXPECT_EQ(transformar_afin(b, 5, 5, 2.5, 2.5, 1, 1, std::numbers::pi / 2, 0, 0), rotar_buffer_90_cw(b, 5, 5));
  EXPECT_EQ(transformar_afin(b, 5, 5, 2.5, 2.5, 1, 1, -std::numbers::pi / 2, 0, 0), rotar_buffer_90_ccw(b, 5, 5));
}

// A layer large enough to be resampled in bands of rows on several threads: every band, the
// last short one included, lands where one pass would put it.
TEST(TransformarAfin, EnBandasComoEnUnaPasada) {
  std::mt19937 rng(24);
  const std::uint32_t n = 601;  // 361,201 pixels; 601 rows split unevenly
  const Bytes b = prueba::aleatorios(rng, std::size_t{n} * n * 4);
  EXPECT_EQ(transformar_afin(b, n, n, 300.5, 300.5, 1, 1, std::numbers::pi / 2, 0, 0), rotar_buffer_90_cw(b, n, n));
  EXPECT_EQ(transformar_afin(b, n, n, 7, 9, 1, 1, 0, 0, 0), b);
  const Bytes t = transformar_afin(b, n, n, 0, 0, 1, 1, 0, 0, 1);  // one row down
  // Besides the first and last rows, these lie next to a quarter and a half of 601 rows (150.25
  // and 300.5).
  for (std::uint32_t y : {0u, 1u, 150u, 151u, 300u, 301u, 600u}) {
    for (std::uint32_t x : {0u, 300u, 600u})
      EXPECT_EQ(pixel(t, n, x, y), y == 0 ? 0u : pixel(b, n, x, y - 1)) << x << "," << y;
  }
}

TEST(TransformarAfin, EscalaCeroSeVuelveUnaLinea) {
  const Bytes b = buffer_relleno(8, 4, rgba(10, 20, 30, 255));
  for (double s : {0.0, -0.0, 1e-9, -1e-9}) {
    const Bytes t = transformar_afin(b, 8, 4, 3.7, 2, s, 1, 0, 0, 0);
    int columnas = 0;
    for (std::uint32_t x = 0; x < 8; ++x) {
      bool con_color = false;
      for (std::uint32_t y = 0; y < 4; ++y) con_color |= pixel(t, 8, x, y) != 0;
      columnas += con_color;
    }
    // With the x scale at or near 0 the layer collapses onto x = 3.7. The bound lets that line
    // show in one column or vanish, but not spread over several.
    EXPECT_LE(columnas, 1) << s;
  }
}

TEST(TransformarAfin, EntradasQueNoSeLeen) {
  const Bytes b = buffer_relleno(3, 3, rgba(1, 2, 3, 255));
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(transformar_afin(Bytes(35, 9), 3, 3, 0, 0, 1, 1, 0, 0, 0), Bytes(35, 0));
  EXPECT_EQ(transformar_afin(Bytes(0), 0, 3, 0, 0, 1, 1, 0, 0, 0), Bytes(0));
  EXPECT_EQ(transformar_afin(b, 3, 3, 0, 0, 1, 1, nan, 0, 0), Bytes(36, 0));
  EXPECT_EQ(transformar_afin(b, 3, 3, 0, 0, nan, 1, 0, 0, 0), Bytes(36, 0));
  EXPECT_EQ(transformar_afin(b, 3, 3, 0, 0, 1, 1, 0, 1e300, -1e300), Bytes(36, 0));
  EXPECT_EQ(transformar_afin(b, 3, 3, inf, 0, 1, 1, 0, 0, 0), Bytes(36, 0));
  // Only the length is fixed here: such scales are finite, so the test asks that the call return,
  // not what it draws.
  EXPECT_EQ(transformar_afin(b, 3, 3, 0, 0, 1e-300, 1e300, 0, 0, 0).size(), 36u);
}

// ----- crops and placing -----

TEST(Recortar, FilasDelRectangulo) {
  const Bytes m{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 × 3 mask
  struct Caso {
    std::uint32_t l, t, r, b;
    Bytes esperado;
  };
  const Caso casos[] = {
      {1, 0, 3, 2, {2, 3, 6, 7}},
      {0, 2, 4, 3, {9, 10, 11, 12}},
      {2, 1, 2, 3, {}},             // empty
      {3, 1, 9, 9, {8, 12}},        // cut to the buffer
      {5, 0, 9, 9, {}},
  };
  // Right and bottom are exclusive, and the height follows from the length: 12 bytes in rows of 4
  // are 3 rows. So {3, 1, 9, 9} keeps column 3 of rows 1 and 2, the bytes 8 and 12.
  for (const auto& c : casos) EXPECT_EQ(recortar_buffer_bpp(m, 4, c.l, c.t, c.r, c.b, 1), c.esperado) << c.l;
  EXPECT_EQ(recortar_buffer_bpp(m, 5, 0, 0, 2, 2, 1), Bytes{});  // 12 bytes are no whole rows of 5
  EXPECT_EQ(recortar_buffer_bpp(m, 0, 0, 0, 2, 2, 1), Bytes{});
  const Bytes cuatro = numerado(3, 2, 4);
  EXPECT_EQ(recortar_buffer(cuatro, 3, 1, 1, 2, 2), Bytes(cuatro.begin() + 16, cuatro.begin() + 20));
}

TEST(Recortar, BanderaDeVisibilidad) {
  Bytes b = buffer_relleno(4, 4, rgba(9, 9, 9, 0));
  auto r = recortar_subbuffer(b, 4, 0, 0, 4, 4);
  EXPECT_FALSE(r.visible);
  EXPECT_EQ(r.pixeles, b);
  // Sets the alpha of pixel (3, 2) alone. The flag depends on alpha inside the crop: colour 9 with
  // alpha 0 does not count, and the crop that stops before column 3 stays invisible.
  b[(2 * 4 + 3) * 4 + 3] = 1;
  EXPECT_TRUE(recortar_subbuffer(b, 4, 2, 1, 4, 3).visible);
  EXPECT_FALSE(recortar_subbuffer(b, 4, 0, 0, 3, 4).visible);
  const Recorte vacio = recortar_subbuffer(b, 4, 2, 2, 2, 4);
  EXPECT_TRUE(vacio.pixeles.empty());
  EXPECT_FALSE(vacio.visible);
}

TEST(ExtraerRect, TransparenteFueraDelRectangulo) {
  const Bytes b = numerado(4, 3, 4);
  const Recorte r = extraer_rect_a_buffer(b, 4, 3, 1, 1, 3, 9);
  ASSERT_EQ(r.pixeles.size(), b.size());
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(pixel(r.pixeles, 4, x, y), x >= 1 && x < 3 && y >= 1 ? pixel(b, 4, x, y) : 0u);
  EXPECT_TRUE(r.visible);
  EXPECT_FALSE(extraer_rect_a_buffer(buffer_relleno(4, 3, rgba(5, 5, 5, 0)), 4, 3, 0, 0, 4, 3).visible);
  EXPECT_FALSE(extraer_rect_a_buffer(b, 4, 3, 3, 0, 3, 3).visible);
  EXPECT_TRUE(extraer_rect_a_buffer(Bytes(47), 4, 3, 0, 0, 4, 3).pixeles.empty());
}

TEST(ComponerClip, CortaSinEnvolver) {
  const Bytes img = numerado(3, 3, 4);
  struct Caso {
    std::uint32_t dx, dy;
  };
  for (const auto c : {Caso{0, 0}, Caso{1, 1}, Caso{3, 2}, Caso{4, 0}, Caso{0, 4}, Caso{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    const Bytes r = componer_clip_en_canvas(img, 3, 3, 4, 4, c.dx, c.dy);
    ASSERT_EQ(r.size(), 64u);
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        // At offset 0xFFFFFFFF a 32-bit sum with 3 would wrap to 2, so the far edge is taken in 64
        // bits. Offset (3, 2) leaves one column of two rows on the canvas.
        const bool dentro = x >= c.dx && x < std::uint64_t{c.dx} + 3 && y >= c.dy && y < std::uint64_t{c.dy} + 3;
        EXPECT_EQ(pixel(r, 4, x, y), dentro ? pixel(img, 3, x - c.dx, y - c.dy) : 0u) << c.dx << "," << c.dy;
      }
  }
  // Larger than the canvas: only the top-left part.
  const Bytes grande = numerado(6, 5, 4);
  // Rows of the 6-wide image take 24 bytes, so the two leading pixels are bytes 0 to 7 of row 0
  // and 24 to 31 of row 1.
  Bytes esquina(grande.begin(), grande.begin() + 8);
  esquina.insert(esquina.end(), grande.begin() + 24, grande.begin() + 32);
  EXPECT_EQ(componer_clip_en_canvas(grande, 6, 5, 2, 2, 0, 0), esquina);
  EXPECT_EQ(componer_clip_en_canvas(Bytes(30), 3, 3, 2, 2, 0, 0), Bytes(16, 0));
  // An empty image (no storage behind the span) leaves the canvas clear.
  EXPECT_EQ(componer_clip_en_canvas({}, 0, 3, 2, 2, 0, 0), Bytes(16, 0));
  EXPECT_EQ(componer_clip_en_canvas({}, 3, 0, 2, 2, 1, 1), Bytes(16, 0));
  // 2^16 × 2^16 pixels of four bytes are 16 GiB: the answer is an empty buffer, not a clear
  // canvas.
  EXPECT_TRUE(componer_clip_en_canvas(img, 3, 3, 1u << 16, 1u << 16, 0, 0).empty());
}

}  // namespace
