// Clearing, filling and moving the selected pixels of the active layer: both paths of the
// clear and the fill, the move's lift and blend, where the selection goes, the refusals.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <variant>

#include "compose.hpp"
#include "lienzo_px.hpp"
#include "ops/pintura/mover_seleccion.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
namespace sel = morvex::ops::seleccion;
using banco::lleno;
using banco::modelo_px;
using Bytes = std::vector<std::uint8_t>;
using Rect = model::CajaPx;
using Color = model::Color;

class SeleccionPixeles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
};

Bytes pixeles(model::Model& m) {
  auto s = m.almacen.traer(model::capa_activa(m)->hash);
  return s ? Bytes(s->begin(), s->end()) : Bytes{};
}
Bytes mascara(model::Model& m) { return banco::mascara_seleccion(m); }
// The width is a parameter because the canvases differ in size from test to test; the bytes are
// RGBA, row after row.
Color px(const Bytes& b, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * w + x) * 4;
  return {b[i], b[i + 1], b[i + 2], b[i + 3]};
}
void poner(Bytes& b, std::uint32_t w, std::uint32_t x, std::uint32_t y, Color c) {
  std::copy(c.begin(), c.end(), b.begin() + (std::size_t{y} * w + x) * 4);
}
// Counts registered commands, so a test can tell an operation that changed the layer from one that
// was refused or had no effect.
std::size_t registrados(const model::Model& m) { return m.pasos.registro.comandos.size(); }

// A selection mask of one value over the whole canvas.
void mascara_uniforme(model::Model& m, std::uint8_t v) {
  // One mask byte per pixel. A failed ASSERT in this helper returns from the helper alone: the
  // test is marked as failed but goes on.
  ASSERT_TRUE(sel::fijar_con_modo(m, Bytes(std::size_t{m.lienzo.ancho} * m.lienzo.alto, v), 0, "x"));
}

enum class Op { Limpiar, Rellenar };
bool correr(model::Model& m, Op op) {
  return op == Op::Limpiar ? sel::limpiar_seleccion_en_capa(m) : sel::rellenar_seleccion_en_capa(m);
}

TEST_F(SeleccionPixeles, LimpiarYRellenar) {
  struct Fila {
    const char* caso;
    Op op;
    Color inicial;
    std::optional<Color> color;
    std::optional<std::uint8_t> mascara;  // none: the rectangle (0, 0, 2, 1) of a 3 × 1 canvas
    bool resultado;
    Color esperado;  // pixel (0, 0) afterwards
    std::string estado;
  };
  // Through a mask, clearing lowers alpha and keeps the colour: 255 × (255 − 128) / 255 = 127.
  // Filling mixes: white at 128 over black gives 255 × 128 / 255 = 128. The rectangle path writes
  // whole pixels instead, zeros for a clear and the colour with its own alpha for a fill. So a
  // pixel with colour but alpha 0 counts as already clear through a mask, while the rectangle
  // still has bytes to change.
  const Fila filas[] = {
      {"limpiar por 128 baja alfa y guarda el color", Op::Limpiar, {10, 20, 30, 255}, std::nullopt, 128, true,
       {10, 20, 30, 127}, "limpiada selección (3 px)"},
      {"limpiar por 255 deja alfa 0", Op::Limpiar, {10, 20, 30, 255}, std::nullopt, 255, true, {10, 20, 30, 0},
       "limpiada selección (3 px)"},
      {"limpiar por máscara ya transparente", Op::Limpiar, {10, 20, 30, 0}, std::nullopt, 255, false, {10, 20, 30, 0},
       "selección ya transparente, nada que limpiar"},
      {"limpiar rectángulo de ceros", Op::Limpiar, {0, 0, 0, 0}, std::nullopt, std::nullopt, false, {0, 0, 0, 0},
       "selección ya transparente, nada que limpiar"},
      {"limpiar rectángulo con color y alfa 0", Op::Limpiar, {10, 20, 30, 0}, std::nullopt, std::nullopt, true,
       {0, 0, 0, 0}, "limpiada selección 2×1 (capa raster)"},
      {"rellenar por 255 pone el alfa del color", Op::Rellenar, {0, 0, 0, 255}, Color{255, 0, 0, 100}, 255, true,
       {255, 0, 0, 100}, "rellenada selección (3 px)"},
      {"rellenar por 128 mezcla", Op::Rellenar, {0, 0, 0, 255}, Color{255, 255, 255, 255}, 128, true,
       {128, 128, 128, 255}, "rellenada selección (3 px)"},
      {"rellenar sin color: gris", Op::Rellenar, {0, 0, 0, 0}, std::nullopt, std::nullopt, true, {128, 128, 128, 255},
       "rellenada selección 2×1 (capa raster)"},
      {"rellenar rectángulo del mismo color", Op::Rellenar, {1, 2, 3, 4}, Color{1, 2, 3, 4}, std::nullopt, false,
       {1, 2, 3, 4}, "selección ya tenía ese color, sin cambio"},
      {"rellenar rectángulo reemplaza el alfa", Op::Rellenar, {9, 9, 9, 255}, Color{1, 2, 3, 4}, std::nullopt, true,
       {1, 2, 3, 4}, "rellenada selección 2×1 (capa raster)"},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo_px(3, 1, lleno(3, 1, f.inicial));
    m.color = f.color;
    if (f.mascara)
      mascara_uniforme(m, *f.mascara);
    else
      m.seleccion = Rect{0, 0, 2, 1};
    EXPECT_EQ(correr(m, f.op), f.resultado);
    EXPECT_EQ(m.estado, f.estado);
    const auto b = pixeles(m);
    EXPECT_EQ(px(b, 3, 0, 0), f.esperado);
    // The rectangle path leaves what lies outside it alone.
    if (!f.mascara) {
      EXPECT_EQ(px(b, 3, 2, 0), f.inicial);
    }
    // A command is registered exactly when the call returns true; an operation that would leave
    // the pixels as they were adds none.
    EXPECT_EQ(registrados(m), f.resultado ? 1u : 0u);
  }
}

TEST_F(SeleccionPixeles, LaCuentaEsDePixelesCambiados) {
  auto b = lleno(4, 1, {0, 0, 0, 0});
  poner(b, 4, 1, 0, {5, 5, 5, 200});
  poner(b, 4, 3, 0, {5, 5, 5, 255});
  auto m = modelo_px(4, 1, b);
  // The mask takes in pixels 0 to 2, of which only pixel 1 has any alpha, so the count is 1 and
  // not 3. Pixel 3 is opaque but unselected and has to survive.
  ASSERT_TRUE(sel::fijar_con_modo(m, Bytes{255, 255, 255, 0}, 0, "x"));
  ASSERT_TRUE(sel::limpiar_seleccion_en_capa(m));
  EXPECT_EQ(m.estado, "limpiada selección (1 px)");
  EXPECT_EQ(px(pixeles(m), 4, 3, 0), (Color{5, 5, 5, 255}));
}

TEST_F(SeleccionPixeles, Rechazos) {
  struct Fila {
    const char* caso;
    std::function<void(model::Model&)> preparar;
    std::string estado;  // the same for clear, fill and move
  };
  const Fila filas[] = {
      {"sin selección", [](model::Model&) {}, "no hay selección — `r` y arrastrar"},
      {"fuera del lienzo", [](model::Model& m) { m.seleccion = Rect{200, 10, 300, 50}; }, "selección fuera del lienzo"},
      {"sin capa", [](model::Model& m) { m.seleccion = Rect{0, 0, 2, 2}; m.capa_activa.reset(); },
       "no hay capa seleccionada"},
      {"capa derivada",
       [](model::Model& m) {
         m.seleccion = Rect{0, 0, 2, 2};
         const morvex_core::TransformacionPixel inv{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
         auto d = Capa::derivada("inv", m.lienzo.capas[0].id, inv, m.lienzo.capas[0].hash);
         // The id is read before the layer is moved into the canvas, since d should not be relied
         // on afterwards.
         m.capa_activa = d.id;
         m.lienzo.apilar(std::move(d));
       },
       "la capa seleccionada es derivada — usa la raster madre"},
      {"buffer corto", [](model::Model& m) {
         m.seleccion = Rect{0, 0, 2, 2};
         // Seven bytes, where a 4 × 4 RGBA layer needs 64. The operations return false without
         // writing a status, so "antes" is expected.
         m.lienzo.capas[0].hash = m.almacen.insertar(Bytes(7, 255));
       }, "antes"},
      {"capa inexistente", [](model::Model& m) {
         m.seleccion = Rect{0, 0, 2, 2};
         // An id that is not on the canvas is refused silently too, unlike having no active layer,
         // which has its own text.
         m.capa_activa = morvex_core::Id{0xAB};
       }, "antes"},
  };
  for (const auto& f : filas) {
    for (int op = 0; op < 3; ++op) {
      SCOPED_TRACE(std::string(f.caso) + " op " + std::to_string(op));
      auto m = modelo_px(4, 4, lleno(4, 4, {9, 9, 9, 255}));
      f.preparar(m);
      // Set after the preparation, so the text seen later either comes from the operation or was
      // left alone by it.
      m.estado = "antes";
      const auto sel_antes = m.seleccion;
      const bool r = op == 0   ? sel::limpiar_seleccion_en_capa(m)
                     : op == 1 ? sel::rellenar_seleccion_en_capa(m)
                               : ops::pintura::mover_pixeles_seleccion(m, 1, 0);
      EXPECT_FALSE(r);
      EXPECT_EQ(m.estado, f.estado);
      EXPECT_EQ(registrados(m), 0u);
      EXPECT_EQ(m.seleccion, sel_antes);
    }
  }
}

// Columns as a string: '#' opaque red, 'o' another colour, '.' transparent.
std::string fila(const Bytes& b, std::uint32_t w, std::uint32_t y) {
  std::string s;
  for (std::uint32_t x = 0; x < w; ++x) {
    const auto c = px(b, w, x, y);
    // Alpha is tested first, so a transparent pixel shows as '.' whatever colour bytes it holds.
    s += c[3] == 0 ? '.' : c == Color{255, 0, 0, 255} ? '#' : 'o';
  }
  return s;
}

TEST_F(SeleccionPixeles, MoverRectangulo) {
  struct Fila {
    const char* caso;
    std::int32_t dx, dy;
    bool resultado;
    std::string fila;
    std::optional<Rect> despues;
    std::string estado;
  };
  // The block and its selection start at columns 3..4. Moving by 8 puts them at 11..12, and only
  // column 11 is on the canvas, so the selection is clipped to (11, 0, 12, 1). Moving by 10 puts
  // them at 13..14, past the edge: the pixels are lost and the selection is dropped, but the move
  // still returns true because the layer changed.
  const Fila filas[] = {
      {"5 a la derecha", 5, 0, true, "........##..", Rect{8, 0, 10, 1}, "movida selección (5, 0)"},
      {"a medias fuera", 10, 0, true, "............", std::nullopt, "movida selección (10, 0)"},
      {"hacia atrás", -3, 0, true, "##..........", Rect{0, 0, 2, 1}, "movida selección (-3, 0)"},
      {"recortado al salir", 8, 0, true, "...........#", Rect{11, 0, 12, 1}, "movida selección (8, 0)"},
      {"nada", 0, 0, false, "...##.......", Rect{3, 0, 5, 1}, "movimiento sin efecto"},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = lleno(12, 1, {0, 0, 0, 0});
    poner(b, 12, 3, 0, {255, 0, 0, 255});
    poner(b, 12, 4, 0, {255, 0, 0, 255});
    auto m = modelo_px(12, 1, b);
    m.seleccion = Rect{3, 0, 5, 1};
    EXPECT_EQ(ops::pintura::mover_pixeles_seleccion(m, f.dx, f.dy), f.resultado);
    EXPECT_EQ(fila(pixeles(m), 12, 0), f.fila);
    EXPECT_EQ(m.seleccion, f.despues);
    EXPECT_FALSE(m.mascara_seleccion);
    EXPECT_FALSE(m.overlay_seleccion);
    EXPECT_EQ(m.estado, f.estado);
    EXPECT_EQ(registrados(m), f.resultado ? 1u : 0u);
  }
}

// Lifted pixels over opaque ones: opaque replaces, half-transparent blends, transparent ones
// leave the target as it was.
TEST_F(SeleccionPixeles, MoverSobrePixelesOpacos) {
  auto b = lleno(6, 1, {0, 0, 255, 255});
  poner(b, 6, 0, 0, {255, 0, 0, 255});
  poner(b, 6, 1, 0, {255, 0, 0, 128});
  poner(b, 6, 2, 0, {0, 0, 0, 0});
  auto m = modelo_px(6, 1, b);
  m.seleccion = Rect{0, 0, 3, 1};
  ASSERT_TRUE(ops::pintura::mover_pixeles_seleccion(m, 3, 0));
  const auto r = pixeles(m);
  EXPECT_EQ(px(r, 6, 3, 0), (Color{255, 0, 0, 255}));
  const auto mezcla = px(r, 6, 4, 0);
  // Half-transparent red over opaque blue keeps alpha at 255, with red 255 × 128 / 255 = 128 and
  // blue 255 × 127 / 255 = 127; the tolerance of 1 leaves room for rounding.
  EXPECT_EQ(mezcla[3], 255);
  EXPECT_NEAR(mezcla[0], 128, 1);
  EXPECT_NEAR(mezcla[2], 127, 1);
  EXPECT_EQ(px(r, 6, 5, 0), (Color{0, 0, 255, 255}));
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(px(r, 6, x, 0), (Color{0, 0, 0, 0})) << x;
}

TEST_F(SeleccionPixeles, MoverSeleccionDesvanecida) {
  auto m = modelo_px(8, 1, lleno(8, 1, {255, 0, 0, 255}));
  const Bytes suave{0, 60, 128, 255, 127, 0, 0, 0};
  ASSERT_TRUE(sel::fijar_con_modo(m, suave, 0, "x"));
  ASSERT_TRUE(ops::pintura::mover_pixeles_seleccion(m, 2, 0));
  // Only the pixels at 128 or more went; their places are empty, the rest stayed.
  EXPECT_EQ(fila(pixeles(m), 8, 0), "##..####");
  // The mask moves whole, soft values included, even where the pixels under them stayed behind: 60
  // goes from column 1 to 3 and 127 from column 4 to 6.
  EXPECT_EQ(mascara(m), (Bytes{0, 0, 0, 60, 128, 255, 127, 0}));
  // The box spans the nonzero mask values, columns 3..6, and not just those at 128 or more.
  EXPECT_EQ(m.seleccion, (Rect{3, 0, 7, 1}));
  ASSERT_TRUE(m.overlay_seleccion);
  EXPECT_EQ(registrados(m), 1u);
}

TEST_F(SeleccionPixeles, MoverMascaraFueraDelLienzoLaQuita) {
  auto m = modelo_px(4, 2, lleno(4, 2, {255, 0, 0, 255}));
  ASSERT_TRUE(sel::fijar_con_modo(m, Bytes{0, 255, 0, 0, 0, 0, 0, 0}, 0, "x"));
  // The selected pixel would land on row 5 of a two-row canvas. It is still lifted, so its place
  // is left empty, and with nothing left of the mask the rectangle and overlay go too.
  ASSERT_TRUE(ops::pintura::mover_pixeles_seleccion(m, 0, 5));
  EXPECT_FALSE(m.seleccion);
  EXPECT_FALSE(m.mascara_seleccion);
  EXPECT_FALSE(m.overlay_seleccion);
  EXPECT_EQ(fila(pixeles(m), 4, 0), "#.##");
}

// The move edits the layer in place over the box it touches and patches the composite there;
// the plain path (a whole copy and a full composition) must give the same layer, composite and
// selection, whatever the offset.
TEST_F(SeleccionPixeles, MoverEnSitioIgualQueElCaminoLlano) {
  struct Fila {
    const char* caso;
    bool mascara;
    std::int32_t dx, dy;
  };
  // The extreme offsets put the coordinate arithmetic to the test: a column of 3 plus the largest
  // 32-bit value no longer fits in 32 bits, yet both paths have to agree on the result.
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const Fila filas[] = {
      {"rectángulo un paso", false, 1, 0},       {"rectángulo en diagonal", false, -2, 3},
      {"máscara suave", true, 2, -1},            {"rectángulo medio fuera", false, 6, 0},
      {"máscara lejísimos", true, kMax, kMin},  {"rectángulo lejísimos", false, kMin, 0},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = lleno(9, 7, {0, 0, 255, 255});
    // Each pixel of the block gets its own colour, so one that lands in the wrong place shows up.
    // The largest products, 40 × 5 = 200 and 30 × 4 = 120, fit in a byte, and alpha 200 makes the
    // moved pixels blend with the blue.
    for (std::uint32_t y = 2; y < 5; ++y)
      for (std::uint32_t x = 2; x < 6; ++x) poner(b, 9, x, y, {std::uint8_t(40 * x), std::uint8_t(30 * y), 0, 200});
    std::array<model::Model, 2> ms{modelo_px(9, 7, b), modelo_px(9, 7, b)};
    // Both models start from the same bytes; this switch is the only difference between them.
    ms[1].caminos_rapidos = false;
    for (auto& m : ms) {
      if (f.mascara) {
        // The mask spans columns 1..6 and rows 1..5. Its left column and top row hold 90, below
        // the 128 needed to lift a pixel, so the mask's box is larger than the area of pixels that
        // move.
        Bytes suave(9 * 7);
        for (std::uint32_t y = 1; y < 6; ++y)
          for (std::uint32_t x = 1; x < 7; ++x) suave[y * 9 + x] = (x == 1 || y == 1) ? 90 : 255;
        ASSERT_TRUE(sel::fijar_con_modo(m, suave, 0, "x"));
      } else {
        m.seleccion = Rect{2, 2, 6, 5};
      }
      // Two steps, so the second patches a composite the first one left.
      ASSERT_TRUE(ops::pintura::mover_pixeles_seleccion(m, 1, 1));
      // After the first step both kinds of selection are still on the 9 × 7 canvas; the rectangle,
      // for one, is at (3, 3, 7, 6).
      if (m.seleccion) {
        ASSERT_TRUE(ops::pintura::mover_pixeles_seleccion(m, f.dx, f.dy));
      }
    }
    EXPECT_EQ(pixeles(ms[0]), pixeles(ms[1]));
    // The in-place edit must also leave the layer under the same hash that the full copy gets.
    EXPECT_EQ(model::capa_activa(ms[0])->hash, model::capa_activa(ms[1])->hash);
    ASSERT_TRUE(ms[0].compuesto && ms[1].compuesto);
    const auto c0 = ms[0].compuesto->pixels(), c1 = ms[1].compuesto->pixels();
    // Given both end iterators, std::equal also fails when the two composites differ in length.
    EXPECT_TRUE(std::equal(c0.begin(), c0.end(), c1.begin(), c1.end()));
    EXPECT_EQ(ms[0].histograma, ms[1].histograma);
    EXPECT_EQ(ms[0].seleccion, ms[1].seleccion);
    EXPECT_EQ(mascara(ms[0]), mascara(ms[1]));
    EXPECT_EQ(ms[0].estado, ms[1].estado);
  }
}

}  // namespace
