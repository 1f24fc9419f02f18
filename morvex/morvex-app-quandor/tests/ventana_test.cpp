// The editor's window as data: the canvas view's pointer routing, the overlay's priority, the
// key chain, the wheel, the frame's shape, and the canvas paint pass through a recorder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app.hpp"
#include "banco.hpp"
#include "mensaje.hpp"
#include "menus.hpp"
#include "quandor_ui/geometria.hpp"
#include "test_view.hpp"
#include "quandor_widget_edit_menu/edit_menu.hpp"
#include "ventana.hpp"
#include "viewport.hpp"
#include "vistas/lienzo.hpp"

namespace {

using morvex::model::Herramienta;
using morvex::model::indice_caso;
using quandor_compositor::DragPhase;
using quandor_compositor::Message;
using quandor_compositor::View;
using quandor_entrada::KeyEvent;
using quandor_entrada::KeyState;
using quandor_entrada::NamedKey;
namespace model = morvex::model;
namespace msg = morvex::model::msg;
namespace lienzo = morvex::view::lienzo;

// No variant alternative can have this index, so it stands for "no message" in every table below
// and is compared like any other index.
constexpr std::size_t kNada = std::numeric_limits<std::size_t>::max();

// Reduces a message to the index of its variant alternative, so a table row can be compared with
// indice_caso without looking at the payload. An empty optional becomes kNada.
std::size_t caso(const std::optional<model::Msg>& m) { return m ? m->index() : kNada; }
// Handlers of a view return the compositor's Message, which has to be decoded first. One that
// decodes to nothing ends as kNada through the overload above.
std::size_t caso(const Message& m) { return caso(morvex::mensaje::de_mensaje(m)); }

// A uniform image with each byte at 200. The width is widened to size_t before multiplying, so the
// byte count is not computed in 32 bits; 30000 × 2 gives 240000 bytes, and 0 × 0 gives an empty
// buffer.
model::Imagen imagen(std::uint32_t w, std::uint32_t h) {
  return model::imagen_de(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200));
}

// The composite is set by hand because the panel shows its painter and handlers only when there is
// one. The test of the notice takes this model and sets the composite back to null.
model::Model modelo() {
  auto m = morvex::banco::Lienzo(64, 64).modelo();
  m.compuesto = imagen(64, 64);
  return m;
}

// Returns a reference into the panel, so the caller must keep the panel in a named variable for as
// long as it uses the node. A panel without children throws here instead of reading past the end.
const View& nodo_lienzo(const View& panel) { return panel.kids.at(0); }

// The size of a tree as a single number: censo_rec adds to the counters it is given, so they must
// start at zero, and the first one is returned. Two trees of the same size can still differ, which
// is why textos exists.
std::uint64_t nodos(const View& v) {
  std::array<std::uint64_t, 2> c{};
  quandor_compositor::censo_rec(v, c);
  return c[0];
}

// Every text of the tree, depth first: what tells two menus of equal size apart.
std::vector<std::string> textos(const View& v) {
  // A node's own text goes in before those of its children, so the order follows the tree and two
  // results can be compared directly. The strings of each child are moved out of the temporary
  // vector that the recursive call returns.
  std::vector<std::string> t;
  if (v.text_spec) t.push_back(v.text_spec->text);
  for (const View& k : v.kids)
    for (auto& s : textos(k)) t.push_back(std::move(s));
  return t;
}

// ---- pointer routing ----

TEST(PanelLienzo, EachToolGetsItsHandlersAndAnOpenTransformOverridesThemAll) {
  // One row per tool: the message expected from a press, from a drag step and from the end of the
  // drag, with kNada where none is expected. The last two rows repeat Pincel and Mover with a
  // transform open, and both must then give the Transform messages instead of their own.
  struct Caso {
    Herramienta h;
    bool transform;
    std::size_t presion, paso, suelta;
    bool solo_paso;  // the plain drag handler, without the view's size
  };
  // A short alias that keeps the rows of the table readable.
  const std::size_t P = kNada;
  const Caso casos[] = {
      {Herramienta::Mover, false, P, indice_caso<msg::Desplazar>, P, true},
      {Herramienta::Cuentagotas, false, indice_caso<msg::Cuentagotas>, P, P, false},
      {Herramienta::Marco, false, indice_caso<msg::MarcoPresionar>, indice_caso<msg::MarcoArrastrar>,
       indice_caso<msg::MarcoSoltar>, false},
      {Herramienta::Balde, false, indice_caso<msg::Balde>, P, P, false},
      {Herramienta::Pincel, false, indice_caso<msg::PincelPresionar>, indice_caso<msg::PincelArrastrar>,
       indice_caso<msg::PincelSoltar>, false},
      {Herramienta::Borrador, false, indice_caso<msg::PincelPresionar>, indice_caso<msg::PincelArrastrar>,
       indice_caso<msg::PincelSoltar>, false},
      {Herramienta::Degrade, false, indice_caso<msg::DegradePresionar>, indice_caso<msg::DegradeArrastrar>,
       indice_caso<msg::DegradeSoltar>, false},
      {Herramienta::Varita, false, indice_caso<msg::VaritaClic>, P, P, false},
      {Herramienta::Lazo, false, indice_caso<msg::LazoPresionar>, indice_caso<msg::LazoArrastrar>,
       indice_caso<msg::LazoSoltar>, false},
      {Herramienta::LazoPoligonal, false, indice_caso<msg::LazoPoligonalVertice>, P, P, false},
      {Herramienta::Texto, false, indice_caso<msg::TextoClic>, P, P, false},
      {Herramienta::Clonar, false, indice_caso<msg::ClonPresionar>, indice_caso<msg::ClonArrastrar>,
       indice_caso<msg::ClonSoltar>, false},
      {Herramienta::Sanar, false, indice_caso<msg::ClonPresionar>, indice_caso<msg::ClonArrastrar>,
       indice_caso<msg::ClonSoltar>, false},
      {Herramienta::Pluma, false, indice_caso<msg::PlumaPresionar>, indice_caso<msg::PlumaArrastrar>,
       indice_caso<msg::PlumaSoltar>, false},
      {Herramienta::Pincel, true, indice_caso<msg::TransformPresionar>, indice_caso<msg::TransformArrastrar>,
       indice_caso<msg::TransformSoltar>, false},
      {Herramienta::Mover, true, indice_caso<msg::TransformPresionar>, indice_caso<msg::TransformArrastrar>,
       indice_caso<msg::TransformSoltar>, false},
  };
  const auto tema = quandor_theme::Theme::default_();
  // Each row builds its own model, so neither the tool nor an open transform carries over to the
  // next.
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(model::etiqueta(c.h)) + (c.transform ? " + transform" : ""));
    auto m = modelo();
    m.herramienta = c.h;
    if (c.transform) m.transformacion.fase = model::FaseTransform::Abierta;
    const View panel = lienzo::panel_lienzo(tema, m);
    const View& v = nodo_lienzo(panel);
    ASSERT_TRUE(v.painter);
    // The handlers live in a part of the node that may be absent, so the pointer is tested before
    // each use. For a tool without handlers, a null here and an empty handler mean the same.
    const auto* r = v.rare.get();
    // The presence of the handler is checked apart from its message: a tool that ignores presses
    // must have no handler at all, not one that returns an empty message.
    const bool presiona = r && r->on_click_at;
    EXPECT_EQ(presiona, c.presion != P);
    if (presiona) {
      EXPECT_EQ(caso((*r->on_click_at)(1, 2, 3, 4)), c.presion);
    }
    // A drag can be installed in either of two forms, and one is enough to count as draggable. The
    // two checks after the early exit then require exactly the form the row names.
    const bool arrastra = r && (r->draggable || r->draggable_at);
    EXPECT_EQ(arrastra, c.paso != P);
    // Without a drag handler the lambda below would dereference an empty one. Rows such as Balde
    // stop here, so their release column is not read.
    if (!arrastra) continue;
    EXPECT_EQ(bool(r->draggable), c.solo_paso);
    EXPECT_EQ(bool(r->draggable_at), !c.solo_paso);
    // Calls whichever form is installed with the same step of 5, 6. Only the second form is also
    // given the view's size, here 100 × 80.
    auto arrastre = [&](DragPhase f) {
      return r->draggable ? (*r->draggable)(f, 5, 6) : (*r->draggable_at)(f, 5, 6, 100, 80);
    };
    EXPECT_EQ(caso(arrastre(DragPhase::Move)), c.paso);
    // For Mover the end of the drag still calls the handler, but the message must decode to
    // nothing: each step has already been sent as Desplazar, and the row expects kNada.
    EXPECT_EQ(caso(arrastre(DragPhase::End)), c.suelta);
  }
}

TEST(PanelLienzo, PressesCarryTheLocalPointAndSizeAndDragsTheStep) {
  auto m = modelo();
  m.herramienta = Herramienta::Pincel;
  const View panel = lienzo::panel_lienzo(quandor_theme::Theme::default_(), m);
  const auto& r = *nodo_lienzo(panel).rare;
  // The four arguments all differ, so a swapped pair would show. 1.5 and 2.5 are exact in binary,
  // which lets the arrays be compared with plain equality.
  const auto p = morvex::mensaje::de_mensaje((*r.on_click_at)(1.5f, 2.5f, 300, 200));
  ASSERT_TRUE(p);
  // get_if gives a pointer into p, or null when the message is another alternative, so the
  // assertion has to come before the fields are read.
  const auto* pp = std::get_if<msg::PincelPresionar>(&*p);
  ASSERT_NE(pp, nullptr);
  const std::array<float, 4> visto{pp->x, pp->y, pp->w, pp->h}, esperado{1.5f, 2.5f, 300, 200};
  EXPECT_EQ(visto, esperado);
  // The negative step shows that the sign survives: a drag carries the movement, not a position,
  // so values below zero are normal.
  const auto d = morvex::mensaje::de_mensaje((*r.draggable_at)(DragPhase::Move, -3, 4, 300, 200));
  ASSERT_TRUE(d);
  const auto* pd = std::get_if<msg::PincelArrastrar>(&*d);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->dx, -3);
  EXPECT_EQ(pd->dy, 4);
}

TEST(PanelLienzo, WithoutACompositeTheNoticeHasNoHandlersAndNoPainter) {
  auto m = modelo();
  // This is the only change that matters here. The brush is chosen because with a composite it has
  // both press and drag handlers, so their absence is due to the missing image and not to the
  // tool.
  m.compuesto = nullptr;
  m.herramienta = Herramienta::Pincel;
  const View panel = lienzo::panel_lienzo(quandor_theme::Theme::default_(), m);
  const View& v = nodo_lienzo(panel);
  EXPECT_FALSE(v.painter);
  // Either shape is accepted: a node without the optional part, or one that has it with all three
  // pointer handlers empty.
  EXPECT_TRUE(!v.rare || (!v.rare->on_click_at && !v.rare->draggable_at && !v.rare->draggable));
  // Asserted, not just expected, because the next lines index the second child.
  ASSERT_EQ(v.kids.size(), 3u);
  ASSERT_TRUE(v.kids[1].text_spec);
  EXPECT_EQ(v.kids[1].text_spec->text, "Sin composición");
}

// ---- the paint pass ----

struct Grabadora final : lienzo::Dibujo {
  // The recorder stands in for the real drawing target: pintar calls it through the Dibujo
  // interface, and each call becomes one step in a list. The tests then read the order, the
  // shapes, the stroke widths and the colours without any pixels.
  enum class Op { Recorte, Soltar, Imagen, Relleno, Trazo };
  struct Paso {
    Op op;
    // Calls that have no shape of their own, the image and the end of the clip, store an empty
    // rectangle here. Check the operation before reading the shape.
    platform::scene::Shape forma;
    // Stays 0 for anything but a stroke, so filtering by width makes sense only together with
    // Op::Trazo.
    double ancho = 0;
    lienzo::Color color;
  };
  // Steps are only appended, so the index is the drawing order. Drawing twice into the same
  // recorder would mix both passes, hence a new one for each call of pintar.
  std::vector<Paso> pasos;
  void recortar(const platform::geometry::Rect& r) override { pasos.push_back({Op::Recorte, r, 0, {}}); }
  void soltar_recorte() override { pasos.push_back({Op::Soltar, platform::geometry::Rect{}, 0, {}}); }
  // Neither the pixels nor the transform are kept; the tests ask only whether and when the image
  // was drawn.
  void imagen(const model::Imagen&, const lienzo::Affine&) override {
    pasos.push_back({Op::Imagen, platform::geometry::Rect{}, 0, {}});
  }
  void rellenar(const platform::scene::Shape& f, lienzo::Color c) override { pasos.push_back({Op::Relleno, f, 0, c}); }
  void trazar(const platform::scene::Shape& f, double a, lienzo::Color c) override {
    pasos.push_back({Op::Trazo, f, a, c});
  }
  // Counts the steps of one kind. A negative width, the default, accepts any width; otherwise the
  // match is exact, which works because the tests pass the same literal the drawing uses, such as
  // 2.5.
  std::size_t cuantos(Op op, double ancho = -1) const {
    return std::size_t(std::count_if(pasos.begin(), pasos.end(),
                                     [&](const Paso& p) { return p.op == op && (ancho < 0 || p.ancho == ancho); }));
  }
  // Picks out the filled ellipses in drawing order; stroked ones are left out. The pointers lead
  // into the list of steps, so they are valid only while the recorder lives and records nothing
  // more.
  std::vector<const platform::scene::Ellipse*> circulos() const {
    std::vector<const platform::scene::Ellipse*> v;
    for (const auto& p : pasos)
      if (p.op == Op::Relleno)
        if (const auto* e = std::get_if<platform::scene::Ellipse>(&p.forma)) v.push_back(e);
    return v;
  }
};

// The image and the recorded canvas size are separate fields, set here to agree. A test may change
// one alone, as the selection test does with a width of zero. The other fields keep their
// defaults.
lienzo::Captura captura(std::uint32_t w, std::uint32_t h) {
  lienzo::Captura c;
  c.compuesto = imagen(w, h);
  c.ancho = w;
  c.alto = h;
  return c;
}

TEST(PintarLienzo, TheGridNeedsSixViewPixelsPerCell) {
  auto c = captura(64, 64);
  c.rejilla = 16.0f;
  // The view fits the canvas, so the scale is the side over 64. At side 16 a cell of 16 covers 16
  // × 0.25 = 4 view pixels and no line is drawn. At side 24 it covers exactly 6, which is enough:
  // 64 / 16 = 4 cells need 5 lines in each direction, 10 in all.
  for (auto [lado, lineas] : {std::pair{16.0f, 0u}, {24.0f, 10u}}) {  // s = 0.25, then 0.375
    Grabadora g;
    lienzo::pintar(g, c, {0, 0, lado, lado});
    EXPECT_EQ(g.cuantos(Grabadora::Op::Trazo), lineas) << "side " << lado;
    // The image is drawn in both cases; only the grid depends on the size of a cell.
    EXPECT_EQ(g.cuantos(Grabadora::Op::Imagen), 1u);
  }
}

TEST(PintarLienzo, AGridDeepInAZoomDrawsOnlyTheLinesInTheViewAndEnds) {
  auto c = captura(30000, 2);
  // Floats near 30000 are about 0.002 apart, so adding 0.0001 to such a coordinate leaves it
  // unchanged, and a loop that advanced that way would never end. Walking the whole width would
  // also mean 30000 / 0.0001 = 300 million lines.
  c.rejilla = 1e-4f;  // far below the float's step at 30000
  // The fit is 100 / 30000, so one canvas pixel covers about 333333 view pixels at this zoom, and
  // a cell of 0.0001 about 33. That is above the minimum of 6, so the grid has to be drawn.
  c.zoom = 1e8f;      // 33 view pixels per cell
  c.pan = {-5e8f, 0};
  Grabadora g;
  lienzo::pintar(g, c, {0, 0, 100, 100});
  EXPECT_GT(g.cuantos(Grabadora::Op::Trazo), 0u);
  // An upper bound, not the exact count. Lines at least 6 pixels apart fit 100 / 6 = 16 times in
  // the view, with integer division; two more allow for the edges, and the two directions give 2 ×
  // 18 = 36.
  EXPECT_LE(g.cuantos(Grabadora::Op::Trazo), 2u * (100 / 6 + 2));
}

TEST(PintarLienzo, ThePolygonalLassoIsDrawnOpenWithItsFirstVertexInAmber) {
  const auto ambar = lienzo::Color::rgba8(255, 210, 90, 255), azul = lienzo::Color::rgba8(40, 180, 255, 255);
  // A lasso with its expected segments and its expected blue vertices. An open line through n
  // points has n - 1 segments, and all points but the first are blue: one vertex gives 0 and 0,
  // three give 2 and 2.
  struct Caso {
    std::vector<model::PuntoPx> v;
    std::size_t segmentos, azules;
  };
  for (const auto& k : {Caso{{{3, 4}}, 0, 0}, Caso{{{0, 0}, {10, 0}, {10, 10}}, 2, 2}}) {
    auto c = captura(64, 64);
    c.lazo = k.v;
    Grabadora g;
    lienzo::pintar(g, c, {0, 0, 64, 64});  // s = 1, no offset
    // Only strokes of width 2.5 count as segments, so strokes of another width do not disturb the
    // number.
    EXPECT_EQ(g.cuantos(Grabadora::Op::Trazo, 2.5), k.segmentos);
    const auto circulos = g.circulos();
    // One filled circle per vertex, the first included. The assertion also protects the access to
    // the first circle just below.
    ASSERT_EQ(circulos.size(), 1 + k.azules);
    EXPECT_EQ(circulos[0]->rx, 5);
    // A vertex names a pixel and is drawn at its centre: at scale 1 the vertex with x = 3 lands at
    // 3.5.
    EXPECT_DOUBLE_EQ(circulos[0]->center.x, k.v[0][0] + 0.5);
    // The conditional picks the counter and the comparison gives what to add: 1 for amber or blue,
    // 0 for any other colour. A fill in a third colour is therefore counted in neither.
    std::size_t ambares = 0, azules = 0;
    for (const auto& p : g.pasos)
      if (p.op == Grabadora::Op::Relleno) (p.color == ambar ? ambares : azules) += p.color == ambar || p.color == azul;
    EXPECT_EQ(ambares, 1u);
    EXPECT_EQ(azules, k.azules);
    // No segment comes back from the last vertex to the first.
    for (const auto& p : g.pasos)
      if (const auto* b = std::get_if<platform::geometry::BezPath>(&p.forma); b && k.v.size() == 3) {
        // The end point of the recorded path. The vertices are at (0, 0), (10, 0) and (10, 10), so
        // the two real segments end at (10.5, 0.5) and (10.5, 10.5); only a line back to the start
        // would end at (0.5, 0.5).
        const auto fin = b->current_point();
        ASSERT_TRUE(fin);
        EXPECT_FALSE(fin->x == 0.5 && fin->y == 0.5) << "a closing segment";
      }
  }
}

TEST(PintarLienzo, AnEmptyCompositeRecordsTheRectangleAndDrawsNothing) {
  auto c = captura(0, 0);
  // A selection is set on purpose, so that there is something that could be drawn and the empty
  // list of steps says more.
  c.seleccion = model::CajaPx{0, 0, 1, 1};
  Grabadora g;
  // No other test uses this rectangle, so finding it in the cell proves that this call stored it
  // and not an earlier paint.
  const quandor_compositor::PaintRect r{7, 9, 300, 200};
  lienzo::pintar(g, c, r);
  EXPECT_TRUE(g.pasos.empty());
  // The rectangle must be stored before the painter gives up on an empty image, since the wheel
  // handler reads it from that same cell.
  ASSERT_TRUE(morvex::viewport::lienzo_rect());
  EXPECT_EQ(*morvex::viewport::lienzo_rect(), r);
}

TEST(PintarLienzo, EverythingIsClippedAndTheSelectionIsOutlinedOnlyOnAnImage) {
  auto c = captura(64, 64);
  c.seleccion = model::CajaPx{2, 2, 10, 10};
  Grabadora g;
  lienzo::pintar(g, c, {10, 10, 64, 64});
  // Four steps guarantee that the indices 1 and 2 used below exist.
  ASSERT_GE(g.pasos.size(), 4u);
  // The order is the point: the clip opens before the image and closes after the last stroke. A
  // step outside that pair could paint over the neighbouring panels.
  EXPECT_EQ(g.pasos.front().op, Grabadora::Op::Recorte);
  EXPECT_EQ(g.pasos[1].op, Grabadora::Op::Imagen);
  EXPECT_EQ(g.pasos.back().op, Grabadora::Op::Soltar);
  ASSERT_EQ(g.cuantos(Grabadora::Op::Trazo), 2u);
  // The first stroke comes right after the image. With scale 1 and the view starting at 10, the
  // left edge 2 lands at 12 and the right edge 10 at 20, which shows that the box holds two
  // corners and not a corner and a size.
  const auto* caja = std::get_if<platform::geometry::Rect>(&g.pasos[2].forma);
  ASSERT_NE(caja, nullptr);
  EXPECT_EQ(caja->x0, 12);
  EXPECT_EQ(caja->x1, 20);
  // On a canvas of zero width the selection is not outlined.
  c.ancho = 0;
  // The image is still 64 × 64 here; only the recorded width is zero, so it is that field that
  // suppresses the outline. A second recorder keeps the strokes of the first pass out of the
  // count.
  Grabadora sin;
  lienzo::pintar(sin, c, {10, 10, 64, 64});
  EXPECT_EQ(sin.cuantos(Grabadora::Op::Trazo), 0u);
}

TEST(CapturaLienzo, PenAnchorsShowWithThePenToolOrWhileAPenPathIsSet) {
  morvex::banco::Lienzo b(64, 64);
  const auto vec = b.vector("v", {10, 20, 30, 255}, 1, 1, 9, 9);
  // The builder is consumed to make the model, but the layer's id is a plain value and still names
  // the layer in it.
  auto m = std::move(b).modelo(vec);
  struct Caso {
    Herramienta h;
    bool pluma;
    std::size_t anclas;
  };
  for (const auto& k : {Caso{Herramienta::Pluma, false, 4}, Caso{Herramienta::Pincel, false, 0},
                        Caso{Herramienta::Pincel, true, 4}}) {
    m.herramienta = k.h;
    // Assigned on every pass, to a value or to nothing, so that a row does not inherit the pen
    // path of the one before.
    m.capa_pluma = k.pluma ? std::optional<model::Id>(vec) : std::nullopt;
    // The vector layer built above has four anchors, so the answer is all or none. The brush row
    // without a pen path gives 0, and the same tool with one gives 4.
    EXPECT_EQ(lienzo::capturar(m).anclas.size(), k.anclas) << model::etiqueta(k.h) << " " << k.pluma;
  }
}

TEST(CapturaLienzo, EveryCubicAddsTwoHandlesTiedToItsEnds) {
  morvex::banco::Lienzo b(64, 64);
  const auto vec = b.vector("v", {10, 20, 30, 255}, 1, 1, 9, 9);
  auto m = std::move(b).modelo(vec);
  auto* capa = model::capa_por_id(m, vec);
  ASSERT_NE(capa, nullptr);
  // A reference into the model, so the assignment below changes the layer itself. std::get throws
  // if the layer is not a vector one, which fails the test.
  auto& p = std::get<morvex_core::ClaseCapa::Vector>(capa->clase).params;
  p.comandos = {morvex_core::ComandoPath::MoverA{1, 2}, morvex_core::ComandoPath::CurvaA{3, 4, 5, 6, 7, 8},
                morvex_core::ComandoPath::Cerrar{}};
  m.herramienta = Herramienta::Pluma;
  const auto c = lienzo::capturar(m);
  // The closing command and the move add no handles; both come from the one curve.
  ASSERT_EQ(c.asas.size(), 2u);
  EXPECT_EQ(c.asas[0].control, (lienzo::Punto{3, 4}));
  // The first control belongs to the point where the curve starts, which is the end of the
  // previous command, here the move to (1, 2). The second belongs to the curve's own end, (7, 8).
  // A capture that looked only at the curve could not know the first.
  EXPECT_EQ(c.asas[0].ancla, (lienzo::Punto{1, 2}));
  EXPECT_EQ(c.asas[1].control, (lienzo::Punto{5, 6}));
  EXPECT_EQ(c.asas[1].ancla, (lienzo::Punto{7, 8}));
}

// ---- overlay ----

TEST(VistaOverlay, TheFirstOpenLayerWins) {
  const auto tema = quandor_theme::Theme::default_();
  auto m = modelo();
  EXPECT_FALSE(morvex::ventana::vista_overlay(m));
  // Without a rename, an open edit menu shows nothing of its own.
  m.menu_edicion = model::PuntoVista{40, 50};
  EXPECT_FALSE(morvex::ventana::vista_overlay(m));
  m.menu_contexto = model::PuntoVista{40, 50};
  const auto contexto = morvex::ventana::vista_overlay(m);
  ASSERT_TRUE(contexto);
  // The trees are compared by their number of nodes against a menu built directly with the same
  // pointer.
  EXPECT_EQ(nodos(*contexto), nodos(morvex::menus::context_menu_canvas(m, 40, 50, tema)));
  // With a rename in progress the edit menu wins over the canvas menu.
  m.renombrar = model::CampoCapa{};
  // The canvas menu is still open in the model here, so this result shows the priority between the
  // two and not just that the edit menu can appear.
  const auto edicion = morvex::ventana::vista_overlay(m);
  ASSERT_TRUE(edicion);
  const auto flags = quandor_widget_edit_menu::EditFlags::from_editor(m.renombrar->second.editor, false);
  // The last check of this group compares texts because two different menus could have the same
  // number of nodes.
  EXPECT_EQ(nodos(*edicion),
            nodos(quandor_widget_edit_menu::edit_context_menu(
                40, 50, 1180, 720, tema, flags, Message(), [](auto) { return Message(); }, 0, 1)));
  EXPECT_NE(textos(*edicion), textos(*contexto));
  // A menu whose dropdown cannot be drawn gives way to the picker.
  m.renombrar.reset();
  m.menu_edicion.reset();
  m.menu_contexto.reset();
  // With the other menus closed, this index alone must not produce an overlay, and it stays set
  // while the picker opens below.
  m.menu_abierto = 7;
  EXPECT_FALSE(morvex::ventana::vista_overlay(m));
  m.picker = quandor_module_file_picker::PickerState::new_empty();
  const auto picker = morvex::ventana::vista_overlay(m);
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->kids.size(), 1u);
  // The two paddings identify the picker's frame, which holds a single child.
  EXPECT_EQ(picker->style.padding.left.value, 120);
  EXPECT_EQ(picker->style.padding.top.value, 80);
}

// The boxes of the nodes with a role, in mounted order: where a menu's entries or a toast lie
// once the view is laid out in a w × h window.
std::vector<quandor_layout::Rect> cajas_con_rol(View v, quandor_compositor::Role rol, float w, float h) {
  // The view is laid out for real, so the boxes come from the layout and not from the requested
  // position. They are copied out because the mounted tree dies with this function; a node without
  // a box is skipped.
  const auto montado = prueba::montar(std::move(v), w, h);
  std::vector<quandor_layout::Rect> r;
  for (std::size_t i = 0; i < montado.nodes().size(); ++i) {
    const auto& n = montado.nodes()[i];
    if (n.semantics && n.semantics->role == rol)
      if (auto b = montado.caja(i)) r.push_back(*b);
  }
  return r;
}

// The canvas menu, the edit menu of a rename and the toasts are placed in the window's size as
// the runtime publishes it; without one, and with the 1180 × 720 a window opens at, exactly as
// before.
TEST(VistaOverlay, MenusAndToastsArePlacedInTheWindowsPublishedSize) {
  namespace geo = quandor_ui::geometria;
  // The published size is shared by the whole process. The destructor withdraws it on any way out,
  // including a failed ASSERT, which returns early; otherwise later tests would place their menus
  // for the last size set here.
  struct Retirar {
    ~Retirar() { geo::publicar_tamano_ventana(std::nullopt); }
  } retirar;
  using quandor_compositor::Role;
  auto m = modelo();
  // To the right of 1180 but inside 1600, so the two window sizes must give different positions.
  m.menu_contexto = model::PuntoVista{1200, 600};
  quandor_widget_toast::Toast t;
  // Far enough ahead that the toast is alive in each of the calls below, which read the clock
  // again.
  t.expires_at = std::chrono::steady_clock::now() + std::chrono::hours(1);
  m.toasts.push_back(t);
  auto menu = [&](float w, float h) { return cajas_con_rol(*morvex::ventana::vista_overlay(m), Role::MenuItem, w, h); };
  auto toast = [&](float w, float h) {
    return cajas_con_rol(morvex::ventana::vista(m, std::chrono::steady_clock::now()), Role::Alert, w, h);
  };
  // Borrows the shared model: the canvas menu is set aside, the edit menu and a rename are opened,
  // and all is put back before returning. The calls of menu and toast that follow therefore see
  // the model unchanged.
  auto edicion = [&](float w, float h) {
    const auto contexto = std::exchange(m.menu_contexto, std::nullopt);
    m.menu_edicion = model::PuntoVista{1200, 600};
    m.renombrar = model::CampoCapa{};
    auto r = cajas_con_rol(*morvex::ventana::vista_overlay(m), Role::MenuItem, w, h);
    m.menu_edicion.reset();
    m.renombrar.reset();
    m.menu_contexto = contexto;
    return r;
  };

  geo::publicar_tamano_ventana(std::nullopt);
  // Laid out in 1600 × 900 while no size is published, so the placement uses the default size and
  // the layout itself cannot push the boxes back.
  const auto menu_sin = menu(1600, 900), toast_sin = toast(1600, 900), edicion_sin = edicion(1600, 900);
  ASSERT_FALSE(menu_sin.empty());
  ASSERT_EQ(toast_sin.size(), 1u);
  ASSERT_FALSE(edicion_sin.empty());
  // Placed for 1180 wide: the menus pulled left of the pointer, the toast at 1180's edge.
  EXPECT_LT(menu_sin[0].x, 1000);
  EXPECT_LT(edicion_sin[0].x, 1000);
  EXPECT_LE(toast_sin[0].x + toast_sin[0].w, 1180);

  geo::publicar_tamano_ventana(geo::WindowSize{1180, 720});
  // Whole lists of boxes are compared, so each entry must match in position and size.
  EXPECT_EQ(menu(1600, 900), menu_sin);
  EXPECT_EQ(toast(1600, 900), toast_sin);
  EXPECT_EQ(edicion(1600, 900), edicion_sin);

  geo::publicar_tamano_ventana(geo::WindowSize{1600, 900});
  const auto menu_con = menu(1600, 900), toast_con = toast(1600, 900), edicion_con = edicion(1600, 900);
  ASSERT_EQ(menu_con.size(), menu_sin.size());
  // The menus open at the pointer, the toast keeps to the real window's right edge.
  EXPECT_NEAR(menu_con[0].x, 1200 + (menu_sin[0].x - (1180 - 272)), 0.5);
  EXPECT_NEAR(edicion_con[0].x, 1200 + (edicion_sin[0].x - (1180 - 272)), 0.5);
  ASSERT_EQ(toast_con.size(), 1u);
  // The distance to the right edge does not change, so the toast moves by the whole difference of
  // the widths, 420 pixels.
  EXPECT_NEAR(toast_con[0].x - toast_sin[0].x, 1600 - 1180, 0.5);

  // A window smaller than 1180 × 720: everything stays inside it.
  geo::publicar_tamano_ventana(geo::WindowSize{700, 420});
  // The stored pointer is still at 1200, 600, outside this window on both axes, so the menu has to
  // be pulled in both ways.
  const auto menu_chico = menu(700, 420);
  ASSERT_FALSE(menu_chico.empty());
  for (const auto& b : menu_chico) EXPECT_LE(b.x + b.w, 700);
  EXPECT_LE(menu_chico[0].y + menu_chico[0].h, 420);
  for (const auto& b : toast(700, 420)) EXPECT_LE(b.x + b.w, 700);
}

// ---- keys ----

KeyEvent nombrada(NamedKey k, KeyState s = KeyState::Pressed, quandor_entrada::Modifiers mods = {}) {
  // A named key carries no text, unlike letra below, which gives the same string as key and as
  // text. Both describe a single event and not a repeat.
  return KeyEvent{.key = k, .text = std::nullopt, .modifiers = mods, .state = s, .repeat = false};
}
KeyEvent letra(const char* c, KeyState s = KeyState::Pressed, quandor_entrada::Modifiers mods = {}) {
  return KeyEvent{.key = std::string(c), .text = std::string(c), .modifiers = mods, .state = s, .repeat = false};
}

TEST(Teclas, TheChainAsATable) {
  // The situations that compete for the keys. TransformYLazo sets two at once to fix which goes
  // first: Enter must confirm the transform and leave the lasso alone.
  enum class Estado { Libre, Picker, Menu, MenuEdicion, Texto, Renombrar, Transform, Lazo, TransformYLazo };
  const quandor_entrada::Modifiers ctrl{.shift = false, .ctrl = true, .alt = false, .meta = false};
  const quandor_entrada::Modifiers ctrl_shift{.shift = true, .ctrl = true, .alt = false, .meta = false};
  const auto R = KeyState::Released;
  struct Caso {
    Estado estado;
    KeyEvent tecla;
    std::size_t esperado;
  };
  // Each row gives a state, a key and the message expected. Releases of Alt or Shift get through
  // the picker, an open menu, the text field and the rename, so a modifier let go there does not
  // stay marked as held. Other keys a menu does not use, such as a letter, give kNada and do not
  // reach the shortcuts. Ctrl with "P" and no Shift also opens the picker, as happens with Caps
  // Lock.
  const Caso casos[] = {
      {Estado::Picker, nombrada(NamedKey::Escape), indice_caso<msg::Picker>},
      {Estado::Picker, nombrada(NamedKey::Escape, R), kNada},
      {Estado::Picker, nombrada(NamedKey::Alt, R), indice_caso<msg::AltPulsado>},
      {Estado::Menu, nombrada(NamedKey::Enter), indice_caso<msg::ActivarMenu>},
      {Estado::Menu, nombrada(NamedKey::Escape), indice_caso<msg::CerrarMenus>},
      {Estado::Menu, nombrada(NamedKey::ArrowUp), indice_caso<msg::NavegarMenu>},
      {Estado::Menu, nombrada(NamedKey::ArrowLeft), indice_caso<msg::MenuOpen>},
      {Estado::Menu, nombrada(NamedKey::Enter, R), kNada},
      {Estado::Menu, letra("a"), kNada},
      {Estado::Menu, nombrada(NamedKey::Shift, R), indice_caso<msg::MayusPulsada>},
      {Estado::MenuEdicion, nombrada(NamedKey::Enter), indice_caso<msg::ActivarMenuEdicion>},
      {Estado::MenuEdicion, nombrada(NamedKey::ArrowDown), indice_caso<msg::NavegarMenuEdicion>},
      {Estado::MenuEdicion, nombrada(NamedKey::ArrowLeft), kNada},
      {Estado::MenuEdicion, letra("x"), kNada},
      {Estado::Texto, nombrada(NamedKey::Enter), indice_caso<msg::TextoListo>},
      {Estado::Texto, nombrada(NamedKey::Escape), indice_caso<msg::TextoListo>},
      {Estado::Texto, letra("a", R), indice_caso<msg::TextoTecla>},
      {Estado::Texto, nombrada(NamedKey::Enter, R), indice_caso<msg::TextoTecla>},
      {Estado::Texto, nombrada(NamedKey::Alt, R), indice_caso<msg::AltPulsado>},
      {Estado::Renombrar, nombrada(NamedKey::Enter), indice_caso<msg::ConfirmarRenombrar>},
      {Estado::Renombrar, nombrada(NamedKey::Escape), indice_caso<msg::CancelarRenombrar>},
      {Estado::Renombrar, letra("x"), indice_caso<msg::RenombrarTecla>},
      {Estado::Renombrar, nombrada(NamedKey::Shift, R), indice_caso<msg::MayusPulsada>},
      {Estado::Transform, nombrada(NamedKey::Escape), indice_caso<msg::CancelarTransform>},
      {Estado::Transform, nombrada(NamedKey::Enter), indice_caso<msg::ConfirmarTransform>},
      {Estado::Transform, nombrada(NamedKey::Enter, R), kNada},
      {Estado::Lazo, nombrada(NamedKey::Escape), indice_caso<msg::LazoPoligonalCancelar>},
      {Estado::Lazo, nombrada(NamedKey::Enter), indice_caso<msg::LazoPoligonalCerrar>},
      {Estado::TransformYLazo, nombrada(NamedKey::Enter), indice_caso<msg::ConfirmarTransform>},
      {Estado::Libre, nombrada(NamedKey::Alt), indice_caso<msg::AltPulsado>},
      {Estado::Libre, nombrada(NamedKey::Shift), indice_caso<msg::MayusPulsada>},
      {Estado::Libre, letra("p", KeyState::Pressed, ctrl), indice_caso<msg::Picker>},
      {Estado::Libre, letra("P", KeyState::Pressed, ctrl), indice_caso<msg::Picker>},
      {Estado::Libre, letra("p", KeyState::Pressed, ctrl_shift), kNada},
      {Estado::Libre, letra("p", R, ctrl), kNada},
      {Estado::Libre, nombrada(NamedKey::Escape), kNada},
      {Estado::Libre, letra("x"), kNada},
  };
  auto base = modelo();
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    const auto& c = casos[i];
    SCOPED_TRACE("case " + std::to_string(i));
    // A new model for each row, since the switch only adds state and never removes any.
    auto m = modelo();
    switch (c.estado) {
      case Estado::Libre: break;
      case Estado::Picker: m.picker = quandor_module_file_picker::PickerState::new_empty(); break;
      case Estado::Menu: m.menu_abierto = 0; break;
      case Estado::MenuEdicion: m.menu_edicion = model::PuntoVista{1, 1}; break;
      case Estado::Texto: m.edicion_texto = model::CampoCapa{}; break;
      case Estado::Renombrar: m.renombrar = model::CampoCapa{}; break;
      case Estado::Transform: m.transformacion.fase = model::FaseTransform::Abierta; break;
      case Estado::Lazo: m.lazo_poligonal = std::vector<model::PuntoPx>{{1, 1}}; break;
      case Estado::TransformYLazo:
        // A different phase from the plain Transform row: an open transform that is being moved
        // must take Enter as well.
        m.transformacion.fase = model::FaseTransform::Mover;
        m.lazo_poligonal = std::vector<model::PuntoPx>{{1, 1}};
        break;
    }
    EXPECT_EQ(caso(morvex::ventana::tecla(m, c.tecla)), c.esperado);
  }
}

// Text that came without a key press (an input method's commit, a character off the keymap)
// goes to the field the keys go to and nowhere else: never to a shortcut, never into a menu.
TEST(Teclas, TextWithoutAKeyGoesToTheFieldThatTakesTheKeys) {
  using quandor_entrada::ImeEvent;
  using quandor_widget_rag_sidebar::RagSidebarMsg;
  enum class Estado { Libre, Picker, Menu, MenuEdicion, Texto, Renombrar, BuscarDerecha, BuscarIzquierda, Transform };
  // The Menu and MenuEdicion rows also open a field behind the menu, so kNada there means that the
  // menu holds the text back and not that there was nowhere to put it.
  const std::pair<Estado, std::size_t> casos[] = {
      {Estado::Libre, kNada},
      {Estado::Picker, indice_caso<msg::Picker>},
      {Estado::Menu, kNada},
      {Estado::MenuEdicion, kNada},
      {Estado::Texto, indice_caso<msg::TextoTecla>},
      {Estado::Renombrar, indice_caso<msg::RenombrarEntrada>},
      {Estado::BuscarDerecha, indice_caso<msg::Sidebar>},
      {Estado::BuscarIzquierda, indice_caso<msg::SidebarIzq>},
      {Estado::Transform, kNada},
  };
  // A composition in progress, with the cursor range after both of its letters. It runs through
  // the same table as the commit.
  const ImeEvent preedit{ImeEvent::Kind::Preedit, "zh", std::pair<std::size_t, std::size_t>{2, 2}};
  for (const ImeEvent& e : {ImeEvent{ImeEvent::Kind::Commit, "Ж", std::nullopt}, preedit})
    for (auto [estado, esperado] : casos) {
      SCOPED_TRACE(int(estado));
      // The text layer's field is given commits only, as keys.
      if (estado == Estado::Texto && e.kind == ImeEvent::Kind::Preedit) esperado = kNada;
      auto m = modelo();
      switch (estado) {
        case Estado::Libre: break;
        case Estado::Picker: m.picker = quandor_module_file_picker::PickerState::new_empty(); break;
        case Estado::Menu:
          m.menu_abierto = 0;
          m.edicion_texto = model::CampoCapa{};
          break;
        case Estado::MenuEdicion:
          m.menu_edicion = model::PuntoVista{1, 1};
          m.renombrar = model::CampoCapa{};
          break;
        case Estado::Texto: m.edicion_texto = model::CampoCapa{}; break;
        case Estado::Renombrar: m.renombrar = model::CampoCapa{}; break;
        case Estado::BuscarDerecha: m.sidebar_derecho.search_open = true; break;
        case Estado::BuscarIzquierda: m.sidebar_izquierdo.search_open = true; break;
        case Estado::Transform: m.transformacion.fase = model::FaseTransform::Abierta; break;
      }
      EXPECT_EQ(caso(morvex::ventana::texto_sin_tecla(m, e)), esperado);
    }
}

// Keys and text without a key, mixed as an input method or `xdotool type` sends them: each
// lands once, in order, in the text layer being typed, the rename and the search field; a
// composition still being typed changes nothing until it is committed.
TEST(Teclas, TextWithoutAKeyLandsOnceInOrderAmongTheKeys) {
  using quandor_entrada::ImeEvent;
  using quandor_widget_rag_sidebar::RagSidebarMsg;
  morvex::banco::Lienzo l(300, 200);
  l.raster("fondo", {10, 20, 30, 255});
  morvex::banco::Banco b(std::move(l).modelo());
  // Sends the press and the release through the same chain as the window, and delivers only what
  // yields a message. While a text layer is being edited the release yields one too, so this also
  // checks that a letter is not inserted twice.
  auto tecla = [&](const char* c) {
    for (KeyState s : {KeyState::Pressed, KeyState::Released})
      if (auto r = morvex::ventana::tecla(b.m, letra(c, s))) b.enviar(std::move(*r));
  };
  auto texto = [&](ImeEvent::Kind k, const char* t) {
    if (auto r = morvex::ventana::texto_sin_tecla(b.m, ImeEvent{k, t, std::nullopt})) b.enviar(std::move(*r));
  };
  // Leaves "aЖb" in the field that has the focus, plus two states of an unfinished composition
  // that must not show. The caller may finish it with a commit.
  auto escribir = [&] {
    tecla("a");
    texto(ImeEvent::Kind::Commit, "Ж");
    tecla("b");
    texto(ImeEvent::Kind::Preedit, "ni");
    texto(ImeEvent::Kind::Preedit, "ñ");
  };

  b.enviar(msg::TextoClic{30, 40, 300, 200});
  ASSERT_TRUE(b.m.edicion_texto);
  const model::Id id = b.m.edicion_texto->first;
  // Looks the layer up again on each call, so it reads the model as it is after the last message
  // and holds no pointer across updates.
  auto texto_capa = [&] {
    return std::get<morvex_core::ClaseCapa::Texto>(model::capa_por_id(b.m, id)->clase).params.texto;
  };
  escribir();
  // The new layer starts with the text "Texto" and the typing goes after it. The field and the
  // layer are checked separately because both hold the text.
  EXPECT_EQ(b.m.edicion_texto->second.text(), "TextoaЖb");
  EXPECT_EQ(texto_capa(), "TextoaЖb");
  // The commit replaces the composition: the result ends in "ñ→" and not in "ññ→", although "ñ"
  // was already being composed.
  texto(ImeEvent::Kind::Commit, "ñ→");
  EXPECT_EQ(texto_capa(), "TextoaЖbñ→");
  b.enviar(msg::TextoListo{});

  b.enviar(msg::EmpezarRenombrar{id});
  ASSERT_TRUE(b.m.renombrar);
  // A copy taken before typing. The expected name is this one with the typed text after it, so the
  // rename starts with the cursor at the end.
  const std::string nombre = model::capa_por_id(b.m, id)->nombre;
  escribir();
  texto(ImeEvent::Kind::Commit, "ñ→");
  if (auto r = morvex::ventana::tecla(b.m, nombrada(NamedKey::Enter))) b.enviar(std::move(*r));
  EXPECT_EQ(model::capa_por_id(b.m, id)->nombre, nombre + "aЖbñ→");

  // The rename has to be confirmed first; the search field is opened only once no other field is
  // taking the keys.
  b.enviar(msg::Sidebar{RagSidebarMsg{RagSidebarMsg::SetSearchOpen{true}}});
  escribir();
  texto(ImeEvent::Kind::Commit, "ñ→");
  EXPECT_EQ(b.m.sidebar_derecho.query, "aЖbñ→");
}

TEST(Teclas, AltAndShiftCarryWhetherTheyAreHeldAndMenusWrap) {
  auto m = modelo();
  auto alt = [&](KeyState s) {
    const auto r = morvex::ventana::tecla(m, nombrada(NamedKey::Alt, s));
    return r && std::get<msg::AltPulsado>(*r).pulsado;
  };
  EXPECT_TRUE(alt(KeyState::Pressed));
  EXPECT_FALSE(alt(KeyState::Released));
  m.picker = quandor_module_file_picker::PickerState::new_empty();
  EXPECT_FALSE(alt(KeyState::Released));
  m.picker.reset();
  const auto sh = morvex::ventana::tecla(m, nombrada(NamedKey::Shift, KeyState::Released));
  ASSERT_TRUE(sh);
  EXPECT_FALSE(std::get<msg::MayusPulsada>(*sh).pulsada);
  // The arrows move through the bar's menus and wrap at both ends.
  const std::size_t menus = morvex::menus::app_menu(m).menus.size();
  // With at least two menus the starting index 1 is valid, and the last menu is not also the
  // first.
  ASSERT_GE(menus, 2u);
  struct Flecha {
    std::size_t desde;
    NamedKey k;
    std::size_t hasta;
  };
  // From 1 to the right the target is 2 % menus: 0 when the bar has just two menus, 2 when it has
  // more. The last two rows leave from the ends and must come out at the other side.
  const Flecha flechas[] = {
      {1, NamedKey::ArrowLeft, 0},           {1, NamedKey::ArrowRight, 2 % menus},
      {0, NamedKey::ArrowLeft, menus - 1},  {menus - 1, NamedKey::ArrowRight, 0},
  };
  for (const auto& f : flechas) {
    m.menu_abierto = f.desde;
    const auto r = morvex::ventana::tecla(m, nombrada(f.k));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<msg::MenuOpen>(*r).menu, std::optional<std::size_t>(f.hasta)) << f.desde;
  }
  // Ctrl+P sends the picker's open message.
  m.menu_abierto.reset();
  const auto p = morvex::ventana::tecla(m, letra("p", KeyState::Pressed, {.shift = false, .ctrl = true}));
  ASSERT_TRUE(p);
  EXPECT_EQ(std::get<msg::Picker>(*p).msg.tag(), 0u);
}

// An open search field of either rail takes the keys through `update`: no shortcut runs while
// a query is typed, Backspace edits the query, Escape clears and closes the field.
TEST(Teclas, AnOpenSearchFieldTakesTheKeysAndNoShortcutRuns) {
  using quandor_widget_rag_sidebar::RagSidebarMsg;
  // Both rails run the same steps, so the two search fields cannot drift apart in how they treat
  // keys.
  for (bool izquierda : {false, true}) {
    SCOPED_TRACE(izquierda ? "document rail" : "tool rail");
    morvex::banco::Lienzo l(16, 16);
    l.raster("fondo", {10, 20, 30, 255});
    // A second layer, so that deleting one by mistake would show in the count checked after the
    // Delete key.
    l.raster("arriba", {200, 20, 30, 255});
    morvex::banco::Banco b(std::move(l).modelo());
    // The return type is written out to give a reference to the live state; a plain auto would
    // copy it. Each call therefore sees the effect of the messages sent before.
    auto buscador = [&]() -> const quandor_widget_rag_sidebar::RagSidebarState& {
      return izquierda ? b.m.sidebar_izquierdo : b.m.sidebar_derecho;
    };
    const RagSidebarMsg abrir{RagSidebarMsg::SetSearchOpen{true}};
    b.enviar(izquierda ? model::Msg(msg::SidebarIzq{abrir}) : model::Msg(msg::Sidebar{abrir}));
    ASSERT_TRUE(buscador().search_open);
    // The tool and the number of layers are what a stray shortcut would change, so both are kept
    // from before the typing.
    const auto herramienta = b.m.herramienta;
    const auto capas = b.m.lienzo.capas.size();
    auto teclear = [&](const KeyEvent& k) {
      if (auto r = morvex::ventana::tecla(b.m, k)) b.enviar(std::move(*r));
    };
    for (const char* c : {"p", "b"}) {
      teclear(letra(c));
      teclear(letra(c, KeyState::Released));
    }
    EXPECT_EQ(b.m.herramienta, herramienta);
    EXPECT_EQ(buscador().query, "pb");
    teclear(nombrada(NamedKey::Backspace));
    EXPECT_EQ(buscador().query, "p");
    // The cursor is after the "p", so there is nothing to its right to delete: the query stays as
    // it is and, above all, no layer goes.
    teclear(nombrada(NamedKey::Delete));
    EXPECT_EQ(b.m.lienzo.capas.size(), capas);
    EXPECT_EQ(b.m.herramienta, herramienta);
    EXPECT_EQ(buscador().query, "p");
    // Alt and Shift pressed are the field's too; released they still clear the flags.
    EXPECT_EQ(caso(morvex::ventana::tecla(b.m, nombrada(NamedKey::Alt))),
              izquierda ? indice_caso<msg::SidebarIzq> : indice_caso<msg::Sidebar>);
    EXPECT_EQ(caso(morvex::ventana::tecla(b.m, nombrada(NamedKey::Alt, KeyState::Released))),
              indice_caso<msg::AltPulsado>);
    teclear(nombrada(NamedKey::Escape));
    EXPECT_FALSE(buscador().search_open);
    // The query and the text of the search editor are two separate values, and Escape has to clear
    // both. If only one were cleared, the field would open again out of step with its query.
    EXPECT_EQ(buscador().query, "");
    EXPECT_EQ(buscador().search.text(), "");
    // Closed, the keys are shortcuts again.
    EXPECT_EQ(caso(morvex::ventana::tecla(b.m, nombrada(NamedKey::Backspace))), indice_caso<msg::BorrarCapa>);
  }
}

// ---- wheel ----

TEST(Rueda, ZoomsAboutThePointerOnlyInsideTheCanvasRectangle) {
  // The cell is process-wide and never cleared: before any paint there is nothing to zoom.
  if (!morvex::viewport::lienzo_rect()) {
    EXPECT_FALSE(morvex::ventana::rueda(0, 1, 50, 50));
  }
  // Spans x from 10 to 110 and y from 20 to 70, which the points of the table probe at the corners
  // and just outside.
  const quandor_compositor::PaintRect r{10, 20, 100, 50};
  morvex::viewport::lienzo_rect_set(r);
  // Any ordered comparison with a NaN is false, so a check written as "outside if less or greater"
  // would let it through. The rows with NaN require that no message is sent.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Caso {
    float x, y, dy;
    std::optional<float> factor;
  };
  // A step of 1 divides the zoom by 1.1, a step of -1 multiplies it, and 0 gives the factor 1 but
  // still a message. The borders belong to the canvas: (10, 20) and (110, 70) zoom, while 9.99 and
  // 70.01 do not.
  const Caso casos[] = {
      {50, 40, 0, 1.0f},           {50, 40, 1, 1 / 1.1f},  {50, 40, -1, 1.1f},    {10, 20, 1, 1 / 1.1f},
      {110, 70, 1, 1 / 1.1f},      {9.99f, 40, 1, {}},     {50, 70.01f, 1, {}},   {nan, 40, 1, {}},
      {50, nan, 1, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " dy " + std::to_string(c.dy));
    // The horizontal step is a large number on purpose: it must not affect the factor.
    const auto m = morvex::ventana::rueda(123, c.dy, c.x, c.y);
    ASSERT_EQ(bool(m), bool(c.factor));
    if (!m) continue;
    const auto& z = std::get<msg::ZoomCursor>(*m);
    EXPECT_NEAR(z.factor, *c.factor, 1e-6f);
    // The rectangle travels inside the message, so whoever applies the zoom uses the same one the
    // pointer was tested against.
    EXPECT_EQ(z.rect, std::optional(r));
    EXPECT_EQ(z.x, c.x);
    EXPECT_EQ(z.y, c.y);
  }
}

// ---- the frame ----

TEST(Vista, TitlesHeaderAndTheRowOfRailsAndCanvasThenTheLivingToasts) {
  auto m = modelo();
  // One instant is used for the whole test, so the expiry can be checked exactly at the limit
  // without depending on how long the test takes.
  const auto ahora = std::chrono::steady_clock::now();
  const View sin = morvex::ventana::vista(m, ahora);
  ASSERT_EQ(sin.kids.size(), 3u);
  ASSERT_EQ(sin.kids[2].kids.size(), 3u);
  // The right-click on the canvas stores the pointer in window coordinates.
  const View& canvas = sin.kids[2].kids[1];
  ASSERT_TRUE(canvas.rare && canvas.rare->on_right_click_screen);
  // The two pairs of arguments differ, so the values 400 and 300 in the message show which pair is
  // stored.
  const auto menu = morvex::mensaje::de_mensaje((*canvas.rare->on_right_click_screen)(400, 300, 20, 20));
  ASSERT_TRUE(menu);
  const auto& abrir = std::get<msg::AbrirMenuContextual>(*menu);
  EXPECT_EQ(abrir.x, 400);
  EXPECT_EQ(abrir.y, 300);
  // A toast that expires at this very instant is not shown.
  quandor_widget_toast::Toast t;
  t.expires_at = ahora;
  m.toasts.push_back(t);
  EXPECT_EQ(morvex::ventana::vista(m, ahora).kids.size(), 3u);
  // One nanosecond later is enough to be shown, which fixes the rule: a toast is alive only while
  // its expiry is strictly after the current instant.
  m.toasts.back().expires_at = ahora + std::chrono::nanoseconds(1);
  const View con = morvex::ventana::vista(m, ahora);
  // With a living toast the frame gains a level: the former root, with its three children, becomes
  // the first child and the toasts the second. Code that indexes into this view has to allow for
  // both shapes.
  ASSERT_EQ(con.kids.size(), 2u);
  EXPECT_EQ(con.kids[0].kids.size(), 3u);
}

TEST(Morvex, TitleAndDroppedFiles) {
  morvex::Morvex app({"morvex"});
  EXPECT_EQ(app.title(), "morvex · editor de imágenes por capas");
  // The path has a space in it and must arrive whole, neither split nor escaped.
  const auto m = morvex::mensaje::de_mensaje(app.on_file_drop("/tmp/dos tres.png"));
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<msg::AgregarDesdeArchivo>(*m).ruta, std::filesystem::path("/tmp/dos tres.png"));
}

}  // namespace
