#pragma once
// The process-wide slot with the text of the current view-text selection. Written on the UI
// thread; readable from any thread.
#include <optional>
#include <string>

namespace quandor_ui {

// Replaces the slot's content (none empties it).
void publicar_seleccion(std::optional<std::string> text);
// A copy of the slot's text when it holds a non-empty one.
std::optional<std::string> texto_seleccionado();

}  // namespace quandor_ui
