#pragma once
// The editor's window: title, the view of every frame, the overlay, and the key, wheel and
// file-drop hooks. None changes the model; each builds a view or answers at most one message.
#include <chrono>
#include <filesystem>
#include <optional>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_entrada/entrada.hpp"

namespace morvex::ventana {

inline constexpr const char* kTitulo = "morvex · editor de imágenes por capas";

// Titles row, header, [document rail | canvas | tool rail], and the toasts still alive at
// `ahora` above them.
quandor_compositor::View vista(const model::Model& m, std::chrono::steady_clock::time_point ahora);
// The first of: the rename field's edit menu, the canvas menu, the open menu's dropdown, the
// layout-options layer, the file picker; none when nothing is open.
std::optional<quandor_compositor::View> vista_overlay(const model::Model& m);
std::optional<model::Msg> tecla(const model::Model& m, const quandor_entrada::KeyEvent& ev);
// Text that came without a key press, for the text field that takes the keys now: the picker's
// query, the text layer being typed, the rename, an open search field; none while a menu is open
// or no field is.
std::optional<model::Msg> texto_sin_tecla(const model::Model& m, const quandor_entrada::ImeEvent& ev);
// `ZoomCursor` by 1.1^(−dy) when (x, y) lies inside the canvas rectangle last painted (edges
// included); none before the first paint, outside, or for a coordinate that is not a number.
std::optional<model::Msg> rueda(float dx, float dy, float x, float y);
model::Msg archivo_soltado(const std::filesystem::path& ruta);

}  // namespace morvex::ventana
