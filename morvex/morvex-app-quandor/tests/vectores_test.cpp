// Vector and text layers: creation, the style and text edits, the pen, clip and combine with
// the vector layer below, and path boxes.
#include <gtest/gtest.h>

#include <variant>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/formas.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "ops/vectores/vectores.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::ComandoPath;
using morvex_core::Lienzo;
using morvex_core::ParamsTexto;
using morvex_core::ParamsVector;
namespace vt = morvex::ops::vectores;

using Bytes = std::vector<std::uint8_t>;

// One transparent raster layer of W × H, active; the view shows the canvas at 1:1 when the
// pen is given a view of the canvas's size.
model::Model modelo(std::uint32_t w = 100, std::uint32_t h = 100) {
  morvex_tiles::AlmacenEnMemoria almacen;
  Lienzo l;
  l.ancho = w;
  l.alto = h;
  l.apilar(Capa::raster("base", almacen.insertar(Bytes(std::size_t{w} * h * 4, 0))));
  // Copied before the canvas is moved away on the next line.
  auto activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(almacen), activa, "", model::DocAbierto{});
}

// The layer must exist and be a vector: the lookup is followed unchecked, and std::get throws for
// another class. The reference points into the model, so it must not be kept across an edit.
const ParamsVector& vec(const model::Model& m, const model::Id& id) {
  return std::get<ClaseCapa::Vector>(model::capa_por_id(m, id)->clase).params;
}
const ParamsVector& vec_activa(const model::Model& m) { return vec(m, *m.capa_activa); }

// A path with an opaque black stroke of width 3 and no fill set, so that open paths and single
// points can be used without a preset shape.
ParamsVector trazo_de(std::vector<ComandoPath> cmds) {
  ParamsVector p;
  p.comandos = std::move(cmds);
  p.trazo = model::Color{0, 0, 0, 255};
  p.ancho_trazo = 3;
  return p;
}

// Counts single commands, not undo steps. One step may hold several commands, and the tests check
// the two numbers separately.
std::size_t comandos(const model::Model& m) { return m.pasos.registro.comandos.size(); }

// Returns a copy of the layer's stored pixels, so a "before" image survives later edits that give
// the layer another hash. Content absent from the store comes back as an empty vector.
Bytes pixeles_por_id(model::Model& m, const model::Id& id) {
  auto b = m.almacen.traer(model::capa_por_id(m, id)->hash);
  return b ? Bytes(b->begin(), b->end()) : Bytes{};
}

}  // namespace

TEST(Vectores, CapasNuevasEncimaDeLaActivaEnSuGrupo) {
  model::Model m = modelo(200, 100);
  auto grupo = Capa::grupo("g");
  // The group is built by hand: the base layer names it as parent, then the group goes in at index
  // 0, which pushes the base to index 1.
  m.lienzo.capas[0].padre = grupo.id;
  m.lienzo.capas.insert(m.lienzo.capas.begin(), grupo);
  // The layers were changed directly, without commands, so the history is started again from the
  // canvas as it now stands.
  m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
  const model::Id base = m.lienzo.capas[1].id;

  auto id = vt::agregar_capa_vector(m, morvex_core::rectangulo(10, 10, 50, 20, {1, 2, 3, 255}), "rect");
  EXPECT_EQ(m.capa_activa, id);
  ASSERT_EQ(m.lienzo.capas.size(), 3u);
  // Index 2 is right above the base at index 1, and the new layer takes the base's parent, not the
  // top level.
  EXPECT_EQ(m.lienzo.capas[2].id, id);
  EXPECT_EQ(m.lienzo.capas[2].padre, grupo.id);
  EXPECT_EQ(m.lienzo.capas[2].nombre, "rect");
  // Creating the layer also paints it: the stored pixels must match a rasterisation at the size of
  // the canvas, 200 × 100.
  EXPECT_EQ(pixeles_por_id(m, id), morvex_ops::rasterizar_vector(vec(m, id), 200, 100));

  // Text: the default paint and size, the point clamped into the canvas.
  struct Caso { std::uint32_t x, y, ex, ey; std::optional<model::Color> color; model::Color ec; };
  // On a 200 × 100 canvas the last valid point is (199, 99), so (900, 900) ends there. Without a
  // chosen colour the text is a dark grey; with one, the colour is used with its alpha.
  for (Caso c : {Caso{5, 6, 5, 6, std::nullopt, {20, 20, 20, 255}}, Caso{900, 900, 199, 99, model::Color{9, 8, 7, 6}, {9, 8, 7, 6}}}) {
    // The previous layer became the active one, so the base is made active again for each case to
    // start from the same place.
    m.capa_activa = base;
    m.color = c.color;
    auto t = vt::agregar_capa_texto(m, c.x, c.y);
    const Capa* capa = model::capa_por_id(m, t);
    ASSERT_NE(capa, nullptr);
    EXPECT_EQ(capa->nombre, "texto");
    EXPECT_EQ(capa->padre, grupo.id);
    EXPECT_EQ(std::get<ClaseCapa::Texto>(capa->clase).params, (ParamsTexto{"Texto", 48, c.ec, c.ex, c.ey}));
    EXPECT_EQ(m.capa_activa, t);
  }
}

// Applies the edits straight to the parameters, with no model or history involved. Whole structs
// are compared, so an edit that touched an unrelated field would fail as well.
TEST(Vectores, TablaDeEdiciones) {
  using morvex_core::CapTrazo;
  using morvex_core::EstiloTrazo;
  using morvex_core::JoinTrazo;
  struct Caso { const char* nombre; vt::EdicionVector e; ParamsVector antes, despues; };
  // Starts from default parameters and sets only what the case is about; everything else must stay
  // at its default.
  auto con = [](auto f) { ParamsVector p; f(p); return p; };
  const model::Color c{5, 6, 7, 255};
  // Widths are clamped after the sum: 199 + 5 = 204 becomes 200, and 3 - 5 = -2 becomes 0, which
  // equals the default parameters. A stroke colour lifts a width below 1 to 2, so that the stroke
  // is seen, but leaves a width of exactly 1 alone.
  std::vector<Caso> casos = {
      {"fill", vt::edicion::relleno(c), {}, con([&](auto& p) { p.relleno = c; })},
      {"no fill", vt::edicion::sin_relleno(), con([&](auto& p) { p.relleno = c; }), {}},
      {"stroke raises a thin width", vt::edicion::trazo(c), con([](auto& p) { p.ancho_trazo = 0.5f; }),
       con([&](auto& p) { p.trazo = c; p.ancho_trazo = 2; })},
      {"stroke keeps a width of 1", vt::edicion::trazo(c), con([](auto& p) { p.ancho_trazo = 1; }),
       con([&](auto& p) { p.trazo = c; p.ancho_trazo = 1; })},
      {"no stroke keeps the width", vt::edicion::sin_trazo(), con([&](auto& p) { p.trazo = c; p.ancho_trazo = 7; }),
       con([](auto& p) { p.ancho_trazo = 7; })},
      {"width up to 200", vt::edicion::ancho_trazo(5), con([](auto& p) { p.ancho_trazo = 199; }),
       con([](auto& p) { p.ancho_trazo = 200; })},
      {"width down to 0", vt::edicion::ancho_trazo(-5), con([](auto& p) { p.ancho_trazo = 3; }), {}},
      {"linear gradient across the box", vt::edicion::gradiente_lineal(c),
       morvex_core::rectangulo(10, 20, 30, 40, c), con([&](auto& p) {
         p = morvex_core::rectangulo(10, 20, 30, 40, c);
         // The box runs from 10 to 40 in x and from 20 to 60 in y, so the axis lies at half
         // height, y = 40. The far end is the same colour with alpha 0, a fade rather than a
         // second colour.
         p.gradiente = morvex_core::Gradiente::lineal(10, 40, 40, 40, c, {5, 6, 7, 0});
       })},
      {"radial gradient, half the diagonal", vt::edicion::gradiente_radial(c),
       morvex_core::rectangulo(0, 0, 30, 40, c), con([&](auto& p) {
         p = morvex_core::rectangulo(0, 0, 30, 40, c);
         // A 30 × 40 box has a diagonal of 50, hence centre (15, 20) and radius 25. In the next
         // case the empty path's box is the unit square, whose half diagonal of about 0.71 is
         // raised to 1.
         p.gradiente = morvex_core::Gradiente::radial(15, 20, 25, c, {5, 6, 7, 0});
       })},
      {"radial gradient of a point is at least 1", vt::edicion::gradiente_radial(c), {},
       con([&](auto& p) { p.gradiente = morvex_core::Gradiente::radial(0.5f, 0.5f, 1, c, {5, 6, 7, 0}); })},
      // An imported pattern or stroke gradient would be drawn instead of the colour chosen.
      {"a fill colour replaces a pattern", vt::edicion::relleno(c),
       con([](auto& p) { p.motivo = morvex_core::Motivo{1, 1, {1, 0, 0, 1, 0, 0}, 1, {}}; }),
       con([&](auto& p) { p.relleno = c; })},
      {"no fill takes the pattern too", vt::edicion::sin_relleno(),
       con([](auto& p) { p.motivo = morvex_core::Motivo{}; }), {}},
      {"a stroke colour replaces a stroke gradient and pattern", vt::edicion::trazo(c),
       con([&](auto& p) {
         // A width of 3 keeps the lifting of thin strokes out of this case, leaving the gradient
         // and the pattern as the only things replaced.
         p.ancho_trazo = 3;
         p.gradiente_trazo = morvex_core::Gradiente::lineal(0, 0, 1, 0, c, c);
         p.motivo_trazo = morvex_core::Motivo{};
       }),
       con([&](auto& p) { p.trazo = c; p.ancho_trazo = 3; })},
      {"no stroke takes them too", vt::edicion::sin_trazo(),
       con([&](auto& p) {
         p.ancho_trazo = 3;
         p.gradiente_trazo = morvex_core::Gradiente::lineal(0, 0, 1, 0, c, c);
       }),
       con([](auto& p) { p.ancho_trazo = 3; })},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    ParamsVector p = k.antes;
    k.e(p);
    EXPECT_EQ(p, k.despues);
  }

  // The stroke style is optional, and an edit on a missing one starts from the default style. Caps
  // go flat, round, square and back to flat; joins end at bevel and return to mitre. Each edit
  // leaves the other fields alone, as the dash list {3} shows.
  struct CasoTrazo { const char* nombre; vt::EdicionTrazo e; std::optional<EstiloTrazo> antes, despues; };
  const CasoTrazo trazos[] = {
      {"cap, no style", vt::edicion::ciclo_extremo(), std::nullopt, EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Inglete, {}}},
      {"cap 1 to 2", vt::edicion::ciclo_extremo(), EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {3}},
       EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Bisel, {3}}},
      {"cap 2 to 0", vt::edicion::ciclo_extremo(), EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Inglete, {}}, EstiloTrazo{}},
      {"join, no style", vt::edicion::ciclo_union(), std::nullopt, EstiloTrazo{CapTrazo::Plano, JoinTrazo::Redondo, {}}},
      {"join 2 to 0", vt::edicion::ciclo_union(), EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {}},
       EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Inglete, {}}},
      {"dashes, no style", vt::edicion::ciclo_guiones(), std::nullopt, EstiloTrazo{CapTrazo::Plano, JoinTrazo::Inglete, {12, 7}}},
      {"dashes off", vt::edicion::ciclo_guiones(), EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {1, 2, 3}},
       EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {}}},
  };
  for (const auto& k : trazos) {
    SCOPED_TRACE(k.nombre);
    auto e = k.antes;
    k.e(e);
    EXPECT_EQ(e, k.despues);
  }

  struct CasoTamano { float antes, delta, despues; };
  // Sizes are held between 4 and 512: 510 + 10 = 520 gives 512, and 6 - 10 = -4 gives 4.
  for (CasoTamano k : {CasoTamano{510, 10, 512}, CasoTamano{6, -10, 4}, CasoTamano{48, 2, 50}}) {
    ParamsTexto t{"a", k.antes, {}, 0, 0};
    vt::edicion::tamano(k.delta)(t);
    EXPECT_EQ(t.tamano, k.despues);
  }
}

// An edit is one step of two commands (the class, then its pixels); the wrong layer class or
// none records nothing.
TEST(Vectores, UnaEdicionEsUnPasoDeDosComandos) {
  model::Model m = modelo();
  const model::Id base = *m.capa_activa;
  const std::size_t pasos0 = m.pasos.nodos().size(), comandos0 = comandos(m);
  // These three edits meet a raster layer and the fourth, below, meets no active layer. The
  // command count matters besides the step count, since a stray command would sit in an open step
  // and not show as a node.
  vt::editar_vector_seleccionado(m, vt::edicion::relleno({1, 1, 1, 255}));
  vt::editar_estilo_trazo(m, vt::edicion::ciclo_extremo());
  vt::editar_params_texto(m, base, vt::edicion::tamano(3));
  m.capa_activa.reset();
  vt::editar_vector_seleccionado(m, vt::edicion::relleno({1, 1, 1, 255}));
  EXPECT_EQ(comandos(m), comandos0);
  EXPECT_FALSE(m.pasos.abierto.has_value());
  EXPECT_EQ(m.pasos.nodos().size(), pasos0);

  m.capa_activa = base;
  auto id = vt::agregar_capa_vector(m, morvex_core::rectangulo(10, 10, 50, 20, {1, 2, 3, 255}), "r");
  // Closes the creation as its own step; otherwise the undo further down would remove the layer
  // along with the fill edit.
  historial::pushear_snapshot(m, std::nullopt);
  const Bytes antes = pixeles_por_id(m, id);
  std::size_t n = comandos(m);
  vt::editar_vector_seleccionado(m, vt::edicion::relleno({200, 0, 0, 255}));
  // The class change comes at `n` and the new pixels at `n + 1`. Both belong to one step, so undo
  // cannot leave a layer whose parameters say one colour and whose pixels show another.
  ASSERT_EQ(comandos(m), n + 2);
  EXPECT_TRUE(std::holds_alternative<morvex_core::Carga::CambiarClase>(m.pasos.registro.comandos[n].carga));
  EXPECT_TRUE(std::holds_alternative<morvex_core::Carga::ReemplazarContenido>(m.pasos.registro.comandos[n + 1].carga));
  EXPECT_EQ(vec(m, id).relleno, (model::Color{200, 0, 0, 255}));
  EXPECT_NE(pixeles_por_id(m, id), antes);
  historial::pushear_snapshot(m, std::nullopt);
  ASSERT_TRUE(historial::aplicar_undo(m));
  EXPECT_EQ(vec(m, id).relleno, (model::Color{1, 2, 3, 255}));
  // The old pixels come back exactly, not just the old parameters.
  EXPECT_EQ(pixeles_por_id(m, id), antes);

  auto t = vt::agregar_capa_texto(m, 3, 3);
  historial::pushear_snapshot(m, std::nullopt);
  n = comandos(m);
  // The text edit takes the layer's id instead of using the active layer, and records the same
  // pair of commands.
  vt::editar_params_texto(m, t, vt::edicion::texto("Hola"));
  EXPECT_EQ(comandos(m), n + 2);
  EXPECT_EQ(std::get<ClaseCapa::Texto>(model::capa_por_id(m, t)->clase).params.texto, "Hola");
}

// A layer derived from a shape follows the shape's edits.
TEST(Vectores, LaDerivadaDeUnaFormaSigueSusEdiciones) {
  model::Model m = modelo();
  auto id = vt::agregar_capa_vector(m, morvex_core::rectangulo(10, 10, 50, 50, {0, 0, 255, 255}), "r");
  const morvex_core::TransformacionPixel inv{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
  auto d = Capa::derivada("inv", id, inv, model::capa_por_id(m, id)->hash);
  // The id is kept because `d` is moved into the canvas on the next line.
  const model::Id did = d.id;
  historial::insertar_encima_de(m, std::move(d), id);
  // Computes the derived pixels once, so that `antes` holds the inverted blue shape and not
  // content from before the inversion.
  compose::actualizar(m, compose::cambio::Todo{});
  historial::pushear_snapshot(m, std::nullopt);
  const Bytes antes = pixeles_por_id(m, did);
  // The edit acts on the active layer, so the source shape has to be active, not the layer derived
  // from it.
  m.capa_activa = id;
  vt::editar_vector_seleccionado(m, vt::edicion::relleno({255, 0, 0, 255}));
  // No recomposition is asked for between the edit and this check: the edit itself must refresh
  // what depends on the shape.
  EXPECT_NE(pixeles_por_id(m, did), antes);
}

TEST(Vectores, PlumaCreaElPathYAgregaSegmentos) {
  model::Model m = modelo();
  // With no vector layer to extend, the first press creates one holding just a starting point. The
  // view has the canvas's size, so the coordinates pass through unchanged.
  EXPECT_TRUE(vt::pluma_press(m, 20, 30, 100, 100));
  const Capa* c = model::capa_activa(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nombre, "path");
  EXPECT_EQ(m.capa_pluma, c->id);
  EXPECT_EQ(vec_activa(m).relleno, vt::kRellenoPorDefecto);
  ASSERT_EQ(vec_activa(m).comandos, (std::vector<ComandoPath>{ComandoPath::MoverA{20, 30}}));
  // `capa_pluma` names the layer being drawn, so this press adds a segment there and the canvas
  // stays at two layers.
  EXPECT_TRUE(vt::pluma_press(m, 70, 30, 100, 100));
  EXPECT_EQ(vec_activa(m).comandos, (std::vector<ComandoPath>{ComandoPath::MoverA{20, 30}, ComandoPath::LineaA{70, 30}}));
  EXPECT_EQ(m.lienzo.capas.size(), 2u);

  // Closed, then a press on the active layer: a new vertex before the close.
  vt::pluma_cerrar(m);
  EXPECT_FALSE(m.capa_pluma.has_value());
  EXPECT_TRUE(vt::pluma_press(m, 50, 80, 100, 100));
  // Start, line, new vertex and close make 4 commands. The vertex goes in before the close because
  // a segment added after it would fall outside the closed outline.
  EXPECT_EQ(vec_activa(m).comandos.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<ComandoPath::Cerrar>(vec_activa(m).comandos.back()));

  // The pen's layer deleted: the next press starts a new path instead of editing nothing.
  historial::pushear_snapshot(m, std::nullopt);
  // The press after closing made this the pen's layer again, which is why `capa_pluma` can be read
  // here.
  historial::mandar(m, morvex_core::Carga::EliminarCapa{*m.capa_pluma});
  m.capa_activa = m.lienzo.capas[0].id;
  EXPECT_TRUE(vt::pluma_press(m, 10, 10, 100, 100));
  EXPECT_EQ(model::capa_activa(m)->nombre, "path");
  EXPECT_EQ(vec_activa(m).comandos.size(), 1u);

  // Views the pen cannot map from change nothing.
  for (auto [w, h] : {std::pair{0.f, 100.f}, std::pair{100.f, -1.f}}) EXPECT_FALSE(vt::pluma_press(m, 1, 1, w, h));
}

TEST(Vectores, RejillaYArrastreAcumulado) {
  model::Model m = modelo();
  m.rejilla = 16.0f;
  // 1:1 view, so the press maps to itself.
  EXPECT_TRUE(vt::pluma_press(m, 21.3f, 7.9f, 100, 100));
  // The press snaps to the nearest multiple of 16: 21.3 is closer to 16 than to 32, and 7.9 is
  // just under the halfway mark of 8, so it goes to 0.
  ASSERT_EQ(vec_activa(m).comandos, (std::vector<ComandoPath>{ComandoPath::MoverA{16, 0}}));
  // Being about 1.4 px from the node, the press selects it. The result is false because the path
  // has not changed; only `pluma_nodo` is set.
  EXPECT_FALSE(vt::pluma_press(m, 17, 1, 100, 100));  // grabs the node
  ASSERT_TRUE(m.pluma_nodo.has_value());
  // Steps of 3 px: the node stays until the sum passes half a grid step past 16.
  for (float esperado : {16.f, 16.f, 32.f}) {
    // The moves add up to 3, 6 and 9, and only 9 exceeds half a step, so x jumps to 32 on the
    // third. If each move were snapped by itself, 19 would fall back to 16 every time and slow
    // drags would never move the node.
    vt::pluma_arrastrar(m, 3, 0);
    EXPECT_EQ(std::get<ComandoPath::MoverA>(vec_activa(m).comandos[0]).x, esperado);
  }
}

TEST(Vectores, RadioDeToqueEnPixelesDeVista) {
  // Canvas 100 × 100; a square view of side v shows it at s = v / 100.
  struct Caso { float vista, distancia; bool agarra; };
  // The reach is about 9 view pixels, whatever the zoom. At s = 2, 4.4 canvas px are 8.8 on screen
  // and grab, while 4.6 are 9.2 and miss; at s = 0.5, 17.9 are 8.95 and 18.2 are 9.1.
  for (Caso c : {Caso{200, 4.4f, true}, Caso{200, 4.6f, false}, Caso{50, 17.9f, true}, Caso{50, 18.2f, false}}) {
    SCOPED_TRACE(testing::Message() << c.vista << " " << c.distancia);
    model::Model m = modelo();
    auto id = vt::agregar_capa_vector(m, trazo_de({ComandoPath::MoverA{50, 50}}), "p");
    const float s = c.vista / 100;
    const bool cambio = vt::pluma_press(m, (50 + c.distancia) * s, 50 * s, c.vista, c.vista);
    EXPECT_EQ(m.pluma_nodo.has_value(), c.agarra);
    // A grab reports no change and keeps the single command; a miss adds a vertex, so the path
    // grows to two and the press reports true.
    EXPECT_EQ(cambio, !c.agarra);
    EXPECT_EQ(vec(m, id).comandos.size(), c.agarra ? 1u : 2u);
  }
}

TEST(Vectores, UnAsaGanaAlAncla) {
  model::Model m = modelo();
  auto id = vt::agregar_capa_vector(
      m, trazo_de({ComandoPath::MoverA{10, 10}, ComandoPath::CurvaA{20, 10, 46, 50, 50, 50}}), "p");
  // Nearer the anchor (50, 50) than the handle (46, 50), within reach of both.
  EXPECT_FALSE(vt::pluma_press(m, 49, 50, 100, 100));
  ASSERT_TRUE(m.pluma_asa.has_value());
  EXPECT_EQ(m.pluma_asa->indice, 1u);
  // Handle 0 is the control point next to the anchor, (46, 50), stored in the curve command at
  // index 1.
  EXPECT_EQ(m.pluma_asa->asa, 0);
  EXPECT_FALSE(m.pluma_nodo.has_value());
  vt::pluma_arrastrar(m, -6, 4);
  // The handle follows the pointer from where it was pressed: (49, 50) plus (-6, 4) is (43, 54).
  // Counting from the handle's own (46, 50) would have given (40, 54). The anchor stays put.
  EXPECT_EQ(vec(m, id).comandos[1], (ComandoPath{ComandoPath::CurvaA{20, 10, 43, 54, 50, 50}}));
}

TEST(Vectores, MayusAlternaEsquinaYAltBorra) {
  model::Model m = modelo();
  m.mayus_pulsada = true;
  ParamsVector forma = trazo_de({ComandoPath::MoverA{0, 50}, ComandoPath::LineaA{30, 50}, ComandoPath::LineaA{30, 80}, ComandoPath::Cerrar{}});
  // Fill only: the pixel comparison below then tests the outline's geometry.
  forma.trazo.reset();
  forma.relleno = model::Color{0, 0, 0, 255};
  auto id = vt::agregar_capa_vector(m, forma, "p");
  const Bytes antes = pixeles_por_id(m, id);
  EXPECT_TRUE(vt::pluma_press(m, 30, 50, 100, 100));
  // The new handles sit at thirds of the segment from (0, 50) to (30, 50), that is at x = 10 and
  // 20. The curve starts out straight, so the shape looks the same until a handle is dragged.
  EXPECT_EQ(vec(m, id).comandos[1], (ComandoPath{ComandoPath::CurvaA{10, 50, 20, 50, 30, 50}}));
  {
    const Bytes despues = pixeles_por_id(m, id);
    int distintos = 0, mayor = 0;
    // Counts the bytes that differ and keeps the largest difference. Not one may differ; the
    // largest only goes into the failure message.
    for (std::size_t i = 0; i < antes.size(); ++i) if (antes[i] != despues[i]) ++distintos, mayor = std::max(mayor, std::abs(int(antes[i]) - int(despues[i])));
    EXPECT_EQ(distintos, 0) << mayor;
  }
  // The handles at (10,50) and (20,50) are out of reach of a press at (30,50): the curve turns back.
  EXPECT_TRUE(vt::pluma_press(m, 31, 50, 100, 100));
  EXPECT_EQ(vec(m, id).comandos[1], (ComandoPath{ComandoPath::LineaA{30, 50}}));
  m.mayus_pulsada = false;
  m.alt_pulsado = true;
  EXPECT_TRUE(vt::pluma_press(m, 30, 50, 100, 100));
  // Alt removes the pressed vertex along with its command, so four commands become three and the
  // close stays.
  EXPECT_EQ(vec(m, id).comandos.size(), 3u);

  // What stays as it is.
  struct Caso { std::vector<ComandoPath> path; std::size_t i; };
  // Toggling needs a segment with a known start. These have none: a line that opens the path, a
  // starting point, a line right after a close, and the close itself. The path must come back
  // unchanged.
  const Caso quietos[] = {
      {{ComandoPath::LineaA{5, 5}}, 0},
      {{ComandoPath::MoverA{5, 5}}, 0},
      {{ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{5, 5}, ComandoPath::Cerrar{}, ComandoPath::LineaA{9, 9}}, 3},
      {{ComandoPath::MoverA{0, 0}, ComandoPath::Cerrar{}}, 1},
  };
  for (const auto& c : quietos) {
    ParamsVector p = trazo_de(c.path);
    vt::alternar_esquina(p, c.i);
    EXPECT_EQ(p.comandos, c.path);
  }
}

TEST(Vectores, ArrastrarUnNodoMueveSusAsas) {
  model::Model m = modelo();
  auto id = vt::agregar_capa_vector(m, trazo_de({ComandoPath::MoverA{10, 10}, ComandoPath::CurvaA{20, 10, 30, 20, 40, 40},
                                                 ComandoPath::CurvaA{50, 60, 70, 80, 90, 90}}),
                                    "p");
  EXPECT_FALSE(vt::pluma_press(m, 40, 40, 100, 100));
  vt::pluma_arrastrar(m, 5, 5);
  // The node moves by (5, 5) and takes its incoming handle with it, (30, 20) to (35, 25). The
  // handle at (20, 10) belongs to the previous node and stays.
  EXPECT_EQ(vec(m, id).comandos[1], (ComandoPath{ComandoPath::CurvaA{20, 10, 35, 25, 45, 45}}));
  // The node's outgoing handle is stored in the next command, so that one changes too: (50, 60)
  // becomes (55, 65), while the rest of the curve is untouched.
  EXPECT_EQ(vec(m, id).comandos[2], (ComandoPath{ComandoPath::CurvaA{55, 65, 70, 80, 90, 90}}));
  // At s = 2 view motion is halved.
  EXPECT_FALSE(vt::pluma_press(m, 90, 90, 100, 100));
  // Replaces the view size after the press, so the drag alone is scaled: (4, -2) on screen is (2,
  // -1) on the canvas, taking (90, 90) to (92, 89) and its handle from (70, 80) to (72, 79).
  m.pluma_vista = model::PuntoVista{200, 200};
  vt::pluma_arrastrar(m, 4, -2);
  EXPECT_EQ(vec(m, id).comandos[2], (ComandoPath{ComandoPath::CurvaA{55, 65, 72, 79, 92, 89}}));
}

TEST(Vectores, CajaDelPath) {
  // Boxes are left, top, right, bottom, and each side spans at least 1: a flat line at y = 5 gives
  // 5 to 6, and x from 3 to 3.5 gives 3 to 4. Coordinates that are not numbers are skipped singly,
  // so (nan, 4) still contributes its y.
  struct Caso { std::vector<ComandoPath> path; std::array<float, 4> caja; };
  const float nan = std::nanf("");
  const Caso casos[] = {
      {{}, {0, 0, 1, 1}},
      {{ComandoPath::MoverA{2, 5}, ComandoPath::LineaA{40, 5}}, {2, 5, 40, 6}},
      {{ComandoPath::MoverA{3, 1}, ComandoPath::CurvaA{-90, -90, 90, 90, 3.5f, 20}}, {3, 1, 4, 20}},  // controls ignored
      {{ComandoPath::MoverA{nan, 4}, ComandoPath::LineaA{8, nan}, ComandoPath::LineaA{10, 9}}, {8, 4, 10, 9}},
  };
  for (const auto& c : casos) EXPECT_EQ(vt::bbox_path(trazo_de(c.path)), c.caja);
}

// The upper shape absorbs the nearest vector layer below it, even with a raster in between. The
// upper layer keeps its id and colour, the lower one disappears and the raster remains.
TEST(Vectores, RecortarYCombinarConLaCapaVectorialDeAbajo) {
  struct Caso { bool clip; std::uint8_t op; const char* estado; };
  for (Caso c : {Caso{true, 0, "2 capas vectoriales restadas"}, Caso{true, 1, "2 capas vectoriales intersecadas"},
                 Caso{false, 0, "2 capas vectoriales unidas"}, Caso{false, 1, "2 capas vectoriales excluidas"}}) {
    SCOPED_TRACE(c.estado);
    model::Model m = modelo();
    auto abajo = vt::agregar_capa_vector(m, morvex_core::rectangulo(0, 0, 50, 50, {0, 0, 255, 255}), "abajo");
    const model::Id raster = m.lienzo.capas[0].id;
    // The raster between them: move it above the lower shape.
    std::swap(m.lienzo.capas[0], m.lienzo.capas[1]);
    // The swap went around the commands, so the history restarts from the new order.
    m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
    m.capa_activa = raster;
    auto arriba = vt::agregar_capa_vector(m, morvex_core::rectangulo(25, 25, 50, 50, {255, 0, 0, 255}), "arriba");
    ASSERT_EQ(m.lienzo.capas.size(), 3u);
    // The same number means different things for each call: 0 subtracts or unites, 1 intersects or
    // excludes.
    const bool hecho = c.clip ? vt::clip_vectores_seleccion(m, c.op) : vt::combinar_vectores_seleccion(m, c.op);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(m.estado, c.estado);
    ASSERT_EQ(m.lienzo.capas.size(), 2u);
    EXPECT_EQ(model::capa_por_id(m, abajo), nullptr);
    EXPECT_NE(model::capa_por_id(m, raster), nullptr);
    EXPECT_EQ(vec(m, arriba).relleno, (model::Color{255, 0, 0, 255}));
    // The result must be repainted as well, or the layer would still show its outline from before
    // the operation.
    EXPECT_EQ(pixeles_por_id(m, arriba), morvex_ops::rasterizar_vector(vec(m, arriba), 100, 100));
    // Both squares cover 25 to 50 in each direction. With the even-odd rule an area covered twice
    // is empty, which gives the exclusion; the union uses the non-zero rule to keep it filled.
    if (!c.clip)
      EXPECT_EQ(vec(m, arriba).regla, c.op ? morvex_core::ReglaRelleno::ParImpar : morvex_core::ReglaRelleno::NoCero);
    else  // subtracting leaves (37,37) empty, intersecting filled
      EXPECT_EQ(pixeles_por_id(m, arriba)[(37 * 100 + 37) * 4 + 3], c.op ? 255 : 0);
  }
}

TEST(Vectores, RecortarYCombinarSinCapasAdecuadas) {
  // `clip` and `merge` hold message keys, translated before comparing. They differ only when
  // nothing lies below; the other two refusals share one message.
  struct Caso { const char* nombre; int preparacion; const char* clip; const char* merge; };
  const Caso casos[] = {
      {"no active layer", 0, "morvex-no-layer-selected", "morvex-no-layer-selected"},
      {"raster active", 1, "morvex-layer-not-vector", "morvex-layer-not-vector"},
      {"nothing below", 2, "morvex-no-vector-below-clip", "morvex-no-vector-below-merge"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (bool clip : {true, false}) {
      model::Model m = modelo();
      if (c.preparacion == 0) m.capa_activa.reset();
      // The new shape becomes active and has just the raster under it, so there is no vector layer
      // to work with. Preparation 1 needs no code, as the model starts with the raster active.
      if (c.preparacion == 2) vt::agregar_capa_vector(m, morvex_core::rectangulo(0, 0, 5, 5, {0, 0, 0, 255}), "v");
      const std::size_t capas = m.lienzo.capas.size();
      // A refusal returns false and explains itself in the status, leaving the number of layers as
      // it was after the preparation.
      EXPECT_FALSE(clip ? vt::clip_vectores_seleccion(m, 0) : vt::combinar_vectores_seleccion(m, 0));
      EXPECT_EQ(m.estado, vandu_localize::t(clip ? c.clip : c.merge));
      EXPECT_EQ(m.lienzo.capas.size(), capas);
    }
  }
}
