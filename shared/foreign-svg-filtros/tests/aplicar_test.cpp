/*
 * Checks the ways of running a filter over a pixmap: parsing a fragment and running it on a crop,
 * applying a filter description to a whole pixmap, to a piece of a larger raster, or tile by tile.
 * Inputs are mostly generated noise, and expected pixels are computed from the untouched source or
 * from another form's result. The return value and the pixels are checked together, because a
 * refusal must leave the pixmap as it was, whereas a run that yields nothing must leave it
 * transparent.
 */
#include "foreign_svg_filtros/aplicar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "descripcion.hpp"
#include "foreign_svg_filtros/emisor.hpp"
#include "util.hpp"

using namespace foreign_svg_filtros;
using namespace morvex_core::filtro;
using platform::pixmap::Pixmap;
using prueba::Px;

namespace {

// An offset makes each output pixel predictable: (x, y) shows the source at (x − dx, y − dy), or
// transparent where that point is cut off. Most tests below lean on this.
Filtro correr(Rectangulo region, float dx, float dy) { return Filtro{region, {prim(Clase::Correr{kFuente, dx, dy})}}; }

constexpr Px kVacio{0, 0, 0, 0};
constexpr Px kRojo{255, 0, 0, 255};

Px pixel(const Pixmap& p, std::uint32_t x, std::uint32_t y) { return p.pixel(x, y); }

// Where the two pixmaps first differ, for a readable failure.
::testing::AssertionResult iguales(const Pixmap& a, const Pixmap& b) {
  // The sizes go first because the loop reads b at coordinates taken from a.
  if (a.width() != b.width() || a.height() != b.height()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        const Px p = a.pixel(x, y), q = b.pixel(x, y);
        return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): " << int(p[0]) << ","
                                             << int(p[1]) << "," << int(p[2]) << "," << int(p[3]) << " vs " << int(q[0])
                                             << "," << int(q[1]) << "," << int(q[2]) << "," << int(q[3]);
      }
  return ::testing::AssertionSuccess();
}

// This also closes the filter element, so a case only has to supply the opening tag.
constexpr std::string_view kBlur = R"(<feGaussianBlur stdDeviation="1"/></filter>)";

}  // namespace

TEST(ParsearFragmento, FindsTheIdentifierOfTheFirstFilterElement) {
  struct Caso {
    std::string texto;
    bool hay;
  };
  // White space is accepted after the equals sign but not before it, and the value needs matching
  // quotes and at least one character. A fragment that is malformed after a good filter fails as a
  // whole.
  const std::vector<Caso> casos = {
      {"<filter id=\"a\">" + std::string(kBlur), true},
      {"<filter id='a'>" + std::string(kBlur), true},
      {"<filter id= \t\"a\">" + std::string(kBlur), true},
      {"<filter x=\"0\" id=\"a\" width=\"10\">" + std::string(kBlur), true},
      // What comes before and after the element is parsed with it.
      {R"(<linearGradient id="g"/><filter id="a">)" + std::string(kBlur) + R"(<filter id="b"/>)", true},
      {R"(<filter id="a">)" + std::string(kBlur) + "<unclosed>", false},
      {"no filter here", false},
      {"<filter id=\"a\"", false},
      {"<filter width=\"1\">" + std::string(kBlur), false},
      {"<filter id =\"a\">" + std::string(kBlur), false},
      {"<filter id=a>" + std::string(kBlur), false},
      {"<filter id=\"\">" + std::string(kBlur), false},
      {"<filter id=\"a>" + std::string(kBlur), false},
      // "data-id=" is the first "id=": it names no element, so the rectangle is unfiltered.
      {"<filter data-id=\"z\" id=\"a\">" + std::string(kBlur), false},
  };
  for (const auto& c : casos) {
    const FiltroParseado f = parsear_fragmento(c.texto, {0, 0, 10, 10}, 10, 10);
    EXPECT_EQ(bool(f), c.hay) << c.texto;
    if (f) {
      // In the case with a gradient before and a second filter after, this shows that neither "g"
      // nor "b" is picked up.
      EXPECT_EQ(f->id, "a");
      EXPECT_EQ(f->primitives.size(), 1u);
    }
  }
}

TEST(ParsearFragmento, AnEmptyElementRectangleGivesNone) {
  const std::string texto = "<filter id=\"a\">" + std::string(kBlur);
  const float inf = std::numeric_limits<float>::infinity();
  // Zero, negative, NaN and infinite sizes, and a NaN origin, must each give no filter.
  for (Rectangulo r : {Rectangulo{0, 0, 0, 10}, Rectangulo{0, 0, 10, -1}, Rectangulo{0, 0, NAN, 10},
                       Rectangulo{0, 0, inf, 10}, Rectangulo{NAN, 0, 10, 10}})
    EXPECT_FALSE(parsear_fragmento(texto, r, 10, 10)) << r.x << ", " << r.ancho << " × " << r.alto;
  // Tiny sizes are written in full, never with an exponent the parser would misread.
  const std::string usuario = "<filter id=\"a\" filterUnits=\"userSpaceOnUse\">" + std::string(kBlur);
  EXPECT_TRUE(parsear_fragmento(usuario, {0.1f, 3, 1e-7f, 1e-7f}, 10, 10));
}

TEST(EnCapa, FiltersInsideTheCropOnly) {
  const Pixmap fuente = prueba::ruido(30, 20, 1);
  // The filter takes the route through text, since en_capa wants a parsed one. Its region covers
  // the whole pixmap, so only the crop limits what is seen.
  const auto f = parsear_fragmento(emisor::emitir_filtro(correr({0, 0, 30, 20}, 1, 0), "f"), {0, 0, 30, 20}, 30, 20);
  ASSERT_TRUE(f);
  // The crop rounds out to (2, 3)–(8, 9); the input beyond it is not seen.
  Pixmap p = fuente;
  // The right edge is 2.5 + 5.2 = 7.7 and the bottom 3 + 5.5 = 8.5, which round up to 8 and 9.
  // Column 2 comes out transparent, as its source, column 1, lies outside the crop.
  ASSERT_TRUE(en_capa(*f, {2.5f, 3, 5.2f, 5.5f}, {}, p));
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 30; ++x) {
      const bool dentro = x >= 2 && x < 8 && y >= 3 && y < 9;
      const Px esperado = dentro && x > 2 ? pixel(fuente, x - 1, y) : kVacio;
      ASSERT_EQ(pixel(p, x, y), esperado) << x << ", " << y;
    }

  p = fuente;
  // This crop rounds out to the single pixel (10, 10).
  ASSERT_TRUE(en_capa(*f, {10.5f, 10.5f, 0.2f, 0.2f}, {}, p));
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 30; ++x)
      ASSERT_EQ(pixel(p, x, y), kVacio) << x << ", " << y;  // its own left neighbour is cut off

  // A crop beyond the pixmap reads transparent there and keeps only the pixmap's part.
  p = fuente;
  // Only column 0 loses its source here; every other column still finds its left neighbour inside
  // the pixmap.
  ASSERT_TRUE(en_capa(*f, {-5, -5, 100, 100}, {}, p));
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 30; ++x)
      ASSERT_EQ(pixel(p, x, y), x ? pixel(fuente, x - 1, y) : kVacio) << x << ", " << y;
}

TEST(EnCapa, OneSquarePixelOfFlood) {
  // A flood reads no input, so unlike the offset above it still fills a crop of one pixel.
  const auto f = parsear_fragmento(
      emisor::emitir_filtro(Filtro{{0, 0, 20, 20}, {prim(Clase::Inundar{{255, 0, 0, 255}})}}, "f"), {0, 0, 20, 20}, 20,
      20);
  ASSERT_TRUE(f);
  Pixmap p = prueba::ruido(20, 20, 2);
  ASSERT_TRUE(en_capa(*f, {10.5f, 10.5f, 0.2f, 0.2f}, {}, p));
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x)
      ASSERT_EQ(pixel(p, x, y), x == 10 && y == 10 ? kRojo : kVacio) << x << ", " << y;
}

TEST(EnCapa, UnusableCropsDoNothing) {
  const auto f = parsear_fragmento(emisor::emitir_filtro(correr({0, 0, 8, 8}, 0, 0), "f"), {0, 0, 8, 8}, 8, 8);
  ASSERT_TRUE(f);
  const Pixmap fuente = prueba::ruido(8, 8, 3);
  // The first crop has a right edge past the largest int32, 2147483647; the second is itself wider
  // than that. The third has sides that fit, but an area of 1e10 pixels.
  for (Rectangulo r : {Rectangulo{2147483000.0f, 0, 1e4f, 1}, Rectangulo{0, 0, 3e9f, 1}, Rectangulo{0, 0, 1e5f, 1e5f}}) {
    Pixmap p = fuente;
    EXPECT_FALSE(en_capa(*f, r, {}, p)) << r.x << " " << r.ancho;
    EXPECT_TRUE(iguales(p, fuente));
  }
}

TEST(AplicarFiltro, RunsTheDocumentFilterCutToTheCrop) {
  const Pixmap fuente = prueba::ruido(16, 16, 4);
  Pixmap p = fuente;
  ASSERT_TRUE(aplicar_filtro(correr({0, 0, 16, 16}, 2, 1), {0, 0, 16, 16}, {4, 4, 8, 8}, {}, p));
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      // The crop covers 4 to 11 on both axes, and the input is cut to it before the offset runs.
      // The first pixel with a source is therefore (6, 5), which shows (4, 4).
      const bool visto = x >= 6 && x < 12 && y >= 5 && y < 12;
      ASSERT_EQ(pixel(p, x, y), visto ? pixel(fuente, x - 2, y - 1) : kVacio) << x << ", " << y;
    }
}

TEST(AplicarFiltro, TheTransformScalesTheFilter) {
  // An offset of 2 user units under a scale of 3 moves by 6 pixels.
  const Pixmap fuente = prueba::ruido(30, 30, 5);
  // The region of 10 user units spans all 30 pixels under this scale, so the loss at the left
  // comes from the offset alone.
  Pixmap p = fuente;
  // The crop of the whole-pixmap forms is in the pixmap's pixels.
  ASSERT_TRUE(aplicar_filtro(correr({0, 0, 10, 10}, 2, 0), {0, 0, 10, 10}, {0, 0, 30, 30}, Transform::scale(3, 3), p));
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 30; ++x) ASSERT_EQ(pixel(p, x, y), x >= 6 ? pixel(fuente, x - 6, y) : kVacio) << x;
}

TEST(AplicarFiltro, WhatCannotBeParsedLeavesThePixmapAlone) {
  const Pixmap fuente = prueba::ruido(8, 8, 6);
  // The result name holds a quote, which would end its attribute early in the written filter.
  Filtro comillas{{0, 0, 8, 8}, {prim(Clase::Correr{kFuente, 1, 1}, "a\"b")}};
  Filtro no_finito = correr({0, 0, NAN, 8}, 1, 1);
  for (const Filtro& f : {comillas, no_finito}) {
    Pixmap p = fuente;
    EXPECT_FALSE(aplicar_filtro(f, {0, 0, 8, 8}, {0, 0, 8, 8}, {}, p));
    EXPECT_TRUE(iguales(p, fuente));
  }
  // A good filter on an element of zero width must be refused in the same way.
  Pixmap p = fuente;
  EXPECT_FALSE(aplicar_filtro(correr({0, 0, 8, 8}, 1, 1), {0, 0, 0, 8}, {0, 0, 8, 8}, {}, p));
  EXPECT_TRUE(iguales(p, fuente));
}

TEST(AplicarFiltro, WhatTheEngineRejectsEndsTransparent) {
  // The region flattens under the transform: the engine fails, the crop comes back empty.
  Pixmap p = prueba::ruido(8, 8, 7, true);
  prueba::Avisos avisos;
  // The result is true although the engine fails: false is kept for a filter that never got as far
  // as running, and then the pixmap is not touched.
  EXPECT_TRUE(aplicar_filtro(correr({0, 0, 8, 8}, 1, 1), {0, 0, 8, 8}, {0, 0, 8, 8}, Transform::scale(1, 0), p));
  EXPECT_TRUE(prueba::transparente(p));
  EXPECT_EQ(avisos.textos, (std::vector<std::string>{"Filter has an invalid region."}));
  // So does a filter without primitives, silently.
  p = prueba::ruido(8, 8, 7, true);
  EXPECT_TRUE(aplicar_filtro(Filtro{{0, 0, 8, 8}, {}}, {0, 0, 8, 8}, {0, 0, 8, 8}, {}, p));
  EXPECT_TRUE(prueba::transparente(p));
}

TEST(AplicarFiltroEnRecorte, PlacesThePixmapInTheLargerRaster) {
  // The piece (20, 10)–(40, 30) of a 64 × 64 raster, filtered alone, gives that piece of the
  // whole raster's result where the offset's reach stays inside the piece.
  const Pixmap todo = prueba::ruido(64, 64, 8);
  // With this offset the pixel (x, y) of the piece shows (x + 3, y − 2). Columns 17 to 19 and rows
  // 0 and 1 would need source from outside the piece, so the loops below leave them out.
  const Filtro f = correr({5, 5, 50, 50}, -3, 2);
  Pixmap entero = todo;
  ASSERT_TRUE(aplicar_filtro(f, f.region, f.region, {}, entero));
  Pixmap pieza = Pixmap::try_create(20, 20).value();
  // Drawing the raster at (−20, −10) puts its pixel (20, 10) at the piece's origin, matching the
  // position passed to the call.
  pieza.draw_pixmap(-20, -10, todo);
  ASSERT_TRUE(aplicar_filtro_en_recorte(f, f.region, f.region, {}, 20, 10, pieza));
  for (std::uint32_t y = 2; y < 20; ++y)
    for (std::uint32_t x = 0; x < 17; ++x) ASSERT_EQ(pixel(pieza, x, y), pixel(entero, x + 20, y + 10)) << x << ", " << y;
}

TEST(AplicarFiltroEnRecorte, IgnoresTheFiltersOwnRegion) {
  const Pixmap fuente = prueba::ruido(10, 10, 9);
  Pixmap p = fuente;
  // The filter's region lies far outside the pixmap, yet the zero offset returns the source whole,
  // so the rectangle passed as an argument is the one that counts.
  ASSERT_TRUE(aplicar_filtro_en_recorte(correr({1000, 1000, 1, 1}, 0, 0), {0, 0, 10, 10}, {0, 0, 10, 10}, {}, 0, 0, p));
  EXPECT_TRUE(iguales(p, fuente));
}

TEST(AplicarFiltroEnRecorte, NonInvertibleTransformAndInvisibleCrop) {
  const Pixmap fuente = prueba::ruido(10, 10, 10, true);
  const Filtro f = correr({0, 0, 10, 10}, 0, 0);
  Pixmap p = fuente;
  // A scale of zero has no inverse, so the call refuses and changes nothing. The call after it is
  // valid but sees none of the crop, which counts as success with a transparent result.
  EXPECT_FALSE(aplicar_filtro_en_recorte(f, f.region, f.region, Transform::scale(0, 0), 0, 0, p));
  EXPECT_TRUE(iguales(p, fuente));
  // The crop lies left of the pixmap's place in the raster.
  EXPECT_TRUE(aplicar_filtro_en_recorte(f, f.region, f.region, {}, 10, 0, p));
  EXPECT_TRUE(prueba::transparente(p));
}

// Filters whose reach stays inside their margin: the tiles must be seamless.
TEST(AplicarFiltroPorBaldosa, GivesTheWholeRunsPixels) {
  using T = Transferencia;
  struct Caso {
    const char* nombre;
    std::vector<Primitiva> ps;
  };
  const std::vector<Caso> casos = {
      {"box blur", {prim(Clase::Desenfoque{kFuente, 3, 5})}},
      {"recursive blur", {prim(Clase::Desenfoque{kFuente, 1.5f, 0.5f})}},
      {"offset", {prim(Clase::Correr{kFuente, 5, -3})}},
      {"morphology", {prim(Clase::Morfologia{kFuente, true, 2, 3})}},
      {"drop shadow", {prim(Clase::Sombra{kFuente, 4, 3, 2.5f, 2.5f, {0, 0, 0, 160}})}},
      {"convolution", {prim(Clase::Convolucion{kFuente, 3, 3, {1, 2, 1, 0, 0, 0, -1, -2, -1}, 1, 0, 1, 1, Borde::Extender, false})}},
      {"colour in linear RGB", {Primitiva{std::nullopt, "", true, Clase::Matriz{kFuente, MatrizColor::Saturar{0.3f}}},
                                prim(Clase::Transferir{kFuente, T::Lineal{1.5f, -0.1f}, T::Identidad{}, T::Gamma{1, 2, 0}, T::Identidad{}})}},
      {"flood inside the source", {prim(Clase::Inundar{{0, 128, 255, 200}}, "c"), prim(Clase::Componer{res("c"), kFuente, Composicion::Dentro{}})}},
      {"turbulence", {prim(Clase::Ruido{0.05f, 0.07f, 2, 7, false, true})}},
      {"displacement", {prim(Clase::Desplazar{kFuente, kFuente, 12, Canal::R, Canal::G})}},
      {"lighting", {prim(Clase::LuzDifusa{kFuente, 3, 1, {255, 240, 200, 255}, Luz::Punto{100, 60, 40}})}},
  };
  // The side of 300 is a multiple of the tile size 100 but not of 256 or 64, so whole and partial
  // tiles are both covered.
  const Pixmap fuente = prueba::ruido(300, 300, 11);
  struct Geometria {
    Transform ts;
    Rectangulo region;
    std::uint32_t lado;
  };
  // The regions start off the origin, fill the pixmap, or are scaled: under a scale of 2 the last
  // one spans (6, 4) to (286, 294) in pixels.
  for (Geometria g : {Geometria{{}, {7, 5, 280, 290}, 256}, Geometria{{}, {0, 0, 300, 300}, 64},
                      Geometria{Transform::scale(2, 2), {3, 2, 140, 145}, 100}}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + ", tile " + std::to_string(g.lado));
      const Filtro f{g.region, c.ps};
      Pixmap entero = fuente;
      // The reference result is one run over the entire pixmap, placed at the raster's origin.
      ASSERT_TRUE(aplicar_filtro_en_recorte(f, f.region, f.region, g.ts, 0, 0, entero));
      // Under a scale the two forms would read the same crop rectangle in different units, so they
      // can be compared only here.
      if (g.ts.is_identity()) {
        // User units are pixels: the whole-buffer form gives the same.
        Pixmap directo = fuente;
        ASSERT_TRUE(aplicar_filtro(f, f.region, f.region, g.ts, directo));
        EXPECT_TRUE(iguales(directo, entero));
      }
      Pixmap baldosas = fuente;
      ASSERT_TRUE(aplicar_filtro_por_baldosa(f, f.region, f.region, g.ts, baldosas, g.lado));
      EXPECT_TRUE(iguales(baldosas, entero));
    }
  }
}

TEST(AplicarFiltroPorBaldosa, RefusesUnboundedReachAndTileSizeZero) {
  const Pixmap fuente = prueba::ruido(20, 20, 12);
  // A tile primitive can bring in source pixels from any distance, so no margin round a piece
  // would be enough.
  const Filtro embaldosar{{0, 0, 20, 20}, {prim(Clase::Embaldosar{kFuente})}};
  Pixmap p = fuente;
  // The tile size is valid here, so the refusal comes from the primitive; in the next call the
  // offset is fine and the size of zero is the cause.
  EXPECT_FALSE(aplicar_filtro_por_baldosa(embaldosar, {0, 0, 20, 20}, {0, 0, 20, 20}, {}, p, 8));
  EXPECT_FALSE(aplicar_filtro_por_baldosa(correr({0, 0, 20, 20}, 1, 1), {0, 0, 20, 20}, {0, 0, 20, 20}, {}, p, 0));
  EXPECT_TRUE(iguales(p, fuente));
  // One tile larger than the pixmap is the crop variant itself.
  const Filtro f = correr({0, 0, 20, 20}, 1, 1);
  Pixmap una = fuente, recorte = fuente;
  ASSERT_TRUE(aplicar_filtro_por_baldosa(f, f.region, f.region, {}, una, 1000));
  ASSERT_TRUE(aplicar_filtro_en_recorte(f, f.region, f.region, {}, 0, 0, recorte));
  EXPECT_TRUE(iguales(una, recorte));
}

TEST(EnCapa, ACropThatMissesThePixmapLeavesItTransparentWithoutRunningTheFilter) {
  // The tile region is far larger than the pixmap; running it would take seconds.
  const Filtro tile{{-200000, 500, 199949, 195}, {prim(Clase::Embaldosar{kFuente})}};
  const Pixmap fuente = prueba::ruido(3, 8, 4);
  // The first crop is far away; the others touch the right, bottom and top left edges without
  // overlapping. Edges are half-open, so x = 3 is already outside a pixmap 3 wide.
  for (Rectangulo r : {Rectangulo{-200000, 500, 199949, 195}, Rectangulo{3, 0, 5, 5}, Rectangulo{0, 8, 1, 1},
                       Rectangulo{-10, -10, 10, 10}}) {
    Pixmap p = fuente;
    EXPECT_TRUE(aplicar_filtro(tile, {-200000, 500, 199949, 195}, r, {}, p)) << r.x << " " << r.y;
    // A newly created pixmap is transparent, so this checks that the noise was cleared even though
    // the call returned true.
    EXPECT_TRUE(iguales(p, Pixmap(*Pixmap::try_create(3, 8))));
  }
}
