// A full composition goes band by band with accumulators of a band: its bytes are those of one
// window over the whole canvas blended by the reference loop, on sides that bands and tiles do
// not divide.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "doc.hpp"
#include "interno.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"

using namespace morvex_render;
using namespace prueba;

namespace {

struct ConReferencia {
  ConReferencia() { interno::solo_referencia = true; }
  ~ConReferencia() { interno::solo_referencia = false; }
  ConReferencia(const ConReferencia&) = delete;
  ConReferencia& operator=(const ConReferencia&) = delete;
};

// The whole canvas as one window on one thread, blended by the reference loop.
platform::codecs::RgbaImage de_una_vez(const Doc& doc) {
  const ConReferencia con;
  return doc.componer(Reparto{1, std::uint64_t{doc.lienzo.ancho} * doc.lienzo.alto});
}

}  // namespace

// Both documents hold every blend mode (dissolve too), nested isolated groups with their own
// modes and masks, masks, clipped layers and adjustments; one is noise everywhere, the other
// painted in small areas over an opaque background, so the clear-source shortcuts run.
TEST(ComponerEnBandas, EqualTheWholeCanvasComposedAtOnce) {
  struct Caso {
    std::uint32_t w, h;
    Reparto reparto;
    const char* que;
  };
  const Caso casos[] = {
      {1, 1, {}, "one pixel"},
      {257, 3, {}, "one band, one tile column over"},
      {257, 3, {3, 257 * 2}, "a band of two rows and one of one"},
      {1000, 777, {}, "the default bands, the last one short"},
      {1000, 777, {1, 0}, "the default bands on one thread"},
      {128, 129, {}, "one row past a default band of 16384 pixels"},
      {128, 129, {4, 128 * 128}, "the same band asked for"},
      {16385, 2, {}, "rows wider than a band, cut in pieces"},
      {300, 259, {5, 300 * 7 + 299}, "bands of seven rows, a window not of whole rows asked"},
  };
  // The references depend on the document alone: made once for the cases of one size, which
  // follow each other in the table.
  struct Referencias {
    std::uint32_t w = 0, h = 0;
    platform::codecs::RgbaImage entera, atenuada;  // the document, and its middle layer at half opacity
  };
  for (const bool claro : {false, true}) {
    Referencias ref;
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(claro ? "painted areas, " : "noise, ") + std::to_string(c.w) + "x" +
                   std::to_string(c.h) + ": " + c.que);
      Doc doc = claro ? documento_claro(c.w, c.h) : documento_mixto(c.w, c.h);
      const std::size_t i = doc.lienzo.capas.size() / 2;
      const bool nuevas = ref.w != c.w || ref.h != c.h;
      if (nuevas) {
        ref.w = c.w;
        ref.h = c.h;
        ref.entera = de_una_vez(doc);
      }
      const auto& entera = ref.entera;
      ASSERT_EQ(entera.pixels.size(), std::size_t{c.w} * c.h * 4);
      EXPECT_TRUE(doc.componer(c.reparto) == entera);
      doc.solo_baldosas();
      EXPECT_TRUE(doc.componer(c.reparto) == entera) << "read from tiles";
      if (nuevas) {
        EXPECT_TRUE(de_una_vez(doc) == entera) << "the reference read from tiles";
        Doc atenuado = doc;
        atenuado.lienzo.capas[i].opacidad *= 0.5f;
        ref.atenuada = de_una_vez(atenuado);
      }

      // A drag over the kept accumulators below a layer in the middle goes band by band too.
      auto acumulado = AcumuladoBajo::nuevo(doc.lienzo, doc.store, doc.lienzo.capas[i].id, c.reparto);
      ASSERT_TRUE(acumulado && *acumulado);
      doc.lienzo.capas[i].opacidad *= 0.5f;
      platform::codecs::RgbaImage img{c.w, c.h, std::vector<std::uint8_t>(std::size_t{c.w} * c.h * 4)};
      ASSERT_TRUE((*acumulado)->componer_en(doc.lienzo, doc.store, img, c.reparto));
      EXPECT_TRUE(img == ref.atenuada) << "resumed below layer " << i;
    }
  }
}

namespace {

// Keeps `f` (k floats a pixel of a w × h canvas) block by block, as a kept level is made.
interno::Guardado guardar(const std::vector<float>& f, std::uint32_t w, std::uint32_t h, std::size_t k) {
  interno::Guardado g(w, h, k);
  for (std::size_t r = 0; r * interno::kLadoGuardado < h; ++r) {
    std::vector<interno::Guardado::Bloque> fila;
    for (std::size_t c = 0; c < g.columnas(); ++c) {
      const Ventana b = g.bloque(r, c);
      std::vector<float> bloque;
      for (std::uint32_t y = b.y0; y < b.y1; ++y)
        bloque.insert(bloque.end(), f.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + b.x0) * k),
                      f.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + b.x1) * k));
      fila.push_back(g.compactar(bloque));
    }
    g.guardar_fila(r, fila);
  }
  return g;
}

}  // namespace

// Every block gives its floats back bit for bit whichever form it took, through windows that
// cross blocks; floats that only look like bytes (−0, a byte / 255 one ulp off, NaN, over 1)
// keep the whole block as floats.
TEST(ComponerEnBandas, KeptBlocksGiveEveryBitBack) {
  constexpr std::uint32_t w = 300, h = 131;  // blocks of 128, 128 and 44 columns; 128 and 3 rows
  const float mas_uno = std::nextafter(1.0f, 2.0f), casi = std::nextafter(interno::kDeByte[77], 1.0f);
  const float nan = std::bit_cast<float>(0x7fc01234u);
  struct Caso {
    const char* que;
    float extra;  // put in two blocks; +0: none
    bool uniforme;
  };
  const Caso casos[] = {{"bytes", 0.0f, false}, {"minus zero", -0.0f, false}, {"one ulp over a byte", casi, false},
                        {"NaN", nan, false},    {"over one", mas_uno, false}, {"alike", 0.0f, true}};
  for (const std::size_t k : {std::size_t{4}, std::size_t{1}})
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.que) + ", " + std::to_string(k) + " floats a pixel");
      const auto bytes = ruido(std::size_t{w} * h * k, 3);
      std::vector<float> f(bytes.size());
      for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = c.uniforme ? (i % k == 0 ? 0.3f : interno::kDeByte[i % k]) : interno::kDeByte[bytes[i]];
      const bool raro = std::bit_cast<std::uint32_t>(c.extra) != 0;
      if (raro)  // in the first two blocks of the top row
        for (const std::uint32_t x : {7u, 135u}) f[(std::size_t{5} * w + x) * k + k - 1] = c.extra;
      const auto g = guardar(f, w, h, k);
      for (const Ventana v : {Ventana{0, 0, w, h, w, h}, Ventana{100, 120, 260, 131, w, h},
                              Ventana{127, 127, 129, 129, w, h}, Ventana{299, 130, 300, 131, w, h},
                              Ventana{0, 64, w, 65, w, h}}) {
        std::vector<float> leido(std::size_t{v.x1 - v.x0} * (v.y1 - v.y0) * k, 1234.0f);
        g.leer(v, leido.data());
        std::vector<float> esperado;
        for (std::uint32_t y = v.y0; y < v.y1; ++y)
          esperado.insert(esperado.end(), f.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + v.x0) * k),
                          f.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + v.x1) * k));
        ASSERT_EQ(std::memcmp(leido.data(), esperado.data(), leido.size() * sizeof(float)), 0)
            << v.x0 << "," << v.y0 << " to " << v.x1 << "," << v.y1;
      }
      // The room it takes: bytes a float, floats where a block holds an odd one, a pixel a block alike.
      const std::size_t px = std::size_t{w} * h;
      const std::size_t px_raros = raro ? 2 * interno::kLadoGuardado * interno::kLadoGuardado : 0;
      const std::size_t esperado = c.uniforme ? 6 * k * sizeof(float) : (px - px_raros) * k + px_raros * k * sizeof(float);
      EXPECT_EQ(g.bytes(), esperado);
    }
}

// A band of rows composed alone is that band of the whole composite, for bands that start and
// end anywhere (the dissolve reads the canvas's row, not the band's), from whole buffers and
// from tiles; rows past the canvas are cut off.
TEST(ComponerEnBandas, RowsOfABandAreThoseOfTheWholeCanvas) {
  struct Banda {
    std::uint32_t y0, y1;
  };
  for (const bool claro : {false, true})
    for (const auto& [w, h] : {std::pair{257u, 131u}, std::pair{1u, 9u}, std::pair{300u, 1u}}) {
      Doc doc = claro ? documento_claro(w, h) : documento_mixto(w, h);
      for (const bool baldosas : {false, true}) {
        if (baldosas) doc.solo_baldosas();
        const auto entera = doc.componer(Reparto{});
        for (const Banda b : {Banda{0, h}, Banda{0, 1}, Banda{h - 1, h}, Banda{h / 3, h / 3 + 7}, Banda{h / 2, h + 50},
                              Banda{h, h + 3}}) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " rows " + std::to_string(b.y0) + "-" +
                       std::to_string(b.y1) + (baldosas ? " from tiles" : "") + (claro ? " painted" : " noise"));
          const auto banda = componer_filas(doc.lienzo, doc.store, b.y0, b.y1, Reparto{3, 64});
          ASSERT_TRUE(banda);
          const std::uint32_t y1 = std::min(b.y1, h), y0 = std::min(b.y0, y1);
          EXPECT_EQ(banda->width, w);
          ASSERT_EQ(banda->height, y1 - y0);
          EXPECT_TRUE(std::equal(banda->pixels.begin(), banda->pixels.end(),
                                 entera.pixels.begin() + std::ptrdiff_t(std::size_t{y0} * w * 4)));
        }
      }
    }
}

// A box composed alone is that box of the whole composite, for boxes anywhere (at the canvas's
// edges, a column or a pixel wide, partly or wholly past it), from whole buffers and from tiles.
TEST(ComponerEnBandas, PixelsOfABoxAreThoseOfTheWholeCanvas) {
  for (const bool claro : {false, true})
    for (const auto& [w, h] : {std::pair{257u, 131u}, std::pair{1u, 9u}, std::pair{300u, 1u}}) {
      Doc doc = claro ? documento_claro(w, h) : documento_mixto(w, h);
      for (const bool baldosas : {false, true}) {
        if (baldosas) doc.solo_baldosas();
        const auto entera = doc.componer(Reparto{});
        for (const CajaPx c : {CajaPx{0, 0, w, h}, CajaPx{w / 3, h / 4, w / 3 + 17, h / 4 + 9}, CajaPx{w - 1, 0, w, h},
                               CajaPx{0, h - 1, 5, h}, CajaPx{w / 2, h / 2, w + 40, h + 40}, CajaPx{w, 0, w + 3, h}}) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " box " + std::to_string(c.x0) + "," +
                       std::to_string(c.y0) + "-" + std::to_string(c.x1) + "," + std::to_string(c.y1) +
                       (baldosas ? " from tiles" : "") + (claro ? " painted" : " noise"));
          const auto caja = componer_caja(doc.lienzo, doc.store, c, Reparto{3, 64});
          ASSERT_TRUE(caja);
          const CajaPx r = c.recortada(w, h);
          ASSERT_EQ(caja->width, r.ancho());
          ASSERT_EQ(caja->height, r.alto());
          for (std::uint32_t y = 0; y < r.alto(); ++y)
            ASSERT_TRUE(std::equal(caja->pixels.begin() + std::ptrdiff_t(std::size_t{y} * r.ancho() * 4),
                                   caja->pixels.begin() + std::ptrdiff_t(std::size_t{y + 1} * r.ancho() * 4),
                                   entera.pixels.begin() + std::ptrdiff_t((std::size_t{r.y0 + y} * w + r.x0) * 4)))
                << "row " << y;
        }
      }
    }
}
