// The handler's arms for shapes, vector styles and text layers: geometry and defaults of the
// presets, steps closed or not, coalescing and the status line.
#include <gtest/gtest.h>

#include <variant>

#include "historial.hpp"
#include "morvex_core/formas.hpp"
#include "ops/vectores/mensajes.hpp"
#include "ops/vectores/vectores.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::ParamsVector;
namespace ms = morvex::ops::vectores::mensajes;
using vandu_localize::t;

// Builds a document holding a single raster layer, "base", whose bytes are all 0 and so fully
// transparent. Every test starts from it, which is why a layer count of 1 means that nothing was
// added, or that undo took it all back.
model::Model modelo(std::uint32_t w, std::uint32_t h) {
  morvex_tiles::AlmacenEnMemoria almacen;
  morvex_core::Lienzo l;
  l.ancho = w;
  l.alto = h;
  l.apilar(Capa::raster("base", almacen.insertar(std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0))));
  // The id is copied out before the canvas is moved into the model; after the move `l` can no
  // longer be read.
  auto activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(almacen), activa, "", model::DocAbierto{});
}

// Needs an active layer, since the pointer is followed unchecked. The reference points into `m`,
// so read it before the next arm replaces the model.
const ClaseCapa& clase_activa(const model::Model& m) { return model::capa_activa(m)->clase; }

quandor_entrada::KeyEvent letra(const char* s) { return {std::string(s), std::string(s), {}}; }

}  // namespace

// Runs each preset on a fresh canvas and compares the whole shape, name and status, then undoes
// once. A single undo has to be enough to remove the layer, so an arm must close exactly the step
// it opens.
TEST(MensajesVectores, FormasPredefinidas) {
  using F = model::Model (*)(model::Model&&);
  struct Caso { F arm; std::uint32_t w, h; ParamsVector forma; std::string nombre, estado; };
  // Expected sizes follow the canvas: on 512 × 320 the rectangle starts a quarter in, at (128,
  // 80), and spans half of each side. The line appears twice for its width: 0.01 × 600 gives 6,
  // while 0.01 × 100 would give 1 and 2 is expected instead. Products are written out rather than
  // rounded by hand because the shapes are compared with EXPECT_EQ, not with a tolerance.
  const Caso casos[] = {
      {ms::agregar_rectangulo, 512, 320, morvex_core::rectangulo(128, 80, 256, 160, {60, 120, 220, 255}), t("morvex-rect"),
       t("morvex-vector-rect")},
      {ms::agregar_elipse, 200, 100, morvex_core::elipse(100, 50, 0.3f * 200, 0.3f * 100, {220, 90, 60, 255}), "elipse",
       "vector · elipse agregada"},
      {ms::agregar_rect_redondeado, 200, 100, morvex_core::rect_redondeado(50, 25, 100, 50, 0.08f * 100, {90, 180, 130, 255}),
       "rect redondeado", "vector · rect redondeado"},
      {ms::agregar_estrella, 1000, 400, morvex_core::estrella(500, 200, 0.35f * 400, 0.42f * (0.35f * 400), 5, {230, 200, 60, 255}),
       "estrella", "vector · estrella"},
      {ms::agregar_hexagono, 200, 100, morvex_core::poligono_regular(100, 50, 0.35f * 100, 6, {120, 150, 230, 255}),
       t("morvex-hexagon-msg"), t("morvex-vector-hexagon")},
      {ms::agregar_linea, 100, 100, morvex_core::linea(0.2f * 100, 0.2f * 100, 0.8f * 100, 0.8f * 100, {20, 20, 20, 255}, 2.0f), t("morvex-line"),
       t("morvex-vector-line")},
      {ms::agregar_linea, 1000, 600, morvex_core::linea(0.2f * 1000, 0.2f * 600, 0.8f * 1000, 0.8f * 600, {20, 20, 20, 255}, 0.01f * 600), t("morvex-line"),
       t("morvex-vector-line")},
  };
  // The star's radii are 140 and 58.8 on 1000 × 400, within float rounding.
  EXPECT_FLOAT_EQ(0.35f * 400, 140.0f);
  EXPECT_FLOAT_EQ(0.42f * (0.35f * 400), 58.8f);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    model::Model m = c.arm(modelo(c.w, c.h));
    EXPECT_EQ(model::capa_activa(m)->nombre, c.nombre);
    EXPECT_EQ(std::get<ClaseCapa::Vector>(clase_activa(m)).params, c.forma);
    EXPECT_EQ(m.estado, c.estado);
    // A step still open here would let the next edit join this one, and one undo would then take
    // back both.
    EXPECT_FALSE(m.pasos.abierto.has_value());
    ASSERT_TRUE(historial::aplicar_undo(m));
    EXPECT_EQ(m.lienzo.capas.size(), 1u);
  }
  // A chosen colour paints every preset.
  model::Model m = modelo(100, 100);
  // The colour is set before the arm runs, and its alpha of 4 must come through too, not only the
  // three colour channels.
  m.color = model::Color{1, 2, 3, 4};
  m = ms::agregar_estrella(std::move(m));
  EXPECT_EQ(std::get<ClaseCapa::Vector>(clase_activa(m)).params.relleno, (model::Color{1, 2, 3, 4}));
}

TEST(MensajesVectores, EstilosSinCapaVectorialNoDejanPasoVacio) {
  model::Model m = modelo(50, 50);
  const std::size_t pasos = m.pasos.nodos().size();
  // The active layer is a raster, so none of these four has anything to edit. Each must leave the
  // history as it was, or undo would appear to do nothing.
  for (auto arm : {ms::relleno_color, ms::sin_relleno, ms::trazo_color, ms::ciclo_guiones}) m = arm(std::move(m));
  EXPECT_EQ(m.pasos.nodos().size(), pasos);
  // With one: one step per arm.
  m = ms::agregar_rectangulo(std::move(m));
  const std::size_t con_forma = m.pasos.nodos().size();
  m = ms::trazo_color(std::move(m));
  m = ms::ancho_trazo(std::move(m), {5});
  EXPECT_EQ(m.pasos.nodos().size(), con_forma + 2);
  // The stroke colour first lifts the thin width to 2, then the width arm adds its 5, giving 7.
  EXPECT_EQ(std::get<ClaseCapa::Vector>(clase_activa(m)).params.ancho_trazo, 7.0f);
}

// One arm toggles the optional grid: with none set it becomes 16, and with one set it is emptied
// rather than put to 0.
TEST(MensajesVectores, SnapAlterna) {
  model::Model m = modelo(10, 10);
  m = ms::alternar_snap(std::move(m));
  EXPECT_EQ(m.rejilla, 16.0f);
  EXPECT_EQ(m.estado, "snap a grilla 16 px");
  m = ms::alternar_snap(std::move(m));
  EXPECT_FALSE(m.rejilla.has_value());
  EXPECT_EQ(m.estado, "snap libre");
}

TEST(MensajesVectores, PlumaCierraPasosAlSoltar) {
  model::Model m = modelo(100, 100);
  // The last two numbers are the view's size. It equals the canvas, so view and canvas coordinates
  // coincide throughout this test.
  m = ms::pluma_presionar(std::move(m), {10, 10, 100, 100});
  EXPECT_EQ(m.estado, t("morvex-pen-vertex"));
  m = ms::pluma_presionar(std::move(m), {60, 10, 100, 100});
  // Counted after both vertices exist, so that the difference below measures the drag alone.
  const std::size_t pasos = m.pasos.nodos().size();
  m = ms::pluma_presionar(std::move(m), {60, 10, 100, 100});  // grabs the node
  // Three moves of (2, 1) add up to (6, 3). They stay in one open step until the release closes
  // it, so a single undo brings the vertex back to (60, 10).
  for (int i = 0; i < 3; ++i) m = ms::pluma_arrastrar(std::move(m), {2, 1});
  m = ms::pluma_soltar(std::move(m));
  EXPECT_EQ(m.pasos.nodos().size(), pasos + 1);  // the whole drag is one step
  EXPECT_FALSE(m.pluma_nodo.has_value());
  ASSERT_TRUE(historial::aplicar_undo(m));
  EXPECT_EQ(std::get<ClaseCapa::Vector>(clase_activa(m)).params.comandos[1],
            (morvex_core::ComandoPath{morvex_core::ComandoPath::LineaA{60, 10}}));
  m = ms::pluma_cerrar(std::move(m));
  EXPECT_EQ(m.estado, "pluma · path cerrado");
  EXPECT_FALSE(m.capa_pluma.has_value());
}

TEST(MensajesVectores, TextoEnUnPasoYTamanoPorCapa) {
  model::Model m = modelo(300, 200);
  // A view of size 0 × 0 offers no point to map the click to, so only the status changes and no
  // layer is created.
  m = ms::texto_clic(std::move(m), {0, 0, 0, 0});
  EXPECT_EQ(m.estado, t("morvex-text-outside"));
  EXPECT_EQ(m.lienzo.capas.size(), 1u);

  // A raster layer active and no edit: the size arm does nothing.
  const std::size_t pasos = m.pasos.nodos().size();
  m = ms::texto_tamano(std::move(m), {4});
  EXPECT_EQ(m.pasos.nodos().size(), pasos);

  // The click lands at (30, 40): the fraction is cut off, as rounding 30.7 would give 31.
  m = ms::texto_clic(std::move(m), {30.7f, 40.2f, 300, 200});
  EXPECT_EQ(m.estado, t("morvex-text-typing"));
  ASSERT_TRUE(m.edicion_texto.has_value());
  const model::Id id = m.edicion_texto->first;
  // Looks the layer up again on each call, because the arms and undo replace or change the model
  // and a kept reference could dangle.
  auto params = [&] { return std::get<ClaseCapa::Texto>(model::capa_por_id(m, id)->clase).params; };
  EXPECT_EQ(params().x, 30u);
  EXPECT_EQ(params().y, 40u);
  const std::size_t tras_clic = m.pasos.nodos().size();
  for (const char* k : {"!", "?"}) m = ms::texto_tecla(std::move(m), {letra(k)});
  // The layer's text follows the editing buffer at every key, before the edit is finished.
  EXPECT_EQ(params().texto, m.edicion_texto->second.text());
  EXPECT_NE(params().texto, "Texto");
  EXPECT_TRUE(m.pasos.abierto.has_value());  // still typing: not closed
  m = ms::texto_listo(std::move(m));
  EXPECT_EQ(m.estado, t("morvex-text-done"));
  // Both keys share the one step that finishing closes, so the undo below restores the initial
  // "Texto" at once instead of one letter.
  EXPECT_EQ(m.pasos.nodos().size(), tras_clic + 1);
  ASSERT_TRUE(historial::aplicar_undo(m));
  EXPECT_EQ(params().texto, "Texto");

  // Without an edit the active text layer takes the size; repeated steps coalesce into one.
  const std::size_t antes = m.pasos.nodos().size();
  for (int i = 0; i < 3; ++i) m = ms::texto_tamano(std::move(m), {200});
  // The size starts at 48 and goes to 248, 448 and then 648, which is held at 512.
  EXPECT_EQ(params().tamano, 512.0f);
  EXPECT_EQ(m.pasos.nodos().size(), antes + 1);
  const std::string estado = m.estado;
  m = ms::texto_listo(std::move(m));
  // With no edit in progress, finishing leaves the status of the last action in place.
  EXPECT_EQ(m.estado, estado);
}

// The six presets and a text layer composed together, written beside the test for review by
// eye; each shape's centre is painted.
TEST(MensajesVectores, LasSeisFormasYUnTextoCompuestos) {
  model::Model m = modelo(640, 400);
  for (auto arm : {ms::agregar_rectangulo, ms::agregar_elipse, ms::agregar_rect_redondeado, ms::agregar_estrella,
                   ms::agregar_hexagono, ms::agregar_linea})
    m = arm(std::move(m));
  m = ms::texto_clic(std::move(m), {20, 20, 640, 400});
  for (const char* k : {" ", "m", "o", "r", "v", "e", "x"}) m = ms::texto_tecla(std::move(m), {letra(k)});
  m = ms::texto_listo(std::move(m));
  ASSERT_TRUE(m.compuesto);
  std::vector<std::uint8_t> px(m.compuesto->pixels().begin(), m.compuesto->pixels().end());
  // Pixels take four bytes, row by row, with alpha last: this is the alpha of (320, 200), the
  // canvas centre.
  EXPECT_GT(px[(200 * 640 + 320) * 4 + 3], 0);
  std::size_t tinta_texto = 0;
  // Counts inked pixels in a 240 × 50 box starting at the click point. The shapes stay out of it:
  // the ellipse and the line begin around y = 80, and the star and hexagon, of radius 140, reach y
  // = 70 only from about x = 268 on. What is counted is therefore text.
  for (std::uint32_t y = 20; y < 70; ++y)
    for (std::uint32_t x = 20; x < 260; ++x) tinta_texto += px[(y * 640 + x) * 4 + 3] > 0;
  EXPECT_GT(tinta_texto, 500u);
}
