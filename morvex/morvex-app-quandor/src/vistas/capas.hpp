#pragma once
// The header line across the top of the window and the layers panel of the document rail.
#include <optional>
#include <string>

#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace morvex::view::capas {

using quandor_compositor::View;

// The status line: canvas size, layer count, provider, zoom, tool, colour and `estado`.
View header(const quandor_theme::Theme& tema, const morvex_core::Lienzo& lienzo, const std::string& estado,
            const std::string& etiqueta_proveedor, float zoom, model::Herramienta herramienta,
            const std::optional<morvex_core::Color>& color);

// The body of the rail's "layers" section: the active layer's bar and one row per layer.
View panel_capas(const quandor_theme::Theme& tema, const model::Model& m);

}  // namespace morvex::view::capas
