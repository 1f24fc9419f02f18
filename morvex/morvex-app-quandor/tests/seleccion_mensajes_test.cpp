// The selection tools' and commands' messages through `update`: the marquee and the pixel
// move it starts, the lassos, the wand and the commands, with their texts and undo steps.
#include <gtest/gtest.h>

#include "banco.hpp"
#include "historial.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using Rect = model::CajaPx;

// Expected texts and counts below depend on this size, such as "12×6" and the 68 transparent
// pixels around the block, so a change here means changing them too.
constexpr std::uint32_t W = 12, H = 6;
constexpr float VW = W, VH = H;  // a view of the canvas's own size: view pixels are image pixels

class SeleccionMensajes : public ::testing::Test {
 protected:
  // The tests compare Spanish status texts, so the locale is set before each one; a failed ASSERT
  // here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
};

// A transparent layer with an opaque red block at columns 2..3 of rows 1..2.
banco::Banco banco_bloque() {
  banco::Lienzo l(W, H);
  l.raster("a", {0, 0, 0, 0});
  auto m = std::move(l).modelo();
  auto b = m.almacen.traer(model::capa_activa(m)->hash);
  // The stored buffer is not edited in place: its bytes are copied out, painted and inserted
  // again, and the layer is then pointed at the new hash.
  std::vector<std::uint8_t> px(b->begin(), b->end());
  for (std::uint32_t y = 1; y <= 2; ++y)
    for (std::uint32_t x = 2; x <= 3; ++x) {
      // Row-major RGBA, four bytes a pixel: (2, 1) starts at byte (1 × 12 + 2) × 4 = 56. Only red
      // and alpha need writing, since the layer starts as zeros.
      const std::size_t i = (std::size_t{y} * W + x) * 4;
      px[i] = 255, px[i + 3] = 255;
    }
  m.lienzo.capas[0].hash = m.almacen.insertar(std::move(px));
  // The history is rebuilt from the painted canvas, so that an undo in a test falls back on the
  // block.
  m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
  return banco::Banco(std::move(m));
}

std::vector<std::uint8_t> pixeles(model::Model& m) {
  auto s = m.almacen.traer(model::capa_activa(m)->hash);
  return s ? std::vector<std::uint8_t>(s->begin(), s->end()) : std::vector<std::uint8_t>{};
}

// Row y's columns: '#' painted, '.' transparent.
std::string fila(model::Model& m, std::uint32_t y) {
  // Only alpha is read, whatever the colour. The bytes are indexed unchecked, so the active layer
  // must have its full buffer in the store.
  const auto b = pixeles(m);
  std::string r;
  for (std::uint32_t x = 0; x < W; ++x) r += b[(y * W + x) * 4 + 3] ? '#' : '.';
  return r;
}

std::size_t pasos(const model::Model& m) { return m.pasos.pasos.size(); }

// Builds a press or click at the centre of image pixel (x, y): (1, 1) becomes view point (1.5,
// 1.5). The drag messages carry offsets from the last position instead, so the half pixel counts
// when tracing where a drag ends.
template <class T>
T en(float x, float y) {
  return T{x + 0.5f, y + 0.5f, VW, VH};
}

TEST_F(SeleccionMensajes, MarcoNuevo) {
  auto b = banco_bloque();
  b.m.seleccion = Rect{8, 4, 10, 6};
  b.enviar(en<msg::MarcoPresionar>(1, 1));
  EXPECT_FALSE(b.m.seleccion);  // the press outside clears it at once
  ASSERT_TRUE(b.m.arrastre_marco);
  b.correr({msg::MarcoArrastrar{2, 1}, msg::MarcoArrastrar{1, 0}});
  // From (1.5, 1.5) the offsets add up to (3, 1) and end at (4.5, 2.5), in pixel (4, 2). Right and
  // bottom edges are exclusive, so the box is stored as (1, 1, 5, 3) and reported as 4×2.
  EXPECT_EQ(b.m.seleccion, (Rect{1, 1, 5, 3}));
  b.enviar(msg::MarcoSoltar{});
  EXPECT_FALSE(b.m.arrastre_marco);
  EXPECT_EQ(b.m.estado, "selección 4×2 @ (1,1)");

  // A press and release with no drag between them leaves no selection, not a one-pixel box.
  b.enviar(en<msg::MarcoPresionar>(7, 4));
  b.enviar(msg::MarcoSoltar{});
  EXPECT_FALSE(b.m.seleccion);
  EXPECT_EQ(b.m.estado, "selección vacía — Esc o re-drag");
}

TEST_F(SeleccionMensajes, MarcoSinCompuestoNoHaceNada) {
  auto b = banco_bloque();
  // With no composite a press outside the selection is ignored: no drag starts, and the old
  // rectangle is not cleared as it is in MarcoNuevo.
  b.m.compuesto.reset();
  b.m.seleccion = Rect{0, 0, 2, 2};
  b.enviar(en<msg::MarcoPresionar>(5, 5));
  EXPECT_FALSE(b.m.arrastre_marco);
  EXPECT_EQ(b.m.seleccion, (Rect{0, 0, 2, 2}));
}

TEST_F(SeleccionMensajes, ArrastreDentroMueveLosPixeles) {
  auto b = banco_bloque();
  b.m.seleccion = Rect{2, 1, 4, 3};
  const auto antes = pixeles(b.m);
  const auto pasos_antes = pasos(b.m);
  b.enviar(en<msg::MarcoPresionar>(2, 1));
  ASSERT_TRUE(b.m.mover_seleccion);
  EXPECT_EQ(b.m.seleccion, (Rect{2, 1, 4, 3}));  // a press inside keeps the selection

  // Under half a pixel: nothing moves and no step closes.
  b.enviar(msg::MarcoArrastrar{0.4f, 0.3f});
  EXPECT_EQ(pixeles(b.m), antes);
  EXPECT_EQ(pasos(b.m), pasos_antes);

  // Three whole pixels in steps, each rounded from the drag so far.
  b.correr({msg::MarcoArrastrar{0.3f, -0.3f}, msg::MarcoArrastrar{1.0f, 0}, msg::MarcoArrastrar{1.3f, 0}});
  // Counting the first 0.4, the horizontal total runs 0.7, 1.7 and 3.0, which rounds to 1, 2 and
  // 3. Rounding each offset alone would give 0, 0, 1 and 1, a pixel short.
  EXPECT_EQ(b.m.mover_seleccion->aplicado, (model::PuntoPx{3, 0}));
  EXPECT_EQ(fila(b.m, 1), ".....##.....");
  EXPECT_EQ(b.m.seleccion, (Rect{5, 1, 7, 3}));
  b.enviar(msg::MarcoSoltar{});
  EXPECT_FALSE(b.m.mover_seleccion);
  EXPECT_EQ(b.m.estado, "movida a (5,1)");

  // The whole drag is one undo step.
  EXPECT_EQ(pasos(b.m), pasos_antes + 1);
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(pixeles(b.m), antes);
}

TEST_F(SeleccionMensajes, EmpujonesConLaMismaClave) {
  auto b = banco_bloque();
  b.m.seleccion = Rect{2, 1, 4, 3};
  const auto antes = pixeles(b.m);
  const auto pasos_antes = pasos(b.m);
  // The nudges add up to (2, 1), taking the block from columns 2..3 to 4..5 and from rows 1..2 to
  // 2..3. They share one undo step, while the status names only the last offset.
  b.correr({msg::MoverSeleccion{1, 0}, msg::MoverSeleccion{0, 1}, msg::MoverSeleccion{1, 0}});
  EXPECT_EQ(fila(b.m, 2), "....##......");
  EXPECT_EQ(b.m.seleccion, (Rect{4, 2, 6, 4}));
  EXPECT_EQ(b.m.estado, "movida selección (1, 0)");
  EXPECT_EQ(pasos(b.m), pasos_antes + 1);
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(pixeles(b.m), antes);

  b.m.seleccion.reset();
  b.enviar(msg::MoverSeleccion{1, 0});
  EXPECT_EQ(b.m.estado, "no hay selección — `r` y arrastrar");
}

TEST_F(SeleccionMensajes, Comandos) {
  struct Fila {
    const char* caso;
    std::optional<Rect> antes;
    model::Msg mensaje;
    std::optional<Rect> despues;
    std::string estado;
  };
  // Growing by 2 turns (4, 2, 6, 3) into (2, 0, 8, 5), and growing by 100 stops at the canvas
  // edges. Shrinking by 1 leaves nothing of that one-row box, so the selection is dropped.
  const Fila filas[] = {
      {"todo", std::nullopt, msg::SeleccionarTodo{}, Rect{0, 0, W, H}, "seleccionado todo (12×6)"},
      {"deseleccionar", Rect{1, 1, 2, 2}, msg::Deseleccionar{}, std::nullopt, "selección limpia"},
      {"crecer rectángulo", Rect{4, 2, 6, 3}, msg::ExpandirSeleccion{2}, Rect{2, 0, 8, 5}, "selección 6×5"},
      {"crecer hasta el borde", Rect{4, 2, 6, 3}, msg::ExpandirSeleccion{100}, Rect{0, 0, W, H}, "selección 12×6"},
      {"colapsar rectángulo", Rect{4, 2, 6, 3}, msg::ExpandirSeleccion{-1}, std::nullopt,
       "selección colapsada — limpia"},
      {"ajustar sin selección", std::nullopt, msg::ExpandirSeleccion{1}, std::nullopt, "no hay selección que ajustar"},
      {"invertir sin selección", std::nullopt, msg::InvertirSeleccion{}, std::nullopt, "no hay selección que invertir"},
      {"desvanecer 0", Rect{1, 1, 2, 2}, msg::DesvanecerSeleccion{0}, Rect{1, 1, 2, 2}, "radio de feather 0 — sin efecto"},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = banco_bloque();
    b.m.seleccion = f.antes;
    // A marquee drag is pending when the command arrives, so the expected results have to hold in
    // the middle of a drag too.
    b.m.arrastre_marco = model::ArrastreMarco{};
    b.enviar(f.mensaje);
    EXPECT_EQ(b.m.seleccion, f.despues);
    EXPECT_FALSE(b.m.mascara_seleccion);
    EXPECT_FALSE(b.m.overlay_seleccion);
    EXPECT_EQ(b.m.estado, f.estado);
  }
}

TEST_F(SeleccionMensajes, SeleccionarTodoSueltaLaMascara) {
  auto b = banco_bloque();
  // The stroke visits (1, 1), (5, 1) and (5, 4), a triangle, which needs a mask and not just a
  // rectangle.
  b.correr({en<msg::LazoPresionar>(1, 1), msg::LazoArrastrar{4, 0}, msg::LazoArrastrar{0, 3}, msg::LazoSoltar{}});
  ASSERT_TRUE(b.m.mascara_seleccion);
  // Planted by hand, since no drag is under way: selecting everything has to drop a pending move
  // along with the mask and its overlay.
  b.m.mover_seleccion = model::MoverSeleccion{};
  b.enviar(msg::SeleccionarTodo{});
  EXPECT_EQ(b.m.seleccion, (Rect{0, 0, W, H}));
  EXPECT_FALSE(b.m.mascara_seleccion);
  EXPECT_FALSE(b.m.overlay_seleccion);
  EXPECT_FALSE(b.m.mover_seleccion);
}

TEST_F(SeleccionMensajes, LimpiarYRellenarCierranUnPaso) {
  auto b = banco_bloque();
  b.m.seleccion = Rect{0, 1, W, 2};
  const auto pasos_antes = pasos(b.m);
  b.enviar(msg::LimpiarSeleccion{});
  EXPECT_EQ(b.m.estado, "limpiada selección 12×1 (capa raster)");
  EXPECT_EQ(fila(b.m, 1), "............");
  b.enviar(msg::LimpiarSeleccion{});  // nothing left to clear: no step
  EXPECT_EQ(b.m.estado, "selección ya transparente, nada que limpiar");
  b.enviar(msg::RellenarSeleccion{});
  EXPECT_EQ(fila(b.m, 1), "############");
  // The first clear and the fill close a step each; the second clear finds nothing to change and
  // adds none.
  EXPECT_EQ(pasos(b.m), pasos_antes + 2);
}

TEST_F(SeleccionMensajes, LazoLibreUnPuntoPorPixelNuevo) {
  auto b = banco_bloque();
  b.enviar(en<msg::LazoPresionar>(1, 1));
  b.correr({msg::LazoArrastrar{0.2f, 0}, msg::LazoArrastrar{0.2f, 0}, msg::LazoArrastrar{3, 0},
            msg::LazoArrastrar{0, 3}, msg::LazoArrastrar{0, 0.1f}});
  ASSERT_TRUE(b.m.lazo);
  // The x position runs 1.7, 1.9 and 4.9, then y goes to 4.5 and 4.6. A point is added only when
  // the pixel changes, so the small offsets add none but still count towards the position.
  EXPECT_EQ(b.m.lazo->puntos, (std::vector<model::PuntoPx>{{1, 1}, {4, 1}, {4, 4}}));
  b.enviar(msg::LazoSoltar{});
  EXPECT_FALSE(b.m.lazo);
  ASSERT_TRUE(b.m.mascara_seleccion);
  EXPECT_EQ(b.m.estado.rfind("lazo · ", 0), 0u) << b.m.estado;

  // A press and release in place is too short.
  b.correr({en<msg::LazoPresionar>(5, 5), msg::LazoSoltar{}});
  EXPECT_EQ(b.m.estado, "lazo · trazo muy corto");
  // This is still the mask of the first lasso: a stroke that is too short does not drop it.
  EXPECT_TRUE(b.m.mascara_seleccion);
}

TEST_F(SeleccionMensajes, LazoPoligonal) {
  struct Fila {
    const char* caso;
    std::vector<model::Msg> mensajes;
    std::optional<std::size_t> vertices;  // in progress afterwards
    // Compared only in rows without a selection; a closed polygon is checked by its "lazo · "
    // prefix, so those rows leave this empty.
    std::string estado;
    bool seleccion;
  };
  // A click near the first vertex closes the polygon only once it has three. With the first at (1,
  // 1), a click at (3, 3), two pixels off on each axis, closes it, while (4, 1), three columns
  // off, becomes a fourth vertex.
  const Fila filas[] = {
      {"dos vértices y clic junto al primero añade un tercero",
       {en<msg::LazoPoligonalVertice>(1, 1), en<msg::LazoPoligonalVertice>(8, 1), en<msg::LazoPoligonalVertice>(2, 2)},
       3, "lazo poligonal · 3 vértices (Enter cierra)", false},
      {"el mismo píxel dos veces cuenta una",
       {en<msg::LazoPoligonalVertice>(1, 1), en<msg::LazoPoligonalVertice>(1, 1)}, 1,
       "lazo poligonal · 1 vértices (Enter cierra)", false},
      {"clic junto al primero con tres cierra",
       {en<msg::LazoPoligonalVertice>(1, 1), en<msg::LazoPoligonalVertice>(8, 1), en<msg::LazoPoligonalVertice>(8, 5),
        en<msg::LazoPoligonalVertice>(3, 3)},
       std::nullopt, "", true},
      {"a tres píxeles no cierra",
       {en<msg::LazoPoligonalVertice>(1, 1), en<msg::LazoPoligonalVertice>(8, 1), en<msg::LazoPoligonalVertice>(8, 5),
        en<msg::LazoPoligonalVertice>(4, 1)},
       4, "lazo poligonal · 4 vértices (Enter cierra)", false},
      {"Enter con dos", {en<msg::LazoPoligonalVertice>(1, 1), en<msg::LazoPoligonalVertice>(8, 1), msg::LazoPoligonalCerrar{}},
       std::nullopt, "lazo poligonal · muy pocos vértices", false},
      {"Enter con tres",
       {en<msg::LazoPoligonalVertice>(1, 1), en<msg::LazoPoligonalVertice>(8, 1), en<msg::LazoPoligonalVertice>(8, 5),
        msg::LazoPoligonalCerrar{}},
       std::nullopt, "", true},
      {"Esc", {en<msg::LazoPoligonalVertice>(1, 1), msg::LazoPoligonalCancelar{}}, std::nullopt,
       "lazo poligonal cancelado", false},
      {"Esc sin polígono", {msg::LazoPoligonalCancelar{}}, std::nullopt, "antes", false},
      {"Enter sin polígono", {msg::LazoPoligonalCerrar{}}, std::nullopt, "antes", false},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = banco_bloque();
    // A known text, so the rows with no polygon in progress can show that the status was left
    // alone.
    b.m.estado = "antes";
    b.correr(f.mensajes);
    EXPECT_EQ(b.m.lazo_poligonal ? std::optional(b.m.lazo_poligonal->size()) : std::nullopt, f.vertices);
    EXPECT_EQ(b.m.mascara_seleccion.has_value(), f.seleccion);
    if (f.seleccion) {
      EXPECT_EQ(b.m.estado.rfind("lazo · ", 0), 0u) << b.m.estado;
    } else {
      EXPECT_EQ(b.m.estado, f.estado);
    }
  }
}

TEST_F(SeleccionMensajes, Varita) {
  auto b = banco_bloque();
  b.enviar(en<msg::VaritaClic>(2, 1));
  EXPECT_EQ(b.m.seleccion, (Rect{2, 1, 4, 3}));
  EXPECT_EQ(b.m.estado, "varita · 4 px seleccionados");
  // Left of and above the canvas read as column and row 0: the transparent surround.
  b.enviar(msg::VaritaClic{-30, -30, VW, VH});
  // The canvas has 72 pixels and the block takes 4, leaving 68. The wand is still contiguous here,
  // and the surround is one connected region around the block.
  EXPECT_EQ(b.m.estado, "varita · 68 px seleccionados");

  b.enviar(msg::AlternarVaritaContigua{});
  EXPECT_FALSE(b.m.varita_contigua);
  EXPECT_EQ(b.m.estado, "varita: global (por color)");
  b.enviar(msg::AlternarVaritaContigua{});
  EXPECT_EQ(b.m.estado, "varita: contigua");

  b.enviar(msg::VaritaClic{1, 1, 0, VH});  // a view without width: no mapping
  EXPECT_EQ(b.m.estado, "varita · fuera de la imagen");
}

}  // namespace
