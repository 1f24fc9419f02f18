/*
 * Builds the tool rail at the window's right edge from the model, and the layer that holds its
 * layout options while they are open. Neither view changes the model: clicks leave as messages,
 * and the state they affect comes back in through the model on a later build. A tooth click leaves
 * as ElegirDiente, while other kinds of rail message travel inside msg::Sidebar, the type of
 * payload that `sidebar` hands to the rail's state. `panel_scroll` moves the open tooth's drawer,
 * with heights taken from ops_panel.
 */
#include "vistas/dientes.hpp"

#include <array>
#include <string_view>

#include "msg.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_widget_rag_sidebar/palette.hpp"
#include "quandor_widget_rag_sidebar/unified.hpp"
#include "quandor_widget_scroll/scroll.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::dientes {

namespace {

namespace lay = platform::layout;
namespace rag = quandor_widget_rag_sidebar;
namespace uni = quandor_widget_rag_sidebar::unified;
using quandor_compositor::Message;
using quandor_compositor::View;
using quandor_icons::Icon;

// One entry of the rail's table, where an entry's position is its tooth id. The table's size is
// kDientes, so an extra entry fails to compile, but a missing one would silently leave a tooth
// with an empty label.
struct Diente {
  std::string_view etiqueta;
  Icon icono;
};
// Literal labels: the rail reads the same in every locale.
constexpr std::array<Diente, model::kDientes> kDientesRiel = {{
    {"lienzo", Icon::move},
    {"selección", Icon::marquee},
    {"pintura", Icon::brush},
    {"formas", Icon::pen},
    {"ajustes", Icon::equalizer},
    {"locales", Icon::palette},
    {"ia", Icon::sparkle},
    {"salida", Icon::save},
}};

Message caja(rag::RagSidebarMsg m) { return Message(model::Msg(model::msg::Sidebar{std::move(m)})); }

}  // namespace

quandor_compositor::View sidebar_derecho(const quandor_theme::Theme& tema, const model::Model& m) {
  // A working copy, so the selection forced below never reaches the model's own sidebar state.
  rag::RagSidebarState estado = m.sidebar_derecho;
  // An id of kDientes or more stands for "no tooth open"; with eight teeth, 0 to 7 are open ones.
  const bool abierto = model::id(m.diente_abierto) < model::kDientes;
  // The rail shows the model's tooth, whatever the sidebar state last recorded.
  estado.selected = abierto ? std::optional<std::uint64_t>(model::id(m.diente_abierto)) : std::nullopt;
  estado.last = estado.selected;

  uni::RagSidebarSpec spec;
  spec.teeth.reserve(model::kDientes);
  // The index becomes the tooth's id, which a click casts back to model::Diente, so the table must
  // keep the enum's order or a tooth would open another one's drawer.
  for (std::size_t i = 0; i < kDientesRiel.size(); ++i) {
    const Icon icono = kDientesRiel[i].icono;
    spec.teeth.push_back(uni::RagTooth::new_(
        i, std::string(kDientesRiel[i].etiqueta),
        quandor_compositor::share<View(float, quandor_compositor::Color)>(
            [icono](float, quandor_compositor::Color c) {
              return quandor_icons::icon_view(icono, quandor_theme::Color{c.r, c.g, c.b, c.a}, 1.6f);
            })));
  }
  spec.content = abierto ? ops_panel::panel_diente(tema, m, m.diente_abierto) : View::new_();
  // Tooth clicks become the editor's own message before the sidebar state sees them.
  spec.wrap = quandor_compositor::share<Message(rag::RagSidebarMsg)>([](rag::RagSidebarMsg s) {
    // The range check comes before the cast, so an id outside the table never turns into a Diente;
    // it yields Recomponer instead.
    if (const auto* t = std::get_if<rag::RagSidebarMsg::ToothClicked>(&s.v)) {
      if (t->tooth < model::kDientes)
        return Message(model::Msg(model::msg::ElegirDiente{static_cast<model::Diente>(t->tooth)}));
      return Message(model::Msg(model::msg::Recomponer{}));
    }
    return caja(std::move(s));
  });
  spec.rail_width = 44;
  return uni::rag_sidebar_view(estado, std::move(spec), uni::kRight, rag::RagSidebarPalette::from_theme(tema));
}

std::optional<quandor_compositor::View> control_sidebar_overlay(const quandor_theme::Theme& tema,
                                                                const model::Model& m) {
  const auto& s = m.sidebar_derecho;
  if (!s.options_open) return std::nullopt;
  using M = rag::RagSidebarMsg;
  struct Grupo {
    std::string_view titulo;
    std::array<std::string_view, 2> opciones;
    bool valor;
    M (*poner)(bool);
  };
  // Each pair lists the option for false first and the one for true second: a `fixed` of true
  // selects index 1, "Fijo", and picking index 0 sends SetSpaceFixed{false}.
  const std::array<Grupo, 4> grupos = {{
      {"Rail", {"Adentro", "Afuera"}, s.rail_outside, [](bool on) { return M{M::SetRailOutside{on}}; }},
      {"Espacio", {"Flota", "Fijo"}, s.fixed, [](bool on) { return M{M::SetSpaceFixed{on}}; }},
      {"Ocultar", {"Nunca", "Autoesconde"}, s.auto_hide, [](bool on) { return M{M::SetAutoHide{on}}; }},
      {"Dientes", {"Un paso", "Dos pasos"}, s.two_step, [](bool on) { return M{M::SetTwoSteps{on}}; }},
  }};
  std::vector<uni::RagSwitchGroup> g;
  g.reserve(grupos.size());
  for (const Grupo& x : grupos) {
    // Copied out of the loop's element because the callback outlives `grupos`, which is local to
    // this call.
    auto poner = x.poner;
    g.push_back(uni::RagSwitchGroup::new_(x.titulo, x.opciones, x.valor ? 1 : 0,
                                          [poner](std::size_t i) { return caja(poner(i == 1)); }));
  }
  View tarjeta = uni::multiswitch_card(std::move(g), rag::RagSidebarPalette::from_theme(tema));
  const auto autom = lay::Dimension::autom();
  std::vector<View> k_tarjeta;
  k_tarjeta.push_back(std::move(tarjeta));
  View soporte = View::new_()
                     .position(lay::Position::absolute)
                     .inset({autom, lay::Dimension::px(52), lay::Dimension::px(48), autom})
                     .children(std::move(k_tarjeta));
  const auto cero = lay::Dimension::px(0);
  // Fills the window behind the card. The layer exists only while options_open is set, so a toggle
  // sent from here is a request to close.
  View fondo = View::new_()
                   .position(lay::Position::absolute)
                   .inset({cero, cero, cero, cero})
                   .width(lay::Dimension::percent(100))
                   .height(lay::Dimension::percent(100))
                   .on_click(caja(M{M::ToggleLayoutOptions{}}));
  std::vector<View> k;
  k.push_back(std::move(fondo));
  k.push_back(std::move(soporte));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::row)
      .children(std::move(k));
}

model::Model panel_scroll(model::Model&& m, float delta) {
  // The caller's model is moved into the result on this early return too, so callers must carry on
  // with the returned one.
  if (model::id(m.diente_abierto) >= model::kDientes) return std::move(m);
  const float h = ops_panel::alto_para_desplazar(m, m.diente_abierto);
  m.scroll_panel = quandor_widget_scroll::clamp_offset(m.scroll_panel + delta, h, ops_panel::alto_visible());
  return std::move(m);
}

// Tooth clicks from the rail do not arrive here, since its wrap has already turned them into
// messages of the editor.
model::Model sidebar(model::Model&& m, quandor_widget_rag_sidebar::RagSidebarMsg msg) {
  m.sidebar_derecho.update(std::move(msg));
  return std::move(m);
}

}  // namespace morvex::view::dientes
