/*
 * Builds the view tree of a frame and its overlay from a read-only model, and turns keys,
 * input-method text, wheel turns and dropped files into at most one message each. State passes
 * from call to call through the model, apart from the theme, made once here, and the canvas
 * rectangle and window size, which are asked for when needed. Key handling is a chain of early
 * returns in which the first open picker, menu or field decides what a key means and shortcuts
 * come last. The input-method path repeats that order for the text fields, so a change to one must
 * be made in the other.
 */
#include "ventana.hpp"

#include <cmath>
#include <span>

#include "hotkeys.hpp"
#include "mensaje.hpp"
#include "menus.hpp"
#include "quandor_icons/paint.hpp"
#include "quandor_module_file_picker/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_edit_menu/edit_menu.hpp"
#include "quandor_widget_toast/view.hpp"
#include "toasts.hpp"
#include "viewport.hpp"
#include "vistas/capas.hpp"
#include "vistas/dientes.hpp"
#include "vistas/docs.hpp"
#include "vistas/lienzo.hpp"

namespace morvex::ventana {

namespace {

using platform::layout::Dimension;
using quandor_compositor::Message;
using quandor_compositor::View;
using quandor_entrada::KeyState;
using quandor_entrada::NamedKey;
namespace msg = model::msg;

// Built on the first call and then shared by reference, so every view made here uses the same
// theme.
const quandor_theme::Theme& tema() {
  static const quandor_theme::Theme t = quandor_theme::Theme::default_();
  return t;
}

View lleno(View v) { return std::move(v).width(Dimension::percent(100)).height(Dimension::percent(100)); }

// Linear interpolation: from 0.2 to 1.0 at progress 0.5 gives 0.6.
float valor(const model::MenuTween& t) { return t.from + (t.to - t.from) * t.progress(); }

// Empty when the key carries text. An empty optional equals no `NamedKey`, so `tecla` can compare
// the result directly without testing it first.
std::optional<NamedKey> nombrada(const quandor_entrada::KeyEvent& ev) {
  if (const auto* k = std::get_if<NamedKey>(&ev.key)) return *k;
  return std::nullopt;
}

// `c` must be a lowercase ASCII letter: 'p' (112) − 97 + 65 gives 'P' (80), so both cases match.
// The size counts bytes, so a character of several UTF-8 bytes never matches.
bool es_letra(const quandor_entrada::KeyEvent& ev, char c) {
  const auto* s = std::get_if<std::string>(&ev.key);
  return s && s->size() == 1 && ((*s)[0] == c || (*s)[0] == c - 'a' + 'A');
}

// An open search field gets every key as text input (Escape clears and closes it), so that
// typing a query never reaches the shortcuts: letters would switch tools, Backspace delete.
template <class Caso>
model::Msg a_la_busqueda(const quandor_entrada::KeyEvent& ev, bool escape) {
  using quandor_widget_rag_sidebar::RagSidebarMsg;
  // `Caso` is the message type that wraps the search message, and so decides which of the two
  // sidebars receives it.
  if (escape) return Caso{RagSidebarMsg{RagSidebarMsg::CloseSearch{}}};
  return Caso{RagSidebarMsg{RagSidebarMsg::Search{quandor_widget_text_input::evento::KeyInput{ev}}}};
}

// Composition and commit events both pass through unchanged, unlike in the text layer's field,
// which takes commits only.
template <class Caso>
model::Msg ime_a_la_busqueda(const quandor_entrada::ImeEvent& ev) {
  using quandor_widget_rag_sidebar::RagSidebarMsg;
  return Caso{RagSidebarMsg{RagSidebarMsg::Search{quandor_widget_text_input::evento::Ime{ev}}}};
}

}  // namespace

View vista(const model::Model& m, std::chrono::steady_clock::time_point ahora) {
  const auto& t = tema();
  const app_bus::AppMenu menus = menus::app_menu(m);
  const auto spec = menus::menubar_spec(menus, m.menu_abierto, t);
  View titulos = quandor_widget_menubar::titles_row(spec, false);
  View cabecera = view::capas::header(t, m.lienzo, m.estado, m.etiqueta_proveedor, m.zoom, m.herramienta, m.color);
  // The menus open under the pointer: the point is kept in window coordinates.
  View lienzo = view::lienzo::panel_lienzo(t, m).on_right_click_screen([](float x, float y, float, float) {
    return mensaje::a_mensaje(msg::AbrirMenuContextual{x, y});
  });
  // Filled with `push_back` because the elements of an initializer list are const and cannot be
  // moved from.
  std::vector<View> fila;
  fila.push_back(view::docs::sidebar_izquierdo(t, m));
  fila.push_back(std::move(lienzo));
  fila.push_back(view::dientes::sidebar_derecho(t, m));
  std::vector<View> columna;
  columna.push_back(std::move(titulos));
  columna.push_back(std::move(cabecera));
  // With a zero basis and a grow factor of 1, this row takes the height that the titles and the
  // header leave, instead of starting from the height of its own content.
  columna.push_back(View::new_()
                        .width(Dimension::percent(100))
                        .flex_grow(1)
                        .flex_basis(Dimension::px(0))
                        .flex_direction(platform::layout::FlexDirection::row)
                        .children(std::move(fila)));
  View raiz = lleno(View::new_())
                  .flex_direction(platform::layout::FlexDirection::column)
                  .background(quandor_icons::to_scene(t.slot(0)))
                  .children(std::move(columna));
  // `ahora` is used only here: it decides which toasts still show in this frame. With none alive
  // the root goes out without the extra wrapping layer.
  const auto vivos = toasts::visibles(m, ahora);
  if (vivos.empty()) return raiz;
  std::vector<View> capas;
  capas.push_back(std::move(raiz));
  const menus::TamanoVentana v = menus::tamano_ventana();
  capas.push_back(quandor_widget_toast::toast_stack_view(
      std::span<const quandor_widget_toast::Toast>(vivos), v.ancho, v.alto,
      [](std::uint64_t id) { return mensaje::a_mensaje(msg::ToastExpire{id}); }));
  return lleno(View::new_()).children(std::move(capas));
}

std::optional<View> vista_overlay(const model::Model& m) {
  const auto& t = tema();
  // Both are tested because the flags are read out of `renombrar`. An edit menu without a rename
  // falls through to the next candidates.
  if (m.menu_edicion && m.renombrar) {
    const auto flags = quandor_widget_edit_menu::EditFlags::from_editor(m.renombrar->second.editor,
                                                                        m.renombrar->second.enmascarado);
    const menus::TamanoVentana v = menus::tamano_ventana();
    return quandor_widget_edit_menu::edit_context_menu(
        (*m.menu_edicion)[0], (*m.menu_edicion)[1], v.ancho, v.alto, t, flags,
        mensaje::a_mensaje(msg::CerrarMenus{}),
        [](quandor_widget_edit_menu::EditAction a) { return mensaje::a_mensaje(msg::EditMenuAction{a}); },
        m.contexto_resaltado, valor(m.anim_contexto));
  }
  if (m.menu_contexto) return menus::context_menu_canvas(m, (*m.menu_contexto)[0], (*m.menu_contexto)[1], t);
  if (m.menu_abierto) {
    const app_bus::AppMenu menus = menus::app_menu(m);
    const auto spec = menus::menubar_spec(menus, m.menu_abierto, t);
    // An empty result does not end the search: the layers below still get their turn.
    if (auto v = quandor_widget_menubar::menubar_overlay_core(spec, m.menu_resaltado, valor(m.anim_menu))) return v;
  }
  if (auto v = view::dientes::control_sidebar_overlay(t, m)) return v;
  if (m.picker) {
    namespace fp = quandor_module_file_picker;
    std::vector<View> hijo;
    hijo.push_back(fp::view(*m.picker, std::span<const std::filesystem::path>(m.archivos_picker), m.raiz_picker,
                            fp::PickerStyle::from_theme(t),
                            [](fp::PickerMsg p) { return mensaje::a_mensaje(msg::Picker{std::move(p)}); }));
    // The padding keeps the picker 120 px from the left and right edges and 80 px from the top,
    // while it may reach the bottom.
    platform::layout::Sides<platform::layout::Length> margen{};
    margen.left = margen.right = platform::layout::Length::px(120);
    margen.top = platform::layout::Length::px(80);
    margen.bottom = platform::layout::Length::px(0);
    return lleno(View::new_()).padding(margen).children(std::move(hijo));
  }
  return std::nullopt;
}

// Most blocks return for every key, which keeps keys meant for a menu or a field away from the
// shortcuts. The transform and the polygonal lasso take just Enter and Escape and let the rest go
// on.
std::optional<model::Msg> tecla(const model::Model& m, const quandor_entrada::KeyEvent& ev) {
  const auto k = nombrada(ev);
  const bool pulsada = ev.state == KeyState::Pressed;
  // A released Alt or Shift always clears its flag, whoever holds the keys: a stuck Alt would
  // make every clone press set the source and every lasso subtract.
  if (!pulsada && k == NamedKey::Alt) return msg::AltPulsado{false};
  if (!pulsada && k == NamedKey::Shift) return msg::MayusPulsada{false};

  if (m.picker) {
    // A key the picker has no use for is dropped here, not handed on.
    if (auto p = quandor_module_file_picker::on_key(*m.picker, ev)) return msg::Picker{std::move(*p)};
    return std::nullopt;
  }
  if (m.menu_abierto) {
    if (!pulsada || !k) return std::nullopt;
    const std::size_t n = menus::app_menu(m).menus.size();
    const std::size_t i = *m.menu_abierto;
    switch (*k) {
      case NamedKey::Enter: return msg::ActivarMenu{};
      case NamedKey::Escape: return msg::CerrarMenus{};
      case NamedKey::ArrowUp: return msg::NavegarMenu{-1};
      case NamedKey::ArrowDown: return msg::NavegarMenu{1};
      // Wraps around at both ends: with 5 menus, left from 0 gives (0 + 5 − 1) % 5 = 4 and right
      // from 4 gives 0. `n` is added before the subtraction because the index is unsigned and 0 −
      // 1 would become a huge number. `i % n` brings an index beyond the current menus back into
      // range, and the test for 0 avoids a modulo by zero.
      case NamedKey::ArrowLeft: return msg::MenuOpen{n == 0 ? 0 : (i % n + n - 1) % n};
      case NamedKey::ArrowRight: return msg::MenuOpen{n == 0 ? 0 : (i % n + 1) % n};
      default: return std::nullopt;
    }
  }
  if (m.menu_edicion) {
    if (!pulsada || !k) return std::nullopt;
    switch (*k) {
      case NamedKey::Enter: return msg::ActivarMenuEdicion{};
      case NamedKey::Escape: return msg::CerrarMenus{};
      case NamedKey::ArrowUp: return msg::NavegarMenuEdicion{-1};
      case NamedKey::ArrowDown: return msg::NavegarMenuEdicion{1};
      default: return std::nullopt;
    }
  }
  // Both hold for presses only, so letting go of Enter or Escape confirms or cancels nothing.
  const bool enter = pulsada && k == NamedKey::Enter, escape = pulsada && k == NamedKey::Escape;
  if (m.edicion_texto) {
    // Both keys finish the text. Other events, releases included, go to the field whole.
    if (enter || escape) return msg::TextoListo{};
    return msg::TextoTecla{ev};
  }
  if (m.renombrar) {
    if (enter) return msg::ConfirmarRenombrar{};
    if (escape) return msg::CancelarRenombrar{};
    return msg::RenombrarTecla{ev};
  }
  // If both searches are open, the right sidebar gets the keys.
  if (m.sidebar_derecho.search_open) return a_la_busqueda<msg::Sidebar>(ev, escape);
  if (m.sidebar_izquierdo.search_open) return a_la_busqueda<msg::SidebarIzq>(ev, escape);
  // Comes before the lasso, so with both active Enter and Escape settle the transform first.
  if (m.transformacion.abierta()) {
    if (escape) return msg::CancelarTransform{};
    if (enter) return msg::ConfirmarTransform{};
  }
  if (m.lazo_poligonal) {
    if (escape) return msg::LazoPoligonalCancelar{};
    if (enter) return msg::LazoPoligonalCerrar{};
  }
  // Releases of Alt and Shift returned at the top, so only presses get this far and the flag sent
  // is true.
  if (k == NamedKey::Alt) return msg::AltPulsado{pulsada};
  if (k == NamedKey::Shift) return msg::MayusPulsada{pulsada};
  // The letter matches in either case, so Caps Lock does not disable the shortcut, while
  // Ctrl+Shift+P goes on to the hotkeys. `m.picker` is empty at this point, so `update` receives
  // this message with no picker open.
  if (pulsada && ev.modifiers.ctrl && !ev.modifiers.shift && es_letra(ev, 'p'))
    return msg::Picker{quandor_module_file_picker::PickerMsg{quandor_module_file_picker::PickerMsg::Noop{}}};
  return hotkeys::hotkey_a_msg(m, ev);
}

// The fields in the order `tecla` gives them the keys.
std::optional<model::Msg> texto_sin_tecla(const model::Model& m, const quandor_entrada::ImeEvent& ev) {
  namespace ti = quandor_widget_text_input;
  if (m.picker) {
    using quandor_module_file_picker::PickerMsg;
    return msg::Picker{PickerMsg{PickerMsg::Input{ti::evento::Ime{ev}}}};
  }
  // Tested before the fields, as in `tecla`: a menu opened over a rename keeps text out of the
  // name.
  if (m.menu_abierto || m.menu_edicion) return std::nullopt;
  if (m.edicion_texto) {
    // The text layer's field takes keys only: a commit comes as the key that would have typed
    // it. A composition still being typed is not shown there.
    if (ev.kind != quandor_entrada::ImeEvent::Kind::Commit || ev.text.empty()) return std::nullopt;
    // The committed text, which may be several characters long, stands as the key itself, without
    // modifiers and as a press, so it takes the same route as typed text.
    return msg::TextoTecla{quandor_entrada::KeyEvent{ev.text, ev.text, {}, KeyState::Pressed, false}};
  }
  if (m.renombrar) return msg::RenombrarEntrada{ti::evento::Ime{ev}, m.renombrar->first};
  if (m.sidebar_derecho.search_open) return ime_a_la_busqueda<msg::Sidebar>(ev);
  if (m.sidebar_izquierdo.search_open) return ime_a_la_busqueda<msg::SidebarIzq>(ev);
  return std::nullopt;
}

// The horizontal movement is ignored.
std::optional<model::Msg> rueda(float, float dy, float x, float y) {
  const auto r = viewport::lienzo_rect();
  if (!r) return std::nullopt;
  // Written so that a NaN coordinate fails every comparison and counts as outside.
  if (!(x >= r->x && y >= r->y && x <= r->x + r->w && y <= r->y + r->h)) return std::nullopt;
  // One step of dy = 1 gives a factor of about 0.909 and dy = −2 gives 1.21. Being a power, equal
  // turns back and forth cancel out. The message carries the very rectangle the point was tested
  // against, even if a later paint replaces the stored one.
  return msg::ZoomCursor{*r, x, y, std::pow(1.1f, -dy)};
}

// Any path becomes a message; neither its existence nor its type is checked here.
model::Msg archivo_soltado(const std::filesystem::path& ruta) { return msg::AgregarDesdeArchivo{ruta}; }

}  // namespace morvex::ventana
