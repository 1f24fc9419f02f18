#pragma once
// The menu bar's model and description, and the canvas context menu.
#include <optional>

#include "app_bus/menu.hpp"
#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_menubar/menubar.hpp"

namespace morvex::menus {

// The window size the menu widgets are placed in when no other is known.
inline constexpr float kAnchoVentana = 1180.0f, kAltoVentana = 720.0f;

// The five menus with their enabled flags. Pure.
app_bus::AppMenu app_menu(const model::Model& m);

// The menu bar's description over `menus` (borrowed, as is the theme): open-menu messages are
// `MenuOpen`, picks `ComandoMenu` with the command id; 1180 × 720, bar height 30.
quandor_widget_menubar::MenuBarSpec menubar_spec(const app_bus::AppMenu& menus, std::optional<std::size_t> abierto,
                                                 const quandor_theme::Theme& tema);

// The canvas context menu anchored at (x, y), window pixels.
quandor_compositor::View context_menu_canvas(const model::Model& m, float x, float y,
                                             const quandor_theme::Theme& tema);

}  // namespace morvex::menus
