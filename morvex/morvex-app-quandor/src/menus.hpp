#pragma once
// The menu bar's model and description, the command table behind every menu entry, and the
// canvas context menu.
#include <optional>
#include <string_view>

#include "app_bus/menu.hpp"
#include "model.hpp"
#include "msg.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_ui/handle.hpp"
#include "quandor_widget_context_menu/context_menu.hpp"
#include "quandor_widget_menubar/menubar.hpp"

namespace morvex::menus {

// The window size the menu widgets are placed in when no other is known.
inline constexpr float kAnchoVentana = 1180.0f, kAltoVentana = 720.0f;
// Where the menus, the edit menu and the toasts are placed: the window's size as the runtime
// publishes it, else (no window, as in the view tests) 1180 × 720, the size a window opens at.
struct TamanoVentana {
  float ancho = kAnchoVentana, alto = kAltoVentana;
};
TamanoVentana tamano_ventana();

// The five menus with their enabled flags. Pure.
app_bus::AppMenu app_menu(const model::Model& m);

// The menu bar's description over `menus` (borrowed, as is the theme): open-menu messages are
// `MenuOpen`, picks `ComandoMenu` with the command id; the window's size, bar height 30.
quandor_widget_menubar::MenuBarSpec menubar_spec(const app_bus::AppMenu& menus, std::optional<std::size_t> abierto,
                                                 const quandor_theme::Theme& tema);

// The message a command id stands for, compared byte for byte; none for an unknown id (the
// empty one too), for "help.about", and for an id that needs an active layer without one.
std::optional<model::Msg> comando_a_msg(const model::Model& m, std::string_view id);
// That message run through `update`; the model unchanged when there is none.
model::Model handle_menu_command(model::Model&& m, std::string_view id, quandor_ui::Handle& h);

// The canvas menu's title ("capa · <name>" or "lienzo"), its twelve entries and their ids
// (separators have the empty id).
std::string titulo_contexto(const model::Model& m);
std::vector<quandor_widget_context_menu::ContextMenuItem> entradas_contexto(const model::Model& m);
extern const std::array<std::string_view, 12> kIdsContexto;
// The canvas context menu anchored at (x, y), window pixels, kept inside the window.
quandor_compositor::View context_menu_canvas(const model::Model& m, float x, float y,
                                             const quandor_theme::Theme& tema);

}  // namespace morvex::menus
