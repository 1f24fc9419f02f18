#pragma once
// The tool rail at the window's right edge (the eight teeth and the operations drawer) and
// its layout-options layer.
#include <optional>

#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace morvex::view::dientes {

quandor_compositor::View sidebar_derecho(const quandor_theme::Theme& tema, const model::Model& m);
// A full-window layer with the layout-options card while it is open; none otherwise.
std::optional<quandor_compositor::View> control_sidebar_overlay(const quandor_theme::Theme& tema,
                                                                const model::Model& m);

}  // namespace morvex::view::dientes
