// The selection tooth as data: which buttons a selection, the clipboard and the active layer's
// mask enable, their tooltips and messages, the wand row, the mask-value slider's drag, and
// the panel's scroll clamp against the height the last frame measured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.hpp"
#include "msg.hpp"
#include "ops/seleccion/mascaras_mensajes.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vista_datos.hpp"
#include "vista_tinta.hpp"
#include "vistas/dientes.hpp"
#include "vistas/ops_panel.hpp"

namespace {

using namespace morvex;
using namespace vista_datos;
using namespace vista_tinta;
using model::Diente;
using model::indice_caso;
namespace ops = morvex::view::ops_panel;
namespace msg = model::msg;

model::Model modelo_tres_capas() {
  banco::Lienzo l(200, 100);
  l.raster("fondo", model::Color{200, 10, 10, 255});
  l.con_mascara("con máscara", model::Color{10, 200, 10, 255}, 200);
  l.raster("arriba", model::Color{10, 10, 200, 255});
  return std::move(l).modelo();
}

View seccion(const model::Model& m, std::size_t i) { return ops::seccion_view(tema(), m, Diente::Seleccion, i); }

class DienteSeleccion : public vista_datos::EnEsPe {};

// Every button whose command needs a selection: disabled (no click, no hover) without one.
TEST_F(DienteSeleccion, LoQueHabilitaLaSeleccion) {
  struct Boton {
    std::size_t seccion, fila, i;
    std::string tooltip;
    bool pide_seleccion;
    std::size_t caso;
  };
  const std::vector<Boton> botones = {
      {1, 0, 0, "Seleccionar todo (200×100) · Ctrl+A", false, indice_caso<msg::SeleccionarTodo>},
      {1, 0, 1, "Limpiar la selección · Esc", true, indice_caso<msg::Deseleccionar>},
      {1, 3, 0, "Mover 1 px a la izquierda", true, indice_caso<msg::MoverSeleccion>},
      {1, 3, 1, "Mover 1 px arriba", true, indice_caso<msg::MoverSeleccion>},
      {1, 3, 2, "Mover 1 px abajo", true, indice_caso<msg::MoverSeleccion>},
      {1, 3, 3, "Mover 1 px a la derecha", true, indice_caso<msg::MoverSeleccion>},
      {2, 0, 0, "Copiar · Ctrl+C", true, indice_caso<msg::Copiar>},
      {2, 0, 1, "Cortar · Ctrl+X", true, indice_caso<msg::Cortar>},
      {2, 0, 3, "Duplicar la selección a una capa nueva · Ctrl+J", true, indice_caso<msg::SeleccionACapa>},
      {3, 0, 0, "Borrar los píxeles de la selección · Supr", true, indice_caso<msg::LimpiarSeleccion>},
      {4, 0, 2, "Máscara desde la selección", true, indice_caso<msg::MascaraDeSeleccion>},
  };
  model::Model m = modelo_tres_capas();
  for (bool hay : {false, true}) {
    m.seleccion = hay ? std::optional(model::CajaPx{10, 20, 110, 70}) : std::nullopt;
    for (const Boton& b : botones) {
      SCOPED_TRACE(b.tooltip + (hay ? " con selección" : " sin selección"));
      const View s = seccion(m, b.seccion);
      const View& v = s.kids.at(b.fila).kids.at(b.i);
      EXPECT_EQ(tooltip(v), b.tooltip);
      const bool habilitado = hay || !b.pide_seleccion;
      EXPECT_EQ(indice(v), habilitado ? std::optional(b.caso) : std::nullopt);
      EXPECT_EQ(v.hover_background_v.has_value(), habilitado);
      EXPECT_FALSE(v.background_v.has_value());  // none of them is ever active
    }
  }
}

TEST_F(DienteSeleccion, FilasDeLaSeleccion) {
  model::Model m = modelo_tres_capas();
  m.seleccion = model::CajaPx{1, 1, 5, 5};
  const View s = seccion(m, 1);
  ASSERT_EQ(s.kids.size(), 4u);
  EXPECT_EQ(texto(s.kids[2]), "mover su contenido · ←↑↓→ (Shift = 10 px)");
  struct Empujon {
    std::int32_t dx, dy;
  };
  const std::vector<Empujon> esperados = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
  const View& fila = s.kids[3];
  ASSERT_EQ(fila.kids.size(), esperados.size());
  for (std::size_t i = 0; i < esperados.size(); ++i) {
    const auto* e = caso<msg::MoverSeleccion>(fila.kids[i]);
    ASSERT_TRUE(e) << i;
    EXPECT_EQ(e->dx, esperados[i].dx) << i;
    EXPECT_EQ(e->dy, esperados[i].dy) << i;
  }
  EXPECT_TRUE(seccion(m, 5).kids.empty());
}

// The grow/shrink row: its tile dims without a selection, its steps send either way.
TEST_F(DienteSeleccion, LosPasosDeAgrandar) {
  model::Model m = modelo_tres_capas();
  for (bool hay : {false, true}) {
    m.seleccion = hay ? std::optional(model::CajaPx{0, 0, 4, 4}) : std::nullopt;
    View s = seccion(m, 1);
    View& fila = s.kids.at(1);
    ASSERT_EQ(fila.kids.size(), 4u);
    EXPECT_EQ(tooltip(fila.kids[0]), "Agrandar o achicar la selección, en píxeles");
    std::vector<std::pair<std::string, std::int32_t>> pasos;
    recorrer(fila, [&](const View& v) {
      if (const auto* e = caso<msg::ExpandirSeleccion>(v)) pasos.emplace_back(primer_texto(v), e->pixeles);
    });
    const std::vector<std::pair<std::string, std::int32_t>> esperados = {{"−1", -1}, {"+1", 1}, {"+10", 10}};
    EXPECT_EQ(pasos, esperados) << hay;
    EXPECT_EQ(tinta(std::move(fila.kids[0])), hay ? 9 : 10) << hay;
  }
}

// Paste follows the internal clipboard alone, selection or not.
TEST_F(DienteSeleccion, PegarSoloConPortapapeles) {
  struct Caso {
    bool portapapeles, seleccion;
    std::string tooltip;
  };
  model::Model m = modelo_tres_capas();
  for (const Caso& c : {Caso{false, false, "Pegar (el portapapeles está vacío) · Ctrl+V"},
                        Caso{false, true, "Pegar (el portapapeles está vacío) · Ctrl+V"},
                        Caso{true, false, "Pegar (30×20) · Ctrl+V"}, Caso{true, true, "Pegar (30×20) · Ctrl+V"}}) {
    m.portapapeles = c.portapapeles ? std::optional(model::Portapapeles{{}, 30, 20, 0, 0}) : std::nullopt;
    m.seleccion = c.seleccion ? std::optional(model::CajaPx{0, 0, 4, 4}) : std::nullopt;
    const View s = seccion(m, 2);
    const View& pegar = s.kids.at(0).kids.at(2);
    EXPECT_EQ(tooltip(pegar), c.tooltip);
    EXPECT_EQ(caso<msg::Pegar>(pegar) != nullptr, c.portapapeles) << c.seleccion;
  }
}

TEST_F(DienteSeleccion, RellenarConElColor) {
  struct Caso {
    std::optional<model::Color> color;
    std::string tooltip;
  };
  model::Model m = modelo_tres_capas();
  m.seleccion = model::CajaPx{0, 0, 4, 4};
  for (const Caso& c : {Caso{std::nullopt, "Rellenar la selección con gris · ⇧Supr"},
                        Caso{model::Color{255, 128, 0, 255}, "Rellenar la selección con #FF8000 · ⇧Supr"},
                        Caso{model::Color{0, 10, 171, 0}, "Rellenar la selección con #000AAB · ⇧Supr"}}) {
    m.color = c.color;
    const View s = seccion(m, 3);
    const View& b = s.kids.at(0).kids.at(1);
    EXPECT_EQ(tooltip(b), c.tooltip);
    EXPECT_TRUE(caso<msg::RellenarSeleccion>(b));
  }
}

// The mask row by the active layer: masked, plain, none, or an id that names no layer.
TEST_F(DienteSeleccion, BotonesDeMascara) {
  enum class Activa { ConMascara, Simple, Ninguna, Perdida };
  struct Caso {
    Activa activa;
    bool editando;
    std::string agregar;
    bool agregar_habilitado, con_mascara;
  };
  const std::string existe = "Agregar máscara (esta capa ya tiene)", blanca = "Agregar una máscara blanca";
  for (const Caso& c : {Caso{Activa::ConMascara, false, existe, false, true},
                        Caso{Activa::ConMascara, true, existe, false, true},
                        Caso{Activa::Simple, false, blanca, true, false},
                        Caso{Activa::Ninguna, true, blanca, false, false},
                        Caso{Activa::Perdida, false, blanca, true, false}}) {
    model::Model m = modelo_tres_capas();
    const model::Id enmascarada = m.lienzo.capas.at(1).id, simple = m.lienzo.capas.at(2).id;
    switch (c.activa) {
      case Activa::ConMascara: m.capa_activa = enmascarada; break;
      case Activa::Simple: m.capa_activa = simple; break;
      case Activa::Ninguna: m.capa_activa.reset(); break;
      case Activa::Perdida: m.capa_activa = model::Id{};  // names no layer break;
    }
    m.editando_mascara = c.editando;
    SCOPED_TRACE(int(c.activa) * 2 + c.editando);
    const View s = ops::mascara(tema(), m);
    ASSERT_EQ(s.kids.size(), 2u);
    const View& fila = s.kids[0];
    ASSERT_EQ(fila.kids.size(), 6u);
    const View& editar = fila.kids[0];
    EXPECT_EQ(tooltip(editar), c.editando ? "Estás editando la MÁSCARA (clic para volver al contenido)"
                                          : "Estás editando el contenido (clic para editar la máscara)");
    EXPECT_EQ(editar.background_v.has_value(), c.editando);
    EXPECT_TRUE(caso<msg::AlternarEditarMascara>(editar));
    EXPECT_EQ(tooltip(fila.kids[1]), c.agregar);
    EXPECT_EQ(caso<msg::AgregarMascara>(fila.kids[1]) != nullptr, c.agregar_habilitado);
    EXPECT_EQ(caso<msg::InvertirMascara>(fila.kids[3]) != nullptr, c.con_mascara);
    EXPECT_EQ(caso<msg::QuitarMascara>(fila.kids[4]) != nullptr, c.con_mascara);
    EXPECT_EQ(caso<msg::AplicarMascara>(fila.kids[5]) != nullptr, c.con_mascara);
    EXPECT_EQ(tooltip(fila.kids[5]), "Aplicar la máscara al alfa");
  }
}

// The wand's row exists only with the wand, always shown active, its text after the mode.
TEST_F(DienteSeleccion, FilaDeLaVarita) {
  struct Caso {
    model::Herramienta h;
    bool contigua;
    std::string tooltip;  // empty: no row
  };
  model::Model m = modelo_tres_capas();
  for (const Caso& c : {Caso{model::Herramienta::Varita, true, "Varita: contigua (sólo la mancha tocada)"},
                        Caso{model::Herramienta::Varita, false, "Varita: global (ese color en todo el lienzo)"},
                        Caso{model::Herramienta::Marco, true, ""}, Caso{model::Herramienta::Lazo, false, ""}}) {
    m.herramienta = c.h;
    m.varita_contigua = c.contigua;
    const View s = seccion(m, 0);
    ASSERT_EQ(s.kids.size(), 2u);
    EXPECT_EQ(s.kids[0].kids.size(), 4u);  // marquee, wand, lasso, polygonal lasso
    const View& fila = s.kids[1];
    if (c.tooltip.empty()) {
      EXPECT_TRUE(fila.kids.empty());
      continue;
    }
    ASSERT_EQ(fila.kids.size(), 1u);
    EXPECT_EQ(tooltip(fila.kids[0]), c.tooltip);
    EXPECT_EQ(fila.kids[0].background_v, color(7));
    EXPECT_TRUE(caso<msg::AlternarVaritaContigua>(fila.kids[0]));
  }
}

TEST_F(DienteSeleccion, LiteralesEnCualquierIdioma) {
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  model::Model m = modelo_tres_capas();
  const View s = seccion(m, 1);
  EXPECT_EQ(texto(s.kids.at(2)), "mover su contenido · ←↑↓→ (Shift = 10 px)");
  EXPECT_EQ(tooltip(s.kids.at(0).kids.at(0)), "Select all (200×100) · Ctrl+A");
  EXPECT_EQ(tooltip(seccion(m, 3).kids.at(0).kids.at(1)), "Fill the selection with gris · ⇧Del");
}

// The slider's drag steps: each sends the change of the rounded amount since the press, so a
// slow drag still moves, the value follows the pointer, and a new drag starts from nothing.
TEST_F(DienteSeleccion, DeslizadorDeValorDeMascara) {
  model::Model m = modelo_tres_capas();
  m.valor_mascara = 100;
  const View s = ops::mascara(tema(), m);
  const View& fila = s.kids.at(1);
  std::string etiqueta;
  quandor_compositor::DragHandler arrastre;
  recorrer(fila, [&](const View& v) {
    if (v.rare && v.rare->draggable) arrastre = v.rare->draggable;
    if (etiqueta.empty() && texto(v).starts_with("pincel")) etiqueta = texto(v);
  });
  EXPECT_EQ(etiqueta, "pincel → 100");
  ASSERT_TRUE(arrastre);
  using quandor_compositor::DragPhase;
  auto mover = [&](float dx) {
    quandor_compositor::Message k = (*arrastre)(DragPhase::Move, dx, 0);
    const model::Msg* x = k.como<model::Msg>();
    const auto* v = x ? std::get_if<msg::ValorMascara>(&x->variante()) : nullptr;
    EXPECT_TRUE(v);
    if (v) m = morvex::ops::seleccion::mensajes_mascaras::valor_mascara(std::move(m), *v);
    return v ? v->delta : 0;
  };
  // 30 steps of 0.1 px: 3 px × 255 / 140 ≈ 5.46 units, reached one unit at a time.
  std::int32_t enviado = 0;
  for (int i = 0; i < 30; ++i) {
    const std::int32_t d = mover(0.1f);
    EXPECT_GE(d, 0);
    EXPECT_LE(d, 1);
    enviado += d;
  }
  EXPECT_EQ(enviado, 5);
  EXPECT_EQ(m.valor_mascara, 105);
  // Back by 7 px: 4 px before the press, 7.29 units, rounded once.
  mover(-7.0f);
  EXPECT_EQ(m.valor_mascara, 93);
  EXPECT_FALSE((*arrastre)(DragPhase::End, 0, 0));
  // After the release the next drag starts at 0: a tenth of a pixel sends nothing yet.
  EXPECT_EQ(mover(0.1f), 0);
  EXPECT_EQ(mover(70.0f), 128);
  EXPECT_EQ(m.valor_mascara, 221);
  EXPECT_EQ(mover(200.0f), 364);  // the arm clamps the value, the slider keeps counting
  EXPECT_EQ(m.valor_mascara, 255);
}

// The scroll clamp reuses the last frame's measure of the same panel, and measures afresh
// when the tooth, its open sections or the drawer's width changed since.
TEST_F(DienteSeleccion, ElLimiteUsaLaMedidaDelCuadro) {
  model::Model m = modelo_tres_capas();
  m.diente_abierto = Diente::Seleccion;
  m.secciones_abiertas[model::id(Diente::Seleccion)] = 0x1F;
  m.sidebar_derecho.width = 80;  // the buttons wrap: the content outgrows the visible height
  auto fin = [](const model::Model& k) { return ops::alto_del_panel(k, k.diente_abierto) - ops::alto_visible(); };
  ASSERT_GT(fin(m), 0.0f);
  (void)ops::panel_diente(tema(), m, m.diente_abierto);  // a frame
  struct Caso {
    const char* cambio;
    std::function<void(model::Model&)> aplicar;
  };
  const std::vector<Caso> casos = {
      {"nada", [](model::Model&) {}},
      {"una sección cerrada", [](model::Model& k) { k.secciones_abiertas[model::id(Diente::Seleccion)] = 0x0F; }},
      {"más ancho", [](model::Model& k) { k.sidebar_derecho.width = 120; }},
      {"otro diente", [](model::Model& k) { k.diente_abierto = Diente::Lienzo; }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.cambio);
    c.aplicar(m);
    const float esperado = std::max(fin(m), 0.0f);
    m.scroll_panel = 0;
    m = view::dientes::panel_scroll(std::move(m), 1e6f);
    EXPECT_FLOAT_EQ(m.scroll_panel, esperado);
    m = view::dientes::panel_scroll(std::move(m), -1e6f);
    EXPECT_FLOAT_EQ(m.scroll_panel, 0.0f);
  }
}

}  // namespace
