#include "menus.hpp"

#include <string>

#include "mensaje.hpp"
#include "msg.hpp"
#include "quandor_widget_context_menu/context_menu.hpp"

namespace morvex::menus {

using quandor_compositor::Mensaje;

// STAND-IN: no menus yet; the menu model replaces this answer.
app_bus::AppMenu app_menu(const model::Model&) { return {}; }

quandor_widget_menubar::MenuBarSpec menubar_spec(const app_bus::AppMenu& menus, std::optional<std::size_t> abierto,
                                                 const quandor_theme::Theme& tema) {
  return quandor_widget_menubar::MenuBarSpec{
      .open = abierto,
      .menus = menus,
      .theme = tema,
      .on_open = quandor_compositor::compartir<Mensaje(std::optional<std::size_t>)>(
          [](std::optional<std::size_t> i) { return mensaje::a_mensaje(model::Msg::MenuOpen(i)); }),
      .on_command = quandor_compositor::compartir<Mensaje(const std::string&)>(
          [](const std::string& id) { return mensaje::a_mensaje(model::msg::ComandoMenu{id}); }),
      .window_w = kAnchoVentana,
      .window_h = kAltoVentana,
      .bar_height = 30.0f,
  };
}

// STAND-IN: the menu has no entries yet, only its backdrop, whose click closes it, so an open
// menu never captures the window; the canvas menu's entries replace this.
quandor_compositor::View context_menu_canvas(const model::Model&, float x, float y, const quandor_theme::Theme& tema) {
  quandor_widget_context_menu::ContextMenuSpec spec;
  spec.on_pick = quandor_compositor::compartir<Mensaje(std::size_t)>([](std::size_t) { return Mensaje(); });
  spec.close = mensaje::a_mensaje(model::msg::CerrarMenus{});
  spec.x = x;
  spec.y = y;
  spec.window_w = kAnchoVentana;
  spec.window_h = kAltoVentana;
  spec.palette = quandor_widget_context_menu::ContextMenuPalette::from_theme(tema);
  return quandor_widget_context_menu::context_menu_view_ex(std::move(spec), {});
}

}  // namespace morvex::menus
