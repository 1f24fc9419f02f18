// The operations panel and the tool rail as data: the frame's structure and clamped scroll,
// the buttons' states, the canvas tooth's rows, and what the rail and its options card send.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "msg.hpp"
#include "quandor_ui/geometria.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/capas.hpp"
#include "vistas/dientes.hpp"
#include "vistas/ops_panel.hpp"
#include "vista_datos.hpp"

namespace {

using vista_datos::tema;
using vista_datos::color;
using vista_datos::tooltip;
using vista_datos::texto;

using namespace morvex;
using model::Diente;
using quandor_compositor::View;
namespace ops = morvex::view::ops_panel;
namespace dientes = morvex::view::dientes;
namespace msg = model::msg;
namespace rag = quandor_widget_rag_sidebar;

const model::Msg* mensaje(const View& v) { return v.on_click_msg.como<model::Msg>(); }
template <class T>
const T* caso(const View& v) {
  const model::Msg* x = mensaje(v);
  return x ? std::get_if<T>(&x->variante()) : nullptr;
}
void recorrer(const View& v, const std::function<void(const View&)>& f) {
  f(v);
  for (const View& k : v.kids) recorrer(k, f);
}

model::Model modelo(std::uint32_t capas = 3) {
  banco::Lienzo l(200, 100);
  for (std::uint32_t i = 0; i < capas; ++i) l.raster("c" + std::to_string(i), model::Color{200, 10, 10, 255});
  return std::move(l).modelo();
}

class DientesVista : public vista_datos::EnEsPe {};

TEST_F(DientesVista, UnaSeccionSinCabeceraNiDesplazamiento) {
  model::Model m = modelo();
  for (Diente d : {Diente::Locales, Diente::Ia, Diente::Salida}) {
    m.scroll_panel = 0;
    const View a = ops::panel_diente(tema(), m, d);
    m.scroll_panel = 400;
    const View b = ops::panel_diente(tema(), m, d);
    ASSERT_EQ(a.kids.size(), 1u);
    // The frame holds the section body itself: a column padded 4/4/2/6, no accordion header.
    const View& cuerpo = a.kids[0];
    EXPECT_EQ(cuerpo.style.padding.bottom, platform::layout::Length::px(6)) << int(d);
    bool cabecera = false;
    recorrer(a, [&](const View& v) { cabecera |= caso<msg::AlternarSeccion>(v) != nullptr; });
    EXPECT_FALSE(cabecera);
    EXPECT_EQ(b.kids[0].kids.size(), cuerpo.kids.size());
  }
}

TEST_F(DientesVista, AlturaDelPanel) {
  model::Model m = modelo();
  m.secciones_abiertas[model::id(Diente::Lienzo)] = 0;
  const float cerradas = ops::alto_del_panel(m, Diente::Lienzo);
  m.secciones_abiertas[model::id(Diente::Lienzo)] = 7;
  const float abiertas = ops::alto_del_panel(m, Diente::Lienzo);
  EXPECT_GT(cerradas, 0.0f);
  EXPECT_GT(abiertas, cerradas);
  // Closed: the headers alone, the same whatever the bodies would hold.
  m.secciones_abiertas[model::id(Diente::Lienzo)] = 0;
  m.seleccion = model::CajaPx{0, 0, 5, 5};
  EXPECT_EQ(ops::alto_del_panel(m, Diente::Lienzo), cerradas);

  // At a drawer of 12 px or less the panel is measured at 1 px.
  m.secciones_abiertas[model::id(Diente::Lienzo)] = 7;
  m.sidebar_derecho.width = 13;
  const float en_1 = ops::alto_del_panel(m, Diente::Lienzo);
  for (float w : {12.0f, 5.0f, 0.0f, -40.0f}) {
    m.sidebar_derecho.width = w;
    EXPECT_EQ(ops::alto_del_panel(m, Diente::Lienzo), en_1) << w;
  }
}

TEST_F(DientesVista, ElDesplazamientoSeLimita) {
  model::Model m = modelo();
  m.sidebar_derecho.width = 60;  // narrow: the buttons wrap, the content outgrows the visible height
  m.diente_abierto = Diente::Lienzo;
  const float h = ops::alto_del_panel(m, Diente::Lienzo);
  const float fin = std::max(h - ops::alto_visible(), 0.0f);
  struct Caso {
    float inicio, delta, esperado;
  };
  for (const Caso c : {Caso{0, 1e6f, fin}, Caso{0, -50, 0}, Caso{fin, 10, fin}, Caso{-30, 0, 0}}) {
    m.scroll_panel = c.inicio;
    m = dientes::panel_scroll(std::move(m), c.delta);
    EXPECT_FLOAT_EQ(m.scroll_panel, c.esperado) << c.inicio << " + " << c.delta;
  }
  m.diente_abierto = Diente::Ninguno;
  m.scroll_panel = 17;
  m = dientes::panel_scroll(std::move(m), 100);
  EXPECT_EQ(m.scroll_panel, 17);
}

// Both drawers scroll over the height the window leaves them: at the end of a long panel the
// offset leaves exactly the window's height less the chrome above and around the area visible,
// at the size a window opens at, maximised and made smaller alike.
TEST_F(DientesVista, ElDesplazamientoSigueElAltoDeLaVentana) {
  namespace geo = quandor_ui::geometria;
  struct Volver {
    ~Volver() { geo::publicar_tamano_ventana(std::nullopt); }
  } volver;
  model::Model m = modelo();
  m.sidebar_derecho.width = 13;  // measured 1 px wide: every button on a line of its own
  m.diente_abierto = Diente::Seleccion;
  const float h = ops::alto_del_panel(m, Diente::Seleccion);
  // The left drawer's layers panel, many layers high.
  banco::Lienzo l(64, 48);
  for (int i = 0; i < 60; ++i) l.raster("capa " + std::to_string(i), {10, 20, 30, 255});
  banco::Banco docs(std::move(l).modelo());
  docs.m.cajon_docs_abierto = true;
  for (const float alto : {720.0f, 1000.0f, 600.0f}) {
    SCOPED_TRACE(alto);
    geo::publicar_tamano_ventana(geo::WindowSize{1180.0f, alto});
    const float visible = alto - 30 - 28 - 40 - 8;
    EXPECT_FLOAT_EQ(ops::alto_visible(), visible);
    ASSERT_GT(h, visible);
    m.scroll_panel = 0;
    m = dientes::panel_scroll(std::move(m), 1e6f);
    EXPECT_FLOAT_EQ(m.scroll_panel, h - visible);
    docs.m.scroll_docs = 0;
    docs.enviar(msg::PanelIzqScroll{1e6f});
    EXPECT_GT(docs.m.scroll_docs, 0.0f);
  }
  // The left drawer's end moves with the window by the height it gains.
  geo::publicar_tamano_ventana(geo::WindowSize{1180.0f, 720.0f});
  docs.enviar(msg::PanelIzqScroll{1e6f});
  const float fin_720 = docs.m.scroll_docs;
  geo::publicar_tamano_ventana(geo::WindowSize{1180.0f, 1000.0f});
  docs.enviar(msg::PanelIzqScroll{1e6f});
  EXPECT_FLOAT_EQ(fin_720 - docs.m.scroll_docs, 280.0f);
  geo::publicar_tamano_ventana(std::nullopt);
  EXPECT_FLOAT_EQ(ops::alto_visible(), 720.0f - 30 - 28 - 40 - 8);  // no window: the size one opens at
}

TEST_F(DientesVista, EstadosDelBoton) {
  struct Caso {
    bool activo, habilitado;
  };
  for (const Caso c : {Caso{false, true}, Caso{true, true}, Caso{true, false}, Caso{false, false}}) {
    const View b = ops::boton(tema(), quandor_icons::Icon::crop, std::string("recortar"), c.activo, c.habilitado,
                              msg::RecortarASeleccion{});
    SCOPED_TRACE(std::to_string(c.activo) + std::to_string(c.habilitado));
    EXPECT_EQ(tooltip(b), "recortar");
    EXPECT_EQ(b.style.size.width.fixed_px().value_or(-1), 30);
    EXPECT_EQ(b.background_v.has_value(), c.activo);
    if (c.activo) {
      EXPECT_EQ(*b.background_v, color(7));
    }
    EXPECT_EQ(caso<msg::RecortarASeleccion>(b) != nullptr, c.habilitado);
    EXPECT_EQ(b.hover_background_v.has_value(), c.habilitado);
  }
}

TEST_F(DientesVista, LosPasosSiempreSeEnvian) {
  for (bool habilitado : {true, false}) {
    const View f = ops::fila_pasos(tema(), quandor_icons::Icon::brush, "diámetro",
                                   {{"−", msg::RadioPincel{}}, {"+", msg::RadioPincel{}}}, habilitado);
    ASSERT_EQ(f.kids.size(), 3u);
    EXPECT_EQ(tooltip(f.kids[0]), "diámetro");
    EXPECT_FALSE(mensaje(f.kids[0]));
    int pasos = 0;
    recorrer(f, [&](const View& v) { pasos += caso<msg::RadioPincel>(v) != nullptr; });
    EXPECT_EQ(pasos, 2) << habilitado;
  }
}

TEST_F(DientesVista, FilaDeHerramientas) {
  model::Model m = modelo();
  m.herramienta = model::Herramienta::Borrador;
  const View f = ops::herramientas_de(tema(), m, Diente::Pintura);
  const std::vector<std::string> esperado = {"pincel · p", "borrador · e", "balde · g", "degradé · d",
                                             "clonar · c", "sanar · j",    "cuentagotas · i"};
  ASSERT_EQ(f.kids.size(), esperado.size());
  for (std::size_t i = 0; i < esperado.size(); ++i) {
    EXPECT_EQ(tooltip(f.kids[i]), esperado[i]);
    ASSERT_TRUE(caso<msg::ElegirHerramienta>(f.kids[i]));
    EXPECT_EQ(f.kids[i].background_v.has_value(), i == 1);
  }
  EXPECT_EQ(caso<msg::ElegirHerramienta>(f.kids[0])->herramienta, model::Herramienta::Pincel);
  EXPECT_TRUE(ops::herramientas_de(tema(), m, Diente::Ia).kids.empty());
}

TEST_F(DientesVista, DocumentoDelLienzo) {
  struct Caso {
    std::optional<model::CajaPx> sel;
    std::string recorte;
  };
  model::Model m = modelo(3);
  m.lienzo.capas[1].visible = false;
  for (const Caso& c : {Caso{std::nullopt, "Recortar a la selección"},
                        Caso{model::CajaPx{10, 20, 110, 70}, "Recortar a la selección (100×50)"}}) {
    m.seleccion = c.sel;
    const View s = ops::seccion_view(tema(), m, Diente::Lienzo, 1);
    ASSERT_EQ(s.kids.size(), 2u);
    const View& fila = s.kids[0];
    ASSERT_EQ(fila.kids.size(), 6u);
    EXPECT_EQ(tooltip(fila.kids[0]), "Aplanar las 2 visibles · Ctrl+Shift+E");
    EXPECT_EQ(tooltip(fila.kids[1]), "Sombra paralela");
    EXPECT_EQ(tooltip(fila.kids[4]), "Recortar a lo visible (auto-trim)");
    EXPECT_EQ(tooltip(fila.kids[5]), c.recorte);
    EXPECT_EQ(caso<msg::RecortarASeleccion>(fila.kids[5]) != nullptr, c.sel.has_value());
    EXPECT_TRUE(caso<msg::RotarLienzo>(fila.kids[2])->horario);
    EXPECT_FALSE(caso<msg::RotarLienzo>(fila.kids[3])->horario);
    EXPECT_EQ(texto(s.kids[1]), "200×100 · 3 capas");
  }
  // A hidden group hides its children from the flatten.
  banco::Lienzo l(8, 8);
  const model::Id g = l.grupo("g");
  l.raster("a", model::Color{1, 2, 3, 255}, g);
  l.raster("b", model::Color{1, 2, 3, 255});
  model::Model k = std::move(l).modelo();
  k.lienzo.capa(g)->visible = false;
  EXPECT_EQ(tooltip(ops::seccion_view(tema(), k, Diente::Lienzo, 1).kids[0].kids[0]),
            "Aplanar las 1 visibles · Ctrl+Shift+E");
  EXPECT_TRUE(ops::seccion_view(tema(), m, Diente::Lienzo, 9).kids.empty());
}

// The histogram row: the note without a histogram, the view with one; the bars scale to the
// largest counter of all three channels, red first.
TEST_F(DientesVista, HistogramaDelLienzo) {
  model::Model m = modelo(1);
  m.histograma.reset();
  EXPECT_EQ(texto(ops::seccion_view(tema(), m, Diente::Lienzo, 2).kids.at(0)), "todavía no hay compuesto que medir");
  model::Histograma h{};
  m.histograma = h;
  const View seccion = ops::seccion_view(tema(), m, Diente::Lienzo, 2);
  const View& v = seccion.kids.at(0);
  EXPECT_TRUE(v.painter);
  EXPECT_EQ(v.style.size.height.value, 72);
  EXPECT_EQ(v.background_v, color(3));

  EXPECT_TRUE(view::capas::barras_histograma(h, 0, 0, 256, 72).empty());  // every counter 0
  h[0][0] = 10;
  h[2][255] = 5;
  EXPECT_TRUE(view::capas::barras_histograma(h, 0, 0, 0, 72).empty());
  EXPECT_TRUE(view::capas::barras_histograma(h, 0, 0, 256, 0).empty());
  const auto b = view::capas::barras_histograma(h, 10, 20, 128, 72);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].canal, 0);
  EXPECT_FLOAT_EQ(b[0].x0, 10);
  EXPECT_FLOAT_EQ(b[0].x1, 11);  // half-pixel bins are drawn a pixel wide
  EXPECT_FLOAT_EQ(b[0].y0, 20);
  EXPECT_FLOAT_EQ(b[0].y1, 92);
  EXPECT_EQ(b[1].canal, 2);
  EXPECT_FLOAT_EQ(b[1].x0, 10 + 255 * 0.5f);
  EXPECT_FLOAT_EQ(b[1].y0, 92 - 36);
}

TEST_F(DientesVista, LiteralesEnCualquierIdioma) {
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  const View s = ops::seccion_view(tema(), modelo(), Diente::Lienzo, 1);
  EXPECT_EQ(tooltip(s.kids[0].kids[1]), "Sombra paralela");
  EXPECT_EQ(tooltip(s.kids[0].kids[2]), "Rotate the canvas +90°");
}

TEST_F(DientesVista, ElRielEnviaElegirDiente) {
  model::Model m = modelo();
  m.diente_abierto = Diente::Lienzo;
  m.sidebar_derecho.selected = 5;  // whatever the state recorded, the model's tooth shows
  std::vector<int> dientes_vistos;
  bool a_la_barra = false;
  // A tooth answers a click at any point of its box.
  recorrer(dientes::sidebar_derecho(tema(), m), [&](const View& v) {
    if (!v.rare || !v.rare->on_click_at) return;
    const quandor_compositor::Message k = (*v.rare->on_click_at)(0, 0, 1, 1);
    const model::Msg* x = k.como<model::Msg>();
    if (!x) return;
    if (const auto* e = std::get_if<msg::ElegirDiente>(&x->variante())) dientes_vistos.push_back(int(e->diente));
    if (const auto* s = std::get_if<msg::Sidebar>(&x->variante()))
      a_la_barra |= std::holds_alternative<rag::RagSidebarMsg::ToothClicked>(s->msg.v);
  });
  std::ranges::sort(dientes_vistos);
  dientes_vistos.erase(std::unique(dientes_vistos.begin(), dientes_vistos.end()), dientes_vistos.end());
  EXPECT_EQ(dientes_vistos, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(a_la_barra);

  // No tooth open: no drawer content (no panel buttons inside).
  m.diente_abierto = Diente::Ninguno;
  bool panel = false;
  recorrer(dientes::sidebar_derecho(tema(), m),
           [&](const View& v) { panel |= caso<msg::AplanarVisibles>(v) || caso<msg::ElegirHerramienta>(v); });
  EXPECT_FALSE(panel);
}

TEST_F(DientesVista, TarjetaDeOpciones) {
  model::Model m = modelo();
  EXPECT_FALSE(dientes::control_sidebar_overlay(tema(), m));
  m = dientes::sidebar(std::move(m), rag::RagSidebarMsg{rag::RagSidebarMsg::ToggleLayoutOptions{}});
  ASSERT_TRUE(m.sidebar_derecho.options_open);
  auto capa = dientes::control_sidebar_overlay(tema(), m);
  ASSERT_TRUE(capa);
  ASSERT_EQ(capa->kids.size(), 2u);
  // An option sets its flag and leaves the card open.
  std::vector<const msg::Sidebar*> opciones;
  recorrer(capa->kids[1], [&](const View& v) {
    if (const auto* s = caso<msg::Sidebar>(v)) opciones.push_back(s);
  });
  const msg::Sidebar* afuera = nullptr;
  for (const auto* s : opciones)
    if (const auto* r = std::get_if<rag::RagSidebarMsg::SetRailOutside>(&s->msg.v); r && r->on) afuera = s;
  ASSERT_TRUE(afuera);
  m = dientes::sidebar(std::move(m), afuera->msg);
  EXPECT_TRUE(m.sidebar_derecho.rail_outside);
  EXPECT_TRUE(m.sidebar_derecho.options_open);
  // The backdrop closes it.
  const auto* fondo = caso<msg::Sidebar>(capa->kids[0]);
  ASSERT_TRUE(fondo);
  m = dientes::sidebar(std::move(m), fondo->msg);
  EXPECT_FALSE(m.sidebar_derecho.options_open);
}

}  // namespace
