// Text layer pixels: layout in lines with the embedded font's own metrics, clamping, clipping
// and straight-alpha blending.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/font.hpp"
#include "texto.hpp"

using morvex::texto::rasterizar_texto;
using morvex_core::Color;
using morvex_core::ParamsTexto;

namespace {

using Buffer = std::vector<std::uint8_t>;

ParamsTexto params(std::string texto, float tamano, std::uint32_t x = 0, std::uint32_t y = 0,
                   Color color = {20, 30, 40, 255}) {
  return ParamsTexto{std::move(texto), tamano, color, x, y};
}

std::uint8_t alfa(const Buffer& b, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  return b[(std::size_t(y) * w + x) * 4 + 3];
}

// Rows and columns with any ink: first and last (-1 when none).
struct Tinta {
  int fila0 = -1, fila1 = -1, col0 = -1, col1 = -1;
};
Tinta tinta(const Buffer& b, std::uint32_t w, std::uint32_t h) {
  Tinta t;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (alfa(b, w, x, y)) {
        if (t.fila0 < 0) t.fila0 = int(y);
        t.fila1 = int(y);
        if (t.col0 < 0 || int(x) < t.col0) t.col0 = int(x);
        t.col1 = std::max(t.col1, int(x));
      }
  return t;
}

// The window (x, y, w, h) of a larger buffer.
Buffer recorte(const Buffer& b, std::uint32_t ancho, std::uint32_t x, std::uint32_t y, std::uint32_t w,
               std::uint32_t h) {
  Buffer out;
  for (std::uint32_t r = 0; r < h; ++r) {
    auto it = b.begin() + ((std::size_t(y) + r) * ancho + x) * 4;
    out.insert(out.end(), it, it + std::ptrdiff_t(w) * 4);
  }
  return out;
}

platform::font::VerticalMetrics metricas() {
  return platform::font::Face::parse(platform::font::inter_regular())->vertical_metrics();
}

bool vacio(const Buffer& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

}  // namespace

TEST(RasterizarTexto, BufferVacioYTransparente) {
  struct Caso { std::string texto; std::uint8_t a; std::uint32_t w, h; };
  for (const Caso& c : {Caso{"", 255, 40, 30}, Caso{"Hola", 0, 200, 100}, Caso{"\n\n", 255, 40, 30},
                        Caso{"H", 255, 0, 10}}) {
    SCOPED_TRACE(c.texto);
    Buffer b = rasterizar_texto(params(c.texto, 48, 2, 2, {10, 10, 10, c.a}), c.w, c.h);
    EXPECT_EQ(b.size(), std::size_t(c.w) * c.h * 4);
    EXPECT_TRUE(vacio(b));
  }
  // Beyond what a layer buffer may be: nothing allocated, no failure.
  EXPECT_TRUE(rasterizar_texto(params("H", 48), 40000, 2).empty());
}

TEST(RasterizarTexto, ElTamanoSeAcotaEntre4y512) {
  struct Caso { float dado, dibujado; };
  for (Caso c : {Caso{1, 4}, Caso{-7, 4}, Caso{std::nanf(""), 4}, Caso{1000, 512}, Caso{512, 512}}) {
    SCOPED_TRACE(c.dado);
    EXPECT_EQ(rasterizar_texto(params("Hg", c.dado, 3, 4), 800, 700),
              rasterizar_texto(params("Hg", c.dibujado, 3, 4), 800, 700));
  }
  EXPECT_NE(rasterizar_texto(params("Hg", 5, 3, 4), 800, 700), rasterizar_texto(params("Hg", 4, 3, 4), 800, 700));
}

// An "H" sits on the baseline: its lowest inked row is the one just above the baseline row.
TEST(RasterizarTexto, LineasYLineasBase) {
  const auto m = metricas();
  const double s = 100.0 / m.units_per_em;
  const float escala = 100.0f / float(m.units_per_em);
  const float base = float(m.ascender) * escala;
  const float avance = float(m.ascender - m.descender + m.line_gap) * escala;
  EXPECT_NEAR(avance / 100.0, (m.ascender - m.descender + m.line_gap) * s / 100.0, 1e-6);
  struct Caso { std::string texto; std::uint32_t y; float base; };
  const Caso casos[] = {
      {"H", 0, base},
      {"\nH", 0, base + avance},
      {"\n\nH", 0, base + avance + avance},  // two empty lines still advance
      {"H", 37, 37 + base},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto + " at " + std::to_string(c.y));
    Buffer b = rasterizar_texto(params(c.texto, 100, 10, c.y), 200, 500);
    Tinta t = tinta(b, 200, 500);
    EXPECT_EQ(t.fila1, int(std::round(c.base)) - 1);
  }
  // Two lines, both starting at x: the second is the first moved down by whole rows.
  Buffer uno = rasterizar_texto(params("H", 100, 10, 0), 200, 500);
  Buffer dos = rasterizar_texto(params("H\nH", 100, 10, 0), 200, 500);
  Tinta t1 = tinta(uno, 200, 500), t2 = tinta(dos, 200, 500);
  EXPECT_EQ(t2.col0, t1.col0);
  EXPECT_EQ(t2.col1, t1.col1);
  EXPECT_EQ(t2.fila1, int(std::round(base + avance)) - 1);
}

// A carriage return is a character, not a line break: the embedded font has no glyph for it,
// so it is drawn as the placeholder, on the same line.
TEST(RasterizarTexto, SoloElSaltoDeLineaParte) {
  auto face = platform::font::Face::parse(platform::font::inter_regular());
  ASSERT_FALSE(face->glyph(U'\r').has_value());
  EXPECT_EQ(rasterizar_texto(params("H\rH", 60, 0, 0), 400, 200),
            rasterizar_texto(params("H\U0010FFFDH", 60, 0, 0), 400, 200));
}

// What falls outside is clipped, never wrapped: the clipped drawing equals a window of the
// same drawing on a canvas large enough to hold it.
TEST(RasterizarTexto, RecorteEnLosBordes) {
  struct Caso { const char* nombre; std::string texto; std::uint32_t x, y, w, h, dx, dy; };
  const Caso casos[] = {
      {"right", "HHHH", 150, 10, 200, 120, 0, 0},
      {"bottom", "Hg\nHg", 5, 40, 200, 150, 0, 0},
      {"negative column", "j", 0, 5, 120, 120, 40, 0},  // j's tail reaches left of the pen
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::uint32_t W = c.w + c.dx + 600, H = c.h + c.dy + 600;
    Buffer grande = rasterizar_texto(params(c.texto, 100, c.x + c.dx, c.y + c.dy), W, H);
    Buffer chico = rasterizar_texto(params(c.texto, 100, c.x, c.y), c.w, c.h);
    EXPECT_EQ(chico, recorte(grande, W, c.dx, c.dy, c.w, c.h));
    EXPECT_FALSE(vacio(chico));
    const Tinta t = tinta(grande, W, H);
    EXPECT_TRUE(t.col0 < int(c.dx) || t.col1 >= int(c.dx + c.w) || t.fila1 >= int(c.dy + c.h));  // really cut
  }
}

TEST(RasterizarTexto, UnCaracterAusenteEsElGlifo0) {
  auto face = platform::font::Face::parse(platform::font::inter_regular());
  ASSERT_FALSE(face->glyph(U'\u4E00').has_value());
  ASSERT_FALSE(face->glyph(U'\U0010FFFD').has_value());
  Buffer a = rasterizar_texto(params("\u4E00", 50, 4, 4), 300, 100);
  EXPECT_FALSE(vacio(a));
  EXPECT_EQ(a, rasterizar_texto(params("\U0010FFFD", 50, 4, 4), 300, 100));
  // It advances the pen by its own width: a following H lands after it.
  auto notdef = face->render(0, 50);
  Buffer ah = rasterizar_texto(params("\u4E00H", 50, 4, 4), 300, 100);
  Buffer h = rasterizar_texto(params("H", 50, 4 + std::uint32_t(std::lround(notdef->advance)), 4), 300, 100);
  EXPECT_EQ(tinta(ah, 300, 100).col1, tinta(h, 300, 100).col1);
}

TEST(RasterizarTexto, MezclaEnAlfaRecto) {
  // One glyph over transparency: every inked pixel has exactly the colour, and full coverage
  // at alpha 255 gives alpha 255.
  const Color c{200, 100, 7, 255};
  Buffer b = rasterizar_texto(params("H", 80, 5, 5, c), 120, 120);
  int llenos = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    if (b[i + 3] == 0) continue;
    ASSERT_EQ(b[i], c[0]);
    ASSERT_EQ(b[i + 1], c[1]);
    ASSERT_EQ(b[i + 2], c[2]);
    llenos += b[i + 3] == 255;
  }
  EXPECT_GT(llenos, 100);
  // Half alpha: full coverage gives round(255 × 128/255) = 128.
  Buffer m = rasterizar_texto(params("H", 80, 5, 5, {200, 100, 7, 128}), 120, 120);
  std::uint8_t mayor = 0;
  for (std::size_t i = 3; i < m.size(); i += 4) mayor = std::max(mayor, m[i]);
  EXPECT_EQ(mayor, 128);
}

// Glyphs drawn later are composited over earlier ones of the same call: where an overlay mark
// (no advance) crosses the H's stems in a half-transparent colour, the alpha is source over,
// not the later glyph's alone.
TEST(RasterizarTexto, GlifosSuperpuestosSeMezclan) {
  const Color c{0, 0, 0, 128};
  Buffer solo = rasterizar_texto(params("H", 200, 0, 0, c), 400, 300);
  Buffer juntos = rasterizar_texto(params("H\u0338", 200, 0, 0, c), 400, 300);
  std::uint8_t mayor = 0, mayor_solo = 0;
  for (std::size_t i = 3; i < juntos.size(); i += 4) mayor = std::max(mayor, juntos[i]), mayor_solo = std::max(mayor_solo, solo[i]);
  EXPECT_EQ(mayor_solo, 128);
  const float s = 128.0f / 255.0f;
  EXPECT_EQ(mayor, std::uint8_t(std::round(255.0f * (s + s * (1 - s)))));  // 192
}
