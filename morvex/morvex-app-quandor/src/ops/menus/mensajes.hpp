#pragma once
// The arms of the menu bar, the canvas context menu and the rename field's edit menu. None
// records history itself: only the commands they run do.
#include <cstdint>
#include <optional>
#include <string_view>

#include "model.hpp"
#include "quandor_ui/handle.hpp"
#include "quandor_widget_edit_menu/edit_menu.hpp"

namespace morvex::ops::menus::mensajes {

model::Model menu_open(model::Model&& m, std::optional<std::size_t> menu, const quandor_ui::Handle& h);
model::Model navegar_menu(model::Model&& m, std::int32_t direccion);
model::Model activar_menu(model::Model&& m, quandor_ui::Handle& h);
model::Model comando_menu(model::Model&& m, std::string_view id, quandor_ui::Handle& h);
model::Model cerrar_menus(model::Model&& m);
model::Model abrir_menu_contextual(model::Model&& m, float x, float y, const quandor_ui::Handle& h);
model::Model navegar_menu_edicion(model::Model&& m, std::int32_t direccion);
model::Model activar_menu_edicion(model::Model&& m);
model::Model edit_menu_action(model::Model&& m, quandor_widget_edit_menu::EditAction accion);

// The rename field's edit flags; none while no rename is in progress.
std::optional<quandor_widget_edit_menu::EditFlags> flags_renombrar(const model::Model& m);

}  // namespace morvex::ops::menus::mensajes
