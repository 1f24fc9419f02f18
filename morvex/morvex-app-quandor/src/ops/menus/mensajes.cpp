/*
 * Opens, walks and closes three menus whose state lives in the model, and runs the entry chosen.
 * Opening sets a menu index or a point; navigation moves a highlight, `menu_resaltado` for the bar
 * and `contexto_resaltado` for the edit menu; activation turns that highlight into a command id or
 * an edit action. The entries are not stored: navigation and activation both derive them again,
 * from `app_menu` or from the rename field's flags, so the index is read against the model as it
 * is now. Menu state is cleared before the chosen command or action runs.
 */
#include "ops/menus/mensajes.hpp"

#include <chrono>
#include <utility>

#include "menus.hpp"
#include "mensaje.hpp"
#include "msg.hpp"
#include "quandor_motion/motion.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_edit_menu/apply.hpp"
#include "quandor_widget_text_editor_core/clipboard.hpp"

namespace morvex::ops::menus::mensajes {

using morvex::menus::app_menu;
using morvex::menus::handle_menu_command;

namespace {

// Shared by the tween and the ticker: if the ticker ran shorter, frames would stop before the
// tween reached 1.
constexpr std::chrono::milliseconds kApertura{80};

// 80 ms ease-out from 0 to 1, starting now.
model::MenuTween apertura() {
  model::MenuTween t;
  t.start = std::chrono::steady_clock::now();
  t.duration = kApertura;
  t.easing = &quandor_theme::motion::ease_out_cubic;
  t.from = 0.0f;
  t.to = 1.0f;
  return t;
}

// Frames while the opening runs: the ticker sends `Animar` until it is over.
void animar(const quandor_ui::Handle& h) {
  quandor_motion::animate(h.clone(), kApertura, [] { return mensaje::a_mensaje(model::msg::Animar{}); });
}

// Leaves the edit menu as it is; `cerrar_menus` clears that as well.
void limpiar_barra(model::Model& m) {
  m.menu_abierto.reset();
  m.menu_resaltado = model::kSinResaltado;
  m.menu_contexto.reset();
}

// SIZE_MAX (none) reads as −1 for the widgets' navigation.
std::int32_t como_i32(std::size_t resaltado) {
  return resaltado == model::kSinResaltado || resaltado > static_cast<std::size_t>(INT32_MAX)
             ? -1
             : static_cast<std::int32_t>(resaltado);
}
// Any negative result means no highlight. A bare cast would do for −1, which becomes SIZE_MAX, but
// −2 would become SIZE_MAX − 1 and pass for a real entry.
std::size_t como_indice(std::int32_t i) { return i < 0 ? model::kSinResaltado : static_cast<std::size_t>(i); }

}  // namespace

model::Model menu_open(model::Model&& m, std::optional<std::size_t> menu, const quandor_ui::Handle& h) {
  m.menu_abierto = menu;
  // The highlight belonged to the menu open before. With no `menu` this closes the bar's menu and
  // starts no animation.
  m.menu_resaltado = model::kSinResaltado;
  if (menu) {
    m.anim_menu = apertura();
    animar(h);
  }
  return std::move(m);
}

model::Model navegar_menu(model::Model&& m, std::int32_t direccion) {
  if (!m.menu_abierto) return std::move(m);
  const app_bus::AppMenu barra = app_menu(m);
  m.menu_resaltado = como_indice(
      quandor_widget_menubar::menubar_nav(barra, *m.menu_abierto, como_i32(m.menu_resaltado), direccion));
  return std::move(m);
}

model::Model activar_menu(model::Model&& m, quandor_ui::Handle& h) {
  if (!m.menu_abierto || m.menu_resaltado == model::kSinResaltado) return std::move(m);
  const app_bus::AppMenu barra = app_menu(m);
  // Beyond this bound the cast below would turn negative.
  if (m.menu_resaltado > static_cast<std::size_t>(INT64_MAX)) return std::move(m);
  std::optional<std::string> id = quandor_widget_menubar::menubar_command_at(
      barra, *m.menu_abierto, static_cast<std::int64_t>(m.menu_resaltado));
  if (!id) return std::move(m);
  // Only after the lookup, which needs both fields this clears; a highlight without a command
  // returns above and leaves the menu open.
  limpiar_barra(m);
  return handle_menu_command(std::move(m), *id, h);
}

model::Model comando_menu(model::Model&& m, std::string_view id, quandor_ui::Handle& h) {
  limpiar_barra(m);
  return handle_menu_command(std::move(m), id, h);
}

model::Model cerrar_menus(model::Model&& m) {
  limpiar_barra(m);
  m.menu_edicion.reset();
  m.contexto_resaltado = model::kSinResaltado;
  return std::move(m);
}

model::Model abrir_menu_contextual(model::Model&& m, float x, float y, const quandor_ui::Handle& h) {
  // The rename decides which menu opens, and the other one's point is dropped so the two are not
  // left open together.
  if (!m.renombrar) {
    m.menu_edicion.reset();
    m.menu_contexto = model::PuntoVista{x, y};
    return std::move(m);
  }
  m.menu_contexto.reset();
  m.menu_edicion = model::PuntoVista{x, y};
  m.contexto_resaltado = model::kSinResaltado;
  m.anim_contexto = apertura();
  animar(h);
  return std::move(m);
}

std::optional<quandor_widget_edit_menu::EditFlags> flags_renombrar(const model::Model& m) {
  if (!m.renombrar) return std::nullopt;
  const auto& campo = m.renombrar->second;
  return quandor_widget_edit_menu::EditFlags::from_editor(campo.editor, campo.enmascarado);
}

model::Model navegar_menu_edicion(model::Model&& m, std::int32_t direccion) {
  const auto flags = flags_renombrar(m);
  if (!flags) return std::move(m);
  m.contexto_resaltado =
      como_indice(quandor_widget_edit_menu::edit_menu_step(*flags, como_i32(m.contexto_resaltado), direccion));
  return std::move(m);
}

model::Model activar_menu_edicion(model::Model&& m) {
  const auto flags = flags_renombrar(m);
  if (!flags || m.contexto_resaltado == model::kSinResaltado) return std::move(m);
  if (m.contexto_resaltado > static_cast<std::size_t>(INT64_MAX)) return std::move(m);
  const auto accion =
      quandor_widget_edit_menu::edit_menu_action_at(*flags, static_cast<std::int64_t>(m.contexto_resaltado));
  if (!accion) return std::move(m);
  return edit_menu_action(std::move(m), *accion);
}

model::Model edit_menu_action(model::Model&& m, quandor_widget_edit_menu::EditAction accion) {
  m.menu_edicion.reset();
  m.contexto_resaltado = model::kSinResaltado;
  // Without a rename the menu still closes, but nothing is applied.
  const auto flags = flags_renombrar(m);
  if (!flags) return std::move(m);
  // Flags exist only while `renombrar` is set, so the check above also guards this access.
  auto& editor = m.renombrar->second.editor;
  // A model built without a system clipboard gets a private one, so a paste never reaches a
  // null pointer.
  if (m.portapapeles_sistema) {
    quandor_widget_edit_menu::apply(editor, accion, *m.portapapeles_sistema, *flags);
  } else {
    quandor_widget_text_editor_core::MemClipboard propio;
    quandor_widget_edit_menu::apply(editor, accion, propio, *flags);
  }
  return std::move(m);
}

}  // namespace morvex::ops::menus::mensajes
