/*
 * Builds the open tooth's panel and the small rows, buttons and notes its sections are made of.
 * panel_diente first has alto_del_panel build the tooth's accordion just to measure it, then
 * builds it again in the caller's theme and puts it in a scroll area of that height. The measured
 * height is left in medidas::panel(), a per-thread record that alto_para_desplazar reads back when
 * its key still matches, so a scroll step need not build the accordion. Both builds reach the
 * section bodies through seccion_view, which picks the builder by tooth.
 */
#include "vistas/ops_panel.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "herramientas.hpp"
#include "menus.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_widget_accordion/accordion.hpp"
#include "quandor_widget_scroll/scroll.hpp"
#include "quandor_widget_scroll/view.hpp"
#include "vistas/capas.hpp"
#include "vistas/medidas.hpp"

namespace morvex::view::ops_panel {

namespace {

namespace lay = platform::layout;
namespace acc = quandor_widget_accordion;
using model::Diente;
using model::Herramienta;

constexpr std::uint8_t kCursorMano = 1;

platform::scene::Color escena(quandor_theme::Color c) { return {c.r, c.g, c.b, c.a}; }

// The order is left, right, top, bottom: lados(4, 4, 2, 6) leaves 4 at each side, 2 above and 6
// below.
lay::Sides<lay::Length> lados(float izq, float der, float arr, float aba) {
  return {lay::Length::px(izq), lay::Length::px(der), lay::Length::px(arr), lay::Length::px(aba)};
}

// One row of kOrden. That array is sized by model::kHerramientas, so a new tool needs a row here:
// a row left out would be filled with zero values, not reported.
struct Tecla {
  Herramienta h;
  // Here the key is only text for the tooltip, and its case counts: "l" is the lasso, "L" the
  // polygonal one.
  std::string_view letra;
  Icon icono;
};
// Grouped by tooth, not in enum order.
constexpr std::array<Tecla, model::kHerramientas> kOrden = {{
    {Herramienta::Mover, "m", Icon::move},
    {Herramienta::Marco, "r", Icon::marquee},
    {Herramienta::Varita, "w", Icon::wand},
    {Herramienta::Lazo, "l", Icon::lasso},
    {Herramienta::LazoPoligonal, "L", Icon::polygon},
    {Herramienta::Pincel, "p", Icon::brush},
    {Herramienta::Borrador, "e", Icon::eraser},
    {Herramienta::Balde, "g", Icon::bucket},
    {Herramienta::Degrade, "d", Icon::gradient},
    {Herramienta::Clonar, "c", Icon::stamp},
    {Herramienta::Sanar, "j", Icon::bandage},
    {Herramienta::Cuentagotas, "i", Icon::eyedropper},
    {Herramienta::Texto, "t", Icon::type},
    {Herramienta::Pluma, "n", Icon::pen},
}};

// The 30 × 30 box every button and tile shares, holding the 18 × 18 icon.
View caja_icono(quandor_theme::Color color, Icon icono) {
  std::vector<View> dentro;
  dentro.push_back(quandor_icons::icon_view(icono, color, 1.6f));
  std::vector<View> caja;
  // Without flex_shrink(0) a crowded row could squeeze the icon below its 18 × 18.
  caja.push_back(View::new_().width_px(18).height_px(18).flex_shrink(0).children(std::move(dentro)));
  return View::new_()
      .width_px(30)
      .height_px(30)
      .flex_shrink(0)
      .radius(6)
      .align_items(lay::AlignItems::center)
      .justify_content(lay::JustifyContent::center)
      .children(std::move(caja));
}

// The body callback may capture by reference because acordeon calls it before returning. The
// toggle callback stays in the view and runs later, so it holds its own copy of the tooth.
View acordeon_diente(const quandor_theme::Theme& tema, const model::Model& m, Diente d,
                    const std::vector<std::size_t>& abiertas) {
  return acordeon(
      tema, model::secciones(d), abiertas, [&](std::size_t i) { return seccion_view(tema, m, d, i); },
      [d](std::size_t i) { return quandor_compositor::Message(model::Msg(model::msg::AlternarSeccion{i, d})); });
}

// The 12 is the 6 + 6 of side padding in marco_panel, so the two must change together: a drawer
// 300 wide is measured at 288.
float ancho_medido(const model::Model& m) { return std::max(m.sidebar_derecho.width - 12.0f, 1.0f); }

// What the tool panel's height depends on besides the content of its sections: the tooth, its
// open sections and the width it is measured at.
std::uint64_t clave_panel(const model::Model& m, Diente d, std::size_t i) {
  // Tooth from bit 48, open sections from bit 32, the width's raw float bits below (288.0f gives
  // 0x43900000), so even a fractional change of width makes a new key. The open sections' value
  // must fit in 16 bits or it would run into the tooth's. The caller checks i against kDientes
  // first.
  return std::uint64_t{model::id(d)} << 48 | std::uint64_t{m.secciones_abiertas[i]} << 32 |
         std::bit_cast<std::uint32_t>(ancho_medido(m));
}

// The 4 + 4 above and below is counted in kSobreElDesplazable, the 6 + 6 at the sides in
// ancho_medido.
View marco_panel(const quandor_theme::Theme& tema, View hijo) {
  std::vector<View> k;
  k.push_back(std::move(hijo));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::column)
      .padding(lados(6, 6, 4, 4))
      .background(escena(tema.slot(1)))
      .children(std::move(k));
}

}  // namespace

const quandor_theme::Theme& tema_oscuro() {
  static const quandor_theme::Theme t = quandor_theme::Theme::default_();
  return t;
}

View acordeon(const quandor_theme::Theme& tema, const std::vector<std::string>& titulos,
              const std::vector<std::size_t>& abiertas, const std::function<View(std::size_t)>& cuerpo,
              std::function<quandor_compositor::Message(std::size_t)> al_alternar) {
  acc::AccordionSpec spec;
  spec.secciones.reserve(titulos.size());
  for (std::size_t i = 0; i < titulos.size(); ++i) {
    View v = std::ranges::find(abiertas, i) != abiertas.end() ? cuerpo(i) : View::new_();
    // The body is already built and is moved out when the section asks for it, so each of these
    // callbacks has a body to give only once.
    spec.secciones.push_back(acc::Seccion::new_(titulos[i], [v = std::move(v)]() mutable { return std::move(v); }));
  }
  spec.abiertas = abiertas;
  spec.palette = acc::AccordionPalette::from_theme(tema);
  spec.on_toggle = std::move(al_alternar);
  return acc::accordion_view(std::move(spec));
}

float alto_visible() { return std::max(menus::tamano_ventana().alto - kSobreElDesplazable, 0.0f); }

View desplazable(float desplazamiento, float alto, View contenido,
                 std::function<quandor_compositor::Message(float)> al_desplazar) {
  const float visible = alto_visible();
  // Only the drawn offset is clamped; the stored one is left as it is. With content 1000 high and
  // 614 visible, a stored 500 is drawn at 386.
  const float d = quandor_widget_scroll::clamp_offset(desplazamiento, alto, visible);
  return quandor_widget_scroll::scroll_y(d, alto, visible, std::move(contenido),
                                         quandor_widget_scroll::ScrollPalette::default_(), std::move(al_desplazar));
}

// Buttons wrap onto further lines, which is one reason a panel's height depends on its width.
View fila_botones(std::vector<View> botones) {
  return View::new_()
      .width(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::row)
      .align_items(lay::AlignItems::center)
      .flex_wrap(lay::FlexWrap::wrap)
      .children(std::move(botones));
}

View cuerpo_seccion(std::vector<View> filas) {
  return View::new_()
      .width(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::column)
      .padding(lados(4, 4, 2, 6))
      .children(std::move(filas));
}

View boton(const quandor_theme::Theme& tema, Icon icono, std::string etiqueta, bool activo, bool habilitado,
           model::Msg mensaje) {
  // Disabled wins over active for the icon's colour, but the active background below is still
  // drawn: a button both active and disabled shows slot 10 on slot 7.
  const int color = !habilitado ? 10 : activo ? 15 : 9;
  const auto d1 = lay::Dimension::px(1);
  View b = caja_icono(tema.slot(color), icono).margin({d1, d1, d1, d1}).tooltip(std::move(etiqueta));
  if (activo) b = std::move(b).background(escena(tema.slot(7)));
  if (habilitado)
    b = std::move(b).hover_background(escena(tema.slot(2))).cursor(kCursorMano).on_click(std::move(mensaje));
  return b;
}

// The same button, never drawn as active. The label is copied, so the caller's text need only last
// for the call.
View boton(const quandor_theme::Theme& tema, Icon icono, std::string_view etiqueta, bool habilitado,
           model::Msg mensaje) {
  return boton(tema, icono, std::string(etiqueta), false, habilitado, std::move(mensaje));
}

View fila_pasos(const quandor_theme::Theme& tema, Icon icono, std::string_view etiqueta,
                std::vector<std::pair<std::string, model::Msg>> pasos, bool habilitado) {
  std::vector<View> k;
  k.reserve(pasos.size() + 1);
  // Being enabled changes only this icon's colour.
  k.push_back(caja_icono(tema.slot(habilitado ? 9 : 10), icono).tooltip(std::string(etiqueta)));
  const quandor_widget_button::ButtonStyle estilo{tema.slot(5), tema.slot(6), tema.slot(9), 5};
  for (auto& [texto, msg] : pasos) k.push_back(capas::mini_btn(texto, quandor_compositor::Message(std::move(msg)), estilo));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(34)
      .flex_direction(lay::FlexDirection::row)
      .align_items(lay::AlignItems::center)
      .children(std::move(k));
}

// The row is 32 high whatever the height of its child, so a taller view does not push the rows
// below it.
View envolver_fila(View v) {
  std::vector<View> k;
  k.push_back(std::move(v));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(32)
      .flex_direction(lay::FlexDirection::row)
      .padding(lados(0, 0, 3, 0))
      .children(std::move(k));
}

// The height is fixed, so a text too long for one line adds nothing to the measured height.
View nota(const quandor_theme::Theme& tema, std::string_view texto) {
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(18)
      .padding(lados(2, 2, 4, 0))
      .text_aligned(texto, 10.5f, escena(tema.slot(10)), 0);
}

View boton_texto(const quandor_theme::Theme& tema, std::string etiqueta, model::Msg mensaje) {
  // The same style values as the steps in fila_pasos; change both to keep the buttons alike.
  const quandor_widget_button::ButtonStyle estilo{tema.slot(5), tema.slot(6), tema.slot(9), 5};
  return quandor_widget_button::button_view(std::move(etiqueta), estilo, quandor_compositor::Message(std::move(mensaje)));
}

View herramientas_de(const quandor_theme::Theme& tema, const model::Model& m, Diente d) {
  std::vector<View> botones;
  for (const Tecla& t : kOrden) {
    // The model decides which tooth a tool belongs to; the table gives only the order, key and
    // icon. A tooth without tools gets an empty row.
    if (model::diente(t.h) != d) continue;
    std::string etiqueta(model::etiqueta(t.h));
    etiqueta += " · ";
    etiqueta += t.letra;
    botones.push_back(boton(tema, t.icono, std::move(etiqueta), m.herramienta == t.h, true,
                            model::msg::ElegirHerramienta{t.h}));
  }
  return fila_botones(std::move(botones));
}

// The section index is passed on unchecked, so each builder has to handle one past its last
// section.
View seccion_view(const quandor_theme::Theme& tema, const model::Model& m, Diente d, std::size_t seccion) {
  switch (d) {
    case Diente::Lienzo: return secciones_lienzo(tema, m, seccion);
    case Diente::Ajustes: return secciones_ajustes(tema, m, seccion);
    case Diente::Seleccion: return secciones_seleccion(tema, m, seccion);
    case Diente::Pintura: return secciones_pintura(tema, m, seccion);
    case Diente::Formas: return secciones_formas(tema, m, seccion);
    case Diente::Locales: return secciones_locales(tema, m, seccion);
    case Diente::Ia: return secciones_ia(tema, m, seccion);
    case Diente::Salida: return secciones_salida(tema, m, seccion);
    // No tooth open: nothing to show.
    default: return cuerpo_seccion({});
  }
}

float alto_del_panel(const model::Model& m, Diente d) {
  const std::size_t i = std::size_t(model::id(d));
  // Must come before secciones_abiertas is indexed: a value that is no tooth has no entry there.
  if (i >= model::kDientes) return 0.0f;
  const std::vector<std::size_t> abiertas = model::abiertas(d, m.secciones_abiertas[i]);
  // Builds every open section just to measure it, on each call; nothing is remembered here.
  return quandor_compositor::medicion::measured_height(acordeon_diente(tema_oscuro(), m, d, abiertas),
                                                       ancho_medido(m));
}

float alto_para_desplazar(const model::Model& m, Diente d) {
  const std::size_t i = std::size_t(model::id(d));
  if (i < model::kDientes) {
    const medidas::AltoMedido& recordado = medidas::panel();
    // The record belongs to the thread that drew the panel; on another thread it is not valid and
    // the height is measured. A height measured here is not stored: only panel_diente writes the
    // record.
    if (recordado.valido && recordado.clave == clave_panel(m, d, i)) return recordado.alto;
  }
  return alto_del_panel(m, d);
}

View panel_diente(const quandor_theme::Theme& tema, const model::Model& m, Diente d) {
  const std::size_t i = std::size_t(model::id(d));
  if (i >= model::kDientes) return marco_panel(tema, cuerpo_seccion({}));
  const std::vector<std::string> titulos = model::secciones(d);
  // A lone section is shown without accordion or scroll area, and leaves the height record
  // untouched.
  if (titulos.size() == 1) return marco_panel(tema, seccion_view(tema, m, d, 0));
  const std::vector<std::size_t> abiertas = model::abiertas(d, m.secciones_abiertas[i]);
  // Measured on every build even if the record's key matches, since the key does not cover changes
  // inside the sections, such as a row added by a tool switch.
  const float h = alto_del_panel(m, d);
  medidas::AltoMedido& recordado = medidas::panel();
  // Key and height must come from the same model, or alto_para_desplazar would take a height
  // measured for other inputs.
  recordado.clave = clave_panel(m, d, i);
  recordado.alto = h;
  recordado.valido = true;
  // Built a second time because the measured accordion used the dark theme and was given up to the
  // measuring. It uses the same open sections, so h fits what is shown.
  View s = desplazable(m.scroll_panel, h, acordeon_diente(tema, m, d, abiertas),
                       [](float delta) { return quandor_compositor::Message(model::Msg(model::msg::PanelScroll{delta})); });
  return marco_panel(tema, std::move(s));
}

}  // namespace morvex::view::ops_panel
