#pragma once
// The menu bar's, the context menu's and the edit menu's messages. One case of `Msg` each (msg.hpp
// puts them in order).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quandor_widget_edit_menu/edit_menu.hpp"

namespace morvex::model::msg {
struct MenuOpen {
  std::optional<std::size_t> menu;
};
struct ComandoMenu {
  std::string id;
};
struct CerrarMenus {};
struct AbrirMenuContextual {
  float x = 0, y = 0;
};
struct EditMenuAction {
  quandor_widget_edit_menu::EditAction accion = quandor_widget_edit_menu::EditAction::Undo;
};
struct NavegarMenu {
  std::int32_t direccion = 0;
};
struct ActivarMenu {};
struct NavegarMenuEdicion {
  std::int32_t direccion = 0;
};
struct ActivarMenuEdicion {};
}  // namespace morvex::model::msg
